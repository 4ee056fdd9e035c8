#!/usr/bin/env bash
# Makes the README's pictures: starts vorel-sim (the built-in scenario) and the
# console against it under a private Xvfb, lets the console visit its pages and
# writes PNGs into docs/screenshots/. Run it again when a page changes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target orvane vorel-sim >/dev/null
out="${1:-docs/screenshots}"
mkdir -p "$out"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server on the first free display number.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

build/bin/vorel-sim --listen 127.0.0.1:0 >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^listening on' "$work/sim.log" && break; sleep 0.1; done
port="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/sim.log" | head -1)"
[ -n "$port" ] || { cat "$work/sim.log"; echo "vorel-sim did not start" >&2; exit 1; }

# A settings folder of its own, so the pictures do not depend on the user's.
export ORVANE_DATA_DIR="$work/data"
unset QT_QPA_PLATFORM
ORVANE_SCREENSHOT_TOUR="$out" timeout 120 build/bin/orvane --port "tcp://127.0.0.1:$port"

# The Monitor page with a battery and an RF alert, and the show watch's timeline,
# from the view pictures (their alerts come from the simulator's timed changes).
cmake --build build -j"$(nproc)" --target orvane-view-screens >/dev/null
QT_QPA_PLATFORM=offscreen ORVANE_SCREENSHOT_DIR="$work/views" timeout 120 \
  build/bin/orvane-view-screens --gtest_filter='WatchScreens*' >"$work/views.log" 2>&1 \
  || { cat "$work/views.log"; exit 1; }
cp "$work/views/watch/1_monitor_battery_and_rf_alerts.png" "$out/monitor.png"
cp "$work/views/watch/3_timeline_8h_zoomed_out.png" "$out/timeline.png"

# The Frequency Analysis picture is the Coordination tab after "Calculate" on
# a swept band with two TV channels marked (tools/coordination_shots.cpp,
# against the in-process simulator: the sweep takes seconds, not minutes).
cmake --build build -j"$(nproc)" --target coordination-shots >/dev/null
QT_QPA_PLATFORM=offscreen timeout 300 build/bin/coordination-shots "$work/coordination" >/dev/null
cp "$work/coordination/1-calculation-on-sweep-tv-marked.png" "$out/frequency-analysis.png"
