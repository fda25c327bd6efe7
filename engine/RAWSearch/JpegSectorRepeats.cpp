#include "JpegSectorRepeats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "ByteOrder.h"

namespace JpegEntropy {

namespace {

// The longest period a flat area's codes repeat with that is not taken for
// a sector written twice.
constexpr uint64_t kLongestPeriod = 256;
// Sectors past this many are not taken: a slot holds a sector's index in
// 24 bits.
constexpr uint64_t kMostSectors = (uint64_t{1} << 24) - 1;
// The most sectors a run of the same ones is followed each way from a pair
// of them to where it ends; past it, that end is not looked at.
constexpr uint64_t kLongestWalk = 16;

bool IsRestart(uint8_t byte) {
    return (byte & 0xF8) == 0xD0;
}

// A digest of all of a sector's bytes, never zero: four chains, each
// multiplying two of its words mixed with two more turned over, so that the
// multiplies overlap.
uint64_t SectorHash(const uint8_t* bytes) {
    constexpr uint64_t kSeeds[4] = {0x9E3779B97F4A7C15, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9,
                                    0xD6E8FEB86659FD93};
    const auto mix = [](uint64_t a, uint64_t b) {
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        return uint64_t(product) ^ uint64_t(product >> 64);
    };
    const auto chain = [&](uint64_t lane, const uint8_t* at, uint64_t seed) {
        return mix(lane ^ ReadLE64(at) ^ std::rotl(ReadLE64(at + 16), 17),
                   ReadLE64(at + 8) ^ std::rotl(ReadLE64(at + 24), 41) ^ seed);
    };
    uint64_t a = kSeeds[0];
    uint64_t b = kSeeds[1];
    uint64_t c = kSeeds[2];
    uint64_t d = kSeeds[3];
    for (const uint8_t* at = bytes; at < bytes + SectorRepeats::kSector; at += 128) {
        a = chain(a, at, kSeeds[0]);
        b = chain(b, at + 32, kSeeds[1]);
        c = chain(c, at + 64, kSeeds[2]);
        d = chain(d, at + 96, kSeeds[3]);
    }
    return mix(a ^ c, b ^ d ^ kSeeds[0]) | 1;
}

// Whether the sector repeats itself with a period of at most kLongestPeriod
// bytes, restart markers taken alike whatever their number: the codes of a
// flat area repeat so, and two sectors of them can be the same bytes in an
// intact picture. A first byte that may be the number of a marker begun in
// the sector before is not compared.
bool RepeatsItself(const uint8_t* bytes) {
    std::array<uint8_t, SectorRepeats::kSector> alike;
    alike[0] = bytes[0];
    for (uint64_t i = 1; i < SectorRepeats::kSector; ++i)
        alike[i] = bytes[i - 1] == 0xFF && IsRestart(bytes[i]) ? 0xD0 : bytes[i];
    const uint64_t first = IsRestart(bytes[0]) ? 1 : 0;
    for (uint64_t period = 1; period <= kLongestPeriod; ++period) {
        if (std::memcmp(alike.data() + first, alike.data() + first + period,
                        alike.size() - first - period) == 0)
            return true;
    }
    return false;
}

}  // namespace

void SectorRepeats::Take(uint64_t at, const uint8_t* bytes, uint64_t count) {
    const uint64_t end = std::min(at + count, kMostSectors * kSector);
    const uint64_t first = std::max(at, from_);
    if (!open_ || first >= end)
        return;
    if (taken_.empty() || taken_.back().to < first)
        taken_.push_back({first, first});
    const uint64_t start = std::max(first, taken_.back().to);
    if (start >= end)
        return;
    taken_.back().to = end;
    // The bytes of the kEdge on each side of every sector boundary that lie
    // within them.
    const auto fill = [&](uint64_t& word, uint64_t from) {
        if (from >= start && from + kEdge <= end) {
            word = ReadLE64(bytes + (from - at));
            return;
        }
        for (uint64_t offset = std::max(from, start); offset < std::min(from + kEdge, end);
             ++offset)
            word |= uint64_t{bytes[offset - at]} << (8 * (offset - from));
    };
    const uint64_t firstBoundary = start < kEdge ? 1 : (start - kEdge) / kSector + 1;
    const uint64_t lastBoundary = (end + kEdge - 1) / kSector;
    if (edges_.size() <= lastBoundary)
        edges_.resize(lastBoundary + 1);
    for (uint64_t boundary = firstBoundary; boundary <= lastBoundary; ++boundary) {
        fill(edges_[boundary].before, boundary * kSector - kEdge);
        fill(edges_[boundary].after, boundary * kSector);
    }
    // A few sectors at a time, their slots asked for before they are
    // looked at: the table is larger than the nearest cache.
    constexpr uint64_t kAtOnce = 8;
    uint64_t sector = std::max(next_, (first + kSector - 1) / kSector);
    const uint64_t last = end / kSector;
    if (hashes_.size() < last)
        hashes_.resize(last);
    while ((sector + 1) * kSector <= end) {
        const uint64_t sectors = std::min(kAtOnce, last - sector);
        if (2 * (used_ + sectors) > table_.size())
            Grow();
        std::array<uint64_t, kAtOnce> hashes;
        for (uint64_t i = 0; i < sectors; ++i) {
            hashes[i] = SectorHash(bytes + ((sector + i) * kSector - at));
            __builtin_prefetch(&table_[hashes[i] & (table_.size() - 1)]);
        }
        for (uint64_t i = 0; i < sectors; ++i, ++sector)
            TakeSector(sector, hashes[i], bytes + (sector * kSector - at), at, bytes, count);
    }
    next_ = std::max(next_, sector);
}

void SectorRepeats::TakeSector(uint64_t sector, uint64_t hash, const uint8_t* bytes, uint64_t at,
                               const uint8_t* span, uint64_t count) {
    hashes_[sector] = hash;
    uint32_t& slot = Slot(hash);
    if (slot != 0) {
        // An earlier sector of the same digest: its bytes are compared where
        // they are still at hand.
        const uint64_t earlier = (slot >> 8) - 1;
        const uint64_t offset = earlier * kSector;
        const bool same = offset < at || offset + kSector > at + count ||
                          std::memcmp(span + (offset - at), bytes, kSector) == 0;
        if (same && !RepeatsItself(bytes))
            pairs_.push_back({earlier, sector});
    } else {
        ++used_;
    }
    slot = uint32_t(sector + 1) << 8 | uint8_t(hash >> 56);
}

bool SectorRepeats::Found() const {
    for (const Pair& pair : pairs_) {
        // The run of the same sectors holding the pair, from `first` to the
        // one before `end`.
        uint64_t first = 0;
        while (first < kLongestWalk && first < pair.earlier &&
               Same(pair.earlier - first - 1, pair.later - first - 1))
            ++first;
        uint64_t end = 1;
        while (end <= kLongestWalk && Same(pair.earlier + end, pair.later + end))
            ++end;
        const Side before = first < kLongestWalk
                                ? SideOf(pair.earlier - first, pair.later - first, false)
                                : Side::kUnknown;
        const Side after = end <= kLongestWalk ? SideOf(pair.earlier + end, pair.later + end, true)
                                               : Side::kUnknown;
        if ((before == Side::kEnds || after == Side::kEnds) && before != Side::kRunsOn &&
            after != Side::kRunsOn)
            return true;
    }
    return false;
}

SectorRepeats::Side SectorRepeats::SideOf(uint64_t a, uint64_t b, bool after) const {
    if (a == 0 || b >= edges_.size())
        return Side::kUnknown;
    const uint64_t offsetA = a * kSector;
    const uint64_t offsetB = b * kSector;
    const uint64_t wordA = after ? edges_[a].after : edges_[a].before;
    const uint64_t wordB = after ? edges_[b].after : edges_[b].before;
    // The words' bytes, and the one right by the boundary, from the
    // boundary back or on.
    const uint64_t word = after ? 0 : kEdge;
    const uint64_t next = after ? 0 : 1;
    if (Taken(offsetA - word, offsetA - word + kEdge) &&
        Taken(offsetB - word, offsetB - word + kEdge) && wordA == wordB)
        return Side::kRunsOn;
    // A restart marker's number differs where data repeats itself.
    const int shift = after ? 0 : 56;
    const auto byteA = uint8_t(wordA >> shift);
    const auto byteB = uint8_t(wordB >> shift);
    if (Taken(offsetA - next, offsetA - next + 1) && Taken(offsetB - next, offsetB - next + 1) &&
        byteA != byteB && !(IsRestart(byteA) && IsRestart(byteB)))
        return Side::kEnds;
    return Side::kUnknown;
}

bool SectorRepeats::Same(uint64_t a, uint64_t b) const {
    return b < hashes_.size() && hashes_[a] != 0 && hashes_[a] == hashes_[b];
}

bool SectorRepeats::Taken(uint64_t from, uint64_t to) const {
    const auto after =
        std::upper_bound(taken_.begin(), taken_.end(), from,
                         [](uint64_t value, const Range& range) { return value < range.from; });
    return after != taken_.begin() && to <= std::prev(after)->to;
}

uint32_t& SectorRepeats::Slot(uint64_t hash) {
    const uint64_t mask = table_.size() - 1;
    const uint8_t tag = uint8_t(hash >> 56);
    for (uint64_t at = hash & mask;; at = (at + 1) & mask) {
        uint32_t& slot = table_[at];
        if (slot == 0 || (uint8_t(slot) == tag && hashes_[(slot >> 8) - 1] == hash))
            return slot;
    }
}

void SectorRepeats::Grow() {
    // Room for the picture's sectors at once, where they are not too many.
    const uint64_t room = std::bit_ceil(std::clamp<uint64_t>(2 * (size_ / kSector), 1024, 1 << 18));
    std::vector<uint32_t> old(std::max<size_t>(room, 2 * table_.size()));
    old.swap(table_);
    for (const uint32_t slot : old) {
        if (slot != 0)
            Slot(hashes_[(slot >> 8) - 1]) = slot;
    }
}

}  // namespace JpegEntropy
