#!/usr/bin/env bash
# CPU and wake-ups of the real program while its standby screen shows, come by idleness as a
# user's comes (the shortest delay, a minute without input on a display of its own): the clock
# and progress repaint each second, the idle watcher reads the idle time, and the input shield's
# thread waits for input. Goal: no more than the screen cost when it held the keyboard by a grab,
# measured side by side (give that build's folder instead). The program and its now-playing
# bridge are counted together; the shield's own thread is listed where it woke.
#   - CPU: run time of every thread from /proc/<pid>/task/<tid>/schedstat, over the window;
#   - wake-ups: voluntary context switches of every thread.
# Not part of the tests.
# Usage: Benchmarks/standby-showing.sh [build folder]   (MEASURE_SECONDS=20 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle=8
window="${MEASURE_SECONDS:-20}"
sandbox_needs "$program"
sandbox_display 110 130
sandbox_user
echo "standby.delay=60" >>"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
sandbox_bus
sandbox_start

# Up once the program's full-screen window shows: a minute after the last input.
deadline=$((SECONDS + 120))
until grep -q "Экран ожидания показан" "$sandbox/log"; do
    ((SECONDS < deadline)) || { echo "no standby screen:"; cat "$sandbox/log"; exit 1; }
    sleep 1
done
sleep 2

measured_pid="$app_pid"
threads >"$sandbox/before"
start="$(date +%s.%N)"
sleep "$window"
end="$(date +%s.%N)"
threads >"$sandbox/after"
grep -q "Экран ожидания скрыт" "$sandbox/log" && { echo "the standby screen ended meanwhile"; exit 1; }
seconds="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
echo "Over ${seconds%.*} s with the standby screen up (pid/tid, CPU, wake-ups, thread):"
awk -v s="$seconds" 'NR == FNR { run[$1] = $2; v[$1] = $3; next }
     { dr = $2 - run[$1]; dv = $3 - v[$1]; r += dr; w += dv; id = $1; $1 = $2 = $3 = $4 = ""; sub(/^ +/, "")
       if (dr > 0 || dv > 0) printf "  %-15s %7.3f %% %7.1f /s  %s\n", id, dr / s / 1e7, dv / s, $0 }
     END { printf "all threads: %.3f %% of a CPU, %.1f wake-ups a second\n",
                  r / s / 1e7, w / s }' "$sandbox/before" "$sandbox/after"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
