#!/usr/bin/env bash
# Builds the link's and the integration test programs with ThreadSanitizer into
# build-tsan/ and runs them; any report fails the run (exit 66). Qt itself is
# not instrumented: our calls handed to another thread make their order visible
# (utils/thread_hand_off.h), and only Qt's own calls into the C library are left
# out (scripts/tsan-suppressions.txt says which, and why); a report with our own
# frames fails.
#   ORVANE_TSAN_DIRS    the test folders to build and run (default: the link's
#                       and the integration tests: 'vorel_connect integration')
#   ORVANE_TSAN_FILTER  --gtest_filter of the cases to run (default: all but the
#                       end-to-end pty test, whose child process is started with a
#                       vfork that leaves the sanitizer blind to the locks of the
#                       rest of the program: every later case then reports races)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
fi
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" \
  -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_TOOLS=OFF >/dev/null
dirs="${ORVANE_TSAN_DIRS:-vorel_connect integration}"
targets=()
for d in $dirs; do targets+=(--target "test_$d"); done
cmake --build build-tsan -j"$(nproc)" "${targets[@]}"
# Every report is kept; a run with reports fails.
# The longest history: a report whose earlier access has no stack cannot be
# told apart from a hand-off.
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 history_size=7 exitcode=66 suppressions=$PWD/scripts/tsan-suppressions.txt"
status=0
for d in $dirs; do
  ( cd build-tsan/tests && QT_QPA_PLATFORM=offscreen ./"test_$d" --gtest_filter="${ORVANE_TSAN_FILTER:--PtySerial*}" ) || status=$?
done
exit "$status"
