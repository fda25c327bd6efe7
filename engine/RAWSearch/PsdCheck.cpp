#include "PsdCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "RawFileBuffer.h"

namespace {

constexpr uint64_t kHeaderBytes = 26;
constexpr uint32_t kMostChannels = 56;
constexpr uint32_t kMostSide = 300000;
// Channels of all layers together: more is no picture.
constexpr size_t kMostChannelData = 1 << 16;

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

// The byte counts listed before packed rows, read a batch at a time: read
// one by one between the rows they count, which lie further on, each count
// and each row would load the reader's window anew.
class RowCounts {
public:
    RowCounts(RawFileBuffer& reader, uint64_t at, uint64_t rows)
        : reader_(reader), at_(at), left_(rows) {}

    // The next row's count; false when it cannot be read.
    bool Next(uint32_t& count) {
        if (next_ == batch_.size()) {
            const uint64_t length = 2 * std::min(left_, kBatchRows);
            if (length == 0 || !reader_.CopyBytes(at_, length, batch_) || batch_.size() != length)
                return false;
            at_ += length;
            left_ -= length / 2;
            next_ = 0;
        }
        count = ReadBE16(batch_.data() + next_);
        next_ += 2;
        return true;
    }

private:
    static constexpr uint64_t kBatchRows = 4096;
    RawFileBuffer& reader_;
    uint64_t at_;
    uint64_t left_;
    std::vector<uint8_t> batch_;
    size_t next_ = 0;
};

// Image resource blocks from `at` filling exactly up to `end`; `trueTo` is
// where the last whole block ends.
bool ResourcesHold(Fields& f, uint64_t at, uint64_t end, uint64_t& trueTo) {
    trueTo = at;
    while (at < end) {
        uint32_t nameLength = 0;
        uint64_t data = 0;
        if (!f.Is(at, "8BIM") || !f.Byte(at + 6, nameLength))
            return false;
        const uint64_t name = (nameLength + 2) & ~uint64_t{1};  // with its length byte, even
        if (!f.U32(at + 6 + name, data))
            return false;
        at += 6 + name + 4 + ((data + 1) & ~uint64_t{1});
        if (at <= end)
            trueTo = at;
    }
    return at == end;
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

// The most and fewest bytes a row of `bytes` bytes packs to: each run of it
// stands for 1 to 128 bytes and takes 2 bytes or more (a copied byte after
// its count), or for 128 bytes at most in 2 (a repeated byte).
uint64_t MostPacked(uint64_t bytes) {
    return 2 * bytes;
}
uint64_t FewestPacked(uint64_t bytes) {
    return 2 * ((bytes + 127) / 128);
}

// A layer channel's data at `at`, `length` bytes: its compression word,
// then rows of `rowBytes` bytes as they are (`rows` of them) or packed, each
// row's packed length first. Zip-compressed data is not followed; a mask's
// rows (`sized` false) are not counted.
bool ChannelHolds(Fields& f, uint64_t at, uint64_t length, uint64_t rows, uint64_t rowBytes,
                  bool sized) {
    uint32_t method = 0;
    if (length < 2 || !f.U16(at, method) || method > 3)
        return false;
    if (!sized || method >= 2)
        return true;
    if (method == 0)
        return length == 2 + rows * rowBytes;
    if (length < 2 + 2 * rows)
        return false;
    uint64_t data = at + 2 + 2 * rows;
    const uint64_t end = at + length;
    std::vector<uint8_t> bytes;
    RowCounts counts(f.reader(), at + 2, rows);
    for (uint64_t row = 0; row < rows; ++row) {
        uint32_t count = 0;
        if (!counts.Next(count) || count < FewestPacked(rowBytes) || count > MostPacked(rowBytes) ||
            data + count > end || !f.reader().CopyBytes(data, count, bytes) ||
            bytes.size() != count || !RowUnpacks(bytes, rowBytes))
            return false;
        data += count;
    }
    return data == end;
}

// Layer records, then their channels' data, within the layer information at
// `at` (after its length) that ends at `end`, padded by at most 3 bytes.
// Each channel's data fits the layer's rectangle at `depth` bits a sample.
bool LayerInfoHolds(Fields& f, uint64_t at, uint64_t end, uint32_t depth) {
    if (at == end)
        return true;
    uint32_t count = 0;
    if (!f.U16(at, count))
        return false;
    const uint32_t layers = count >= 0x8000 ? 0x10000 - count : count;
    at += 2;
    struct Channel {
        uint64_t length, rows, rowBytes;
        bool sized;
    };
    std::vector<Channel> channelData;
    for (uint32_t layer = 0; layer < layers; ++layer) {
        uint32_t channels = 0;
        uint64_t top = 0, left = 0, bottom = 0, right = 0;
        if (at > end || !f.U32(at, top) || !f.U32(at + 4, left) || !f.U32(at + 8, bottom) ||
            !f.U32(at + 12, right) || !f.U16(at + 16, channels) || channels > kMostChannels)
            return false;
        // Signed edges; a layer may reach past the canvas either way.
        const int64_t rows = int64_t(int32_t(bottom)) - int64_t(int32_t(top));
        const int64_t columns = int64_t(int32_t(right)) - int64_t(int32_t(left));
        if (rows < 0 || columns < 0 || rows > kMostSide || columns > kMostSide)
            return false;
        at += 18;
        for (uint32_t channel = 0; channel < channels; ++channel, at += 6) {
            uint32_t id = 0;
            uint64_t length = 0;
            if (!f.U16(at, id) || !f.U32(at + 2, length) || length < 2 ||
                channelData.size() >= kMostChannelData)
                return false;
            // Masks (ids -2 and -3) have rectangles of their own.
            const bool sized = id < 0xFFFD;
            channelData.push_back(
                {length, uint64_t(rows), (uint64_t(columns) * depth + 7) / 8, sized});
        }
        uint64_t extra = 0;
        if (!f.Is(at, "8BIM") || !f.U32(at + 12, extra))
            return false;
        at += 16 + extra;
    }
    for (const Channel& channel : channelData) {
        if (at + channel.length > end ||
            !ChannelHolds(f, at, channel.length, channel.rows, channel.rowBytes, channel.sized))
            return false;
        at += channel.length;
    }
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

bool LayersHold(Fields& f, uint64_t at, uint64_t end, uint32_t depth) {
    if (at == end)
        return true;
    uint64_t info = 0, mask = 0;
    if (!f.U32(at, info) || at + 4 + info > end || !LayerInfoHolds(f, at + 4, at + 4 + info, depth))
        return false;
    at += 4 + info;
    // Some writers leave the global mask out, padding to the section's end.
    if (end - at < 4)
        return true;
    if (!f.U32(at, mask) || at + 4 + mask > end)
        return false;
    return AdditionalInfoHolds(f, at + 4 + mask, end);
}

}  // namespace

PsdSections ReadPsdSections(RawFileBuffer& reader) {
    Fields f(reader);
    PsdSections sections;
    uint32_t channels = 0, depth = 0, mode = 0, method = 0;
    uint64_t height = 0, width = 0, length = 0;
    if (!f.Is(0, "8BPS") || !f.U16(12, channels) || !f.U32(14, height) || !f.U32(18, width) ||
        !f.U16(22, depth) || !f.U16(24, mode))
        return sections;
    if (channels == 0 || channels > kMostChannels || height == 0 || height > kMostSide ||
        width == 0 || width > kMostSide || mode > 9 ||
        (depth != 1 && depth != 8 && depth != 16 && depth != 32))
        return sections;
    uint64_t at = kHeaderBytes;
    sections.trueTo = at;
    if (!f.U32(at, length))
        return sections;
    at += 4 + length;
    if (!f.U32(at, length) || !ResourcesHold(f, at + 4, at + 4 + length, sections.trueTo))
        return sections;
    at += 4 + length;
    sections.trueTo = at;
    if (!f.U32(at, length) || !LayersHold(f, at + 4, at + 4 + length, depth))
        return sections;
    at += 4 + length;
    sections.trueTo = at;
    if (!f.U16(at, method))
        return sections;
    sections.hold = true;
    sections.imageData = at;
    sections.method = method;
    sections.rows = height * channels;
    sections.rowBytes = (width * depth + 7) / 8;
    return sections;
}

bool PackedRowLengthHolds(uint64_t packed, uint64_t rowBytes) {
    return packed >= FewestPacked(rowBytes) && packed <= MostPacked(rowBytes);
}

bool PsdHolds(RawFileBuffer& reader, uint64_t size) {
    const PsdSections sections = ReadPsdSections(reader);
    if (!sections.hold)
        return false;
    const uint64_t at = sections.imageData + 2;
    const uint64_t rows = sections.rows;
    const uint64_t rowBytes = sections.rowBytes;
    if (sections.method == 0)
        return at + rowBytes * rows == size;
    if (sections.method != 1)
        return false;
    std::vector<uint8_t> row;
    uint64_t data = at + 2 * rows;
    RowCounts counts(reader, at, rows);
    for (uint64_t r = 0; r < rows; ++r) {
        uint32_t packed = 0;
        if (!counts.Next(packed) || data + packed > size || !reader.CopyBytes(data, packed, row) ||
            row.size() != packed || !RowUnpacks(row, rowBytes))
            return false;
        data += packed;
    }
    return data == size;
}
