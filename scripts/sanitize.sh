#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and runs the test suite there. The first memory error, leak
# or undefined behaviour stops the test that met it, so the run fails.
#   ORVANE_SANITIZE_LABELS  ctest label regex (for example 'unit|integration'):
#                           only the test programs of those labels are built
#                           and run (default: every label, everything built)
# Built without optimisation (-O0) and with line tables only (-g1): the
# sanitizers' reports keep their file and line, and the instrumented build
# takes about two thirds of the time it takes at -O1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Repeated builds of the same sources come from the compiler cache when there
# is one; paths are taken relative to the clone.
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
fi

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_TOOLS=OFF >/dev/null
targets=()
if [ -n "${ORVANE_SANITIZE_LABELS:-}" ]; then
  # One test program per test folder, each with one label (tests/CMakeLists.txt).
  while read -r dir label; do
    if [[ "$label" =~ ^(${ORVANE_SANITIZE_LABELS})$ ]]; then targets+=(--target "test_$dir"); fi
  done < <(sed -nE 's/^orvane_add_test_dir\(([a-z_]+) +LABEL +([a-z]+).*/\1 \2/p' tests/CMakeLists.txt)
  if [ "${#targets[@]}" -eq 0 ]; then
    echo "sanitize.sh: no test folder has a label matching '${ORVANE_SANITIZE_LABELS}'" >&2
    exit 2
  fi
fi
cmake --build build-sanitize -j"$(nproc)" "${targets[@]}"

here="$(pwd)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$here/scripts/sanitizer-suppressions.txt:print_suppressions=0"
labels=()
if [ -n "${ORVANE_SANITIZE_LABELS:-}" ]; then labels=(-L "$ORVANE_SANITIZE_LABELS"); fi
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" -LE soak "${labels[@]}" "$@"
