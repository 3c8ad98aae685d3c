#!/usr/bin/env bash
# The program as gcc builds it and as clang builds it, side by side: each a Release build of what
# scripts/run builds (its options, read from it), into a folder of its own:
#   - the clean build's CPU seconds (user and system of every compiler, linker and generator,
#     ccache off), for a folder built from nothing in this run;
#   - a steady frame of the open panel and a page change, offscreen (bench_ExpandFrameBenchmark:
#     ExpandedFrame's CPU ms, PageTurn's main-thread CPU ms; the medians of BENCH_REPETITIONS);
#   - an opening of the panel and a page change of the real program on its own display
#     (Benchmarks/opening.sh: the main thread's CPU ms, schedstat, the median);
#   - its idle memory (Benchmarks/idle-memory.sh: the memory only the program and its bridge hold,
#     and their PSS with only the run's own processes as sharers, which needs root).
# ROUNDS rounds, the compilers in turn within each, so that both meet the same load; the medians
# of the rounds close the table. Not part of the tests. The machine's load average is printed.
# Usage: Benchmarks/compilers.sh [PREFIX]   (folders PREFIX-gcc and PREFIX-clang, kept and brought
#   up to date on the next run; build-compiler by default. JOBS=2 ROUNDS=3 OPENINGS=10 TURNS=10
#   WAKE_SECONDS=30 BENCH_REPETITIONS=5 by default, 2 at least: the medians come from them)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${1:-$root/build-compiler}"
rounds="${ROUNDS:-3}"
repetitions="${BENCH_REPETITIONS:-5}"
export JOBS="${JOBS:-2}" OPENINGS="${OPENINGS:-10}" TURNS="${TURNS:-10}"
export WAKE_SECONDS="${WAKE_SECONDS:-30}"
compilers=(gcc clang)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
results="$work/results"

mapfile -t options < <(grep -o -- '-DQUILLMERE_[A-Z_]*=[A-Za-z]*' "$root/scripts/run")
((${#options[@]} > 0)) || { echo "scripts/run names no build options" >&2; exit 1; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
declare -A build_cpu=()
for compiler in "${compilers[@]}"; do
    dir="$prefix-$compiler"
    clean=0
    [[ -x "$dir/bin/Quillmere" ]] || clean=1
    TIMEFORMAT='%U %S'
    log="$work/$compiler.build.log"
    { time CCACHE_DISABLE=1 BUILD_DIR="$dir" BUILD_TYPE=Release COMPILER="$compiler" \
        "$root/scripts/build" "${options[@]}" >"$log" 2>&1; } 2>"$work/$compiler.cpu" ||
        { tail -30 "$log"; exit 1; }
    if ((clean)); then
        build_cpu[$compiler]="$(awk '{ printf "%.0f", $1 + $2 }' "$work/$compiler.cpu")"
    fi
    # The frame benchmark on top, compiled as the program is; the program's objects stay.
    cmake -S "$root" -B "$dir" -DQUILLMERE_BUILD_BENCHMARKS=ON >/dev/null
    CCACHE_DISABLE=1 cmake --build "$dir" --parallel "$JOBS" --target bench_ExpandFrameBenchmark \
        >>"$log" 2>&1 || { tail -30 "$log"; exit 1; }
done

# One column of the frame benchmark's median row, by its name: bench_median DIR BENCHMARK COLUMN.
# One benchmark a run: the CSV report takes no second benchmark whose counters differ.
bench_median() {
    "$1/bin/bench_ExpandFrameBenchmark" --benchmark_filter="^$2\$" \
        --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null |
        awk -F, -v name="\"$2_median\"" -v column="$3" '
            $1 == "name" { for (i = 1; i <= NF; ++i) { h = $i; gsub(/"/, "", h); at[h] = i } }
            $1 == name { v = $at[column] } END { printf "%.3f", v }'
}
# "frame page-turn" in CPU ms: a steady frame; a page change's main-thread CPU.
frames() {
    echo "$(bench_median "$1" ExpandedFrame cpu_time) $(bench_median "$1" PageTurn cpu_ms)"
}
# "opening turn" in main-thread CPU ms (schedstat medians).
openings() {
    "$root/Benchmarks/opening.sh" "$1" 2>/dev/null |
        awk '/^openings/ { r = "o" } /^turns/ { r = "t" } /^rest/ { r = "" }
             $1 == "schedstat" && r != "" { v[r] = $2 } END { print v["o"], v["t"] }'
}
# "held PSS-alone" in MiB, program and bridge.
idle() {
    "$root/Benchmarks/idle-memory.sh" "$1" 2>/dev/null |
        awk -F: '/^idle held, program and bridge:/ { split($2, a, " "); h = a[1] }
                 /^idle PSS, program and bridge, alone:/ { split($2, a, " "); p = a[1] }
                 END { print (h == "" ? "-" : h), (p == "" ? "-" : p) }'
}

columns="%-6s %-6s %9s %9s %9s %9s %9s %9s\n"
echo
printf "$columns" round build "frame ms" "turn ms" "opening" "turn" "held MiB" "PSS MiB"
printf "$columns" "" "" "(bench)" "(bench)" "(program)" "(program)" "(idle)" "(alone)"
for round in $(seq "$rounds"); do
    for compiler in "${compilers[@]}"; do
        dir="$prefix-$compiler"
        line="$round $compiler $(frames "$dir") $(openings "$dir") $(idle "$dir")"
        echo "$line" >>"$results"
        # shellcheck disable=SC2086
        printf "$columns" $line
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"

echo
echo "medians of the rounds; the clean build's CPU seconds:"
for compiler in "${compilers[@]}"; do
    # shellcheck disable=SC2059
    printf "$columns" median "$compiler" $(awk -v c="$compiler" '$2 == c' "$results" |
        awk '{ for (i = 3; i <= NF; ++i) v[i, NR] = $i; n = NF }
             END { for (i = 3; i <= n; ++i) {
                       m = 0; for (r = 1; r <= NR; ++r) a[r] = v[i, r]
                       for (r = 1; r <= NR; ++r) for (s = r + 1; s <= NR; ++s)
                           if (a[s] + 0 < a[r] + 0) { t = a[r]; a[r] = a[s]; a[s] = t }
                       printf "%s ", a[int((NR + 1) / 2)] } }')
    if [[ -n "${build_cpu[$compiler]:-}" ]]; then
        echo "  $compiler clean build: ${build_cpu[$compiler]} CPU s"
    fi
done
