#!/bin/bash
# Makes the mixed image the complete-scan benchmark times against a read of
# it: 1 GiB holding a FAT32 photo card (make_photo_card.sh, CARD_MIB MiB,
# 384 by default, every second photo deleted) followed by the carving
# corpus's image from the same offset on (make_mixed_corpus.py: random bytes
# with some 200 files of 45 formats laid in, at 4 KiB and odd sectors). A
# corpus file laid across the card's end is cut there, as a file overwritten
# by a volume is.
# CORPUS names the work folder of a corpus made before (its intact.img is
# used); otherwise one is made from SEED (1 by default), which takes minutes
# and the tools make_mixed_corpus.py names (run with PATH=/usr/bin:$PATH).
# Usage: make_mixed_image.sh IMAGE
set -euo pipefail
image=$1
here=$(cd "$(dirname "$0")" && pwd)
card_mib=${CARD_MIB:-384}
seed=${SEED:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

corpus=${CORPUS:-}
if [ -z "$corpus" ]; then
    corpus=$work/corpus
    python3 "$here/../raw_search/make_mixed_corpus.py" "$corpus" "$seed" >/dev/null
fi
SEED=$seed "$here/make_photo_card.sh" "$card_mib" "$work/card.img"

rm -f "$image"
cp "$corpus/intact.img" "$image"
dd if="$work/card.img" of="$image" bs=1M conv=notrunc status=none
