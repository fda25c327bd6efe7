#include "SqliteTreeWalk.h"

#include "ByteOrder.h"
#include "SqlitePageCheck.h"
#include "SqliteRecordOrder.h"

#include <algorithm>
#include <string>

namespace {

// Deeper than any database's trees go.
constexpr int kDeepestTree = 40;

// How a pointer map says a page is used.
constexpr uint8_t kMapRoot = 1;
constexpr uint8_t kMapFree = 2;
constexpr uint8_t kMapFirstOverflow = 3;
constexpr uint8_t kMapNextOverflow = 4;
constexpr uint8_t kMapChild = 5;

bool IsTreePage(uint8_t kind) {
    return kind == 2 || kind == 5 || kind == 10 || kind == 13;
}

bool IsTableKind(uint8_t kind) {
    return kind == 5 || kind == 13;
}

// Bytes of index keys kept for the walk at most; past them the keys' order
// is not confirmed.
constexpr uint64_t kMostKeyBytes = 64 << 20;
// Bytes kept for index keys and rows that overflow their cells at most;
// past them such keys are not confirmed, nor such rows' values.
constexpr uint64_t kMostOverflowBytes = 32 << 20;

// Whether the header's fields that have one fixed or bounded value hold it:
// the read and write versions (1 legacy, 2 write-ahead log), the payload
// fractions 64, 32 and 32, the schema format 1 to 4, the text encoding 1 to
// 3, incremental vacuum on (1) only where the database keeps pointer maps,
// and the version of the library that wrote it, 3.x.
bool HeaderFieldsHold(const uint8_t* header) {
    const uint32_t schemaFormat = ReadBE32(header + 44);
    const uint32_t encoding = ReadBE32(header + 56);
    const uint32_t incremental = ReadBE32(header + 64);
    const uint32_t version = ReadBE32(header + 96);
    return header[18] >= 1 && header[18] <= 2 && header[19] >= 1 && header[19] <= 2 &&
           header[21] == 64 && header[22] == 32 && header[23] == 32 && schemaFormat >= 1 &&
           schemaFormat <= 4 && encoding >= 1 && encoding <= 3 &&
           (incremental == 0 || (incremental == 1 && ReadBE32(header + 52) != 0)) &&
           version >= 3000000 && version < 4000000;
}

// Bytes up to and with the last one other than zero.
uint32_t UsedBytes(const uint8_t* bytes, uint32_t count) {
    while (count > 0 && bytes[count - 1] == 0)
        --count;
    return count;
}

}  // namespace

void SqliteTreeWalk::Start(const uint8_t* header, uint32_t pageSize, uint32_t pages) {
    pageSize_ = pageSize;
    const uint32_t reserved = header[20];
    usable_ = reserved < pageSize / 2 ? pageSize - reserved : 0;
    pageCount_ = pages;
    firstTrunk_ = ReadBE32(header + 32);
    freePages_ = ReadBE32(header + 36);
    textEncoding_ = header[59];
    largestRoot_ = ReadBE32(header + 52);
    pointerMaps_ = largestRoot_ != 0;
    headerHolds_ = HeaderFieldsHold(header);
    headerUnusedZeros_ = SqliteZeros(header + 72, 20);
    tooManyLinks_ = false;
    keysOrderedOtherwise_ = false;
    tooManyKeys_ = false;
    pages_.clear();
    links_.clear();
    keys_.clear();
    keyBytes_.clear();
    overflowEntries_.clear();
    overflowPageAt_.clear();
    keptBytes_.clear();
    tooManyBytes_ = false;
    mapEntries_.clear();
    schemaTrees_.clear();
    columnSums_.Clear();
}

uint64_t SqliteTreeWalk::KeepKey(const uint8_t* record, uint32_t bytes) {
    if (tooManyKeys_ || keyBytes_.size() + bytes > kMostKeyBytes) {
        tooManyKeys_ = true;
        return kNoKey;
    }
    keys_.push_back({keyBytes_.size(), bytes});
    keyBytes_.insert(keyBytes_.end(), record, record + bytes);
    return keys_.size() - 1;
}

bool SqliteTreeWalk::KeyBefore(uint64_t a, uint64_t b) const {
    if (a == kNoKey || b == kNoKey)
        return false;
    const Key& first = keys_[a];
    const Key& second = keys_[b];
    return CompareSqliteRecords(keyBytes_.data() + first.at, first.bytes,
                                keyBytes_.data() + second.at, second.bytes) == SqliteOrder::Before;
}

