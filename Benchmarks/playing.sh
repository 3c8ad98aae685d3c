#!/usr/bin/env bash
# CPU and wake-ups of the real program while a track plays, each against its goal: at most 0.5 %
# of a CPU and at most 64 wake-ups a second over all threads (one timer wake-up and one flush per
# 33 ms frame), first with the notch collapsed and the track's activity beside it, then with the
# panel open on the player page. The program and its now-playing bridge are counted together.
# A media player of python3-dbusmock plays a track (with artwork) on the sandbox's own session
# bus; the panel opens as a second start asks the running program to show it. Beside them, the
# same figures of the anchor: a bare Qt Widgets window bouncing five bars at 30 frames a second
# (bench_BareWindow --bounce, at the bottom of the screen), the least such a frame costs on this
# machine at this moment; the collapsed program's CPU is also given as a multiple of the
# anchor's (goal: at most 0.8).
#   - the anchor and the collapsed program run side by side and are measured over the same
#     windows of time, $ROUNDS of them: each round gives both the same machine and load, and the
#     median of the rounds' ratios is the figure (each round's is listed);
#   - CPU: run time of every thread from /proc/<pid>/task/<tid>/schedstat (nanoseconds, not
#     wall time), divided by the window's length;
#   - wake-ups: voluntary context switches of every thread (a thread went to sleep and was woken);
#     involuntary ones (preempted by other work on a busy machine) are shown beside them.
# Not part of the tests. The machine's load average is printed with the figures.
# Usage: Benchmarks/playing.sh [build folder]
#   (SETTLE_SECONDS=8 MEASURE_SECONDS=10 ROUNDS=7 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle="${SETTLE_SECONDS:-8}"
window="${MEASURE_SECONDS:-10}"
rounds="${ROUNDS:-7}"
python=/usr/bin/python3
sandbox_needs "$program" "$anchor"
player_pid=""
sandbox_processes+=(player_pid)

sandbox_display 110 130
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

# The totals of a snapshot pair of `threads` over $2 seconds: "CPU-% wake-ups/s preemptions/s".
totals() {
    awk -v s="$2" 'NR == FNR { run[$1] = $2; v[$1] = $3; n[$1] = $4; next }
         { r += $2 - run[$1]; w += $3 - v[$1]; p += $4 - n[$1] }
         END { printf "%.3f %.1f %.1f\n", r / s / 1e7, w / s, p / s }' "$1.before" "$1.after"
}

# Per-thread lines of a snapshot pair over $2 seconds, busiest first.
breakdown() {
    # Threads that started during the window count from zero; those that ended are lost.
    awk -v s="$2" 'NR == FNR { run[$1] = $2; v[$1] = $3; n[$1] = $4; next }
         { dr = $2 - run[$1]; dv = $3 - v[$1]; dn = $4 - n[$1]; id = $1
           $1 = $2 = $3 = $4 = ""; sub(/^ +/, "")
           printf "  %-15s %7.3f %% %7.1f /s %6.1f /s  %s\n", id, dr / s / 1e7, dv / s, dn / s, $0 }' \
        "$1.before" "$1.after" | sort -k2 -g -r | awk '$2 > 0 || $4 > 0'
}

# Measures the processes $@ over the same $window seconds; leaves each one's snapshots in
# $sandbox/<pid>.before and .after and the window's length in $seconds.
measure() {
    local pid start end
    for pid; do
        measured_pid="$pid" threads >"$sandbox/$pid.before"
    done
    start="$(date +%s.%N)"
    sleep "$window"
    end="$(date +%s.%N)"
    for pid; do
        measured_pid="$pid" threads >"$sandbox/$pid.after"
    done
    seconds="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
}

