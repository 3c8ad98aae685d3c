#!/usr/bin/env bash
# Compiler launcher of the test programs, their support library and the benchmarks: they are
# compiled by QUILLMERE_TEST_COMPILER (clang++ where installed), which compiles gtest's, gmock's
# and Qt's templates in about half the CPU time gcc takes. The program and its libraries, which the
# tests link and exercise, stay with the project's compiler.
# Called as: test-compiler-launcher.sh TEST_COMPILER WRAPPER COMPILER ARGS... (CMake puts the
# launcher and its arguments before the compiler); WRAPPER is ccache, or "-" for none. CMake writes
# precompiled headers in gcc's fashion; they are made and used in clang's.
set -euo pipefail
compiler="$1"
wrapper="$2"
shift 3
args=()
pch_header=""
making_pch=false
source=""
while (($#)); do
    case "$1" in
    # gcc's alone; clang would warn about each.
    -Wno-subobject-linkage | -Winvalid-pch) shift ;;
    # A precompiled header is used by code built the same way: the test programs' code is
    # position-independent like the support library's that makes it (and loads as well).
    -fPIE) args+=(-fPIC); shift ;;
    -include)
        pch_header="$2"
        shift 2
        ;;
    -x)
        [[ "$2" == c++-header ]] && making_pch=true
        args+=("$1" "$2")
        shift 2
        ;;
    -c)
        source="$2"
        shift 2
        ;;
    *)
        args+=("$1")
        shift
        ;;
    esac
done
run=("$compiler")
[[ "$wrapper" == - ]] || run=("$wrapper" "$compiler")
if $making_pch; then
    # CMake's source for the header is a file that includes nothing: compile the header itself
    # (whose system-header pragma clang, as it is the main file, would warn about).
    exec "${run[@]}" "${args[@]}" -Wno-pragma-system-header-outside-header "$pch_header"
fi
if [[ -n "$pch_header" ]]; then
    args=(-include-pch "$pch_header.gch" "${args[@]}")
fi
exec "${run[@]}" "${args[@]}" -c "$source"
