#!/usr/bin/env bash
# Memory the real program keeps after dictating once, against its goal: once the speech model is
# released (the engine lets it go after 120 s without dictation, on the next 30 s tick), resident
# memory is back within 50 MB of what it was before the dictation.
#
# The program runs in a throw-away home on a display, a session bus and a sound server of its own,
# with every module on and full-size stand-ins of the speech model (random weights, made on the
# first run by make-speech-standins.py into the build folder, or taken from
# QUILLMERE_SPEECH_STANDINS). The sound server's default input is a steady tone. The script
# presses the dictation key (Ctrl+Alt+D here) through the X test extension, lets it listen for
# LISTEN_SECONDS, presses it again so that the recording is recognised, and reads the program's
# resident memory (VmRSS) every second: before, at its peak, and until it is back within the goal
# or RELEASE_DEADLINE seconds have passed since recognition ended (the program's CPU time stops
# growing: recognition alone keeps it busy, for half a minute on a quiet machine and over three
# on a busy one, so a deadline counted from the key press would measure the machine). What the
# random model makes of the tone does not matter. Not part of the tests (it takes about three
# minutes).
# Usage: Benchmarks/dictation-memory.sh [build folder]
#        (SETTLE_SECONDS=8 LISTEN_SECONDS=4 RELEASE_DEADLINE=240 RECOGNITION_LIMIT=900 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh" "$@"
settle="${SETTLE_SECONDS:-8}"
listen="${LISTEN_SECONDS:-4}"
deadline="${RELEASE_DEADLINE:-240}"
recognition_limit="${RECOGNITION_LIMIT:-900}"
goal_mb=50
sandbox_needs "$program"
command -v xdotool >/dev/null || { echo "missing xdotool (scripts/setup installs it)" >&2; exit 1; }
command -v pulseaudio >/dev/null || { echo "missing pulseaudio (scripts/setup installs it)" >&2; exit 1; }

standins="${QUILLMERE_SPEECH_STANDINS:-$build/speech-standins}"
if [[ ! -s "$standins/vocab.txt" ]]; then
    echo "making the speech model's stand-ins in $standins (about 0.7 GB) ..."
    /usr/bin/python3 "$root/Benchmarks/make-speech-standins.py" "$standins"
fi

sandbox_display 161 200
sandbox_user
{
    # Ctrl+Alt+D for dictation (modifiers Ctrl 0x1000 + Alt 0x800, the key's code 2), and no
    # standby screen during the run.
    echo "appearance.voiceHotKey=$((0x1000 | 0x800)):2"
    echo "standby.delay=1800"
} >>"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
# The model where the program keeps it: copied, since the program follows no links there.
model="$XDG_DATA_HOME/Quillmere/Models"
mkdir -p "$model"
cp -r "$standins" "$model/parakeet-tdt-0.6b-v3"
sandbox_bus

# A sound server of the run's own whose default input is a steady tone.
sound_pid=""
sandbox_processes+=(sound_pid)
mkdir -p "$sandbox/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --log-target=stderr -L "module-native-protocol-unix socket=$sandbox/pulse/socket" \
    -L "module-null-sink sink_name=speakers" \
    -L "module-sine-source source_name=voice frequency=440" \
    -L "module-always-sink" >"$sandbox/pulse.log" 2>&1 &
sound_pid=$!
export PULSE_SERVER="unix:$sandbox/pulse/socket"
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl set-default-source voice
pactl set-default-sink speakers

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status" 2>/dev/null || echo 0; }
# The process's CPU time in clock ticks (all threads: recognition runs on a worker).
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$app_pid/stat" 2>/dev/null || echo 0; }
ticks_per_second=$(getconf CLK_TCK)
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }'; }

sandbox_start
before=$(rss_kb)
echo "before dictating: $(mb "$before") MB resident"

xdotool key --clearmodifiers ctrl+alt+d
sleep "$listen"
xdotool key --clearmodifiers ctrl+alt+d
peak=$before
pressed=$SECONDS
# Recognition has ended once the program, busy with it for a while, has used under a tenth of a
# core for three seconds in a row.
busy=0
quiet=0
last=$(cpu_ticks)
while ((SECONDS - pressed < recognition_limit)); do
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
    now=$(rss_kb)
    ((now > peak)) && peak=$now
    ticks=$(cpu_ticks)
    if (((ticks - last) * 10 < ticks_per_second)); then
        quiet=$((quiet + 1))
    else
        quiet=0
        busy=$((busy + 1))
    fi
    last=$ticks
    ((busy > 0 && quiet >= 3)) && break
done
if ((busy == 0 || quiet < 3)); then
    echo "verdict: no measurement, recognition did not end within ${recognition_limit} s"
    exit 1
fi
echo "recognition ended $((SECONDS - pressed - quiet)) s after the second key press"
start=$SECONDS
released=""
while ((SECONDS - start < deadline)); do
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
    now=$(rss_kb)
    ((now > peak)) && peak=$now
    # Loaded once (a model's worth above the start), then back within the goal.
    if ((peak - before > 200 * 1024)) && ((now - before < goal_mb * 1000 * 1000 / 1024)); then
        released=$((SECONDS - start))
        break
    fi
done
after=$(rss_kb)
echo "peak while dictating: $(mb "$peak") MB (+$(mb $((peak - before))) MB)"
echo "after the release:    $(mb "$after") MB (+$(mb $((after - before))) MB, goal: within $goal_mb MB)"
if ((peak - before <= 200 * 1024)); then
    echo "verdict: no measurement, the model was never loaded (see the program's output below)"
    cat "$sandbox/log"
    exit 1
elif [[ -n "$released" ]]; then
    echo "verdict: goal met, released ${released} s after recognition ended"
else
    echo "verdict: goal missed within ${deadline} s of the end of recognition"
    exit 1
fi
