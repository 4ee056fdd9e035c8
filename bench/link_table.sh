#!/usr/bin/env bash
# The link's figures side by side in one run: sweeps of one vorel-sim bus
# (headless, through the page, through the page with the UI thread held up
# 300 ms), the exchange engine's own cost, the wire efficiency against a paced
# TCP line and the Monitor page with 64 live strips. Prints the machine's load
# first: the figures mean little on a busy machine.
#   bash bench/link_table.sh            # uses build/bench
#   BENCH_DIR=path/to/bench bash bench/link_table.sh
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=${BENCH_DIR:-build/bench}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

echo "load before: $(uptime)"
QT_QPA_PLATFORM=offscreen "$DIR/bench_spectrum" --benchmark_filter='BM_Sweep' \
  --benchmark_format=json >"$OUT/spectrum.json"
"$DIR/bench_link" --benchmark_format=json >"$OUT/link.json"
QT_QPA_PLATFORM=offscreen "$DIR/bench_monitor_page" --benchmark_filter='InitialWindow' \
  --benchmark_format=json >"$OUT/monitor.json"
echo "load after:  $(uptime)"

python3 - "$OUT" <<'PY'
import json, sys, os
d = sys.argv[1]
def runs(name):
    return json.load(open(os.path.join(d, name)))["benchmarks"]
def find(bs, prefix, agg=None):
    for b in bs:
        if b["name"].startswith(prefix) and (agg is None or b.get("aggregate_name") == agg):
            return b
    return {}
sp = runs("spectrum.json"); ln = runs("link.json"); mo = runs("monitor.json")
head = find(sp, "BM_SweepHeadless"); gui = find(sp, "BM_SweepThroughThePage/"); blk = find(sp, "BM_SweepThroughThePageUiBlocked")
if not gui:
    gui = [b for b in sp if b["name"].startswith("BM_SweepThroughThePage") and "Blocked" not in b["name"]][0]
def median(prefix, exclude=None):
    found = [b for b in ln if b["name"].startswith(prefix) and b.get("aggregate_name") == "median"
             and not (exclude and exclude in b["name"])]
    return found[0] if found else {}
eng = median("BM_EngineExchange", exclude="OwnThread")
hop = median("BM_EngineExchangeOnItsOwnThread")
def wire_median(arg):
    ws = sorted(b["pct_of_wire_limit"] for b in ln
                if b["name"].startswith("BM_WireEfficiency") and ("sweep_job:%d" % arg) in b["name"]
                and "pct_of_wire_limit" in b and not b.get("aggregate_name"))
    return ws[len(ws)//2] if ws else float("nan")
wire = wire_median(1)
wire_ui = wire_median(0)
mon = find(mo, "BM_MonitorPage64_InitialWindow/")
mon_own = find(mo, "BM_MonitorPage64_InitialWindowEngineOnItsOwnThread")
g = lambda b, k: b.get(k, float("nan"))
rows = [
    ("GUI sweep wall / headless sweep wall", f"{g(gui,'wall_s')/g(head,'wall_s'):.3f}  ({g(gui,'wall_s'):.2f} s / {g(head,'wall_s'):.2f} s)", "<= 1.02"),
    ("GUI sweep wall / wire floor, TCP, %d points" % g(gui,'points'), f"{g(gui,'ratio'):.3f}  (floor {g(gui,'floor_s'):.2f} s)", "<= 1.05"),
    ("headless sweep wall / wire floor", f"{g(head,'ratio'):.3f}", "-"),
    ("console CPU per sweep point (GUI)", f"{g(gui,'cpu_us_per_point'):.0f} us", "<= 60 us"),
    ("300 ms UI block mid-sweep: lost points / extra commands", f"{g(blk,'lost_points'):.0f} / {g(blk,'commands')-g(gui,'commands'):.0f}  (ratio {g(blk,'ratio'):.3f})", "0 / 0"),
    ("wire efficiency, paced TCP peer, sweep job (median)", f"{wire:.1f} %", ">= 98 %"),
    ("wire efficiency, paced TCP peer, exchanges from the UI thread", f"{wire_ui:.1f} %", "-"),
    ("Monitor page, 64 strips: UI thread / whole process", f"{g(mon,'ui_cpu_percent'):.1f} % / {g(mon,'process_cpu_percent'):.1f} % of a core", "no worse than 4.6-8.3 %"),
    ("  the same, link engine on its own thread", f"{g(mon_own,'ui_cpu_percent'):.1f} % / {g(mon_own,'process_cpu_percent'):.1f} % of a core", "-"),
    ("exchange engine overhead, beside its peer (median)", f"{g(eng,'us_per_exchange'):.1f} us", "-"),
    ("exchange engine overhead, own thread, incl. the hop (median)", f"{g(hop,'us_per_exchange'):.1f} us", "<= 10 us"),
]
w = max(len(r[0]) for r in rows)
print()
print(f"{'figure'.ljust(w)} | {'measured'.ljust(40)} | target")
print("-" * (w + 60))
for r in rows:
    print(f"{r[0].ljust(w)} | {r[1].ljust(40)} | {r[2]}")
print()
print(f"GUI sweep frames: {g(gui,'frames'):.0f}, paint median {g(gui,'frame_ms_median'):.2f} ms, p95 {g(gui,'frame_ms_p95'):.2f} ms; UI thread {g(gui,'ui_thread_core_pct'):.0f} % of a core")
PY
