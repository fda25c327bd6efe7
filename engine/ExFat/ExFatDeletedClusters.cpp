// Where the clusters of a deleted file lie, and which of them newer files
// took since. A file written in one piece has no FAT chain and needs no
// guess. A fragmented one had a chain, which some drivers clear on delete:
// its clusters are then taken on from the first one over those the
// allocation bitmap marks free, the way the allocator handed them out. The
// guess ends (the copy comes out partial) wherever it could take another
// file's bytes: at the start of another file, at a chain cluster now in use,
// and right after the first cluster when there is no bitmap to tell free
// clusters from taken ones. Either way, the file's clusters that the bitmap
// gives out now are marked overwritten.

#include <algorithm>

#include "DataRunList.h"
#include "ExFatEntries.h"
#include "ExFatPartition.h"
#include "StorageDevice.h"

namespace {

// A bitmap this large maps 512 Gi clusters; larger ones are not read.
constexpr uint64_t kLargestBitmapBytes = 64ull << 20;

// Puts the marked copy of `runs`, if any, in their place.
void KeepMarked(IDataRunList*& runs, IDataRunList* marked) {
    if (marked) {
        runs->Release();
        runs = marked;
    }
}

}  // namespace

bool CExFatPartition::LoadAllocationBitmap(IStorageDevice* device, uint32_t firstCluster,
                                           uint64_t length) {
    bitmap_.clear();
    if (!device || firstCluster < 2 || firstCluster >= clusterBound || bytesPerCluster == 0)
        return false;
    const uint64_t needed = (uint64_t{clusterBound} - 2 + 7) / 8;
    const uint64_t bytes = std::min(length, needed);
    if (bytes == 0 || bytes > kLargestBitmapBytes)
        return false;
    std::vector<uint8_t> bitmap(size_t((bytes + bytesPerCluster - 1) / bytesPerCluster) *
                                bytesPerCluster);
    uint32_t cluster = firstCluster;
    for (size_t offset = 0; offset < bitmap.size(); offset += bytesPerCluster) {
        if (cluster < 2 || cluster >= clusterBound ||
            !device->ReadSector(bitmap.data() + offset, ConvertClusterNumToSector(cluster),
                                sectorsPerCluster)) {
            return false;
        }
        // The bitmap is chained through the FAT like any file; without a FAT
        // it is taken to lie in one piece, as formatting leaves it.
        cluster = IsValid() ? GetNextCluster(cluster, 0) : cluster + 1;
    }
    bitmap.resize(size_t(bytes));
    bitmap_ = std::move(bitmap);
    return true;
}

bool CExFatPartition::IsInUse(uint32_t cluster) const {
    const uint64_t bit = uint64_t{cluster} - 2;
    return cluster >= 2 && bit / 8 < bitmap_.size() && (bitmap_[bit / 8] >> (bit % 8)) & 1;
}

void CExFatPartition::MarkReusedClusters(IDataRunList*& runs) const {
    if (bitmap_.empty() || clusterBound <= 2)
        return;
    // Extents count clusters from cluster 2, as the bitmap's bits do.
    const uint64_t mapped = std::min<uint64_t>(uint64_t{bitmap_.size()} * 8, clusterBound - 2);
    KeepMarked(runs,
               MarkOverwrittenClusters(
                   *runs, [this](uint64_t bit) { return IsInUse(uint32_t(bit + 2)); }, mapped));
}

bool CExFatPartition::LiesInFreeCluster(int64_t sector) const {
    if (sector < dataStartSector || sectorsPerCluster == 0)
        return false;
    const uint64_t bit = static_cast<uint64_t>(sector - dataStartSector) / sectorsPerCluster;
    return bit / 8 < bitmap_.size() && !IsInUse(static_cast<uint32_t>(bit + 2));
}

