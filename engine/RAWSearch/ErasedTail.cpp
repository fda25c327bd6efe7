/*
 * Finds where a trailing run of zero or 0xFF bytes begins by reading backwards in 64 KiB chunks,
 * and uses it to cut a copy short when such a run fills most of it.
 */
#include "ErasedTail.h"

#include <algorithm>
#include <vector>

#include "RawFileBuffer.h"

uint64_t ErasedTailFrom(RawFileBuffer& reader, uint64_t from, uint64_t end) {
    constexpr uint64_t kChunk = 1 << 16;
    const uint64_t sector = std::max<uint64_t>(reader.GetSectorSize(), 1);
    std::vector<uint8_t> bytes;
    int fill = -1;
    for (uint64_t to = end; to > from;) {
        const uint64_t at = std::max(from, to > kChunk ? to - kChunk : 0);
        if (!reader.CopyBytes(at, to - at, bytes) || bytes.size() != to - at)
            return end;
        if (fill < 0)
            fill = bytes.back();
        if (fill != 0 && fill != 0xFF)
            return end;
        const auto last =
            std::find_if(bytes.rbegin(), bytes.rend(), [fill](uint8_t b) { return b != fill; });
        if (last != bytes.rend())
            return std::min(end,
                            (at + uint64_t(bytes.rend() - last) + sector - 1) / sector * sector);
        to = at;
    }
    return from;
}

uint64_t EndBeforeErasedTail(RawFileBuffer& reader, uint64_t from, uint64_t end) {
    if (end <= from)
        return end;
    const uint64_t erased = ErasedTailFrom(reader, from, end);
    // Example: from 0, end 8192 and a run starting at 1024 give 7168 >= 7 * 1024 = 7168, so the
    // end becomes 1024.
    return end - erased >= 7 * (erased - from) ? erased : end;
}
