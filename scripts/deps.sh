# Installs the Debian packages given as arguments when they are missing.
install_missing() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libcli11-dev nlohmann-json3-dev libpugixml-dev qt6-base-dev libgl-dev libpng-dev libflac-dev help2man)
TEST_PACKAGES=(libgtest-dev fonts-dejavu-core desktop-file-utils ffmpeg mkvtoolnix libxml2-utils appstream xvfb xauth x11-utils)