# The window's drawn extents (the shape's bounding box), to tell collapsed from open.
drawn() {
    local id
    id="$(xwininfo -root -children 2>/dev/null | awk '/"Quillmere"/ { print $1; exit }')"
    [[ -n "$id" ]] && xwininfo -shape -id "$id" 2>/dev/null | awk '/Window shape extents/ { print $4 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
anchor_pid=""
sandbox_processes+=(anchor_pid)
"$anchor" --bounce --bottom >"$sandbox/anchor.log" 2>&1 &
anchor_pid=$!
sandbox_start
echo
echo "collapsed: window drawn as $(drawn || echo '?')"

# Side by side: each round measures the anchor and the collapsed program over the same window.
: >"$sandbox/rounds"
echo
echo "Rounds of ${window} s, the anchor and the collapsed program side by side:"
printf "  %-5s %10s %12s %10s %12s %7s   %s\n" round anchor "(wake-ups)" collapsed "(wake-ups)" ratio load
for round in $(seq "$rounds"); do
    measure "$anchor_pid" "$app_pid"
    read -r a_cpu a_wake a_pre < <(totals "$sandbox/$anchor_pid" "$seconds")
    read -r c_cpu c_wake c_pre < <(totals "$sandbox/$app_pid" "$seconds")
    ratio="$(awk -v c="$c_cpu" -v a="$a_cpu" 'BEGIN { printf "%.2f", (a > 0) ? c / a : 0 }')"
    echo "$a_cpu $a_wake $a_pre $c_cpu $c_wake $c_pre $ratio" >>"$sandbox/rounds"
    printf "  %-5s %8.2f %% %9.1f /s %8.2f %% %9.1f /s %6sx   %s\n" "$round" "$a_cpu" "$a_wake" \
        "$c_cpu" "$c_wake" "$ratio" "$(cut -d' ' -f1 /proc/loadavg)"
done
echo
echo "Last round, anchor (pid/tid, CPU, wake-ups, preemptions, thread):"
breakdown "$sandbox/$anchor_pid" "$seconds"
echo "Last round, collapsed, the track's activity beside the notch:"
breakdown "$sandbox/$app_pid" "$seconds"
column_median() { awk -v c="$1" '{ print $c }' "$sandbox/rounds" | median; }
anchor_figures=("$(column_median 1)" "$(column_median 2)" "$(column_median 3)")
collapsed=("$(column_median 4)" "$(column_median 5)" "$(column_median 6)")
ratio="$(column_median 7)"
kill "$anchor_pid" && wait "$anchor_pid" 2>/dev/null || true
anchor_pid=""

# A second start asks the running program to show its panel, which stays open without a pointer.
"$program" >>"$sandbox/log" 2>&1 || true
sleep "$settle"
echo
echo "open: window drawn as $(drawn || echo '?')"
measure "$app_pid"
read -r -a open < <(totals "$sandbox/$app_pid" "$seconds")
echo "Open on the player page, over ${seconds%.*} s (pid/tid, CPU, wake-ups, preemptions, thread):"
breakdown "$sandbox/$app_pid" "$seconds"
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"

verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal ? "met" : "MISSED") }'; }
echo
printf "%-12s %8s %12s %14s   (anchor and collapsed: median of %s rounds)\n" "" "CPU" "wake-ups" \
    "preemptions" "$rounds"
for row in anchor_figures collapsed open; do
    declare -n figures="$row"
    printf "%-12s %6.2f %% %9.1f /s %11.1f /s" "${row%_figures}" \
        "${figures[0]}" "${figures[1]}" "${figures[2]}"
    [[ "$row" == anchor_figures ]] || printf "   CPU %s, wake-ups %s" \
        "$(verdict "${figures[0]}" 0.5)" "$(verdict "${figures[1]}" 64)"
    echo
done
echo "goals: <= 0.5 % of a CPU, <= 64 wake-ups a second (program and bridge, all threads)"
# The same frames beside the anchor's, measured over the same windows: the figure that does not
# move with the machine's speed and load.
printf "collapsed CPU against the anchor's (median of the rounds' ratios): %sx   goal <= 0.8x: %s\n" \
    "$ratio" "$(verdict "$ratio" 0.8)"
