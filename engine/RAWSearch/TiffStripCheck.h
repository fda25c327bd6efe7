#pragma once

// Whether a compressed TIFF strip or tile decodes: its data read to the
// code or stream end its compression closes it with, with nothing that
// compression cannot have written on the way. Other data read in its place
// breaks the codes within a few bytes.

#include <cstdint>

class RawFileBuffer;

// LZW codes as TIFF writes them (high bits first, a clear code first, 9 to
// 12 bits wide, ending with the end-of-information code), giving exactly
// `rowBytes` bytes (the rows the strip or tile holds) unless that is 0.
bool LzwStripDecodes(RawFileBuffer& reader, uint64_t offset, uint64_t length, uint64_t rowBytes);

// How many bytes from `offset` (up to `limit`) hold LZW strips one after the
// other, as far as they decode: where a strip's codes break, the bytes before
// the one that broke them.
uint64_t LzwStripsRun(RawFileBuffer& reader, uint64_t offset, uint64_t limit);

// A zlib stream, its checksum included, giving exactly `rowBytes` bytes
// unless that is 0.
bool DeflateStripDecodes(RawFileBuffer& reader, uint64_t offset, uint64_t length,
                         uint64_t rowBytes);

// A JPEG picture (a strip, tile or thumbnail) walked to its end-of-image
// marker within its length.
bool JpegStripEnds(RawFileBuffer& reader, uint64_t offset, uint64_t length);
