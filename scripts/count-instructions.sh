#!/usr/bin/env bash
# Instructions per packet (relay) and per frame (tracker) of the benchmark
# cases, counted with valgrind's callgrind: exact and repeatable where times on
# a shared machine are not. Builds (or reuses) a gcc Release build with the
# benchmarks, then runs bench/instruction_count under callgrind once per case:
# two batches of S1 and S2 steps, only the counted step collected, a profile
# dumped after each batch; one step costs (batch 2 - batch 1) / (S2 - S1), so
# set-up and warm-up cancel. The driver checks every case's outputs (packet
# sizes, module and sub-module counts, the internal message decoded) and counts
# heap allocations per packet or frame.
#
#   scripts/count-instructions.sh [CASE-REGEX]   (default: every case)
#
# Environment: COUNT_BUILD_DIR (default build/count), COUNT_STEPS ("S1 S2",
# default "10 60"), COUNT_JOBS (cases at once, default 2).
# valgrind is a tool of this script only (Debian: apt-get install valgrind).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

pattern="${1:-.}"
build="${COUNT_BUILD_DIR:-$here/build/count}"
read -r steps1 steps2 <<<"${COUNT_STEPS:-10 60}"
jobs="${COUNT_JOBS:-2}"
if [[ ! "$steps1" =~ ^[1-9][0-9]*$ || ! "$steps2" =~ ^[1-9][0-9]*$ || "$steps2" -le "$steps1" ||
      ! "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "count-instructions: COUNT_STEPS must be two step counts, the second larger; COUNT_JOBS a count" >&2
  exit 2
fi

if ! command -v valgrind >/dev/null 2>&1; then
  echo "count-instructions: valgrind is not installed; on Debian: sudo apt-get install valgrind" >&2
  echo "  (a tool of this script only; the programs do not need it)" >&2
  exit 1
fi

start=$SECONDS
if [ ! -f "$build/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CXX=g++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DST_BENCH=ON -DST_TESTS=OFF \
    "${launcher[@]}" >/dev/null
fi
compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
buildType="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
if [ "$buildType" != Release ] || ! grep -q '^ST_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "count-instructions: $build is not a Release build with ST_BENCH=ON" >&2
  exit 1
fi
compilerVersion="$("$compiler" --version 2>/dev/null | head -1)"
if ! grep -qE '^(g\+\+|c\+\+|gcc) ' <<<"$compilerVersion"; then
  echo "count-instructions: warning: $build is built with $compiler, not gcc; figures are not comparable" >&2
fi
nice cmake --build "$build" -j "$jobs" --target instruction_count >/dev/null
driver="$build/bench/instruction_count"

mapfile -t cases < <("$driver" --list | grep -E -- "$pattern" || true)
if ((${#cases[@]} == 0)); then
  echo "count-instructions: no case matches '$pattern'; cases:" >&2
  "$driver" --list >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One case: the driver's result line, then both batches' instruction totals.
count_case() {
  local i="$1" name="$2" out="$work/$1"
  if ! valgrind --tool=callgrind --collect-atstart=no --toggle-collect=countedStep --dump-after=batchDone \
      --callgrind-out-file="$out.cg" "$driver" "$name" "$steps1" "$steps2" >"$out.line" 2>"$out.err"; then
    echo "failed" >"$out.status"
    return
  fi
  echo "batch1=$(sed -n 's/^totals: //p' "$out.cg.1") batch2=$(sed -n 's/^totals: //p' "$out.cg.2") $(cat "$out.line")" \
    >"$out.result"
  echo "ok" >"$out.status"
}

running=0
for i in "${!cases[@]}"; do
  count_case "$i" "${cases[$i]}" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
echo "| case | instructions per unit | per item | heap allocations per unit | outputs checked |"
echo "|---|---:|---:|---:|---|"
for i in "${!cases[@]}"; do
  if [ "$(cat "$work/$i.status" 2>/dev/null)" != ok ]; then
    echo "| ${cases[$i]} | failed | | | $(grep -v '^==' "$work/$i.err" | tail -1) |"
    failed=1
    continue
  fi
  awk -v s1="$steps1" -v s2="$steps2" '
    function field(key,   k) {
      for (k = 1; k <= NF; ++k)
        if (index($k, key "=") == 1)
          return substr($k, length(key) + 2)
      return ""
    }
    function grouped(v,   s) {
      s = sprintf("%.0f", v)
      while (match(s, /[0-9][0-9][0-9][0-9](,|$)/))
        s = substr(s, 1, RSTART) "," substr(s, RSTART + 1)
      return s
    }
    function allocs(v) { return v == int(v) ? v : sprintf("%.2f", v) }
    {
      units = field("units_per_step"); items = field("items"); item = field("item")
      perUnit = (field("batch2") - field("batch1")) / ((s2 - s1) * units)
      # Steps need not cost exactly the same (addresses and tree shapes move a
      # little from frame to frame): batch 1 alone shows how far they drift.
      drift = field("batch1") / (s1 * units) / perUnit - 1
      note = (drift > 0.001 || drift < -0.001) ? sprintf(" (batch 1: %+.1f%%)", 100 * drift) : ""
      printf "| %s | %s per %s%s | %s per %s | %s | ", field("case"), grouped(perUnit), field("unit"), note,
             grouped(perUnit / items), substr(item, 1, length(item) - 1), allocs(field("allocs_per_unit"))
      sub(/.*checked=/, "")
      print $0 " |"
    }' "$work/$i.result"
done
echo
echo "callgrind Ir, $compilerVersion, $buildType ($build), batches of $steps1 and $steps2 steps per case;" \
  "$((SECONDS - start)) s"
exit "$failed"
