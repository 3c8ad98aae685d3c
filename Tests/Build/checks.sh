# What the scripts' tests share; sourced, not run.

failures=0
# Counts a failed check and says which.
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Waits up to 20 s for `1` (a shell test) to hold.
within() {
    for _ in $(seq 200); do
        eval "$1" && return 0
        sleep 0.1
    done
    return 1
}
