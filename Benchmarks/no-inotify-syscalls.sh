#!/usr/bin/env bash
# System calls of the idle program where the system refuses inotify (Tests/Probes' shim refuses
# every instance, as on a desktop whose user's other programs hold all the system allows): every
# reader then polls, and a poll should look at what it watches (a stat of the file or folder),
# not walk the way there from / at every turn. Collapsed and idle with every module on, no sound
# server, after SETTLE_SECONDS, over CALLS_SECONDS: strace -c -f attached to the program and its
# children; prints the calls made and their rate per second. Not part of the tests.
# Usage: Benchmarks/no-inotify-syscalls.sh [build folder]   (SETTLE_SECONDS=10 CALLS_SECONDS=60)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle="${SETTLE_SECONDS:-10}"
window="${CALLS_SECONDS:-60}"
shim="$build/bin/libquillmere-no-inotify.so"
sandbox_needs "$program" "$shim"
command -v strace >/dev/null || { echo "strace is missing" >&2; exit 1; }

sandbox_display 121 160
sandbox_user
# The idle watcher runs with its alarm set, but the standby screen stays away for the whole run.
echo "standby.delay=1800" >>"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
sandbox_bus
# No sound server: the one of the machine's user is out of reach.
export PULSE_SERVER="unix:$sandbox/no-sound-server"

LD_PRELOAD="$shim" "$program" >"$sandbox/log" 2>&1 &
app_pid=$!
sleep "$settle"
kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
attach=()
for pid in $(family "$app_pid"); do
    attach+=(-p "$pid")
done
strace -c -f -o "$sandbox/calls" "${attach[@]}" &
strace_pid=$!
sandbox_processes+=(strace_pid)
sleep "$window"
kill -INT "$strace_pid"
wait "$strace_pid" 2>/dev/null || true
strace_pid=""
grep -E 'не отслеживаются' "$sandbox/log" | sed 's/^/  /' || true
cat "$sandbox/calls"
awk -v w="$window" '$NF == "total" { printf "system calls with inotify refused: %.2f /s (%d over %d s)\n", $4 / w, $4, w }' \
    "$sandbox/calls"
