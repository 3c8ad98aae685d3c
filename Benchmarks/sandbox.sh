# Sourced first by the benchmark scripts, with their arguments ([build folder]): a throw-away user
# for one run of the real program, on a display and a session bus of its own. It sets $root,
# $build (the folder given, else $BUILD_DIR, else build/), $program and $anchor (the bare window);
# sandbox_needs PATH... ends the script unless each is built. Call sandbox_display FIRST LAST (a
# free display number in that range, or in $BENCH_DISPLAYS), then sandbox_user (folders, settings with every module on
# and setup done) and sandbox_bus; sandbox_start runs the program ($app_pid) and lets it settle.
# When the script exits, the processes whose pids stand in the variables named in
# sandbox_processes are ended, then the bus and the display, and the folder is removed. `family PID`
# lists a process and its descendants; `threads` lists the run time and context switches of every
# thread of $measured_pid and its descendants; `wakeups PID...` counts their threads' context
# switches over $window seconds.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-${BUILD_DIR:-$root/build}}" && pwd)"
program="$build/bin/Quillmere"
anchor="$build/bin/bench_BareWindow"
sandbox="$(mktemp -d)"
xvfb_pid="" bus_pid="" app_pid=""
sandbox_processes=(app_pid)
trap sandbox_end EXIT

sandbox_needs() {
    local needed
    for needed; do
        [[ -x "$needed" ]] || { echo "missing $needed: build first (scripts/build)" >&2; exit 1; }
    done
}

sandbox_display() {
    local n first="$1" last="$2"
    # BENCH_DISPLAYS=first-last: the numbers this user may take on a shared machine.
    if [[ "${BENCH_DISPLAYS:-}" =~ ^([0-9]+)-([0-9]+)$ ]]; then
        first="${BASH_REMATCH[1]}" last="${BASH_REMATCH[2]}"
    fi
    for n in $(seq "$first" "$last"); do
        [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
        Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        for _ in $(seq 50); do
            [[ -e "/tmp/.X11-unix/X$n" ]] && break
            sleep 0.1
        done
        break
    done
    [[ -n "$xvfb_pid" ]] || { echo "no free display number" >&2; exit 1; }
}

sandbox_user() {
    # Own folders, every module on, setup already done.
    for name in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR; do
        mkdir -p "$sandbox/$name"
        export "$name=$sandbox/$name"
    done
    chmod 700 "$XDG_RUNTIME_DIR"
    # The program's settings: an INI file, Quillmere/Quillmere.ini in the configuration folder.
    mkdir -p "$XDG_CONFIG_HOME/Quillmere"
    {
        echo "[General]"
        echo "setup.shows=false"
        for module in media calendar planner control shelf tools notifications voice notes; do
            echo "module.$module=true"
        done
    } >"$XDG_CONFIG_HOME/Quillmere/Quillmere.ini"
}

sandbox_bus() {
    # A bus that starts no services on demand, so nothing installed on the machine joins the run.
    cat >"$sandbox/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$sandbox</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$sandbox/bus.conf" --nofork --print-address=1 >"$sandbox/bus" 2>/dev/null &
    bus_pid=$!
    for _ in $(seq 100); do
        [[ -s "$sandbox/bus" ]] && break
        sleep 0.05
    done
    DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$sandbox/bus")"
    # The same private bus stands in for the system bus: no login manager of the machine's.
    DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
    export DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS QT_QPA_PLATFORM=xcb
    unset QT_LOGGING_RULES JOURNAL_STREAM
}

# Starts the program (its output in $sandbox/log) and waits $settle seconds; ends the script if
# the program ended meanwhile.
sandbox_start() {
    "$program" >"$sandbox/log" 2>&1 &
    app_pid=$!
    sleep "$settle"
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$sandbox/log"; exit 1; }
}

# A process and all its descendants, one pid a line.
family() {
    local child
    echo "$1"
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        family "$child"
    done
}

sandbox_end() {
    local name pid
    for name in "${sandbox_processes[@]}"; do
        pid="${!name:-}"
        [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    for pid in "$bus_pid" "$xvfb_pid"; do
        [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    done
    rm -rf "$sandbox"
}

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

# "pid/tid switches name" for every thread of the given processes, switches being voluntary and
# involuntary context switches together.
switches() {
    local pid task
    for pid; do
        for task in /proc/"$pid"/task/*; do
            awk -v id="$pid/${task##*/}" -v name="$(cat "$task/comm" 2>/dev/null)" \
                '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 }
                 END { if (NR) print id, n, name }' "$task/status" 2>/dev/null || true
        done
    done
}
# Counts the wake-ups of the given processes over $window seconds; prints the threads that woke
# and leaves the rate (per second, all threads) in $wake_rate.
wakeups() {
    switches "$@" >"$sandbox/switches.before"
    local start end
    start="$(date +%s.%N)"
    sleep "$window"
    end="$(date +%s.%N)"
    switches "$@" >"$sandbox/switches.after"
    # Threads that started during the window count from zero; those that ended are lost.
    awk -v s="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
        'NR == FNR { n[$1] = $2; next }
         { d = $2 - n[$1]; total += d; id = $1; $1 = $2 = ""; sub(/^ +/, "")
           if (d > 0) { printf "    %-15s %6d  %s\n", id, d, $0; woke = 1 } }
         END { if (!woke) print "    (no thread woke)"; printf "%.3f\n", total / s > "/dev/stderr" }' \
        "$sandbox/switches.before" "$sandbox/switches.after" 2>"$sandbox/rate"
    wake_rate="$(cat "$sandbox/rate")"
}
