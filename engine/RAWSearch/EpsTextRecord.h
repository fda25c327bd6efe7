#pragma once

#include <cstdint>

#include "ZeroEndRawFileInfo.h"

// The text form of Encapsulated PostScript: it ends after its last "%%EOF"
// line where other data follows (another file, bytes that are no text, or
// zeros); a text without one ends where its data meets zeros.
class CEpsTextRecord : public CZeroEndRawFileInfo {
public:
    int CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                    SearchContext& context) override;

private:
    // Ends the file after the last marker.
    int EndAfterMarker();

    int64_t afterMarker_ = 0;  // after the last "%%EOF" and its line end; 0 before one
    uint8_t carry_[4] = {};    // the previous sector's last bytes
    bool carried_ = false;
};
