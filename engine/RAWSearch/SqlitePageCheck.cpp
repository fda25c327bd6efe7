#include "SqlitePageCheck.h"

#include "ByteOrder.h"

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

bool SqliteBtreePageHolds(const uint8_t* page, uint32_t pageSize, uint32_t reserved,
                          uint32_t headerAt, uint32_t pages) {
    if (reserved >= pageSize / 2)
        return false;
    const uint32_t usable = pageSize - reserved;
    const uint8_t* header = page + headerAt;
    const uint8_t kind = header[0];
    if (kind != 2 && kind != 5 && kind != 10 && kind != 13)
        return false;
    const bool leaf = kind == 10 || kind == 13;
    const bool table = kind == 5 || kind == 13;
    const uint32_t headerBytes = leaf ? 8 : 12;
    const uint32_t cells = ReadBE16(header + 3);
    const uint32_t contentStart = ReadBE16(header + 5) == 0 ? 65536 : ReadBE16(header + 5);
    const uint32_t pointersEnd = headerAt + headerBytes + 2 * cells;
    if (pointersEnd > contentStart || contentStart > usable)
        return false;
    if (!leaf) {
        const uint32_t right = ReadBE32(header + 8);
        if (right == 0 || right > pages)
            return false;
    }
    uint64_t lastKey = 0;
    for (uint32_t i = 0; i < cells; ++i) {
        uint32_t at = ReadBE16(header + headerBytes + 2 * i);
        if (at < contentStart || at >= usable)
            return false;
        if (!leaf) {
            if (at + 4 > usable)
                return false;
            const uint32_t child = ReadBE32(page + at);
            if (child == 0 || child > pages)
                return false;
            at += 4;
        }
        uint64_t payload = 0;
        uint64_t key = 0;
        if (kind == 5) {
            // An interior table cell holds only its key.
            if (!SqliteVarint(page, at, usable, key))
                return false;
        } else {
            if (!SqliteVarint(page, at, usable, payload))
                return false;
            if (table && !SqliteVarint(page, at, usable, key))
                return false;
            const uint64_t local = SqliteLocalBytes(payload, usable, table);
            if (at + local > usable ||
                !SqliteRecordHolds(page, at, local == payload ? local : local - 4, payload))
                return false;
        }
        // Row ids rise from cell to cell (they are signed; writers use the
        // positive ones).
        if (table && (static_cast<int64_t>(key) < 0 || (i > 0 && key <= lastKey)))
            return false;
        lastKey = key;
    }
    return true;
}
