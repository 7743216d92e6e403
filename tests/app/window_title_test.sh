#!/usr/bin/env bash
# Starts the window on Xvfb (no window manager) and reads the title it gave its top-level
# window: _NET_WM_NAME and WM_NAME must both be the caption alone, without the application's
# name appended. Exits 77 (skipped) when xvfb-run or the X utilities are missing.
#   window_title_test.sh TRELVIX CONFIG_DIR
set -euo pipefail
trelvix="$1"
config="$2"
for tool in xvfb-run xauth xwininfo xprop; do
  command -v "$tool" >/dev/null || {
    echo "$tool is not installed: skipped"
    exit 77
  }
done

if [ "${WINDOW_TITLE_ON_X:-}" != 1 ]; then
  mkdir -p "$config"
  exec env WINDOW_TITLE_ON_X=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

caption="Trelvix 0.6 (based on Zorvath's demux 0.6)"
XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb "$trelvix" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# Wait for the window: the top-level window of class "Trelvix" (Qt's other windows, a client
# leader and a selection owner, have none). The limit only stops a hang.
window=""
for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || {
    echo "trelvix ended before it showed its window"
    exit 1
  }
  window="$(xwininfo -root -children | awk '/^ +0x[0-9a-f]+ .*\("trelvix" "Trelvix"\)/ {print $1; exit}')"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || {
  echo "no window of class Trelvix appeared"
  exit 1
}

status=0
for property in _NET_WM_NAME WM_NAME; do
  title="$(xprop -id "$window" "$property" | sed -n 's/^[^=]* = "\(.*\)"$/\1/p')"
  if [ "$title" != "$caption" ]; then
    echo "$property is \"$title\", not \"$caption\""
    status=1
  fi
done
exit "$status"
