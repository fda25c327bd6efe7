/*
 * Tells a FAT32 first sector from a FAT16 one by the end marks its first entries hold.
 * IsValidFATTableFirstSector tests the FAT32 pattern before the FAT16 one and sets the type only
 * on a match.
 */
#include "FATTableAnalyser.h"

#include <cassert>

#include "LittleEndian.h"

bool CFATTableAnalyser::HoldsFAT32Header(const uint8_t* sector) {
    return (ReadLE32(sector) & 0x0FFFFFF0) == 0x0FFFFFF0 &&
           (ReadLE32(sector + 4) & 0x07FFFFF8) == 0x07FFFFF8;
}

bool CFATTableAnalyser::HoldsFAT16Header(const uint8_t* sector) {
    return (ReadLE32(sector) & 0x7FFFFFF8) == 0x7FFFFFF8;
}

bool CFATTableAnalyser::IsValidFATTableFirstSector(const uint8_t* sector, int sectorSize,
                                                   enumFILE_SYSTEM_TYPE& type) {
    assert(sector != nullptr && "pSectorBuffer != NULL");
    // The FAT32 test reads the first eight bytes, so a shorter sector can match neither pattern.
    if (sectorSize < 8) {
        return false;
    }
    if (HoldsFAT32Header(sector)) {
        type = FILE_SYSTEM_FAT32;
        return true;
    }
    if (HoldsFAT16Header(sector)) {
        type = FILE_SYSTEM_FAT16;
        return true;
    }
    return false;
}
