#!/bin/bash
# Times harbex-scan's complete scan of IMAGE against `cat IMAGE > /dev/null`,
# runs alternating so that both find the machine alike, the image in the page
# cache (read once before). Prints the median seconds of each and their
# ratio on the processors given (all the process may use by default) and on
# the first of them alone.
# Usage: scan_against_cat.sh HARBEX_SCAN IMAGE [RUNS (5)] [PROCESSORS (e.g. 0-5)]
set -euo pipefail
scan=$1
image=$2
runs=${3:-5}
cpus=${4:-$(taskset -pc $$ | sed 's/.*: //')}
one=${cpus%%[-,]*}

source "$(dirname "$0")/timing.sh"

cat "$image" >/dev/null
for processors in "$cpus" "$one"; do
    reads=""
    scans=""
    for _ in $(seq 1 "$runs"); do
        reads="$reads $(elapsed "$processors" cat "$image")"
        scans="$scans $(elapsed "$processors" "$scan" --complete --all "$image")"
    done
    read_median=$(echo "$reads" | median)
    scan_median=$(echo "$scans" | median)
    printf 'processors %s: cat %.3f s, complete scan %.3f s, %.1f times cat\n' "$processors" \
        "$read_median" "$scan_median" "$(echo "$scan_median / $read_median" | bc -l)"
done
