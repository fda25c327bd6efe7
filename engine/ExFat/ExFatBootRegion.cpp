/*
 * Reads and judges exFAT boot regions. ReadExFatRegion reads the 12 sectors while keeping the
 * bytes of those it can read, validates the boot sector, and compares the checksum sector with the
 * computed checksum. It rates the region sound, unchecked or unusable. ReadExFatBootRegion tries
 * the main region, then the backup 12 sectors further on, and takes the first sound one, else an
 * unchecked one, main first. It also records whether both met read errors and whether either holds
 * another file system. ExFatBootRegionNote and ReportExFatBootRegion turn that outcome into a user
 * message for the progress sink.
 */
#include "ExFatBootRegion.h"

#include <algorithm>
#include <cstring>

#include "ExFatBootSector.h"
#include "LittleEndian.h"
#include "Progress.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

// The checksum skips the two bytes of volume flags at 106 and the percent-in-use byte at 112.
constexpr size_t kVolumeFlagsOffset = 106;
constexpr size_t kPercentInUseOffset = 112;
// Index of the checksum sector within the region; the checksum covers the sectors before it.
constexpr int64_t kChecksumSector = 11;

std::string ReadErrorAt(int64_t sector) {
    return "read error at sector " + std::to_string(sector);
}

// Why the checksum sector at `at` tells nothing of its region, when it does
// not: wiped to zeros, or its words not the one value repeated. Its region's
// checksum is then unknown, not wrong. Empty when it holds a checksum.
std::string ChecksumSectorHolds(const uint8_t* checksums, uint32_t sectorSize, int64_t at) {
    // Every 4-byte word is compared with the first; the loop stops at the first mismatch. For a
    // 512-byte sector, the words at offsets 4 through 508 are checked.
    const uint32_t first = ReadLE32(checksums);
    bool repeated = true;
    for (uint32_t offset = 4; offset + 4 <= sectorSize && repeated; offset += 4)
        repeated = ReadLE32(checksums + offset) == first;
    if (repeated && first == 0)
        return "its checksum sector " + std::to_string(at) + " is zeros";
    if (!repeated)
        return "its checksum sector " + std::to_string(at) + " holds no checksum";
    // Returns empty when the sector repeats one nonzero value, even one that does not match; it is
    // reached only after a mismatch.
    return {};
}

// Whether the region read at `first` begins with another file system's
// structure: a boot sector ending in the signature FAT and NTFS boot sectors
// and partition tables end with (an exFAT one is named so), an APFS
// container's superblock, or an HFS+ volume header at byte 1024.
bool HoldsOtherFileSystem(const std::vector<uint8_t>& region,
                          const std::vector<int64_t>& unreadable, int64_t first,
                          uint32_t sectorSize) {
    constexpr size_t kHfsHeader = 1024;
    // Bytes 510 and 511 hold the 0x55 0xAA end signature.
    if (region[510] == 0x55 && region[511] == 0xAA)
        return true;
    if (std::memcmp(region.data() + 32, "NXSB", 4) == 0)
        return true;
    // The sector holding byte 1024: first + 2 for 512-byte sectors, first itself for 4096-byte
    // ones. If that sector is unreadable, its bytes say nothing, so the HFS+ test is skipped.
    const int64_t headerSector = first + int64_t(kHfsHeader / sectorSize);
    return !std::binary_search(unreadable.begin(), unreadable.end(), headerSector) &&
           region[kHfsHeader] == 'H' &&
           (region[kHfsHeader + 1] == '+' || region[kHfsHeader + 1] == 'X');
}

}  // namespace

uint32_t ExFatBootChecksum(const uint8_t* region, uint32_t sectorSize) {
    uint32_t sum = 0;
    // Eleven sectors: 5632 bytes for 512-byte sectors.
    const size_t length = size_t(sectorSize) * kChecksumSector;
    for (size_t i = 0; i < length; ++i) {
        if (i == kVolumeFlagsOffset || i == kVolumeFlagsOffset + 1 || i == kPercentInUseOffset)
            continue;
        // Rotates the sum right by one bit, then adds the byte.
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
    }
    return sum;
}

bool IsSoundExFatBootRegion(const uint8_t* region, uint32_t sectorSize) {
    if (!CExFatDBR(region).IsValid(sectorSize))
        return false;
    const uint32_t sum = ExFatBootChecksum(region, sectorSize);
    const uint8_t* checksums = region + size_t(sectorSize) * kChecksumSector;
    // Every word of the checksum sector must equal the computed sum.
    for (uint32_t offset = 0; offset + 4 <= sectorSize; offset += 4) {
        if (ReadLE32(checksums + offset) != sum)
            return false;
    }
    return true;
}

