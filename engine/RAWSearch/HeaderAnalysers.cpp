#include "HeaderAnalysers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "ByteOrder.h"
#include "DeviceWalk.h"
#include "RandomSamples.h"
#include "RawFileBuffer.h"
#include "SampleLayouts.h"

namespace {

bool Is(const unsigned char* at, const char* text) {
    return std::memcmp(at, text, std::strlen(text)) == 0;
}

bool IsBytes(const unsigned char* at, std::initializer_list<uint8_t> bytes) {
    return std::memcmp(at, bytes.begin(), bytes.size()) == 0;
}

// Matches with the given type and size.
uint32_t Match(CRawFileInfo& info, RAW_FILE_TYPE type, int64_t size) {
    info.fileType = type;
    info.size = size;
    return 1;
}

// Bytes per sample of an AU encoding of fixed-size samples, 0 for the others.
uint32_t AuSampleBytes(uint32_t encoding) {
    switch (encoding) {
        case 1:   // 8-bit mu-law
        case 2:   // 8-bit linear
        case 27:  // 8-bit A-law
            return 1;
        case 3:
            return 2;
        case 4:
            return 3;
        case 5:
        case 6:  // 32-bit float
            return 4;
        case 7:  // 64-bit float
            return 8;
        default:
            return 0;
    }
}

// The bytes of a BMP's pixel data its info header describes, or -1 when the
// header states nothing to check the file's length against.
int64_t BmpPixelBytes(const unsigned char* b) {
    const auto width = static_cast<int32_t>(ReadLE32(b + 18));
    const auto height = static_cast<int32_t>(ReadLE32(b + 22));
    const uint16_t planes = ReadLE16(b + 26);
    const uint16_t bits = ReadLE16(b + 28);
    const uint32_t compression = ReadLE32(b + 30);
    const uint32_t imageBytes = ReadLE32(b + 34);
    constexpr uint16_t kBitDepths[] = {1, 4, 8, 16, 24, 32};
    if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN ||
        std::find(std::begin(kBitDepths), std::end(kBitDepths), bits) == std::end(kBitDepths))
        return -1;
    switch (compression) {
        case 0:  // rows of pixels, each padded to 32 bits
        case 3:
        case 6: {
            const int64_t stride = (int64_t{width} * bits + 31) / 32 * 4;
            return stride * std::abs(int64_t{height});
        }
        default:  // run-length, JPEG or PNG data: as long as the header says
            return imageBytes != 0 ? int64_t{imageBytes} : -1;
    }
}

// A size that only a header field states, past which the field is taken for
// other bytes than a length: the formats sized so stay well below it.
constexpr int64_t kMostHeaderClaim = 0x10000000;

// The size an AU header states, and whether its fields agree with it; a
// size of 0 for no AU header.
struct StatedSize {
    int64_t size = 0;
    bool agree = false;
};

StatedSize AuStatedSize(const unsigned char* b) {
    const uint32_t dataOffset = ReadBE32(b + 4);
    const uint32_t dataLength = ReadBE32(b + 8);
    const uint32_t encoding = ReadBE32(b + 12);
    const uint32_t channels = ReadBE32(b + 20);
    if (dataOffset < 24 || dataLength == 0xFFFFFFFF || encoding < 1 || encoding > 27 ||
        channels < 1 || channels > 255)
        return {};
    // The data holds whole sample frames at a rate.
    const uint32_t sampleBytes = AuSampleBytes(encoding);
    const bool agree =
        ReadBE32(b + 16) != 0 && sampleBytes != 0 && dataLength % (sampleBytes * channels) == 0;
    return {int64_t{dataOffset} + dataLength, agree};
}

StatedSize BmpStatedSize(const unsigned char* b) {
    if (ReadLE16(b + 6) != 0 || ReadLE16(b + 8) != 0)
        return {};
    const uint32_t infoHeader = ReadLE32(b + 14);
    if (infoHeader != 40 && infoHeader != 108 && infoHeader != 124)
        return {};
    // The file is its pixel data's offset and the rows of its pixels; some
    // writers add two bytes of padding and count them.
    const uint32_t size = ReadLE32(b + 2);
    const uint32_t pixelsAt = ReadLE32(b + 10);
    const int64_t pixels = BmpPixelBytes(b);
    const int64_t described = int64_t{pixelsAt} + pixels;
    const bool agree =
        pixels > 0 && pixelsAt >= 14 + infoHeader && (size == described || size == described + 2);
    return {int64_t{size}, agree};
}

