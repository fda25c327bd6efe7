#pragma once

#include <cstdint>
#include <functional>

#include "StreamWindow.h"

class RawFileBuffer;

// The picture's bytes from `offset` on, as far as they are readable at once.
using JpegBytes = std::function<RawSpan(uint64_t offset)>;

// Decodes the Huffman-coded data of every scan of a JPEG picture (baseline,
// extended and progressive) and answers how many of its first `size` bytes
// hold: each scan must code exactly the blocks its frame has and end at a
// marker, restart markers must come in order after each interval, a
// sequential frame has one scan per component, and every code must be in
// its table. Answers `size` when all of it holds, and for codings it does
// not decode (arithmetic, lossless, hierarchical, 12-bit, pictures too large
// to check), for which it clears `*decoded` where given. It clears it too
// where a scan's DC values show its data spliced where a sector begins or
// its rows shifted along (sectors of the picture swapped or written again
// over others decode to the blocks the frame has), where two sectors of its
// scans' data are the same bytes and neither repeats itself as a flat area's
// codes do, and where an Exif block does not read true: such a picture
// cannot confirm where it lies.
uint64_t JpegBytesThatHold(const JpegBytes& read, uint64_t size, bool* decoded = nullptr);
uint64_t JpegBytesThatHold(RawFileBuffer& reader, uint64_t size, bool* decoded = nullptr);

// Whether the bytes from `offset` on hold a JPEG picture that ends with its
// end-of-image marker within `length` bytes and whose scans decode there (a
// coding not decoded here cannot show damage: it clears `*decoded`).
bool JpegPictureHolds(RawFileBuffer& reader, uint64_t offset, uint64_t length,
                      bool* decoded = nullptr);
