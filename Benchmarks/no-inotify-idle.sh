#!/usr/bin/env bash
# Idle cost of the real program where the system refuses inotify (Tests/Probes' shim refuses every
# instance, as on a desktop whose user's other programs hold all the system allows), beside the
# same run with inotify: collapsed and idle with every module on, no sound server, after
# SETTLE_SECONDS, over WAKE_SECONDS:
#   - wake-ups: voluntary and involuntary context switches of every thread of the program and its
#     children, per second (goal with inotify refused: at most 0.5 a second);
#   - CPU: user and system time of the program and its children, in % of one core.
# With inotify refused every reader polls: the focus files, the other sessions' notifications
# (a look at the database's files; a read only when they changed), the calendar and planner
# folders, and the sound server by tries growing apart; each tries its watch again once a minute.
# The program runs in a throw-away home on a session bus of its own. Not part of the tests.
# Usage: Benchmarks/no-inotify-idle.sh [build folder]   (SETTLE_SECONDS=10 WAKE_SECONDS=120)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle="${SETTLE_SECONDS:-10}"
window="${WAKE_SECONDS:-120}"
goal_wakeups=0.5
shim="$build/bin/libquillmere-no-inotify.so"
sandbox_needs "$program" "$shim"

sandbox_display 121 160
sandbox_user
# The idle watcher runs with its alarm set, but the standby screen stays away for the whole run.
echo "standby.delay=1800" >>"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
sandbox_bus
# No sound server: the one of the machine's user is out of reach.
export PULSE_SERVER="unix:$sandbox/no-sound-server"

# User and system time of the given processes together, in clock ticks.
ticks() {
    local pid total=0
    for pid; do
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}

# Runs the program (with the environment given before it, e.g. LD_PRELOAD=...), measures it
# and ends it; leaves "wake-ups/s cpu%" in $measured.
measure() {
    env "$@" "$program" >"$sandbox/log" 2>&1 &
    app_pid=$!
    sleep "$settle"
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
    local pids before after
    pids="$(family "$app_pid")"
    before="$(ticks $pids)"
    # shellcheck disable=SC2086 # one argument per pid
    wakeups $pids
    after="$(ticks $pids)"
    local cpu
    cpu="$(awk -v d="$((after - before))" -v hz="$(getconf CLK_TCK)" -v w="$window" \
        'BEGIN { printf "%.3f", 100 * d / hz / w }')"
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    measured="$wake_rate $cpu"
}

echo "With inotify, wake-ups over ${window} s (pid/tid, switches, thread):"
measure
read -r with_wakeups with_cpu <<<"$measured"
echo
echo "With inotify refused, wake-ups over ${window} s (pid/tid, switches, thread):"
measure LD_PRELOAD="$shim"
read -r without_wakeups without_cpu <<<"$measured"
grep -E 'не отслеживаются' "$sandbox/log" | sed 's/^/  /' || true

echo
printf "idle wake-ups with inotify:            %6s /s   CPU %6s %%\n" "$with_wakeups" "$with_cpu"
printf "idle wake-ups with inotify refused:    %6s /s   CPU %6s %%   goal <= %s /s: %s\n" \
    "$without_wakeups" "$without_cpu" "$goal_wakeups" \
    "$(awk -v r="$without_wakeups" -v g="$goal_wakeups" 'BEGIN { print (r <= g) ? "met" : "missed" }')"
