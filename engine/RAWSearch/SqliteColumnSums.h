#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// What an index must hold of its table, kept page by page as the pages
// stream past, before it is known which tree a page belongs to: for each
// column, the sum of a hash of each value paired with its row's id. A table
// leaf's rows give one sum per column (a column a row lacks counts as NULL,
// as a column added after the row was written reads), and one of the row
// ids themselves, for an index on the column that is the row id; an index
// page's entries, their keys then the row id, one per key. Row ids are
// unique in a table, so an index whose every key column sums as one of its
// table's columns, with as many entries as the table has rows, holds
// exactly the table's values: splice another database's index or rows of
// the same schema in, and the sums part. Memory grows with the pages and
// their columns, up to a bound past which nothing is confirmed.
class SqliteColumnSums {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    void Clear();
    // A page's table rows or index entries, each record the `kept` bytes
    // of a payload held in the cell (`whole` where that is all of it; a
    // row's values past them are not known). An entry not whole is counted
    // but summed later: AddEntry gives true where its whole record must be
    // handed to AddOverflowEntry with the page's number. EndPage gives the
    // number of the page's sums for Match, kNone past the bound.
    void StartPage(bool index);
    // The columns of a row, [from, to), whose values lie past its cell.
    struct Columns {
        uint32_t from = 0;
        uint32_t to = 0;
    };
    // Where `rest` is given, a row with values past its cell leaves them for
    // AddOverflowRow (true, `rest` set); without, they are not known.
    bool AddRow(const uint8_t* record, uint32_t kept, uint64_t rowId, Columns* rest = nullptr);
    bool AddEntry(const uint8_t* record, uint32_t kept, bool whole);
    uint32_t EndPage();
    // An entry of the index page whose sums are `number`, its record whole
    // as read from its cell and overflow pages; or, where it could not be
    // read, `record` null: the page's keys are then not known.
    void AddOverflowEntry(uint32_t number, const uint8_t* record, uint32_t bytes);
    // The rest of a row of the table page whose sums are `number`, its
    // record whole, or `record` null where it could not be read.
    void AddOverflowRow(uint32_t number, const uint8_t* record, uint32_t bytes, uint64_t rowId,
                        Columns rest);

    // A set of a table's columns, one bit each; columns past the 63rd share
    // the last bit, which Match never sets: no index is taken to check them.
    static uint64_t ColumnBit(uint64_t column) {
        return uint64_t{1} << std::min<uint64_t>(column, 63);
    }

    // Whether the index whose pages' sums are `index` holds exactly the rows
    // of the table whose leaves' sums are `table`; where it does, adds to
    // `checked` the table's columns its keys sum as.
    bool Match(const std::vector<uint32_t>& index, const std::vector<uint32_t>& table,
               uint64_t& checked) const;

private:
    struct Page {
        uint64_t first = 0;    // its column sums in `sums_`
        uint32_t columns = 0;  // the widest row's, or an index's keys
        uint32_t known = 0;    // columns every row holds in its cell
        uint64_t rows = 0;
        uint64_t nulls = 0;   // each row's id with NULL
        uint64_t rowIds = 0;  // each row's id with itself
        bool index = false;
    };
    // The fields of a record held in its cell: serial type and where its
    // value lies; false where the record's header does not read.
    bool Fields(const uint8_t* record, uint32_t kept);
    uint64_t FieldHash(const uint8_t* record, size_t field, uint64_t rowKey) const;
    // Adds the entry whose fields were just read to a page's key sums.
    void SumEntry(const uint8_t* record, uint64_t* sums) const;
    void Widen(uint32_t columns);

    std::vector<Page> pages_;
    std::vector<uint64_t> sums_;
    bool tooMany_ = false;
    Page page_;
    std::vector<uint64_t> pageSums_;
    bool pageBroken_ = false;
    struct Field {
        uint64_t type;
        uint32_t at;  // kSliced past the bytes kept
        uint32_t bytes;
    };
    std::vector<Field> fields_;
};
