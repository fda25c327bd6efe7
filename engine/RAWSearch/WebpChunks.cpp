#include "WebpChunks.h"

#include <cstring>

#include "ByteOrder.h"

namespace {

bool IsChunk(const uint8_t* fourcc, const char* name) {
    return std::memcmp(fourcc, name, 4) == 0;
}

// A lossy key frame: its frame tag (a shown key frame whose first partition
// lies inside the chunk), the start code, and a size.
bool LossyFrameBegins(uint64_t length, const uint8_t* p) {
    constexpr uint64_t kHeaderBytes = 10;
    if (length < kHeaderBytes)
        return false;
    const uint32_t tag = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    const bool keyFrame = (tag & 1) == 0;
    const uint32_t version = tag >> 1 & 7;
    const bool shown = (tag >> 4 & 1) != 0;
    const uint32_t firstPartition = tag >> 5;
    return keyFrame && version <= 3 && shown && firstPartition > 0 &&
           firstPartition < length - kHeaderBytes && p[3] == 0x9D && p[4] == 0x01 && p[5] == 0x2A &&
           (ReadLE16(p + 6) & 0x3FFF) != 0 && (ReadLE16(p + 8) & 0x3FFF) != 0;
}

// A lossless image: its signature byte, and version 0 in the top bits of the
// size word.
bool LosslessImageBegins(uint64_t length, const uint8_t* p) {
    return length >= 5 && p[0] == 0x2F && (ReadLE32(p + 1) >> 29) == 0;
}

// The extended header: ten bytes, its reserved bits clear.
bool ExtendedHeaderBegins(uint64_t length, const uint8_t* p) {
    return length == 10 && (p[0] & 0xC1) == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
}

// An animation frame: its 16-byte header, then an image or alpha chunk.
bool FrameBegins(uint64_t length, const uint8_t* p) {
    const uint8_t* inner = p + 16;
    return length >= 24 &&
           (IsChunk(inner, "ALPH") || IsChunk(inner, "VP8 ") || IsChunk(inner, "VP8L"));
}

}  // namespace

bool WebpChunkBegins(const uint8_t* fourcc, uint64_t length, const uint8_t* payload, bool first) {
    if (IsChunk(fourcc, "VP8 "))
        return LossyFrameBegins(length, payload);
    if (IsChunk(fourcc, "VP8L"))
        return LosslessImageBegins(length, payload);
    if (IsChunk(fourcc, "VP8X"))
        return first && ExtendedHeaderBegins(length, payload);
    if (first)
        return false;
    return !IsChunk(fourcc, "ANMF") || FrameBegins(length, payload);
}

bool WebpImageChunk(const uint8_t* fourcc) {
    return IsChunk(fourcc, "VP8 ") || IsChunk(fourcc, "VP8L") || IsChunk(fourcc, "ANMF");
}
