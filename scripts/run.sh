#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds the workbench and starts it. When no
# board is attached (no FTDI bridge and no USB serial adapter) it runs against the virtual
# board. Arguments are passed on to the workbench (for example a .tvx file to open).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTVEX_TESTS=OFF -DTVEX_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"

args=()
hardware=no
for d in /dev/ttyUSB* /dev/ttyACM*; do [ -e "$d" ] && hardware=yes; done
grep -qs '^0403$' /sys/bus/usb/devices/*/idVendor && hardware=yes
if [ "$hardware" = no ] && QT_QPA_PLATFORM=offscreen build/release/tvex-workbench --help 2>/dev/null | grep -q -- --virtual-board; then
  args+=(--virtual-board)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found; starting the workbench on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a build/release/tvex-workbench "${args[@]}" "$@"
fi
exec build/release/tvex-workbench "${args[@]}" "$@"
