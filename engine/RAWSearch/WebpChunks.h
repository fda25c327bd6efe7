#pragma once

// The chunks of a WebP picture (a RIFF form of kind "WEBP"): the headers its
// image chunks begin with. The coded image data after them is not decoded.

#include <cstdint>

// Whether the chunk `fourcc`, whose payload of `length` bytes begins at
// `payload` (at least 30 bytes readable), begins as its kind must; `first`
// for the form's first chunk, which only an image or the extended header
// may be.
bool WebpChunkBegins(const uint8_t* fourcc, uint64_t length, const uint8_t* payload, bool first);

// Whether the chunk `fourcc` holds a picture's coded image (alone or as a
// frame of an animation).
bool WebpImageChunk(const uint8_t* fourcc);
