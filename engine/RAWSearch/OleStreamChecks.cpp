/*
 * Checks the main streams of Office compound files against what their own records and fields
 * state, each over a whole stream already in memory. WalkRecords parses 8-byte record headers,
 * descending into containers and collecting top-level starts in ascending order. PresentationHolds
 * and RecordsHold build on WalkRecords, and RecordAt and PersistDirectoryHolds test offsets
 * against those starts. WorkbookHolds walks BIFF records with a BOF/EOF depth count.
 * WordDocumentHolds reads the FIB's offset/length pairs and hands the piece table to
 * PieceTableHolds, and PropertySetHolds walks property-set sections.
 */
#include "OleStreamChecks.h"

#include <algorithm>

#include "ByteOrder.h"

namespace ole_streams {
namespace {

// Excel records.
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint32_t kLongestBiffRecord = 8224;

// PowerPoint records.
constexpr uint16_t kUserEditAtom = 0x0FF5;
constexpr uint16_t kCurrentUserAtom = 0x0FF6;
constexpr uint16_t kPersistDirectoryAtom = 0x1772;
constexpr uint32_t kUserEditBytes = 28;
constexpr int kDeepestContainer = 64;

// Word's file information block.
constexpr uint16_t kWordIdent = 0xA5EC;
constexpr uint16_t kFirstWord97Fib = 0xC1;
constexpr uint64_t kFcLcbAt = 154;
constexpr uint32_t kStshfPair = 1;
constexpr uint32_t kBteChpxPair = 12;
constexpr uint32_t kBtePapxPair = 13;
constexpr uint32_t kClxPair = 33;

// Property types whose length the value states.
constexpr uint16_t kAnsiText = 0x1E;
constexpr uint16_t kWideText = 0x1F;
constexpr uint16_t kClipboard = 0x47;

// Needs `at` no greater than the stream's size; its one caller passes an `at` below it.
bool ZerosFrom(const Bytes& bytes, uint64_t at) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                       [](uint8_t byte) { return byte == 0; });
}

// `sorted` must be ascending. The starts WalkRecords collects and the BOFs WorkbookHolds collects
// are, since their offsets only grow.
bool Contains(const std::vector<uint64_t>& sorted, uint64_t value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

// The records from `from` that fill up to `to` exactly, containers walked
// into; the first level's starts go to `starts` when given.
bool WalkRecords(const Bytes& bytes, uint64_t from, uint64_t to, int depth,
                 std::vector<uint64_t>* starts) {
    // A header is 8 bytes: a 16-bit word whose low 4 bits are 0xF for a container, a 16-bit type
    // and a 32-bit body length. With `at` 100 and a length of 20, the next record starts at 128,
    // which must not pass `to`.
    for (uint64_t at = from; at < to;) {
        if (to - at < 8)
            return false;
        const uint64_t end = at + 8 + ReadLE32(bytes.data() + at + 4);
        if (end > to)
            return false;
        if (starts != nullptr)
            starts->push_back(at);
        // Inner levels are walked with no `starts`, so only top-level offsets are collected.
        // Nesting past kDeepestContainer rejects rather than recursing further.
        const bool container = (ReadLE16(bytes.data() + at) & 0xF) == 0xF;
        if (container &&
            (depth >= kDeepestContainer || !WalkRecords(bytes, at + 8, end, depth + 1, nullptr)))
            return false;
        at = end;
    }
    return true;
}

// A top-level record of type `type` at `at`, with at least `body` bytes.
bool RecordAt(const Bytes& bytes, const std::vector<uint64_t>& starts, uint64_t at, uint16_t type,
              uint32_t body) {
    // Testing membership first means `at` is a start that WalkRecords found 8 header bytes at, so
    // the reads at +2 and +4 stay inside the stream.
    return Contains(starts, at) && ReadLE16(bytes.data() + at + 2) == type &&
           ReadLE32(bytes.data() + at + 4) >= body;
}

bool PersistDirectoryHolds(const Bytes& bytes, const std::vector<uint64_t>& starts, uint64_t at) {
    if (!RecordAt(bytes, starts, at, kPersistDirectoryAtom, 0))
        return false;
    // The body is a run of entries, each a 32-bit word whose top 12 bits count the offsets that
    // follow. For example, 0x00300005 gives a count of 3, so the entry spans 16 bytes.
    const uint64_t end = at + 8 + ReadLE32(bytes.data() + at + 4);
    for (uint64_t entry = at + 8; entry < end;) {
        if (end - entry < 4)
            return false;
        const uint64_t count = ReadLE32(bytes.data() + entry) >> 20;
        // Dividing instead of multiplying keeps the fit test from overflowing.
        if (count == 0 || (end - entry - 4) / 4 < count)
            return false;
        for (uint64_t i = 0; i < count; ++i) {
            // Each persisted offset must be a top-level record start.
            if (!Contains(starts, ReadLE32(bytes.data() + entry + 4 + 4 * i)))
                return false;
        }
        entry += 4 + 4 * count;
    }
    return true;
}

// The piece table: property runs, then the pieces, filling `length` bytes
// at `at`; every piece's text inside the WordDocument stream.
bool PieceTableHolds(const Bytes& table, uint64_t at, uint64_t length, uint64_t documentBytes) {
    const uint64_t end = at + length;
    // Leading property runs, each a 0x01 byte and a 16-bit size, are skipped whole. Then comes one
    // 0x02 byte and a 32-bit length that must fill the rest exactly.
    while (at < end && table[at] == 0x01) {
        if (end - at < 3)
            return false;
        at += 3 + ReadLE16(table.data() + at + 1);
    }
    if (at >= end || end - at < 5 || table[at] != 0x02)
        return false;
    const uint64_t pieces = ReadLE32(table.data() + at + 1);
    at += 5;
    // The pieces hold count + 1 positions of 4 bytes and count descriptors of 8 bytes, which makes
    // 12 × count + 4 bytes. So 40 bytes gives a count of 3, and fewer than 16 bytes would hold no
    // piece.
    if (end - at != pieces || pieces < 16 || (pieces - 4) % 12 != 0)
        return false;
    const uint64_t count = (pieces - 4) / 12;
    const uint8_t* cps = table.data() + at;
    const uint8_t* descriptors = cps + 4 * (count + 1);
    if (ReadLE32(cps) != 0)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t first = ReadLE32(cps + 4 * i);
        const uint32_t next = ReadLE32(cps + 4 * (i + 1));
        const uint32_t fc = ReadLE32(descriptors + 8 * i + 2);
        // Positions must rise strictly. Each descriptor's offset sits 2 bytes in, and a set top
        // bit rejects it.
        if (next <= first || (fc & 0x80000000) != 0)
            return false;
        const bool compressed = (fc & 0x40000000) != 0;
        // With bit 30 set, the text is one byte per character at half the offset with that bit
        // cleared: fc 0x40000800 gives start 0x400. Otherwise the text is two bytes per character
        // from fc itself.
        const uint64_t start = compressed ? (fc & 0x3FFFFFFF) / 2 : fc;
        const uint64_t bytes = uint64_t{next - first} * (compressed ? 1 : 2);
        // Ordered so that `documentBytes - start` cannot wrap.
        if (start > documentBytes || bytes > documentBytes - start)
            return false;
    }
    return true;
}

}  // namespace

