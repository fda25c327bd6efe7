#include "FATBootSector.h"

#include <strings.h>

#include <cassert>

#include "FATSizeByCopies.h"
#include "LittleEndian.h"
#include "StorageDevice.h"

namespace {

bool IsSectorsPerClusterValue(uint8_t value) {
    return value != 0 && value <= 128 && (value & (value - 1)) == 0;
}

}  // namespace

CTempFATDBR::CTempFATDBR(const uint8_t* sector, uint32_t sectorSize)
    : sector_(sector), sectorSize_(sectorSize) {
    assert(sector != nullptr && "lpDBRBuffer != NULL");
    if (IsFullValidFAT16DBR()) {
        type_ = FILE_SYSTEM_FAT16;
    } else if (IsFullValidFAT32DBR()) {
        type_ = FILE_SYSTEM_FAT32;
    }
}

bool CTempFATDBR::SimpleCheck(const uint8_t* sector) {
    return sector[0] != 0 && sector[510] == 0x55 && sector[511] == 0xAA;
}

bool CTempFATDBR::HasCommonGeometry() const {
    return IsFATCopyCount(sector_[16]) && IsSectorsPerClusterValue(sector_[13]) &&
           ReadLE16(sector_ + 11) == sectorSize_ && sector_[510] == 0x55 && sector_[511] == 0xAA;
}

bool CTempFATDBR::IsFullValidFAT16DBR() const {
    if (strncasecmp(reinterpret_cast<const char*>(sector_ + 54), "FAT16   ", 8) != 0) {
        return false;
    }
    const uint32_t rootEntries = ReadLE16(sector_ + 17);
    return HasCommonGeometry() && rootEntries >= 224 && (rootEntries * 32) % sectorSize_ == 0 &&
           ReadLE16(sector_ + 22) != 0;
}

bool CTempFATDBR::IsFullValidFAT32DBR() const {
    if (strncasecmp(reinterpret_cast<const char*>(sector_ + 82), "FAT32   ", 8) != 0) {
        return false;
    }
    return HasCommonGeometry() && ReadLE32(sector_ + 36) != 0;
}

uint16_t CTempFATDBR::GetReservedSector() const {
    return IsValidDBR() ? ReadLE16(sector_ + 14) : 0;
}

uint8_t CTempFATDBR::GetNumberOfFat() const {
    return IsValidDBR() ? sector_[16] : 0;
}

uint8_t CTempFATDBR::GetSectorsperCluster() const {
    return IsValidDBR() ? sector_[13] : 0;
}

uint32_t CTempFATDBR::GetSectorsPerFat() const {
    switch (type_) {
        case FILE_SYSTEM_FAT32:
            return ReadLE32(sector_ + 36);
        case FILE_SYSTEM_FAT16:
            return ReadLE16(sector_ + 22);
        default:
            return 0;
    }
}

uint32_t CTempFATDBR::GetTotalSectors() const {
    switch (type_) {
        case FILE_SYSTEM_FAT32:
            return ReadLE32(sector_ + 32);
        case FILE_SYSTEM_FAT16: {
            const uint16_t small = ReadLE16(sector_ + 19);
            return small != 0 ? small : ReadLE32(sector_ + 32);
        }
        default:
            return 0;
    }
}

uint32_t CTempFATDBR::GetRootDirStartCluster() const {
    return type_ == FILE_SYSTEM_FAT32 ? ReadLE32(sector_ + 44) : 0;
}

uint16_t CTempFATDBR::GetFatTableStartSector() const {
    return ReadLE16(sector_ + 14);
}

uint16_t CTempFATDBR::GetRootEntries() const {
    return ReadLE16(sector_ + 17);
}

uint16_t CTempFATDBR::GetBytesPerSector() const {
    return ReadLE16(sector_ + 11);
}

uint64_t CTempFATDBR::GetFirstDataSector() const {
    const uint64_t rootSectors =
        type_ == FILE_SYSTEM_FAT16 ? uint64_t{GetRootEntries()} * 32 / sectorSize_ : 0;
    return GetReservedSector() + uint64_t{GetNumberOfFat()} * GetSectorsPerFat() + rootSectors;
}

uint32_t CTempFATDBR::GetClusterCount() const {
    const uint64_t dataStart = GetFirstDataSector();
    if (!IsValidDBR() || GetTotalSectors() <= dataStart)
        return 0;
    return static_cast<uint32_t>((GetTotalSectors() - dataStart) / GetSectorsperCluster());
}

bool ReadFATBootSector(IStorageDevice* device, int64_t volumeStart, std::vector<uint8_t>& sector,
                       bool& fromBackup) {
    fromBackup = false;
    const uint32_t sectorSize = device ? device->GetSectorSize() : 0;
    if (sectorSize < 512 || volumeStart < 0)
        return false;
    std::vector<uint8_t> primary(sectorSize, 0);
    const bool primaryRead = device->ReadSector(primary.data(), volumeStart, 1);
    if (primaryRead && CTempFATDBR(primary.data(), sectorSize).IsValidDBR()) {
        sector = primary;
        return true;
    }
    sector.assign(sectorSize, 0);
    const bool backupRead =
        device->ReadSector(sector.data(), volumeStart + kFAT32BackupBootSector, 1) &&
        ReadLE16(sector.data() + kFAT32BackupFieldOffset) == kFAT32BackupBootSector;
    fromBackup = backupRead &&
                 CTempFATDBR(sector.data(), sectorSize).GetFileSystemType() == FILE_SYSTEM_FAT32;
    if (fromBackup)
        return true;
    // Neither classifies: a boot sector that gives the FAT no size serves with
    // the size found where the FAT's copies lie.
    if (primaryRead &&
        FindSectorsPerFATByCopies(*device, volumeStart, primary.data(), sectorSize) != 0) {
        sector = primary;
        return true;
    }
    fromBackup = !primaryRead && backupRead &&
                 FindSectorsPerFATByCopies(*device, volumeStart, sector.data(), sectorSize) != 0;
    return fromBackup;
}
