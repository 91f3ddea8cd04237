#!/usr/bin/env bash
# Installs the Debian packages Tsumugi builds, tests and runs with. Idempotent: only what is
# missing is installed, and nothing is fetched when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  zlib1g-dev libdeflate-dev libpng-dev libjpeg-dev libfreetype-dev libfontconfig-dev
  liblua5.2-dev libsdl2-dev libepoxy-dev libimgui-dev libonig-dev
  libvorbis-dev libtheora-dev libogg-dev libcurl4-openssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic fonts-vlgothic
  libgl1-mesa-dri libegl-mesa0 xdg-utils
  # the main window on a real X server (the platform_x11 test), and the real-window test of the
  # graphics device (a screenshot of an Xvfb display)
  xvfb xauth imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
