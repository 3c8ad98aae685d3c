#!/usr/bin/env bash
# Idle cost of the real program, against its goals and beside a bare Qt Widgets window, collapsed
# and idle with every module on (perl running the now-playing bridge, the notification recorder,
# the clipboard history, the idle watcher) after SETTLE_SECONDS:
#   - wake-ups over WAKE_SECONDS: voluntary and involuntary context switches of every thread of
#     the program and its children (/proc/PID/task/TID/status), per second (goal: at most 0.1 a
#     second for all of them together; the 30 s tick alone is 0.033);
#   - the memory only the process holds (held: its anonymous memory and the file pages it wrote,
#     which the system can neither share nor drop and read again) of the program and each child,
#     at the middle and at the end of the wake-up window (goal: program and bridge at most 8 MiB
#     together, and nothing more at the end than in the middle);
#   - proportional set size (PSS, /proc/PID/smaps_rollup) of the program and each child (goal:
#     program and bridge at most 36 MiB together). PSS also counts pages of files the system
#     keeps in its file cache whoever maps them, so the held figure is the one that counts.
#     Plain PSS depends on what else runs: other
#     programs mapping the same libraries lower it. The verdict therefore uses the figure with
#     only this run's own processes as sharers (the program, its children, Xvfb, the bus), which
#     does not vary with the machine, and prints the bare window's figure counted the same way
#     beside it; it reads page frame numbers, so it needs root, and without root no verdict is given;
#   - the shared libraries each has mapped by then, and the ones the program maps that the bare
#     window (bench_BareWindow) does not; and how many each links (ldd: loaded before main()).
# The program runs in a throw-away home on a session bus of its own. Not part of the tests.
# Usage: Benchmarks/idle-memory.sh [build folder]   (SETTLE_SECONDS=10 WAKE_SECONDS=120 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle="${SETTLE_SECONDS:-10}"
window="${WAKE_SECONDS:-120}"
goal_mib=36
held_goal_mib=8
goal_wakeups=0.1
sandbox_needs "$program"
[[ -x "$anchor" ]] || anchor=""
anchor_pid=""
middle_pid=""
sandbox_processes+=(anchor_pid middle_pid)

sandbox_display 121 160
sandbox_user
# The idle watcher runs with its alarm set, but the standby screen stays away for the whole run.
echo "standby.delay=1800" >>"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
sandbox_bus