void SqliteTreeWalk::AddLink(uint32_t page, Role role, uint64_t value) {
    // A page is reached once, so a database holds about as many links as
    // pages; free pages may keep the links of the pages they were.
    if (links_.size() >= uint64_t{pageCount_} * 4 + 64) {
        tooManyLinks_ = true;
        links_.clear();
        links_.shrink_to_fit();
    }
    if (!tooManyLinks_)
        links_.push_back({page, role, value});
}

void SqliteTreeWalk::AddPage(const uint8_t* page, const SqlitePageState* checked) {
    if (pages_.size() >= pageCount_ || usable_ == 0 || tooManyLinks_)
        return;
    Page entry;
    entry.firstLink = static_cast<uint32_t>(links_.size());
    const uint32_t headerAt = pages_.empty() ? 100 : 0;
    entry.next = ReadBE32(page);
    entry.usedBytes = UsedBytes(page, pageSize_);
    const uint64_t number = pages_.size() + 1;
    if (pointerMaps_ && IsMapPage(number)) {
        const uint64_t listed = std::min<uint64_t>(MapListed(), pageCount_ - number);
        mapEntries_.insert(mapEntries_.end(), page, page + 5 * listed);
    }
    if (IsTreePage(page[headerAt])) {
        entry.kind = page[headerAt];
        // Its cells within it and its row ids rising, wherever it lay in
        // the stream, before its links are taken.
        const SqlitePageState state =
            checked != nullptr
                ? *checked
                : SqliteBtreePageState(page, pageSize_, pageSize_ - usable_, headerAt, pageCount_);
        entry.unusedZeros = state == SqlitePageState::kHolds;
        if (state != SqlitePageState::kBroken)
            ReadTreePage(page, headerAt, entry);
    } else {
        ReadTrunk(page, entry);
        // Perhaps an overflow page of an index key or a row. Pages of zeros
        // are not kept: a value in one is not known, and the zeros a lone
        // header is followed by take no memory.
        const uint64_t at = keptBytes_.size();
        if (entry.usedBytes != 0 && KeepBytes(page, usable_)) {
            overflowPageAt_.resize(pages_.size(), kNoKey);
            overflowPageAt_.push_back(at);
        }
    }
    entry.links = static_cast<uint32_t>(links_.size()) - entry.firstLink;
    pages_.push_back(entry);
    if (pages_.size() == pageCount_)
        SumOverflowEntries();
}

bool SqliteTreeWalk::KeepBytes(const uint8_t* bytes, uint32_t count) {
    if (tooManyBytes_ || keptBytes_.size() + count > kMostOverflowBytes) {
        tooManyBytes_ = true;
        return false;
    }
    keptBytes_.insert(keptBytes_.end(), bytes, bytes + count);
    return true;
}

void SqliteTreeWalk::SumOverflowEntries() {
    std::vector<uint8_t> record;
    // Each overflow page is read once: no page is of two chains, and a
    // chain that comes back to a page would otherwise be read as long as its
    // payload says, for every entry.
    std::vector<bool> taken(overflowPageAt_.size(), false);
    for (const OverflowEntry& entry : overflowEntries_) {
        const uint32_t sums = pages_[entry.page].sums;
        if (sums == SqliteColumnSums::kNone)
            continue;
        // Each overflow page holds the next page's number, then payload.
        record.assign(keptBytes_.begin() + entry.at, keptBytes_.begin() + entry.at + entry.kept);
        uint32_t number = entry.overflow;
        while (record.size() < entry.payload) {
            if (number == 0 || number > pages_.size() || number > overflowPageAt_.size() ||
                overflowPageAt_[number - 1] == kNoKey || taken[number - 1])
                break;
            taken[number - 1] = true;
            const uint8_t* page = keptBytes_.data() + overflowPageAt_[number - 1];
            const uint32_t take = static_cast<uint32_t>(
                std::min<uint64_t>(usable_ - 4, entry.payload - record.size()));
            record.insert(record.end(), page + 4, page + 4 + take);
            number = pages_[number - 1].next;
        }
        const bool read = record.size() == entry.payload && number == 0;
        const uint8_t* whole = read ? record.data() : nullptr;
        const uint32_t bytes = static_cast<uint32_t>(record.size());
        if (entry.row)
            columnSums_.AddOverflowRow(sums, whole, bytes, entry.rowId, entry.rest);
        else
            columnSums_.AddOverflowEntry(sums, whole, bytes);
    }
    overflowEntries_.clear();
    overflowPageAt_.clear();
    keptBytes_.clear();
    keptBytes_.shrink_to_fit();
}

