#!/usr/bin/env bash
# What the panel's first opening adds to the real program's memory, and whether later openings add
# more. The program runs collapsed with every module on, on an X server of its own in a
# throw-away home; the pointer is driven by XTest (xdotool). Resident memory (RSS, and the
# anonymous part of it) is read from /proc/PID/smaps after start-up, with the panel open, after
# the first opening has closed and settled, and after OPENINGS more; then the mappings whose
# resident size changed by 100 kB or more between those moments, and the threads by name.
# Not part of the tests.
# Usage: Benchmarks/first-opening-memory.sh [build folder]
#   (SETTLE_SECONDS=25 OPENINGS=10 by default; COMPOSITOR=1 runs xcompmgr on the display, as a
#   desktop with a compositor has; a Release build measures what users run)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle="${SETTLE_SECONDS:-25}"
openings="${OPENINGS:-10}"
sandbox_needs "$program"
command -v xdotool >/dev/null || { echo "xdotool is needed (scripts/packages.txt)" >&2; exit 1; }
sandbox_display 170 199
compositor_pid=""
sandbox_processes+=(compositor_pid)
if [[ -n "${COMPOSITOR:-}" ]]; then
    command -v xcompmgr >/dev/null || { echo "xcompmgr is needed (scripts/packages.txt)" >&2; exit 1; }
    xcompmgr >/dev/null 2>&1 &
    compositor_pid=$!
fi
sandbox_user
# The standby screen stays away for the whole run.
echo "standby.delay=1800" >>"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
sandbox_bus

width="$(xdpyinfo 2>/dev/null | awk '/dimensions:/ && !w { split($2, s, "x"); w = s[1] } END { print w }')"
notch_x=$((${width:-1920} / 2))
# A warp of the pointer makes no input events: a relative step by XTest after it does.
away() { xdotool mousemove "$((notch_x - 1))" 900 mousemove_relative 1 0; }
on_notch() { xdotool mousemove "$((notch_x - 1))" 12 mousemove_relative 1 0; }
# The window's drawn extents (the shape's bounding box): its height tells collapsed from open.
drawn_height() {
    local id
    id="$(xwininfo -root -children 2>/dev/null | awk '/"Quillmere"/ && !id { id = $1 } END { print id }')"
    [[ -n "$id" ]] && xwininfo -shape -id "$id" 2>/dev/null |
        awk '/Window shape extents/ && !h { split($4, s, /[x+-]/); h = s[2] } END { print h }'
}
# Prints the moment's figures and keeps its mappings and threads for the comparisons.
snap() {
    local tag=$1
    awk -v t="$tag" '/^[0-9a-f]+-[0-9a-f]+ / { name = $6; if (name == "") name = "[anon]" }
        /^Rss:/ { r += $2; if (name == "[heap]" || name == "[anon]") a += $2 }
        END { printf "%-8s RSS %6.1f MiB   anonymous and heap %5.1f MiB\n", t, r / 1024, a / 1024 }' \
        "/proc/$app_pid/smaps"
    # Anonymous mappings one by one, by address and size: a thread's stack, a malloc arena and
    # one large allocation look different there.
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6; split($1, range, "-") }
        /^Size:/ && name == "" { name = sprintf("[anon:%s,%dkB]", range[1], $2) }
        /^Rss:/ { kb[name] += $2 } END { for (n in kb) print kb[n], n }' "/proc/$app_pid/smaps" |
        sort -k2 >"$sandbox/maps-$tag"
    for task in /proc/"$app_pid"/task/*; do cat "$task/comm"; done | sort | uniq -c |
        awk '{ n = $1; $1 = ""; printf "%s x%s,", $0, n }' >"$sandbox/threads-$tag"
}
# Mappings whose resident kB changed by 100 or more between two moments.
compare() {
    join -1 2 -2 2 -a1 -a2 -e0 -o 0,1.1,2.1 "$sandbox/maps-$1" "$sandbox/maps-$2" |
        awk '{ d = $3 - $2; if (d >= 100 || d <= -100) printf "  %+6d kB %s\n", d, $1 }' | sort -rn
}

away
sandbox_start
collapsed="$(drawn_height || echo 0)"
snap start
on_notch
sleep 4
opened="$(drawn_height || echo 0)"
snap open
away
sleep 6
snap first
for _ in $(seq "$openings"); do
    on_notch
    sleep 2.5
    away
    sleep 2.5
done
sleep 6
snap after
kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
((opened > collapsed)) || echo "the panel did not open (drawn height $opened)" >&2
echo "mappings, first opening closed against start-up:"
compare start first
echo "mappings, after $openings more openings against the first:"
compare first after
for tag in start first after; do echo "threads $tag: $(cat "$sandbox/threads-$tag")"; done
