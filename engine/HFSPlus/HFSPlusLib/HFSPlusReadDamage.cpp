#include "HFSPlusReadDamage.h"

void HFSPlusReadDamage::Note(const std::string& structure, uint64_t sector, bool inPart,
                             const std::string& cost, const std::string& identity) {
    if (!seen_.insert(identity.empty() ? structure : identity).second)
        return;
    if (entries_.size() >= kMostNamed) {
        ++unnamed_;
        return;
    }
    entries_.push_back({structure, sector, inPart, cost});
}

bool HFSPlusReadDamage::Mentions(const std::string& prefix) const {
    const auto at = seen_.lower_bound(prefix);
    return at != seen_.end() && at->compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> HFSPlusReadDamage::Take(uint64_t sectorBase) {
    std::vector<std::string> notes;
    for (; taken_ < entries_.size(); ++taken_) {
        const Entry& entry = entries_[taken_];
        notes.push_back(entry.structure + " (sector " + std::to_string(sectorBase + entry.sector) +
                        ") could not be read" + (entry.inPart ? " in part; " : "; ") + entry.cost);
    }
    if (unnamed_ > unnamedTold_) {
        unnamedTold_ = unnamed_;
        notes.push_back(std::to_string(unnamed_) + " more parts of the HFS+ volume's structures " +
                        "could not be read; what they held is lost");
    }
    return notes;
}
