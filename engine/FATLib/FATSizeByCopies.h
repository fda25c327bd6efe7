#pragma once

#include <cstdint>

#include "EngineTypes.h"

class IStorageDevice;

// Where the FAT of a volume whose boot sector gives it no size (a
// sectors-per-FAT of zero, the boot sector otherwise sound) can end: its
// second copy begins between `fewest` and `most` sectors after the first.
struct SizelessFAT {
    enumFILE_SYSTEM_TYPE type = FILE_SYSTEM_UNKNOWN;
    uint32_t reservedSectors = 0;
    uint8_t media = 0;
    // Enough entries for every cluster the volume has left after its FATs.
    uint32_t fewest = 0;
    // Room for what formatters add to that, rounding and aligning.
    uint32_t most = 0;
};

// The FAT a boot sector gives no size; false for any other sector.
bool DescribeSizelessFAT(const uint8_t* boot, uint32_t sectorSize, SizelessFAT& fat);

// Whether `sector` opens a FAT of that volume: its first entries hold the
// media byte and the end marks.
bool OpensSizelessFAT(const uint8_t* sector, uint32_t sectorSize, const SizelessFAT& fat);

// Writes `sectorsPerFat` into the boot sector's field for its type.
void SetSectorsPerFAT(uint8_t* boot, enumFILE_SYSTEM_TYPE type, uint32_t sectorsPerFat);

// For a boot sector of the volume at `volumeStart` that gives the FAT no
// size: the size found where the FAT's copies lie, the first at the reserved
// sectors, the second where a sector opens a FAT again (the same as the
// first's, where that reads), written into `boot`. 0, `boot` unchanged, when
// no second copy is found.
uint32_t FindSectorsPerFATByCopies(IStorageDevice& device, int64_t volumeStart, uint8_t* boot,
                                   uint32_t sectorSize);
