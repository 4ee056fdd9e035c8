#!/usr/bin/env bash
# Builds one libFuzzer target with clang into build-fuzz/ and runs it.
#   bash scripts/fuzz.sh TARGET SECONDS [LIBFUZZER OPTION...]
# TARGET: reply_assembler, scenario, settings, app_options, rack_file, scan_import or event_csv. Findings are
# written to build-fuzz/findings/TARGET/, the growing corpus to build-fuzz/corpus/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?TARGET: reply_assembler, scenario, settings, app_options, rack_file, scan_import or event_csv}"
seconds="${2:-60}"
# clang and its libFuzzer runtime beside the rest (only the fuzzing needs them).
bash scripts/install-deps.sh clang libclang-rt-dev
# Repeated builds of the same sources come from the compiler cache when there
# is one; paths are taken relative to the clone.
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "fuzz_$target"
corpus="build-fuzz/corpus/$target"
findings="build-fuzz/findings/$target"
mkdir -p "$corpus" "$findings"
# Seeds: the valid examples this system ships.
case "$target" in
  scenario) cp sim/scenarios/*.json "$corpus/" ;;
  settings) printf '{"TvChCountry":"usa"}' > "$corpus/settings.json" ;;
  app_options) printf -- '--port\ntcp://127.0.0.1:4001\n--demo' > "$corpus/args" ;;
  rack_file) printf '[{"name":"RACK1","receivers":[{"name":"RX1","channelType":2,"address_list":[5,0]}]}]' > "$corpus/rack" ;;
  reply_assembler) printf '\x03$018011A2B3C4D\r' > "$corpus/model" ;;
  scan_import)
    printf '470.000,-95.5\r\n470.025,-60.0\r\n' > "$corpus/wwb"
    printf 'frequency_mhz,level_dbuv,level_dbm\r\n470.000,12.5,-94.5\r\n' > "$corpus/plain"
    printf 'Receiver;\r\nRFUnit;dBm\r\nFrequency Range [kHz];470000;470025;25\r\nFrequency;RF level (%%);RF level\r\n470000;10;-95.5\r\n' > "$corpus/wsm" ;;
  event_csv)
    printf '%s\n' 'time,address,name,event,value' '2026-12-17T09:30:00.045+01:00,07,VOX 1,battery low,1 blocks' \
      '2026-12-17T09:30:01.000+01:00,12,"A,""B""",name,'"'"'=x' > "$corpus/day" ;;
esac
export ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Run inside build-fuzz/, where -jobs=N writes its fuzz-N.log files.
cd build-fuzz
"./fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=1024 -artifact_prefix="findings/$target/" \
  -print_final_stats=1 "${@:3}" "corpus/$target"