# "PSS RSS USS" of a process in kB, read at one moment (USS: the pages no other process maps).
sizes_kb() {
    awk '/^Pss:/ { p = $2 } /^Rss:/ { r = $2 } /^Private_(Clean|Dirty):/ { u += $2 }
         END { print p + 0, r + 0, u + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0 0 0
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# The memory only a process holds, in kB: per mapping the larger of Anonymous (its anonymous pages,
# a written private file page among them) and Private_Dirty (pages it wrote that no one else
# maps), so that a page both count is counted once.
held_kb() {
    awk 'function add() { t += (a > d ? a : d); a = d = 0 }
         /^[0-9a-f]+-[0-9a-f]+ / { add() } /^Anonymous:/ { a = $2 } /^Private_Dirty:/ { d = $2 }
         END { add(); print t + 0 }' "/proc/$1/smaps" 2>/dev/null || echo 0
}
# The held memory of the program and its bridge (perl) together, in kB.
goal_held_kb() {
    local pid name total=0
    for pid in $(family "$app_pid"); do
        name="$(cat "/proc/$pid/comm" 2>/dev/null)"
        [[ "$pid" == "$app_pid" || "$name" == perl ]] && total=$((total + $(held_kb "$pid")))
    done
    echo "$total"
}
# PSS as if nothing but the given processes ran: a page's share counts only the mappings of the
# measured processes and the others named (Xvfb, the bus), so other programs on the machine that
# map the same libraries do not lower it. Reads page frame numbers, which needs root.
# Usage: pss_alone MEASURED_PIDS OTHER_PIDS (comma-separated); prints "pid kB" lines, then for
# each measured process its largest mappings counted the same way, "where pid kB mapping" lines
# (a file's segments together; [heap], [anon] for the other anonymous memory, [stack]).
pss_alone() {
    python3 - "$@" <<'PY'
import sys, struct, re
def pages(pid):
    """Yields (page frame number, mapping name) for every resident page of a process."""
    maps = []
    with open(f"/proc/{pid}/smaps") as f:
        cur = None
        for line in f:
            m = re.match(r"([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$", line)
            if m:
                cur = (int(m.group(1), 16), int(m.group(2), 16), m.group(3) or "[anon]")
            elif line.startswith("Rss:") and int(line.split()[1]) > 0:
                maps.append(cur)
    with open(f"/proc/{pid}/pagemap", "rb") as pm:
        for start, end, name in maps:
            pm.seek(start // 4096 * 8)
            data = pm.read((end - start) // 4096 * 8)
            for (entry,) in struct.iter_unpack("<Q", data):
                if entry >> 63 & 1:
                    yield entry & ((1 << 55) - 1), name
measured = sys.argv[1].split(",")
others = [pid for pid in sys.argv[2].split(",") if pid]
frames = {pid: list(pages(pid)) for pid in measured + others}
if any(pfn == 0 for pid in measured for pfn, _ in frames[pid][:64]):
    sys.exit("page frame numbers need root")
count = {}
for pid in frames:
    for pfn, _ in frames[pid]:
        count[pfn] = count.get(pfn, 0) + 1
for pid in measured:
    print(pid, round(sum(4.0 / count[pfn] for pfn, _ in frames[pid])))
for pid in measured:
    where = {}
    for pfn, name in frames[pid]:
        where[name] = where.get(name, 0) + 4.0 / count[pfn]
    for name, kb in sorted(where.items(), key=lambda item: -item[1])[:14]:
        print("where", pid, round(kb), name)
PY
}
# The largest mappings of a process from a pss_alone output, "MiB  mapping" a line; a library or
# file by its name alone.
where() {
    awk -v pid="$2" '$1 == "where" && $2 == pid { n = split($4, path, "/")
        printf "    %6.2f MiB  %s\n", $3 / 1024, path[n] }' "$1"
}

# One line for a process (pid, name, file of its libraries); leaves its sizes in $pss $rss $uss
# $held.
report() {
    read -r pss rss uss < <(sizes_kb "$1")
    held="$(held_kb "$1")"
    printf "  %-7s %-12s held %6s MiB  PSS %6s MiB  RSS %6s MiB  USS %6s MiB  %3d shared libraries\n" \
        "$1" "$2" "$(mib "$held")" "$(mib "$pss")" "$(mib "$rss")" "$(mib "$uss")" "$(wc -l <"$3")"
}
# The shared libraries a process has mapped, one path a line.
libraries() { awk '$6 ~ /\.so(\.|$)/ { print $6 }' "/proc/$1/maps" | sort -u; }

# PSS splits a shared page among the processes that map it, so the program and the bare window
# run one after the other, never side by side.
sandbox_start

# Whether the held memory grows while idle: from the middle of the wake-up window to its end, so
# that what the start-up still lets go in its first seconds (the warm-up's pages, malloc_trim) does
# not hide growth.
(
    sleep "$(awk -v w="$window" 'BEGIN { print w / 2 }')"
    goal_held_kb >"$sandbox/held.middle"
) &
middle_pid=$!
echo "Wake-ups over ${window} s, collapsed and idle (pid/tid, switches, thread):"
# shellcheck disable=SC2046 # one argument per pid
wakeups $(family "$app_pid")
program_wakeups="$wake_rate"
held_end_kb="$(goal_held_kb)"
wait "$middle_pid"
middle_pid=""
held_start_kb="$(cat "$sandbox/held.middle")"
echo

total_kb=0
total_rss_kb=0
total_uss_kb=0
total_held_kb=0
goal_kb=0 # the program and the bridge
echo "Idle after ${settle} s, every module on:"
for pid in $(family "$app_pid"); do
    libraries "$pid" >"$sandbox/libs.$pid"
    name="$(cat "/proc/$pid/comm" 2>/dev/null)"
    report "$pid" "$name" "$sandbox/libs.$pid"
    [[ "$pid" == "$app_pid" || "$name" == perl ]] && goal_kb=$((goal_kb + pss))
    total_kb=$((total_kb + pss))
    total_rss_kb=$((total_rss_kb + rss))
    total_uss_kb=$((total_uss_kb + uss))
    total_held_kb=$((total_held_kb + held))
done
alone_kb="" goal_alone_kb=""
if pss_alone "$(family "$app_pid" | paste -sd,)" "$xvfb_pid,$bus_pid" >"$sandbox/alone.all" 2>/dev/null; then
    grep -v '^where ' "$sandbox/alone.all" >"$sandbox/alone"
    alone_kb="$(awk '{ n += $2 } END { print n }' "$sandbox/alone")"
    goal_alone_kb=0
    while read -r pid kb; do
        name="$(cat "/proc/$pid/comm" 2>/dev/null)"
        [[ "$pid" == "$app_pid" || "$name" == perl ]] && goal_alone_kb=$((goal_alone_kb + kb))
    done <"$sandbox/alone"
    echo
    echo "Where the PSS alone goes, largest mappings:"
    while read -r pid kb; do
        name="$(cat "/proc/$pid/comm" 2>/dev/null)"
        [[ "$pid" == "$app_pid" || "$name" == perl ]] || continue
        printf "  %-7s %-12s %6s MiB\n" "$pid" "$name" "$(mib "$kb")"
        where "$sandbox/alone.all" "$pid"
    done <"$sandbox/alone"
fi
program_libs="$(wc -l <"$sandbox/libs.$app_pid")"
app_pid_sampled="$app_pid"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""

anchor_wakeups="" anchor_alone_kb="" anchor_held_kb=""
if [[ -n "$anchor" ]]; then
    "$anchor" >/dev/null 2>&1 &
    anchor_pid=$!
    sleep "$settle"
    if kill -0 "$anchor_pid" 2>/dev/null; then
        echo
        echo "Wake-ups of the bare window over ${window} s:"
        wakeups "$anchor_pid"
        anchor_wakeups="$wake_rate"
        libraries "$anchor_pid" >"$sandbox/libs.anchor"
        report "$anchor_pid" "bare window" "$sandbox/libs.anchor"
        anchor_held_kb="$held"
        anchor_alone_kb=""
        if pss_alone "$anchor_pid" "$xvfb_pid,$bus_pid" >"$sandbox/anchor.all" 2>/dev/null; then
            grep -v '^where ' "$sandbox/anchor.all" >"$sandbox/anchor.alone"
            anchor_alone_kb="$(awk '{ print $2 }' "$sandbox/anchor.alone")"
            printf "  %-7s %-12s PSS %6s MiB alone (only this run's processes as sharers)\n" \
                "$anchor_pid" "bare window" "$(mib "$anchor_alone_kb")"
            where "$sandbox/anchor.all" "$anchor_pid"
        fi
        echo
        echo "Libraries the program maps and the bare window does not:"
        comm -23 <(xargs -n1 basename <"$sandbox/libs.$app_pid_sampled" | sort -u) \
            <(xargs -n1 basename <"$sandbox/libs.anchor" | sort -u) | sed 's/^/  /'
    fi
fi

echo
printf "idle wake-ups, program and every child:    %6s /s    goal <= %s /s: %s\n" \
    "$program_wakeups" "$goal_wakeups" \
    "$(awk -v r="$program_wakeups" -v g="$goal_wakeups" 'BEGIN { print (r <= g) ? "met" : "missed" }')"
[[ -n "$anchor_wakeups" ]] && printf "  bare window:                             %6s /s\n" "$anchor_wakeups"
verdict() { awk -v k="$1" -v g="${2:-$goal_mib}" 'BEGIN { print (k <= g * 1024) ? "met" : "missed" }'; }
printf "idle held, program and bridge:             %6s MiB   goal <= %s MiB: %s\n" \
    "$(mib "$held_end_kb")" "$held_goal_mib" "$(verdict "$held_end_kb" "$held_goal_mib")"
printf "  over the window's second half:           %+6d kB    goal: no growth: %s\n" \
    "$((held_end_kb - held_start_kb))" "$( ((held_end_kb <= held_start_kb)) && echo met || echo missed)"
if [[ -n "$anchor_held_kb" ]]; then
    printf "  bare window:                             %6s MiB   (the program and bridge %sx)\n" \
        "$(mib "$anchor_held_kb")" \
        "$(awk -v a="$held_end_kb" -v b="$anchor_held_kb" 'BEGIN { printf "%.2f", a / b }')"
fi
printf "  held by the program and every child:     %6s MiB\n" "$(mib "$total_held_kb")"
if [[ -n "$goal_alone_kb" ]]; then
    printf "idle PSS, program and bridge, alone:       %6s MiB   goal <= %s MiB: %s\n" \
        "$(mib "$goal_alone_kb")" "$goal_mib" "$(verdict "$goal_alone_kb")"
    # The bare window counted the same way. Its plain PSS is no comparison: other programs on the
    # machine share its Qt libraries and lower it, far more than they lower the program's.
    if [[ -n "$anchor_alone_kb" ]]; then
        printf "  bare window, alone:                      %6s MiB   (the program and bridge %sx)\n" \
            "$(mib "$anchor_alone_kb")" \
            "$(awk -v a="$goal_alone_kb" -v b="$anchor_alone_kb" 'BEGIN { printf "%.2f", a / b }')"
    fi
else
    printf "idle PSS, program and bridge, alone:          ? MiB   goal <= %s MiB: no verdict (needs root)\n" \
        "$goal_mib"
fi
printf "idle PSS, program and bridge, plain:       %6s MiB   (lower while other programs share its libraries)\n" \
    "$(mib "$goal_kb")"
printf "idle PSS, program and every child:         %6s MiB\n" "$(mib "$total_kb")"
if [[ -n "$alone_kb" ]]; then
    printf "  the same with only this run's processes: %6s MiB\n" "$(mib "$alone_kb")"
fi
printf "  RSS %s MiB, USS %s MiB\n" "$(mib "$total_rss_kb")" "$(mib "$total_uss_kb")"
printf "shared libraries the program maps: %3d" "$program_libs"
[[ -n "$anchor" ]] && printf " (bare window %d)" "$(wc -l <"$sandbox/libs.anchor" 2>/dev/null || echo 0)"
echo
# What the dynamic loader loads before main(), plugins aside.
linked() { ldd "$1" | grep -c '=>'; }
printf "shared libraries it links (ldd):   %3d" "$(linked "$program")"
[[ -n "$anchor" ]] && printf " (bare window %d)" "$(linked "$anchor")"
echo
