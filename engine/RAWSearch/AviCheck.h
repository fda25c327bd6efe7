#pragma once

#include <cstdint>

class RawFileBuffer;

// How many of an AVI file's first `size` bytes (its RIFF form, walked whole)
// hold: the chunks of its `movi` list must fill that list one after the
// other, and each entry of its `idx1` index must find the chunk it names,
// with the size it gives, where it places it. Where one does not, the file
// holds up to the last movi chunk before it.
int64_t AviBytesThatHold(RawFileBuffer& reader, int64_t size);