bool CExFatPartition::GivesOut(int64_t sector) const {
    if (bitmap_.empty() || sector < startSector || sectorsPerCluster == 0)
        return false;
    if (sector < dataStartSector)
        return true;
    const int64_t cluster = (sector - dataStartSector) / sectorsPerCluster + 2;
    return cluster < clusterBound && IsInUse(static_cast<uint32_t>(cluster));
}

void CExFatPartition::MarkClustersTakenBy(IDataRunList*& runs, const CExFatPartition& newer) const {
    if (newer.bitmap_.empty() || clusterBound <= 2 || newer.sectorsPerCluster == 0)
        return;
    const int64_t spc = sectorsPerCluster;
    const int64_t newerSpc = newer.sectorsPerCluster;
    const auto taken = [&](uint64_t bit) {
        const int64_t first = dataStartSector + static_cast<int64_t>(bit) * spc;
        // One look per cluster of the newer volume.
        for (int64_t sector = first; sector < first + spc;) {
            if (newer.GivesOut(sector))
                return true;
            const int64_t into = sector - newer.dataStartSector;
            sector += into >= 0 ? newerSpc - into % newerSpc : 1;
        }
        return false;
    };
    KeepMarked(runs, MarkOverwrittenClusters(*runs, taken, clusterBound - 2));
}

bool CExFatPartition::IsStartOfAFile(uint32_t cluster) const {
    return std::binary_search(starts_.begin(), starts_.end(), cluster);
}

void CExFatPartition::PrepareGuesses(std::vector<uint32_t> starts,
                                     const std::vector<const _tagFileBaseInfo*>& deleted) {
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    starts_ = std::move(starts);
    contested_.clear();
    std::unordered_set<uint32_t> contested;
    for (const _tagFileBaseInfo* file : deleted) {
        uint32_t stop = 0;
        if (!file->noFatChain && GuessDeleted(nullptr, *file, stop) == GuessEnd::AtAnotherFile)
            contested.insert(stop);
    }
    contested_ = std::move(contested);
}

void CExFatPartition::ClearGuessData() {
    bitmap_ = {};
    starts_ = {};
    contested_.clear();
}

CExFatPartition::GuessEnd CExFatPartition::GuessDeleted(IDataRunList* list,
                                                        const _tagFileBaseInfo& file,
                                                        uint32_t& stop) {
    auto add = [list](uint32_t cluster) {
        if (list) {
            const DataRun run(int64_t{cluster} - 2, 1);
            list->AddDataRun(&run);
        }
    };
    uint32_t cluster = file.firstCluster;
    if (file.dataLength <= 0 || bytesPerCluster == 0 || cluster < 2 || cluster >= clusterBound)
        return GuessEnd::Unknown;
    uint64_t left = (uint64_t(file.dataLength) + bytesPerCluster - 1) / bytesPerCluster;
    bool followFat = IsValid();
    std::unordered_set<uint32_t> walked{cluster};
    const bool contested = contested_.count(cluster) != 0;
    for (;;) {
        add(cluster);
        if (--left == 0)
            return GuessEnd::Covered;
        if (contested)
            return GuessEnd::Unknown;
        uint32_t next = 0;
        if (followFat) {
            // A chain the driver left in the FAT is followed while its
            // clusters are still free.
            const uint32_t entry = CFatTable::GetNextCluster(cluster);
            if (entry == 0) {
                followFat = false;
            } else if (entry < 2 || entry > kExFatLastCluster || entry >= clusterBound ||
                       !walked.insert(entry).second || IsInUse(entry)) {
                return GuessEnd::Unknown;
            } else {
                next = entry;
            }
        }
        if (next == 0) {
            if (bitmap_.empty())
                return GuessEnd::Unknown;
            next = cluster + 1;
            while (next < clusterBound && IsInUse(next))
                ++next;
            if (next >= clusterBound)
                return GuessEnd::Unknown;
        }
        if (IsStartOfAFile(next)) {
            stop = next;
            return GuessEnd::AtAnotherFile;
        }
        cluster = next;
    }
}
