#include "TiffLayout.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "ByteOrder.h"
#include "BytePeek.h"
#include "JpegEntropyCheck.h"
#include "RawFileBuffer.h"
#include "TiffStripCheck.h"

namespace {

// Directories read at most, the main chain's pages among them; a chain
// longer than this is not walked to its end, so proves no file whole.
constexpr int kMostDirectories = 1024;
constexpr uint32_t kMostEntries = 1024;
// Strips or tiles of one directory; more is damage.
constexpr uint64_t kMostPieces = 1 << 20;
// Strips, tiles and thumbnails of all directories together: directories
// that share one long array of offsets could otherwise name without end.
constexpr uint64_t kMostPiecesInAll = 1 << 21;
// A header whose first directory lies further in than this names none: a
// real file cut before it by the device's end is no larger.
constexpr uint64_t kMostFirstDirectory = 0x400000;

constexpr uint16_t kAscii = 2;
constexpr uint16_t kRational = 5;
constexpr uint16_t kSignedRational = 10;
// Text read at most to find its end.
constexpr uint64_t kMostTextChecked = 1 << 16;

// The highest value each sample may take in the tags that state one per
// sample: bits per sample, extra samples' meaning, sample format; 0 for
// other tags.
uint64_t HighestPerSample(uint16_t tag) {
    switch (tag) {
        case 258:
            return 64;
        case 338:
            return 2;
        case 339:
            return 6;
        default:
            return 0;
    }
}

// Tags whose values a check covers wherever they lie: values in a range,
// offsets and lengths of data that is decoded, directories.
bool ValuesChecked(uint16_t tag) {
    switch (tag) {
        case 258:  // bits per sample
        case 273:  // strip offsets
        case 279:  // strip byte counts
        case 324:  // tile offsets
        case 325:  // tile byte counts
        case 330:  // sub-images' directories
        case 338:  // extra samples
        case 339:  // sample format
            return true;
        default:
            return false;
    }
}

// How a piece's bytes begin: as any bytes, a JPEG picture (whole, or with
// its tables kept apart in the directory), or LZW or zlib data.
enum class PieceStart : uint8_t { kAny, kJpeg, kJpegTablesApart, kLzw, kDeflate };

// A strip, tile or thumbnail: where it lies, how its bytes must begin, and
// how many bytes of rows it decodes to (0 where its tags do not say).
struct Piece {
    uint64_t offset;
    uint64_t length;
    PieceStart start;
    uint64_t rowBytes = 0;
};

// What a directory's tags say of its image's rows.
struct StripGeometry {
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t samples = 1;
    std::vector<uint64_t> bitsPerSample{1};
    uint64_t rowsPerStrip = UINT32_MAX;
    bool planar = false;
    uint64_t tileWidth = 0;
    uint64_t tileLength = 0;
    bool subsampled = false;  // colour samples shared by blocks of pixels: not counted here

    // No strip decodes to this: the tags name more or fewer strips than
    // their rows fill.
    static constexpr uint64_t kNoRows = UINT64_MAX;

    // The bytes of rows strip or tile `index` of `count` decodes to; 0 when
    // the tags do not tell.
    uint64_t RowBytes(uint64_t index, uint64_t count) const {
        constexpr uint64_t kLongestSide = 1 << 20;
        if (subsampled || width == 0 || height == 0 || width > kLongestSide ||
            height > kLongestSide || samples == 0 || samples > 16 || bitsPerSample.empty() ||
            rowsPerStrip == 0 || (tileWidth != 0) != (tileLength != 0) ||
            tileWidth > kLongestSide || tileLength > kLongestSide)
            return 0;
        // Each plane has its own strips; chunky pixels hold every sample.
        const uint64_t planes = planar ? samples : 1;
        uint64_t bits = 0;
        for (uint64_t sample = 0; sample < samples; ++sample) {
            const uint64_t b =
                sample < bitsPerSample.size() ? bitsPerSample[sample] : bitsPerSample.back();
            if (b == 0 || b > 64 || (planar && b != bitsPerSample[0]))
                return 0;
            bits += b;
        }
        const uint64_t pixelBits = bits / planes;
        if (tileWidth != 0)
            return tileLength * ((tileWidth * pixelBits + 7) / 8);
        const uint64_t rows = std::min(rowsPerStrip, height);
        const uint64_t perPlane = (height + rows - 1) / rows;
        if (count != perPlane * planes)
            return kNoRows;
        const uint64_t first = index % perPlane * rows;
        return std::min(rows, height - first) * ((width * pixelBits + 7) / 8);
    }
};

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    uint64_t value;  // an offset, or the value itself when it fits in place
    uint8_t raw[4];
};

