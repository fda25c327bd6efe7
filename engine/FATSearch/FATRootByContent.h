#pragma once

#include <cstdint>

#include "FATVolumeLayout.h"

class IFATTable;

// The first cluster of a FAT32 root folder found by what it holds, for a boot
// sector whose root field names no cluster of the volume: the first cluster
// the FAT gives to some file whose first sector holds folder entries without
// "." and ".." entries, and the volume's label or a folder whose ".." entry
// names the root. 0 when none is found within the clusters looked at.
uint32_t FindFAT32RootByContent(const FATVolumeLayout& layout, IFATTable& table);
