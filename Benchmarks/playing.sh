#!/usr/bin/env bash
# CPU and wake-ups of the real program while a track plays, each against its goal: at most 0.5 %
# of a CPU and at most 64 wake-ups a second over all threads (one timer wake-up and one flush per
# 33 ms frame), first with the notch collapsed and the track's activity beside it, then with the
# panel open on the player page. The program and its now-playing bridge are counted together.
# A media player of python3-dbusmock plays a track (with artwork) on the sandbox's own session
# bus; the panel opens as a second start asks the running program to show it. Beside them, the
# same figures of the anchor: a bare Qt Widgets window bouncing five bars at 30 frames a second
# (bench_BareWindow --bounce), the least such a frame costs on this machine at this moment; the
# collapsed program's CPU is also given as a multiple of the anchor's (goal: at most 0.8).
#   - CPU: run time of every thread from /proc/<pid>/task/<tid>/schedstat (nanoseconds, not
#     wall time), divided by the window's length;
#   - wake-ups: voluntary context switches of every thread (a thread went to sleep and was woken);
#     involuntary ones (preempted by other work on a busy machine) are shown beside them.
# Not part of the tests. The machine's load average is printed with the figures.
# Usage: Benchmarks/playing.sh [build folder]   (SETTLE_SECONDS=8 MEASURE_SECONDS=30 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle="${SETTLE_SECONDS:-8}"
window="${MEASURE_SECONDS:-30}"
python=/usr/bin/python3
sandbox_needs "$program" "$anchor"
player_pid=""
sandbox_processes+=(player_pid)

sandbox_display 90 120
sandbox_user
# The panel opens on the player page.
echo "appearance.startPage=player" >>"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
sandbox_bus

# The track's artwork: a 600x600 PNG.
"$python" - "$sandbox/cover.png" <<'PY'
import struct, sys, zlib
side = 600
rows = b"".join(b"\0" + bytes(v for x in range(side)
                              for v in (250 - x * 160 // side, 120 - y * 80 // side, 60 + x * 140 // side))
                for y in range(side))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY

# The player: a bare dbusmock object at the MPRIS path, playing one track at normal rate.
player=org.mpris.MediaPlayer2.benchplayer
"$python" -m dbusmock --session "$player" /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player \
    >"$sandbox/player.log" 2>&1 &
player_pid=$!
for _ in $(seq 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$player" 2>/dev/null | grep -q true && break
    sleep 0.1
done
mock() {
    gdbus call --session --dest "$player" --object-path /org/mpris/MediaPlayer2 \
        --method org.freedesktop.DBus.Mock.AddProperties "$@" >/dev/null
}
mock org.mpris.MediaPlayer2 "{'Identity': <'Bench Player'>, 'DesktopEntry': <'benchplayer'>,
    'CanQuit': <false>, 'CanRaise': <false>, 'HasTrackList': <false>}"
mock org.mpris.MediaPlayer2.Player "{'PlaybackStatus': <'Playing'>, 'LoopStatus': <'None'>,
    'Rate': <1.0>, 'Shuffle': <false>, 'Volume': <1.0>, 'Position': <int64 42000000>,
    'MinimumRate': <1.0>, 'MaximumRate': <1.0>, 'CanGoNext': <true>, 'CanGoPrevious': <true>,
    'CanPlay': <true>, 'CanPause': <true>, 'CanSeek': <true>, 'CanControl': <true>,
    'Metadata': <{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/track/1'>,
                  'mpris:length': <int64 245000000>, 'xesam:title': <'Песня для замера'>,
                  'xesam:artist': <['Исполнитель']>, 'xesam:album': <'Альбом'>,
                  'mpris:artUrl': <'file://$sandbox/cover.png'>}>}"

# One line per thread of the measured process and its children:
# "pid/tid run-ns voluntary involuntary name".
threads() {
    local pid task
    for pid in $(family "$measured_pid"); do
        for task in /proc/"$pid"/task/*; do
            awk -v id="$pid/${task##*/}" -v name="$(cat "$task/comm" 2>/dev/null)" \
                -v run="$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)" \
                '/^voluntary_ctxt/ { v = $2 } /^nonvoluntary_ctxt/ { n = $2 }
                 END { if (run != "") print id, run, v, n, name }' "$task/status" 2>/dev/null || true
        done
    done
}

