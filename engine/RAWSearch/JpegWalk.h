#pragma once

#include <cstdint>
#include <cstring>

#include "StreamWindow.h"

// Follows a JPEG picture to its end: marker segments by their lengths, then
// the entropy-coded data byte by byte (stuffed FF 00, restart markers in
// their order and fill bytes are data) up to the end-of-image marker. Tables
// and further scans of progressive pictures between the scans are segments
// again. Any other marker, or a sector of zeros that begins a run of zeros,
// inside the data is not the picture's.
class JpegWalk {
public:
    enum class Step {
        kMore,  // the bytes needed next are not readable (yet)
        kEnd,   // `end` holds the picture's size
        kLost,  // the bytes at `offset` are no JPEG structure
    };

    // Walks while the next byte to examine lies before `limit`. `read(offset)`
    // answers the RawSpan at that offset.
    template <class Reader>
    Step Advance(Reader&& read, uint64_t limit);

    // With this set the walk pauses (kMore) once a scan's data begins.
    bool pauseAtScan = false;

    uint64_t offset = 2;  // the next byte to examine; the SOI lies before it
    uint64_t end = 0;
    bool inScan = false;
    bool sofSeen = false;
    bool sosBeforeSof = false;
    uint8_t precision = 0;
    uint8_t sofComponents = 0;
    uint8_t sosComponents = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t exifAt = 0;      // the first APP1 "Exif" identifier, 0 when none
    uint32_t exifLength = 0;  // its segment's length field
    uint32_t markers = 0;
    uint64_t scanBytes = 0;  // entropy-coded bytes walked

private:
    static bool IsSof(uint8_t marker) {
        return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC;
    }
    // A marker that may end a scan's data: tables, the next scan, comments,
    // application segments and the end of the image.
    static bool MayFollowScan(uint8_t marker) {
        return marker == 0xC4 || marker == 0xCC || (marker >= 0xD9 && marker <= 0xDD) ||
               marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
    }
    static bool IsZeroSector(const RawSpan& span);
    Step Segment(const RawSpan& span);
    // Step within a scan's data at `offset`.
    Step ScanData(const RawSpan& whole);

    uint8_t nextRestart_ = 0;
    bool zeroBefore_ = false;  // the scan's data byte before `offset` is zero
};

template <class Reader>
JpegWalk::Step JpegWalk::Advance(Reader&& read, uint64_t limit) {
    while (offset < limit) {
        const RawSpan span = read(offset);
        if (span.bytes == nullptr || span.count == 0)
            return Step::kMore;
        const uint64_t before = offset;
        const bool scan = inScan;
        const Step step = scan ? ScanData(span) : Segment(span);
        if (step != Step::kMore || offset == before)
            return step;
        if (!scan && inScan && pauseAtScan)
            return Step::kMore;
    }
    return Step::kMore;
}
