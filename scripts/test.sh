#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs the whole test suite the way CI
# does: AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, GUI tests on
# Qt's offscreen platform, then a short run of every fuzz target over its committed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVEX_SANITIZE=ON -DTVEX_WERROR=ON \
      -DTVEX_BENCH=OFF >/dev/null
cmake --build build/ci -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build/ci --output-on-failure -j"$jobs" --timeout 300

scripts/fuzz.sh smoke
