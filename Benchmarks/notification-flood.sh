#!/usr/bin/env bash
# How much of a flood of notifications the recorder takes in: COUNT Notify calls (20,000 by
# default) sent at RATE a second (1,000) from one connection to a notification server on a
# session bus of this run's own (python3-dbusmock's, which answers a few thousand a second and
# falls behind a faster flood), with the recorder built in the build folder writing a database
# in a throw-away folder. Prints how many the server accepted, how many rows the recorder wrote
# (the database keeps the newest 1,000, but its row ids count every row), the most calls it
# said it missed, and the database's files' size at the end (goal: every accepted notification
# written, or the rest said as missed; the files under 1 MB). With PAGE=1 the recorder is the
# one the mirror runs, beside its reader, the central model and the notifications page
# (bench_NotificationFloodPage, offscreen), and it also prints how many notifications the page
# took in and what the mirror logged about rows it did not get (goal: every row written taken
# in, or the rest said as passed over). Not part of the tests.
# Usage: Benchmarks/notification-flood.sh [build folder]   (COUNT=20000 RATE=1000 PAGE= by default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
recorder="$build/bin/quillmere-notification-recorder"
count="${COUNT:-20000}"
rate="${RATE:-1000}"
page="$build/bin/bench_NotificationFloodPage"
[[ -x "$recorder" ]] || { echo "no recorder at $recorder: build first" >&2; exit 1; }
[[ -z "${PAGE:-}" || -x "$page" ]] || { echo "no page at $page: build first" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap finish EXIT

dbus-daemon --session --nofork --print-address=3 3>"$work/address" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/address" ]] && break; sleep 0.1; done
address="$(head -1 "$work/address")"
DBUS_SESSION_BUS_ADDRESS="$address" /usr/bin/python3 -m dbusmock \
    --template notification_daemon >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    gdbus call --address "$address" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null |
        grep -q true && break
    sleep 0.1
done
database="$work/Notifications/db"
if [[ -n "${PAGE:-}" ]]; then
    "$page" "$database" "$address" "$recorder" >"$work/said" 2>/dev/null &
else
    "$recorder" --database "$database" --address "$address" >"$work/said" 2>/dev/null &
fi
pids+=($!)
for _ in $(seq 100); do grep -q '^recording$' "$work/said" 2>/dev/null && break; sleep 0.1; done

/usr/bin/python3 - "$address" "$count" "$rate" <<'EOF'
import sys, time
import dbus, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
total, rate = int(sys.argv[2]), int(sys.argv[3])
server = dbus.Interface(bus.get_object('org.freedesktop.Notifications',
                                       '/org/freedesktop/Notifications'),
                        'org.freedesktop.Notifications')
counts = {'sent': 0, 'accepted': 0, 'refused': 0}
loop = GLib.MainLoop()
start = time.monotonic()

def answered(key):
    counts[key] += 1
    if counts['accepted'] + counts['refused'] == total:
        loop.quit()

def send():
    due = min(total, int((time.monotonic() - start) * rate) + 1)
    while counts['sent'] < due:
        server.Notify('Flood', dbus.UInt32(0), '', 'Flood %d' % counts['sent'], 'body',
                      dbus.Array([], 's'), dbus.Dictionary({}, 'sv'), 5000,
                      reply_handler=lambda _: answered('accepted'),
                      error_handler=lambda _: answered('refused'), timeout=600)
        counts['sent'] += 1
    return counts['sent'] < total

GLib.timeout_add(5, send)
loop.run()
print('sent %d in %.1f s, accepted %d' % (total, time.monotonic() - start, counts['accepted']))
EOF

# The recorder writes what it took within a moment; it says what it missed within a second.
written=0
for _ in $(seq 100); do
    sleep 0.2
    now="$(sqlite3 "$database" 'SELECT coalesce(max(rec_id), 0) FROM record' 2>/dev/null || echo 0)"
    [[ "$now" == "$written" ]] && break
    written="$now"
done
sleep 1.5
missed="$(sed -n -e 's/^missed //p' \
    -e 's/^log: Программа записи не успела принять уведомлений: \([0-9]*\).*/\1/p' "$work/said" |
    tail -1)"
bytes=0
for file in "$database" "$database-wal" "$database-shm"; do
    [[ -e "$file" ]] && bytes=$((bytes + $(stat -c %s "$file")))
done
echo "recorded $written, missed ${missed:-0}; the database's files: $((bytes / 1024)) KiB"
if [[ -n "${PAGE:-}" ]]; then
    # The page reads on for as long as it finds rows (a page every 1.5 s once nothing is written).
    taken="0 0"
    for _ in $(seq 100); do
        sleep 3
        now="$(sed -n 's/^took //p' "$work/said" | tail -1)"
        [[ "${now:-0 0}" == "$taken" ]] && break
        taken="${now:-0 0}"
    done
    read -r rows ms <<<"$taken"
    echo "the page took in $rows; its main thread spent $ms ms of processor time" \
        "($(( ms * 1000 / (rows > 0 ? rows : 1) )) µs a notification)"
    # The mirror's last words on anything else.
    sed -n 's/^log: //p' "$work/said" | grep -v '^Программа записи не успела' | tail -3
fi
