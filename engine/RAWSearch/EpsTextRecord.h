#pragma once

#include <cstdint>

#include "Utf8Kept.h"
#include "ZeroEndRawFileInfo.h"

// The text form of Encapsulated PostScript: it ends after the "%%EOF" line
// that other data follows (another file, bytes that are no text, or zeros)
// with at most white space between them; a "%%EOF" that more PostScript
// follows belongs to the text. Text that stops without one is part of a
// file, a header sector alone none; it does not end past bytes that broke
// the UTF-8 it kept to (Utf8Kept.h).
class CEpsTextRecord : public CZeroEndRawFileInfo {
public:
    int CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                    SearchContext& context) override;
    // Leaving the stream unfinished, the text walked is part of a file.
    void WillBeRemove(unsigned char* sector, long long sectorNumber) override;

private:
    // Ends the file where other data begins, after `walked_` bytes of text;
    // `zeros` when zero bytes (the slack after a file) begin there.
    int EndHere(bool zeros);
    // Takes one byte of text.
    void Take(uint8_t c);

    int64_t walked_ = 0;       // text bytes read
    int64_t afterMarker_ = 0;  // after the last "%%EOF" and its line end; 0 when none
    bool markerLineEnded_ = false;
    int64_t textAfterMarker_ = 0;  // text bytes since the marker's white space
    int64_t lastBreak_ = 0;        // after the last line break
    int64_t gap_ = 0;              // white space read since the marker
    int sectorSize_ = 0;
    uint8_t last_[5] = {};  // the text's last five bytes
    Utf8Kept kept_;
};
