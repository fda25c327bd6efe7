#include "JpegWalk.h"

#include <algorithm>

#include "ByteOrder.h"

namespace {

constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kApp1 = 0xE1;
// Zero sectors are looked for on this grid of the picture's bytes.
constexpr uint64_t kZeroGrid = 512;

}  // namespace

// One segment at `offset`; kMore with `offset` moved past it, or unmoved
// when its header is not wholly readable.
JpegWalk::Step JpegWalk::Segment(const RawSpan& span) {
    const uint8_t* p = span.bytes;
    if (span.count < 2)
        return Step::kMore;
    if (p[0] != 0xFF)
        return Step::kLost;
    const uint8_t marker = p[1];
    ++markers;
    if (marker == 0xFF) {  // fill byte
        offset += 1;
        return Step::kMore;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        offset += 2;
        return Step::kMore;
    }
    if (marker == kEoi) {
        end = offset + 2;
        return Step::kEnd;
    }
    if (marker < 0xC0)
        return Step::kLost;
    if (span.count < 4)
        return Step::kMore;
    const uint32_t length = ReadBE16(p + 2);
    if (length < 2)
        return Step::kLost;
    if (IsSof(marker)) {
        if (span.count < 10)
            return Step::kMore;
        if (!sofSeen) {
            sofSeen = true;
            precision = p[4];
            height = ReadBE16(p + 5);
            width = ReadBE16(p + 7);
            sofComponents = p[9];
        }
    } else if (marker == kSos) {
        if (span.count < 5)
            return Step::kMore;
        if (!sofSeen)
            sosBeforeSof = true;
        if (sosComponents == 0)
            sosComponents = p[4];
        inScan = true;
        nextRestart_ = 0;
    } else if (marker == kApp1 && exifAt == 0 && span.count >= 10 &&
               std::memcmp(p + 4, "Exif\0\0", 6) == 0) {
        exifAt = offset + 4;
        exifLength = length;
    }
    offset += 2 + uint64_t{length};
    return Step::kMore;
}

bool JpegWalk::IsZeroSector(const RawSpan& span) {
    if (span.count < kZeroGrid)
        return false;
    for (uint64_t i = 0; i < kZeroGrid; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, span.bytes + i, 8);
        if (word != 0)
            return false;
    }
    return true;
}

// The data up to the next FF or grid line; kMore with `offset` moved past
// what belongs, or unmoved when the byte after an FF is not readable yet.
JpegWalk::Step JpegWalk::ScanData(const RawSpan& whole) {
    // Flat parts of a picture can code to zero bits, a run of zero bytes
    // that begins anywhere; a zeroed sector begins where the sector does.
    if (offset % kZeroGrid == 0 && !zeroBefore_ && IsZeroSector(whole))
        return Step::kLost;
    RawSpan span = whole;
    span.count = std::min(span.count, kZeroGrid - offset % kZeroGrid + 1);
    const auto* ff = static_cast<const uint8_t*>(std::memchr(span.bytes, 0xFF, span.count - 1));
    if (ff == nullptr) {
        offset += span.count - 1;
        scanBytes += span.count - 1;
        if (span.count > 1)
            zeroBefore_ = span.bytes[span.count - 2] == 0;
        return Step::kMore;
    }
    const uint64_t at = static_cast<uint64_t>(ff - span.bytes);
    offset += at;
    scanBytes += at;
    zeroBefore_ = false;
    const uint8_t next = ff[1];
    if (next == 0x00) {
        offset += 2;
        scanBytes += 2;
    } else if (next >= 0xD0 && next <= 0xD7) {
        if (next != 0xD0 + nextRestart_)
            return Step::kLost;
        nextRestart_ = (nextRestart_ + 1) % 8;
        offset += 2;
        scanBytes += 2;
    } else if (next == 0xFF) {
        offset += 1;
    } else if (next == kEoi) {
        end = offset + 2;
        return Step::kEnd;
    } else if (MayFollowScan(next)) {
        inScan = false;  // a table or the next scan's header
        if (at == 0)
            return Segment(whole);
    } else {
        return Step::kLost;
    }
    return Step::kMore;
}
