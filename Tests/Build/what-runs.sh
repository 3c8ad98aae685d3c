#!/usr/bin/env bash
# scripts/run builds only what runs: configured with its options (read from it), every program and
# library the build puts in bin/ is one the install step installs, by file name. A library or tool
# that only the tests use is built with the tests.
# Usage: what-runs.sh SOURCE_DIR WORK_DIR (WORK_DIR is emptied first).
set -euo pipefail
source_dir="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
mapfile -t options < <(grep -o -- '-DQUILLMERE_[A-Z_]*=[A-Za-z]*' "$source_dir/scripts/run")
((${#options[@]} > 0)) || { echo "scripts/run names no build options" >&2; exit 1; }
"${CMAKE:-cmake}" -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
mapfile -t built < <(ninja -C "$work/build" -t targets all | sed -n 's|^bin/\([^:]*\):.*|\1|p' | sort -u)
((${#built[@]} > 0)) || { echo "nothing built in bin/" >&2; exit 1; }
find "$work/build" -name cmake_install.cmake -exec cat {} + >"$work/installed"
status=0
for name in "${built[@]}"; do
    if ! grep -qF "/$name\"" "$work/installed"; then
        echo "built for a run but never installed: bin/$name"
        status=1
    fi
done
rm -rf "$work"
exit "$status"
