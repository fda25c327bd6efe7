#include "FoundCountLedger.h"

#include <algorithm>

namespace {

// The volumes whose files a carved file waiting may turn out to be.
bool MayListWaitingFiles(_tagSearcherType type) {
    return type == SEARCHER_FAT || type == SEARCHER_HFSPLUS;
}

}  // namespace

void FoundCountLedger::Reset(IDrirectoryTree* sink) {
    std::lock_guard hold(lock_);
    sink_ = sink;
    tallies_.clear();
    waiting_ = 0;
    told_ = 0;
}

void FoundCountLedger::Change(_tagSearcherType type, FoundChange how, int64_t change) {
    std::lock_guard hold(lock_);
    switch (how) {
        case FoundChange::kListed:
            tallies_[type].listed += change;
            break;
        case FoundChange::kWaiting:
            waiting_ += change;
            break;
        case FoundChange::kExpected:
            tallies_[type].expected += change;
            break;
    }
    // A file handed from one source to the next may leave one before it
    // reaches the other: the count waits for it rather than dip.
    const int64_t estimate = Estimate();
    if (estimate > told_ && sink_ != nullptr) {
        sink_->CountFound(estimate - told_);
        told_ = estimate;
    }
}

int64_t FoundCountLedger::Estimate() const {
    int64_t others = 0;
    int64_t listingWaiting = 0;
    for (const auto& [type, tally] : tallies_) {
        const int64_t files = std::max(tally.expected, tally.listed);
        (MayListWaitingFiles(type) ? listingWaiting : others) += files;
    }
    return others + std::max(waiting_, listingWaiting);
}
