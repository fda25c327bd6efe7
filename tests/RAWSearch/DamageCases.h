#pragma once

// Damage a disk does to a file after its first part: cut there, runs of
// sectors overwritten by zeros, random bytes or bytes of a file of the same
// or another type, the rest of another file of the same type spliced on,
// split by other data, its last sector lost. Whatever the search makes of a
// damaged copy, it is never whole where a byte differs; the file itself, intact, is whole at its
// exact size.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CorpusLayouts.h"

namespace harbex::test {

// A file, a file of its type made differently, and one of another type.
struct DamageSources {
    const Bytes& file;
    const Bytes& sameType;
    const Bytes& otherType;
};

struct DamageCase {
    const char* name;
    // The image holding the damaged file at sector kAt.
    std::function<Bytes(const DamageSources&)> lay;
};

// A sector boundary `percent` of the way into `file`, at least one sector in.
inline size_t SectorAt(const Bytes& file, size_t percent) {
    return std::max<size_t>(SectorsOf(file.size()) * percent / 100, 1) * kSector;
}

inline Bytes Background(uint32_t seed = 21) {
    return RandomImage(kSector, kImageSectors, {}, seed);
}

inline Bytes Laying(const Bytes& file) {
    Bytes image = Background();
    Place(image, kAt * kSector, file);
    return image;
}

// `file` with `count` sectors from `percent` of the way in replaced by `with`
// (repeated or cut to fit).
inline Bytes Overwritten(const Bytes& file, size_t percent, size_t count, const Bytes& with) {
    Bytes damaged = file;
    const size_t from = SectorAt(file, percent);
    for (size_t i = 0; i < count * kSector && from + i < damaged.size(); ++i)
        damaged[from + i] = with.empty() ? 0 : with[(from + i) % with.size()];
    return damaged;
}

inline Bytes WithoutLastSector(const Bytes& file) {
    return Slice(file, 0, (file.size() - 1) / kSector * kSector);
}

inline std::vector<DamageCase> DamageCases() {
    const size_t run = 8;  // sectors overwritten
    return {
        {"cut, old bytes after",
         [](const DamageSources& s) { return Laying(Slice(s.file, 0, SectorAt(s.file, 40))); }},
        {"cut by the device's end",
         [](const DamageSources& s) {
             Bytes image = Laying(s.file);
             image.resize(kAt * kSector + SectorAt(s.file, 40));
             return image;
         }},
        {"a run of zeros",
         [run](const DamageSources& s) { return Laying(Overwritten(s.file, 60, run, {})); }},
        {"a run of random bytes",
         [run](const DamageSources& s) {
             return Laying(Overwritten(s.file, 60, run, RandomImage(kSector, 64, {}, 5)));
         }},
        {"a run of a file of the same type",
         [run](const DamageSources& s) {
             return Laying(Overwritten(s.file, 60, run, s.sameType));
         }},
        {"a run of a file of another type",
         [run](const DamageSources& s) {
             return Laying(Overwritten(s.file, 60, run, s.otherType));
         }},
        {"spliced onto another file of its type",
         [](const DamageSources& s) {
             const size_t cut = SectorAt(s.file, 40);
             Bytes spliced = Slice(s.file, 0, cut);
             const Bytes rest = Slice(s.sameType, cut, s.sameType.size());
             spliced.insert(spliced.end(), rest.begin(), rest.end());
             return Laying(spliced);
         }},
        {"split by other data",
         [](const DamageSources& s) {
             const size_t half = SectorAt(s.file, 50);
             Bytes image = Laying(Slice(s.file, 0, half));
             Place(image, kAt * kSector + half + kGapSectors * kSector,
                   Slice(s.file, half, s.file.size()));
             return image;
         }},
        {"its last sector lost",
         [](const DamageSources& s) { return Laying(WithoutLastSector(s.file)); }},
        {"its last sector zeros",
         [](const DamageSources& s) {
             Bytes damaged = WithoutLastSector(s.file);
             damaged.resize(s.file.size(), 0);
             return Laying(damaged);
         }},
        {"its last sector another file's of its type",
         [](const DamageSources& s) {
             Bytes damaged = WithoutLastSector(s.file);
             const Bytes tail = Slice(s.sameType, damaged.size(), s.sameType.size());
             damaged.insert(damaged.end(), tail.begin(), tail.end());
             return Laying(damaged);
         }},
    };
}

// A copy of `file` with its run of `sectors` sectors at sector `at` and the
// run as long at sector `from` swapped.
inline Bytes WithSectorsSwapped(const Bytes& file, size_t at, size_t from, size_t sectors) {
    Bytes damaged = file;
    const auto sector = [](size_t index) { return std::ptrdiff_t(index * kSector); };
    const size_t run = sectors * kSector;
    std::copy_n(file.begin() + sector(from), run, damaged.begin() + sector(at));
    std::copy_n(file.begin() + sector(at), run, damaged.begin() + sector(from));
    return damaged;
}

// The file laid alone is carved at kAt as `expected`.
inline void ExpectLaidAlone(const Bytes& file, const Outcome& expected) {
    const auto carved = CarveImage(Laying(file), kSector);
    const auto found = carved.find(kAt);
    ASSERT_NE(found, carved.end());
    ExpectOutcome(found->second, expected);
}

// A run of `sectors` of a corpus file's own sectors at sector `at` swapped
// with the run as long at sector `from`.
struct SectorSwap {
    size_t file;  // in manifest order
    size_t at;
    size_t from;
    size_t sectors;
};

// Each copy with a swap laid alone is carved at its file's size, its content
// unable to confirm where it lies.
inline void ExpectSwapsUnconfirmed(const std::vector<CorpusFile>& files,
                                   const std::vector<SectorSwap>& swaps) {
    for (const SectorSwap& swap : swaps) {
        const Bytes& file = files.at(swap.file).bytes;
        SCOPED_TRACE(files[swap.file].name + ", " + std::to_string(swap.sectors) + " sectors at " +
                     std::to_string(swap.at) + " and " + std::to_string(swap.from));
        ExpectLaidAlone(WithSectorsSwapped(file, swap.at, swap.from, swap.sectors),
                        Unconfirmed(int64_t(file.size())));
    }
}

// Each file laid alone intact is whole at its size.
inline void ExpectEachWhole(const std::vector<CorpusFile>& files) {
    for (const CorpusFile& file : files) {
        SCOPED_TRACE(file.name);
        ExpectLaidAlone(file.bytes, Whole(int64_t(file.bytes.size())));
    }
}

// A damaged copy laid alone is, where carved at all, never whole.
inline void ExpectNeverWhole(const Bytes& damaged) {
    const auto carved = CarveImage(Laying(damaged), kSector);
    const auto found = carved.find(kAt);
    if (found != carved.end()) {
        EXPECT_TRUE(found->second.partial);
    }
}

// The file intact is whole at its size where `checked`; damaged, never whole,
// save by the cases named in `untold`, which the format has no check for.
inline void CheckDamageCases(const DamageSources& sources, bool checked,
                             const std::vector<std::string>& untold = {}) {
    {
        SCOPED_TRACE("intact");
        const auto carved = CarveImage(Laying(sources.file), kSector);
        const auto found = carved.find(kAt);
        ASSERT_NE(found, carved.end());
        EXPECT_EQ(found->second.size, int64_t(sources.file.size()));
        EXPECT_EQ(found->second.partial, !checked);
    }
    for (const DamageCase& damage : DamageCases()) {
        if (std::find(untold.begin(), untold.end(), damage.name) != untold.end())
            continue;
        SCOPED_TRACE(damage.name);
        const Bytes image = damage.lay(sources);
        const auto carved = CarveImage(image, kSector);
        const auto found = carved.find(kAt);
        if (found == carved.end() || found->second.partial)
            continue;
        // Whole only where every byte is the file's own.
        EXPECT_EQ(found->second.size, int64_t(sources.file.size()));
        EXPECT_EQ(Slice(image, kAt * kSector, kAt * kSector + sources.file.size()), sources.file);
    }
}

}  // namespace harbex::test
