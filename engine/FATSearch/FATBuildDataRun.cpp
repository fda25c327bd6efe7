#include "FATBuildDataRun.h"

#include <cassert>

#include "DataRunList.h"
#include "FATClusterRanges.h"
#include "FATTable.h"

namespace {

// Raises `doubt` to `raised` unless it already holds the greater doubt: a
// guess outweighs an unchecked map.
void Raise(PlacementDoubt* doubt, PlacementDoubt raised) {
    if (doubt != nullptr && *doubt != PlacementDoubt::kGuessed)
        *doubt = raised;
}

}  // namespace

CFATBuildDataRun::CFATBuildDataRun(IFATTable* table, uint32_t clusterBytes, uint64_t clusterEnd)
    : table_(table), clusterBytes_(clusterBytes), clusterEnd_(clusterEnd) {}

IDataRunList* CFATBuildDataRun::BuildDataRunList(uint32_t firstCluster, int64_t size, int deleted,
                                                 PlacementDoubt* doubt) {
    if (!table_ || clusterEnd_ <= 2 || clusterBytes_ == 0 || firstCluster < 2) {
        return nullptr;
    }
    if (!deleted) {
        bool guessed = false;
        IDataRunList* list = BuildExistingFileDataRunList(firstCluster, size, guessed);
        if (list && guessed)
            Raise(doubt, PlacementDoubt::kGuessed);
        return list;
    }
    IDataRunList* list = CreateDataRunList();
    if (BuildDeleteFileDataRunList(list, firstCluster, size, table_, clusterEnd_, clusterBytes_))
        Raise(doubt, PlacementDoubt::kUnchecked);
    if (!list->GetFirst()) {
        list->Release();
        return nullptr;
    }
    // Deleting a file frees its chain, so where it went on past its first
    // cluster nothing on the volume says: a file of a removed folder may have
    // lain between. Without a FAT nothing says even its first cluster was free.
    const DataRun* first = list->GetFirst();
    const bool oneCluster = first->clusterCount == 1 && list->GetNext() == nullptr;
    if (!oneCluster && first->firstCluster >= 0)
        Raise(doubt, PlacementDoubt::kGuessed);
    else if (!table_->HasTable())
        Raise(doubt, PlacementDoubt::kUnchecked);
    return list;
}

IDataRunList* CFATBuildDataRun::BuildExistingFileDataRunList(uint32_t firstCluster, int64_t size,
                                                             bool& guessed) {
    IDataRunList* list = CreateDataRunList();
    auto pastTheVolume = [&](const DataRun& run) {
        return static_cast<uint64_t>(run.firstCluster) + 2 + run.clusterCount > clusterEnd_;
    };
    DataRun run(int64_t{firstCluster} - 2, 1);
    int64_t covered = 0;
    uint32_t current = firstCluster;
    uint32_t runStart = firstCluster;
    CFATClusterRanges walked;  // the runs before the current one
    auto visited = [&](uint32_t cluster) {
        return (cluster >= runStart && cluster <= current) || walked.Contains(cluster);
    };
    // Every step moves to another cluster; a chain longer than the volume loops.
    for (uint64_t steps = 0; steps <= clusterEnd_; ++steps) {
        const uint32_t next = table_->GetNextCluster(current);
        if (next == kFATUnknownEntry) {
            // Where the chain goes from here no copy of the FAT could tell:
            // the rest of the file is located nowhere, never taken to follow on.
            if (pastTheVolume(run))
                break;
            list->AddDataRun(&run);
            covered += static_cast<int64_t>(run.clusterCount) * clusterBytes_;
            if (covered < size) {
                const DataRun rest(
                    kUnknownDataRun,
                    static_cast<uint64_t>((size - covered + clusterBytes_ - 1) / clusterBytes_));
                list->AddDataRun(&rest);
            }
            return list;
        }
        // A chain that leads back into itself is broken there (a damaged FAT);
        // like a chain that ends early, the rest is taken to follow on, a guess.
        const bool broken = next >= 2 && next <= kFATBadCluster && visited(next);
        if (next == current + 1 && !broken) {
            ++run.clusterCount;
            current = next;
            continue;
        }
        if (next < 2 || next > kFATBadCluster || broken) {
            const int64_t remaining = size - covered;
            DataRun sized = run;
            sized.clusterCount =
                remaining > 0 ? (remaining + clusterBytes_ - 1) / clusterBytes_ : 1;
            // A size the volume cannot hold is damage, not clusters that follow on.
            if (!pastTheVolume(sized)) {
                guessed = sized.clusterCount > run.clusterCount;
                run = sized;
            }
            if (pastTheVolume(run))
                break;
            list->AddDataRun(&run);
            return list;
        }
        if (pastTheVolume(run))
            break;
        list->AddDataRun(&run);
        walked.Add(runStart, run.clusterCount);
        covered += static_cast<int64_t>(run.clusterCount) * clusterBytes_;
        if (covered >= size) {
            return list;
        }
        run = DataRun(int64_t{next} - 2, 1);
        runStart = next;
        current = next;
    }
    list->Release();
    return nullptr;
}

