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

// The coding a decoder reads a track's samples by, where one is decoded here.
enum class SampleCoding : uint8_t { kNone, kH264, kH265, kMpeg4Video, kAac };

// What a decoder of a track's samples is opened with: the coding and the
// configuration its sample entry holds (the avcC or hvcC record, or the
// decoder-specific information of the elementary-stream descriptor).
struct TrackCoding {
    SampleCoding coding = SampleCoding::kNone;
    std::vector<uint8_t> config;
};

struct MovieChunk {
    uint64_t offset = 0;  // from the file's first byte
    uint64_t bytes = 0;   // all its samples
    SampleStart start = SampleStart::kUnchecked;
    uint8_t nalLengthBytes = 4;  // kNalUnits: the size of each unit's length
    uint8_t aacElement = 0;      // kAac: the element a block opens with (single or pair)
    uint32_t track = 0;          // its track's place among the tracks read
    uint32_t number = 0;         // its place among its track's chunks
    // Each sample is checked where its coding can be: their sizes, in order.
    std::vector<uint32_t> sampleSizes;
};

// Whether some sector of the file holds nothing but user data whose items
// are no boxes, in the movie header whose payload is `moov`, `moovAt` bytes
// into the file of `fileEnd` bytes. Such items (some writers' are so) are not
// read, so no check covers that sector: where the header ends the file, its
// last sector lost and its user data's first box broken read so too.
bool UnreadUserDataFillASector(const uint8_t* moov, uint64_t length, uint64_t moovAt,
                               uint64_t fileEnd, uint64_t sector);

// Whether each box of the movie header whose payload is `moov`, down to its
// sample tables, has a type of letters, digits, spaces or the copyright
// sign. A type of other bytes was overwritten in place, which leaves the
// boxes' lengths, and nothing checks what that box holds.
bool BoxTypesRead(const uint8_t* moov, uint64_t length);

// Whether the text of the movie header's user data, whose payload is
// `moov`, reads as text: iTunes items' UTF-8 values, QuickTime strings, 3GPP
// titles and descriptions. Nothing else checks those bytes, and a movie
// header last in its file ends with them.
bool UserTextReads(const uint8_t* moov, uint64_t length);

// Reads the chunks of every track of the movie header whose payload (the
// bytes after its 8-byte header) is `moov`, and each track's coding, one to
// a track in `tracks` in the order the chunks name them. False when the header does not
// hold together: a box that does not fit its parent, or tables that
// disagree on how many samples there are, or user data whose boxes do not
// read as boxes.
bool ReadMovieChunks(const uint8_t* moov, uint64_t length, std::vector<MovieChunk>& chunks,
                     std::vector<TrackCoding>& tracks);
