#pragma once

#include <list>
#include <vector>

#include "EngineTypes.h"

class ICompleteFileSystemSearchController;

struct _SEARCHER_INFO {
    _tagSearcherType type;
    ICompleteFileSystemSearchController* searcher;
};

// Searchers that walk a block side by side: they share nothing while they
// walk it. The one that lists files into the tree as it walks (if any) walks
// on the scan's own thread, the others on any thread.
struct SearcherPhase {
    ICompleteFileSystemSearchController* onScanThread = nullptr;
    std::vector<ICompleteFileSystemSearchController*> onAnyThread;
};

// The searchers, kept in their order, cut into phases that walk each block
// one after the other: a searcher goes beside those before it unless either
// has to walk alone, or both list files into the tree as they walk. One that
// may walk in any order goes into the first phase it may share.
std::vector<SearcherPhase> GroupIntoPhases(const std::list<_SEARCHER_INFO>& searchers);
