#!/usr/bin/env bash
# scripts/setup asks dpkg about all its packages in one query (each query reads the whole
# package database), and installs exactly the ones that are not installed: removed with their
# configuration kept, or unknown to dpkg. dpkg-query, apt-get, sudo and npm are stand-ins.
set -uo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts/onnxruntime" "$work/bin"
cp "$source_dir/scripts/setup" "$work/scripts/"
printf '# a comment\nalpha\nbeta  # the second\n\ngamma\ndelta\n' >"$work/scripts/packages.txt"

# Answers as dpkg-query -W does: a line per known package, an error for an unknown one.
cat >"$work/bin/dpkg-query" <<'DPKG'
#!/usr/bin/env bash
echo "$*" >>"$WORK/queries"
format="" status=0
for arg; do
    case "$arg" in
    -W) ;;
    -f=* | --showformat=*) format="${arg#*=}" ;;
    -*) ;;
    *)
        if [[ " $UNKNOWN " == *" $arg "* ]]; then
            echo "dpkg-query: no packages found matching $arg" >&2
            status=1
            continue
        fi
        state="install ok installed"
        [[ " $REMOVED " == *" $arg "* ]] && state="deinstall ok config-files"
        line="${format//'${Package}'/$arg}"
        line="${line//'${Status}'/$state}"
        printf '%b' "$line"
        ;;
    esac
done
exit "$status"
DPKG
printf '#!/bin/sh\necho "$*" >>"$WORK/apt-get"\n' >"$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/npm"
chmod +x "$work/bin/"*
export WORK="$work" PATH="$work/bin:$PATH"

failures=0
# Usage: check WHAT REMOVED UNKNOWN EXPECTED_INSTALL
check() {
    rm -f "$work/queries" "$work/apt-get"
    if ! REMOVED="$2" UNKNOWN="$3" "$work/scripts/setup" >"$work/log" 2>&1; then
        echo "FAIL: $1: setup failed: $(cat "$work/log")"
        failures=$((failures + 1))
        return
    fi
    local queries installed
    queries="$(wc -l <"$work/queries")"
    installed="$(sed -n 's/^install -y -qq --no-install-recommends //p' "$work/apt-get" 2>/dev/null)"
    if ((queries != 1)); then
        echo "FAIL: $1: $queries queries of dpkg"
        failures=$((failures + 1))
    fi
    if [[ "$installed" != "$4" ]]; then
        echo "FAIL: $1: installed '$installed', not '$4'"
        failures=$((failures + 1))
    fi
}

check "all installed" "" "" ""
check "one removed" "beta" "" "beta"
check "removed and unknown" "alpha" "delta" "alpha delta"
check "none installed" "" "alpha beta gamma delta" "alpha beta gamma delta"

if ((failures > 0)); then
    exit 1
fi
echo "scripts/setup asks dpkg once and installs what is missing"
