#!/usr/bin/env bash
# Main-thread CPU of the real program for one opening of the panel and for one page change, each
# against its goal of at most 40 ms. The program runs on an X server of its own in a throw-away
# home with every module on; the pointer and keys are driven by XTest (xdotool):
#   - an opening: the pointer leaves the notch, the panel closes and settles; then the pointer
#     rests on the notch, the panel opens under it and settles;
#   - a page change: on the open panel, the number keys 1 and 2 turn between the player and the
#     calendar page (they differ in height, which tells that the page changed), each change left
#     to settle.
# Each figure is the main thread's CPU over the settle window that follows the action, from
# /proc/<pid>/task/<pid>/stat (utime + stime, clock ticks) and, finer, /proc/.../schedstat (run
# nanoseconds); both are printed, with the main thread's page faults in the same window: the real
# ones (perf's page-fault event) apart from the pages the program makes itself in one call before
# it paints (MADV_POPULATE_WRITE), which the thread's fault count in /proc counts too. An action
# for which perf gives no count ("<not counted>", or no output) is left out of those two figures
# and the number left out is said. The
# settle window also holds whatever the program does at rest in that time, which is measured alone
# first and shown beside them. A closed panel gives its window memory back about 1.5 s after the
# closing: ACTION_SECONDS=2.5 lets every opening find it given back.
# START_PAGE names the page the panel opens on (player by default; the turns stay between the
# player and the calendar), NOTES the number of notes the program starts with (none by default; the
# sample notes of Benchmarks/notes-file.py); TURNS=0 measures openings alone.
# Not part of the tests. The machine's load average is printed with the figures.
# Usage: Benchmarks/opening.sh [build folder]   (a Release build measures what users run:
#   OPENINGS=20 TURNS=20 ACTION_SECONDS=1.5 SETTLE_SECONDS=8 START_PAGE=player NOTES=0 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle="${SETTLE_SECONDS:-8}"
openings="${OPENINGS:-20}"
turns="${TURNS:-20}"
action="${ACTION_SECONDS:-1.5}"
sandbox_needs "$program"
command -v xdotool >/dev/null || { echo "xdotool is needed (scripts/packages.txt)" >&2; exit 1; }
perf=""
if command -v perf >/dev/null; then
    perf=perf
else
    echo "no perf: the pages made in one call are counted among the page faults" >&2
fi
perf_pid=""
sandbox_processes+=(perf_pid)

sandbox_display 90 120
sandbox_user
echo "appearance.startPage=${START_PAGE:-player}" >>"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
if ((${NOTES:-0} > 0)); then
    mkdir -p "$XDG_DATA_HOME/Quillmere"
    chmod 700 "$XDG_DATA_HOME/Quillmere"
    "$root/Benchmarks/notes-file.py" "$NOTES" >"$XDG_DATA_HOME/Quillmere/notes.json"
fi
sandbox_bus

ticks_per_ms="$(awk -v hz="$(getconf CLK_TCK)" 'BEGIN { print hz / 1000 }')"
# The main thread's CPU and page faults: "ticks nanoseconds faults".
main_cpu() {
    local ticks ns
    ticks="$(sed 's/^.*) //' "/proc/$app_pid/task/$app_pid/stat" | awk '{ print $12 + $13, $8 }')"
    ns="$(cut -d' ' -f1 "/proc/$app_pid/task/$app_pid/schedstat")"
    echo "${ticks% *} $ns ${ticks#* }"
}
# The main thread's real page faults from faults_start to faults_stop, which prints them: empty
# without perf, "-" when perf gave no count. A page made by MADV_POPULATE_WRITE counts in the
# thread's fault count in /proc but raises no page-fault event.
faults_start() {
    [[ -n "$perf" ]] || return 0
    # A perf that writes nothing this time must not leave the last action's count.
    rm -f "$sandbox/perf"
    "$perf" stat -e page-faults -x, -t "$app_pid" -o "$sandbox/perf" >/dev/null 2>&1 &
    perf_pid=$!
    # Until perf has its counter on the thread.
    for _ in $(seq 500); do
        find "/proc/$perf_pid/fd" -lname '*perf_event*' 2>/dev/null | grep -q . && return 0
        sleep 0.01
    done
}
faults_stop() {
    [[ -n "$perf_pid" ]] || return 0
    kill -INT "$perf_pid" 2>/dev/null || true
    wait "$perf_pid" 2>/dev/null || true
    perf_pid=""
    if [[ -f "$sandbox/perf" ]]; then perf_count <"$sandbox/perf"; else echo -; fi
}
# The page-fault count of perf's CSV output on standard input, or "-" when it holds none.
perf_count() {
    awk -F, '$3 ~ /^page-faults/ && $1 ~ /^[0-9]+$/ { n = $1 } END { print (n == "" ? "-" : n) }'
}
# Appends "ms-from-ticks ms-from-schedstat faults real-faults made-in-one-call" for the span
# between two main_cpu samples to file $3; $4 is faults_stop's count (all faults real without
# perf; "-" in the last two columns when perf gave none).
record() {
    awk -v a="$1" -v b="$2" -v t="$ticks_per_ms" -v real="${4:-}" 'BEGIN {
        split(a, x, " "); split(b, y, " "); all = y[3] - x[3]
        printf "%.1f %.2f %d ", (y[1] - x[1]) / t, (y[2] - x[2]) / 1e6, all
        if (real == "-") print "- -"
        else { if (real == "") real = all; printf "%d %d\n", real, all - real } }' >>"$3"
}

