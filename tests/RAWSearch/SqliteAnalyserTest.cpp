// The SQLite analyser: headers it takes, and databases measured page by
// page up to the first page no database has.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "FCPEvtAnalyser.h"
#include "RawTestSupport.h"

using namespace harbex::test;

namespace {

// A table leaf page whose rows, ids 3 * `index` to 3 * `index` + 2, hold 10
// bytes each: a record of one blob of 8 bytes. Its cells fill its last 36
// bytes; the rest is zeros, as sqlite3 leaves a page's unused space.
void MakeLeaf(uint8_t* p, uint32_t pageSize, uint32_t index) {
    p[0] = 13;
    p[4] = 3;  // three cells, the last 36 bytes in
    const uint32_t first = pageSize - 36;
    p[5] = uint8_t(first >> 8);
    p[6] = uint8_t(first);
    // Each cell: 10 bytes of payload, its row id, then the payload: the
    // record's header (its size and the blob's serial type), then the blob.
    for (uint32_t cell = 0; cell < 3; ++cell) {
        const uint32_t at = first + 12 * cell;
        p[8 + 2 * cell] = uint8_t(at >> 8);
        p[9 + 2 * cell] = uint8_t(at);
        p[at] = 10;
        p[at + 1] = uint8_t(3 * index + cell);
        p[at + 2] = 2;
        p[at + 3] = 12 + 2 * 8;
        for (uint32_t i = 4; i < 12; ++i)
            p[at + i] = uint8_t('a' + (at + i) % 26);
    }
}

// A database of `pages` pages: the header page, whose schema names one
// table, the table's interior root page, then its leaf pages. Where
// `freePage`, the second page is the freelist trunk, the third the free
// page it names, cleared as sqlite3 clears the pages it frees, and the
// table's pages follow. Its
// page count is not valid, so its end is guessed from the pages.
std::vector<uint8_t> MakeDatabase(uint32_t pageSize, uint32_t pages, bool freePage = false) {
    std::vector<uint8_t> db(size_t(pageSize) * pages, 0);
    std::memcpy(db.data(), "SQLite format 3", 16);
    db[16] = uint8_t(pageSize >> 8);
    db[17] = uint8_t(pageSize);
    db[18] = db[19] = 1;
    db[21] = 64;  // the payload fractions
    db[22] = db[23] = 32;
    db[31] = uint8_t(pages);
    db[47] = 4;  // the schema format
    db[59] = 1;
    db[97] = 0x2E;  // written by version 3.40.1
    db[98] = 0x63;
    db[99] = 0x41;
    db[95] = 1;  // the version-valid-for number: the page count is out of date
    const uint32_t root = freePage ? 4 : 2;
    if (pages <= root)
        return db;
    if (freePage) {
        db[35] = 2;  // the first trunk page
        db[39] = 2;  // two freelist pages: the trunk and the page it names
        uint8_t* trunk = db.data() + pageSize;
        trunk[7] = 1;
        trunk[11] = 3;
    }
    // The schema's row: its type, name, table name, root page and text.
    const uint8_t row[] = {
        31,  1,   6,   23,  15,  15,  1,   47,  't', 'a', 'b', 'l', 'e', 't', 't', uint8_t(root),
        'C', 'R', 'E', 'A', 'T', 'E', ' ', 'T', 'A', 'B', 'L', 'E', ' ', 't', '(', 'x',
        ')'};
    const uint32_t rowAt = pageSize - sizeof(row);
    std::memcpy(db.data() + rowAt, row, sizeof(row));
    db[100] = 13;
    db[104] = 1;
    db[105] = db[108] = uint8_t(rowAt >> 8);
    db[106] = db[109] = uint8_t(rowAt);
    // The root: a cell for each leaf but the last, keyed by its highest row
    // id, and the last leaf on its right.
    uint8_t* interior = db.data() + size_t(root - 1) * pageSize;
    const uint32_t leaves = pages - root;
    const uint32_t cellsAt = pageSize - 5 * (leaves - 1);
    interior[0] = 5;
    interior[4] = uint8_t(leaves - 1);
    interior[5] = uint8_t(cellsAt >> 8);
    interior[6] = uint8_t(cellsAt);
    interior[11] = uint8_t(pages);
    for (uint32_t leaf = 0; leaf < leaves; ++leaf) {
        const uint32_t number = root + 1 + leaf;
        MakeLeaf(db.data() + size_t(number - 1) * pageSize, pageSize, number - 1);
        if (leaf + 1 == leaves)
            break;
        const uint32_t at = cellsAt + 5 * leaf;
        interior[12 + 2 * leaf] = uint8_t(at >> 8);
        interior[13 + 2 * leaf] = uint8_t(at);
        interior[at + 3] = uint8_t(number);
        interior[at + 4] = uint8_t(3 * (number - 1) + 2);
    }
    return db;
}

}  // namespace

