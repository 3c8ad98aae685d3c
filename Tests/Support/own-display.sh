#!/usr/bin/env bash
# Runs a test program on an X server of its own, so that it can run beside other tests that press
# keys, move the pointer, own selections or start a window manager on theirs.
#   own-display.sh <program> [arguments...]
# The server ends with the script, however the program ends.
set -uo pipefail

folder="$(mktemp -d "${TMPDIR:-/tmp}/quillmere-display.XXXXXX")" || exit 2
server=""
program=""

finish() {
    if [[ -n "$program" ]]; then
        kill -TERM "$program" 2>/dev/null
        wait "$program" 2>/dev/null
    fi
    if [[ -n "$server" ]]; then
        kill -TERM "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$folder"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT

# Tries the numbers from QUILLMERE_TEST_DISPLAYS ("first-last", else 90-199) in turn. The server
# claims a number itself (its lock file) and writes it to -displayfd once it accepts clients; a
# server that finds the number taken ends at once, and the next one is tried.
first=90
last=199
if [[ "${QUILLMERE_TEST_DISPLAYS:-}" =~ ^([0-9]+)-([0-9]+)$ ]]; then
    first="${BASH_REMATCH[1]}"
    last="${BASH_REMATCH[2]}"
fi
number=""
for ((n = first; n <= last; ++n)); do
    [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
    : >"$folder/display"
    # -noreset: the server would otherwise reset whenever its last client leaves, refusing the
    # next test's connection. The parent-death signal ends the server even when a timeout kills
    # this script outright, before it could stop it.
    setpriv --pdeathsig KILL \
        Xvfb ":$n" -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
        3>"$folder/display" >"$folder/server.log" 2>&1 &
    server=$!
    # A generous deadline: a busy machine may take seconds to start it.
    for _ in $(seq 600); do
        if [[ "$(wc -l <"$folder/display")" -ge 1 ]]; then
            number="$(head -n 1 "$folder/display")"
            break 2
        fi
        if ! kill -0 "$server" 2>/dev/null; then
            wait "$server" 2>/dev/null
            server=""
            continue 2
        fi
        sleep 0.1
    done
    break
done
if [[ ! "$number" =~ ^[0-9]+$ ]]; then
    echo "own-display.sh: no display in $first-$last" >&2
    cat "$folder/server.log" >&2
    exit 2
fi

DISPLAY=":$number" "$@" &
program=$!
wait "$program"
status=$?
program=""
exit "$status"
