#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console. Without --port the
# console runs against its built-in simulated receivers (--demo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
args=("$@")
has_port=0
for a in "${args[@]}"; do
  case "$a" in --port|--port=*|--demo) has_port=1 ;; esac
done
if [ "$has_port" -eq 0 ]; then args=(--demo "${args[@]}"); fi
exec build/bin/orvane "${args[@]}"
