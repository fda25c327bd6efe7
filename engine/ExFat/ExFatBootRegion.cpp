#include "ExFatBootRegion.h"

#include "ExFatBootSector.h"
#include "LittleEndian.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

constexpr size_t kVolumeFlagsOffset = 106;
constexpr size_t kPercentInUseOffset = 112;
constexpr int64_t kChecksumSector = 11;

// The first sector of the region that cannot be read; -1 when all can.
int64_t FirstUnreadable(IStorageDevice* device, int64_t start, std::vector<uint8_t>& region) {
    const std::vector<int64_t> unreadable =
        ReadKeepingReadableSectors(*device, region.data(), start, kExFatBootRegionSectors);
    return unreadable.empty() ? -1 : unreadable.front();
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

ExFatBootRead ReadExFatBootRegion(IStorageDevice* device, int64_t start) {
    ExFatBootRead result;
    if (device == nullptr || start < 0)
        return result;
    const uint32_t sectorSize = device->GetSectorSize();
    if (!IsValidSectorSize(sectorSize))
        return result;
    std::vector<uint8_t> region(size_t(sectorSize) * kExFatBootRegionSectors);
    const int64_t mainUnreadable = FirstUnreadable(device, start, region);
    if (mainUnreadable < 0 && IsSoundExFatBootRegion(region.data(), sectorSize)) {
        result.bootSector.assign(region.begin(), region.begin() + sectorSize);
        return result;
    }
    const bool wasExFat = mainUnreadable != start && CExFatDBR::HasName(region.data());
    if (mainUnreadable >= 0) {
        result.mainProblem = "read error at sector " + std::to_string(mainUnreadable);
    } else if (wasExFat) {
        result.mainProblem = "its checksum does not match";
    } else {
        result.mainProblem = "it holds no exFAT boot sector";
    }
    const int64_t backupUnreadable =
        FirstUnreadable(device, start + kExFatBackupBootRegion, region);
    if (backupUnreadable < 0 && IsSoundExFatBootRegion(region.data(), sectorSize)) {
        result.bootSector.assign(region.begin(), region.begin() + sectorSize);
        result.fromBackup = true;
    }
    result.unreadable = mainUnreadable >= 0 && backupUnreadable >= 0;
    return result;
}
