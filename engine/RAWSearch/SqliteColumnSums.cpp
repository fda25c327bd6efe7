/*
 * Builds, page by page, per-column sums of hashes that pair each value with its row's id, so an
 * index and a table can be compared later without knowing which tree a page belongs to. Each page
 * goes StartPage, then AddRow or AddEntry for each cell, then EndPage, which appends the page's
 * sums to the shared `sums_` and returns the number that AddOverflowRow, AddOverflowEntry and
 * Match take. Fields parses a record header into `fields_`, which FieldHash and SumEntry then
 * read, so each must follow the Fields call for the same record. Once the bound on kept sums is
 * passed, `tooMany_` stops all adding and Match gives false until Clear.
 */
#include "SqliteColumnSums.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "SqlitePageCheck.h"

namespace {

// Column sums kept at most (8 bytes each); past them no index is confirmed.
constexpr uint64_t kMostSums = 4 << 20;

// Field offset marking a value that runs past the bytes kept of its record.
constexpr uint32_t kSliced = UINT32_MAX;

// Each step, an xor with a right shift or a multiply by an odd constant, can be undone, so
// distinct inputs give distinct outputs; zero maps to zero.
uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The trailing xor with 2 sets integers apart from NULL (Mix(1)), non-whole reals (tag 3) and text
// or blobs (tag 4).
uint64_t IntegerHash(int64_t value) {
    return Mix(Mix(static_cast<uint64_t>(value)) ^ 2);
}

// The hash of a row's id each of its values is paired with.
uint64_t RowKey(uint64_t rowId) {
    // Adding the constant first keeps row id 0 from hashing to 0, since Mix(0) is 0.
    return Mix(rowId + 0x9E3779B97F4A7C15ull);
}

// Xoring before mixing ties a value to its row: the same value in another row gives an unrelated
// term, so moving values between rows changes the sums.
uint64_t Paired(uint64_t value, uint64_t rowKey) {
    return Mix(value ^ rowKey);
}

// Eight bytes at a time: text and blobs are most of a database's bytes.
uint64_t BytesHash(const uint8_t* bytes, uint32_t count) {
    // Seeding with the length keeps strings that differ only by trailing zero bytes apart, as the
    // tail below is zero-padded.
    uint64_t hash = Mix(count);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    }
    uint64_t tail = 0;
    // Copies the 0 to 7 bytes left; the rest of `tail` stays zero.
    std::memcpy(&tail, bytes + i, count - i);
    return Mix(hash ^ tail);
}

int64_t ReadInteger(const uint8_t* bytes, uint32_t count) {
    // Big-endian two's complement of `count` bytes, sign-extended by starting from all ones when
    // the top bit is set: bytes FF FE with count 2 give -2.
    uint64_t value = (bytes[0] & 0x80) != 0 ? ~uint64_t{0} : 0;
    for (uint32_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return static_cast<int64_t>(value);
}

// Serial types 1 to 6 hold integers of 1 to 8 bytes; 8 and 9 are the constants 0 and 1 with no
// bytes.
bool IsInteger(uint64_t type) {
    return (type >= 1 && type <= 6) || type == 8 || type == 9;
}

}  // namespace

// Leaves `page_` and `pageSums_`, which StartPage resets.
void SqliteColumnSums::Clear() {
    pages_.clear();
    sums_.clear();
    tooMany_ = false;
}

bool SqliteColumnSums::Fields(const uint8_t* record, uint32_t kept) {
    fields_.clear();
    uint32_t at = 0;
    uint64_t headerBytes = 0;
    // The header size counts its own varint, so a size below `at` cannot be right.
    if (!SqliteVarint(record, at, kept, headerBytes) || headerBytes > kept || headerBytes < at)
        return false;
    const uint32_t headerEnd = static_cast<uint32_t>(headerBytes);
    uint64_t value = headerBytes;
    while (at < headerEnd) {
        uint64_t type = 0;
        uint64_t bytes = 0;
        if (!SqliteVarint(record, at, headerEnd, type) || !SqliteValueBytes(type, bytes))
            return false;
        // Example: kept 10, a 3-byte header typing a 1-byte and an 8-byte integer: the first lies
        // at 3, the second would end at 12 and is sliced; every value after a sliced one is sliced
        // too.
        const bool held = value + bytes <= kept;
        fields_.push_back({type, held ? static_cast<uint32_t>(value) : kSliced,
                           static_cast<uint32_t>(held ? bytes : 0)});
        value += bytes;
    }
    return true;
}

