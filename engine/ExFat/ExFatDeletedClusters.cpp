// Where the clusters of a deleted file lie, and which of them newer files took
// since. A file written in one piece has no FAT chain and needs no guess. A
// fragmented one had a chain: where the driver left it whole, it places the
// clusters as the entry places the first, a fact like a live file's chain; what
// is left of a chain broken since is followed as a guess. Some drivers clear it
// on delete: the clusters are then taken on from the first one over those the
// allocation bitmap marks free, the way the allocator handed them out. The
// guess ends (the copy comes out partial) wherever it could take another file's
// bytes: at the start of another file, at a chain cluster now in use, and right
// after the first cluster when there is no bitmap to tell free clusters from
// taken ones. Wherever it ends, it may have run over a deleted file whose entry
// is gone, written in turn with this one: past the first cluster it is a guess,
// never a fact. Either way, the file's clusters that the bitmap gives out now
// are marked overwritten, and those whose bits could not be read leave the copy
// unchecked.

#include <algorithm>
#include <vector>

#include "DataRunList.h"
#include "ExFatEntries.h"
#include "ExFatPartition.h"
#include "MapAgainstRecords.h"
#include "SectorReads.h"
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

void MergeClusterRanges(std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<uint64_t, uint64_t>> merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else if (range.first < range.second)
            merged.push_back(range);
    }
    ranges = std::move(merged);
}

bool CExFatPartition::LoadAllocationBitmap(IStorageDevice* device, uint32_t firstCluster,
                                           uint64_t length) {
    bitmap_.clear();
    unknownBits_.clear();
    unreadableMap_.clear();
    bitmapClusters_.clear();
    held_.clear();
    heldKnown_ = false;
    mapUnreadable_ = true;
    if (!device || firstCluster < 2 || firstCluster >= clusterBound || bytesPerCluster == 0)
        return false;
    const uint64_t needed = (uint64_t{clusterBound} - 2 + 7) / 8;
    const uint64_t bytes = std::min(length, needed);
    if (bytes == 0 || bytes > kLargestBitmapBytes)
        return false;
    std::vector<uint8_t> bitmap(size_t((bytes + bytesPerCluster - 1) / bytesPerCluster) *
                                bytesPerCluster);
    uint32_t cluster = firstCluster;
    size_t offset = 0;
    while (offset < bitmap.size() && cluster >= 2 && cluster < clusterBound) {
        const int64_t first = ConvertClusterNumToSector(cluster);
        bitmapClusters_.push_back(cluster);
        for (int64_t sector : ReadKeepingReadableSectors(*device, bitmap.data() + offset, first,
                                                         sectorsPerCluster)) {
            unreadableMap_.push_back(sector);
            const uint64_t from = offset + uint64_t(sector - first) * bytesPerSector;
            MarkBitsUnknown(from * 8, (from + bytesPerSector) * 8);
        }
        offset += bytesPerCluster;
        if (offset >= bitmap.size())
            break;
        // The bitmap is chained through the FAT like any file; without a FAT
        // it is taken to lie in one piece, as formatting leaves it.
        if (!IsValid()) {
            ++cluster;
            continue;
        }
        const std::optional<uint32_t> next = ReadEntry(cluster);
        if (!next)
            break;
        cluster = *next;
    }
    // What the chain does not reach of the bitmap is not known.
    MarkBitsUnknown(uint64_t{offset} * 8, uint64_t{bitmap.size()} * 8);
    bitmap.resize(size_t(bytes));
    bitmap_ = std::move(bitmap);
    mapUnreadable_ = !unknownBits_.empty() && unknownBits_.front().first == 0 &&
                     unknownBits_.front().second >= bytes * 8;
    if (mapUnreadable_)
        bitmap_.clear();
    return !mapUnreadable_;
}

void CExFatPartition::MarkBitsUnknown(uint64_t first, uint64_t end) {
    if (first >= end)
        return;
    // Ranges come in ascending order; neighbours merge.
    if (!unknownBits_.empty() && unknownBits_.back().second >= first)
        unknownBits_.back().second = std::max(unknownBits_.back().second, end);
    else
        unknownBits_.emplace_back(first, end);
}