// Sizes a file whose header states its size and whose data no check covers:
// the copy stops at the device's end, where erased space after a lone
// header begins, and where its samples read as random bytes.
uint32_t MeasureStated(CRawFileInfo& info, IStorageDevice* device,
                       StatedSize (*stated)(const unsigned char*),
                       RawSamples (*layout)(const unsigned char*)) {
    const auto walk = OpenDeviceWalk(info, device);
    const uint8_t* header = walk ? walk->GetRawFileBuffer(0) : nullptr;
    if (header == nullptr)
        return 0;
    const StatedSize claim = stated(header);
    if (claim.size <= 0)
        return 0;
    const uint64_t end = std::min<uint64_t>(uint64_t(claim.size), walk->GetBytesToDeviceEnd());
    const RawSamples samples = layout(header);
    info.size = static_cast<int64_t>(EndOfUncheckedSamples(*walk, 0, samples, end));
    info.endProven = claim.agree && info.size == claim.size;
    return info.size > 0 ? 1 : 0;
}

// A size above which a header alone is not believed: the file is measured
// on the device, where a header left alone before erased space shows.
constexpr int64_t kMostSizedByHeader = 1 << 20;

// Matches a file that is no more than a header and a length: the length is
// its end when the header's own fields agree with it, and nothing in its
// content could show damage. A large one is sized on the device.
uint32_t MatchStated(CRawFileInfo& info, RAW_FILE_TYPE type, const StatedSize& claim) {
    if (claim.size <= 0)
        return 0;
    const bool small = claim.size <= kMostSizedByHeader;
    info.endProven = small && claim.agree;
    return Match(info, type, small ? claim.size : 0);
}

}  // namespace

uint32_t FileAUAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    return b != nullptr ? MatchStated(info, 9, AuStatedSize(b)) : 0;
}

uint32_t FileAUAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    return MeasureStated(info, device, AuStatedSize, AuSamples);
}

uint32_t FileBMPAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    return b != nullptr ? MatchStated(info, 11, BmpStatedSize(b)) : 0;
}

uint32_t FileBMPAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    return MeasureStated(info, device, BmpStatedSize, BmpSamples);
}

uint32_t FileCABAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr || ReadLE32(b + 4) != 0 || ReadLE32(b + 12) != 0 || ReadLE32(b + 20) != 0 ||
        ReadLE16(b + 24) != 0x0103 || ReadLE32(b + 8) == 0) {
        return 0;
    }
    return Match(info, 12, ReadLE32(b + 8));
}

uint32_t FileCHMAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    static constexpr uint8_t kGuid[16] = {0x10, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                                          0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};
    if (b == nullptr || ReadLE32(b + 8) != 96 || std::memcmp(b + 24, kGuid, 16) != 0 ||
        b[40] != 0x11 || std::memcmp(b + 41, kGuid + 1, 15) != 0 || ReadLE32(b + 96) != 510 ||
        ReadLE32(b + 112) != 0 || ReadLE32(b + 116) != 0) {
        return 0;
    }
    return Match(info, 14, static_cast<int64_t>(ReadLE64(b + 104)));
}

uint32_t FileEMFAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr || !IsBytes(b + 40, {0x20, 0x45, 0x4D, 0x46}) || ReadLE16(b + 58) != 0 ||
        ReadLE32(b + 48) == 0) {
        return 0;
    }
    // The header record fits in the file, which holds it and an end record
    // and is made of whole 32-bit units.
    const uint32_t size = ReadLE32(b + 48);
    const uint32_t headerBytes = ReadLE32(b + 4);
    if (headerBytes < 88 || headerBytes > size || size % 4 != 0 || ReadLE32(b + 52) < 2)
        return 0;
    return Match(info, 26, size);
}

uint32_t FileHLPAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    // The directory starts after the header and within the file; the first
    // free block, if any, lies within it too.
    const uint32_t size = ReadLE32(b + 12);
    const uint32_t directory = ReadLE32(b + 4);
    const uint32_t firstFree = ReadLE32(b + 8);
    if (size < 512 || size > kMostHeaderClaim || directory < 16 || directory >= size ||
        (firstFree != 0xFFFFFFFF && firstFree > size))
        return 0;
    return Match(info, 32, size);
}

uint32_t FileLowDocAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    // The version it reads back to is no later than its own, and its text
    // (fcMin to fcMac) lies within the file.
    const int64_t length = int64_t{ReadLE32(b + 292)} + ReadLE16(b + 296);
    const uint32_t textStart = ReadLE32(b + 0x18);
    const uint32_t textEnd = ReadLE32(b + 0x1C);
    if (ReadLE16(b + 12) > ReadLE16(b + 2) || length > kMostHeaderClaim || textStart < 32 ||
        textStart > textEnd || textEnd > length)
        return 0;
    return Match(info, 23, (length + 511) / 512 * 512);
}

uint32_t FileMNYAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr || !Is(b + 4, "MSISAM Database"))
        return 0;
    return Match(info, 40, 0x100000);
}

