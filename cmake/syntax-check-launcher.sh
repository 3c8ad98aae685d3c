#!/usr/bin/env bash
# Compiler launcher of the header check (QuillmereHeaderCheck): its objects are never linked, so
# each header is only parsed, by clang, whose precompiled header loads lazily. With gcc, loading
# the check's precompiled header cost more than parsing most headers, and there is one translation
# unit per header.
# Called as: syntax-check-launcher.sh CLANG COMPILER ARGS... (CMake puts the launcher and its
# arguments before the compiler). The compiler's arguments are kept but for the object file, which
# is left empty; the precompiled header is made by clang under the name CMake gave it.
set -euo pipefail
clang="$1"
shift 2
args=()
out=""
pch_source=""
making_pch=false
while (($#)); do
    case "$1" in
    -o)
        out="$2"
        shift 2
        ;;
    -Winvalid-pch) shift ;;
    -include)
        pch_source="$2"
        shift 2
        ;;
    -x)
        [[ "$2" == c++-header ]] && making_pch=true
        shift 2
        ;;
    -c) shift ;;
    *)
        args+=("$1")
        shift
        ;;
    esac
done
[[ -n "$out" ]] || { echo "syntax-check-launcher: no output named" >&2; exit 2; }
if $making_pch; then
    # CMake's source for the header is an empty file that includes it: compile the header itself.
    unset 'args[${#args[@]}-1]'
    exec "$clang" "${args[@]}" -Wno-pragma-system-header-outside-header -x c++-header \
        "$pch_source" -o "$out"
fi
if [[ -n "$pch_source" ]]; then
    args=(-include-pch "$pch_source.gch" "${args[@]}")
fi
"$clang" -fsyntax-only "${args[@]}"
: >"$out"
