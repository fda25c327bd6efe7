#pragma once

// Copies whose data no check covers (raw pixels and samples) hold whatever
// bytes lie where their header says they do, erased space as well: a header
// left alone before zeros or 0xFF bytes reads as a file of the size it states.

#include <cstdint>

class RawFileBuffer;

// Where the run of zeros, or of 0xFF bytes, that ends the first `end` bytes
// at the reader's start begins, rounded up to a sector; looking back no
// further than `from`, and `end` where the bytes before it are neither.
uint64_t ErasedTailFrom(RawFileBuffer& reader, uint64_t from, uint64_t end);

// The end of a copy of `end` bytes whose data from `from` on no check
// covers: where such a run begins when it fills seven eighths of them or
// more (a header left alone), else `end`.
uint64_t EndBeforeErasedTail(RawFileBuffer& reader, uint64_t from, uint64_t end);
