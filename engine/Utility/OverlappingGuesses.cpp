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

// Whether a file written at `time` is known to be older than one written at
// `other` (0: time unknown, order unknown either way).
bool KnownOlder(uint64_t time, uint64_t other) {
    return time != 0 && time < other;
}

}  // namespace

std::vector<SettledGuess> SettleOverlappingGuesses(const std::vector<GuessedFile>& files,
                                                   WhenOrderUnknown unordered) {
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
    std::vector<bool> orderUnknown(files.size(), false);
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
        // A file loses the clusters a newer file covers. The newest files, when
        // more than one, and those of unknown time are in no known order.
        const uint64_t newest = std::prev(active.end())->first;
        const auto [from, to] = active.equal_range(newest);
        const bool orderKnown =
            active.begin()->first != 0 && std::all_of(from, to, [&](const auto& entry) {
                return sameAs[entry.second] == sameAs[from->second];
            });
        for (const auto& [time, file] : active) {
            if (KnownOlder(time, newest) ||
                (!orderKnown && unordered == WhenOrderUnknown::kAllLose))
                AddRange(lost[file], at, edges[e].cluster);
            else if (!orderKnown)
                orderUnknown[file] = true;
        }
    }

    std::vector<SettledGuess> settled(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        settled[i].orderUnknown = orderUnknown[i];
        if (lost[i].empty())
            continue;
        const ClusterRanges& ranges = lost[i];
        settled[i].runs = MarkOverwrittenClusters(
            *files[i].runs, [&ranges](uint64_t cluster) { return InRanges(ranges, cluster); },
            ranges.back().second);
    }
    return settled;
}
