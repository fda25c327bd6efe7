#include "ExFatFollowingCluster.h"

#include <algorithm>

#include "DataRunList.h"
#include "ExFatPartition.h"

void CExFatFollowingCluster::Claim(IDataRunList& runs) {
    // Extents count clusters from cluster 2.
    for (DataRun* run = runs.GetFirst(); run != nullptr; run = runs.GetNext()) {
        if (run->firstCluster >= 0 && run->clusterCount > 0)
            Claim(static_cast<uint32_t>(run->firstCluster + 2), run->clusterCount);
    }
}

void CExFatFollowingCluster::Claim(uint32_t firstCluster, uint64_t count) {
    claimed_.emplace_back(firstCluster, uint64_t{firstCluster} + count);
    merged_ = false;
}

void CExFatFollowingCluster::Merge() {
    if (merged_)
        return;
    MergeClusterRanges(claimed_);
    merged_ = true;
}

std::optional<uint32_t> CExFatFollowingCluster::After(uint32_t last, const CExFatPartition& volume,
                                                      const std::set<uint32_t>& read) {
    Merge();
    // Merged ranges are ordered by their ends too.
    auto claim = std::partition_point(claimed_.begin(), claimed_.end(), [last](const auto& range) {
        return range.second <= uint64_t{last} + 1;
    });
    for (uint64_t cluster = uint64_t{last} + 1; cluster < volume.clusterBound;) {
        while (claim != claimed_.end() && claim->second <= cluster)
            ++claim;
        if (claim != claimed_.end() && claim->first <= cluster) {
            cluster = claim->second;
            continue;
        }
        const auto next = static_cast<uint32_t>(cluster++);
        if (read.count(next))
            continue;
        switch (volume.AllocationOf(next)) {
            case CExFatPartition::Allocation::kFree:
                continue;
            case CExFatPartition::Allocation::kInUse:
                return next;
            case CExFatPartition::Allocation::kUnknown:
                return std::nullopt;
        }
    }
    return std::nullopt;
}
