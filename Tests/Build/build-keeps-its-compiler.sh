#!/usr/bin/env bash
# scripts/build keeps a build folder's cache (and so its objects) while the folder's compiler is
# the one it is asked for, by whatever name the folder was configured with, and configures the
# folder afresh for another compiler. Each case configures a small project as a bare `cmake`
# would, with a mark in the cache that a fresh configure loses, then runs scripts/build on it.
set -uo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts"
cp "$source_dir/scripts/build" "$work/root/scripts/"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe C CXX)\n' >"$work/root/CMakeLists.txt"
cmake="${CMAKE:-cmake}"
export PATH="$(dirname "$(command -v "$cmake")"):$PATH"

failures=0
# Usage: check WHAT C_COMPILER CXX_COMPILER COMPILER kept|fresh [PATH_FIRST]
check() {
    local what="$1" cc="$2" cxx="$3" compiler="$4" expected="$5" path_first="${6:-}"
    if [[ ! -x "$cc" || ! -x "$cxx" ]]; then
        echo "skipped: $what ($cc or $cxx is missing)"
        return
    fi
    rm -rf "$work/build"
    if ! "$cmake" -S "$work/root" -B "$work/build" -G Ninja -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_CXX_COMPILER="$cxx" -DPROBE_MARK=kept >"$work/log" 2>&1; then
        echo "FAIL: $what: the first configure failed: $(cat "$work/log")"
        failures=$((failures + 1))
        return
    fi
    if ! PATH="${path_first:+$path_first:}$PATH" COMPILER="$compiler" BUILD_DIR="$work/build" \
        "$work/root/scripts/build" >"$work/log" 2>&1; then
        echo "FAIL: $what: scripts/build failed: $(cat "$work/log")"
        failures=$((failures + 1))
        return
    fi
    local got=fresh
    grep -q '^PROBE_MARK:[A-Z]*=kept$' "$work/build/CMakeCache.txt" && got=kept
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL: $what: the folder was $got, not $expected"
        failures=$((failures + 1))
    fi
}

gcc_c="$(command -v gcc)" gcc_cxx="$(command -v g++)"
clang_c="$(command -v clang)" clang_cxx="$(command -v clang++)"
wrappers=/usr/lib/ccache
check "gcc by its other names" /usr/bin/cc /usr/bin/c++ gcc kept
check "gcc by the same names" "$gcc_c" "$gcc_cxx" gcc kept
check "clang by the same names" "$clang_c" "$clang_cxx" clang kept
check "gcc, then clang" /usr/bin/cc /usr/bin/c++ clang fresh
check "clang, then gcc" "$clang_c" "$clang_cxx" gcc fresh
check "gcc, then clang, both through ccache's links" "$wrappers/gcc" "$wrappers/g++" clang fresh \
    "$wrappers"
check "gcc by other names through ccache's links" "$wrappers/cc" "$wrappers/c++" gcc kept "$wrappers"

if ((failures > 0)); then
    exit 1
fi
echo "scripts/build keeps a folder's compiler by any of its names and configures afresh for another"
