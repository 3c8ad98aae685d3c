#!/usr/bin/env bash
# scripts/soak ended by a signal ends the suite it runs, with everything the suite started, and
# its CPU load. The suite, the build and the load are stand-ins that only start processes and wait.
set -uo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
soak_pid=""
cleanup() {
    [[ -n "$soak_pid" ]] && kill -KILL "$soak_pid" 2>/dev/null
    for file in "$work"/pids/*; do
        [[ -f "$file" ]] && kill -KILL "$(cat "$file")" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
alive() { kill -0 "$1" 2>/dev/null && [[ "$(ps -o stat= -p "$1")" != Z* ]]; }

mkdir -p "$work/root/scripts" "$work/bin" "$work/pids"
cp "$source_dir/scripts/soak" "$work/root/scripts/"
for step in setup build; do
    printf '#!/bin/sh\nexit 0\n' >"$work/root/scripts/$step"
done
# The suite: a test program that starts a server of its own, both waiting.
cat >"$work/root/scripts/test" <<'SUITE'
#!/usr/bin/env bash
sleep 600 &
echo $! >"$PIDS/server.new"
mv "$PIDS/server.new" "$PIDS/server"
echo $$ >"$PIDS/suite.new"
mv "$PIDS/suite.new" "$PIDS/suite"
wait
SUITE
cat >"$work/bin/stress-ng" <<'LOAD'
#!/usr/bin/env bash
echo $$ >"$PIDS/load"
exec sleep 600
LOAD
chmod +x "$work/root/scripts/"* "$work/bin/stress-ng"
export PIDS="$work/pids" PATH="$work/bin:$PATH"

for signal in TERM INT HUP; do
    rm -f "$work/pids/"*
    # Started as a shell's job, as from a terminal: a plain background command ignores SIGINT.
    set -m
    "$work/root/scripts/soak" 1 >"$work/log" 2>&1 &
    soak_pid=$!
    set +m
    if ! within '[[ -s "$work/pids/suite" && -s "$work/pids/load" ]]'; then
        fail "$signal: the suite does not start: $(cat "$work/log")"
        continue
    fi
    kill "-$signal" "$soak_pid"
    within "! alive $soak_pid" || { fail "$signal: soak goes on"; kill -KILL "$soak_pid"; }
    wait "$soak_pid" 2>/dev/null
    soak_pid=""
    for what in suite server load; do
        pid="$(cat "$work/pids/$what")"
        within "! alive $pid" || { fail "$signal: the $what outlives soak"; kill -KILL "$pid"; }
    done
done

if ((failures > 0)); then
    exit 1
fi
echo "scripts/soak ends its suite and its load when it is ended"
