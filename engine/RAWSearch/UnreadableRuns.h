#pragma once

// The sectors a raw search could not read, kept as runs: a failing disk
// loses a sector here and there, a dying one whole stretches.

#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

class UnreadableRuns {
public:
    bool Empty() const { return runs_.empty(); }
    void Clear() { runs_.clear(); }

    void Add(int64_t sector) {
        auto next = runs_.upper_bound(sector);
        if (next != runs_.begin()) {
            const auto before = std::prev(next);
            if (before->second > sector)
                return;
            if (before->second == sector) {
                before->second = sector + 1;
                if (next != runs_.end() && next->first == before->second) {
                    before->second = next->second;
                    runs_.erase(next);
                }
                return;
            }
        }
        int64_t end = sector + 1;
        if (next != runs_.end() && next->first == end) {
            end = next->second;
            runs_.erase(next);
        }
        runs_.emplace(sector, end);
    }

    // The first unreadable sector of [first, end), or -1.
    int64_t FirstIn(int64_t first, int64_t end) const {
        const auto next = runs_.upper_bound(first);
        if (next != runs_.begin() && std::prev(next)->second > first)
            return first < end ? first : -1;
        return next != runs_.end() && next->first < end ? next->first : -1;
    }

    // One past the run that holds `sector`; `sector` itself when readable.
    int64_t RunEnd(int64_t sector) const {
        const auto next = runs_.upper_bound(sector);
        if (next == runs_.begin())
            return sector;
        const auto before = std::prev(next);
        return before->second > sector ? before->second : sector;
    }

    bool Holds(int64_t sector) const { return RunEnd(sector) > sector; }

    // Appends the unreadable sectors of [first, end) to `out`, in order.
    void AppendIn(int64_t first, int64_t end, std::vector<int64_t>& out) const {
        for (int64_t at = FirstIn(first, end); at >= 0; at = FirstIn(at, end)) {
            const int64_t runEnd = RunEnd(at) < end ? RunEnd(at) : end;
            for (; at < runEnd; ++at)
                out.push_back(at);
        }
    }

private:
    std::map<int64_t, int64_t> runs_;  // first sector -> one past the last; apart
};
