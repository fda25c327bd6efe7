#pragma once

#include <cstddef>
#include <cstdint>

// A complete scan's searchers each walk a block that is larger than the
// processor's own cache, looking at a few bytes of every sector: without a
// hint each sector's first look waits for memory. Nearly every sector of
// data is ruled out by its first line alone, in a few instructions, so that
// line is asked for well ahead; the rest of a sector is read only by the
// rare one that passes.

inline constexpr size_t kCacheLineBytes = 64;

// How many sectors ahead of the one being analysed a walk asks for.
inline constexpr size_t kPrefetchSectorsAhead = 32;

// Asks for the first `lines` cache lines of the sector that lies
// kPrefetchSectorsAhead sectors after `sector`. Only a hint: nothing is read,
// so a sector past the end of the block costs nothing.
inline void PrefetchFirstLinesAhead(const uint8_t* sector, size_t sectorSize, size_t lines = 1) {
    const uintptr_t ahead =
        reinterpret_cast<uintptr_t>(sector) + kPrefetchSectorsAhead * sectorSize;
#pragma GCC unroll 8
    for (size_t line = 0; line < lines; ++line)
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + line * kCacheLineBytes));
}
