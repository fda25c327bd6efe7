#include "EpsTextRecord.h"

#include <cstring>

namespace {

constexpr char kMarker[] = "%%EOF";
constexpr int64_t kMarkerLength = 5;
// White space after the last marker that still leaves it the end.
constexpr int64_t kMostGap = 4096;
// Text bytes after the marker that show the PostScript goes on: fewer may
// be the text-like start of other data.
constexpr int64_t kTextThatGoesOn = 16;

// PostScript text: printable and 8-bit bytes, tabs, line and page breaks,
// and the ^D some writers close a job with.
bool IsText(uint8_t c) {
    return c >= 0x20 ? c != 0x7F : c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 4;
}

bool IsGap(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 4;
}

}  // namespace

int CEpsTextRecord::CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                                SearchContext& context) {
    if (sector == nullptr || sectorSize <= 0)
        return 2;
    sectorSize_ = sectorSize;
    const int64_t position = (sectorNumber - startSector) * int64_t{sectorSize};
    // A sector passed over, or another file starting here: other data.
    if (position != walked_ || (position > 0 && context.otherNewRecord != nullptr))
        return EndHere(false);
    for (int i = 0; i < sectorSize; ++i) {
        const uint8_t c = sector[i];
        // After a marker, 8-bit bytes are taken for other data too: the
        // PostScript that may follow one is plain text.
        if (!IsText(c) || (afterMarker_ > 0 && (gap_ > kMostGap || c >= 0x80)))
            return EndHere(c == 0);
        Take(c);
    }
    if (maxSize != 0 && static_cast<uint64_t>(walked_) > maxSize)
        return NoFile();
    return 2;
}

void CEpsTextRecord::Take(uint8_t c) {
    std::memmove(last_, last_ + 1, 4);
    last_[4] = c;
    kept_.Feed(c, walked_);
    ++walked_;
    if (c == '\n')
        lastBreak_ = walked_;
    if (afterMarker_ > 0) {
        const bool lineEnd = c == '\r' || c == '\n';
        if (textAfterMarker_ > 0 || !IsGap(c)) {
            // More PostScript: the marker was the text's own.
            if (++textAfterMarker_ >= kTextThatGoesOn)
                afterMarker_ = 0;
        } else if (lineEnd && !markerLineEnded_ && afterMarker_ == walked_ - 1) {
            // The marker's line end (CR, LF or both) belongs to it.
            afterMarker_ = walked_;
            markerLineEnded_ = c == '\n';
        } else {
            ++gap_;
        }
    }
    if (std::memcmp(last_, kMarker, kMarkerLength) == 0) {
        afterMarker_ = walked_;
        markerLineEnded_ = false;
        gap_ = 0;
        textAfterMarker_ = 0;
    }
}

int CEpsTextRecord::EndHere(bool zeros) {
    endProven = afterMarker_ > 0;
    if (endProven) {
        size = afterMarker_;
        return 1;
    }
    // Text cut short: up to the zeros after it, or up to its last line when
    // it went on past its header before other data.
    const int64_t walked = kept_.Kept(zeros ? walked_ : lastBreak_);
    if (walked <= (zeros ? 0 : sectorSize_))
        return NoFile();
    size = walked;
    return 1;
}

void CEpsTextRecord::WillBeRemove(unsigned char*, long long) {
    if (size <= 0 && sectorSize_ > 0)
        EndHere(false);
}
