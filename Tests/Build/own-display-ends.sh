#!/usr/bin/env bash
# Tests/Support/own-display.sh ends its server and program on every way out, and what an end
# by SIGKILL (a timeout) leaves behind does not take a display number away for good: the next
# run removes the killed run's folder and takes over its number.
set -uo pipefail

script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../Support" && pwd)/own-display.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

# The last number of the shards' range: they take the first free ones.
range="${QUILLMERE_TEST_DISPLAYS:-90-199}"
[[ "$range" =~ ^([0-9]+)-([0-9]+)$ ]] || { echo "bad range $range"; exit 1; }
number=""
for ((n = BASH_REMATCH[2]; n >= BASH_REMATCH[1]; --n)); do
    if [[ ! -e "/tmp/.X11-unix/X$n" ]]; then
        number=$n
        break
    fi
done
[[ -n "$number" ]] || { echo "no free display in $range"; exit 1; }
export QUILLMERE_TEST_DISPLAYS="$number-$number"

# shellcheck source=checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# Starts the script around a program that records its pid and display and then waits; `runner`
# is the script's pid once the program runs.
start() {
    rm -f "$work/program"
    "$script" bash -c 'echo "$$ $DISPLAY" >"$0.new"; mv "$0.new" "$0"; exec sleep 600' \
        "$work/program" >>"$work/log" 2>&1 &
    runner=$!
    within '[[ -s "$work/program" ]]' || fail "the program does not start: $(cat "$work/log")"
}

folders() { find "$work" -maxdepth 1 -name 'quillmere-display.*' | wc -l; }

# Each way out: the script asked to end, then killed outright.
for signal in TERM KILL; do
    start
    read -r program display <"$work/program"
    [[ "$display" == ":$number" ]] || fail "$signal: on $display, not :$number"
    server="$(pgrep -P "$runner" -x Xvfb)"
    [[ -n "$server" ]] || fail "$signal: no server"
    kill "-$signal" "$runner"
    wait "$runner" 2>/dev/null
    within "! kill -0 $program 2>/dev/null" || fail "$signal: the program outlives the script"
    within "! kill -0 $server 2>/dev/null" || fail "$signal: the server outlives the script"
    if [[ "$signal" == TERM ]]; then
        [[ "$(folders)" -eq 0 ]] || fail "TERM: the temporary folder is left"
        [[ ! -e "/tmp/.X11-unix/X$number" ]] || fail "TERM: the X socket is left"
    fi
done

# After the SIGKILL: the same number again, and the killed run's folder gone.
start
read -r program display <"$work/program"
[[ "$display" == ":$number" ]] || fail "after a kill: on '$display', not :$number"
[[ "$(folders)" -eq 1 ]] || fail "after a kill: $(folders) temporary folders"
kill -TERM "$runner"
wait "$runner" 2>/dev/null

if ((failures > 0)); then
    exit 1
fi
echo "own-display.sh ends its server and program on every way out"
