#!/usr/bin/env bash
# Runs a command as on a machine whose user's other programs hold every inotify instance the
# system allows: in a user namespace of its own (the machine's limit and its other programs are
# left alone), whose limit is lowered to a few instances, with a holder beside the command that
# opens instances until the system refuses (EMFILE) and keeps them while the command runs.
#   inotify-used-up.sh <command> [arguments...]
# Exits with the command's status; 77 where no user namespace can be made here.
set -uo pipefail

if [[ "${1:-}" != --inside ]]; then
    if ! unshare --user --map-root-user true 2>/dev/null; then
        echo "inotify-used-up: no user namespace here" >&2
        exit 77
    fi
    exec unshare --user --map-root-user "$0" --inside "$@"
fi
shift

echo 8 >/proc/sys/user/max_inotify_instances || exit 2
ready="$(mktemp)"
python3 - "$ready" <<'PY' &
import ctypes, signal, sys
libc = ctypes.CDLL(None, use_errno=True)
held = []
while libc.inotify_init1(0) >= 0:
    held.append(True)
with open(sys.argv[1], "w") as out:
    out.write("%d %d\n" % (len(held), ctypes.get_errno()))
signal.pause()
PY
holder=$!
trap 'kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; rm -f "$ready"' EXIT
for ((i = 0; i < 100; ++i)); do
    [[ -s "$ready" ]] && break
    sleep 0.1
done
read -r count error <"$ready" || exit 2
if [[ "$error" != 24 ]]; then
    echo "inotify-used-up: the holder stopped at $count instances with errno $error" >&2
    exit 2
fi
"$@"
