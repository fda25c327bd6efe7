#!/bin/bash
# Makes the 16 GiB sparse disk image the empty-disk benchmark walks: zeros
# throughout, with five small test disks (FAT, exFAT, NTFS, HFS+, APFS) laid
# far apart, as on a new disk holding a few small volumes.
# Usage: make_bench_image.sh IMAGE
set -euo pipefail
image=$1
fixtures=$(cd "$(dirname "$0")/../../tests/fixtures" && pwd)
rm -f "$image"
truncate -s 16G "$image"
lay() {  # FIXTURE MIB: the fixture's disk at that many MiB into the image
    xz -dc "$fixtures/$1" | dd of="$image" bs=1M seek="$2" conv=notrunc,sparse status=none
}
lay fat-disks/two_partitions.img.xz 0
lay exfat-disks/two_partitions.img.xz 5000
lay ntfs-disks/three_partitions.img.xz 10000
lay hfsplus/hfsplus_disk_two.img.xz 13000
lay apfs/container.img.xz 15000
