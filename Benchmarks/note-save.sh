#!/usr/bin/env bash
# Instructions one notes save costs the thread that saves, counted by callgrind (repeatable on a
# busy machine, unlike times), in bench_NoteSaveBenchmark of a build and, when given, of another
# build side by side (the build before a change: a worktree of that commit with
# Benchmarks/NoteSaveBenchmark.cpp copied in, built as this one is). Only NoteStore::put and what
# it calls is counted, over ROUNDS saves; the file holds NOTES notes.
# Usage: Benchmarks/note-save.sh <build folder> [<build folder before>]   (NOTES=10000 ROUNDS=5)
# Figures to quote come from Release builds (BUILD_TYPE=Release).
set -euo pipefail
notes="${NOTES:-10000}"
rounds="${ROUNDS:-5}"
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Instructions per save in the build folder $1.
per_save() {
    local bench="$1/bin/bench_NoteSaveBenchmark" out="$work/callgrind.$RANDOM"
    [[ -x "$bench" ]] || { echo "missing $bench: build first" >&2; exit 1; }
    QUILLMERE_BENCH_DIR="$work" QUILLMERE_BENCH_ROUNDS="$rounds" \
        valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
        --toggle-collect='quillmere::NoteStore::put(QUuid const&, QString const&, double)' \
        "$bench" --benchmark_filter="BM_NoteSave/$notes/" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; exit 1; }
    local total
    total="$(awk '/^summary:/ { print $2 }' "$out")"
    awk -v t="$total" -v n="$rounds" 'BEGIN { printf "%.0f\n", t / n }'
}

now="$(per_save "$1")"
printf "instructions per save, %d notes:          %12s\n" "$notes" "$now"
if [[ -n "${2:-}" ]]; then
    before="$(per_save "$2")"
    printf "instructions per save, %d notes, before:  %12s\n" "$notes" "$before"
    awk -v a="$now" -v b="$before" 'BEGIN { printf "ratio: %.3fx\n", a / b }'
fi
