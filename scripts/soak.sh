#!/usr/bin/env bash
# The fault soak: the console against a faulty 64-channel simulated bus for
# MINUTES minutes (default 2). Prints the figures line ("SOAK ...") and fails
# when the console crashed or left a receiver or a channel in a wrong state.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-2}"
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE="${ORVANE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build -j"$(nproc)" --target test_soak
export QT_QPA_PLATFORM=offscreen ORVANE_SOAK_MINUTES="$minutes"
set +e
build/tests/test_soak
status=$?
if [ "$status" -gt 128 ]; then
  echo "SOAK crashes=1 (ended by signal $((status - 128)))"
fi
exit "$status"
