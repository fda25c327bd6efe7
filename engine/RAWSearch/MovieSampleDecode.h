#pragma once

// Decodes a movie track's samples with FFmpeg's decoders, every error they
// detect fatal: the check of the samples' bytes themselves, not only of
// where they begin.

#include <vector>

#include "MovieTables.h"

class RawFileBuffer;

enum class DecodeVerdict : uint8_t {
    kDecoded,      // every sample decoded, none flagged
    kUnconfirmed,  // every sample decoded, but the decoder cannot tell where
                   // a slice's coded data ends (CABAC): bytes late in a slice
                   // may be another's and still decode
    kFails,        // a sample does not decode: its bytes are not the track's
    kUndecodable,  // no decoder here for the coding, or it takes no such configuration
};

// Decodes the samples of `chunks` (one track's, in the order of its table),
// read through `reader`, by the decoder `coding` names.
DecodeVerdict DecodeTrack(RawFileBuffer& reader, const TrackCoding& coding,
                          const std::vector<const MovieChunk*>& chunks);
