#include "ExFatVolumeAnalyzer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ExFatBootRegion.h"
#include "ExFatBootSector.h"
#include "ExFatEntries.h"
#include "ExFatNames.h"
#include "ExFatPartition.h"
#include "LittleEndian.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

// The label lies among the first entries of the root; a root is read this far
// at most, so a looping chain ends.
constexpr uint32_t kLabelSearchBytes = 256 * 1024;

// The label entry of the root folder, empty when there is none or it cannot be read.
std::string ReadLabel(IStorageDevice* device, uint64_t start, const CExFatDBR& dbr) {
    CExFatPartition volume;
    volume.bytesPerSector = dbr.GetSectorSize();
    volume.sectorsPerCluster = dbr.GetSectorsPerCluster();
    volume.bytesPerCluster = volume.bytesPerSector * volume.sectorsPerCluster;
    volume.dataStartSector = static_cast<int64_t>(start + dbr.GetClusterHeapOffset());
    volume.clusterBound = dbr.GetClusterCount() + 2;
    std::vector<uint8_t> cluster(volume.bytesPerCluster);
    uint32_t current = dbr.GetRootCluster();
    for (uint32_t read = 0;
         read < kLabelSearchBytes && current >= 2 && current <= kExFatLastCluster;
         read += volume.bytesPerCluster) {
        const int64_t first = volume.ConvertClusterNumToSector(current);
        const std::vector<int64_t> unreadable =
            ReadKeepingReadableSectors(*device, cluster.data(), first, volume.sectorsPerCluster);
        for (uint32_t offset = 0; offset < cluster.size(); offset += kExFatEntrySize) {
            // What could not be read is passed over, not taken for the folder's end.
            const int64_t sector = first + offset / volume.bytesPerSector;
            if (std::binary_search(unreadable.begin(), unreadable.end(), sector))
                continue;
            const uint8_t* entry = cluster.data() + offset;
            if (entry[0] == kExFatEndOfFolder)
                return {};
            if (entry[0] == kExFatLabel && IsValidLabelEntry(entry))
                return CExFatNameConverter().ToUtf8(entry + 2, entry[1]);
        }
        if (!volume.IsValid()) {
            volume.CreateFatTable(device, static_cast<int64_t>(start + dbr.GetFatOffset()),
                                  dbr.GetFatLength());
        }
        current = volume.GetNextCluster(current, 0);
    }
    return {};
}

// Where a root folder is looked for when neither boot region can be read:
// formatters put it near the start, after the FAT.
constexpr int64_t kRootSearchBytes = 64 << 20;
constexpr int64_t kRootSearchPieceSectors = 2048;
constexpr uint32_t kRootHeadEntries = 4;

// Whether the sector begins as a formatter begins a root folder: the
// allocation bitmap's and the up-case table's entries among its first,
// with at most the volume label's before them. Sets `label` from the label
// entry when there is one.
bool BeginsExFatRoot(const uint8_t* sector, std::string& label) {
    bool bitmap = false;
    bool upCase = false;
    std::string found;
    for (uint32_t i = 0; i < kRootHeadEntries && !(bitmap && upCase); ++i) {
        const uint8_t* entry = sector + size_t(i) * kExFatEntrySize;
        if (entry[0] == kExFatBitmap && ReadLE32(entry + 20) >= 2 && ReadLE32(entry + 24) > 0) {
            bitmap = true;
        } else if (entry[0] == kExFatUpCase && ReadLE32(entry + 20) >= 2 &&
                   ReadLE32(entry + 24) > 0) {
            upCase = true;
        } else if ((entry[0] == kExFatLabel || entry[0] == ExFatBaseType(kExFatLabel)) &&
                   IsValidLabelEntry(entry)) {
            if (entry[0] == kExFatLabel)
                found = CExFatNameConverter().ToUtf8(entry + 2, entry[1]);
        } else {
            return false;
        }
    }
    if (bitmap && upCase)
        label = found;
    return bitmap && upCase;
}

// Whether an exFAT root folder lies among the first sectors after the boot
// regions at `start`, which are lost; `label` its label.
bool FindsExFatRoot(IStorageDevice* device, int64_t start, std::string& label) {
    const uint32_t sectorSize = device->GetSectorSize();
    const int64_t end = std::min<int64_t>(device->GetTotalSectors(),
                                          start + kRootSearchBytes / int64_t{sectorSize});
    std::vector<uint8_t> piece(size_t(kRootSearchPieceSectors) * sectorSize);
    for (int64_t first = start + 2 * kExFatBootRegionSectors; first < end;
         first += kRootSearchPieceSectors) {
        const int64_t count = std::min(kRootSearchPieceSectors, end - first);
        const std::vector<int64_t> unreadable =
            ReadKeepingReadableSectors(*device, piece.data(), first, count);
        for (int64_t i = 0; i < count; ++i) {
            if (!std::binary_search(unreadable.begin(), unreadable.end(), first + i) &&
                BeginsExFatRoot(piece.data() + size_t(i) * sectorSize, label)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void CExFatVolumeAnalyer::GetLabel(char* buffer, int size) {
    if (!buffer || size < 1)
        return;
    size_t length = std::min(label_.size(), static_cast<size_t>(size - 1));
    while (length > 0 && length < label_.size() && (label_[length] & 0xC0) == 0x80)
        --length;
    std::memcpy(buffer, label_.data(), length);
    buffer[length] = '\0';
}

IVolumeAnalyze* CreateExfatVolumeAnalyze(IStorageDevice* device, unsigned long long startSector) {
    if (!device)
        return nullptr;
    const ExFatBootRead boot = ReadExFatBootRegion(device, static_cast<int64_t>(startSector));
    if (boot.bootSector.empty()) {
        // Neither boot region could be read, or both were wiped or
        // overwritten: the root folder tells.
        std::string label;
        if (!boot.lost || !FindsExFatRoot(device, static_cast<int64_t>(startSector), label))
            return nullptr;
        return new CExFatVolumeAnalyer(
            static_cast<uint64_t>(device->GetTotalSectors()) - startSector, label);
    }
    const CExFatDBR dbr(boot.bootSector.data());
    return new CExFatVolumeAnalyer(dbr.GetVolumeLength(), ReadLabel(device, startSector, dbr));
}
