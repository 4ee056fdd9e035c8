#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass their validators with no errors.
# $1: packaging/ in the source tree; $2: packaging/ in the build tree (configured metainfo).
set -euo pipefail
src="$1"
built="$2"
desktop-file-validate "$src/orvane.desktop"
appstreamcli validate --no-net "$built/com.vorel.Orvane.metainfo.xml"
