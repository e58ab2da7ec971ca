#!/usr/bin/env bash
# The build CI uses, for everyday work too: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors, and the libraries instrumented for the fuzzers,
# so that one compile of everything serves the programs, the tests and the fuzz targets.
#   dev.sh build [TARGET...]   configure build/ci when needed, then build (everything by default)
#   dev.sh test [CTEST ARGS]   run that build's tests (GUI tests on Qt's offscreen platform)
# TVEX_BUILD_DIR chooses another folder, TVEX_JOBS the parallel jobs (default: the cores).
# ccache is used when it is installed (scripts/deps.sh --dev); nothing needs it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${TVEX_BUILD_DIR:-build/ci}
jobs=${TVEX_JOBS:-$(nproc)}

configure() {
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # A precompiled header must not carry its build time, or every file that uses it would miss
  # the cache after each rebuild of the header.
  local pch="-Xclang -fno-pch-timestamp"
  # Line tables are all the sanitizers' reports need; full debug information tripled the
  # compile and link time of the sanitized build.
  local flags="-O2 -gline-tables-only -DNDEBUG"
  cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DCMAKE_CXX_FLAGS="$pch" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    -DTVEX_SANITIZE=ON -DTVEX_WERROR=ON -DTVEX_FUZZ=ON -DTVEX_BENCH=OFF \
    "${launcher[@]}" >/dev/null
}

# Paths below the checkout count relative, so that worktrees of the same commit share the cache.
export CCACHE_BASEDIR=$PWD
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Debug line tables then name the first checkout's folder; sanitizer reports still find the file.
export CCACHE_NOHASHDIR=1

cmd=${1:-build}
[ $# -gt 0 ] && shift
case "$cmd" in
build)
  [ -f "$dir/build.ninja" ] || configure
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j"$jobs" --target "$@"
  else
    cmake --build "$dir" -j"$jobs"
  fi
  ;;
test)
  # Most tests wait on lines paced at a board's rate rather than compute, so three run per core
  # (the suite then also runs as loaded as any machine will load it).
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j"$((jobs * 3))" \
    --timeout 300 "$@"
  ;;
*)
  echo "usage: $0 build [TARGET...] | test [CTEST ARGS...]" >&2
  exit 2
  ;;
esac
