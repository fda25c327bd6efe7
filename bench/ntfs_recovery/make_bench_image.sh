#!/bin/bash
# Makes the NTFS image of many small files the recovery benchmark copies out:
# FILES files (50,000 unless given) of 0 to 8 KiB in nested folders of 2,000,
# named with spaces, accents, Cyrillic and CJK, written through ntfs-3g over a
# loop device; a tenth of them deleted, half as a folder tree, half scattered.
# Needs root.
# Usage: make_bench_image.sh IMAGE [FILES]
set -euo pipefail
image=$1
files=${2:-50000}
needed=(mkntfs ntfs-3g python3)
source "$(dirname "$0")/../../tests/fixtures/lib/mounted_work.sh"

# Room for the data, the records and what the deleted files leave behind.
megabytes=$((files * 7 / 1000 + 64))
rm -f "$image"
truncate -s "${megabytes}M" "$image"
mkntfs -F -q -Q -L RECOVERYBENCH "$image" >/dev/null 2>&1
loop=$(losetup -f --show "$image")
ntfs-3g "$loop" "$mnt"
python3 - "$mnt" "$files" <<'PY'
import os, random, shutil, sys
root, total = sys.argv[1], int(sys.argv[2])
rng = random.Random(95)
names = ['notes {}.txt', 'café {}.md', 'отчёт {}.csv', '写真 {}.dat', 'Ärger {}.log']
folders, written = [], 0
while written < total:
    depth = len(folders) % 3
    parts = ['top %02d' % (len(folders) // 3)] + ['sub %d' % i for i in range(1, depth + 1)]
    folder = os.path.join(root, *parts)
    os.makedirs(folder, exist_ok=True)
    folders.append(folder)
    for i in range(min(2000, total - written)):
        name = names[i % len(names)].format(i)
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(rng.randbytes(rng.randrange(0, 8193)))
    written += min(2000, total - written)
# Half the deleted files as one folder tree, half one in twenty elsewhere.
gone = total // 20
for folder in reversed(folders):
    count = len(os.listdir(folder))
    if count > gone:
        break
    shutil.rmtree(folder)
    gone -= count
for folder in folders:
    if not os.path.isdir(folder):
        continue
    for name in sorted(os.listdir(folder))[::20]:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            os.remove(path)
PY
sync "$mnt"
umount "$mnt"
