/*
 * Walks the searchers once, in order, and opens a new phase only when a searcher cannot join the
 * last one. With the block order HFS+, exFAT, FAT, raw, NTFS, APFS, the phases are: {HFS+ on the
 * scan thread; exFAT, FAT, NTFS on any thread}, {raw}, {APFS}.
 */
#include "SearcherPhases.h"

#include <optional>

#include "SearcherFactories.h"

std::vector<SearcherPhase> GroupIntoPhases(const std::list<_SEARCHER_INFO>& searchers) {
    std::vector<SearcherPhase> phases;
    // The first phase whose searchers others may walk beside.
    std::optional<size_t> firstShared;
    // Starts true so that the first searcher always opens a phase before phases.back() is read.
    bool lastWalksAlone = true;
    for (const _SEARCHER_INFO& info : searchers) {
        const BlockSharing sharing = CompleteSearcherSharing(info.type);
        // Walking earlier saves a phase: one more hand-over to the helpers
        // for every block.
        if (sharing == BlockSharing::kAnyThreadAnyOrder && firstShared) {
            phases[*firstShared].onAnyThread.push_back(info.searcher);
            continue;
        }
        const bool alone = sharing == BlockSharing::kAlone;
        const bool listsAsItWalks = sharing == BlockSharing::kScanThread;
        if (alone || lastWalksAlone || (listsAsItWalks && phases.back().onScanThread != nullptr))
            phases.emplace_back();
        SearcherPhase& phase = phases.back();
        if (alone || listsAsItWalks)
            phase.onScanThread = info.searcher;
        else
            phase.onAnyThread.push_back(info.searcher);
        if (!alone && !firstShared)
            firstShared = phases.size() - 1;
        lastWalksAlone = alone;
    }
    return phases;
}
