#include "SampleLayouts.h"

#include <cstdlib>
#include <cstring>

#include "ByteOrder.h"

namespace {

// Linear samples of `bits` in containers of `bytes`, `channels` to a frame.
RawSamples Linear(uint64_t from, uint32_t channels, uint32_t bits, uint32_t bytes, bool bigEndian,
                  bool isUnsigned) {
    if (channels == 0 || bits == 0 || bytes == 0 || bytes > 4 || bits > 8 * bytes)
        return {};
    RawSamples samples;
    samples.from = from;
    samples.channels = channels;
    samples.sampleBytes = bytes;
    samples.topByte = bigEndian ? 0 : bytes - 1;
    samples.isUnsigned = isUnsigned;
    return samples;
}

}  // namespace

RawSamples WaveSamples(const uint8_t* format, uint64_t formatBytes, uint64_t data,
                       uint64_t dataEnd) {
    constexpr uint16_t kPcm = 1, kExtensible = 0xFFFE;
    if (formatBytes < 16)
        return {};
    const uint16_t tag = ReadLE16(format);
    const uint16_t channels = ReadLE16(format + 2);
    const uint16_t blockAlign = ReadLE16(format + 12);
    const uint16_t bits = ReadLE16(format + 14);
    // An extensible format's sub-format names the coding; PCM's GUID begins 1.
    const bool pcm =
        tag == kPcm || (tag == kExtensible && formatBytes >= 26 && ReadLE16(format + 24) == kPcm);
    if (!pcm || channels == 0 || blockAlign % channels != 0)
        return {};
    // Samples of 8 bits are unsigned, wider ones signed.
    RawSamples samples = Linear(data, channels, bits, blockAlign / channels, false, bits <= 8);
    samples.to = dataEnd;
    return samples;
}

RawSamples AiffSamples(const uint8_t* common, uint64_t commonBytes, bool compressed, uint64_t data,
                       uint64_t dataEnd) {
    if (commonBytes < 18)
        return {};
    const uint16_t channels = ReadBE16(common);
    const uint16_t bits = ReadBE16(common + 6);
    bool bigEndian = true;
    if (compressed) {
        if (commonBytes < 22)
            return {};
        // AIFF-C's uncoded types: big-endian, and little-endian "sowt".
        const uint8_t* type = common + 18;
        if (std::memcmp(type, "sowt", 4) == 0)
            bigEndian = false;
        else if (std::memcmp(type, "NONE", 4) != 0 && std::memcmp(type, "twos", 4) != 0)
            return {};
    }
    RawSamples samples = Linear(data, channels, bits, (bits + 7) / 8, bigEndian, false);
    samples.to = dataEnd;
    return samples;
}

RawSamples AuSamples(const uint8_t* header) {
    const uint32_t encoding = ReadBE32(header + 12);
    // Encodings 2 to 5 are linear samples of 8 to 32 bits.
    if (encoding < 2 || encoding > 5)
        return {};
    const uint32_t bytes = encoding - 1;
    return Linear(ReadBE32(header + 4), ReadBE32(header + 20), 8 * bytes, bytes, true, false);
}

RawSamples BmpSamples(const uint8_t* header) {
    constexpr uint32_t kUncoded = 0, kBitFields = 3;
    const uint32_t compression = ReadLE32(header + 30);
    const uint16_t bits = ReadLE16(header + 28);
    const int64_t width = std::abs(int64_t{int32_t(ReadLE32(header + 18))});
    if (compression != kUncoded && !(compression == kBitFields && bits != 24))
        return {};
    if ((bits != 16 && bits != 24 && bits != 32) || width == 0)
        return {};
    // Each colour of 24 and 32-bit pixels is a sample of its own; a 16-bit
    // pixel is one, its top byte the most of its colours. Rows are padded
    // to four bytes.
    RawSamples samples = bits == 16 ? Linear(ReadLE32(header + 10), 1, 16, 2, false, true)
                                    : Linear(ReadLE32(header + 10), bits / 8, 8, 1, false, true);
    samples.usedBytes = uint64_t(width) * bits / 8;
    samples.rowBytes = (samples.usedBytes + 3) / 4 * 4;
    return samples;
}
