#!/usr/bin/env bash
# Start-up cost of the real program with many notes against none: the main thread's CPU time
# (user + system) once the first frame has settled, with no notes file and with one of 10,000
# notes of about 1 KiB, in alternating runs, median of each (goal: at most 1.2 times none).
# The program runs in a throw-away home on a display and a session bus of its own. Not part of
# the tests; use a Release build.
# Usage: Benchmarks/notes-startup.sh [build folder]
#   (ROUNDS=5 SETTLE_SECONDS=3 NOTES=10000 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
rounds="${ROUNDS:-5}"
settle="${SETTLE_SECONDS:-3}"
count="${NOTES:-10000}"
sandbox_needs "$program"

sandbox_display 201 240
sandbox_user
sandbox_bus

# The notes file as the program writes it.
"$root/Benchmarks/notes-file.py" "$count" >"$sandbox/notes.json"

# One run with the notes file given (or none); prints the main thread's CPU milliseconds.
main_thread_ms() {
    local folder="$XDG_DATA_HOME/Quillmere"
    rm -rf "$folder"
    if [[ -n "$1" ]]; then
        mkdir -p "$folder"
        chmod 700 "$folder"
        cp "$1" "$folder/notes.json"
    fi
    sandbox_start
    local ticks
    # Fields 14 and 15 of the stat line, counted after the command name, which may hold spaces.
    ticks="$(sed 's/^.*) //' "/proc/$app_pid/task/$app_pid/stat" | awk '{ print $12 + $13 }')"
    kill "$app_pid" && wait "$app_pid" 2>/dev/null || true
    app_pid=""
    echo $((ticks * 1000 / $(getconf CLK_TCK)))
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "Main-thread CPU at start-up, $rounds alternating runs each, settled ${settle} s..."
: >"$sandbox/none" && : >"$sandbox/many"
for _ in $(seq "$rounds"); do
    main_thread_ms "" >>"$sandbox/none"
    main_thread_ms "$sandbox/notes.json" >>"$sandbox/many"
done
none_ms="$(median <"$sandbox/none")"
many_ms="$(median <"$sandbox/many")"
printf "no notes:           %6s ms   (runs: %s)\n" "$none_ms" "$(paste -sd' ' "$sandbox/none")"
printf "%6s notes:       %6s ms   (runs: %s)\n" "$count" "$many_ms" "$(paste -sd' ' "$sandbox/many")"
printf "ratio:              %6.2fx      goal <= 1.2x\n" "$(awk -v a="$many_ms" -v b="$none_ms" 'BEGIN { print a / b }')"
