#pragma once

#include <cstdint>
#include <vector>

#include "SqliteColumnSums.h"
#include "SqlitePageCheck.h"

// Whether the pages of a database make that one database: each page reached
// exactly once, from the schema table on the first page and the roots its
// rows name, from the freelist, or as a page of a cell's overflow chain (or
// a pointer-map page where the database keeps them); each table tree's row
// ids, and each index tree's keys, in order across its pages and within the
// bounds its interior cells set. Index keys are compared by their bytes: an
// index the schema orders otherwise (descending, or by another collation)
// cannot be confirmed. Each index holds exactly its table's values, its
// keys with their rows' ids (SqliteColumnSums); a key or row too long for
// its cell is read whole from its overflow pages, the last one's bytes
// after it zeros. Space the database leaves unused (the freelist's pages, a
// trunk's past its list, an overflow chain's last page past its payload, a
// pointer-map page's past its entries, the unused space of b-tree pages and
// the bytes reserved at each page's end and in the header) holds nothing it
// reads: only zeros there, as a database that clears what it frees keeps
// them, are its own for sure; other bytes leave the database unconfirmed,
// as does a text or blob over a whole sector in a column no index of its
// table has a key on, or in the schema's rows: nothing checks such bytes.
// The header's fields of one fixed or bounded value hold it, and where the
// database keeps pointer maps the header names its last root page.
// Pages of another database, or of two spliced, leave pages
// unreached, reached twice, keys out of order or an index apart from its
// table. The pages are handed in as they stream past and kept only as the
// links and keys they hold, and pages that are no b-tree page as the bytes
// an overflowing key or row may need, up to a bound, until every page is in: so
// memory grows with the page count, not the database's bytes.
class SqliteTreeWalk {
public:
    enum class Verdict : uint8_t {
        kBroken,       // the pages make no one database
        kUnconfirmed,  // they make one, but space it leaves unused holds bytes
        kHolds,
    };

    // `header` is the database's first 100 bytes; `pages` its page count.
    void Start(const uint8_t* header, uint32_t pageSize, uint32_t pages);
    // The next page, the first page first, each whole. `checked` where the
    // caller has had it checked as a b-tree page (SqliteBtreePageState with
    // this database's reserved bytes and page count), so that it is not
    // checked again.
    void AddPage(const uint8_t* page, const SqlitePageState* checked = nullptr);
    // Once every page is in: what the walk from the roots finds.
    Verdict Walk() const;

private:
    enum class Role : uint8_t { Child, Right, Overflow, FreeLeaf, Root };
    struct Link {
        uint32_t page;
        Role role;
        // A table child's highest row id plus one, an index child's upper
        // key (in `keys_`), the payload's bytes an overflow chain holds.
        uint64_t value;
    };
    struct Page {
        uint8_t kind = 0;          // b-tree page type, 0 for any other page
        bool cellsRead = false;    // every cell of a b-tree page parsed
        bool schemaRows = false;   // every cell a schema row whose root page was read
        bool trunkRead = false;    // opens as a freelist trunk page
        bool unusedZeros = false;  // a b-tree page whose unused space is zeros
        uint32_t usedBytes = 0;    // up to the last byte other than zero
        uint32_t next = 0;         // the first four bytes: an overflow or trunk page's next
        uint32_t firstLink = 0;
        uint32_t links = 0;
        // A table leaf's lowest and highest row ids plus one (so a row id of 0
        // lies above the lowest bound), an index leaf's lowest and highest
        // keys (in `keys_`) plus one; 0 for a leaf without cells.
        uint64_t firstKey = 0;
        uint64_t lastKey = 0;
        uint32_t sums = SqliteColumnSums::kNone;  // a leaf's or index page's
        // The columns (SqliteColumnSums::ColumnBit) in which a row of a
        // table leaf has a text or blob, in its cell or the overflow pages
        // after it, over a whole sector: bytes no structure checks, which
        // only an index with a key on the column does.
        uint64_t sectorColumns = 0;
    };
    // A table or index the schema names, by hashes of its name and, for an
    // index, its table's name.
    struct SchemaTree {
        uint32_t root;
        bool index;
        uint64_t name;
        uint64_t table;
    };
    // The bytes of an index key kept in its cell, in `keyBytes_`.
    struct Key {
        uint64_t at;
        uint32_t bytes;
    };
    // An index entry or table row whose record goes on in overflow pages:
    // the part in its cell (in `keptBytes_`), the page its sums were added
    // to, the payload's size and the first overflow page; for a row, its id
    // and the columns left to sum.
    struct OverflowEntry {
        uint64_t at;
        uint32_t kept;
        uint32_t page;
        uint64_t payload;
        uint32_t overflow;
        bool row;
        uint64_t rowId;
        SqliteColumnSums::Columns rest;
    };
    static constexpr uint64_t kNoKey = UINT64_MAX;

