#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz.
#   fuzz.sh smoke            run every target once over its committed corpus (seconds)
#   fuzz.sh run NAME SECS    fuzz one target for SECS seconds, new inputs in build/fuzz/corpus-NAME
# The build waits for TVEX_BUILD_LOCK (default /tmp/tvex-build.lock) so that it never competes
# with another build on a shared machine; the fuzzing itself runs outside the lock.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
lock=${TVEX_BUILD_LOCK:-/tmp/tvex-build.lock}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

flock "$lock" cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVEX_FUZZ=ON \
   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
   -DTVEX_TESTS=OFF -DTVEX_BENCH=OFF >/dev/null
flock "$lock" cmake --build build/fuzz -j2 --target fuzz_all

targets=$(find build/fuzz/fuzz -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
case "$mode" in
smoke)
  for t in $targets; do
    corpus="fuzz/corpus/${t#fuzz_}"
    [ -d "$corpus" ] || continue
    echo "fuzz smoke: $t"
    "build/fuzz/fuzz/$t" -runs=0 "$corpus" >/dev/null 2>build/fuzz/$t.log || { cat build/fuzz/$t.log; exit 1; }
  done
  ;;
run)
  name=$2; secs=$3
  work="build/fuzz/corpus-$name"
  mkdir -p "$work"
  "build/fuzz/fuzz/fuzz_$name" -max_total_time="$secs" -print_final_stats=1 "$work" "fuzz/corpus/$name"
  ;;
*)
  echo "usage: $0 [smoke | run NAME SECONDS]" >&2; exit 2 ;;
esac
