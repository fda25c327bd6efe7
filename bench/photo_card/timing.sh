# Timing helpers the photo card's scripts share; sourced, not run.

# Seconds a command takes pinned to processors $1 (the rest of the words);
# its output and failure are left out.
elapsed() {
    local start end
    start=$(date +%s.%N)
    taskset -c "$1" "${@:2}" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# As elapsed, followed by the processor seconds the command used (user and
# system, all its threads): "SECONDS PROCESSOR_SECONDS".
elapsed_and_processor() {
    local TIMEFORMAT='%R %U %S'
    { time taskset -c "$1" "${@:2}" >/dev/null 2>&1 || true; } 2>&1 | awk '{print $1, $2 + $3}'
}

# The median of the numbers on standard input, separated by spaces.
median() {
    tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
