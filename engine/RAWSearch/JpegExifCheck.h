#pragma once

#include <cstddef>
#include <cstdint>

// Whether a TIFF-structured block in a JPEG's APP segment (an Exif block
// after its "Exif\0\0", an MPF index after its "MPF\0"), `size` bytes lying
// `blockAt` bytes into the picture, reads true. It must do so byte by byte
// where it can: every directory, every value stored apart from its directory
// inside the block, counts and types sane, directory chains that end, text
// values that read as text ending in NUL, dates, versions and enumerations in
// their range, and the thumbnail its directories name decoding to exactly its
// stated length. Bytes no directory names must be zeros, as must the padding
// tag's value; bytes the structure cannot read (maker notes, values of unknown
// tags) must hold no sector of zeros. False where any of this fails, or where
// the block holds what is not checked here (a thumbnail of strips, a thumbnail
// with an Exif block of its own, a coding the thumbnail's check does not
// decode).
bool TiffBlockHolds(const uint8_t* block, size_t size, uint64_t blockAt);