void SqliteTreeWalk::ReadTrunk(const uint8_t* page, Page& entry) {
    const uint32_t leaves = ReadBE32(page + 4);
    if (leaves > usable_ / 4 - 2 || leaves > freePages_)
        return;
    for (uint32_t i = 0; i < leaves; ++i) {
        const uint32_t leaf = ReadBE32(page + 8 + 4 * i);
        if (leaf == 0 || leaf > pageCount_)
            return;
        AddLink(leaf, Role::FreeLeaf, 0);
    }
    entry.trunkRead = true;
}

namespace {

constexpr uint64_t kSector = 512;

// The bytes a value of serial type `type` takes.
uint64_t SerialBytes(uint64_t type) {
    static constexpr uint8_t kFixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    return type >= 12 ? (type - 12) / 2 : kFixed[type];
}

}  // namespace

bool SqliteTreeWalk::SharesASector(uint32_t at, uint32_t kept, uint64_t payload, uint64_t values,
                                   uint64_t from, uint64_t to) const {
    // The values' part [first, last) of the payload lying from page offset
    // `offset`: whether a whole sector within it (pages begin on one) shares
    // bytes with [from, to).
    const auto part = [from, to](uint64_t offset, uint64_t first, uint64_t last) {
        const uint64_t low = (offset + kSector - 1) / kSector * kSector;
        const uint64_t high = (offset + (last - first)) / kSector * kSector;
        return high >= low + kSector &&
               std::max(from, first + (low - offset)) < std::min(to, first + (high - offset));
    };
    if (values < kept && part(at + values, values, kept))
        return true;
    // The overflow pages' parts, each after the page's link. A page's whole
    // sectors lie further on than the page's before and are no more, so
    // where neither the page `from` lies in nor the next shares one, none
    // further does: a payload's length, which a damaged cell may claim up
    // to the database's, never sets how many pages are looked at.
    const uint64_t spillRoom = usable_ - 4;
    uint64_t first = from < kept ? kept : kept + (from - kept) / spillRoom * spillRoom;
    for (int page = 0; page < 2 && first < std::min(to, payload); ++page, first += spillRoom) {
        if (part(4, first, std::min(payload, first + spillRoom)))
            return true;
    }
    return false;
}

uint64_t SqliteTreeWalk::SectorColumns(const uint8_t* page, uint32_t at, uint32_t kept,
                                       uint64_t payload) const {
    uint64_t headerBytes = 0;
    uint32_t next = at;
    if (!SqliteVarint(page, next, at + kept, headerBytes))
        return 0;
    // A header going on past the cell is not read, nor are its row's values:
    // a sector of them in an overflow page is checked by nothing, whichever
    // columns it holds. The last bit, which no index is taken to check,
    // stands for them.
    if (headerBytes > kept)
        return SharesASector(at, kept, payload, kept, kept, payload)
                   ? SqliteColumnSums::ColumnBit(63)
                   : 0;
    uint64_t value = headerBytes;  // the value's first byte in the payload
    uint64_t columns = 0;
    for (uint64_t column = 0; next < at + headerBytes; ++column) {
        uint64_t type = 0;
        if (!SqliteVarint(page, next, static_cast<uint32_t>(at + headerBytes), type))
            return columns;
        const uint64_t end = value + SerialBytes(type);
        if (SharesASector(at, kept, payload, headerBytes, value, end))
            columns |= SqliteColumnSums::ColumnBit(column);
        value = end;
    }
    return columns;
}