std::vector<int64_t> CExFatPartition::CheckBitmapAgainst(
    std::vector<std::pair<uint64_t, uint64_t>> inUse,
    const std::vector<std::pair<uint64_t, uint64_t>>* holders) {
    for (uint32_t cluster : bitmapClusters_)
        inUse.emplace_back(cluster, uint64_t{cluster} + 1);
    if (rootCluster >= 2 && rootCluster < clusterBound)
        inUse.emplace_back(rootCluster, uint64_t{rootCluster} + 1);
    MergeClusterRanges(inUse);
    if (holders) {
        held_ = inUse;
        held_.insert(held_.end(), holders->begin(), holders->end());
        MergeClusterRanges(held_);
        heldKnown_ = true;
    }
    if (bitmap_.empty() || bytesPerSector == 0 || bytesPerCluster == 0)
        return {};
    // Bit i maps cluster i + 2; bits past the heap map no cluster.
    const uint64_t mapped = uint64_t{bitmap_.size()} * 8;
    const uint64_t heapBits = std::min<uint64_t>(mapped, HeapEnd() > 2 ? HeapEnd() - 2 : 0);
    HeldClusters held(heapBits, MapBitOrder::kLowestFirst);
    for (const auto& [first, end] : holders ? held_ : inUse) {
        const uint64_t from = std::max<uint64_t>(first, 2);
        if (end > from)
            held.Hold(from - 2, end - from);
    }
    const uint64_t bitsPerSector = uint64_t{bytesPerSector} * 8;
    std::vector<uint64_t> failing;  // bitmap sectors, ascending
    for (uint64_t index = 0; index * bitsPerSector < heapBits; ++index) {
        const uint64_t first = index * bytesPerSector;
        const uint64_t count = std::min<uint64_t>(bytesPerSector, bitmap_.size() - first);
        if (!AnyBitUnknown(first * 8, (first + count) * 8) &&
            MapContradictsRecords(bitmap_.data() + first, first, count, held, heapBits,
                                  holders != nullptr)) {
            failing.push_back(index);
        }
    }
    std::sort(failing.begin(), failing.end());
    failing.erase(std::unique(failing.begin(), failing.end()), failing.end());
    std::vector<int64_t> sectors;
    for (uint64_t index : failing) {
        unknownBits_.emplace_back(index * bitsPerSector, (index + 1) * bitsPerSector);
        const uint64_t offset = index * bytesPerSector;
        const size_t held = size_t(offset / bytesPerCluster);
        if (held < bitmapClusters_.size()) {
            sectors.push_back(ConvertClusterNumToSector(bitmapClusters_[held]) +
                              int64_t((offset % bytesPerCluster) / bytesPerSector));
        }
    }
    MergeClusterRanges(unknownBits_);
    return sectors;
}

bool CExFatPartition::IsHeld(uint32_t cluster) const {
    const auto after =
        std::upper_bound(held_.begin(), held_.end(), uint64_t{cluster},
                         [](uint64_t value, const std::pair<uint64_t, uint64_t>& range) {
                             return value < range.first;
                         });
    return after != held_.begin() && cluster < std::prev(after)->second;
}

bool CExFatPartition::AnyBitUnknown(uint64_t first, uint64_t end) const {
    const auto after =
        std::upper_bound(unknownBits_.begin(), unknownBits_.end(), first,
                         [](uint64_t value, const std::pair<uint64_t, uint64_t>& range) {
                             return value < range.first;
                         });
    return (after != unknownBits_.begin() && first < std::prev(after)->second) ||
           (after != unknownBits_.end() && after->first < end);
}

CExFatPartition::Allocation CExFatPartition::AllocationOf(uint32_t cluster) const {
    if (cluster < 2)
        return Allocation::kFree;
    const uint64_t bit = uint64_t{cluster} - 2;
    if (mapUnreadable_ || AnyBitUnknown(bit, bit + 1))
        return Allocation::kUnknown;
    const bool used = bit / 8 < bitmap_.size() && (bitmap_[bit / 8] >> (bit % 8)) & 1;
    return used ? Allocation::kInUse : Allocation::kFree;
}

bool CExFatPartition::HasUnknownAllocation(IDataRunList& runs) const {
    if (mapUnreadable_)
        return true;
    // Extents count clusters from cluster 2, as the bitmap's bits do.
    for (DataRun* run = runs.GetFirst(); run != nullptr; run = runs.GetNext()) {
        if (run->firstCluster < 0 || run->clusterCount == 0)
            continue;
        const auto first = static_cast<uint64_t>(run->firstCluster);
        if (AnyBitUnknown(first, first + run->clusterCount))
            return true;
    }
    return false;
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
    return bit / 8 < bitmap_.size() &&
           AllocationOf(static_cast<uint32_t>(bit + 2)) == Allocation::kFree;
}

CExFatPartition::Allocation CExFatPartition::AllocationOfSector(int64_t sector) const {
    if ((bitmap_.empty() && !mapUnreadable_) || sector < startSector || sectorsPerCluster == 0)
        return Allocation::kFree;
    if (sector < dataStartSector)
        return Allocation::kInUse;
    const int64_t cluster = (sector - dataStartSector) / sectorsPerCluster + 2;
    return cluster < clusterBound ? AllocationOf(static_cast<uint32_t>(cluster))
                                  : Allocation::kFree;
}