uint32_t FileMKVAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    // The EBML header's length: a big-endian number whose first byte's
    // leading zero bits say how many bytes follow.
    const uint8_t first = b[4];
    if (first == 0)
        return 0;
    int extra = 0;
    while ((first & (0x80 >> extra)) == 0)
        ++extra;
    uint64_t value = first & (0x7F >> extra);
    for (int i = 0; i < extra; ++i)
        value = value << 8 | b[5 + i];
    const uint64_t segment = 4 + uint64_t(extra) + 1 + value;
    if (segment > 512 || !IsBytes(b + segment, {0x18, 0x53, 0x80, 0x67}))
        return 0;
    // The walk over its elements on the device sizes it.
    return Match(info, 96, 0);
}

uint32_t FileMRWAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    // The picture-description block comes first and gives the pixel size.
    if (b == nullptr || !IsBytes(b + 8, {0x00, 'P', 'R', 'D'}) || (b[32] != 12 && b[32] != 16))
        return 0;
    const uint32_t pixels = uint32_t{b[32]} * ReadBE16(b + 24) * ReadBE16(b + 26);
    return Match(info, 102, uint32_t(ReadBE32(b + 4) + pixels / 8 + 8));
}

uint32_t FileITLAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    // The header's own length lies within the file's.
    constexpr uint32_t kMostHeader = 0x1000;
    if (b == nullptr || ReadBE32(b + 8) == 0 || ReadBE32(b + 4) < 16 ||
        ReadBE32(b + 4) > kMostHeader || ReadBE32(b + 4) > ReadBE32(b + 8) ||
        ReadBE32(b + 8) > kMostHeaderClaim)
        return 0;
    return Match(info, 117, ReadBE32(b + 8));
}

uint32_t FileICNSAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    const uint32_t size = ReadBE32(b + 4);
    if (size < 1 || size > 0xA66666)
        return 0;
    // An icon family too short for an element is its header alone; else its
    // first element has a type of letters, digits or spaces ("TOC ") and
    // fits in it.
    if (size > 8) {
        const uint32_t element = ReadBE32(b + 12);
        const auto typeLetter = [](unsigned char c) { return std::isalnum(c) != 0 || c == ' '; };
        if (!std::all_of(b + 8, b + 12, typeLetter) || element < 8 || element > size - 8)
            return 0;
    }
    return Match(info, 122, size);
}

uint32_t FilePSTAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    // The client's mark follows the header's checksum.
    if (b == nullptr || !Is(b + 8, "SM"))
        return 0;
    // The low half of the stored end of file, where the version puts it.
    int64_t size = 0x100000;
    if (b[10] == 23)
        size = ReadLE32(b + 184);
    else if (b[10] == 14)
        size = ReadLE32(b + 168);
    return Match(info, 56, size);
}

uint32_t FileSWFAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    const bool plain = Is(b, "FWS");
    if ((!plain && !Is(b, "CWS")) || b[3] > 32 || (!plain && b[3] < 6))
        return 0;
    return Match(info, 62, int64_t{ReadLE32(b + 4)} + (plain ? 0 : 8));
}

uint32_t FileWMFAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    if (ReadLE32(b) == 0x00090001)
        return ReadLE16(b + 16) == 0 ? Match(info, 70, 2 * int64_t{ReadLE32(b + 6)}) : 0;
    if (!IsBytes(b, {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00}))
        return 0;
    uint16_t checksum = 0;
    for (int at = 0; at < 20; at += 2)
        checksum ^= ReadLE16(b + at);
    if (checksum != ReadLE16(b + 20) || ReadLE32(b + 16) != 0 || ReadLE32(b + 22) != 0x00090001 ||
        ReadLE16(b + 38) != 0) {
        return 0;
    }
    return Match(info, 70, 2 * int64_t{ReadLE32(b + 28)} + 22);
}

uint32_t FileWPDAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    struct Form {
        uint8_t at8[4];
        uint8_t at14[4];
        RAW_FILE_TYPE type;
    };
    static constexpr Form kForms[] = {
        {{0x01, 0x0A, 0x02, 0x01}, {0x00, 0x02, 0x05, 0x00}, 68},
        {{0x01, 0x16, 0x02, 0x00}, {0x00, 0x00, 0x03, 0x00}, 69},
        {{0x0F, 0x0F, 0x01, 0x00}, {0x00, 0x00, 0x03, 0x00}, 61},
    };
    if (b == nullptr)
        return 0;
    for (const Form& form : kForms) {
        if (std::memcmp(b + 8, form.at8, 4) == 0 && std::memcmp(b + 14, form.at14, 4) == 0)
            return Match(info, form.type, ReadLE32(b + 20));
    }
    return 0;
}