void SqliteTreeWalk::ReadTreePage(const uint8_t* page, uint32_t headerAt, Page& entry) {
    const uint8_t* header = page + headerAt;
    const bool leaf = entry.kind == 10 || entry.kind == 13;
    const bool table = IsTableKind(entry.kind);
    const uint32_t headerBytes = leaf ? 8 : 12;
    const uint32_t cells = ReadBE16(header + 3);
    if (uint64_t{headerAt} + headerBytes + 2 * cells > usable_)
        return;
    entry.schemaRows = entry.kind == 13;
    // Table interior pages hold row ids alone.
    const bool summed = entry.kind != 5;
    if (summed)
        columnSums_.StartPage(!table);
    // The record of the index cell before, to see the keys rise.
    uint32_t lastRecord = 0;
    uint32_t lastRecordBytes = 0;
    // An overflow entry for which no bytes were left to keep.
    bool unkeptEntries = false;
    for (uint32_t i = 0; i < cells; ++i) {
        uint32_t at = ReadBE16(header + headerBytes + 2 * i);
        if (at >= usable_)
            return;
        uint32_t child = 0;
        if (!leaf) {
            if (at + 4 > usable_)
                return;
            child = ReadBE32(page + at);
            at += 4;
        }
        uint64_t payload = 0;
        uint64_t key = 0;
        if (entry.kind == 5) {
            if (!SqliteVarint(page, at, usable_, key) || key > INT64_MAX)
                return;
            AddLink(child, Role::Child, key + 1);
            continue;
        }
        if (!SqliteVarint(page, at, usable_, payload) ||
            (table && !SqliteVarint(page, at, usable_, key)))
            return;
        // Row ids are signed; writers use the positive ones.
        if (key > INT64_MAX)
            return;
        // No payload is larger than the database.
        if (payload > uint64_t{usable_} * pageCount_)
            return;
        const uint64_t local = SqliteLocalBytes(payload, usable_, table);
        if (at + local > usable_)
            return;
        const uint32_t kept = static_cast<uint32_t>(local == payload ? local : local - 4);
        const uint64_t keptAt = keptBytes_.size();
        OverflowEntry overflow{keptAt,
                               kept,
                               static_cast<uint32_t>(pages_.size()),
                               payload,
                               local == payload ? 0 : ReadBE32(page + at + kept),
                               table,
                               key,
                               {}};
        if (table) {
            // Without room to keep the cell's part, the row's values past it
            // are not known.
            const bool keep = local != payload && KeepBytes(page + at, kept);
            if (columnSums_.AddRow(page + at, kept, key, keep ? &overflow.rest : nullptr))
                overflowEntries_.push_back(overflow);
            else if (keep)
                keptBytes_.resize(keptAt);
        } else if (columnSums_.AddEntry(page + at, kept, local == payload)) {
            if (KeepBytes(page + at, kept))
                overflowEntries_.push_back(overflow);
            else
                unkeptEntries = true;
        }
        if (!table) {
            // An index's keys rise from cell to cell.
            if (i > 0 && CompareSqliteRecords(page + lastRecord, lastRecordBytes, page + at,
                                              kept) == SqliteOrder::After)
                return;
            lastRecord = at;
            lastRecordBytes = kept;
            if (leaf && (i == 0 || i + 1 == cells)) {
                const uint64_t keyAt = KeepKey(page + at, kept);
                (i == 0 ? entry.firstKey : entry.lastKey) = keyAt + 1;
                if (cells == 1)
                    entry.lastKey = entry.firstKey;
            }
        }
        if (!leaf)
            AddLink(child, Role::Child, table ? 0 : KeepKey(page + at, kept));
        if (local != payload) {
            AddLink(ReadBE32(page + at + kept), Role::Overflow, payload - kept);
        }
        if (entry.kind == 13) {
            entry.sectorColumns |= SectorColumns(page, at, kept, payload);
            if (i == 0)
                entry.firstKey = key + 1;
            entry.lastKey = key + 1;
            if (entry.schemaRows)
                ReadSchemaRow(page, at, at + kept, entry);
        }
    }
    if (!leaf)
        AddLink(ReadBE32(header + 8), Role::Right, 0);
    if (summed)
        entry.sums = unkeptEntries ? SqliteColumnSums::kNone : columnSums_.EndPage();
    entry.cellsRead = true;
}

