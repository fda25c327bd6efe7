#include "SearcherPhases.h"

#include "SearcherFactories.h"

std::vector<SearcherPhase> GroupIntoPhases(const std::list<_SEARCHER_INFO>& searchers) {
    std::vector<SearcherPhase> phases;
    bool lastWalksAlone = true;
    for (const _SEARCHER_INFO& info : searchers) {
        const BlockSharing sharing = CompleteSearcherSharing(info.type);
        const bool alone = sharing == BlockSharing::kAlone;
        const bool listsAsItWalks = sharing == BlockSharing::kScanThread;
        if (alone || lastWalksAlone || (listsAsItWalks && phases.back().onScanThread != nullptr))
            phases.emplace_back();
        SearcherPhase& phase = phases.back();
        if (alone || listsAsItWalks)
            phase.onScanThread = info.searcher;
        else
            phase.onAnyThread.push_back(info.searcher);
        lastWalksAlone = alone;
    }
    return phases;
}
