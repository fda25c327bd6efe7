#include "OverlappingGuesses.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "DataRunList.h"

namespace {

// A guessed run opening or closing (clusters are half-open: closes first).
struct Edge {
    uint64_t cluster = 0;
    bool opens = false;
    size_t file = 0;
    bool operator<(const Edge& other) const {
        return std::tie(cluster, opens) < std::tie(other.cluster, other.opens);
    }
};

using ClusterRanges = std::vector<std::pair<uint64_t, uint64_t>>;  // [first, end), ascending

void AddRange(ClusterRanges& ranges, uint64_t first, uint64_t end) {
    if (!ranges.empty() && ranges.back().second == first)
        ranges.back().second = end;
    else
        ranges.emplace_back(first, end);
}

bool InRanges(const ClusterRanges& ranges, uint64_t cluster) {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), cluster,
                                  [](uint64_t c, const auto& range) { return c < range.first; });
    return after != ranges.begin() && cluster < std::prev(after)->second;
}

// The file that owns clusters all `active` files cover: the only newest one
// (entries listed twice count once), or none when the order is not known.
constexpr size_t kNoOwner = SIZE_MAX;

size_t Owner(const std::multimap<uint64_t, size_t>& active, const std::vector<size_t>& sameAs) {
    if (active.begin()->first == 0)
        return kNoOwner;
    const auto [from, to] = active.equal_range(std::prev(active.end())->first);
    const size_t newest = sameAs[from->second];
    for (auto it = from; it != to; ++it) {
        if (sameAs[it->second] != newest)
            return kNoOwner;
    }
    return newest;
}

}  // namespace

std::vector<IDataRunList*> SettleOverlappingGuesses(const std::vector<GuessedFile>& files) {
    std::vector<Edge> edges;
    std::vector<size_t> sameAs(files.size());
    std::map<std::tuple<int64_t, int64_t, uint64_t>, size_t> firstListed;
    for (size_t i = 0; i < files.size(); ++i) {
        int64_t first = -1;
        if (files[i].runs) {
            IDataRunList& runs = *files[i].runs;
            for (DataRun* run = runs.GetFirst(); run != nullptr; run = runs.GetNext()) {
                if (run->firstCluster < 0 || run->clusterCount == 0 ||
                    run->clusterCount > UINT64_MAX - static_cast<uint64_t>(run->firstCluster))
                    continue;
                if (first < 0)
                    first = run->firstCluster;
                const auto start = static_cast<uint64_t>(run->firstCluster);
                edges.push_back({start, true, i});
                edges.push_back({start + run->clusterCount, false, i});
            }
        }
        sameAs[i] = firstListed.emplace(std::tuple(first, files[i].size, files[i].writtenAt), i)
                        .first->second;
    }
    std::sort(edges.begin(), edges.end());

    // Sweep the clusters: between two edges the same files cover every cluster.
    std::vector<ClusterRanges> lost(files.size());
    std::vector<uint32_t> openRuns(files.size(), 0);
    std::vector<std::multimap<uint64_t, size_t>::iterator> place(files.size());
    std::multimap<uint64_t, size_t> active;  // time -> file
    for (size_t e = 0; e < edges.size();) {
        const uint64_t at = edges[e].cluster;
        for (; e < edges.size() && edges[e].cluster == at; ++e) {
            const size_t file = edges[e].file;
            if (edges[e].opens && openRuns[file]++ == 0)
                place[file] = active.emplace(files[file].writtenAt, file);
            else if (!edges[e].opens && --openRuns[file] == 0)
                active.erase(place[file]);
        }
        if (active.size() < 2 || e == edges.size())
            continue;
        const bool oneFile = std::all_of(active.begin(), active.end(), [&](const auto& entry) {
            return sameAs[entry.second] == sameAs[active.begin()->second];
        });
        if (oneFile)
            continue;
        const size_t owner = Owner(active, sameAs);
        for (const auto& [time, file] : active) {
            if (sameAs[file] != owner)
                AddRange(lost[file], at, edges[e].cluster);
        }
    }

    std::vector<IDataRunList*> settled(files.size(), nullptr);
    for (size_t i = 0; i < files.size(); ++i) {
        if (lost[i].empty())
            continue;
        const ClusterRanges& ranges = lost[i];
        settled[i] = MarkOverwrittenClusters(
            *files[i].runs, [&ranges](uint64_t cluster) { return InRanges(ranges, cluster); },
            ranges.back().second);
    }
    return settled;
}