bool WorkbookHolds(const Bytes& workbook) {
    std::vector<uint64_t> bofs;
    std::vector<uint64_t> sheets;
    // Counts BOFs not yet closed by an EOF. At depth 0, any record but a BOF rejects.
    int depth = 0;
    uint64_t at = 0;
    while (at < workbook.size()) {
        // Writers may pad the stream with zeros after its last EOF.
        if (depth == 0 && !bofs.empty() && ZerosFrom(workbook, at))
            break;
        if (workbook.size() - at < 4)
            return false;
        const uint16_t type = ReadLE16(workbook.data() + at);
        // A 16-bit type and a 16-bit length, so a 10-byte body moves `at` on by 14.
        const uint32_t length = ReadLE16(workbook.data() + at + 2);
        if (length > kLongestBiffRecord || workbook.size() - at - 4 < length)
            return false;
        if (type == kBof) {
            bofs.push_back(at);
            ++depth;
        } else if (depth == 0) {
            return false;
        } else if (type == kEof) {
            --depth;
        } else if (type == kBoundSheet && length >= 4) {
            // A sheet's first 4 body bytes give the offset its BOF must sit at, which is checked
            // once every BOF is known.
            sheets.push_back(ReadLE32(workbook.data() + at + 4));
        }
        at += 4 + length;
    }
    // Every BOF must be closed, and at least one must have been seen, so an empty stream fails.
    return depth == 0 && !bofs.empty() &&
           std::all_of(sheets.begin(), sheets.end(),
                       [&bofs](uint64_t sheet) { return Contains(bofs, sheet); });
}

bool RecordsHold(const Bytes& records) {
    return WalkRecords(records, 0, records.size(), 0, nullptr);
}

bool PresentationHolds(const Bytes& document, const Bytes& currentUser) {
    std::vector<uint64_t> starts;
    // The 20 bytes cover the Current User atom's type at +2 and the last edit's offset read at
    // +16.
    if (!WalkRecords(document, 0, document.size(), 0, &starts) || currentUser.size() < 20 ||
        ReadLE16(currentUser.data() + 2) != kCurrentUserAtom)
        return false;
    // Each edit names the one before it, further back in the stream.
    uint64_t edit = ReadLE32(currentUser.data() + 16);
    // `last` starts at its maximum, so the first edit passes. Each later one must lie strictly
    // lower, which ends the loop even on a looping chain; an offset of 0 ends it.
    for (uint64_t last = UINT64_MAX; edit != 0; last = edit) {
        if (edit >= last || !RecordAt(document, starts, edit, kUserEditAtom, kUserEditBytes))
            return false;
        // Past the 8-byte header, +8 names the previous edit and +12 the persist directory;
        // kUserEditBytes keeps both inside the record.
        const uint8_t* body = document.data() + edit + 8;
        if (!PersistDirectoryHolds(document, starts, ReadLE32(body + 12)))
            return false;
        edit = ReadLE32(body + 8);
    }
    return true;
}

