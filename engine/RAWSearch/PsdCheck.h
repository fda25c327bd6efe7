#pragma once

// Whether a Photoshop file's structures hold together to its end: the
// header's fields are the format's, the image resources are blocks that fill
// their section, the layer records and their channels' data fill the layer
// section, the additional layer information fills the rest of it, and the
// image data is as long as its rows, packed rows unpacking to the width.

#include <cstdint>

class RawFileBuffer;

// How far the header and the sections before the image data read true.
struct PsdSections {
    // Every section holds: the image data begins at `imageData`, with its
    // compression word.
    bool hold = false;
    // Where the structures stop reading true (the end of the last one that
    // does) when they do not all hold.
    uint64_t trueTo = 0;
    uint64_t imageData = 0;
    uint32_t method = 0;
    uint64_t rows = 0;      // of every channel
    uint64_t rowBytes = 0;  // unpacked
};
PsdSections ReadPsdSections(RawFileBuffer& reader);

// Whether a packed row's length is one a row of `rowBytes` bytes packs to.
bool PackedRowLengthHolds(uint64_t packed, uint64_t rowBytes);

// True when the file at the reader's start walks to exactly `size` bytes.
bool PsdHolds(RawFileBuffer& reader, uint64_t size);
