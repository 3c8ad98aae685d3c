#!/usr/bin/env bash
# Runs a test program on an X server of its own, so that it can run beside other tests that press
# keys, move the pointer, own selections or start a window manager on theirs.
#   own-display.sh <program> [arguments...]
# The server and the program end with the script, however it ends: a timeout's SIGKILL included.
# What such an end leaves behind (the temporary folder, the dead server's lock and socket) the
# next run recognises and clears or reuses.
set -uo pipefail

tmp="${TMPDIR:-/tmp}"

# Folders of runs whose script is gone (killed outright, it could not remove its own).
for stale in "$tmp"/quillmere-display.*; do
    [[ -d "$stale" && -O "$stale" ]] || continue
    owner="$(cat "$stale/owner" 2>/dev/null)"
    if [[ "$owner" =~ ^[0-9]+$ ]] && ! kill -0 "$owner" 2>/dev/null; then
        rm -rf "$stale"
    fi
done

folder="$(mktemp -d "$tmp/quillmere-display.XXXXXX")" || exit 2
echo "$$" >"$folder/owner"
server=""
program=""

# Waits up to `2` seconds for process `1` to end; whether it did.
ends_within() {
    local i
    for ((i = 0; i < $2 * 10; ++i)); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}

finish() {
    if [[ -n "$program" ]]; then
        kill -TERM "$program" 2>/dev/null
        # A program that does not end on request (stopped, or stuck) ends anyway.
        if ! ends_within "$program" 10; then
            kill -KILL "$program" 2>/dev/null
        fi
        wait "$program" 2>/dev/null
    fi
    if [[ -n "$server" ]]; then
        kill -TERM "$server" 2>/dev/null
        if ! ends_within "$server" 10; then
            kill -KILL "$server" 2>/dev/null
        fi
        wait "$server" 2>/dev/null
    fi
    rm -rf "$folder"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT

# Whether display `1` is held by a live server that keeps a lock file. A lock or socket a killed
# server left is no one's: the server started on that number takes it over, while one started
# where a live server listens (with or without a lock) ends at once.
held() {
    local lock="/tmp/.X$1-lock" pid
    [[ -e "$lock" ]] || return 1
    pid="$(tr -d ' \n' <"$lock" 2>/dev/null)"
    [[ "$pid" =~ ^[0-9]+$ ]] || return 0 # being written, or not a server's: not ours to take
    kill -0 "$pid" 2>/dev/null || [[ -d "/proc/$pid" ]]
}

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
    held "$n" && continue
    : >"$folder/display"
    # -noreset: the server would otherwise reset whenever its last client leaves, refusing the
    # next test's connection. The parent-death signal ends the server even when this script is
    # killed outright; a TERM lets it remove its lock and socket.
    setpriv --pdeathsig TERM \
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

# The program too ends with the script, by the parent-death signal when nothing else is left to
# end it.
DISPLAY=":$number" setpriv --pdeathsig KILL -- "$@" &
program=$!
wait "$program"
status=$?
program=""
exit "$status"
