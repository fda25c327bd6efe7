#pragma once

#include <cstddef>
#include <cstdint>

// A complete scan's searchers each walk a block that is larger than the
// processor's own cache, looking at a few bytes of every sector: without a
// hint each sector's first look waits for memory.

// How many sectors ahead of the one being analysed a walk asks for.
inline constexpr size_t kPrefetchSectorsAhead = 8;

inline constexpr size_t kCacheLineBytes = 64;

// How many sectors ahead a walk that rules out nearly every sector by its
// first line alone asks for that line: such a walk spends so little on a
// sector that the line must be asked for earlier.
inline constexpr size_t kFirstLineSectorsAhead = 32;

// Asks for the first line of the sector that lies kFirstLineSectorsAhead
// sectors after `sector`; the rest of a sector is read only by the rare one
// that passes the first line's tests.
inline void PrefetchFirstLineAhead(const uint8_t* sector, size_t sectorSize) {
    __builtin_prefetch(sector + kFirstLineSectorsAhead * sectorSize);
}

// Asks for the first `headBytes` and the last bytes of the sector that lies
// `kPrefetchSectorsAhead` sectors after `sector`. Only a hint: nothing is
// read, so a sector past the end of the block costs nothing.
inline void PrefetchSectorAhead(const uint8_t* sector, size_t sectorSize,
                                size_t headBytes = kCacheLineBytes) {
    const uintptr_t ahead =
        reinterpret_cast<uintptr_t>(sector) + kPrefetchSectorsAhead * sectorSize;
    for (size_t offset = 0; offset < headBytes; offset += kCacheLineBytes)
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + offset));
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + sectorSize - 1));
}
