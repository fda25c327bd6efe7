#include "MovieSampleCover.h"

#include <algorithm>

#include "RawFileBuffer.h"

namespace {

constexpr uint64_t kSectorBytes = 512;
// Bytes of zeros between samples that writers leave, as padding, and that
// show no damage: less than a sector.
constexpr uint64_t kMostZeroGap = kSectorBytes - 1;

bool AllZero(const uint8_t* bytes, size_t length) {
    return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

// Whether the gap's bytes are few and all zeros.
bool ZeroGap(RawFileBuffer& reader, uint64_t begin, uint64_t end) {
    if (end - begin > kMostZeroGap)
        return false;
    std::vector<uint8_t> bytes;
    return reader.CopyBytes(begin, end - begin, bytes) && bytes.size() == end - begin &&
           AllZero(bytes.data(), bytes.size());
}

}  // namespace

SampleCover CoverOf(RawFileBuffer& reader, const std::vector<MovieChunk>& chunks,
                    const std::vector<ByteRange>& mediaData) {
    SampleCover cover = SampleCover::kFilled;
    auto chunk = chunks.begin();
    for (const ByteRange& data : mediaData) {
        uint64_t covered = data.begin;
        for (; chunk != chunks.end() && chunk->offset < data.end; ++chunk) {
            if (chunk->offset < covered)
                return SampleCover::kOverlaps;
            if (chunk->offset > covered && !ZeroGap(reader, covered, chunk->offset))
                cover = SampleCover::kGaps;
            covered = chunk->offset + chunk->bytes;
        }
        if (covered < data.end && !ZeroGap(reader, covered, data.end))
            cover = SampleCover::kGaps;
    }
    return cover;
}
