/*
 * Checks and indexes an OLE compound file. Open reads the 512-byte header, then the allocation
 * table with its extension sectors, the directory chain, the mini table and each entry's chain, in
 * that order: each step needs what the one before it filled in (fat_, the root entry's size,
 * miniFat_). The owned_ bitmap marks every sector that any table or chain claims, so a sector
 * claimed twice, or a chain that loops, fails the open. FindStream and ReadStream then return a
 * stream's bytes, either from whole sectors or from 64-byte pieces of the root entry's mini
 * stream.
 */
#include "OleContainer.h"

#include <cstring>

#include "ByteOrder.h"
#include "OleLayout.h"
#include "RawFileBuffer.h"

namespace {

constexpr uint8_t kOleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint64_t kDirectoryEntryBytes = 128;
constexpr uint64_t kMiniSectorSize = 64;
constexpr uint64_t kMiniStreamCutoff = 4096;
// Given to FollowChain as the length, it imposes no count: the chain runs until its end mark.
constexpr uint64_t kToChainEnd = UINT64_MAX;

// Rounds up: 100 bytes in 64-byte units gives 2, and 0 bytes gives 0.
uint64_t UnitsFor(uint64_t bytes, uint64_t unit) {
    return (bytes + unit - 1) / unit;
}

}  // namespace

std::optional<OleContainer> OleContainer::Open(RawFileBuffer& reader, uint64_t size) {
    std::vector<uint8_t> header;
    if (size > reader.GetBytesToDeviceEnd() || !reader.CopyBytes(0, 512, header) ||
        header.size() < 512 || std::memcmp(header.data(), kOleSignature, 8) != 0)
        return std::nullopt;
    OleContainer container(reader);
    const uint16_t major = ReadLE16(header.data() + 26);
    const uint16_t shift = ReadLE16(header.data() + 30);
    container.version3_ = major == 3;
    // Only version 3 with 512-byte sectors (shift 9) or version 4 with 4096-byte sectors (shift
    // 12) is accepted, and the header must state the same 4096-byte mini cutoff that CheckEntries
    // assumes.
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)) ||
        ReadLE16(header.data() + 28) != 0xFFFE || ReadLE16(header.data() + 32) != 6 ||
        ReadLE32(header.data() + 56) != kMiniStreamCutoff)
        return std::nullopt;
    container.sectorBytes_ = 1u << shift;
    if (size % container.sectorBytes_ != 0 || size < 2 * uint64_t{container.sectorBytes_})
        return std::nullopt;
    // Sectors are numbered from the one after the header, so sector n starts at (n + 1) *
    // sectorBytes_; a file of 5 * 512 bytes holds sectors 0 to 3.
    container.sectors_ = size / container.sectorBytes_ - 1;
    container.owned_.assign(container.sectors_, false);
    if (!container.ReadTables(header.data()) || !container.ReadDirectory(header.data()) ||
        !container.ReadMiniTable(header.data()) || !container.CheckEntries())
        return std::nullopt;
    return container;
}