bool WordDocumentHolds(const Bytes& wordDocument, const Bytes& table0, const Bytes& table1) {
    const Bytes& w = wordDocument;
    // 154 bytes reach the 16-bit pair count read at 152.
    if (w.size() < kFcLcbAt || ReadLE16(w.data()) != kWordIdent)
        return false;
    // Files older than Word 97 keep another block; only its mark is checked.
    if (ReadLE16(w.data() + 2) < kFirstWord97Fib)
        return true;
    const uint16_t flags = ReadLE16(w.data() + 10);
    const uint64_t pairs = ReadLE16(w.data() + 152);
    // The pair count must reach kClxPair so that its pair exists. The size test covers every
    // 8-byte pair and the 2-byte count after them: 34 pairs need 428 bytes.
    if (ReadLE16(w.data() + 32) != 14 || ReadLE16(w.data() + 62) != 22 ||
        ReadLE32(w.data() + 64) > w.size() || pairs <= kClxPair ||
        w.size() < kFcLcbAt + 8 * pairs + 2)
        return false;
    const uint64_t newWords = ReadLE16(w.data() + kFcLcbAt + 8 * pairs);
    if (w.size() < kFcLcbAt + 8 * pairs + 2 + 2 * newWords)
        return false;
    // The table stream is enciphered in an encrypted document.
    if ((flags & 0x0100) != 0)
        return true;
    // Flag 0x0200 picks 1Table over 0Table. An absent table is empty, so any nonzero offset, and
    // the required nonzero CLX length, fail against it.
    const Bytes& table = (flags & 0x0200) != 0 ? table1 : table0;
    for (const uint32_t pair : {kStshfPair, kBteChpxPair, kBtePapxPair, kClxPair}) {
        const uint64_t fc = ReadLE32(w.data() + kFcLcbAt + 8 * pair);
        const uint64_t lcb = ReadLE32(w.data() + kFcLcbAt + 8 * pair + 4);
        // Ordered so that `table.size() - fc` cannot wrap.
        if (fc > table.size() || lcb > table.size() - fc || (pair == kClxPair && lcb == 0))
            return false;
    }
    return PieceTableHolds(table, ReadLE32(w.data() + kFcLcbAt + 8 * kClxPair),
                           ReadLE32(w.data() + kFcLcbAt + 8 * kClxPair + 4), w.size());
}

bool PropertySetHolds(const Bytes& set, bool& uncheckedPicture) {
    // The 48 bytes hold the fixed header up to the first section's entry.
    if (set.size() < 48 || ReadLE16(set.data()) != 0xFFFE || ReadLE16(set.data() + 2) > 1)
        return false;
    const uint64_t sections = ReadLE32(set.data() + 24);
    // There may be one or two sections. Each has a 20-byte entry from byte 28 whose last 4 bytes
    // are its offset, so the first offset is read at 44.
    if (sections == 0 || sections > 2 || set.size() < 28 + 20 * sections)
        return false;
    for (uint64_t s = 0; s < sections; ++s) {
        const uint64_t at = ReadLE32(set.data() + 28 + 20 * s + 16);
        if (at > set.size() || set.size() - at < 8)
            return false;
        const uint64_t bytes = ReadLE32(set.data() + at);
        const uint64_t count = ReadLE32(set.data() + at + 4);
        // A section starts with its size and property count, and count 8-byte pairs must fit after
        // those 8 bytes.
        if (bytes > set.size() - at || bytes < 8 || (bytes - 8) / 8 < count)
            return false;
        const uint8_t* section = set.data() + at;
        for (uint64_t p = 0; p < count; ++p) {
            const uint32_t id = ReadLE32(section + 8 + 8 * p);
            const uint64_t value = ReadLE32(section + 12 + 8 * p);
            // Value offsets count from the section's start, and a 4-byte type must fit there.
            if (value > bytes || bytes - value < 4)
                return false;
            if (id == 0)
                continue;  // the dictionary of names holds no type
            const uint16_t type = ReadLE16(section + value);
            if (type != kAnsiText && type != kWideText && type != kClipboard)
                continue;
            if (bytes - value < 8)
                return false;
            // These types state a 32-bit count after the type. Wide text counts 2-byte units, so a
            // count of 5 needs 10 bytes.
            const uint64_t length =
                uint64_t{ReadLE32(section + value + 4)} * (type == kWideText ? 2 : 1);
            if (length > bytes - value - 8)
                return false;
            // Once set, the flag stays set across properties and sections.
            uncheckedPicture = uncheckedPicture || type == kClipboard;
        }
    }
    return true;
}

}  // namespace ole_streams
