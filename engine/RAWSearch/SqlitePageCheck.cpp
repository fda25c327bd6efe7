#include "SqlitePageCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrder.h"

namespace {

// A device's sectors are 512 bytes at the least: damage replaces whole ones.
constexpr uint32_t kSmallestSector = 512;

// Part of a page's cell content area a cell or a free block takes.
struct Span {
    uint32_t from;
    uint32_t to;
};

// Non-zero bytes a sector of a page's gap may hold at most.
constexpr uint32_t kMostGapBytes = 32;

// Whether a sector of a page's gap holding nothing else of the page holds
// only what a writer leaves there: zeros but for a few stale cell pointers
// of a pointer array that shrank, and links and sizes of free blocks that
// became part of the gap, each a big-endian word below `usable`. A byte
// after a zero may be the low byte of such a word. Cells of another page,
// or random bytes, do not read so.
bool GapSectorClear(const uint8_t* sector, uint32_t usable) {
    uint32_t set = 0;
    bool afterZero = true;
    for (uint32_t at = 0; at < kSmallestSector;) {
        const uint8_t b = sector[at];
        if (b == 0) {
            afterZero = true;
            ++at;
            continue;
        }
        const uint32_t low = at + 1 < kSmallestSector ? sector[at + 1] : 0;
        if ((uint32_t{b} << 8 | low) < usable) {
            set += 1 + (low != 0);
            at += 2;
        } else if (afterZero) {
            ++set;
            ++at;
        } else {
            return false;
        }
        afterZero = false;
        if (set > kMostGapBytes)
            return false;
    }
    return true;
}

// Whether the sectors of the gap [from, to) between a page's cell pointers
// and its cells that hold nothing else of the page are clear.
bool GapClear(const uint8_t* page, uint32_t from, uint32_t to, uint32_t usable) {
    for (uint32_t sector = (from + kSmallestSector - 1) / kSmallestSector * kSmallestSector;
         sector + kSmallestSector <= to; sector += kSmallestSector)
        if (!SqliteZeros(page + sector, kSmallestSector) && !GapSectorClear(page + sector, usable))
            return false;
    return true;
}

}  // namespace

bool SqliteZeros(const uint8_t* bytes, uint32_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

bool SqliteVarint(const uint8_t* page, uint32_t& at, uint32_t end, uint64_t& value) {
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end)
            return false;
        const uint8_t b = page[at++];
        if (i == 8) {
            value = value << 8 | b;
            return true;
        }
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0)
            return true;
    }
    return true;
}

uint64_t SqliteLocalBytes(uint64_t payload, uint32_t usable, bool table) {
    const uint64_t most = table ? usable - 35 : (uint64_t{usable} - 12) * 64 / 255 - 23;
    if (payload <= most)
        return payload;
    const uint64_t least = (uint64_t{usable} - 12) * 32 / 255 - 23;
    const uint64_t kept = least + (payload - least) % (usable - 4);
    return (kept <= most ? kept : least) + 4;
}

bool SqliteValueBytes(uint64_t type, uint64_t& bytes) {
    static constexpr uint8_t kFixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    if (type == 10 || type == 11)
        return false;
    bytes = type < 10 ? kFixed[type] : (type - 12) / 2;
    return true;
}

bool SqliteRecordHolds(const uint8_t* page, uint32_t at, uint64_t local, uint64_t payload) {
    const uint32_t end = static_cast<uint32_t>(at + local);
    uint32_t field = at;
    uint64_t headerBytes = 0;
    if (!SqliteVarint(page, field, end, headerBytes) || headerBytes < field - at ||
        headerBytes > payload)
        return false;
    if (headerBytes > local)
        return true;
    const uint32_t headerEnd = at + static_cast<uint32_t>(headerBytes);
    uint64_t total = headerBytes;
    while (field < headerEnd) {
        uint64_t type = 0;
        uint64_t bytes = 0;
        if (!SqliteVarint(page, field, headerEnd, type) || !SqliteValueBytes(type, bytes))
            return false;
        total += bytes;
        if (total > payload)
            return false;
    }
    return total == payload;
}

