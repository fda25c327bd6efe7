#pragma once

#include <cstdint>
#include <vector>

// Whether the pages of a database make that one database: each page reached
// exactly once, from the schema table on the first page and the roots its
// rows name, from the freelist, or as a page of a cell's overflow chain (or
// a pointer-map page where the database keeps them); each table tree's row
// ids in order across its pages and within the bounds its interior cells
// set. Pages of another database, or of two spliced, leave pages unreached,
// reached twice or keys out of order. The pages are handed in as they
// stream past and kept only as the links and keys they hold, so memory grows
// with the page count, not the database's bytes.
class SqliteTreeWalk {
public:
    // `header` is the database's first 100 bytes; `pages` its page count.
    void Start(const uint8_t* header, uint32_t pageSize, uint32_t pages);
    // The next page, the first page first, each whole.
    void AddPage(const uint8_t* page);
    // Once every page is in: whether the walk from the roots holds.
    bool Holds() const;

private:
    enum class Role : uint8_t { Child, Right, Overflow, FreeLeaf, Root };
    struct Link {
        uint32_t page;
        Role role;
        // A child's highest row id plus one, an overflow chain's page count.
        uint64_t value;
    };
    struct Page {
        uint8_t kind = 0;         // b-tree page type, 0 for any other page
        bool cellsRead = false;   // every cell of a b-tree page parsed
        bool schemaRows = false;  // every cell a schema row whose root page was read
        bool trunkRead = false;   // opens as a freelist trunk page
        uint32_t next = 0;        // the first four bytes: an overflow or trunk page's next
        uint32_t firstLink = 0;
        uint32_t links = 0;
        // A table leaf's lowest and highest row ids plus one (so a row id of 0
        // lies above the lowest bound); 0 for a leaf without cells.
        uint64_t firstKey = 0;
        uint64_t lastKey = 0;
    };

    void ReadTreePage(const uint8_t* page, uint32_t headerAt, Page& entry);
    void ReadSchemaRow(const uint8_t* page, uint32_t at, uint32_t end, Page& entry);
    void ReadTrunk(const uint8_t* page, Page& entry);
    void AddLink(uint32_t page, Role role, uint64_t value);
    bool TextIs(const uint8_t* text, uint64_t bytes, const char* word) const;

    // The walks, each marking the pages it reaches in `reached`.
    bool Tree(uint32_t number, bool table, bool schema, int depth, uint64_t low, uint64_t high,
              std::vector<uint8_t>& reached, std::vector<uint32_t>& roots) const;
    bool Chain(uint32_t first, uint64_t count, std::vector<uint8_t>& reached) const;
    bool Freelist(std::vector<uint8_t>& reached) const;
    bool Reach(uint32_t number, std::vector<uint8_t>& reached) const;

    uint32_t pageSize_ = 0;
    uint32_t usable_ = 0;
    uint32_t pageCount_ = 0;
    uint32_t firstTrunk_ = 0;
    uint32_t freePages_ = 0;
    uint8_t textEncoding_ = 1;
    bool pointerMaps_ = false;
    // More links than a database of this many pages holds: none is kept.
    bool tooManyLinks_ = false;
    std::vector<Page> pages_;
    std::vector<Link> links_;
};
