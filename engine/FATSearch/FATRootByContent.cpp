#include "FATRootByContent.h"

#include <vector>

#include "FATCompleteFolderAnalyser.h"
#include "FATDirEntry.h"
#include "FATTable.h"
#include "SectorReads.h"

namespace {

// The root folder lies near the start of the data area: so many first
// sectors of clusters in use are read at most.
constexpr uint32_t kMaxSectorsRead = 4096;

// Entries up to the first never used, none of them "." or "..", among them
// the volume's label or a sub-folder of the root.
template <typename IsRootChild>
bool HoldsRootEntries(std::vector<uint8_t>& sector, IsRootChild isRootChild) {
    bool rootSays = false;
    for (size_t offset = 0; offset + kFATDirEntrySize <= sector.size();
         offset += kFATDirEntrySize) {
        CTempFATDirEntry entry(sector.data() + offset);
        if (entry.IsNeverUsed())
            return rootSays && offset > 0;
        if (!entry.IsValidFATDirEntry(1) || entry.IsSelfEntry() || entry.IsParentEntry())
            return false;
        if (rootSays || entry.IsErased() || entry.IsLongFileNameEntry())
            continue;
        rootSays = entry.IsVolumeLabel() ||
                   (entry.IsDirectory() && isRootChild(entry.GetFirstClusterNO()));
    }
    return rootSays;
}

}  // namespace

uint32_t FindFAT32RootByContent(const FATVolumeLayout& layout, IFATTable& table) {
    if (layout.device == nullptr || layout.sectorSize < kFATDirEntrySize)
        return 0;
    const uint64_t end = layout.ClusterEnd();
    std::vector<uint8_t> sector(layout.sectorSize);
    std::vector<uint8_t> child(layout.sectorSize);
    CFATFolderAnalyser analyser(layout.sectorSize);
    uint32_t reads = 0;
    auto readFirstSector = [&](uint64_t cluster, std::vector<uint8_t>& into) {
        ++reads;
        return ReadKeepingReadableSectors(*layout.device, into.data(),
                                          layout.ClusterToSector(cluster), 1)
            .empty();
    };
    // A sub-folder of the root: its "." names itself, its ".." the root (0).
    auto isRootChild = [&](uint64_t cluster) {
        return cluster >= 2 && cluster < end && readFirstSector(cluster, child) &&
               analyser.AnalyseSector(child.data()) &&
               analyser.GetKind() == CFATFolderAnalyser::kSubFolderFirstSector &&
               analyser.GetDotCluster() == cluster && analyser.GetDotDotCluster() == 0;
    };
    for (uint64_t cluster = 2; cluster < end && reads < kMaxSectorsRead; ++cluster) {
        if (table.HasTable() && !IsEntryInUse(table.GetNextCluster(static_cast<uint32_t>(cluster))))
            continue;
        if (readFirstSector(cluster, sector) && HoldsRootEntries(sector, isRootChild))
            return static_cast<uint32_t>(cluster);
    }
    return 0;
}