// A value's hash, alike for alike values of the record format however
// stored (a real with no fraction is stored as an integer in a column that
// prefers reals), paired with the row id.
uint64_t SqliteColumnSums::FieldHash(const uint8_t* record, size_t field, uint64_t rowKey) const {
    const Field& f = fields_[field];
    uint64_t value = Mix(1);  // NULL
    if (f.type == 8 || f.type == 9) {
        value = IntegerHash(f.type == 9 ? 1 : 0);
    } else if (f.type >= 1 && f.type <= 6) {
        value = IntegerHash(ReadInteger(record + f.at, f.bytes));
    } else if (f.type == 7) {
        const uint64_t bits = static_cast<uint64_t>(ReadInteger(record + f.at, 8));
        double real = 0;
        std::memcpy(&real, &bits, sizeof(real));
        // A whole real within int64's range (9.2e18 is below 2^63) hashes as that integer, so 3.0
        // and an integer 3 sum alike; the bound keeps the cast defined.
        const bool whole = std::trunc(real) == real && std::fabs(real) < 9.2e18;
        value = whole ? IntegerHash(static_cast<int64_t>(real)) : Mix(Mix(bits) ^ 3);
    } else if (f.type >= 12) {
        // Text (odd types from 13) and blobs (even types from 12) of the same bytes differ by the
        // type's low bit.
        value = Mix(BytesHash(record + f.at, f.bytes) ^ (f.type & 1) ^ 4);
    }
    return Paired(value, rowKey);
}

void SqliteColumnSums::StartPage(bool index) {
    page_ = Page();
    page_.index = index;
    // UINT32_MAX: no row has limited the columns known yet; EndPage caps it at the page's width.
    page_.known = UINT32_MAX;
    pageSums_.clear();
    pageBroken_ = false;
}

void SqliteColumnSums::Widen(uint32_t columns) {
    if (columns <= pageSums_.size())
        return;
    // Counts the page's new sums with those already kept; past the bound the whole object gives
    // up.
    if (sums_.size() + columns > kMostSums) {
        tooMany_ = true;
        return;
    }
    // The rows before held NULL in the new columns.
    pageSums_.resize(columns, page_.nulls);
    page_.columns = columns;
}

bool SqliteColumnSums::AddRow(const uint8_t* record, uint32_t kept, uint64_t rowId, Columns* rest) {
    if (tooMany_)
        return false;
    bool deferred = false;
    const uint64_t rowKey = RowKey(rowId);
    const uint64_t null = Paired(Mix(1), rowKey);
    // A record whose header does not read leaves no column of the page known, but the row is still
    // counted below.
    if (!Fields(record, kept)) {
        page_.known = 0;
    } else {
        Widen(static_cast<uint32_t>(fields_.size()));
        if (tooMany_)
            return false;
        for (size_t c = 0; c < pageSums_.size(); ++c) {
            // A row shorter than the page's widest counts as NULL in the columns it lacks.
            if (c >= fields_.size()) {
                pageSums_[c] += null;
            } else if (fields_[c].at == kSliced) {
                // Columns from the first sliced one to the page's current width are left for
                // AddOverflowRow; a later, wider row fills the new columns with this row's NULL
                // too.
                if (rest != nullptr) {
                    *rest = {static_cast<uint32_t>(c), static_cast<uint32_t>(pageSums_.size())};
                    deferred = true;
                } else {
                    page_.known = std::min(page_.known, static_cast<uint32_t>(c));
                }
                break;
            } else {
                pageSums_[c] += FieldHash(record, c, rowKey);
            }
        }
    }
    // Added for every row, even one whose record did not read, so widened columns and row-id keys
    // count it.
    page_.nulls += null;
    page_.rowIds += Paired(IntegerHash(static_cast<int64_t>(rowId)), rowKey);
    ++page_.rows;
    return deferred;
}

void SqliteColumnSums::AddOverflowRow(uint32_t number, const uint8_t* record, uint32_t bytes,
                                      uint64_t rowId, Columns rest) {
    if (tooMany_ || number >= pages_.size())
        return;
    Page& page = pages_[number];
    // Any failure, a record wider than the page was when the row was left, or a field still
    // sliced, leaves the page's columns known only below `rest.from`.
    if (record == nullptr || !Fields(record, bytes) || fields_.size() > rest.to ||
        rest.to > page.columns || std::any_of(fields_.begin(), fields_.end(), [](const Field& f) {
            return f.at == kSliced;
        })) {
        page.known = std::min(page.known, rest.from);
        return;
    }
    const uint64_t rowKey = RowKey(rowId);
    for (uint32_t c = rest.from; c < rest.to; ++c)
        sums_[page.first + c] +=
            c < fields_.size() ? FieldHash(record, c, rowKey) : Paired(Mix(1), rowKey);
}

bool SqliteColumnSums::AddEntry(const uint8_t* record, uint32_t kept, bool whole) {
    if (tooMany_ || pageBroken_)
        return false;
    // Its keys, then the row id of the row they index; the header in the
    // cell, the values too unless the rest is in overflow pages.
    if (!Fields(record, kept) || fields_.size() < 2 || !IsInteger(fields_.back().type) ||
        (whole && std::any_of(fields_.begin(), fields_.end(),
                              [](const Field& f) { return f.at == kSliced; }))) {
        pageBroken_ = true;
        return false;
    }
    const uint32_t keys = static_cast<uint32_t>(fields_.size() - 1);
    // The first entry sets the page's key count; every later one must have the same.
    if (page_.rows == 0)
        Widen(keys);
    if (tooMany_)
        return false;
    if (keys != page_.columns) {
        pageBroken_ = true;
        return false;
    }
    // An entry that overflows is counted now and summed by AddOverflowEntry.
    if (!whole) {
        ++page_.rows;
        return true;
    }
    SumEntry(record, pageSums_.data());
    ++page_.rows;
    return false;
}

