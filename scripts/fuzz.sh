#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a
# bounded time from its seed corpus, in parallel batches of one target per core.
# Non-zero exit when any of them finds a fault.
#   scripts/fuzz.sh [SECONDS]   seconds per target (default $FUZZ_SECONDS, else 60)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

seconds="${1:-${FUZZ_SECONDS:-60}}"
jobs="${FUZZ_JOBS:-$(nproc)}"
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ || ! "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]  (a whole number of seconds per target; FUZZ_JOBS targets at once)" >&2
  exit 2
fi
build="${FUZZ_BUILD_DIR:-$here/build/fuzz}"
targets=(
  "decode_message_fuzz:core/protocol/tests/fuzz_seeds"
  "camera_frame_fuzz:tracker/beacons/fuzz/corpus"
  "zelpo_reader_fuzz:core/zelpom/fuzz/corpus"
  "client_dispatch_fuzz:tracker/network/fuzz/corpus"
  "hub_packet_fuzz:tracker/hub/fuzz/corpus"
  "motion_processor_fuzz:relay/engine/fuzz/corpus"
  "controller_stream_fuzz:core/messaging/fuzz/corpus"
  "sim_orientation_fuzz:core/protocol/fuzz/corpus"
  "local_settings_fuzz:tracker/settings/fuzz/corpus"
  "beacon_list_fuzz:tracker/beacon_list/fuzz/corpus"
  "sys_config_fuzz:relay/engine/fuzz/sys_config_corpus"
  "trackables_fuzz:relay/engine/fuzz/trackables_corpus"
  "sorvint_config_fuzz:emulator/engine/fuzz/corpus"
  "rigid_body_file_fuzz:tracker/positioning/fuzz/corpus"
)

# A build already configured for fuzzing (the test script's) is reused as it is.
if ! grep -qs '^ST_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DST_FUZZ=ON -DST_SANITIZE=ON -DST_TESTS=OFF -DST_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]%%:*}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
report() {
  if wait "${1%%:*}"; then
    echo "fuzz: ${1#*:} ran ${seconds}s clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/runs/${1#*:}/log" | grep -o '[0-9]*$') inputs)"
  else
    echo "fuzz: ${1#*:} FAILED; its log:"
    tail -n 60 "$build/runs/${1#*:}/log"
    status=1
  fi
}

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
  # One target per core: a full batch finishes before the next starts.
  if (( ${#pids[@]} == jobs )); then
    for p in "${pids[@]}"; do report "$p"; done
    pids=()
  fi
done
for p in "${pids[@]}"; do report "$p"; done
exit "$status"
