#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineTypes.h"

class IStorageDevice;

// Where FAT32 keeps the copy of its boot sector, in sectors from the volume's
// start: what every formatter writes in the boot sector's backup field.
constexpr int64_t kFAT32BackupBootSector = 6;
// Where a FAT32 boot sector says its backup lies.
constexpr size_t kFAT32BackupFieldOffset = 50;

// Formatters write two copies of the FAT, or one when asked (mkfs.fat -f 1,
// some cameras and players).
inline bool IsFATCopyCount(uint8_t copies) {
    return copies == 1 || copies == 2;
}

// A view of a FAT boot sector in the caller's buffer (which must outlive it).
// The type is decided once: FAT16, FAT32 or unrecognised; FAT12 is never
// recognised, so it gets no search.
class CTempFATDBR {
public:
    CTempFATDBR(const uint8_t* sector, uint32_t sectorSize);

    enumFILE_SYSTEM_TYPE GetFileSystemType() const { return type_; }
    bool IsValidDBR() const { return type_ != FILE_SYSTEM_UNKNOWN; }

    uint16_t GetReservedSector() const;
    uint8_t GetNumberOfFat() const;
    uint8_t GetSectorsperCluster() const;
    uint32_t GetSectorsPerFat() const;
    uint32_t GetTotalSectors() const;
    uint32_t GetRootDirStartCluster() const;
    uint16_t GetFatTableStartSector() const;
    uint16_t GetRootEntries() const;
    uint16_t GetBytesPerSector() const;
    // The sector of cluster 2, from the volume's start: after the FATs and,
    // on FAT16, the fixed root folder.
    uint64_t GetFirstDataSector() const;
    // The clusters the volume holds by its own total (a cut-short image may
    // hold fewer); 0 for a data area that does not fit.
    uint32_t GetClusterCount() const;

    // First byte not 0 and the 0x55 0xAA mark at 510.
    static bool SimpleCheck(const uint8_t* sector);

private:
    bool IsFullValidFAT16DBR() const;
    bool IsFullValidFAT32DBR() const;
    bool HasCommonGeometry() const;

    const uint8_t* sector_;
    enumFILE_SYSTEM_TYPE type_ = FILE_SYSTEM_UNKNOWN;
    uint32_t sectorSize_;
};

// Reads the boot sector of the FAT volume at `volumeStart` into `sector`
// (sized to the device's sectors), or, when it cannot be read or is not
// FAT16/FAT32, the FAT32 backup, which must say it lies where it was found.
// Where neither classifies, one that gives the FAT no size is taken with the
// size the FAT's copies show, written into `sector`. `fromBackup` tells
// which. False when none serves.
bool ReadFATBootSector(IStorageDevice* device, int64_t volumeStart, std::vector<uint8_t>& sector,
                       bool& fromBackup);
