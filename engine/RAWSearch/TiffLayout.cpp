#include "TiffLayout.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "ByteOrder.h"
#include "BytePeek.h"
#include "RawFileBuffer.h"
#include "TiffStripCheck.h"

namespace {

constexpr int kMostDirectories = 64;
constexpr uint64_t kTiffHeaderBytes = 8;
constexpr uint32_t kMostEntries = 1024;
// Strips or tiles of one directory; more is damage.
constexpr uint64_t kMostPieces = 1 << 20;
// A header whose first directory lies further in than this names none: a
// real file cut before it by the device's end is no larger.
constexpr uint64_t kMostFirstDirectory = 0x400000;

enum class PieceStart : uint8_t { kAny, kJpeg, kLzw, kDeflate };

// A strip, tile or thumbnail: where it lies and how its bytes must begin.
struct Piece {
    uint64_t offset;
    uint64_t length;
    PieceStart start;
};

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    uint64_t value;  // an offset, or the value itself when it fits in place
    uint8_t raw[4];
};

// Bytes of one component of the TIFF field types 1 to 13 (13: a directory
// offset); 0 for any other type, which no directory holds.
uint32_t TypeBytes(uint16_t type) {
    static constexpr uint32_t kBytes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? kBytes[type] : 0;
}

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
    // False when the bytes at `offset` are no directory.
    bool Directory(uint64_t offset, bool main);
    void Raise(uint64_t end) { layout_.referencedEnd = std::max(layout_.referencedEnd, end); }
    // Compressed data is decoded to its end; a piece cut by the device's
    // end is not, as what is missing cannot be wrong.
    bool Decodes(const Piece& piece) {
        if (piece.offset + piece.length > layout_.toDeviceEnd)
            return true;
        switch (piece.start) {
            case PieceStart::kLzw:
                // Written low bits first by old writers: not followed here, so
                // such a strip cannot prove the file whole.
                if (peek_.At(piece.offset, 1)[0] != 0x80) {
                    layout_.imageDataUnchecked = true;
                    return true;
                }
                return LzwStripDecodes(reader_, piece.offset, piece.length);
            case PieceStart::kDeflate:
                return DeflateStripDecodes(reader_, piece.offset, piece.length);
            case PieceStart::kJpeg:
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
    // The furthest directory of the main chain that was read.
    uint64_t lastMainDirectory_ = 0;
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
    Raise(offset + 2 + 12 * count + 4);

    uint64_t compression = 1;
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
        if (length > 4)
            Raise(Number(at + 8, 4) + length);
        switch (entry.tag) {
            case 259:
                compression = entry.value;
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
    }
    // Image data whose offsets and lengths pair up; camera raws may name
    // theirs otherwise, and are then not checked here.
    if (strips[0] != nullptr && strips[1] != nullptr && Values(*strips[0], offsets) &&
        Values(*strips[1], lengths) && offsets.size() == lengths.size()) {
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (lengths[i] > 0)
                pieces_.push_back({offsets[i], lengths[i], StartOf(compression)});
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
        } else if (main) {
            lastMainDirectory_ = std::max(lastMainDirectory_, offset);
        }
    }
    layout_.firstDirectory = true;
    layout_.imageData = !pieces_.empty();
    for (const Piece& piece : pieces_)
        Raise(piece.offset + piece.length);
    layout_.proven = std::min(failure, layout_.referencedEnd);

    std::sort(pieces_.begin(), pieces_.end(),
              [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
    const uint64_t toEnd = layout_.toDeviceEnd;
    for (const Piece& piece : pieces_) {
        // Past the device's end nothing can be checked, nor be wrong.
        if (piece.offset >= layout_.proven || piece.offset + 2 > toEnd)
            break;
        // Data nothing decodes is placed only where the header before it
        // and a directory after it, found where the header leads, enclose it.
        if (piece.start == PieceStart::kAny) {
            if (piece.offset < kTiffHeaderBytes ||
                piece.offset + piece.length > lastMainDirectory_ ||
                lastMainDirectory_ >= layout_.proven)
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
