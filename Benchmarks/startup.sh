#!/usr/bin/env bash
# Start-up and idle footprint of the real program on an X server (a virtual one when DISPLAY is
# unset), each against its goal:
#   - exec to the collapsed notch mapped on screen, median of 9 starts (goal < 300 ms);
#   - resident memory when collapsed and idle with every module on, after 10 s (goal < 60 MB);
#   - wake-ups while idle over 60 s: voluntary and involuntary context switches of all the
#     process's threads (goal: nothing beyond the 30 s tick and the services' polls).
# The program runs in a throw-away home on a session bus of its own. Not part of the tests.
# Usage: Benchmarks/startup.sh [build folder]   (IDLE_SECONDS=60 SETTLE_SECONDS=10 by default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-${BUILD_DIR:-$root/build}}" && pwd)"
program="$build/bin/Quillmere"
probe="$build/bin/bench_StartupBenchmark"
settle="${SETTLE_SECONDS:-10}"
idle="${IDLE_SECONDS:-60}"
for needed in "$program" "$probe"; do
    [[ -x "$needed" ]] || { echo "missing $needed: build first (scripts/build)" >&2; exit 1; }
done

sandbox="$(mktemp -d)"
xvfb_pid="" bus_pid="" app_pid=""
cleanup() {
    for pid in "$app_pid" "$bus_pid" "$xvfb_pid"; do
        [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    done
    [[ -n "$app_pid" ]] && wait "$app_pid" 2>/dev/null || true
    rm -rf "$sandbox"
}
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]]; then
    for n in $(seq 90 120); do
        [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
        Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        for _ in $(seq 50); do
            [[ -e "/tmp/.X11-unix/X$n" ]] && break
            sleep 0.1
        done
        break
    done
fi

# A clean user: own folders, own session bus, every module on, setup already done.
for name in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR; do
    mkdir -p "$sandbox/$name"
    export "$name=$sandbox/$name"
done
chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/Quillmere"
{
    echo "[General]"
    echo "setup.shows=false"
    for module in media calendar planner control shelf tools notifications voice notes; do
        echo "module.$module=true"
    done
} >"$XDG_CONFIG_HOME/Quillmere/Quillmere.conf"
dbus-daemon --session --nofork --print-address=1 --address="unix:dir=$sandbox" >"$sandbox/bus" 2>/dev/null &
bus_pid=$!
for _ in $(seq 100); do
    [[ -s "$sandbox/bus" ]] && break
    sleep 0.05
done
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$sandbox/bus")"
export DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb
unset QT_LOGGING_RULES JOURNAL_STREAM

echo "Start to the collapsed notch on screen (9 starts)..."
export QUILLMERE_PROGRAM="$program"
median_ms="$("$probe" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"StartToCollapsedNotch/ && $9 == "" { printf "%.0f", $NF }' || true)"
[[ -n "$median_ms" ]] || { echo "the probe measured nothing" >&2; exit 1; }

# One idle run: collapsed, the pointer nowhere near the notch, nothing playing.
"$program" >"$sandbox/log" 2>&1 &
app_pid=$!
sleep "$settle"
kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
rss_kb="$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")"

# Context switches of every thread, with the thread's name for the breakdown.
switches() {
    local task
    for task in /proc/"$app_pid"/task/*; do
        awk -v name="$(cat "$task/comm" 2>/dev/null)" -v tid="${task##*/}" \
            '/ctxt_switches/ { n += $2 } END { print tid, n, name }' "$task/status" 2>/dev/null || true
    done
}
switches >"$sandbox/before"
sleep "$idle"
switches >"$sandbox/after"
wakeups="$(awk 'NR == FNR { before[$1] = $2; next } { total += $2 - before[$1] } END { print total }' \
    "$sandbox/before" "$sandbox/after")"

echo
echo "Wake-ups per thread over ${idle} s:"
awk 'NR == FNR { before[$1] = $2; next }
     { tid = $1; woke = $2 - before[$1]; $1 = $2 = ""; sub(/^ +/, "")
       printf "  %-7s %5d  %s\n", tid, woke, $0 }' \
    "$sandbox/before" "$sandbox/after" | sort -k2 -n -r
echo
printf "start to collapsed notch (median of 9): %6s ms   goal < 300 ms\n" "$median_ms"
printf "resident memory after %s s idle:      %6.1f MB   goal < 60 MB\n" "$settle" \
    "$(echo "$rss_kb" | awk '{ print $1 / 1024 }')"
printf "wake-ups over %s s idle:                %6s      goal: only the 30 s tick and the services' polls\n" \
    "$idle" "$wakeups"
