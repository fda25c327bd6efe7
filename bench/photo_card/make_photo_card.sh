#!/bin/bash
# Makes the photo card the photo-card benchmarks scan and recover from: a
# FAT32 volume with 4 KiB clusters holding camera-sized JPEG photos (2400x1600,
# quality 92, mostly baseline with the chroma samplings cameras use, a few
# progressive) in DCIM folders, every second photo deleted. IMAGE.live is the
# same volume with every photo live. The default card is CARD_MIB (384) MiB;
# 2048 makes one like a 2 GiB camera card with 600 photos. SEED varies the
# pictures.
# Usage: make_photo_card.sh [CARD_MIB] IMAGE
set -euo pipefail
card_mib=384
if [ $# -eq 2 ]; then
    card_mib=$1
    shift
fi
image=$1
seed=${SEED:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

photos=$((card_mib * 600 / 2048))
jobs=$(nproc)

# A few fractal landscapes to cut the photos from: drawing one costs seconds,
# shifting and tinting it costs little.
bases=4
for b in $(seq 1 $bases); do
    echo "-seed $((seed * 100 + b)) -size 2400x1600 plasma:fractal -blur 0x0.6 $work/base$b.mpc"
done | xargs -P "$jobs" -L 1 convert

mkdir -p "$work/photos"
for n in $(seq 1 "$photos"); do
    roll_x=$(((n * 7919 + seed * 131) % 2400))
    roll_y=$(((n * 104729 + seed * 17) % 1600))
    case $((n % 10)) in
        0) coding="-sampling-factor 2x2 -interlace JPEG" ;;  # a progressive photo
        1 | 4 | 7) coding="-sampling-factor 2x2" ;;
        2 | 5) coding="-sampling-factor 1x1" ;;
        *) coding="-sampling-factor 2x1" ;;
    esac
    flop=""
    [ $((n % 3)) -eq 0 ] && flop="-flop"
    printf '%s\n' "$work/base$((n % bases + 1)).mpc -roll +$roll_x+$roll_y $flop \
-modulate 100,$((85 + n % 30)),$((90 + n % 20)) $coding -quality 92 \
$work/photos/IMG_$(printf %04d "$n").JPG"
done | xargs -P "$jobs" -L 1 convert

rm -f "$image" "$image.live"
mkfs.fat -F 32 -s 8 -n PHOTOCARD -C "$image.live" $((card_mib * 1024)) >/dev/null
mmd -i "$image.live" ::/DCIM
# Camera folders of 100 photos each, written in order as a camera does.
for n in $(seq 1 "$photos"); do
    folder=$(printf '%03dCAMRA' $((100 + (n - 1) / 100)))
    [ $(((n - 1) % 100)) -eq 0 ] && mmd -i "$image.live" "::/DCIM/$folder"
    mcopy -i "$image.live" "$work/photos/IMG_$(printf %04d "$n").JPG" "::/DCIM/$folder/"
done
cp "$image.live" "$image"
for n in $(seq 2 2 "$photos"); do
    folder=$(printf '%03dCAMRA' $((100 + (n - 1) / 100)))
    mdel -i "$image" "::/DCIM/$folder/IMG_$(printf %04d "$n").JPG"
done
