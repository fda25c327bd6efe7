#include "AviCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "RawFileBuffer.h"

namespace {

constexpr int64_t kFirstChunk = 12;
constexpr uint32_t kIndexEntryBytes = 16;

bool IsFourCC(const uint8_t* id) {
    return std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

int64_t Padded(uint32_t length) {
    return (int64_t{length} + 1) & ~int64_t{1};
}

}  // namespace

int64_t AviBytesThatHold(RawFileBuffer& reader, int64_t size) {
    int64_t movi = -1;  // where the movi list's chunks start
    int64_t moviEnd = -1;
    int64_t index = -1;  // the idx1 chunk's data
    uint32_t indexBytes = 0;
    for (int64_t at = kFirstChunk; at + 12 <= size;) {
        const uint8_t* chunk = reader.GetRawFileBuffer(static_cast<uint64_t>(at));
        if (chunk == nullptr)
            return size;
        const uint32_t length = ReadLE32(chunk + 4);
        if (std::memcmp(chunk, "LIST", 4) == 0 && std::memcmp(chunk + 8, "movi", 4) == 0 &&
            movi < 0) {
            movi = at + 12;
            moviEnd = at + 8 + length;
        } else if (std::memcmp(chunk, "idx1", 4) == 0 && index < 0) {
            index = at + 8;
            indexBytes = length;
        }
        at += 8 + Padded(length);
    }
    if (movi < 0 || moviEnd > size)
        return size;  // no movie data of this layout to check

    // The movi list's chunks (and "rec " lists, walked into) one after the other.
    std::vector<int64_t> chunkStarts;
    int64_t held = movi;
    for (int64_t at = movi; at < moviEnd;) {
        const uint8_t* chunk = reader.GetRawFileBuffer(static_cast<uint64_t>(at));
        if (chunk == nullptr || at + 8 > moviEnd || !IsFourCC(chunk))
            return held;
        const uint32_t length = ReadLE32(chunk + 4);
        const bool list = std::memcmp(chunk, "LIST", 4) == 0;
        const int64_t next = list ? at + 12 : at + 8 + Padded(length);
        if (next > moviEnd + 1 || (list && at + 8 + int64_t{length} > moviEnd))
            return held;
        if (!list)
            chunkStarts.push_back(at);
        at = next;
        held = std::min(at, moviEnd);
    }

    // Each index entry names a chunk of the list: by its offset from the
    // "movi" identifier, or (as some writers put it) from the file's start.
    if (index < 0)
        return size;
    std::sort(chunkStarts.begin(), chunkStarts.end());
    int64_t base = -1;
    for (uint32_t entry = 0; entry + kIndexEntryBytes <= indexBytes; entry += kIndexEntryBytes) {
        std::vector<uint8_t> bytes;
        if (!reader.CopyBytes(static_cast<uint64_t>(index + entry), kIndexEntryBytes, bytes) ||
            bytes.size() < kIndexEntryBytes)
            return movi;
        const uint32_t offset = ReadLE32(bytes.data() + 8);
        const uint32_t length = ReadLE32(bytes.data() + 12);
        const auto names = [&](int64_t from) {
            const int64_t at = from + int64_t{offset};
            if (!std::binary_search(chunkStarts.begin(), chunkStarts.end(), at))
                return false;
            const uint8_t* chunk = reader.GetRawFileBuffer(static_cast<uint64_t>(at));
            return chunk != nullptr && std::memcmp(chunk, bytes.data(), 4) == 0 &&
                   ReadLE32(chunk + 4) == length;
        };
        if (base < 0)
            base = names(movi - 4) ? movi - 4 : 0;
        if (!names(base))
            return movi;
    }
    return size;
}
