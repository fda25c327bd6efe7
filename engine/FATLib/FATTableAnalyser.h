#pragma once

#include <cstdint>

#include "EngineTypes.h"

// Recognises FAT sectors by their content.
class CFATTableAnalyser {
public:
    // A cluster number that can lead somewhere: 2 to 0x0FFFFFEF.
    static bool IsUsedCluster(uint64_t cluster) { return cluster >= 2 && cluster <= 0x0FFFFFEF; }
    // The first entries of a FAT's first sector: the media byte and the end
    // marks of that type.
    static bool HoldsFAT32Header(const uint8_t* sector);
    static bool HoldsFAT16Header(const uint8_t* sector);
    // A FAT begins with its media byte. 0xFF is taken for none: only old
    // floppies' FAT12 has that media byte, and on the media read here a
    // sector beginning so is erased flash or a run of end marks.
    static bool BeginsWithMediaByte(const uint8_t* sector) { return sector[0] != 0xFF; }
    // The FAT32 header is tested first, then the FAT16 one.
    static bool IsValidFATTableFirstSector(const uint8_t* sector, int sectorSize,
                                           enumFILE_SYSTEM_TYPE& type);
};