void SqliteColumnSums::AddOverflowEntry(uint32_t number, const uint8_t* record, uint32_t bytes) {
    if (tooMany_ || number >= pages_.size())
        return;
    Page& page = pages_[number];
    // An entry that does not read whole or lacks the page's key count leaves none of the page's
    // keys known, so Match rejects any index holding the page.
    if (record == nullptr || !Fields(record, bytes) || fields_.size() != page.columns + 1 ||
        !IsInteger(fields_.back().type) ||
        std::any_of(fields_.begin(), fields_.end(),
                    [](const Field& f) { return f.at == kSliced; })) {
        page.known = 0;
        return;
    }
    SumEntry(record, sums_.data() + page.first);
}

void SqliteColumnSums::SumEntry(const uint8_t* record, uint64_t* sums) const {
    const uint32_t keys = static_cast<uint32_t>(fields_.size() - 1);
    const Field& last = fields_.back();
    // Types 8 and 9 hold the row ids 0 and 1 with no bytes.
    const uint64_t rowId =
        static_cast<uint64_t>(last.type == 8   ? 0
                              : last.type == 9 ? 1
                                               : ReadInteger(record + last.at, last.bytes));
    const uint64_t rowKey = RowKey(rowId);
    // Pairs each key with the row's id as AddRow pairs the row's values, so an index holding the
    // same pairs sums the same.
    for (uint32_t j = 0; j < keys; ++j)
        sums[j] += FieldHash(record, j, rowKey);
}

uint32_t SqliteColumnSums::EndPage() {
    // Page numbers stay below kNone, which marks no page.
    if (tooMany_ || pages_.size() >= kNone)
        return kNone;
    page_.first = sums_.size();
    // A broken index page knows no keys; a page no row limited (still UINT32_MAX) knows all its
    // columns.
    page_.known = pageBroken_ ? 0 : std::min(page_.known, page_.columns);
    sums_.insert(sums_.end(), pageSums_.begin(), pageSums_.end());
    pages_.push_back(page_);
    return static_cast<uint32_t>(pages_.size() - 1);
}

bool SqliteColumnSums::Match(const std::vector<uint32_t>& index, const std::vector<uint32_t>& table,
                             uint64_t& checked) const {
    if (tooMany_)
        return false;
    uint64_t entries = 0;
    std::vector<uint64_t> keys;
    bool keysKnown = false;
    for (const uint32_t number : index) {
        if (number == kNone || !pages_[number].index)
            return false;
        const Page& page = pages_[number];
        if (page.rows == 0)
            continue;
        // Every non-empty index page must know all its keys and share one key count.
        if (page.known != page.columns || (keysKnown && page.columns != keys.size()))
            return false;
        if (!keysKnown)
            keys.assign(page.columns, 0);
        keysKnown = true;
        for (uint32_t j = 0; j < page.columns; ++j)
            keys[j] += sums_[page.first + j];
        entries += page.rows;
    }
    uint64_t rows = 0;
    uint64_t rowIds = 0;
    uint32_t columns = 0;
    for (const uint32_t number : table) {
        if (number == kNone || pages_[number].index)
            return false;
        rows += pages_[number].rows;
        rowIds += pages_[number].rowIds;
        columns = std::max(columns, pages_[number].columns);
    }
    // Row ids are unique, so entries and rows must be equal in number.
    if (rows != entries)
        return false;
    std::vector<uint64_t> columnSums(columns, 0);
    std::vector<uint8_t> columnKnown(columns, 1);
    for (const uint32_t number : table) {
        const Page& page = pages_[number];
        for (uint32_t c = 0; c < columns; ++c) {
            // A page narrower than the table counts its rows as NULL there: with pages of 2 and 3
            // columns, column 2 sums the first page's `nulls` and the second's own sum.
            columnSums[c] += c < page.columns ? sums_[page.first + c] : page.nulls;
            // A column at or past some page's known limit cannot be matched.
            if (c >= page.known && page.known != page.columns)
                columnKnown[c] = 0;
        }
    }
    // Each key is one of the table's columns, or the row id itself; a key
    // checks every column it sums as.
    uint64_t matched = 0;
    for (const uint64_t key : keys) {
        // A key summing as the row ids is an index on the row id.
        bool found = key == rowIds;
        for (uint32_t c = 0; c < columns; ++c) {
            if (columnKnown[c] != 0 && columnSums[c] == key) {
                found = true;
                // Columns from 63 on share bit 63, which is left unset.
                if (c < 63)
                    matched |= ColumnBit(c);
            }
        }
        if (!found)
            return false;
    }
    // `checked` changes only where every key matched.
    checked |= matched;
    return true;
}
