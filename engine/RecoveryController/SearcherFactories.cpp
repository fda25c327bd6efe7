/*
 * Builds the table of searcher factories on first use and lets a scoped object replace it for a
 * while. Also gives each complete-scan searcher type its place in the block order and how it may
 * share a block. GroupIntoPhases uses that order and sharing to cut the searchers into phases.
 */
#include "SearcherFactories.h"

#include <algorithm>
#include <utility>

#include "APFS.h"
#include "ExFatCompleteSearch.h"
#include "ExFatQuickSearch.h"
#include "FATCompleteSearcher.h"
#include "FATQuickSearcher.h"
#include "FileSystemSearcher.h"
#include "HFSPlusCompleteSearcher.h"
#include "HFSPlusQuickSearcher.h"
#include "NTFSCompleteSearch.h"
#include "NTFSQuickSearch.h"
#include "RAWSearcher.h"

namespace {

SearcherFactories MakeRegisteredFactories() {
    SearcherFactories factories;
    // Quick searchers, by the file system volume recognition reports:
    // FAT12/16/32, NTFS, exFAT, HFS+. APFS has none.
    for (enumFILE_SYSTEM_TYPE fat : {FILE_SYSTEM_FAT12, FILE_SYSTEM_FAT16, FILE_SYSTEM_FAT32}) {
        factories.quick[fat] = [] { return CreateFATQuickSearcher(); };
    }
    factories.quick[FILE_SYSTEM_EXFAT] = [] { return CreateEXFatQuickSearcher(); };
    factories.quick[FILE_SYSTEM_NTFS] = [] { return CreateNTFSQuickSearcher(); };
    factories.quick[FILE_SYSTEM_HFSPLUS] = [] { return CreateHFSPlusQuickSearcher(); };
    factories.quick[FILE_SYSTEM_APFS] = [] { return CreateAPFSQuickSearcher(); };

    // Block searchers of the complete scan.
    factories.complete.push_back({SEARCHER_FAT, [] { return CreateFATSearcher(); }});
    factories.complete.push_back({SEARCHER_EXFAT, [] { return CreateEXFatSearcher(); }});
    factories.complete.push_back({SEARCHER_HFSPLUS, [] { return CreateHFSPlusSearcher(); }});
    factories.complete.push_back({SEARCHER_RAW_BY_TYPE, [] { return CreateRAWSearcher(); }});
    factories.complete.push_back({SEARCHER_NTFS, [] { return CreateNTFSSearcher(); }});
    factories.complete.push_back({SEARCHER_APFS, [] { return CreateAPFSDeepSearcher(); }});
    return factories;
}

SearcherFactories& Current() {
    // A function-local static, built once on the first call. ScopedSearcherFactories writes into
    // this same object, so RegisteredSearcherFactories returns the replacement while a scope
    // lives.
    static SearcherFactories factories = MakeRegisteredFactories();
    return factories;
}

}  // namespace

const SearcherFactories& RegisteredSearcherFactories() {
    return Current();
}

// std::exchange stores the current table in previous_ and installs the new one; the destructor
// moves it back. Nested scopes therefore restore the first table only when they end in reverse
// order.
ScopedSearcherFactories::ScopedSearcherFactories(SearcherFactories factories)
    : previous_(std::exchange(Current(), std::move(factories))) {}

ScopedSearcherFactories::~ScopedSearcherFactories() {
    Current() = std::move(previous_);
}

// The rank is the index in kBlockOrder; for example, SEARCHER_RAW_BY_TYPE gives 3. Any type not
// listed gets 6, the array length, and so sorts after all of them.
int CompleteSearcherRank(_tagSearcherType type) {
    static constexpr _tagSearcherType kBlockOrder[] = {SEARCHER_HFSPLUS, SEARCHER_EXFAT,
                                                       SEARCHER_FAT,     SEARCHER_RAW_BY_TYPE,
                                                       SEARCHER_NTFS,    SEARCHER_APFS};
    const auto* found = std::find(std::begin(kBlockOrder), std::end(kBlockOrder), type);
    return static_cast<int>(found - std::begin(kBlockOrder));
}

BlockSharing CompleteSearcherSharing(_tagSearcherType type) {
    // SEARCHER_RAW_BY_TYPE and every type not named here fall to the default and walk alone.
    switch (type) {
        case SEARCHER_FAT:
            return BlockSharing::kAnyThread;
        case SEARCHER_EXFAT:
        case SEARCHER_NTFS:
            return BlockSharing::kAnyThreadAnyOrder;
        case SEARCHER_HFSPLUS:
        case SEARCHER_APFS:
            return BlockSharing::kScanThread;
        default:
            return BlockSharing::kAlone;
    }
}
