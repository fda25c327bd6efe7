#pragma once

#include <cstddef>
#include <cstdint>

// A complete scan's searchers each walk a block that is larger than the
// processor's own cache, looking at a few bytes of every sector: without a
// hint each sector's first look waits for memory.

// How many sectors ahead of the one being analysed a walk asks for.
inline constexpr size_t kPrefetchSectorsAhead = 8;

inline constexpr size_t kCacheLineBytes = 64;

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
