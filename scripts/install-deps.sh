#!/usr/bin/env bash
# Installs the Debian packages the build, the app and the tests need; a no-op when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qcoro-qt6-dev libqt6svg6
  libsecret-1-dev libglib2.0-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zsh gnome-keyring libsecret-tools dbus dbus-x11 xvfb xauth x11-utils imagemagick
  util-linux procps git python3
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