bool OleContainer::ReadTables(const uint8_t* header) {
    const uint32_t perSector = sectorBytes_ / 4;
    const uint64_t fatCount = ReadLE32(header + 44);
    const uint64_t difatCount = ReadLE32(header + 72);
    if (fatCount == 0 || fatCount > sectors_ || difatCount > sectors_)
        return false;
    std::vector<uint32_t> fatSectors;
    std::vector<uint32_t> difatSectors;
    // A free slot is skipped; any other number must name an unclaimed sector inside the file, and
    // no more than fatCount may be gathered.
    const auto take = [&](uint32_t number) {
        if (number == kFree)
            return true;
        if (number >= sectors_ || owned_[number] || fatSectors.size() >= fatCount)
            return false;
        owned_[number] = true;
        fatSectors.push_back(number);
        return true;
    };
    for (uint32_t i = 0; i < OleLayout::kHeaderFatEntries; ++i) {
        if (!take(ReadLE32(header + 76 + 4 * i)))
            return false;
    }
    std::vector<uint8_t> bytes;
    uint32_t difat = ReadLE32(header + 68);
    // Each extension sector holds perSector - 1 allocation sector numbers and, in its last slot,
    // the link to the next extension sector; with 512-byte sectors that is 127 numbers and one
    // link.
    for (uint64_t i = 0; i < difatCount; ++i) {
        if (difat >= sectors_ || owned_[difat] ||
            !reader_->CopyBytes((uint64_t{difat} + 1) * sectorBytes_, sectorBytes_, bytes) ||
            bytes.size() < sectorBytes_)
            return false;
        owned_[difat] = true;
        difatSectors.push_back(difat);
        for (uint32_t j = 0; j + 1 < perSector; ++j) {
            if (!take(ReadLE32(bytes.data() + 4 * j)))
                return false;
        }
        difat = ReadLE32(bytes.data() + 4 * (perSector - 1));
    }
    if ((difat != kEndOfChain && difat != kFree) || fatSectors.size() != fatCount)
        return false;
    for (const uint32_t number : fatSectors) {
        if (!reader_->CopyBytes((uint64_t{number} + 1) * sectorBytes_, sectorBytes_, bytes) ||
            bytes.size() < sectorBytes_)
            return false;
        for (uint32_t j = 0; j < perSector; ++j)
            fat_.push_back(ReadLE32(bytes.data() + 4 * j));
    }
    // Every entry names a sector of the file or is a mark; the file's size
    // ends where the table's entries in use do.
    if (fat_.size() < sectors_)
        return false;
    // Entries for real sectors must be marks or in-range numbers, and entries beyond the file's
    // last sector must be free: with 512-byte sectors and a 10-sector file, one table sector holds
    // 128 entries, and entries 10 to 127 must be free.
    for (uint64_t i = 0; i < fat_.size(); ++i) {
        const uint32_t value = fat_[i];
        const bool mark = value >= kDifatSector;
        if (i >= sectors_ ? value != kFree : !mark && value >= sectors_)
            return false;
    }
    for (const uint32_t number : fatSectors) {
        if (fat_[number] != kFatSector)
            return false;
    }
    for (const uint32_t number : difatSectors) {
        if (fat_[number] != kDifatSector)
            return false;
    }
    return true;
}

// Walks the table from first until the end mark, claiming each link in owned. It fails on a link
// out of range, one already claimed (which catches loops and shared sectors), or more than length
// links; a chain whose first link is the end mark is empty and passes only for length 0 or
// kToChainEnd.
bool OleContainer::FollowChain(const std::vector<uint32_t>& table, uint32_t first, uint64_t length,
                               uint64_t units, std::vector<bool>& owned,
                               std::vector<uint32_t>& chain) {
    chain.clear();
    uint32_t link = first;
    while (link != kEndOfChain) {
        if (chain.size() >= length || link >= units || link >= table.size() || owned[link])
            return false;
        owned[link] = true;
        chain.push_back(link);
        link = table[link];
    }
    return length == kToChainEnd || chain.size() == length;
}

bool OleContainer::ReadDirectory(const uint8_t* header) {
    const uint32_t first = ReadLE32(header + 48);
    if (!FollowChain(fat_, first, kToChainEnd, sectors_, owned_, directoryChain_) ||
        directoryChain_.empty())
        return false;
    const uint32_t stated = ReadLE32(header + 40);
    // Version 3 must state zero directory sectors, and version 4 must state the chain's actual
    // length.
    if (version3_ ? stated != 0 : stated != directoryChain_.size())
        return false;
    std::vector<uint8_t> directory;
    if (!ReadSectors(directoryChain_, directoryChain_.size() * uint64_t{sectorBytes_}, directory))
        return false;
    const uint64_t count = directory.size() / kDirectoryEntryBytes;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* bytes = directory.data() + i * kDirectoryEntryBytes;
        Entry entry;
        entry.type = bytes[66];
        const uint16_t nameBytes = ReadLE16(bytes + 64);
        // Empty entries skip the checks but are still stored, so every index matches its place in
        // the directory; the type-5 entry must be entry 0 and nowhere else, and each of the three
        // links must name an entry or hold kNoEntry.
        if (entry.type != 0) {
            if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0 ||
                (entry.type != 1 && entry.type != 2 && entry.type != 5) ||
                (entry.type == 5) != (i == 0))
                return false;
            for (const uint32_t link :
                 {ReadLE32(bytes + 68), ReadLE32(bytes + 72), ReadLE32(bytes + 76)}) {
                if (link != kNoEntry && link >= count)
                    return false;
            }
        }
        // The stated length counts a two-byte terminator, which is left out, and only the first
        // byte of each two-byte unit is kept: 10 bytes give 4 characters.
        for (uint16_t unit = 0; unit + 2 < nameBytes; unit += 2)
            entry.name.push_back(static_cast<char>(bytes[unit]));
        entry.size = version3_ ? ReadLE32(bytes + 120) : ReadLE64(bytes + 120);
        // CheckEntries replaces this first link with the whole chain once the mini table has been
        // read.
        entry.chain.push_back(ReadLE32(bytes + 116));  // the first link, followed later
        entries_.push_back(std::move(entry));
    }
    return !entries_.empty() && entries_[0].type == 5;
}

