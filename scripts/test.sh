#!/usr/bin/env bash
# Sets up, builds every test with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs them all headless. Non-zero exit on any failure.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

scripts/setup-deps.sh

build="${BUILD_DIR:-$here/build/test}"
jobs="$(nproc)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DST_SANITIZE=ON -DST_TESTS=ON -DST_BENCH=OFF
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1"
# Tests that open real sockets and windows are light; run a few more than cores.
ctest --test-dir "$build" --output-on-failure -j "$((jobs * 2))"

# Bounded libFuzzer runs of every reader of outside input (datagrams, the
# controller stream, settings and list files), one target per core: at 20 s a
# target, two cores get through 15 targets in under 3 minutes.
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
