#!/usr/bin/env bash
# The wall time of one save, syncs and all, of a build and of another build side by side (the
# build before a change: a worktree of that commit with Benchmarks/NoteSaveBenchmark.cpp,
# DictationBenchmark.cpp and BenchFolder.h copied in, built as this one is): notes saves with
# 1,000 and 10,000 notes (bench_NoteSaveBenchmark) and dictation history saves, short and of 200
# entries (bench_DictationBenchmark). The two builds run in turn, RUNS times each, so that what
# the machine and its disk do meanwhile falls on both alike; each run gives the mean save of its
# benchmark. Quoted: the median run of each build, and the median of the ratios of the runs made
# one right after the other, which what the machine does over minutes moves least (goal: at most
# 1.05x).
# Usage: Benchmarks/save-wall-time.sh <build folder> <build folder before>
#   (RUNS=11 runs of each build, SECONDS_EACH=1 s of saves at least in each benchmark of a run)
# Figures to quote come from Release builds (BUILD_TYPE=Release); the files go to a folder beside
# the first benchmark (the build tree, a local disk) unless QUILLMERE_BENCH_DIR says otherwise.
set -euo pipefail
runs="${RUNS:-11}"
[[ $# -eq 2 ]] || { echo "usage: $0 <build folder> <build folder before>" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Both builds write into one folder: the same disk for both.
bench_dir="${QUILLMERE_BENCH_DIR:-$1/bin}"

# benchmark program, its filter
cases=(
    "bench_NoteSaveBenchmark|^BM_NoteSave/(1000|10000)(/|$)"
    "bench_DictationBenchmark|^BM_Save(ShortHistory|HistoryOf200)$"
)

# One run of every case in the build folder $1, its mean times appended to $work/$2.
run() {
    local entry program filter
    for entry in "${cases[@]}"; do
        program="$1/bin/${entry%%|*}"
        filter="${entry#*|}"
        [[ -x "$program" ]] || { echo "missing $program: build first" >&2; exit 1; }
        QUILLMERE_BENCH_DIR="$bench_dir" "$program" --benchmark_filter="$filter" \
            --benchmark_min_time="${SECONDS_EACH:-1}" --benchmark_format=json >"$work/json" 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
        python3 - "$work/json" >>"$work/$2" <<'EOF'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("error_occurred"):
        sys.exit(b["name"] + ": " + b.get("error_message", "failed"))
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    print(b["name"].split("/iterations")[0], b["real_time"] * unit)
EOF
    done
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
for i in $(seq "$runs"); do
    # Which build goes first alternates too.
    if ((i % 2)); then
        run "$1" now
        run "$2" before
    else
        run "$2" before
        run "$1" now
    fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"

python3 - "$work/now" "$work/before" "$runs" <<'EOF'
import statistics, sys
def read(path):
    times = {}
    for line in open(path):
        name, ms = line.split()
        times.setdefault(name, []).append(float(ms))
    return times
now, before = read(sys.argv[1]), read(sys.argv[2])
print(f"wall time of one save, median of {sys.argv[3]} runs (min-max), ms:")
print(f"{'':22} {'this build':>22} {'before':>22}  ratio  paired ratio")
for name in now:
    a, b = now[name], before[name]
    ma, mb = statistics.median(a), statistics.median(b)
    paired = statistics.median(x / y for x, y in zip(a, b))
    print(f"{name:22} {ma:8.3f} ({min(a):.2f}-{max(a):.2f}) {mb:8.3f} ({min(b):.2f}-{max(b):.2f})"
          f"  {ma / mb:.3f}x {paired:.3f}x")
EOF
