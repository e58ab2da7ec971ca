#!/usr/bin/env bash
# Builds the libFuzzer targets (with the rest of the CI build, scripts/dev.sh) and runs them.
#   fuzz.sh smoke            run every target once over its committed corpus (seconds)
#   fuzz.sh run NAME SECS    fuzz one target for SECS seconds, new inputs in build/fuzz/corpus-NAME
# On a machine shared with other builds, run it under the same lock as they do
# (flock /tmp/tvex-build.lock scripts/fuzz.sh ...).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
dir=${TVEX_BUILD_DIR:-build/ci}

TVEX_BUILD_DIR=$dir scripts/dev.sh build fuzz_all
mkdir -p build/fuzz

targets=$(find "$dir/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
case "$mode" in
smoke)
  for t in $targets; do
    corpus="fuzz/corpus/${t#fuzz_}"
    [ -d "$corpus" ] || continue
    echo "fuzz smoke: $t"
    "$dir/fuzz/$t" -runs=0 "$corpus" >/dev/null 2>build/fuzz/$t.log || { cat build/fuzz/$t.log; exit 1; }
  done
  ;;
run)
  name=$2; secs=$3
  work="build/fuzz/corpus-$name"
  mkdir -p "$work"
  "$dir/fuzz/fuzz_$name" -max_total_time="$secs" -print_final_stats=1 "$work" "fuzz/corpus/$name"
  ;;
*)
  echo "usage: $0 [smoke | run NAME SECONDS]" >&2; exit 2 ;;
esac
