#include "ExFatBootRegion.h"

#include "ExFatBootSector.h"
#include "LittleEndian.h"
#include "Progress.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

constexpr size_t kVolumeFlagsOffset = 106;
constexpr size_t kPercentInUseOffset = 112;
constexpr int64_t kChecksumSector = 11;

std::string ReadErrorAt(int64_t sector) {
    return "read error at sector " + std::to_string(sector);
}

// Why the checksum sector at `at` tells nothing of its region, when it does
// not: wiped to zeros, or its words not the one value repeated. Its region's
// checksum is then unknown, not wrong. Empty when it holds a checksum.
std::string ChecksumSectorHolds(const uint8_t* checksums, uint32_t sectorSize, int64_t at) {
    const uint32_t first = ReadLE32(checksums);
    bool repeated = true;
    for (uint32_t offset = 4; offset + 4 <= sectorSize && repeated; offset += 4)
        repeated = ReadLE32(checksums + offset) == first;
    if (repeated && first == 0)
        return "its checksum sector " + std::to_string(at) + " is zeros";
    if (!repeated)
        return "its checksum sector " + std::to_string(at) + " holds no checksum";
    return {};
}

}  // namespace

uint32_t ExFatBootChecksum(const uint8_t* region, uint32_t sectorSize) {
    uint32_t sum = 0;
    const size_t length = size_t(sectorSize) * kChecksumSector;
    for (size_t i = 0; i < length; ++i) {
        if (i == kVolumeFlagsOffset || i == kVolumeFlagsOffset + 1 || i == kPercentInUseOffset)
            continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
    }
    return sum;
}

bool IsSoundExFatBootRegion(const uint8_t* region, uint32_t sectorSize) {
    if (!CExFatDBR(region).IsValid(sectorSize))
        return false;
    const uint32_t sum = ExFatBootChecksum(region, sectorSize);
    const uint8_t* checksums = region + size_t(sectorSize) * kChecksumSector;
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
    result.named = result.firstUnreadable != first && CExFatDBR::HasName(region.data());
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
    result.bootSector.assign(region.begin(), region.begin() + sectorSize);
    return result;
}

ExFatBootRead ReadExFatBootRegion(IStorageDevice* device, int64_t start) {
    ExFatBootRead result;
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
    result.unreadable =
        result.bootSector.empty() && main.firstUnreadable >= 0 && backup.firstUnreadable >= 0;
    return result;
}

std::string ExFatBootRegionNote(const ExFatBootRead& boot, int64_t start) {
    const std::string backupAt = std::to_string(start + kExFatBackupBootRegion);
    if (boot.bootSector.empty()) {
        return "the exFAT boot region could not be read (" + boot.mainProblem +
               "), nor its backup at sector " + backupAt +
               "; the volume is searched sector by sector for its FAT, up-case table and folders";
    }
    std::string note;
    if (boot.fromBackup) {
        note = "the exFAT main boot region is not usable (" + boot.mainProblem +
               "); the volume is read through its backup at sector " + backupAt;
    }
    if (!boot.unchecked.empty()) {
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
    const bool unread = boot.bootSector.empty() || boot.uncheckedUnread;
    ReportScanNote(progress, 1, 0, unread ? ScanNote::kNotRead : ScanNote::kReadThroughBackup,
                   note);
}
