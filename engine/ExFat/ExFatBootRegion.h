#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IProgress;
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

// How far a boot region read from a device can be trusted.
enum class ExFatRegionCheck {
    kSound,      // every sector read and the checksum matches
    kUnchecked,  // the boot sector reads and is valid, but a sector the
                 // checksum covers or holds could not be read, or the
                 // checksum sector holds zeros or no one value: the
                 // checksum is unknown, not wrong
    kUnusable,   // its boot sector could not be read or is not valid, or
                 // its checksum fails
};

struct ExFatRegionRead {
    ExFatRegionCheck check = ExFatRegionCheck::kUnusable;
    int64_t firstUnreadable = -1;  // -1 when every sector read
    bool named = false;            // its first sector reads and bears the exFAT name
    // It holds another file system's boot sector or volume header.
    bool otherFileSystem = false;
    // Why the region is not sound, for the user ("read error at sector 11");
    // empty when it is.
    std::string problem;
    std::vector<uint8_t> bootSector;  // empty when unusable
};

// Reads and checks the 12 sectors of the boot region at `first`.
ExFatRegionRead ReadExFatRegion(IStorageDevice* device, int64_t first);

// The boot sector an exFAT volume is read through.
struct ExFatBootRead {
    std::vector<uint8_t> bootSector;  // empty when neither region is usable
    bool fromBackup = false;
    // Why the main region was passed over, for the user: empty when it was used.
    std::string mainProblem;
    // Why the region used could not be checked against its checksum
    // ("read error at sector 11", "its checksum sector 11 is zeros"); empty
    // when its checksum matches.
    std::string unchecked;
    bool uncheckedUnread = false;  // because a sector of it could not be read
    // Both regions met read errors: the volume could not be read, which
    // says nothing of what it holds.
    bool unreadable = false;
    // Neither region is usable and neither holds another file system's boot
    // sector: they could not be read, or were wiped or overwritten, and the
    // volume is looked for by what lies past them.
    bool lost = false;
};

// Reads the boot region of the exFAT volume at `start`: the main one when it
// is sound, else the backup when that one is, else the one whose checksum is
// unknown (unreadable, or its sector wiped), main first. A region whose
// checksum fails is never used: its geometry may be the damaged part.
ExFatBootRead ReadExFatBootRegion(IStorageDevice* device, int64_t start);

// What the scans tell the user of the boot region they read the volume at
// `start` through, or of both regions where neither could be read; empty
// when the main region is sound.
std::string ExFatBootRegionNote(const ExFatBootRead& boot, int64_t start);
// Tells `progress` that note, where there is one.
void ReportExFatBootRegion(IProgress* progress, const ExFatBootRead& boot, int64_t start);
