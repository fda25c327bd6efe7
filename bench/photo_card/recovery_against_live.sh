#!/bin/bash
# Times harbex-scan's recovery of every file of a card with deleted photos
# (`--quick --all --recover`, whose deleted photos' copies are checked)
# against the same recovery of the card with every photo live (IMAGE.live, as
# make_photo_card.sh leaves it), runs alternating so that both find the
# machine alike, both images in the page cache (read once before). The copies
# go to a folder in OUT_PARENT (/dev/shm by default, so that the destination
# disk is not what is timed), emptied before each run outside the timing.
# Prints the machine's load, then the median seconds of each and their ratio
# on the processors given (all the process may use by default) and on the
# first two of them, with the median processor seconds each used: the
# deleted recovery's spread over the processors is the least it can take
# however its checks are shared out, on a machine no other work is using.
# Usage: recovery_against_live.sh HARBEX_SCAN IMAGE [RUNS (5)] [PROCESSORS (e.g. 0-5)]
#        [OUT_PARENT]
set -euo pipefail
scan=$1
image=$2
live=$image.live
runs=${3:-5}
cpus=${4:-$(taskset -pc $$ | sed 's/.*: //')}
out=$(mktemp -d "${5:-/dev/shm}/harbex_recovery_bench.XXXXXX")
trap 'rm -rf "$out"' EXIT
# The processors of a list such as 0-3,6, one a line.
spelled_out() {
    echo "$1" | tr ',' '\n' | awk -F- '{for (i = $1; i <= ($2 == "" ? $1 : $2); ++i) print i}'
}
two=$(spelled_out "$cpus" | head -2 | paste -sd, -)

source "$(dirname "$0")/timing.sh"

# Seconds and processor seconds the recovery of image $2 takes on processors
# $1, into an empty folder.
recovery_seconds() {
    rm -rf "${out:?}/copies"
    elapsed_and_processor "$1" "$scan" --quick --all --recover "$out/copies" "$2"
}

cat "$image" "$live" >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for processors in "$cpus" "$two"; do
    deleted=""
    lives=""
    deleted_processor=""
    live_processor=""
    for _ in $(seq 1 "$runs"); do
        read -r seconds processor <<<"$(recovery_seconds "$processors" "$live")"
        lives="$lives $seconds"
        live_processor="$live_processor $processor"
        read -r seconds processor <<<"$(recovery_seconds "$processors" "$image")"
        deleted="$deleted $seconds"
        deleted_processor="$deleted_processor $processor"
    done
    live_median=$(echo "$lives" | median)
    deleted_median=$(echo "$deleted" | median)
    live_processor_median=$(echo "$live_processor" | median)
    deleted_processor_median=$(echo "$deleted_processor" | median)
    count=$(spelled_out "$processors" | wc -l)
    spread=$(echo "$deleted_processor_median / $count" | bc -l)
    printf 'processors %s: live %.3f s (%.2f s of processor time), deleted %.3f s (%.2f s), %.2f times live\n' \
        "$processors" "$live_median" "$live_processor_median" "$deleted_median" \
        "$deleted_processor_median" "$(echo "$deleted_median / $live_median" | bc -l)"
    printf '  its processor time spread over the %d processors: %.3f s, %.2f times live\n' \
        "$count" "$spread" "$(echo "$spread / $live_median" | bc -l)"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
