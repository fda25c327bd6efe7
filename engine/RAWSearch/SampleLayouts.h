#pragma once

// Where the raw samples or pixels of a recording or picture lie and how
// they are laid out, from the header fields that say so; none (no channel)
// for coded data, whose bytes are no samples.

#include <cstdint>

#include "RandomSamples.h"

// A WAV's samples: `format` is its fmt chunk's body, its data chunk's body
// from `data` to `dataEnd`.
RawSamples WaveSamples(const uint8_t* format, uint64_t formatBytes, uint64_t data,
                       uint64_t dataEnd);

// An AIFF's or AIFF-C's samples: `common` is its COMM chunk's body, the
// samples in its SSND chunk from `data` to `dataEnd`.
RawSamples AiffSamples(const uint8_t* common, uint64_t commonBytes, bool compressed, uint64_t data,
                       uint64_t dataEnd);

// An AU's samples, from its header.
RawSamples AuSamples(const uint8_t* header);

// A BMP's pixels of 16, 24 or 32 bits, from its header.
RawSamples BmpSamples(const uint8_t* header);
