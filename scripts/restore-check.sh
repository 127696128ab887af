#!/usr/bin/env bash
# Dev check (outside CI): a second start brings the running window back,
# visible and active, under a real window manager with a notification area.
# Starts its own virtual display (Xvfb, openbox, trayer); each trial starts
# PROGRAM afresh in its own folder, makes a second start 1 to 10 s later,
# checks the window, minimises it as a user would (into the notification
# area), makes another second start and checks again.
# Needs: apt-get install xvfb openbox trayer xdotool x11-utils
# The programs run one copy per user: run it as a user with no copy running.
# Usage: scripts/restore-check.sh PROGRAM TITLE_REGEX [TRIALS] [DISPLAY_NUMBER]
#   e.g. scripts/restore-check.sh build/release/tracker/tracker '^Tracker 1' 50
set -uo pipefail
program="$(realpath "$1")"; title="$2"; trials="${3:-50}"; number="${4:-67}"
export DISPLAY=":$number"
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"; }
trap cleanup EXIT
Xvfb "$DISPLAY" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 & pids+=($!)
sleep 0.5
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 & pids+=($!)
sleep 0.5

# "ok" once a window of the title is viewable and the active one (4 s at most).
check() {
    local shown active
    for _ in $(seq 40); do
        sleep 0.1
        shown=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1)
        active=$(xdotool getactivewindow 2>/dev/null)
        if [ -n "$shown" ] && [ "$shown" = "$active" ]; then echo ok; return; fi
    done
    echo "failed (viewable: ${shown:-none}, active: ${active:-none})"
}

passed=0
for trial in $(seq "$trials"); do
    delay="$(( (trial - 1) % 10 + 1 )).$(( RANDOM % 10 ))"
    mkdir -p "$work/$trial/home" "$work/$trial/wd"
    (cd "$work/$trial/wd" && HOME="$work/$trial/home" exec "$program" >/dev/null 2>&1) & first=$!
    sleep "$delay"
    (cd "$work/$trial/wd" && HOME="$work/$trial/home" timeout 10 "$program" >/dev/null 2>&1); status=$?
    restored=$(check)
    again=skipped
    if [ "$restored" = ok ]; then
        xdotool windowminimize --sync "$(xdotool search --onlyvisible --name "$title" | head -1)" 2>/dev/null
        sleep 0.5
        (cd "$work/$trial/wd" && HOME="$work/$trial/home" timeout 10 "$program" >/dev/null 2>&1)
        again=$(check)
    fi
    result=failed
    if [ "$status" = 0 ] && [ "$restored" = ok ] && [ "$again" = ok ]; then result=ok; passed=$((passed + 1)); fi
    echo "trial $trial: second start at $delay s, status $status; window $restored; after a minimise $again: $result"
    kill "$first" 2>/dev/null; wait "$first" 2>/dev/null
    sleep 0.3
done
echo "$passed of $trials passed"
[ "$passed" = "$trials" ]
