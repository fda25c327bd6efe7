#include "HFSPlusReadDamage.h"

#include <utility>

void HFSPlusReadDamage::Note(const std::string& structure, uint64_t sector, bool inPart,
                             const std::string& cost, const std::string& identity) {
    Add({structure, sector, inPart, cost, {}}, identity.empty() ? structure : identity);
}

void HFSPlusReadDamage::NoteUntrusted(const std::string& structure, uint64_t sector,
                                      const std::string& why, const std::string& cost) {
    Add({structure, sector, false, cost, why}, structure + " at " + std::to_string(sector));
}

void HFSPlusReadDamage::Add(Entry entry, const std::string& identity) {
    if (!seen_.insert(identity).second)
        return;
    if (entries_.size() >= kMostNamed) {
        ++unnamed_;
        return;
    }
    entries_.push_back(std::move(entry));
}

bool HFSPlusReadDamage::Mentions(const std::string& prefix) const {
    const auto at = seen_.lower_bound(prefix);
    return at != seen_.end() && at->compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> HFSPlusReadDamage::Take(uint64_t sectorBase) {
    std::vector<std::string> notes;
    for (; taken_ < entries_.size(); ++taken_) {
        const Entry& entry = entries_[taken_];
        const std::string how = !entry.why.empty() ? " " + entry.why + "; "
                                : entry.inPart     ? " could not be read in part; "
                                                   : " could not be read; ";
        notes.push_back(entry.structure + " (sector " + std::to_string(sectorBase + entry.sector) +
                        ")" + how + entry.cost);
    }
    if (unnamed_ > unnamedTold_) {
        unnamedTold_ = unnamed_;
        notes.push_back(std::to_string(unnamed_) + " more parts of the HFS+ volume's structures " +
                        "could not be read; what they held is lost");
    }
    return notes;
}