bool OleContainer::ReadMiniTable(const uint8_t* header) {
    std::vector<uint32_t> chain;
    if (!FollowChain(fat_, ReadLE32(header + 60), ReadLE32(header + 64), sectors_, owned_, chain))
        return false;
    std::vector<uint8_t> bytes;
    if (!ReadSectors(chain, chain.size() * uint64_t{sectorBytes_}, bytes))
        return false;
    // The mini stream's size is the root entry's size, so a root of 1000 bytes holds 16 mini
    // sectors, and any non-mark value of 16 or more fails.
    const uint64_t miniSectors = UnitsFor(entries_[0].size, kMiniSectorSize);
    for (uint64_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const uint32_t value = ReadLE32(bytes.data() + at);
        if (value < kDifatSector && value >= miniSectors)
            return false;
        miniFat_.push_back(value);
    }
    return true;
}

bool OleContainer::CheckEntries() {
    Entry& root = entries_[0];
    const uint64_t miniSectors = UnitsFor(root.size, kMiniSectorSize);
    std::vector<bool> miniOwned(miniSectors, false);
    for (Entry& entry : entries_) {
        const uint32_t first = entry.chain.front();
        entry.chain.clear();
        // Entries of type 0 or 1, and entries of size 0, hold no chain and are left with an empty
        // one; the root (type 5) always lies in whole sectors, while streams under 4096 bytes lie
        // in the mini stream, whose sectors are tracked in their own bitmap.
        if (entry.type == 0 || entry.type == 1 || entry.size == 0)
            continue;
        entry.inMiniStream = entry.type == 2 && entry.size < kMiniStreamCutoff;
        const bool followed =
            entry.inMiniStream ? FollowChain(miniFat_, first, UnitsFor(entry.size, kMiniSectorSize),
                                             miniSectors, miniOwned, entry.chain)
                               : FollowChain(fat_, first, UnitsFor(entry.size, sectorBytes_),
                                             sectors_, owned_, entry.chain);
        if (!followed)
            return false;
    }
    return true;
}

// Returns the first stream whose name matches byte for byte, case included.
const OleContainer::Entry* OleContainer::FindStream(const char* name) const {
    for (const Entry& entry : entries_) {
        if (entry.type == 2 && entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Concatenates the chain's sectors in order and trims the result to length, failing when they hold
// fewer bytes than that.
bool OleContainer::ReadSectors(const std::vector<uint32_t>& chain, uint64_t length,
                               std::vector<uint8_t>& out) const {
    out.clear();
    std::vector<uint8_t> bytes;
    for (const uint32_t number : chain) {
        if (!reader_->CopyBytes((uint64_t{number} + 1) * sectorBytes_, sectorBytes_, bytes) ||
            bytes.size() < sectorBytes_)
            return false;
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    if (out.size() < length)
        return false;
    out.resize(length);
    return true;
}

// A mini-stream entry loads the whole root stream first, then gathers its 64-byte pieces from it:
// an entry of 100 bytes with the chain {3, 7} takes bytes 192–255 and 448–511, trimmed to 100.
bool OleContainer::ReadStream(const Entry& entry, std::vector<uint8_t>& out) const {
    if (entry.size > kLongestReadStream)
        return false;
    if (!entry.inMiniStream)
        return ReadSectors(entry.chain, entry.size, out);
    const Entry& root = entries_[0];
    std::vector<uint8_t> mini;
    if (root.size > kLongestReadStream || !ReadSectors(root.chain, root.size, mini))
        return false;
    out.clear();
    for (const uint32_t number : entry.chain) {
        const uint64_t at = uint64_t{number} * kMiniSectorSize;
        if (at >= mini.size())
            return false;
        const uint64_t take = std::min<uint64_t>(kMiniSectorSize, mini.size() - at);
        out.insert(out.end(), mini.begin() + static_cast<std::ptrdiff_t>(at),
                   mini.begin() + static_cast<std::ptrdiff_t>(at + take));
    }
    if (out.size() < entry.size)
        return false;
    out.resize(entry.size);
    return true;
}
