#pragma once

#include <functional>
#include <map>
#include <vector>

#include "EngineTypes.h"

class ICompleteFileSystemSearchController;
class IQuickFileSystemSearchController;

using QuickSearcherFactory = std::function<IQuickFileSystemSearchController*()>;
using CompleteSearcherFactory = std::function<ICompleteFileSystemSearchController*()>;

struct CompleteSearcherEntry {
    _tagSearcherType type;
    CompleteSearcherFactory create;
};

// The searchers the scan controllers can make: one quick searcher per volume
// file system, and the block searchers of a complete scan (offered every block
// in the order HFS+, exFAT, FAT, raw, NTFS, APFS whatever the order here).
struct SearcherFactories {
    std::map<enumFILE_SYSTEM_TYPE, QuickSearcherFactory> quick;
    std::vector<CompleteSearcherEntry> complete;
};

// The registered factories (each file system adds its lines where they are defined).
const SearcherFactories& RegisteredSearcherFactories();

// Replaces the registered factories for the life of the object (tests).
class ScopedSearcherFactories {
public:
    explicit ScopedSearcherFactories(SearcherFactories factories);
    ~ScopedSearcherFactories();
    ScopedSearcherFactories(const ScopedSearcherFactories&) = delete;
    ScopedSearcherFactories& operator=(const ScopedSearcherFactories&) = delete;

private:
    SearcherFactories previous_;
};

// Position of a searcher type in the block order; types not in it come last.
int CompleteSearcherRank(_tagSearcherType type);

// How a block searcher may walk a block beside the others. One that lists
// files into the tree as it walks stays on the scan's thread, so the tree is
// filled in the same order as ever. The raw search walks alone: it asks the
// others what they may still list, and it clears what follows the block.
// One that nothing else asks or reads from may also walk a block before
// searchers that come ahead of it in the order. Types not known here walk
// alone.
enum class BlockSharing { kAlone, kScanThread, kAnyThread, kAnyThreadAnyOrder };
BlockSharing CompleteSearcherSharing(_tagSearcherType type);