bool CFATBuildDataRun::ChainFits(uint32_t firstCluster, int64_t size) const {
    if (!table_ || clusterBytes_ == 0 || firstCluster < 2 || size <= 0)
        return false;
    const int64_t clusters = (size + clusterBytes_ - 1) / clusterBytes_;
    uint32_t cluster = firstCluster;
    for (int64_t i = 1;; ++i) {
        const uint32_t next = table_->GetNextCluster(cluster);
        if (next == kFATUnknownEntry)
            return i > 1;  // the first entry unread says nothing
        if (i == clusters)
            return next >= kFATEndOfChain;
        if (next < 2 || next >= kFATBadCluster)
            return false;
        cluster = next;
    }
}

bool CFATBuildDataRun::InUse(uint32_t cluster) const {
    return table_ && IsEntryInUse(table_->GetNextCluster(cluster));
}

namespace {

// Lays `size` bytes one cluster at a time from `first` on over the clusters
// the FAT marks free (those whose entries no copy could read taken too, and
// said so), as the allocator handed them out: clusters in use were another
// file's then or are now, and are never the file's bytes. True when an
// unread entry was taken.
bool LayOverFreeClusters(IDataRunList* list, uint64_t first, int64_t size, IFATTable* table,
                         uint64_t clusterEnd, int64_t clusterBytes) {
    bool unchecked = false;
    auto inUse = [table, &unchecked](uint64_t cluster) {
        const uint32_t entry = table->GetNextCluster(static_cast<uint32_t>(cluster));
        unchecked = unchecked || entry == kFATUnknownEntry;
        return IsEntryInUse(entry);
    };
    uint64_t cluster = first;
    while (cluster < clusterEnd && inUse(cluster))
        ++cluster;
    for (int64_t covered = 0; cluster < clusterEnd;) {
        const DataRun run(static_cast<int64_t>(cluster) - 2, 1);
        list->AddDataRun(&run);
        covered += clusterBytes;
        if (covered >= size)
            break;
        do {
            ++cluster;
        } while (cluster < clusterEnd && inUse(cluster));
    }
    return unchecked;
}

}  // namespace

bool CFATBuildDataRun::BuildDeleteFileDataRunList(IDataRunList* list, uint32_t firstCluster,
                                                  int64_t size, IFATTable* table,
                                                  uint64_t clusterEnd, int64_t clusterBytes) {
    assert(table != nullptr && "pFATTable != NULL");
    assert(list != nullptr && "pDataRunList != NULL");
    if (firstCluster < 2 || firstCluster >= clusterEnd || clusterBytes <= 0 || size <= 0) {
        return false;
    }
    if (IsEntryInUse(table->GetNextCluster(firstCluster))) {
        // Newer data took the file's start; where the rest lay nothing tells.
        const DataRun taken(kOverwrittenDataRun,
                            static_cast<uint64_t>((size + clusterBytes - 1) / clusterBytes));
        list->AddDataRun(&taken);
        return false;
    }
    return LayOverFreeClusters(list, firstCluster, size, table, clusterEnd, clusterBytes);
}

IDataRunList* CFATBuildDataRun::BuildClaimPastTakenStart(uint32_t firstCluster,
                                                         int64_t size) const {
    if (!table_ || firstCluster < 2 || firstCluster >= clusterEnd_ || size <= 0)
        return nullptr;
    IDataRunList* claim = CreateDataRunList();
    const uint64_t count = static_cast<uint64_t>((size + clusterBytes_ - 1) / clusterBytes_);
    for (uint64_t cluster = firstCluster; cluster < clusterEnd_ && cluster < firstCluster + count;
         ++cluster) {
        if (!IsEntryInUse(table_->GetNextCluster(static_cast<uint32_t>(cluster)))) {
            const DataRun run(static_cast<int64_t>(cluster) - 2, 1);
            claim->AddDataRun(&run);
        }
    }
    if (!claim->GetFirst()) {
        claim->Release();
        return nullptr;
    }
    return claim;
}