// A row of the schema table: its type, name, table name, root page and
// text. Tables and indexes name the root of their tree; views and triggers
// have none.
void SqliteTreeWalk::ReadSchemaRow(const uint8_t* page, uint32_t at, uint32_t end, Page& entry) {
    entry.schemaRows = false;
    uint32_t field = at;
    uint64_t headerBytes = 0;
    if (!SqliteVarint(page, field, end, headerBytes) || headerBytes > end - at)
        return;
    const uint32_t headerEnd = at + static_cast<uint32_t>(headerBytes);
    // Type, name, table name, root page and, where the row has it, the
    // statement that made it.
    uint64_t types[5] = {};
    for (int i = 0; i < 4; ++i)
        if (!SqliteVarint(page, field, headerEnd, types[i]))
            return;
    if (field < headerEnd && !SqliteVarint(page, field, headerEnd, types[4]))
        return;
    uint64_t bytes[5] = {};
    for (int i = 0; i < 5; ++i)
        if (!SqliteValueBytes(types[i], bytes[i]) || bytes[i] > end - at)
            return;
    if (types[0] < 13 || types[0] % 2 == 0 || types[3] > 9 || types[3] == 5 || types[3] == 7)
        return;
    const uint64_t typeAt = headerEnd;
    const uint64_t rootAt = typeAt + bytes[0] + bytes[1] + bytes[2];
    if (rootAt + bytes[3] > end)
        return;
    const uint8_t* type = page + typeAt;
    const bool tree = TextIs(type, bytes[0], "table") || TextIs(type, bytes[0], "index");
    if (!tree && !TextIs(type, bytes[0], "view") && !TextIs(type, bytes[0], "trigger"))
        return;
    uint64_t root = types[3] == 9 ? 1 : 0;
    for (uint64_t i = 0; i < bytes[3]; ++i)
        root = root << 8 | page[rootAt + i];
    if (root > pageCount_ || (root != 0 && !tree))
        return;
    if (root != 0) {
        const uint64_t nameAt = typeAt + bytes[0];
        AddLink(static_cast<uint32_t>(root), Role::Root, schemaTrees_.size());
        schemaTrees_.push_back({static_cast<uint32_t>(root), TextIs(type, bytes[0], "index"),
                                NameHash(page + nameAt, bytes[1]),
                                NameHash(page + nameAt + bytes[1], bytes[2])});
    }
    const uint64_t statementAt = rootAt + bytes[3];
    if (statementAt + bytes[4] > end)
        keysOrderedOtherwise_ = true;  // its statement overflows: not read
    else if (types[4] >= 13 && types[4] % 2 == 1)
        ReadStatement(page + statementAt, bytes[4]);
    entry.schemaRows = true;
}

void SqliteTreeWalk::ReadStatement(const uint8_t* text, uint64_t bytes) {
    const uint64_t width = textEncoding_ == 1 ? 1 : 2;
    std::string statement;
    statement.reserve(bytes / width);
    for (uint64_t i = 0; i + width <= bytes; i += width) {
        const uint8_t value = width == 1 ? text[i] : textEncoding_ == 2 ? text[i] : text[i + 1];
        const uint8_t other = width == 1 ? 0 : textEncoding_ == 2 ? text[i + 1] : text[i];
        statement.push_back(other == 0 && value < 0x80 ? static_cast<char>(value) : '?');
    }
    keysOrderedOtherwise_ = keysOrderedOtherwise_ || SqliteStatementOrdersOtherwise(statement);
}

bool SqliteTreeWalk::TextIs(const uint8_t* text, uint64_t bytes, const char* word) const {
    const uint64_t width = textEncoding_ == 1 ? 1 : 2;
    uint64_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if ((i + 1) * width > bytes)
            return false;
        const uint8_t* c = text + i * width;
        const uint8_t value = width == 1 ? c[0] : textEncoding_ == 2 ? c[0] : c[1];
        const uint8_t other = width == 1 ? 0 : textEncoding_ == 2 ? c[1] : c[0];
        if (value != static_cast<uint8_t>(word[i]) || other != 0)
            return false;
    }
    return i * width == bytes;
}

// Names compare ignoring the case of ASCII letters, as SQL's do.
uint64_t SqliteTreeWalk::NameHash(const uint8_t* text, uint64_t bytes) const {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint64_t i = 0; i < bytes; ++i) {
        const uint8_t c = text[i];
        hash = (hash ^ (c >= 'A' && c <= 'Z' ? c + 32 : c)) * 0x100000001B3ull;
    }
    return hash;
}

bool SqliteTreeWalk::Reach(uint32_t number, Reached& reached, uint32_t room, uint8_t mapKind,
                           uint32_t parent) const {
    if (number == 0 || number > pageCount_ || reached.room[number] != 0)
        return false;
    reached.room[number] = room == kTreePage ? kTreePage : room + 1;
    if (pointerMaps_) {
        reached.mapKind[number] = mapKind;
        reached.parent[number] = parent;
    }
    return true;
}

bool SqliteTreeWalk::IsMapPage(uint64_t number) const {
    return number >= 2 && (number - 2) % (MapListed() + 1) == 0;
}