TEST(SqliteHeader, PageSizesSqliteAllowsAndKnownEncodings) {
    struct Case {
        uint16_t pageSize;  // as stored: 1 stands for 65536
        uint8_t encoding;
        bool taken;
    };
    for (const Case c : {Case{512, 1, true}, Case{1024, 1, true}, Case{4096, 3, true},
                         Case{32768, 2, true}, Case{1, 1, true}, Case{256, 1, false},
                         Case{64512, 2, false}, Case{3072, 1, false}, Case{4096, 4, false}}) {
        std::vector<uint8_t> header(512, 0);
        std::memcpy(header.data(), "SQLite format 3", 16);
        header[16] = uint8_t(c.pageSize >> 8);
        header[17] = uint8_t(c.pageSize);
        header[59] = c.encoding;
        BruteForce::CFCPEvtAnalyser analyser;
        CRawFileInfo info;
        EXPECT_EQ(analyser.AnalyseBuffer(header.data(), info) == 1, c.taken) << c.pageSize;
    }
}

class SqliteCarving : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SqliteCarving, EndsAtTheFirstPageNoDatabaseHas) {
    const uint32_t sector = GetParam();
    struct Case {
        const char* what;
        uint32_t pageSize;
        std::vector<uint8_t> after;  // the first bytes of the page after the database
    };
    const Case cases[] = {
        {"text", 1024, {'h', 'e', 'l', 'l', 'o'}},
        {"byte 20", 4096, {20, 0, 0, 0}},
        {"no page type", 1024, {3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> db = MakeDatabase(c.pageSize, 12);
        std::vector<uint8_t> image = RandomImage(sector, uint32_t(256 * 1024 / sector), {});
        const size_t at = size_t(c.pageSize) * 4;
        Place(image, at, db);
        Place(image, at + db.size(), c.after);
        const auto carved = CarveImage(image, sector);
        const auto found = carved.find(int64_t(at / sector));
        ASSERT_NE(found, carved.end()) << c.what;
        EXPECT_EQ(found->second.size, int64_t(db.size())) << c.what;
        EXPECT_EQ(found->second.name.substr(found->second.name.size() - 9), ".FCPEVENT") << c.what;
    }
}

TEST_P(SqliteCarving, FreelistLikeRunsEndTheDatabaseBeforeThem) {
    const uint32_t sector = GetParam();
    const uint32_t pageSize = 1024;
    const std::vector<uint8_t> db = MakeDatabase(pageSize, 8);
    std::vector<uint8_t> image(size_t(pageSize) * 40, 0);
    Place(image, 0, db);
    // Six pages that start like freelist or overflow pages but whose link
    // bytes do not follow on from one another.
    for (uint32_t k = 0; k < 6; ++k) {
        uint8_t* page = image.data() + db.size() + size_t(k) * pageSize;
        page[3] = uint8_t(40 + 3 * k);
        page[4] = 0;
        page[8] = 0xAB;
    }
    const auto carved = CarveImage(image, sector);
    const auto found = carved.find(0);
    ASSERT_NE(found, carved.end());
    EXPECT_EQ(found->second.size, int64_t(db.size()));
}

TEST_P(SqliteCarving, AValidPageCountSizesTheDatabase) {
    const uint32_t sector = GetParam();
    const uint32_t pageSize = 4096;
    struct Case {
        const char* what;
        bool countValid;          // the version-valid-for number matches the change counter
        uint8_t secondPageStart;  // 3 starts no page a guess takes for the database's; 0 as is
        uint32_t pagesAfter;      // database-like pages after it
        uint32_t carvedPages;     // 0: no file
        bool whole;
    };
    // The second page is the freelist's trunk: 3 there names a next trunk
    // past the database, so the count sizes the copy but it is not whole.
    const Case cases[] = {
        {"a page a guess would end at", true, 3, 0, 6, false},
        {"database-like pages after it", true, 0, 4, 6, true},
        {"a count not kept up to date", false, 3, 0, 1, false},
        {"a second page no database uses: a header alone", true, 0xEE, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> db = MakeDatabase(pageSize, 6, c.countValid);
        db[27] = 9;  // change counter
        db[95] = c.countValid ? 9 : 8;
        if (c.secondPageStart != 0)
            db[pageSize] = c.secondPageStart;
        const std::vector<uint8_t> after = MakeDatabase(pageSize, c.pagesAfter + 1);
        std::vector<uint8_t> image = RandomImage(sector, uint32_t(256 * 1024 / sector), {});
        Place(image, pageSize, db);
        Place(image, pageSize + db.size(), {after.begin() + pageSize, after.end()});
        const auto carved = CarveImage(image, sector);
        const auto found = carved.find(int64_t(pageSize / sector));
        if (c.carvedPages == 0) {
            EXPECT_EQ(found, carved.end());
            continue;
        }
        ASSERT_NE(found, carved.end());
        EXPECT_EQ(found->second.size, int64_t(c.carvedPages) * pageSize);
        EXPECT_EQ(found->second.partial, !c.whole);
    }
}

// Pages that each hold on their own but not as one database: a page the
// trees or the freelist reach twice or never, row ids out of the bounds
// their parents set. Free pages hold nothing the database reads: bytes
// there other than zeros, an old leaf or whatever was laid over it, cannot
// be told from the database's own.
TEST_P(SqliteCarving, WholeOnlyWhereEachPageIsReachedOnceInOrder) {
    const uint32_t sector = GetParam();
    const uint32_t pageSize = 4096;
    const size_t schemaRoot = pageSize - 33 + 15;
    const size_t trunk = pageSize;
    const size_t interior = size_t(3) * pageSize;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool whole;
    };
    const Case cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}, true},
        {"row ids above their parent's bound",
         [&](std::vector<uint8_t>& db) { db[interior + pageSize - 1] = 13; }, false},
        {"two leaves swapped",
         [&](std::vector<uint8_t>& db) {
             std::swap_ranges(db.begin() + 4 * pageSize, db.begin() + 5 * pageSize,
                              db.begin() + 5 * pageSize);
         },
         false},
        {"a leaf reached twice, another never",
         [&](std::vector<uint8_t>& db) { db[interior + 11] = 5; }, false},
        {"the schema naming a leaf as the table's root",
         [&](std::vector<uint8_t>& db) { db[schemaRoot] = 5; }, false},
        {"free pages no freelist names",
         [&](std::vector<uint8_t>& db) {
             db[35] = 0;
             db[39] = 0;
         },
         false},
        {"a free page still holding the leaf it was",
         [&](std::vector<uint8_t>& db) { MakeLeaf(db.data() + 2 * pageSize, pageSize, 0); }, false},
        {"old bytes past the trunk's list of free pages",
         [&](std::vector<uint8_t>& db) { db[trunk + 100] = 7; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> db = MakeDatabase(pageSize, 6, true);
        db[27] = 9;  // change counter and version-valid-for number agree
        db[95] = 9;
        c.damage(db);
        std::vector<uint8_t> image = RandomImage(sector, uint32_t(256 * 1024 / sector), {});
        Place(image, pageSize, db);
        const auto carved = CarveImage(image, sector);
        const auto found = carved.find(int64_t(pageSize / sector));
        ASSERT_NE(found, carved.end());
        EXPECT_EQ(found->second.size, int64_t(db.size()));
        EXPECT_EQ(found->second.partial, !c.whole);
    }
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, SqliteCarving, ::testing::Values(512u, 4096u));

namespace {

// SQLite's variable-length integer, most significant group first.
void AppendVarint(std::vector<uint8_t>& out, uint64_t value) {
    uint8_t groups[10];
    int count = 0;
    do {
        groups[count++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(uint8_t(0x80 | groups[--count]));
    out.push_back(groups[0]);
}

}  // namespace

// Damaged table leaves of 512-byte pages whose every cell claims a blob
// of about 100 MB, as large as the header's page count lets a payload be,
// spilled into overflow pages. Where a blob covers a whole sector is told
// from a page or two of its chain, not by stepping through every page the
// claim would take: 4,000 such pages are carved, partly, in a blink.
TEST(SqliteCarving, CellsClaimingHugePayloadsAreCarvedPartly) {
    constexpr uint32_t kPage = 512;
    constexpr uint32_t kPages = 4000;
    std::vector<uint8_t> db = MakeDatabase(kPage, 3);
    db.resize(size_t(kPage) * kPages);
    const uint32_t claimed = 390000;  // 200 MB at the most
    for (int i = 0; i < 4; ++i)
        db[28 + i] = uint8_t(claimed >> (24 - 8 * i));
    db[27] = db[95] = 9;  // change counter and version-valid-for number agree
    // Payloads that keep 39 bytes in the cell: a record header of 5 bytes,
    // the blob's first bytes, then the first overflow page's number.
    constexpr uint64_t kPayload = 39 + 508 * 196850;
    constexpr uint64_t kBlobType = 2 * (kPayload - 5) + 12;
    uint64_t rowId = 1;
    for (uint32_t number = 2; number <= kPages; ++number) {
        uint8_t* page = db.data() + size_t(number - 1) * kPage;
        std::fill(page, page + kPage, 0);
        page[0] = 13;
        page[4] = 8;
        uint32_t end = kPage;
        for (int cell = 7; cell >= 0; --cell) {
            std::vector<uint8_t> bytes;
            AppendVarint(bytes, kPayload);
            AppendVarint(bytes, rowId + uint64_t(cell));
            AppendVarint(bytes, 5);
            AppendVarint(bytes, kBlobType);
            for (int i = 0; i < 34; ++i)
                bytes.push_back(uint8_t('a' + (i + cell) % 26));
            const uint32_t next = std::min(number + 1, kPages);
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(next >> (24 - 8 * i)));
            end -= uint32_t(bytes.size());
            std::copy(bytes.begin(), bytes.end(), page + end);
            page[8 + 2 * cell] = uint8_t(end >> 8);
            page[9 + 2 * cell] = uint8_t(end);
        }
        page[5] = uint8_t(end >> 8);
        page[6] = uint8_t(end);
        rowId += 8;
    }
    std::vector<uint8_t> image(size_t(kPage) * (kPages + 128), 0);
    Place(image, 64 * kPage, db);
    const auto carved = CarveImage(image, kPage);
    const auto found = carved.find(64);
    ASSERT_NE(found, carved.end());
    EXPECT_TRUE(found->second.partial);
}