# Measures process $1 for $window seconds; prints the per-thread breakdown and leaves the
# totals in $cpu_percent $wakeups $preemptions (per second).
measure() {
    measured_pid="$1"
    local label="$2"
    threads >"$sandbox/before"
    local start end
    start="$(date +%s.%N)"
    sleep "$window"
    end="$(date +%s.%N)"
    threads >"$sandbox/after"
    local seconds
    seconds="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
    # Threads that started during the window count from zero; those that ended are lost.
    awk -v s="$seconds" 'NR == FNR { run[$1] = $2; v[$1] = $3; n[$1] = $4; next }
         { dr = $2 - run[$1]; dv = $3 - v[$1]; dn = $4 - n[$1]; id = $1
           $1 = $2 = $3 = $4 = ""; sub(/^ +/, "")
           printf "  %-15s %7.3f %% %7.1f /s %6.1f /s  %s\n", id, dr / s / 1e7, dv / s, dn / s, $0 }' \
        "$sandbox/before" "$sandbox/after" | sort -k2 -g -r | awk '$2 > 0 || $4 > 0' >"$sandbox/breakdown"
    read -r cpu_percent wakeups preemptions < <(
        awk -v s="$seconds" 'NR == FNR { run[$1] = $2; v[$1] = $3; n[$1] = $4; next }
             { r += $2 - run[$1]; w += $3 - v[$1]; p += $4 - n[$1] }
             END { printf "%.3f %.1f %.1f\n", r / s / 1e7, w / s, p / s }' \
            "$sandbox/before" "$sandbox/after")
    echo
    echo "$label, over ${seconds%.*} s (pid/tid, CPU, wake-ups, preemptions, thread):"
    cat "$sandbox/breakdown"
}

# The window's drawn extents (the shape's bounding box), to tell collapsed from open.
drawn() {
    local id
    id="$(xwininfo -root -children 2>/dev/null | awk '/"Quillmere"/ { print $1; exit }')"
    [[ -n "$id" ]] && xwininfo -shape -id "$id" 2>/dev/null | awk '/Window shape extents/ { print $4 }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
"$anchor" --bounce >"$sandbox/anchor.log" 2>&1 &
app_pid=$!
sleep "$settle"
measure "$app_pid" "Anchor: a bare window bouncing five bars"
anchor_figures=("$cpu_percent" "$wakeups" "$preemptions")
kill "$app_pid" && wait "$app_pid" 2>/dev/null || true

sandbox_start
echo
echo "collapsed: window drawn as $(drawn || echo '?')"
measure "$app_pid" "Collapsed, the track's activity beside the notch"
collapsed=("$cpu_percent" "$wakeups" "$preemptions")

# A second start asks the running program to show its panel, which stays open without a pointer.
"$program" >>"$sandbox/log" 2>&1 || true
sleep "$settle"
echo
echo "open: window drawn as $(drawn || echo '?')"
measure "$app_pid" "Open on the player page"
open=("$cpu_percent" "$wakeups" "$preemptions")
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"

verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal ? "met" : "MISSED") }'; }
echo
printf "%-12s %8s %12s %14s\n" "" "CPU" "wake-ups" "preemptions"
for row in anchor_figures collapsed open; do
    declare -n figures="$row"
    printf "%-12s %6.2f %% %9.1f /s %11.1f /s" "${row%_figures}" \
        "${figures[0]}" "${figures[1]}" "${figures[2]}"
    [[ "$row" == anchor_figures ]] || printf "   CPU %s, wake-ups %s" \
        "$(verdict "${figures[0]}" 0.5)" "$(verdict "${figures[1]}" 64)"
    echo
done
echo "goals: <= 0.5 % of a CPU, <= 64 wake-ups a second (program and bridge, all threads)"
# The same frames beside the anchor's, measured in this run: the figure that does not move with
# the machine's speed and load.
ratio="$(awk -v c="${collapsed[0]}" -v a="${anchor_figures[0]}" 'BEGIN { printf "%.2f", (a > 0) ? c / a : 0 }')"
printf "collapsed CPU against the anchor's: %sx   goal <= 0.8x: %s\n" "$ratio" "$(verdict "$ratio" 0.8)"
