#!/usr/bin/env bash
# Sets up, builds Release and runs sorvint, tracker and quorvane together, each
# in its own working folder under run/, wired to each other on 127.0.0.1 (the
# programs' defaults). Ctrl-C stops all three.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

scripts/setup-deps.sh

build="$here/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DST_TESTS=OFF -DST_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p run/sorvint run/tracker run/quorvane

pids=()
xvfb_pid=""
cleanup() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  echo "run: stopped"
}
trap cleanup INT TERM EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=":47"
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  echo "run: no display; the programs run on the virtual display $display."
  echo "run: take a picture of it with: xwd -display $display -root -silent -out run/screen.xwd  (view with 'xwud -in run/screen.xwd' on a display, or 'convert run/screen.xwd run/screen.png')"
fi

start() {
  local dir="$1" exe="$2"
  (cd "run/$dir" && exec "$build/$exe") &
  pids+=($!)
  echo "run: started $(basename "$exe") (pid $!) in run/$dir"
}

start sorvint emulator/sorvint
start tracker tracker/tracker
start quorvane relay/app/quorvane

# The tracker starts minimised into the notification area; a virtual display
# has none, so ask it back the way a second start does.
if [ -n "$xvfb_pid" ]; then
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Tracker ' && break
    sleep 0.1
  done
  (cd run/tracker && "$build/tracker/tracker") || true
fi

echo "run: Ctrl-C stops all three"
wait -n "${pids[@]}" || true
