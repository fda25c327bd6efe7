#include "PsdCheck.h"

#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "RawFileBuffer.h"

namespace {

constexpr uint64_t kHeaderBytes = 26;
constexpr uint32_t kMostChannels = 56;
constexpr uint32_t kMostSide = 300000;

// Reads big-endian fields at offsets of the file; a field that cannot be
// read fails the walk.
class Fields {
public:
    explicit Fields(RawFileBuffer& reader) : reader_(reader) {}

    bool U16(uint64_t at, uint32_t& value) {
        const uint8_t* b = reader_.GetRawFileBuffer(at);
        value = b != nullptr ? ReadBE16(b) : 0;
        return b != nullptr;
    }
    bool U32(uint64_t at, uint64_t& value) {
        const uint8_t* b = reader_.GetRawFileBuffer(at);
        value = b != nullptr ? ReadBE32(b) : 0;
        return b != nullptr;
    }
    bool Is(uint64_t at, const char* text) {
        const uint8_t* b = reader_.GetRawFileBuffer(at);
        return b != nullptr && std::memcmp(b, text, 4) == 0;
    }
    bool Byte(uint64_t at, uint32_t& value) {
        const uint8_t* b = reader_.GetRawFileBuffer(at);
        value = b != nullptr ? b[0] : 0;
        return b != nullptr;
    }
    RawFileBuffer& reader() { return reader_; }

private:
    RawFileBuffer& reader_;
};

// Image resource blocks from `at` filling exactly up to `end`.
bool ResourcesHold(Fields& f, uint64_t at, uint64_t end) {
    while (at < end) {
        uint32_t nameLength = 0;
        uint64_t data = 0;
        if (!f.Is(at, "8BIM") || !f.Byte(at + 6, nameLength))
            return false;
        const uint64_t name = (nameLength + 2) & ~uint64_t{1};  // with its length byte, even
        if (!f.U32(at + 6 + name, data))
            return false;
        at += 6 + name + 4 + ((data + 1) & ~uint64_t{1});
    }
    return at == end;
}

// Layer records, then their channels' data, within the layer information at
// `at` (after its length) that ends at `end`, padded by at most 3 bytes.
bool LayerInfoHolds(Fields& f, uint64_t at, uint64_t end) {
    if (at == end)
        return true;
    uint32_t count = 0;
    if (!f.U16(at, count))
        return false;
    const uint32_t layers = count >= 0x8000 ? 0x10000 - count : count;
    at += 2;
    uint64_t channelData = 0;
    for (uint32_t layer = 0; layer < layers; ++layer) {
        uint32_t channels = 0;
        if (at > end || !f.U16(at + 16, channels) || channels > kMostChannels)
            return false;
        at += 18;
        for (uint32_t channel = 0; channel < channels; ++channel, at += 6) {
            uint64_t length = 0;
            if (!f.U32(at + 2, length) || length < 2)
                return false;
            channelData += length;
        }
        uint64_t extra = 0;
        if (!f.Is(at, "8BIM") || !f.U32(at + 12, extra))
            return false;
        at += 16 + extra;
    }
    at += channelData;
    return at <= end && end - at < 4;
}

// Additional layer information blocks from `at` filling up to `end`.
bool AdditionalInfoHolds(Fields& f, uint64_t at, uint64_t end) {
    while (at + 12 <= end) {
        uint64_t length = 0;
        if ((!f.Is(at, "8BIM") && !f.Is(at, "8B64")) || !f.U32(at + 8, length))
            return false;
        at += 12 + length;
    }
    return at <= end && end - at < 4;
}

bool LayersHold(Fields& f, uint64_t at, uint64_t end) {
    if (at == end)
        return true;
    uint64_t info = 0, mask = 0;
    if (!f.U32(at, info) || at + 4 + info > end || !LayerInfoHolds(f, at + 4, at + 4 + info))
        return false;
    at += 4 + info;
    // Some writers leave the global mask out, padding to the section's end.
    if (end - at < 4)
        return true;
    if (!f.U32(at, mask) || at + 4 + mask > end)
        return false;
    return AdditionalInfoHolds(f, at + 4 + mask, end);
}

// Whether a packed row unpacks to exactly `bytes` bytes.
bool RowUnpacks(const std::vector<uint8_t>& row, uint64_t bytes) {
    uint64_t out = 0;
    for (size_t at = 0; at < row.size();) {
        const int8_t n = static_cast<int8_t>(row[at]);
        if (n >= 0) {
            out += uint64_t(n) + 1;
            at += 1 + size_t(n) + 1;
        } else if (n != -128) {
            out += uint64_t(1 - n);
            at += 2;
        } else {
            ++at;
        }
        if (at > row.size())
            return false;
    }
    return out == bytes;
}

}  // namespace

bool PsdHolds(RawFileBuffer& reader, uint64_t size) {
    Fields f(reader);
    uint32_t channels = 0, depth = 0, mode = 0, method = 0;
    uint64_t height = 0, width = 0, length = 0;
    if (!f.Is(0, "8BPS") || !f.U16(12, channels) || !f.U32(14, height) || !f.U32(18, width) ||
        !f.U16(22, depth) || !f.U16(24, mode))
        return false;
    if (channels == 0 || channels > kMostChannels || height == 0 || height > kMostSide ||
        width == 0 || width > kMostSide || mode > 9 ||
        (depth != 1 && depth != 8 && depth != 16 && depth != 32))
        return false;
    uint64_t at = kHeaderBytes;
    if (!f.U32(at, length))
        return false;
    at += 4 + length;
    if (!f.U32(at, length) || !ResourcesHold(f, at + 4, at + 4 + length))
        return false;
    at += 4 + length;
    if (!f.U32(at, length) || !LayersHold(f, at + 4, at + 4 + length))
        return false;
    at += 4 + length;
    if (!f.U16(at, method))
        return false;
    at += 2;
    const uint64_t rowBytes = (width * depth + 7) / 8;
    const uint64_t rows = height * channels;
    if (method == 0)
        return at + rowBytes * rows == size;
    if (method != 1)
        return false;
    std::vector<uint8_t> row;
    uint64_t data = at + 2 * rows;
    for (uint64_t r = 0; r < rows; ++r) {
        uint32_t packed = 0;
        if (!f.U16(at + 2 * r, packed) || data + packed > size ||
            !reader.CopyBytes(data, packed, row) || row.size() != packed ||
            !RowUnpacks(row, rowBytes))
            return false;
        data += packed;
    }
    return data == size;
}