SqlitePageState SqliteBtreePageState(const uint8_t* page, uint32_t pageSize, uint32_t reserved,
                                     uint32_t headerAt, uint32_t pages) {
    constexpr SqlitePageState kBroken = SqlitePageState::kBroken;
    if (reserved >= pageSize / 2)
        return kBroken;
    const uint32_t usable = pageSize - reserved;
    const uint8_t* header = page + headerAt;
    const uint8_t kind = header[0];
    if (kind != 2 && kind != 5 && kind != 10 && kind != 13)
        return kBroken;
    const bool leaf = kind == 10 || kind == 13;
    const bool table = kind == 5 || kind == 13;
    const uint32_t headerBytes = leaf ? 8 : 12;
    const uint32_t cells = ReadBE16(header + 3);
    const uint32_t contentStart = ReadBE16(header + 5) == 0 ? 65536 : ReadBE16(header + 5);
    const uint32_t pointersEnd = headerAt + headerBytes + 2 * cells;
    if (pointersEnd > contentStart || contentStart > usable)
        return kBroken;
    if (!leaf) {
        const uint32_t right = ReadBE32(header + 8);
        if (right == 0 || right > pages)
            return kBroken;
    }
    std::vector<Span> spans;
    spans.reserve(cells + 8);
    uint64_t lastKey = 0;
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t cellAt = ReadBE16(header + headerBytes + 2 * i);
        uint32_t at = cellAt;
        if (at < contentStart || at >= usable)
            return kBroken;
        if (!leaf) {
            if (at + 4 > usable)
                return kBroken;
            const uint32_t child = ReadBE32(page + at);
            if (child == 0 || child > pages)
                return kBroken;
            at += 4;
        }
        uint64_t payload = 0;
        uint64_t key = 0;
        if (kind == 5) {
            // An interior table cell holds only its key.
            if (!SqliteVarint(page, at, usable, key))
                return kBroken;
        } else {
            if (!SqliteVarint(page, at, usable, payload))
                return kBroken;
            if (table && !SqliteVarint(page, at, usable, key))
                return kBroken;
            const uint64_t local = SqliteLocalBytes(payload, usable, table);
            if (at + local > usable ||
                !SqliteRecordHolds(page, at, local == payload ? local : local - 4, payload))
                return kBroken;
            at += static_cast<uint32_t>(local);
        }
        // Row ids rise from cell to cell (they are signed; writers use the
        // positive ones).
        if (table && (static_cast<int64_t>(key) < 0 || (i > 0 && key <= lastKey)))
            return kBroken;
        lastKey = key;
        // A cell takes 4 bytes at the least, room for a free block's link.
        spans.push_back({cellAt, std::max(at, cellAt + 4)});
    }
    // Free blocks: a chain in ascending order through the content area, each
    // opening with its link and size, 4 bytes at the least.
    bool unusedZeros = true;
    uint32_t blocksEnd = contentStart;
    for (uint32_t block = ReadBE16(header + 1); block != 0; block = ReadBE16(page + block)) {
        if (block < blocksEnd || block + 4 > usable)
            return kBroken;
        const uint32_t size = ReadBE16(page + block + 2);
        if (size < 4 || block + size > usable)
            return kBroken;
        spans.push_back({block, block + size});
        unusedZeros = unusedZeros && SqliteZeros(page + block + 4, size - 4);
        blocksEnd = block + size;
    }
    // Cells and free blocks lie apart; the bytes between them are the
    // fragments the header counts.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.from < b.from; });
    uint32_t covered = contentStart;
    uint32_t fragments = 0;
    for (const Span& span : spans) {
        if (span.from < covered || span.to > usable)
            return kBroken;
        fragments += span.from - covered;
        unusedZeros = unusedZeros && SqliteZeros(page + covered, span.from - covered);
        covered = span.to;
    }
    fragments += usable - covered;
    if (fragments != header[7])
        return kBroken;
    unusedZeros = unusedZeros && SqliteZeros(page + covered, usable - covered) &&
                  SqliteZeros(page + usable, pageSize - usable) &&
                  GapClear(page, pointersEnd, contentStart, usable);
    return unusedZeros ? SqlitePageState::kHolds : SqlitePageState::kUnusedBytes;
}