bool SqliteTreeWalk::MapsHold(const Reached& reached) const {
    uint64_t at = 0;
    for (uint64_t map = 2; map <= pageCount_; map += MapListed() + 1) {
        const uint64_t last = std::min<uint64_t>(map + MapListed(), pageCount_);
        for (uint64_t number = map + 1; number <= last; ++number, at += 5) {
            if (at + 5 > mapEntries_.size())
                return false;
            const uint8_t* entry = mapEntries_.data() + at;
            if (entry[0] != reached.mapKind[number] ||
                ReadBE32(entry + 1) != reached.parent[number])
                return false;
        }
    }
    return true;
}

bool SqliteTreeWalk::Tree(uint32_t number, uint32_t parent, bool table, bool schema, int depth,
                          uint64_t low, uint64_t high, Reached& reached,
                          std::vector<uint64_t>& roots, std::vector<uint32_t>& sums) const {
    if (depth > kDeepestTree ||
        !Reach(number, reached, kTreePage, parent == 0 ? kMapRoot : kMapChild, parent))
        return false;
    const Page& page = pages_[number - 1];
    if (!page.cellsRead || IsTableKind(page.kind) != table)
        return false;
    const bool leaf = page.kind == 10 || page.kind == 13;
    // Row ids lie above `low` and at most `high`, index keys between them;
    // each page's rise already.
    if (page.kind == 13 && page.firstKey != 0 && (page.firstKey <= low || page.lastKey > high))
        return false;
    if (page.kind == 10 && page.firstKey != 0 &&
        (KeyBefore(page.firstKey - 1, low) || KeyBefore(high, page.lastKey - 1)))
        return false;
    if (schema && leaf && !page.schemaRows)
        return false;
    if (page.kind != 5)
        sums.push_back(page.sums);
    reached.sectorColumns |= page.sectorColumns;
    uint64_t below = low;
    for (uint32_t i = 0; i < page.links; ++i) {
        const Link& link = links_[page.firstLink + i];
        switch (link.role) {
            case Role::Child:
                if (table ? link.value <= below || link.value > high
                          : KeyBefore(link.value, below) || KeyBefore(high, link.value))
                    return false;
                if (!Tree(link.page, number, table, schema, depth + 1, below, link.value, reached,
                          roots, sums))
                    return false;
                below = link.value;
                break;
            case Role::Right:
                if (!Tree(link.page, number, table, schema, depth + 1, below, high, reached, roots,
                          sums))
                    return false;
                break;
            case Role::Overflow:
                if (!Chain(link.page, link.value, number, reached))
                    return false;
                break;
            case Role::Root:
                if (schema)
                    roots.push_back(link.value);
                break;
            case Role::FreeLeaf:
                return false;
        }
    }
    return true;
}

bool SqliteTreeWalk::Chain(uint32_t first, uint64_t bytes, uint32_t parent,
                           Reached& reached) const {
    // The payload fills whole overflow pages but the last, each after the
    // next page's number.
    const uint64_t count = (bytes + usable_ - 5) / (usable_ - 4);
    if (count == 0 || count > pageCount_)
        return false;
    uint32_t number = first;
    uint32_t previous = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t left = bytes - i * (usable_ - 4);
        const uint32_t room = i + 1 < count ? usable_ : static_cast<uint32_t>(4 + left);
        if (!Reach(number, reached, room, i == 0 ? kMapFirstOverflow : kMapNextOverflow,
                   i == 0 ? parent : previous) ||
            IsTreePage(pages_[number - 1].kind))
            return false;
        previous = number;
        number = pages_[number - 1].next;
    }
    // The last page of the chain links to none.
    return number == 0;
}

bool SqliteTreeWalk::Freelist(Reached& reached) const {
    uint64_t found = 0;
    uint32_t trunk = firstTrunk_;
    // Each trunk is reached once, so the chain ends within the page count.
    while (trunk != 0) {
        // A trunk's list of free pages, then zeros; the free pages all zeros.
        if (trunk > pageCount_ || !pages_[trunk - 1].trunkRead ||
            !Reach(trunk, reached, 8 + 4 * pages_[trunk - 1].links, kMapFree, 0))
            return false;
        const Page& page = pages_[trunk - 1];
        for (uint32_t i = 0; i < page.links; ++i)
            if (!Reach(links_[page.firstLink + i].page, reached, 0, kMapFree, 0))
                return false;
        found += 1 + page.links;
        trunk = page.next;
    }
    return found == freePages_;
}

