/*
 * Tallies the bytes a copy lost or wrote under doubt, per Reason, along with flags for losses of
 * unknown size and the earliest offset where content fails. Sums saturate at INT64_MAX. Text names
 * the first reason, in enum order, that has bytes or a flag. MeasureExtents walks a file's data
 * runs up to its size, recording the overwritten bytes and the unknown ranges that
 * ExtentReach::UnlocatedAt later looks up.
 */
#include "CopyLosses.h"

#include <algorithm>

#include "DataRunList.h"

namespace {

// Indexed by Reason, so this must stay in the enum's order.
constexpr const char* kReasonWords[CopyLosses::kReasonCount] = {
    "overwritten by newer data",
    "parts could not be read from the source (left as zeros)",
    "parts the file system no longer locates (not written)",
    "its content does not check",
    "placement guessed",
    "its content cannot confirm where it lies",
    "could not be checked against the allocation map",
    "end not found",
};

}  // namespace

void CopyLosses::Add(Reason reason, int64_t bytes) {
    // Zero or negative counts are ignored, and the sum saturates instead of overflowing.
    if (bytes > 0)
        bytes_[reason] = bytes > INT64_MAX - bytes_[reason] ? INT64_MAX : bytes_[reason] + bytes;
}

void CopyLosses::AddUnmeasured(Reason reason) {
    unmeasured_[reason] = true;
}

void CopyLosses::AddDoubt(PlacementDoubt doubt, int64_t bytes) {
    if (doubt == PlacementDoubt::kGuessed)
        Add(kGuessed, bytes);
    else if (doubt == PlacementDoubt::kUnchecked)
        Add(kUnchecked, bytes);
}

void CopyLosses::AddContentFails(int64_t offset, int64_t bytes) {
    if (bytes <= 0)
        return;
    Add(kContentFails, bytes);
    // -1 means no failure has been recorded yet. After that, the smallest offset seen wins.
    contentFailsAt_ = contentFailsAt_ < 0 ? offset : std::min(contentFailsAt_, offset);
}

int64_t CopyLosses::Total() const {
    int64_t total = 0;
    for (int reason = 0; reason < kReasonCount; ++reason) {
        // These reasons count bytes that were written, not lost, so they stay out of the total.
        if (reason == kContentFails || reason == kGuessed || reason == kUnconfirmed ||
            reason == kUnchecked)
            continue;
        const int64_t bytes = bytes_[reason];
        total = bytes > INT64_MAX - total ? INT64_MAX : total + bytes;
    }
    return total;
}

bool CopyLosses::Unmeasured() const {
    // Content that does not check loses no bytes of its own.
    for (int reason = 0; reason < kReasonCount; ++reason) {
        if (unmeasured_[reason] && reason != kContentFails)
            return true;
    }
    return false;
}

std::string CopyLosses::Text() const {
    for (int reason = 0; reason < kReasonCount; ++reason) {
        if (reason == kContentFails && bytes_[reason] > 0)
            return std::string(kReasonWords[reason]) + " (from byte " +
                   std::to_string(contentFailsAt_) + ")";
        // An unmeasured kContentFails with no bytes reaches here and prints its words without an
        // offset.
        if (bytes_[reason] > 0 || unmeasured_[reason])
            return kReasonWords[reason];
    }
    return {};
}

ExtentReach MeasureExtents(IDataRunList& runs, uint32_t clusterBytes, int64_t size) {
    ExtentReach reach;
    if (clusterBytes == 0)
        return reach;
    for (DataRun* run = runs.GetFirst(); run != nullptr; run = runs.GetNext()) {
        if (reach.end >= size) {
            // Once the size is reached, later runs only raise the flag for an unknown run past the
            // size.
            reach.unlocatedPastSize |= run->firstCluster == kUnknownDataRun;
            continue;
        }
        const uint64_t left = static_cast<uint64_t>(size - reach.end);
        // The count is capped near the bytes left so the product cannot overflow. For example,
        // with 4096-byte clusters, 10000 bytes left and a 100-cluster run: 3 clusters, 12288
        // bytes, clipped to 10000.
        const uint64_t clusters = std::min(run->clusterCount, left / clusterBytes + 1);
        const auto inside = static_cast<int64_t>(std::min(clusters * clusterBytes, left));
        if (run->firstCluster == kOverwrittenDataRun)
            reach.overwritten += inside;
        if (run->firstCluster == kUnknownDataRun)
            reach.unlocated.emplace_back(reach.end, reach.end + inside);
        reach.end += inside;
    }
    return reach;
}

int64_t ExtentReach::UnlocatedAt(int64_t from, int64_t to) const {
    for (const auto& [first, last] : unlocated) {
        // For example, the range [8192, 20480) with from 10000 and to 16384 gives 6384. A to below
        // from gives 0.
        if (first <= from && from < last)
            return std::max<int64_t>(0, std::min(to, last) - from);
    }
    return 0;
}
