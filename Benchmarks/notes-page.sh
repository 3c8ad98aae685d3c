#!/usr/bin/env bash
# The notes page shown in the real program with many notes against none: the main thread's CPU
# for one opening of the panel on the notes page (Benchmarks/opening.sh, openings alone), with no
# notes and with 10,000 notes of about 1 KiB, in alternating runs; the median opening of each and
# their ratio (goal: at most 1.2 times none). Not part of the tests; use a Release build.
# Usage: Benchmarks/notes-page.sh [build folder]   (ROUNDS=3 OPENINGS=10 NOTES=10000 by default)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rounds="${ROUNDS:-3}"
count="${NOTES:-10000}"
results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT

# One run of openings on the notes page; appends its opening lines ("ms ms" each: the stat and
# schedstat figures) to the file $2.
run() {
    OPENINGS="${OPENINGS:-10}" TURNS=0 START_PAGE=notes NOTES="$1" KEEP_ACTIONS="$2" \
        "$here/opening.sh" "${@:3}" >"$results/last" 2>&1 || { cat "$results/last"; exit 1; }
    # An opening that did not happen would measure nothing: say so.
    grep "did not open" "$results/last" >&2 || true
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
for _ in $(seq "$rounds"); do
    run 0 "$results/none" "$@"
    run "$count" "$results/many" "$@"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
none_ms="$(awk '{ print $2 }' "$results/none" | median)"
many_ms="$(awk '{ print $2 }' "$results/many" | median)"
echo
echo "main-thread CPU per opening on the notes page (schedstat), median of $(wc -l <"$results/none") each:"
printf "no notes:       %7.2f ms\n" "$none_ms"
printf "%6s notes:   %7.2f ms\n" "$count" "$many_ms"
printf "ratio:          %7.2fx      goal <= 1.2x: %s\n" \
    "$(awk -v a="$many_ms" -v b="$none_ms" 'BEGIN { print a / b }')" \
    "$(awk -v a="$many_ms" -v b="$none_ms" 'BEGIN { print (a / b <= 1.2 ? "met" : "MISSED") }')"
