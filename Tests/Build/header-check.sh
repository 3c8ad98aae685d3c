#!/usr/bin/env bash
# The header check (cmake/HeaderCheck.cmake) fails the build on a header that does not compile on
# its own: one that misses an include of ours, and one with a warning under -Werror, in the first
# batch of headers or the last; it passes sound headers, and checks an edited header again. A
# small project of 66 headers whose library includes none of them, so that only the check can
# fail, built with clang and Ninja as the project is.
set -uo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$source_dir/Tests/Build/checks.sh"
cmake="${CMAKE:-cmake}"
clang_cxx="$(command -v clang++)" || { echo "skipped: clang++ is missing"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/root/src/Probe"
cat >"$work/root/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(HeaderCheckProbe CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(QUILLMERE_PCH ON)
add_compile_options(-Wall -Wextra -Werror)
include("$source_dir/cmake/HeaderCheck.cmake")
add_library(Probe STATIC src/Probe.cpp)
target_include_directories(Probe PUBLIC src)
quillmere_header_check(ProbeHeaderCheck ROOT "\${CMAKE_CURRENT_SOURCE_DIR}/src" FOLDERS Probe
    LINK Probe PCH <vector>)
EOF
echo 'int probe() { return 0; }' >"$work/root/src/Probe.cpp"
for i in $(seq -w 0 63); do
    printf '#pragma once\nstruct Part%s {\n    int size = 0;\n};\n' "$i" >"$work/root/src/Probe/Part$i.h"
done
box='#pragma once\nstruct Box {\n    int size = 0;\n};\n'
shelf='#pragma once\n#include "Probe/Box.h"\n#include <vector>\nstruct Shelf {\n    std::vector<Box> boxes;\n};\n'
sound() {
    printf "$box" >"$work/root/src/Probe/Box.h"
    printf "$shelf" >"$work/root/src/Probe/Shelf.h"
}

sound
if ! "$cmake" -S "$work/root" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$clang_cxx" \
    >"$work/log" 2>&1; then
    echo "FAIL: the configure failed: $(cat "$work/log")"
    exit 1
fi
# Usage: build WHAT passes|fails [TEXT the failure names]
build() {
    local what="$1" expected="$2" text="${3:-}" got=passes
    "$cmake" --build "$work/build" >"$work/log" 2>&1 || got=fails
    if [[ "$got" != "$expected" ]]; then
        fail "$what: the build $got, expected it to $(sed 's/s$//' <<<"$expected"): $(cat "$work/log")"
    elif [[ -n "$text" ]] && ! grep -qF -- "$text" "$work/log"; then
        fail "$what: the build failed without naming '$text': $(cat "$work/log")"
    fi
}

build "sound headers" passes
printf '#pragma once\n#include <vector>\nstruct Shelf {\n    std::vector<Box> boxes;\n};\n' \
    >"$work/root/src/Probe/Shelf.h"
build "an include of ours missing (the last batch)" fails "Shelf.h:4:17: error"
sound
build "the header mended" passes
printf '#pragma once\nstruct Box {\n    int size = 0;\n};\ninline int boxSize(int size)\n{\n    int unused;\n    return size;\n}\n' \
    >"$work/root/src/Probe/Box.h"
build "a warning under -Werror (the first batch)" fails "-Wunused-variable"
sound
build "sound again" passes

if ((failures > 0)); then
    exit 1
fi
