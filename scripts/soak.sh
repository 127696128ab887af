#!/usr/bin/env bash
# Soak of the whole chain (outside CI): builds Release, then runs sorvint,
# tracker and quorvane as processes, each in a temporary folder, for
# SECONDS (default 600) at 1000 frames per second with 100 beacons, sampling
# their resident memory every 10 s. Passes when memory after the first minute
# grew by at most 1 MiB per program, no frame was lost and all three were
# alive to the end; the last line is the summary. Usage: scripts/soak.sh [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

seconds="${1:-600}"
build="${SOAK_BUILD_DIR:-$here/build/soak}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target chain_soak >/dev/null
exec "$build/chain/chain_soak" "$seconds"
