#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IStorageDevice;

// An exFAT boot region is 12 sectors: the boot sector, eight extended boot
// sectors, the OEM parameters, a reserved sector and the checksum sector,
// whose every 4 bytes repeat the checksum of the eleven before it. A backup
// copy follows at sector 12 of the volume.
constexpr int64_t kExFatBootRegionSectors = 12;
constexpr int64_t kExFatBackupBootRegion = 12;

// The checksum of the region's first eleven sectors (`region` holds at least
// that many), the volume flags and percent-in-use left out as they change.
uint32_t ExFatBootChecksum(const uint8_t* region, uint32_t sectorSize);
// Whether the 12 sectors at `region` are a boot region whose boot sector is
// valid for `sectorSize` and whose checksum sector matches.
bool IsSoundExFatBootRegion(const uint8_t* region, uint32_t sectorSize);

// The boot sector an exFAT volume is read through.
struct ExFatBootRead {
    std::vector<uint8_t> bootSector;  // empty when neither region is sound
    bool fromBackup = false;
    // Why the main region was passed over, for the user: empty when it was used.
    std::string mainProblem;
    // Both regions met read errors: the volume could not be read, which
    // says nothing of what it holds.
    bool unreadable = false;
};

// Reads the boot region of the exFAT volume at `start`: the main one when it
// is sound, else the backup when that one is. A region whose checksum fails
// is never used: its geometry may be the damaged part.
ExFatBootRead ReadExFatBootRegion(IStorageDevice* device, int64_t start);
