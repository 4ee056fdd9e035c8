#!/usr/bin/env bash
# Start-up figures of the console: time from launch to the first painted frame
# of the main window (median of RUNS runs, default 10) and the resident memory
# at that moment, on an X server (Xvfb when there is no display).
#   bash bench/startup.sh            # uses build/bin/orvane
#   ORVANE_BIN=path/to/orvane RUNS=20 bash bench/startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${ORVANE_STARTUP_UNDER_XVFB:-}" ]; then
  export ORVANE_STARTUP_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi

BIN=${ORVANE_BIN:-build/bin/orvane}
RUNS=${RUNS:-10}
if [ ! -x "$BIN" ]; then
  echo "startup: $BIN not found; build first (bash scripts/build.sh)" >&2
  exit 1
fi

# A scratch data folder: the run must not touch the operator's settings or logs.
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
unset QT_QPA_PLATFORM

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; print m}'; }

launch=() main=() rss=()
for i in $(seq 1 "$RUNS"); do
  t0=$(date +%s%N)
  line=$(ORVANE_DATA_DIR="$data" ORVANE_EXIT_AFTER_FIRST_FRAME=1 timeout 30 "$BIN" --demo 2>/dev/null \
         | grep '^first-frame' || true)
  if [ -z "$line" ]; then
    echo "startup: run $i showed no frame" >&2
    exit 1
  fi
  epoch=$(sed -E 's/.*epoch-ms=([0-9]+).*/\1/' <<<"$line")
  launch+=($(( epoch - t0 / 1000000 )))
  main+=("$(sed -E 's/.*since-main-ms=([0-9]+).*/\1/' <<<"$line")")
  rss+=("$(sed -E 's/.*rss-kib=([0-9]+).*/\1/' <<<"$line")")
done

printf 'startup: %d runs of %s\n' "$RUNS" "$BIN"
printf 'startup: launch to first frame: median %s ms (min %s, max %s)\n' \
  "$(printf '%s\n' "${launch[@]}" | median)" \
  "$(printf '%s\n' "${launch[@]}" | sort -n | head -1)" \
  "$(printf '%s\n' "${launch[@]}" | sort -n | tail -1)"
printf 'startup: main() to first frame: median %s ms\n' "$(printf '%s\n' "${main[@]}" | median)"
printf 'startup: resident memory at first frame: median %s MiB\n' \
  "$(printf '%s\n' "${rss[@]}" | median | awk '{printf "%.1f", $1/1024}')"
