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

bool IsRestart(uint8_t byte) {
    return (byte & 0xF8) == 0xD0;
}

// A digest of all of a sector's bytes: four chains, each multiplying two
// of its words mixed with two more turned over, so that the multiplies
// overlap.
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
    return mix(a ^ c, b ^ d ^ kSeeds[0]);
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
    // The bytes on each side of every sector boundary within them.
    const uint64_t last = end / kSector;
    if (edges_.size() <= last)
        edges_.resize(last + 1);
    for (uint64_t boundary = (start + kSector - 1) / kSector; boundary <= last; ++boundary) {
        const uint64_t offset = boundary * kSector;
        if (offset > start)
            edges_[boundary] |= uint16_t(bytes[offset - 1 - at] << 8);
        if (offset < end)
            edges_[boundary] |= bytes[offset - at];
    }
    // A few sectors at a time, their slots asked for before they are
    // looked at: the table is larger than the nearest cache.
    constexpr uint64_t kAtOnce = 8;
    uint64_t sector = std::max(next_, (first + kSector - 1) / kSector);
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
        if (EdgesDiffer(pair.earlier, pair.later, false) ||
            EdgesDiffer(pair.earlier + 1, pair.later + 1, true))
            return true;
    }
    return false;
}

bool SectorRepeats::EdgesDiffer(uint64_t a, uint64_t b, bool after) const {
    const uint64_t offsetA = a * kSector - (after ? 0 : 1);
    const uint64_t offsetB = b * kSector - (after ? 0 : 1);
    if (a == 0 || b >= edges_.size() || !Taken(offsetA) || !Taken(offsetB))
        return false;
    const int shift = after ? 0 : 8;
    const auto byteA = uint8_t(edges_[a] >> shift);
    const auto byteB = uint8_t(edges_[b] >> shift);
    // A restart marker's number differs where data repeats itself.
    return byteA != byteB && !(IsRestart(byteA) && IsRestart(byteB));
}

bool SectorRepeats::Taken(uint64_t offset) const {
    const auto after =
        std::upper_bound(taken_.begin(), taken_.end(), offset,
                         [](uint64_t value, const Range& range) { return value < range.from; });
    return after != taken_.begin() && offset < std::prev(after)->to;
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
