#!/usr/bin/env bash
# Runs a window test program on an X server of its own (Xvfb, no window manager) instead of
# the offscreen platform, so that the window's work is seen as a desktop shows it. Exits 77
# (skipped) when xvfb-run or xauth is missing.
#   under_x11.sh PROGRAM CONFIG_DIR [ARGUMENT...]
set -euo pipefail
program="$1"
config="$2"
shift 2
for tool in xvfb-run xauth; do
  command -v "$tool" >/dev/null || {
    echo "$tool is not installed: skipped"
    exit 77
  }
done
mkdir -p "$config"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  env XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb "$program" "$@"
