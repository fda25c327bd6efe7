#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "DirectoryTree.h"

// The files a complete scan has found so far, as its tree sink is told of
// them. Three sources overlap: the files the trees took, the carved files
// sized and waiting (some of which a FAT or HFS+ volume lists when the scan
// ends, and the scan then drops as known), and the files a file system met
// in its folders during the walk, which it lists when the scan ends. Each
// searcher counts the larger of the files it met and those it listed; the
// carved files waiting count against those of the volumes that may list
// them, the larger of the two. Below what the scan ends up listing, the
// count is told as it rises, and never falls.
class FoundCountLedger {
public:
    // Counts from nothing, telling `sink` (may be null).
    void Reset(IDrirectoryTree* sink);
    void Change(_tagSearcherType type, FoundChange how, int64_t change);

private:
    struct Tally {
        int64_t expected = 0;
        int64_t listed = 0;
    };

    int64_t Estimate() const;

    std::mutex lock_;
    IDrirectoryTree* sink_ = nullptr;  // not owned
    std::map<_tagSearcherType, Tally> tallies_;
    int64_t waiting_ = 0;
    int64_t told_ = 0;
};
