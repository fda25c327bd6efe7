/*
 * Recognises sectors holding the standard content of the attribute-definition and up-case system
 * files, and counts how many fall inside the data runs of each file's FILE record for a candidate
 * volume. Each analyzer builds its reference bytes once, at construction. Sectors are then offered
 * in ascending order to AnalyzeSectorBuffer, which records matches as ranges in a
 * CMetaFileAnalyzer, while AnalyzeFileRecord collects FILE records. CalcAttrDefMatch and
 * CalcUpcaseMatch come last: they find the record for a volume, intersect its runs with the
 * recorded ranges, and store the record's sector and the count on the partition.
 */
#include "NTFSContentAnalyzers.h"

#include <algorithm>
#include <cstring>

#include "NTFSRunList.h"

namespace {

// Reads eight bytes in host order through memcpy, so the pointer need not be aligned.
uint64_t Word(const uint8_t* bytes) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace

bool CMetaFileAnalyzer::CompareSectorBuffer(const uint8_t* a, const uint8_t* b) {
    // Most sectors differ in their first eight bytes: told apart without a call.
    return Word(a) == Word(b) && std::memcmp(a, b, kNTFSUnitBytes) == 0;
}

void CMetaFileAnalyzer::CombineSectorOfRange(uint64_t sector) {
    // Example: a range {100, 3} followed by sector 103 becomes {100, 4}, and sector 105 then opens
    // {105, 1}. GetSectorRangeCount's search needs the ranges disjoint and ascending, so each
    // sector must arrive in ascending order and only once; a repeated sector opens an overlapping
    // range.
    if (!ranges_.empty() && ranges_.back().first + ranges_.back().count == sector) {
        ++ranges_.back().count;
    } else if (ranges_.size() < kNTFSMostEvidence) {
        // Once kNTFSMostEvidence ranges exist, a sector that would open another is dropped and
        // never counted.
        ranges_.push_back({sector, 1});
    }
}

uint64_t CMetaFileAnalyzer::GetSectorRangeCount(uint64_t first, uint64_t last) const {
    // An inverted window counts nothing.
    if (last < first) {
        return 0;
    }
    // Ranges are disjoint and ascending: start at the first that reaches `first`.
    auto range =
        std::lower_bound(ranges_.begin(), ranges_.end(), first,
                         [](const Range& r, uint64_t s) { return r.first + r.count <= s; });
    uint64_t count = 0;
    // Example: with ranges {100, 4} and {105, 1}, the window [102, 105] starts at the first range
    // and adds 102..103 (2), then 105 (1), for a total of 3.
    for (; range != ranges_.end() && range->first <= last; ++range) {
        const uint64_t from = std::max(first, range->first);
        const uint64_t to = std::min(last, range->first + range->count - 1);
        count += to - from + 1;
    }
    return count;
}

uint64_t CMetaFileAnalyzer::GetMatchCount(const CNTFSDataRunList& runs, int64_t start,
                                          uint32_t sectorsPerCluster) const {
    uint64_t count = 0;
    for (const CDataRun& run : runs.Runs()) {
        int64_t first = 0;
        int64_t length = 0;
        // `length` ends up holding first plus the run's sectors, and that is passed as the
        // inclusive last sector. Example: LCN 10, 8 sectors per cluster, a volume at 2,048 and 2
        // clusters give first 2,128 and last 2,144. Sparse runs (negative LCN), empty runs, any
        // overflow and a negative start are skipped and count nothing.
        if (run.lcn < 0 || run.count <= 0 ||
            __builtin_mul_overflow(run.lcn, int64_t{sectorsPerCluster}, &first) ||
            __builtin_add_overflow(first, start, &first) ||
            __builtin_mul_overflow(run.count, int64_t{sectorsPerCluster}, &length) ||
            __builtin_add_overflow(first, length, &length) || first < 0) {
            continue;
        }
        count += GetSectorRangeCount(static_cast<uint64_t>(first), static_cast<uint64_t>(length));
    }
    return count;
}

namespace {

struct AttributeDefinition {
    const char16_t* name;
    uint32_t type;
    uint32_t flags;
    int64_t minimum;
    int64_t maximum;
};

constexpr AttributeDefinition kDefinitions[] = {
    {u"$STANDARD_INFORMATION", 0x10, 0x40, 48, 72},
    {u"$ATTRIBUTE_LIST", 0x20, 0x80, 0, -1},
    {u"$FILE_NAME", 0x30, 0x42, 68, 578},
    {u"$OBJECT_ID", 0x40, 0x40, 0, 256},
    {u"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, -1},
    {u"$VOLUME_NAME", 0x60, 0x40, 2, 256},
    {u"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},
    {u"$DATA", 0x80, 0x00, 0, -1},
    {u"$INDEX_ROOT", 0x90, 0x40, 0, -1},
    {u"$INDEX_ALLOCATION", 0xA0, 0x80, 0, -1},
    {u"$BITMAP", 0xB0, 0x80, 0, -1},
    {u"$REPARSE_POINT", 0xC0, 0x80, 0, 16384},
    {u"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
    {u"$EA", 0xE0, 0x00, 0, 65536},
    {u"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 65536},
};

// Writes `value` little-endian into `width` bytes from `at`; the caller keeps at + width within
// the buffer.
void Put(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The entries of the standard up-case table that differ from their index, as
// runs: every `step`-th code unit from `first` to `last` moves by `delta`.
struct UpCaseRun {
    uint16_t first;
    uint16_t last;
    int32_t delta;
    uint16_t step;
};

constexpr UpCaseRun kUpCaseRuns[] = {
#include "NTFSUpCaseRuns.inc"
};

}  // namespace

std::vector<uint8_t> CAttrDefFileAnalyzer::StandardContent() {
    // The zero-filled buffer spans kSectors units. The fifteen 160-byte definitions fill 2,400
    // bytes, and everything after them stays zero, as do the gaps between fields.
    std::vector<uint8_t> bytes(kSectors * kNTFSUnitBytes, 0);
    size_t at = 0;
    for (const AttributeDefinition& definition : kDefinitions) {
        // The name is written as UTF-16LE code units from offset 0, without its terminator. Type,
        // flags, minimum and maximum follow at offsets 128, 140, 144 and 152.
        for (size_t i = 0; definition.name[i] != 0; ++i) {
            Put(bytes, at + 2 * i, definition.name[i], 2);
        }
        Put(bytes, at + 128, definition.type, 4);
        Put(bytes, at + 140, definition.flags, 4);
        // A maximum of -1 is stored as eight 0xFF bytes through the unsigned cast.
        Put(bytes, at + 144, static_cast<uint64_t>(definition.minimum), 8);
        Put(bytes, at + 152, static_cast<uint64_t>(definition.maximum), 8);
        at += 160;
    }
    return bytes;
}

CAttrDefFileAnalyzer::CAttrDefFileAnalyzer() : CContentFileAnalyzer(StandardContent()) {
    // Only in the sector's first and last cache lines: a sector whose first
    // bytes are those of a reference sector is mostly told apart there.
    constexpr size_t kLine = 64;
    for (int i = 0; i < kSectors; ++i) {
        const uint8_t* reference = reference_.data() + i * kNTFSUnitBytes;
        // Scans the 8-byte words of the first 64 bytes, then jumps to the last 64. A sector that
        // is zero in both regions keeps probe offset 0, and its probe word is then zero.
        for (size_t offset = 0; offset < kNTFSUnitBytes; offset += 8) {
            if (offset == kLine)
                offset = kNTFSUnitBytes - kLine;
            if (Word(reference + offset) != 0) {
                probes_[i] = offset;
                break;
            }
        }
        probeWords_[i] = Word(reference + probes_[i]);
        heads_[i] = Word(reference);
    }
}

bool CAttrDefFileAnalyzer::AnalyzeSectorBuffer(uint64_t sector, const uint8_t* bytes) {
    for (int i = 0; i < kSectors; ++i) {
        // The probe word rejects most sectors before the full comparison. Only the first matching
        // reference records the sector, so each sector is recorded at most once.
        if (Word(bytes + probes_[i]) == probeWords_[i] &&
            std::memcmp(bytes, reference_.data() + i * kNTFSUnitBytes, kNTFSUnitBytes) == 0) {
            sectors_.CombineSectorOfRange(sector);
            return true;
        }
    }
    return false;
}

uint64_t CAttrDefFileAnalyzer::CalcAttrDefMatch(CSearchedNTFSPartitionInfo& partition) const {
    // Uses record number 4. The record's sector goes to attrDefRecordSector, which is left
    // unchanged when no record is found; the count is also stored on the partition.
    const uint64_t count = CalcMatch(partition, partition.attrDefRecordSector);
    partition.attrDefMatchCount = static_cast<int64_t>(count);
    return count;
}

std::vector<uint8_t> CUpCaseFileAnalyzer::StandardTable() {
    std::vector<uint8_t> table(65536 * 2);
    // The table starts as the identity, little-endian; each run then overwrites every step-th
    // entry, with the sum wrapping to 16 bits.
    for (uint32_t i = 0; i < 65536; ++i) {
        Put(table, 2 * i, i, 2);
    }
    for (const UpCaseRun& run : kUpCaseRuns) {
        for (uint32_t unit = run.first; unit <= run.last; unit += run.step) {
            Put(table, 2 * unit, static_cast<uint16_t>(static_cast<int32_t>(unit) + run.delta), 2);
        }
    }
    return table;
}

CUpCaseFileAnalyzer::CUpCaseFileAnalyzer() : CContentFileAnalyzer(StandardTable()) {
    for (size_t slice = 0; slice < heads_.size(); ++slice) {
        heads_[slice] = Word(reference_.data() + slice * kNTFSUnitBytes);
    }
}

bool CUpCaseFileAnalyzer::AnalyzeSectorBuffer(uint64_t sector, const uint8_t* bytes) {
    // Each slice is kNTFSUnitBytes long, and the second byte picks one of 256 slices. Slice s
    // begins with entry 256·s, whose high byte at offset 1 is s when the table leaves that entry
    // unchanged, so a slice's own sector selects that slice.
    const uint8_t* slice = reference_.data() + size_t{bytes[1]} * kNTFSUnitBytes;
    if (!CMetaFileAnalyzer::CompareSectorBuffer(bytes, slice)) {
        return false;
    }
    sectors_.CombineSectorOfRange(sector);
    return true;
}

uint64_t CUpCaseFileAnalyzer::CalcUpcaseMatch(CSearchedNTFSPartitionInfo& partition) const {
    // Uses record number 10; otherwise it works as for the attribute definitions.
    const uint64_t count = CalcMatch(partition, partition.upCaseRecordSector);
    partition.upCaseMatchCount = static_cast<int64_t>(count);
    return count;
}