# The window's drawn extents (the shape's bounding box): its height tells collapsed from open.
drawn_height() {
    local id
    id="$(xwininfo -root -children 2>/dev/null | awk '/"Quillmere"/ && !id { id = $1 } END { print id }')"
    [[ -n "$id" ]] && xwininfo -shape -id "$id" 2>/dev/null |
        awk '/Window shape extents/ && !h { split($4, s, /[x+-]/); h = s[2] } END { print h }'
}

width="$(xdpyinfo 2>/dev/null | awk '/dimensions:/ && !w { split($2, s, "x"); w = s[1] } END { print w }')"
notch_x=$((${width:-1920} / 2))
# A warp of the pointer makes no input events: a relative step by XTest after it does.
away() { xdotool mousemove "$((notch_x - 1))" 900 mousemove_relative 1 0; }
on_notch() { xdotool mousemove "$((notch_x - 1))" 12 mousemove_relative 1 0; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
away
sandbox_start
collapsed_height="$(drawn_height || echo 0)"

# At rest, for the same span as one action.
for _ in 1 2 3 4 5; do
    faults_start
    before="$(main_cpu)"
    sleep "$action"
    after="$(main_cpu)"
    record "$before" "$after" "$sandbox/rest" "$(faults_stop)"
done

missed=0
for _ in $(seq "$openings"); do
    away
    sleep "$action"
    faults_start
    before="$(main_cpu)"
    on_notch
    sleep "$action"
    after="$(main_cpu)"
    record "$before" "$after" "$sandbox/openings" "$(faults_stop)"
    open_height="$(drawn_height || echo 0)"
    ((open_height > collapsed_height)) || missed=$((missed + 1))
done

# The panel is open under the pointer; the panel's keys are taken once the pointer moves on it.
xdotool mousemove_relative 0 10
sleep "$action"
key=2
unturned=0
for _ in $(seq "$turns"); do
    height="$(drawn_height || echo 0)"
    faults_start
    before="$(main_cpu)"
    xdotool key "$key"
    sleep "$action"
    after="$(main_cpu)"
    record "$before" "$after" "$sandbox/turns" "$(faults_stop)"
    [[ "$(drawn_height || echo 0)" != "$height" ]] || unturned=$((unturned + 1))
    key=$((3 - key))
done
away
sleep "$action"
kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
((missed == 0)) || echo "the panel did not open $missed of $openings times" >&2
((unturned == 0)) || echo "the page did not change its height $unturned of $turns times" >&2

# KEEP_ACTIONS names a file that the openings' figures are added to (Benchmarks/notes-page.sh).
[[ -z "${KEEP_ACTIONS:-}" ]] || cat "$sandbox/openings" >>"$KEEP_ACTIONS"

# "median mean min max" of one column of a file, over the lines that have a figure there.
summary() {
    awk -v c="$2" '$c != "-"' "$1" | sort -g -k"$2" | awk -v c="$2" '{ v[NR] = $c; s += $c }
        END { if (NR == 0) { printf "%7s", "-"; exit }
              printf "%7.2f %7.2f %7.2f %7.2f", v[int((NR + 1) / 2)], s / NR, v[1], v[NR] }'
}
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal ? "met" : "MISSED") }'; }
echo
echo "main-thread CPU in ms, page faults and pages made in one call per action (settle window ${action} s);"
echo "median mean min max"
printf "%-14s %-9s %s\n" "" "source" "median    mean     min     max"
for row in rest openings turns; do
    [[ -s "$sandbox/$row" ]] || continue
    printf "%-14s %-9s %s\n" "$row" "stat" "$(summary "$sandbox/$row" 1)"
    printf "%-14s %-9s %s" "" "schedstat" "$(summary "$sandbox/$row" 2)"
    if [[ "$row" != rest ]]; then
        median="$(sort -g -k2 "$sandbox/$row" | awk '{ v[NR] = $2 } END { print v[int((NR + 1) / 2)] }')"
        printf "   goal <= 40 ms: %s" "$(verdict "$median" 40)"
    fi
    echo
    if [[ -n "$perf" ]]; then
        uncounted="$(awk '$4 == "-"' "$sandbox/$row" | wc -l)"
        left_out=""
        ((uncounted == 0)) || left_out="   (left out: $uncounted of $(wc -l <"$sandbox/$row") without a count from perf)"
        printf "%-14s %-9s %s%s\n" "" "faults" "$(summary "$sandbox/$row" 4)" "$left_out"
        printf "%-14s %-9s %s\n" "" "populated" "$(summary "$sandbox/$row" 5)"
    else
        printf "%-14s %-9s %s\n" "" "faults" "$(summary "$sandbox/$row" 3)"
    fi
done
