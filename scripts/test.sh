#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs the whole test suite the way CI
# does: AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, GUI tests on
# Qt's offscreen platform, then a short run of every fuzz target over its committed corpus.
# One build (scripts/dev.sh) serves the tests and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/dev.sh build
scripts/dev.sh test
scripts/fuzz.sh smoke
