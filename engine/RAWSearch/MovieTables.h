#pragma once

// The sample tables of a QuickTime or ISO media movie header ("moov"): where
// each track's chunks lie in the file, how long they are, and what the first
// bytes of a sample of that track look like.

#include <cstdint>
#include <vector>

// What a track's samples begin with, as far as their coding shows it.
enum class SampleStart : uint8_t {
    kUnchecked,   // nothing in the coding to test (PCM, unknown codecs)
    kNalUnits,    // H.264 or H.265: length-prefixed units that fill the sample
    kMpeg4Video,  // an MPEG-4 Part 2 start code
    kJpeg,        // a JPEG start of image
    kProRes,      // a frame size, then "icpf"
    kAac,         // a raw AAC block opening with the channel element its configuration names,
                  // closing with the end element
    kMpegAudio,   // an MPEG audio frame of the sample's length
};

struct MovieChunk {
    uint64_t offset = 0;  // from the file's first byte
    uint64_t bytes = 0;   // all its samples
    SampleStart start = SampleStart::kUnchecked;
    uint8_t nalLengthBytes = 4;  // kNalUnits: the size of each unit's length
    uint8_t aacElement = 0;      // kAac: the element a block opens with (single or pair)
    // Each sample is checked where its coding can be: their sizes, in order.
    std::vector<uint32_t> sampleSizes;
};

// Reads the chunks of every track of the movie header whose payload (the
// bytes after its 8-byte header) is `moov`. False when the header does not
// hold together: a box that does not fit its parent, or tables that
// disagree on how many samples there are, or user data whose boxes do not
// read as boxes.
bool ReadMovieChunks(const uint8_t* moov, uint64_t length, std::vector<MovieChunk>& chunks);
