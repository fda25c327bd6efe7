#pragma once

// Whether a Photoshop file's structures hold together to its end: the
// header's fields are the format's, the image resources are blocks that fill
// their section, the layer records and their channels' data fill the layer
// section, the additional layer information fills the rest of it, and the
// image data is as long as its rows, packed rows unpacking to the width.

#include <cstdint>

class RawFileBuffer;

// True when the file at the reader's start walks to exactly `size` bytes.
bool PsdHolds(RawFileBuffer& reader, uint64_t size);