bool CExFatPartition::MarkClustersTakenBy(IDataRunList*& runs, const CExFatPartition& newer) const {
    if ((newer.bitmap_.empty() && !newer.mapUnreadable_) || clusterBound <= 2 ||
        newer.sectorsPerCluster == 0) {
        return false;
    }
    const int64_t spc = sectorsPerCluster;
    const int64_t newerSpc = newer.sectorsPerCluster;
    bool unknown = false;
    const auto taken = [&](uint64_t bit) {
        const int64_t first = dataStartSector + static_cast<int64_t>(bit) * spc;
        // One look per cluster of the newer volume.
        for (int64_t sector = first; sector < first + spc;) {
            const Allocation allocation = newer.AllocationOfSector(sector);
            if (allocation == Allocation::kInUse)
                return true;
            unknown = unknown || allocation == Allocation::kUnknown;
            const int64_t into = sector - newer.dataStartSector;
            sector += into >= 0 ? newerSpc - into % newerSpc : 1;
        }
        return false;
    };
    KeepMarked(runs, MarkOverwrittenClusters(*runs, taken, clusterBound - 2));
    return unknown;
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
        if (file->noFatChain || FollowIntactChain(nullptr, *file))
            continue;
        const DeletedGuess guess = GuessDeleted(nullptr, *file);
        if (guess.end == GuessEnd::AtAnotherFile)
            contested.insert(guess.stop);
    }
    contested_ = std::move(contested);
}

void CExFatPartition::ClearGuessData() {
    bitmap_ = {};
    unknownBits_ = {};
    unreadableMap_ = {};
    bitmapClusters_ = {};
    mapUnreadable_ = false;
    held_ = {};
    heldKnown_ = false;
    starts_ = {};
    contested_.clear();
}

bool CExFatPartition::FollowIntactChain(IDataRunList* list, const _tagFileBaseInfo& file) {
    const uint32_t heapEnd = HeapEnd();
    if (!IsValid() || (bitmap_.empty() && !mapUnreadable_) || file.noFatChain ||
        file.dataLength <= 0 || bytesPerCluster == 0 || heapEnd <= 2)
        return false;
    const uint64_t clusters = (uint64_t(file.dataLength) + bytesPerCluster - 1) / bytesPerCluster;
    if (clusters > heapEnd - 2)
        return false;
    // A chain ends on its end mark after exactly the file's clusters, so a
    // loop never passes: each of its clusters links on.
    std::vector<uint32_t> chain;
    uint32_t cluster = file.firstCluster;
    for (uint64_t i = 0; i < clusters; ++i) {
        if (cluster < 2 || cluster >= heapEnd)
            return false;
        // Where the bitmap was checked against the records, a bit it could
        // not tell is settled by them; a cluster in use is a live file's.
        const Allocation allocation = AllocationOf(cluster);
        if (allocation == Allocation::kInUse ||
            (allocation == Allocation::kUnknown && !heldKnown_) || (heldKnown_ && IsHeld(cluster)))
            return false;
        chain.push_back(cluster);
        const std::optional<uint32_t> entry = ReadEntry(cluster);
        if (!entry || (i + 1 == clusters) != (*entry == kChainEnd))
            return false;
        cluster = *entry;
    }
    for (uint32_t link : chain) {
        if (list) {
            const DataRun run(int64_t{link} - 2, 1);
            list->AddDataRun(&run);
        }
    }
    return true;
}

CExFatPartition::DeletedGuess CExFatPartition::GuessDeleted(IDataRunList* list,
                                                            const _tagFileBaseInfo& file) {
    DeletedGuess guess;
    auto add = [list](uint32_t cluster) {
        if (list) {
            const DataRun run(int64_t{cluster} - 2, 1);
            list->AddDataRun(&run);
        }
    };
    uint32_t cluster = file.firstCluster;
    if (file.dataLength <= 0 || bytesPerCluster == 0 || cluster < 2 || cluster >= clusterBound)
        return guess;
    uint64_t left = (uint64_t(file.dataLength) + bytesPerCluster - 1) / bytesPerCluster;
    bool followFat = IsValid();
    bool guessing = false;  // past what the FAT still says of the chain
    std::unordered_set<uint32_t> walked{cluster};
    const bool contested = contested_.count(cluster) != 0;
    for (;;) {
        add(cluster);
        guess.guessed = guessing;
        if (--left == 0) {
            guess.end = GuessEnd::Covered;
            return guess;
        }
        if (contested)
            return guess;
        uint32_t next = 0;
        if (followFat) {
            // A chain the driver left in the FAT is followed while its
            // clusters are still free.
            const std::optional<uint32_t> entry = ReadEntry(cluster);
            if (!entry) {
                // Whether a chain goes on from here is not known.
                guess.unchecked = true;
                followFat = false;
            } else if (*entry == 0) {
                followFat = false;
            } else if (*entry < 2 || *entry > kExFatLastCluster || *entry >= clusterBound ||
                       !walked.insert(*entry).second || IsInUse(*entry)) {
                return guess;
            } else {
                next = *entry;
            }
        }
        if (next == 0) {
            if (bitmap_.empty())
                return guess;
            guessing = true;
            next = cluster + 1;
            while (next < clusterBound && IsInUse(next))
                ++next;
            if (next >= clusterBound)
                return guess;
        }
        guess.unchecked = guess.unchecked || AllocationOf(next) == Allocation::kUnknown;
        if (IsStartOfAFile(next)) {
            guess.end = GuessEnd::AtAnotherFile;
            guess.stop = next;
            return guess;
        }
        cluster = next;
    }
}
