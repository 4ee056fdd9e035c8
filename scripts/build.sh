#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Repeated builds of the same sources (other clones, other folders) come from
# the compiler cache when there is one; paths are taken relative to the clone.
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
fi
# CI leaves out what no test runs (ORVANE_BUILD_BENCH=OFF ORVANE_BUILD_TOOLS=OFF);
# every other build makes everything.
cmake -S . -B build -DCMAKE_BUILD_TYPE="${ORVANE_BUILD_TYPE:-RelWithDebInfo}" \
  -DORVANE_BUILD_BENCH="${ORVANE_BUILD_BENCH:-ON}" -DORVANE_BUILD_TOOLS="${ORVANE_BUILD_TOOLS:-ON}" >/dev/null
cmake --build build -j"$(nproc)"