bool SqliteTreeWalk::IndexesMatch(const std::vector<uint64_t>& roots,
                                  const std::vector<std::vector<uint32_t>>& sums,
                                  std::vector<uint64_t>& checked) const {
    for (size_t i = 0; i < roots.size(); ++i) {
        const SchemaTree& index = schemaTrees_[roots[i]];
        if (!index.index)
            continue;
        // Its table is a tree of rows: an index of a table kept by its
        // key instead cannot be confirmed.
        size_t table = roots.size();
        for (size_t j = 0; j < roots.size() && table == roots.size(); ++j) {
            const SchemaTree& tree = schemaTrees_[roots[j]];
            if (!tree.index && tree.name == index.table)
                table = j;
        }
        if (table == roots.size() ||
            !IsTableKind(pages_[schemaTrees_[roots[table]].root - 1].kind) ||
            !columnSums_.Match(sums[i], sums[table], checked[table]))
            return false;
    }
    return true;
}

SqliteTreeWalk::Verdict SqliteTreeWalk::Walk() const {
    if (!headerHolds_ || tooManyLinks_ || pageCount_ == 0 || pages_.size() != pageCount_)
        return Verdict::kBroken;
    Reached reached;
    reached.room.assign(uint64_t{pageCount_} + 1, 0);
    if (pointerMaps_) {
        reached.mapKind.assign(uint64_t{pageCount_} + 1, 0);
        reached.parent.assign(uint64_t{pageCount_} + 1, 0);
        // Each pointer-map page lists the pages after it, five bytes each.
        for (uint64_t map = 2; map <= pageCount_; map += MapListed() + 1)
            reached.room[map] =
                5 * static_cast<uint32_t>(std::min<uint64_t>(MapListed(), pageCount_ - map)) + 1;
    }
    std::vector<uint64_t> roots;
    std::vector<uint32_t> schemaSums;
    if (!Tree(1, 0, true, true, 0, 0, UINT64_MAX, reached, roots, schemaSums))
        return Verdict::kBroken;
    // No index checks the schema's own rows: a statement over a whole
    // sector is checked by nothing.
    bool unchecked = reached.sectorColumns != 0;
    // Where the database keeps pointer maps, its header names its last root.
    uint32_t lastRoot = 1;
    for (const uint64_t root : roots)
        lastRoot = std::max(lastRoot, schemaTrees_[root].root);
    if (pointerMaps_ && lastRoot != largestRoot_)
        return Verdict::kBroken;
    std::vector<std::vector<uint32_t>> sums(roots.size());
    // Each tree's columns holding a text or blob over a whole sector.
    std::vector<uint64_t> sectorColumns(roots.size());
    for (size_t i = 0; i < roots.size(); ++i) {
        const uint32_t root = schemaTrees_[roots[i]].root;
        const bool table = IsTableKind(pages_[root - 1].kind);
        // An index whose order is not its keys' bytes cannot be confirmed.
        if (!table && (keysOrderedOtherwise_ || tooManyKeys_))
            return Verdict::kBroken;
        std::vector<uint64_t> none;
        reached.sectorColumns = 0;
        if (!Tree(root, 0, table, false, 0, table ? 0 : kNoKey, UINT64_MAX, reached, none, sums[i]))
            return Verdict::kBroken;
        sectorColumns[i] = reached.sectorColumns;
    }
    // The columns an index's keys sum as, by table.
    std::vector<uint64_t> checked(roots.size());
    if (!IndexesMatch(roots, sums, checked) || !Freelist(reached) ||
        (pointerMaps_ && !MapsHold(reached)))
        return Verdict::kBroken;
    // A text or blob over a whole sector in a column no index checks.
    for (size_t i = 0; i < roots.size(); ++i)
        unchecked = unchecked || (sectorColumns[i] & ~checked[i]) != 0;
    bool unusedZeros = headerUnusedZeros_ && !unchecked;
    for (uint64_t i = 1; i <= pageCount_; ++i) {
        const uint32_t room = reached.room[i];
        if (room == 0)
            return Verdict::kBroken;
        const Page& page = pages_[i - 1];
        if (room == kTreePage ? !page.unusedZeros : page.usedBytes > room - 1)
            unusedZeros = false;
    }
    return unusedZeros ? Verdict::kHolds : Verdict::kUnconfirmed;
}
