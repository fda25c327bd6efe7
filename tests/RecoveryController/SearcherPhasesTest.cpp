#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControllerFakes.h"
#include "SearcherPhases.h"

namespace {

// Phases written as "own|any any" per phase: the searcher on the scan's
// thread, then those on any thread, by type number.
std::vector<std::string> Describe(const std::vector<SearcherPhase>& phases,
                                  const std::list<_SEARCHER_INFO>& searchers) {
    auto typeOf = [&searchers](const ICompleteFileSystemSearchController* searcher) {
        for (const _SEARCHER_INFO& info : searchers) {
            if (info.searcher == searcher)
                return std::to_string(info.type);
        }
        return std::string("?");
    };
    std::vector<std::string> described;
    for (const SearcherPhase& phase : phases) {
        std::string text = phase.onScanThread != nullptr ? typeOf(phase.onScanThread) : "";
        text += "|";
        for (const ICompleteFileSystemSearchController* searcher : phase.onAnyThread)
            text += typeOf(searcher) + " ";
        described.push_back(text);
    }
    return described;
}

TEST(SearcherPhases, SearchersThatShareNothingWalkSideBySide) {
    struct Case {
        std::vector<_tagSearcherType> order;
        std::vector<std::string> phases;
    };
    const std::vector<Case> cases = {
        {{SEARCHER_HFSPLUS, SEARCHER_EXFAT, SEARCHER_FAT, SEARCHER_RAW_BY_TYPE, SEARCHER_NTFS,
          SEARCHER_APFS},
         {"31|33 32 35 ", "34|", "37|"}},
        // Two that list files as they walk never share a phase.
        {{SEARCHER_HFSPLUS, SEARCHER_APFS, SEARCHER_FAT}, {"31|", "37|32 "}},
        {{SEARCHER_FAT, SEARCHER_EXFAT, SEARCHER_NTFS}, {"|32 33 35 "}},
        // The raw search walks alone, wherever it stands.
        {{SEARCHER_RAW_BY_TYPE, SEARCHER_FAT}, {"34|", "|32 "}},
        {{SEARCHER_FAT, SEARCHER_RAW_BY_TYPE, SEARCHER_RAW_BY_TYPE}, {"|32 ", "34|", "34|"}},
        // exFAT and NTFS walk in the first phase they may share, before the
        // raw search; FAT, whose files the raw search asks about, stays after.
        {{SEARCHER_RAW_BY_TYPE, SEARCHER_FAT, SEARCHER_RAW_BY_TYPE, SEARCHER_NTFS, SEARCHER_FAT},
         {"34|", "|32 35 ", "34|", "|32 "}},
        {{SEARCHER_NTFS, SEARCHER_RAW_BY_TYPE, SEARCHER_EXFAT}, {"|35 33 ", "34|"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> journal;
        std::vector<std::unique_ptr<harbex::test::JournalingBlockSearcher>> made;
        std::list<_SEARCHER_INFO> searchers;
        for (_tagSearcherType type : c.order) {
            made.push_back(std::make_unique<harbex::test::JournalingBlockSearcher>(type, journal));
            searchers.push_back({type, made.back().get()});
        }
        EXPECT_EQ(Describe(GroupIntoPhases(searchers), searchers), c.phases);
    }
}

}  // namespace
