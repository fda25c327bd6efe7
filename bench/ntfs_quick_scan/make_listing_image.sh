#!/bin/bash
# Makes the NTFS image the listing benchmark lists: 200,000 small files of
# many names in nested folders, a tenth deleted, as the recovery benchmark's
# maker makes them. Needs root.
# Usage: make_listing_image.sh IMAGE
set -euo pipefail
exec "$(dirname "$0")/../ntfs_recovery/make_bench_image.sh" "$1" 200000
