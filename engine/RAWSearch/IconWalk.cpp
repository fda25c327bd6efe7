// Icons and cursors: a directory of images, each a PNG or a device-
// independent bitmap with its mask. The directory measures the file; the
// images, read where it places them, prove it whole.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "DeviceWalk.h"
#include "HeaderAnalysers.h"

namespace {

constexpr uint32_t kMostImageBytes = 0xA00000;
constexpr int64_t kMostSize = 0x100000;
constexpr uint32_t kEntryBytes = 16;
constexpr uint32_t kDibHeaderBytes = 40;

// The images' bytes the directory counts with its header, or -1 when the
// sector starts no icon directory.
int64_t DirectorySize(const unsigned char* b) {
    const uint16_t kind = ReadLE16(b + 2);
    const uint16_t count = ReadLE16(b + 4);
    if ((kind != 1 && kind != 2) || count < 1 || count > 16)
        return -1;
    int64_t size = 6;
    for (uint16_t i = 0; i < count; ++i) {
        const unsigned char* entry = b + 6 + kEntryBytes * i;
        if (entry[3] != 0 || ReadLE16(entry + 6) > 256 || ReadLE32(entry + 8) > kMostImageBytes ||
            ReadLE32(entry + 12) > kMostImageBytes) {
            return -1;
        }
        size += int64_t{ReadLE32(entry + 8)} + kEntryBytes;
    }
    return size <= kMostSize ? size : -1;
}

// A PNG of the entry's size: its header chunk first, every chunk's CRC
// holding, and its IEND chunk ending the image's bytes.
bool PngHolds(const uint8_t* image, uint32_t length, uint32_t width, uint32_t height) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (length < 8 + 25 || std::memcmp(image, kSignature, 8) != 0 ||
        std::memcmp(image + 12, "IHDR", 4) != 0 || ReadBE32(image + 16) != width ||
        ReadBE32(image + 20) != height)
        return false;
    for (uint64_t at = 8; at + 12 <= length;) {
        const uint64_t data = ReadBE32(image + at);
        if (at + 12 + data > length)
            return false;
        const uLong crc = crc32(0, image + at + 4, static_cast<uInt>(data + 4));
        if (crc != ReadBE32(image + at + 8 + data))
            return false;
        const bool end = std::memcmp(image + at + 4, "IEND", 4) == 0;
        at += 12 + data;
        if (end)
            return at == length;
    }
    return false;
}

// A bitmap of the entry's width and twice its height (the colours' rows,
// then the mask's), whose palette, pixels and mask fill the image's bytes.
bool DibHolds(const uint8_t* image, uint32_t length, uint32_t width, uint32_t height) {
    if (length < kDibHeaderBytes || ReadLE32(image) != kDibHeaderBytes ||
        ReadLE32(image + 4) != width || ReadLE32(image + 8) != 2 * height ||
        ReadLE16(image + 12) != 1 || ReadLE32(image + 16) != 0)
        return false;
    const uint64_t bits = ReadLE16(image + 14);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    const uint64_t listed = ReadLE32(image + 32);
    const uint64_t colours = bits > 8 ? listed : listed != 0 ? listed : uint64_t{1} << bits;
    const uint64_t row = (width * bits + 31) / 32 * 4;
    const uint64_t maskRow = (uint64_t{width} + 31) / 32 * 4;
    return kDibHeaderBytes + colours * 4 + (row + maskRow) * height == length;
}

// Whether the images fill the file after the directory, each once and with
// no gap, and each holds as its entry describes it; `bitmaps` tells whether
// some are bitmaps, whose pixels no check covers.
bool ImagesHold(const std::vector<uint8_t>& file, uint16_t count, bool& bitmaps) {
    struct Image {
        uint32_t offset, length, width, height;
    };
    std::vector<Image> images;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = file.data() + 6 + kEntryBytes * i;
        images.push_back({ReadLE32(entry + 12), ReadLE32(entry + 8),
                          entry[0] == 0 ? 256u : entry[0], entry[1] == 0 ? 256u : entry[1]});
    }
    std::sort(images.begin(), images.end(),
              [](const Image& a, const Image& b) { return a.offset < b.offset; });
    uint64_t next = 6 + uint64_t{kEntryBytes} * count;
    for (const Image& image : images) {
        if (image.offset != next || image.length == 0)
            return false;
        const uint8_t* bytes = file.data() + image.offset;
        if (!PngHolds(bytes, image.length, image.width, image.height)) {
            if (!DibHolds(bytes, image.length, image.width, image.height))
                return false;
            bitmaps = true;
        }
        next += image.length;
    }
    return next == file.size();
}

}  // namespace

uint32_t FileICOAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr || DirectorySize(b) < 0)
        return 0;
    info.fileType = ReadLE16(b + 2) == 1 ? 34 : 20;
    info.size = 0;
    return 1;
}

// The directory's length, whole where the images fill it as it says; a file
// the device's end cuts keeps the bytes up to there.
uint32_t FileICOAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    const auto walk = OpenDeviceWalk(info, device);
    if (!walk)
        return 0;
    const uint8_t* header = walk->GetRawFileBuffer(0);
    const int64_t size = header != nullptr ? DirectorySize(header) : -1;
    if (size < 0)
        return 0;
    const uint16_t count = ReadLE16(header + 4);
    std::vector<uint8_t> file;
    info.size = std::min<int64_t>(size, int64_t(walk->GetBytesToDeviceEnd()));
    bool bitmaps = false;
    info.endProven = walk->CopyBytes(0, uint64_t(size), file) && file.size() == uint64_t(size) &&
                     ImagesHold(file, count, bitmaps);
    info.dataUnchecked = bitmaps;
    return 1;
}
