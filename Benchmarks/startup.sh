#!/usr/bin/env bash
# Start-up and idle footprint of the real program on an X server of its own, each against its goal:
#   - exec to the collapsed notch's first pixels on screen, against a bare Qt Widgets window
#     (bench_BareWindow: one frameless 620x360 window at the top centre) measured the same way,
#     in alternating pairs, median of each (goal: at most 1.3 times the bare window); from the
#     build tree, and installed into a temporary prefix with `cmake --install`;
#   - resident memory when collapsed and idle with every module on, after 10 s (goal < 60 MB);
#   - wake-ups while idle over 60 s: voluntary and involuntary context switches of all the
#     process's threads (goal: nothing beyond the 30 s tick and the services' polls).
# The program runs in a throw-away home on a session bus of its own. Not part of the tests.
# Usage: Benchmarks/startup.sh [build folder]
#   (STARTUP_PAIRS=30 IDLE_SECONDS=60 SETTLE_SECONDS=10 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
probe="$build/bin/bench_StartupBenchmark"
settle="${SETTLE_SECONDS:-10}"
idle="${IDLE_SECONDS:-60}"
export STARTUP_PAIRS="${STARTUP_PAIRS:-30}"
sandbox_needs "$program" "$probe" "$anchor"

# Always a display of our own: the probe paints the root window, and nothing else may cover the
# top centre of the screen.
sandbox_display 110 130
sandbox_user
sandbox_bus

# One probe run over $STARTUP_PAIRS alternating pairs; prints "program anchor ratio" (milliseconds).
first_paint() {
    QUILLMERE_PROGRAM="$1" QUILLMERE_ANCHOR="$anchor" "$probe" --benchmark_format=csv 2>/dev/null |
        awk -F, '/^name,/ { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i }; next }
                 /^"StartToFirstPaint/ && $column["error_occurred"] == "" {
                     printf "%.0f %.0f %.2f\n", $column["program_paint_ms"],
                         $column["anchor_paint_ms"], $column["paint_ratio"] }' || true
}

echo "Start to first paint from the build tree ($STARTUP_PAIRS pairs)..."
read -r tree_ms tree_anchor_ms tree_ratio < <(first_paint "$program") || true
[[ -n "${tree_ms:-}" ]] || { echo "the probe measured nothing" >&2; exit 1; }

installed_ms="" installed_anchor_ms="" installed_ratio=""
if cmake --install "$build" --prefix "$sandbox/prefix" >"$sandbox/install.log" 2>&1; then
    echo "Start to first paint installed ($STARTUP_PAIRS pairs)..."
    read -r installed_ms installed_anchor_ms installed_ratio < <(first_paint "$sandbox/prefix/bin/Quillmere") || true
else
    echo "cmake --install failed: only the build tree is measured" >&2
fi

# One idle run: collapsed, the pointer nowhere near the notch, nothing playing.
sandbox_start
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
printf "first paint, build tree (median of %s pairs): %6s ms, bare window %6s ms: %5sx   goal <= 1.3x\n" \
    "$STARTUP_PAIRS" "$tree_ms" "$tree_anchor_ms" "$tree_ratio"
if [[ -n "$installed_ms" ]]; then
    printf "first paint, installed  (median of %s pairs): %6s ms, bare window %6s ms: %5sx   goal <= 1.3x\n" \
        "$STARTUP_PAIRS" "$installed_ms" "$installed_anchor_ms" "$installed_ratio"
fi
printf "resident memory after %s s idle:      %6.1f MB   goal < 60 MB\n" "$settle" \
    "$(echo "$rss_kb" | awk '{ print $1 / 1024 }')"
printf "wake-ups over %s s idle:                %6s      goal: only the 30 s tick and the services' polls\n" \
    "$idle" "$wakeups"
