#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Which sectors of a block hold nothing but zeros: bit i % 64 of word i / 64
// stands for the block's sector i. A read-ahead cache marks them while it
// reads, so that every searcher of a complete scan can pass over empty space
// without looking at it again. A clear bit says nothing: an empty map (one the
// device does not keep) knows of no zero sector, and a marked map need not
// know of every one.
class ZeroSectorMap {
public:
    ZeroSectorMap() = default;
    ZeroSectorMap(const uint64_t* words, int64_t sectors) : words_(words), sectors_(sectors) {}

    bool Known() const { return words_ != nullptr; }

    bool IsZero(int64_t sector) const {
        return words_ != nullptr && sector >= 0 && sector < sectors_ &&
               ((words_[sector / 64] >> (sector % 64)) & 1) != 0;
    }

    // How many sectors from `sector` on hold only zeros, up to the block's end.
    int64_t ZeroRun(int64_t sector) const {
        if (words_ == nullptr || sector < 0 || sector >= sectors_)
            return 0;
        int64_t end = sector;
        while (end < sectors_) {
            const int bit = static_cast<int>(end % 64);
            const int ones = std::countr_one(words_[end / 64] >> bit);
            end += ones;
            if (bit + ones < 64)
                break;
        }
        return std::min(end, sectors_) - sector;
    }

    bool AllZero() const { return sectors_ > 0 && ZeroRun(0) == sectors_; }

    static bool IsZeroSector(const uint8_t* bytes, size_t sectorSize) {
        // A line at a time: a sector of data is told by its first line.
        for (size_t line = 0; line + 64 <= sectorSize; line += 64) {
            Lanes a, b, c, d;
            std::memcpy(&a, bytes + line, 16);
            std::memcpy(&b, bytes + line + 16, 16);
            std::memcpy(&c, bytes + line + 32, 16);
            std::memcpy(&d, bytes + line + 48, 16);
            const Lanes any = (a | b) | (c | d);
            if ((any[0] | any[1]) != 0)
                return false;
        }
        return true;
    }

    // How many sectors one look decides for: a group of this many sectors is
    // looked at whole only when its first sector holds only zeros. Blocks of
    // data so cost one look in a group, at the price of leaving unmarked the
    // zero sectors of a group that starts with data.
    static constexpr int64_t kGroupSectors = 64;

    // Sets the bits of the zero sectors among the `count` sectors of a block,
    // group by group; `sectorAt(i)` gives sector i's bytes. Sector sizes are
    // multiples of 64 bytes.
    template <typename SectorAt>
    static void Mark(SectorAt sectorAt, size_t sectorSize, int64_t count, uint64_t* words) {
        for (int64_t group = 0; group < count; group += kGroupSectors) {
            if (!IsZeroSector(sectorAt(group), sectorSize))
                continue;
            const int64_t end = std::min(group + kGroupSectors, count);
            for (int64_t sector = group; sector < end; ++sector) {
                if (IsZeroSector(sectorAt(sector), sectorSize))
                    words[sector / 64] |= uint64_t{1} << (sector % 64);
            }
        }
    }

private:
    // Sixteen bytes, or'ed as one where the processor can.
    using Lanes = uint64_t __attribute__((vector_size(16)));

    const uint64_t* words_ = nullptr;
    int64_t sectors_ = 0;
};
