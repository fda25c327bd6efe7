#pragma once

#include <cstdint>
#include <vector>

#include "RawFileAnalyser.h"
#include "SqliteTreeWalk.h"

namespace BruteForce {

// SQLite 3 databases, measured page by page while the scan streams past
// them and typed from their content: contacts databases and the schemas of
// two drawing and board applications.
class CFCPEvtAnalyser : public IRawFileAnalyser {
public:
    static constexpr RAW_FILE_TYPE kDatabase = 115;
    static constexpr RAW_FILE_TYPE kContacts = 121;
    static constexpr RAW_FILE_TYPE kMuse = 128;
    static constexpr RAW_FILE_TYPE kSketch = 143;
    static constexpr uint64_t kLargestSize = 200000000;

    class CFCPEvtFileInfo : public CRawFileInfo {
    public:
        bool WhetherImplementGuess() override { return true; }
        int CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                        SearchContext& context) override;
        // A database whose header counts its pages keeps that size, part of
        // a file unless every page streamed past (at the scan's end, a
        // size past the device's end is cut there).
        void WillBeRemove(unsigned char* sector, long long sectorNumber) override;
        // Pages held are walked now where the database's first byte leaves
        // the stream's reach with the next block, or where every page is in
        // but the page past them, which ends the database, is seen only later.
        void StreamBlockEnds(const unsigned char* block, long long first, int sectorSize) override;

        // Retypes the record from the first table's schema text; true when
        // it knew the schema.
        bool JudeMuseSuffix(const uint8_t* cell, uint64_t cellBytes, const uint8_t* content,
                            uint64_t contentBytes);
        // Whether a page of `cells` cells names two contacts tables.
        static bool AnalyseABCDDBFileType(const uint8_t* page, uint32_t pageSize, uint32_t cells);
        // 1 when the page at `offset` ends the database (size set), 2 when not.
        int GuessCalculate(const uint8_t* page, uint64_t offset, long long sectorNumber);
        void EndSearch(uint64_t offset, long long sectorNumber);
        // Sizes, judges and names the database from what the walk of its
        // trees found.
        void Settle(uint64_t offset, long long sectorNumber, SqliteTreeWalk::Verdict walk);
        // Hands the walk of the trees the pages within the stored size that
        // the `count` bytes at `bytes`, `at` bytes into the database, complete.
        void FeedTreeWalk(const uint8_t* bytes, uint64_t count, uint64_t at);
        // Whether every page is in and each part the walk of the trees
        // needs held: only then is it made.
        bool WalkWanted() const;
        // The walk of the trees is made of the pages streamed so far, which
        // `database` holds, and goes on as the stream goes on.
        void Unhold(const uint8_t* database);
        // Once the page past the database's end is seen (at `offset`, in
        // `sector`): the trees of a database held are walked on a checking
        // thread where one takes them, where the stream's memory holds them.
        int Ended(const uint8_t* sector, uint64_t offset, long long sectorNumber,
                  const SearchContext& context);
        // Whether the page at `at` bytes in, whole in memory, is a b-tree
        // page (SqliteBtreePageHolds); the walk of the trees is given what
        // the check found with the page.
        bool CheckPage(const uint8_t* page, uint64_t at, uint32_t headerAt);

        uint32_t pageSize = 0;
        uint64_t offset = 0;
        uint32_t databasePages = 0;
        // Page count x page size when the header's count is valid (kept by a
        // writer that also set the version-valid-for number); 0 otherwise.
        uint64_t storedSize = 0;
        uint32_t chainStarted = 0;
        uint32_t runCount = 0;
        uint32_t lastLinkByte = 0;
        uint32_t freelistPages = 0;
        uint16_t contentStart = 0;
        uint16_t firstCell = 0;
        bool schemaTestPending = true;

    private:
        bool headerRead_ = false;
        bool firstPageTree_ = false;  // the first page holds the schema's b-tree
        // Pages within the stored size that are neither b-tree, overflow,
        // freelist trunk nor pointer-map pages: only free pages may be so.
        uint64_t strangePages_ = 0;
        // A page opening as a b-tree page whose cells or keys do not hold.
        bool damagedPage_ = false;
        uint32_t reservedBytes_ = 0;  // at the end of every page
        // The pages streamed past, whole, for the walk of the trees: the
        // bytes of the page being gathered and how far the stream reached.
        SqliteTreeWalk treeWalk_;
        std::vector<uint8_t> pageBytes_;
        uint64_t walkedTo_ = 0;
        // Where the search may check beside its walk: the pages streamed past
        // are not walked yet, as the stream's memory still holds them from
        // the database's first byte on; `walkedTo_` says how far they go.
        bool held_ = false;
        bool streamBroken_ = false;  // bytes of the database never came past
        // The last b-tree page checked as it began streaming past, and what
        // its check found: the walk of the trees, given it whole, need not
        // check it again.
        uint64_t checkedPage_ = UINT64_MAX;
        SqlitePageState checkedState_ = SqlitePageState::kBroken;
    };

    uint32_t AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) override;
    CRawFileInfo* CreateRawFileInfo() override;

    // The page size a database header gives (512 to 65536), 0 for none.
    static uint32_t PageSize(const uint8_t* header);
    // Whether the first bytes of a page of a database of `pages` pages are
    // those of a page its b-trees, overflow chains or freelist use.
    static bool IsUsedPage(const uint8_t* page, uint32_t pageSize, uint32_t pages);
};

}  // namespace BruteForce