ExFatRegionRead ReadExFatRegion(IStorageDevice* device, int64_t first) {
    ExFatRegionRead result;
    const uint32_t sectorSize = device->GetSectorSize();
    std::vector<uint8_t> region(size_t(sectorSize) * kExFatBootRegionSectors);
    const std::vector<int64_t> unreadable =
        ReadKeepingReadableSectors(*device, region.data(), first, kExFatBootRegionSectors);
    if (!unreadable.empty())
        result.firstUnreadable = unreadable.front();
    // These two flags are set before the early returns, so they hold even for an unusable region.
    // A region bearing the exFAT name is never counted as another file system.
    result.named = result.firstUnreadable != first && CExFatDBR::HasName(region.data());
    result.otherFileSystem = result.firstUnreadable != first && !result.named &&
                             HoldsOtherFileSystem(region, unreadable, first, sectorSize);
    // An unreadable boot sector makes the region unusable, with no boot sector kept.
    if (result.firstUnreadable == first) {
        result.problem = ReadErrorAt(first);
        return result;
    }
    if (!CExFatDBR(region.data()).IsValid(sectorSize)) {
        result.problem =
            result.named ? "its boot sector fails its checks" : "it holds no exFAT boot sector";
        return result;
    }
    const int64_t checksumAt = first + kChecksumSector;
    // Any unreadable sector in the region, even one past the boot sector, leaves the checksum
    // unconfirmed, so the region is unchecked, not unusable.
    if (!unreadable.empty()) {
        result.check = ExFatRegionCheck::kUnchecked;
        result.problem = ReadErrorAt(unreadable.front());
    } else if (IsSoundExFatBootRegion(region.data(), sectorSize)) {
        result.check = ExFatRegionCheck::kSound;
    } else if (const std::string kept = ChecksumSectorHolds(
                   region.data() + size_t(sectorSize) * kChecksumSector, sectorSize, checksumAt);
               !kept.empty()) {
        result.check = ExFatRegionCheck::kUnchecked;
        result.problem = kept;
    } else {
        result.problem = "its checksum does not match";
        return result;
    }
    // Only the boot sector itself is handed on.
    result.bootSector.assign(region.begin(), region.begin() + sectorSize);
    return result;
}

ExFatBootRead ReadExFatBootRegion(IStorageDevice* device, int64_t start) {
    ExFatBootRead result;
    // Bad arguments give an empty boot sector with unreadable and lost both false.
    if (device == nullptr || start < 0 || !IsValidSectorSize(device->GetSectorSize()))
        return result;
    ExFatRegionRead main = ReadExFatRegion(device, start);
    if (main.check == ExFatRegionCheck::kSound) {
        result.bootSector = std::move(main.bootSector);
        return result;
    }
    result.mainProblem = main.problem;
    ExFatRegionRead backup = ReadExFatRegion(device, start + kExFatBackupBootRegion);
    if (backup.check == ExFatRegionCheck::kSound) {
        result.bootSector = std::move(backup.bootSector);
        result.fromBackup = true;
    } else if (main.check == ExFatRegionCheck::kUnchecked) {
        result.bootSector = std::move(main.bootSector);
        result.mainProblem.clear();
        result.unchecked = main.problem;
        result.uncheckedUnread = main.firstUnreadable >= 0;
    } else if (backup.check == ExFatRegionCheck::kUnchecked) {
        result.bootSector = std::move(backup.bootSector);
        result.fromBackup = true;
        result.unchecked = backup.problem;
        result.uncheckedUnread = backup.firstUnreadable >= 0;
    }
    // True only when nothing was usable and both regions met a read error.
    result.unreadable =
        result.bootSector.empty() && main.firstUnreadable >= 0 && backup.firstUnreadable >= 0;
    result.lost = result.bootSector.empty() && !main.otherFileSystem && !backup.otherFileSystem;
    return result;
}

std::string ExFatBootRegionNote(const ExFatBootRead& boot, int64_t start) {
    const std::string backupAt = std::to_string(start + kExFatBackupBootRegion);
    // Nothing usable: the message says the volume is searched sector by sector.
    if (boot.bootSector.empty()) {
        return std::string(boot.unreadable ? "the exFAT boot region could not be read ("
                                           : "the exFAT boot region is not usable (") +
               boot.mainProblem + "), nor its backup at sector " + backupAt +
               "; the volume is searched sector by sector for its FAT, up-case table and folders";
    }
    std::string note;
    if (boot.fromBackup) {
        note = "the exFAT main boot region is not usable (" + boot.mainProblem +
               "); the volume is read through its backup at sector " + backupAt;
    }
    if (!boot.unchecked.empty()) {
        // After a backup note, "; the backup" names which region went unchecked.
        note += (note.empty() ? "the exFAT boot region" : "; the backup") +
                std::string(" could not be checked against its checksum (") + boot.unchecked +
                "): its boot sector is used as it reads";
    }
    return note;
}

void ReportExFatBootRegion(IProgress* progress, const ExFatBootRead& boot, int64_t start) {
    const std::string note = ExFatBootRegionNote(boot, start);
    if (note.empty())
        return;
    // A note where nothing was used, or where the check failed for an unread sector, is reported
    // as not read; any other note is reported as read through the backup.
    const bool unread = boot.bootSector.empty() || boot.uncheckedUnread;
    ReportScanNote(progress, 1, 0, unread ? ScanNote::kNotRead : ScanNote::kReadThroughBackup,
                   note);
}
