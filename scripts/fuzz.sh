#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a
# bounded time from its seed corpus. Non-zero exit when any of them finds a fault.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD_DIR:-$here/build/fuzz}"
targets=(
  "decode_message_fuzz:core/protocol/tests/fuzz_seeds"
  "camera_frame_fuzz:tracker/beacons/fuzz/corpus"
  "zelpo_reader_fuzz:core/zelpom/fuzz/corpus"
  "client_dispatch_fuzz:tracker/network/fuzz/corpus"
  "hub_packet_fuzz:tracker/hub/fuzz/corpus"
  "motion_processor_fuzz:relay/engine/fuzz/corpus"
)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DST_FUZZ=ON -DST_SANITIZE=ON -DST_TESTS=OFF -DST_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]%%:*}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pids=()
for entry in "${targets[@]}"; do
  name="${entry%%:*}" seeds="${entry#*:}"
  work="$build/runs/$name"
  rm -rf "$work" && mkdir -p "$work/corpus"
  # New inputs go to the scratch corpus; the seed folder stays as committed.
  "$build/$(cd "$build" && find . -name "$name" -type f -perm -u+x | head -n1)" \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "$seeds" >"$work/log" 2>&1 &
  pids+=("$!:$name")
done

status=0
for p in "${pids[@]}"; do
  if wait "${p%%:*}"; then
    echo "fuzz: ${p#*:} ran ${seconds}s clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/runs/${p#*:}/log" | grep -o '[0-9]*$') inputs)"
  else
    echo "fuzz: ${p#*:} FAILED; its log:"
    tail -n 60 "$build/runs/${p#*:}/log"
    status=1
  fi
done
exit "$status"
