#!/usr/bin/env bash
# Memory the clipboard history keeps for large texts, against its goal: COPY_MIB-MiB texts copied
# COPIES times by another X client (xclip), each a different text, cost the real program no more
# than twice what the history holds, AFTER_SECONDS after the last copy, above its idle resident
# memory (VmRSS) before the first copy. What the history holds is its texts as they sit in
# memory (two bytes a character; the texts here are ASCII): the newest and as many older ones as
# the 8 MiB text budget (counted in UTF-8) leaves room for. The panel stays closed the whole run,
# so nothing but the history's own reading and keeping is measured.
#
# The program runs in a throw-away home on a display and a session bus of its own. It waits for
# each copy to be taken into the history (its log line) before the next. Not part of the tests
# (it takes about two minutes).
# Usage: Benchmarks/clipboard-memory.sh [build folder]
#        (SETTLE_SECONDS=8 COPIES=30 COPY_MIB=4 AFTER_SECONDS=60 READ_DEADLINE=60 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle="${SETTLE_SECONDS:-8}"
copies="${COPIES:-30}"
copy_mib="${COPY_MIB:-4}"
after_seconds="${AFTER_SECONDS:-60}"
read_deadline="${READ_DEADLINE:-60}"
# The history's limits (ClipboardStore): 30 entries, a text budget of 8 MiB beside the newest.
history_limit=30
text_budget_mib=8
sandbox_needs "$program"
command -v xclip >/dev/null || { echo "missing xclip (scripts/packages.txt)" >&2; exit 1; }

sandbox_display 201 240
sandbox_user
echo "standby.delay=1800" >>"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
sandbox_bus
owner_pid=""
sandbox_processes+=(owner_pid)

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status" 2>/dev/null || echo 0; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }'; }
taken() { grep -c "Буфер: " "$sandbox/log" 2>/dev/null || true; }

bytes=$((copy_mib * 1024 * 1024))
text="$sandbox/copy.txt"
sandbox_start
before=$(rss_kb)
peak=$before
echo "idle, before copying: $(mb "$before") MB resident"

for i in $(seq "$copies"); do
    # A text of its own each time, so that none replaces an equal one.
    { printf 'copy %06d ' "$i"; head -c $((bytes - 12)) /dev/zero | tr '\0' 'x'; } >"$text"
    previous="$owner_pid"
    xclip -selection clipboard -quiet -i "$text" >/dev/null 2>&1 &
    owner_pid=$!
    start=$SECONDS
    until (($(taken) >= i)); do
        kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
        if ((SECONDS - start > read_deadline)); then
            echo "verdict: no measurement, copy $i was not taken within ${read_deadline} s"
            exit 1
        fi
        sleep 0.2
    done
    now=$(rss_kb)
    ((now > peak)) && peak=$now
    # The previous owner leaves once it lost the selection.
    [[ -n "$previous" ]] && { kill "$previous" 2>/dev/null || true; wait "$previous" 2>/dev/null || true; }
done
right_after=$(rss_kb)
for _ in $(seq "$after_seconds"); do
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
    now=$(rss_kb)
    ((now > peak)) && peak=$now
done
after=$(rss_kb)

# The newest text, and older ones while the budget has room, within the entry limit.
kept=$((1 + text_budget_mib / copy_mib))
((kept > copies)) && kept=$copies
((kept > history_limit)) && kept=$history_limit
held_kb=$((kept * bytes * 2 / 1024))
goal_kb=$((2 * held_kb))
echo "history: $kept texts of $copy_mib MiB, $(mb "$held_kb") MB in memory"
echo "peak while copying:    $(mb "$peak") MB (+$(mb $((peak - before))) MB)"
echo "after the last copy:   $(mb "$right_after") MB (+$(mb $((right_after - before))) MB)"
echo "${after_seconds} s later:          $(mb "$after") MB (+$(mb $((after - before))) MB, goal: within +$(mb "$goal_kb") MB)"
if ((after - before <= goal_kb)); then
    echo "verdict: goal met"
else
    echo "verdict: goal missed"
    exit 1
fi
