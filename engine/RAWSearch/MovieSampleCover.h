#pragma once

// How a movie's samples lie in its media data: whether they fill it, leave
// bytes to no check, or claim the same bytes twice.

#include <cstdint>
#include <vector>

#include "MovieTables.h"

class RawFileBuffer;

// The bytes from `begin` to `end` of the file.
struct ByteRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

enum class SampleCover : uint8_t {
    kFilled,    // every byte of the media data is a sample's, or a short gap of zeros
    kGaps,      // bytes no sample holds: nothing checks them
    kOverlaps,  // two chunks claim the same bytes: the tables contradict themselves
};

// How `chunks` (sorted by offset, each inside one of `mediaData`) cover the
// media data's payloads.
SampleCover CoverOf(RawFileBuffer& reader, const std::vector<MovieChunk>& chunks,
                    const std::vector<ByteRange>& mediaData);
