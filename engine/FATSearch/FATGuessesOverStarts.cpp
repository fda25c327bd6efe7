#include "FATGuessesOverStarts.h"

#include <algorithm>
#include <map>
#include <utility>

#include "DataRunList.h"
#include "FATClusterRanges.h"

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;  // first, count

Ranges RangesOf(IDataRunList* runs) {
    Ranges ranges;
    for (DataRun* run = runs ? runs->GetFirst() : nullptr; run; run = runs->GetNext()) {
        if (run->firstCluster >= 0 && run->clusterCount > 0)
            ranges.emplace_back(static_cast<uint64_t>(run->firstCluster), run->clusterCount);
    }
    return ranges;
}

CFATClusterRanges SetOf(const Ranges& ranges) {
    CFATClusterRanges set;
    for (const auto& [first, count] : ranges)
        set.Add(first, count);
    return set;
}

// `ranges` without the clusters in `removed`, as a new list.
IDataRunList* Without(const Ranges& ranges, const CFATClusterRanges& removed) {
    IDataRunList* list = CreateDataRunList();
    for (const auto& [first, count] : ranges) {
        for (uint64_t cluster = first; cluster < first + count; ++cluster) {
            if (removed.Contains(cluster))
                continue;
            const DataRun run(static_cast<int64_t>(cluster), 1);
            list->AddDataRun(&run);
        }
    }
    return list;
}

}  // namespace

GuessesOverStarts FindGuessesOverStarts(const std::vector<GuessedFile>& files,
                                        const std::vector<int64_t>& starts,
                                        const std::vector<bool>& copied) {
    const size_t count = files.size();
    std::vector<Ranges> ranges(count);
    std::multimap<uint64_t, size_t> byStart;
    for (size_t i = 0; i < count; ++i) {
        ranges[i] = RangesOf(files[i].runs);
        if (starts[i] >= 0)
            byStart.emplace(static_cast<uint64_t>(starts[i]), i);
    }
    GuessesOverStarts found{std::vector<bool>(count, false),
                            std::vector<IDataRunList*>(count, nullptr)};
    // A claim (a file whose start newer data took) is weighed the same way:
    // that file, too, may have gone around the older one.
    for (size_t newer = 0; newer < count; ++newer) {
        if (ranges[newer].empty())
            continue;
        // Where the file's guess begins, its own entry's start; a claim begins
        // past that start, which newer data took.
        const int64_t own =
            copied[newer] ? static_cast<int64_t>(ranges[newer].front().first) : starts[newer];
        CFATClusterRanges removed;
        bool removes = false;
        for (const auto& [first, length] : ranges[newer]) {
            for (auto at = byStart.lower_bound(first);
                 at != byStart.end() && at->first < first + length; ++at) {
                const size_t older = at->second;
                // A start listed twice is one entry; an order not known is
                // settled as such with the other guesses.
                if (static_cast<int64_t>(at->first) == own || files[older].writtenAt == 0 ||
                    files[older].writtenAt >= files[newer].writtenAt) {
                    continue;
                }
                found.doubtful[newer] = found.doubtful[newer] || copied[newer];
                found.doubtful[older] = true;
                removes = true;
                for (const auto& [olderFirst, olderCount] : ranges[older])
                    removed.Add(olderFirst, olderCount);
            }
        }
        if (removes)
            found.claims[newer] = Without(ranges[newer], removed);
    }
    return found;
}

IDataRunList* CarrySettledClaim(IDataRunList& runs, IDataRunList& claim,
                                IDataRunList& settledClaim) {
    const Ranges claimed = RangesOf(&claim);
    const CFATClusterRanges inClaim = SetOf(claimed);
    const CFATClusterRanges kept = SetOf(RangesOf(&settledClaim));
    uint64_t end = 0;
    for (const auto& [first, count] : claimed)
        end = std::max(end, first + count);
    return MarkOverwrittenClusters(
        runs,
        [&](uint64_t cluster) { return inClaim.Contains(cluster) && !kept.Contains(cluster); },
        end);
}
