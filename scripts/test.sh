#!/usr/bin/env bash
# Sets up, builds every test and every fuzz target with AddressSanitizer and
# UndefinedBehaviorSanitizer in one clang build, runs the tests headless, then
# runs each fuzz target for a bounded time. Non-zero exit on any failure.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

scripts/setup-deps.sh

# One clang build serves the tests and the fuzz targets (libFuzzer needs
# clang), so nothing is compiled twice. Line tables are all a sanitizer report
# needs, and lld links the test programs in a quarter of ld's time.
build="${BUILD_DIR:-$here/build/check}"
jobs="$(nproc)"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
  -DST_SANITIZE=ON -DST_TESTS=ON -DST_FUZZ=ON -DST_BENCH=OFF
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1"
# Tests that open real sockets and windows are light; run a few more than cores.
ctest --test-dir "$build" --output-on-failure -j "$((jobs * 2))"

# Bounded libFuzzer runs of every reader of outside input (datagrams, the
# controller stream, settings and list files), one target per core: at 20 s a
# target, two cores get through 14 targets in under 3 minutes.
FUZZ_BUILD_DIR="$build" scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
