#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Checks a JPEG's APP segments as they come: the Exif block, XMP packets
// and parts of extended XMP (APP1), the ICC profile joined from its parts
// and the MPF index (APP2), Photoshop's image resources (APP13). Segments of
// other kinds or with other identifiers are not looked into.
class JpegAppSegments {
public:
    // Whether the body of an APP segment (`marker` 0xE0 to 0xEF), `size`
    // bytes lying `bodyAt` bytes into the picture, reads true.
    bool Holds(int marker, const uint8_t* body, size_t size, uint64_t bodyAt);

    // Whether no profile was left waiting for its parts.
    bool Complete() const { return iccParts_ == 0; }

private:
    bool IccPartHolds(const uint8_t* part, size_t size);

    std::vector<uint8_t> icc_;  // the parts of the profile so far
    int iccParts_ = 0;          // of the profile being joined, or 0
    int iccPartsSeen_ = 0;
    bool iccDone_ = false;
};