    void ReadTreePage(const uint8_t* page, uint32_t headerAt, Page& entry);
    // The columns of the row whose cell's `kept` bytes of its `payload` lie
    // at `at` (the rest in overflow pages) with bytes in a whole sector of
    // the file that only values fill: a long text or blob, or several
    // values one after another.
    uint64_t SectorColumns(const uint8_t* page, uint32_t at, uint32_t kept, uint64_t payload) const;
    // Whether the payload bytes [from, to) of that row share a whole sector
    // with no bytes but its values, those from `values` on, in its cell or in
    // an overflow page.
    bool SharesASector(uint32_t at, uint32_t kept, uint64_t payload, uint64_t values, uint64_t from,
                       uint64_t to) const;
    void ReadSchemaRow(const uint8_t* page, uint32_t at, uint32_t end, Page& entry);
    void ReadTrunk(const uint8_t* page, Page& entry);
    void AddLink(uint32_t page, Role role, uint64_t value);
    // Keeps `bytes` for the overflow entries; false past the bound.
    bool KeepBytes(const uint8_t* bytes, uint32_t count);
    // Once every page is in: sums the overflow entries' whole records.
    void SumOverflowEntries();
    bool TextIs(const uint8_t* text, uint64_t bytes, const char* word) const;
    uint64_t NameHash(const uint8_t* text, uint64_t bytes) const;
    void ReadStatement(const uint8_t* text, uint64_t bytes);
    // The index of a key kept from a cell's record, or kNoKey where there is
    // no room left for it.
    uint64_t KeepKey(const uint8_t* record, uint32_t bytes);
    // Whether key `a` lies before key `b` (kNoKey: no bound), or the order
    // cannot be told.
    bool KeyBefore(uint64_t a, uint64_t b) const;

    // What the walks found of each page, by its number.
    struct Reached {
        // 0 where unreached; kTreePage for a b-tree page; for any other, the
        // bytes it may use plus one (past them, zeros).
        std::vector<uint32_t> room;
        // The entry a pointer map has for it: how it is used, and the page
        // pointing to it (0 for a root or free page).
        std::vector<uint8_t> mapKind;
        std::vector<uint32_t> parent;
        uint64_t sectorColumns = 0;  // of the table leaves walked
    };
    // The walks, each marking the pages it reaches in `reached`; `parent`
    // is the page pointing to the first page reached, 0 for a root.
    // Keys (row ids, or for an index those in `keys_`) lie above `low` and
    // below `high` (at most `high` for row ids). The schema's walk gathers
    // the trees it names in `roots`; each walk the column sums of its pages
    // in `sums`.
    bool Tree(uint32_t number, uint32_t parent, bool table, bool schema, int depth, uint64_t low,
              uint64_t high, Reached& reached, std::vector<uint64_t>& roots,
              std::vector<uint32_t>& sums) const;
    // Whether each index the schema names holds exactly its table's rows;
    // `checked`, by tree, gains the columns of each table its indexes'
    // keys sum as.
    bool IndexesMatch(const std::vector<uint64_t>& roots,
                      const std::vector<std::vector<uint32_t>>& sums,
                      std::vector<uint64_t>& checked) const;
    bool Chain(uint32_t first, uint64_t bytes, uint32_t parent, Reached& reached) const;
    bool Freelist(Reached& reached) const;
    static constexpr uint32_t kTreePage = UINT32_MAX;
    bool Reach(uint32_t number, Reached& reached, uint32_t room, uint8_t mapKind,
               uint32_t parent) const;
    // Pages each pointer-map page lists, and whether page `number` is one.
    uint32_t MapListed() const { return usable_ / 5; }
    bool IsMapPage(uint64_t number) const;
    // Whether each pointer-map page lists each page after it as the walks
    // reached it.
    bool MapsHold(const Reached& reached) const;

    uint32_t pageSize_ = 0;
    uint32_t usable_ = 0;
    uint32_t pageCount_ = 0;
    uint32_t firstTrunk_ = 0;
    uint32_t freePages_ = 0;
    uint8_t textEncoding_ = 1;
    bool headerUnusedZeros_ = false;  // the header's bytes kept for later versions
    bool pointerMaps_ = false;
    uint32_t largestRoot_ = 0;  // the header's last root page, kept with pointer maps
    bool headerHolds_ = false;  // its fields of fixed or bounded value hold them
    // More links than a database of this many pages holds: none is kept.
    bool tooManyLinks_ = false;
    // A statement of the schema orders keys otherwise than by their bytes,
    // or could not be read in whole.
    bool keysOrderedOtherwise_ = false;
    // More index keys than are kept: their order is not confirmed.
    bool tooManyKeys_ = false;
    std::vector<Page> pages_;
    std::vector<Link> links_;
    std::vector<Key> keys_;
    std::vector<uint8_t> keyBytes_;
    // Overflow entries, and the bytes kept for them: the parts in their
    // cells and every page that is not a b-tree page (`overflowPageAt_`
    // gives where in `keptBytes_` each lies, kNoKey where it was not kept).
    std::vector<OverflowEntry> overflowEntries_;
    std::vector<uint64_t> overflowPageAt_;
    std::vector<uint8_t> keptBytes_;
    bool tooManyBytes_ = false;
    // The entries of the pointer-map pages, one after another.
    std::vector<uint8_t> mapEntries_;
    std::vector<SchemaTree> schemaTrees_;
    SqliteColumnSums columnSums_;
};
