#!/bin/bash
# Makes the photo card the photo-card benchmarks scan and recover from: a
# FAT32 volume with 4 KiB clusters holding camera-sized JPEG photos (2400x1600,
# quality 92, mostly baseline with the chroma samplings cameras use, a few
# progressive) in DCIM folders, every second photo deleted. IMAGE.live is the
# same volume with every photo live. The default card is CARD_MIB (384) MiB;
# 2048 makes one like a 2 GiB camera card with 600 photos. SEED varies the
# pictures.
# With --camera the card is one a 12 megapixel camera fills: 4000x3000 photos
# of 3 to 12 MB (a few up to 16) with sensor-like noise and an Exif block
# holding a thumbnail, quality 88 to 97, 4:2:2, 4:2:0 and 4:4:4 sampling,
# every fifth progressive, on FAT32 with 32 KiB clusters, which takes 2 GiB at
# least (CARD_MIB 2080 by default, about 240 photos).
# Besides IMAGE (every second photo deleted) and IMAGE.live it leaves
# IMAGE.formatted, the live card formatted again as a camera formats it.
# Usage: make_photo_card.sh [--camera] [CARD_MIB] IMAGE
set -euo pipefail
camera=0
if [ "${1:-}" = "--camera" ]; then
    camera=1
    shift
fi
card_mib=$((camera ? 2080 : 384))
if [ $# -eq 2 ]; then
    card_mib=$1
    shift
fi
image=$1
seed=${SEED:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
jobs=$(nproc)

# Camera folders of 100 photos each, written in order as a camera does, then
# every second photo deleted on a copy of the card.
fill_card() {
    local photos=$1 cluster_sectors=$2 label=$3
    rm -f "$image" "$image.live" "$image.formatted"
    mkfs.fat -F 32 -s "$cluster_sectors" -n "$label" -C "$image.live" $((card_mib * 1024)) >/dev/null
    mmd -i "$image.live" ::/DCIM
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
}

if [ "$camera" -eq 1 ]; then
    photos=$((card_mib * 120 / 1024))
    # Noisy scenes to cut the photos from: a fractal drawn small and scaled
    # up, with noise as strong as a sensor's at a few ISO settings, so that
    # the photos come out between 3 and 12 MB.
    bases=6
    for b in $(seq 1 $bases); do
        echo "-seed $((seed * 100 + b)) -size 1000x750 plasma:fractal -blur 0x0.6" \
            "-resize 4000x3000! -attenuate 0.$((b + 2)) +noise Gaussian $work/base$b.mpc"
    done | xargs -P "$jobs" -L 1 convert
    mkdir -p "$work/photos" "$work/thumbs"
    for n in $(seq 1 "$photos"); do
        case $((n % 3)) in
            0) sampling=2x1 ;;  # 4:2:2
            1) sampling=2x2 ;;  # 4:2:0
            *) sampling=1x1 ;;  # 4:4:4
        esac
        interlace=""
        [ $((n % 5)) -eq 0 ] && interlace="-interlace JPEG"  # every fifth progressive
        flop=""
        [ $((n % 2)) -eq 0 ] && flop="-flop"
        echo "$work/base$((n % bases + 1)).mpc" \
            "-roll +$(((n * 7919 + seed * 131) % 4000))+$(((n * 104729 + seed * 17) % 3000))" \
            "$flop -modulate 100,$((85 + n % 30)),$((90 + n % 20)) -sampling-factor $sampling" \
            "$interlace -quality $((88 + (n * 7 + seed) % 10)) $work/photos/IMG_$(printf %04d "$n").JPG"
    done | xargs -P "$jobs" -L 1 convert
    for n in $(seq 1 "$photos"); do
        name=IMG_$(printf %04d "$n").JPG
        echo "$work/photos/$name -thumbnail 160x120 -quality 80 $work/thumbs/$name"
    done | xargs -P "$jobs" -L 1 convert
    # Exif in place of JFIF, as cameras write it, with the thumbnail inside.
    exiftool -q -overwrite_original -JFIF:all= -Comment= -Make=HARBEX -Model=HX-12 \
        -DateTimeOriginal="2026:06:01 12:00:00" "-ThumbnailImage<=$work/thumbs/%f.%e" \
        "$work/photos"
    fill_card "$photos" 64 CAMERACARD
    cp "$image.live" "$image.formatted"
    mkfs.fat -F 32 -s 64 -n CAMERACARD "$image.formatted" >/dev/null
    exit 0
fi

photos=$((card_mib * 600 / 2048))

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

fill_card "$photos" 8 PHOTOCARD
