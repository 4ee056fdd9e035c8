#!/usr/bin/env bash
# Builds one libFuzzer target with clang into build-fuzz/ and runs it.
#   bash scripts/fuzz.sh TARGET SECONDS
# TARGET: reply_assembler, scenario, settings, app_options or rack_file. Findings are
# written to build-fuzz/findings/TARGET/, the growing corpus to build-fuzz/corpus/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?TARGET: reply_assembler, scenario, settings, app_options or rack_file}"
seconds="${2:-60}"
command -v clang++ >/dev/null || { echo "clang++ is not installed (apt-get install clang)"; exit 2; }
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
esac
export ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=1024 -artifact_prefix="$findings/" \
  -print_final_stats=1 "$corpus"
