#!/usr/bin/env bash
# Installs every Debian 12 package the workbench needs to build, test and run.
# Safe to run again: apt skips what is already there.
#   deps.sh          what CI and a user need
#   deps.sh --dev    also ccache, which makes rebuilds of unchanged files free on a machine that
#                    builds again and again (never needed for a correct build)
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-qpa-plugins
  libgl-dev
  zlib1g-dev libjpeg62-turbo-dev
  libjpeg-turbo-progs
  libftdi1-2 libftdi1-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  imagemagick
  xvfb xauth
  libxml2-utils gpsbabel python3
  qt6-speech-dev qt6-speech-flite-plugin qt6-declarative-dev
)

if [ "${1:-}" = --dev ]; then
  PACKAGES+=(ccache)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