PieceStart StartOf(uint64_t compression) {
    switch (compression) {
        case 5:
            return PieceStart::kLzw;
        case 7:
        case 34892:
            return PieceStart::kJpeg;
        case 8:
        case 32946:
            return PieceStart::kDeflate;
        default:
            return PieceStart::kAny;
    }
}

bool Begins(const uint8_t* b, PieceStart start) {
    switch (start) {
        case PieceStart::kJpeg:
        case PieceStart::kJpegTablesApart:
            return b[0] == 0xFF && b[1] == 0xD8;
        case PieceStart::kLzw:
            // A clear code first, written high bits first (or, by old
            // writers, low bits first).
            return (b[0] == 0x80 && (b[1] & 0x80) == 0) || (b[0] == 0 && (b[1] & 1) == 1);
        case PieceStart::kDeflate:
            return (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 && (b[0] << 8 | b[1]) % 31 == 0;
        default:
            return true;
    }
}

class LayoutReader {
public:
    LayoutReader(IStorageDevice* device, uint64_t startSector)
        : reader_(device, startSector), peek_(device, startSector, reader_.GetBytesToDeviceEnd()) {}

    TiffLayout Read();

private:
    bool Copy(uint64_t offset, uint64_t length, std::vector<uint8_t>& out) {
        return reader_.CopyBytes(offset, length, out) && out.size() == length;
    }
    uint64_t Number(const uint8_t* at, uint32_t bytes) const {
        switch (bytes) {
            case 1:
                return at[0];
            case 2:
                return big_ ? ReadBE16(at) : ReadLE16(at);
            default:
                return big_ ? ReadBE32(at) : ReadLE32(at);
        }
    }
    // Every value of a short or long entry; false when they cannot be read.
    bool Values(const Entry& entry, std::vector<uint64_t>& values);
    // Whether a rational entry's fractions are fractions: none over zero,
    // and a white point's or primaries' chromaticities x and y together at
    // most 1. Values that cannot be read are not judged here.
    bool RationalsHold(const Entry& entry);
    // Whether text stored apart from its directory ends with a NUL within
    // its count.
    bool TextEnds(const Entry& entry);
    // Whether every sector up to `referencedEnd` holds a byte a check
    // covers.
    bool SectorsChecked() const;
    // False when the bytes at `offset` are no directory.
    bool Directory(uint64_t offset, bool main);
    // A structure named at `begin`, ending before `end`.
    void Raise(uint64_t begin, uint64_t end) {
        layout_.referencedEnd = std::max(layout_.referencedEnd, end);
        if (end <= layout_.toDeviceEnd)
            layout_.withinDevice = std::max(layout_.withinDevice, end);
        else if (begin < layout_.toDeviceEnd)
            layout_.runsOffDevice = true;
    }
    // Compressed data is decoded to its end, to the bytes of the rows its
    // tags state; a piece cut by the device's end is not, as what is missing
    // cannot be wrong.
    bool Decodes(const Piece& piece) {
        if (piece.offset + piece.length > layout_.toDeviceEnd)
            return true;
        // Data of rows its tags do not state decodes, but to no known length.
        if (piece.rowBytes == 0 &&
            (piece.start == PieceStart::kLzw || piece.start == PieceStart::kDeflate))
            layout_.imageDataUnchecked = true;
        switch (piece.start) {
            case PieceStart::kLzw:
                // Written low bits first by old writers: not followed here, so
                // such a strip cannot prove the file whole.
                if (peek_.At(piece.offset, 1)[0] != 0x80) {
                    layout_.imageDataUnchecked = true;
                    return true;
                }
                return LzwStripDecodes(reader_, piece.offset, piece.length, piece.rowBytes);
            case PieceStart::kDeflate:
                return DeflateStripDecodes(reader_, piece.offset, piece.length, piece.rowBytes);
            case PieceStart::kJpeg: {
                bool decoded = true;
                const bool holds = JpegPictureHolds(reader_, piece.offset, piece.length, &decoded);
                layout_.imageDataUnchecked = layout_.imageDataUnchecked || !decoded;
                return holds;
            }
            case PieceStart::kJpegTablesApart:
                // Its scans need the tables kept apart: walked, not decoded.
                layout_.imageDataUnchecked = true;
                return JpegStripEnds(reader_, piece.offset, piece.length);
            default:
                return true;
        }
    }

    RawFileBuffer reader_;
    BytePeek peek_;
    bool big_ = false;
    TiffLayout layout_;
    std::vector<Piece> pieces_;
    std::deque<std::pair<uint64_t, bool>> waiting_;  // directories to read, main chain or not
    std::set<uint64_t> read_;
    // Bytes a check covers: the header, directories and the values of the
    // tags that are checked, as [begin, end).
    std::vector<std::pair<uint64_t, uint64_t>> checked_{{0, 8}};
    // Where the first value that cannot be what its tag holds lies.
    uint64_t damagedAt_ = UINT64_MAX;
};

bool LayoutReader::Values(const Entry& entry, std::vector<uint64_t>& values) {
    const uint32_t bytes = TypeBytes(entry.type);
    if ((bytes != 2 && bytes != 4) || entry.count > kMostPieces)
        return false;
    const uint64_t length = entry.count * bytes;
    std::vector<uint8_t> data(entry.raw, entry.raw + 4);
    if (length > 4 && !Copy(entry.value, length, data))
        return false;
    values.clear();
    for (uint64_t i = 0; i < entry.count; ++i)
        values.push_back(Number(data.data() + i * bytes, bytes));
    return true;
}

bool LayoutReader::RationalsHold(const Entry& entry) {
    constexpr uint64_t kMostChecked = 64;
    std::vector<uint8_t> data;
    if (entry.count == 0 || entry.count > kMostChecked || !Copy(entry.value, 8 * entry.count, data))
        return true;
    const bool chromaticity = entry.tag == 318 || entry.tag == 319;
    double pair = 0;
    for (uint64_t i = 0; i < entry.count; ++i) {
        const uint64_t numerator = Number(data.data() + 8 * i, 4);
        const uint64_t denominator = Number(data.data() + 8 * i + 4, 4);
        if (denominator == 0 || (chromaticity && numerator > denominator))
            return false;
        // x + y + z = 1, none below 0; a little over 1 is left to rounding.
        pair += static_cast<double>(numerator) / static_cast<double>(denominator);
        if (chromaticity && i % 2 == 1) {
            if (pair > 1.001)
                return false;
            pair = 0;
        }
    }
    return true;
}

bool LayoutReader::TextEnds(const Entry& entry) {
    std::vector<uint8_t> text;
    if (entry.count > kMostTextChecked || !Copy(entry.value, entry.count, text))
        return true;
    return std::find(text.begin(), text.end(), 0) != text.end();
}

bool LayoutReader::SectorsChecked() const {
    constexpr uint64_t kSector = 512;
    std::vector<std::pair<uint64_t, uint64_t>> ranges = checked_;
    for (const Piece& piece : pieces_) {
        if (piece.start != PieceStart::kAny)
            ranges.emplace_back(piece.offset, piece.offset + piece.length);
    }
    std::sort(ranges.begin(), ranges.end());
    // The first sector no range has reached yet.
    uint64_t sector = 0;
    for (const auto& [begin, end] : ranges) {
        if (end <= begin || end <= sector * kSector)
            continue;
        if (begin >= (sector + 1) * kSector)
            return false;
        sector = (end - 1) / kSector + 1;
    }
    return sector * kSector >= layout_.referencedEnd;
}

bool LayoutReader::Directory(uint64_t offset, bool main) {
    std::vector<uint8_t> head;
    if (!Copy(offset, 2, head))
        return false;
    const uint64_t count = Number(head.data(), 2);
    if (count == 0 || count > kMostEntries)
        return false;
    std::vector<uint8_t> bytes;
    if (!Copy(offset + 2, 12 * count + 4, bytes))
        return false;
    Raise(offset, offset + 2 + 12 * count + 4);
    checked_.emplace_back(offset, offset + 2 + 12 * count + 4);

    uint64_t compression = 1;
    bool tablesApart = false;  // JPEG tables for every strip, kept in the directory
    StripGeometry geometry;
    const Entry* strips[2] = {};  // offsets, byte counts (strips or tiles)
    const Entry* thumbnail[2] = {};
    std::vector<Entry> entries(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* at = bytes.data() + 12 * i;
        Entry& entry = entries[i];
        entry.tag = static_cast<uint16_t>(Number(at, 2));
        entry.type = static_cast<uint16_t>(Number(at + 2, 2));
        entry.count = Number(at + 4, 4);
        std::memcpy(entry.raw, at + 8, 4);
        const uint32_t size = TypeBytes(entry.type);
        if (size == 0)
            return false;  // no directory holds such a field
        const uint64_t length = entry.count * size;
        entry.value = length <= 4 && size < 4 ? Number(at + 8, size) : Number(at + 8, 4);
        if (length > 4) {
            Raise(Number(at + 8, 4), Number(at + 8, 4) + length);
            if (ValuesChecked(entry.tag))
                checked_.emplace_back(entry.value, entry.value + length);
        }
        if ((entry.type == kRational || entry.type == kSignedRational) && !RationalsHold(entry))
            damagedAt_ = std::min(damagedAt_, entry.value);
        if (entry.type == kAscii && length > 4 && !TextEnds(entry))
            damagedAt_ = std::min(damagedAt_, entry.value);
        switch (entry.tag) {
            case 256:
                geometry.width = entry.value;
                break;
            case 257:
                geometry.height = entry.value;
                break;
            case 259:
                compression = entry.value;
                break;
            case 277:
                geometry.samples = entry.value;
                break;
            case 278:
                geometry.rowsPerStrip = entry.value;
                break;
            case 284:
                geometry.planar = entry.value == 2;
                break;
            case 322:
                geometry.tileWidth = entry.value;
                break;
            case 323:
                geometry.tileLength = entry.value;
                break;
            case 347:
                tablesApart = true;
                break;
            case 530:
                geometry.subsampled = true;
                break;
            case 273:
            case 324:
                strips[0] = &entry;
                break;
            case 279:
            case 325:
                strips[1] = &entry;
                break;
            case 513:
                thumbnail[0] = &entry;
                break;
            case 514:
                thumbnail[1] = &entry;
                break;
            case 34665:  // Exif
            case 34853:  // GPS
                waiting_.emplace_back(entry.value, false);
                break;
            default:
                break;
        }
    }
    std::vector<uint64_t> offsets, lengths;
    for (const Entry& entry : entries) {
        if (entry.tag == 330 && Values(entry, offsets)) {
            for (uint64_t at : offsets)
                waiting_.emplace_back(at, false);
        }
        // Bits per sample that cannot be read state no rows.
        if (entry.tag == 258 && !Values(entry, geometry.bitsPerSample))
            geometry.bitsPerSample = {0};
        // A value per sample out of its tag's range was never written.
        std::vector<uint64_t> perSample;
        const uint64_t highest = HighestPerSample(entry.tag);
        if (highest != 0 && Values(entry, perSample) &&
            std::any_of(perSample.begin(), perSample.end(), [&](uint64_t value) {
                return value > highest || (entry.tag != 338 && value == 0);
            }))
            damagedAt_ = std::min(damagedAt_,
                                  entry.count * TypeBytes(entry.type) > 4 ? entry.value : offset);
    }
    // Image data whose offsets and lengths pair up; camera raws may name
    // theirs otherwise, and are then not checked here.
    PieceStart start = StartOf(compression);
    if (start == PieceStart::kJpeg && tablesApart)
        start = PieceStart::kJpegTablesApart;
    if (strips[0] != nullptr && strips[1] != nullptr && Values(*strips[0], offsets) &&
        Values(*strips[1], lengths) && offsets.size() == lengths.size()) {
        if (pieces_.size() + offsets.size() > kMostPiecesInAll)
            return false;
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (lengths[i] > 0)
                pieces_.push_back(
                    {offsets[i], lengths[i], start, geometry.RowBytes(i, offsets.size())});
        }
    }
    if (thumbnail[0] != nullptr && thumbnail[1] != nullptr && thumbnail[1]->value > 0)
        pieces_.push_back({thumbnail[0]->value, thumbnail[1]->value, PieceStart::kJpeg});

    const uint64_t link = Number(bytes.data() + 12 * count, 4);
    if (main && link != 0)
        waiting_.emplace_back(link, true);
    return true;
}

TiffLayout LayoutReader::Read() {
    layout_.toDeviceEnd = reader_.GetBytesToDeviceEnd();
    std::vector<uint8_t> header;
    if (!Copy(0, 8, header))
        return layout_;
    big_ = header[0] == 'M';
    const uint64_t first = Number(header.data() + 4, 4);
    if (first + 2 > layout_.toDeviceEnd) {
        layout_.firstDirectoryPastEnd = first <= kMostFirstDirectory;
        return layout_;
    }
    waiting_.emplace_back(first, true);
    uint64_t failure = UINT64_MAX;
    for (int directories = 0; !waiting_.empty() && directories < kMostDirectories;) {
        const auto [offset, main] = waiting_.front();
        waiting_.pop_front();
        if (!read_.insert(offset).second)
            continue;
        const bool first = directories++ == 0;
        if (!Directory(offset, main)) {
            if (first)
                return layout_;
            failure = std::min(failure, offset);
            layout_.chainBroken = layout_.chainBroken || main;
        }
    }
    layout_.chainBroken =
        layout_.chainBroken ||
        std::any_of(waiting_.begin(), waiting_.end(), [this](const auto& directory) {
            return directory.second && !read_.contains(directory.first);
        });
    layout_.firstDirectory = true;
    layout_.imageData = !pieces_.empty();
    for (const Piece& piece : pieces_)
        Raise(piece.offset, piece.offset + piece.length);
    layout_.proven = std::min({failure, damagedAt_, layout_.referencedEnd});
    layout_.valuesUnchecked = !SectorsChecked();

    std::sort(pieces_.begin(), pieces_.end(),
              [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
    const uint64_t toEnd = layout_.toDeviceEnd;
    for (const Piece& piece : pieces_) {
        // Past the device's end nothing can be checked, nor be wrong.
        if (piece.offset >= layout_.proven || piece.offset + 2 > toEnd)
            break;
        // Raw pixels, or data packed as nothing here decodes: any bytes in
        // their place would pass.
        if (piece.start == PieceStart::kAny) {
            layout_.imageDataUnchecked = true;
            continue;
        }
        const uint8_t* bytes = peek_.At(piece.offset, 2);
        if (bytes == nullptr || piece.length < 2 || !Begins(bytes, piece.start) ||
            !Decodes(piece)) {
            layout_.imageDataHolds = false;
            break;
        }
    }
    return layout_;
}

}  // namespace

TiffLayout ReadTiffLayout(IStorageDevice* device, uint64_t startSector) {
    if (device == nullptr)
        return {};
    return LayoutReader(device, startSector).Read();
}

uint32_t TypeBytes(uint16_t type) {
    static constexpr uint32_t kBytes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? kBytes[type] : 0;
}
