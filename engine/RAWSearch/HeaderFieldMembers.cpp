/*
 * Recognises DBX and SIT headers by fixed signatures and measures their files in two ways.
 * AnalyseBuffer tests a sector's first bytes. The nested RawFileInfo's CalcRawSize is called per
 * sector: on the first sector it decides whether a header field states the size or the end must be
 * found, and in the latter case it waits for enough trailing zero bytes before finishing.
 * FileSITAnalyser::GetRawFileSize instead reads the device directly, taking a stated length or
 * scanning sector by sector for the end mark that FindStuffItXEnd locates and StuffItXTail
 * extends.
 */
#include "HeaderFieldMembers.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ByteOrder.h"
#include "DeviceWalk.h"
#include "RawFileBuffer.h"
#include "RawUtility.h"

namespace {

// Any of these five 16-byte starts marks a DBX file; the fifth also selects ending on trailing
// zeros in CalcRawSize.
constexpr uint8_t kDbxSignatures[5][16] = {
    {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00,
     0xC0},
    {0xCF, 0xAD, 0x12, 0xFE, 0xC6, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00,
     0xC0},
    {0xCF, 0xAD, 0x12, 0xFE, 0xC7, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00,
     0xC0},
    {0xCF, 0xAD, 0x12, 0xFE, 0x30, 0x9D, 0xFE, 0x26, 0x8F, 0x1A, 0xD2, 0x11, 0xAA, 0xBF, 0x00,
     0x60},
    {0xF7, 0x89, 0x34, 0x2C, 0xF7, 0xF0, 0xEE, 0x6D, 0xAF, 0x22, 0x89, 0xD1, 0x00, 0xFF, 0xF0,
     0xB0},
};
constexpr uint8_t kDbxOtherStart[8] = {0x4A, 0x4D, 0x46, 0x36, 0x03, 0x00, 0x01, 0x00};
constexpr uint8_t kWebbSignature[16] = {0x57, 0x45, 0x42, 0x42, 0x41, 0x49, 0x4B, 0x45,
                                        0x66, 0x66, 0xEB, 0xB4, 0xA3, 0x74, 0xBD, 0x7B};

// Bytes of a StuffIt X end mark past its start, by the mark's fourth byte.
int64_t StuffItXTail(uint8_t kind) {
    // A fourth byte of 0x19 gives 8 + 4 = 12 bytes, 0x3B gives 13, and any other value 14.
    return 8 + (kind == 0x19 ? 4 : kind == 0x3B ? 5 : 6);
}

}  // namespace

// Returns the offset of the first 8-byte mark (three fixed bytes, any fourth byte, four fixed
// bytes) lying wholly in the first `length` bytes, or -1; fewer than 8 bytes never match.
int64_t FindStuffItXEnd(const unsigned char* bytes, int64_t length) {
    static constexpr uint8_t kHead[3] = {0x02, 0xD7, 0x0A};
    static constexpr uint8_t kTail[4] = {0x98, 0xF6, 0x42, 0x88};
    for (int64_t at = 0; at + 8 <= length; ++at) {
        if (std::memcmp(bytes + at, kHead, 3) == 0 && std::memcmp(bytes + at + 4, kTail, 4) == 0)
            return at;
    }
    return -1;
}

namespace ZizEdoza {

uint32_t DbxAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    // Any one of the five full signatures is enough; otherwise the 8-byte alternate start must
    // match.
    const bool known = std::any_of(std::begin(kDbxSignatures), std::end(kDbxSignatures),
                                   [b](const uint8_t* s) { return std::memcmp(b, s, 16) == 0; });
    if (!known && std::memcmp(b, kDbxOtherStart, 8) != 0)
        return 0;
    return Match(info);
}

int DbxAnalyser::DBXRawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                             long long sectorNumber, SearchContext& context) {
    if (sector == nullptr || sectorSize <= 0)
        return 2;
    const int64_t offset = OffsetOf(sectorNumber, sectorSize);
    if (offset > kMaxSize)
        return 1;
    // Only the first sector seen reads the header: a start equal to the fifth signature means the
    // end is found by trailing zeros, while any other start takes the little-endian size at byte
    // 124, rejecting one over kMaxSize.
    if (!begun_) {
        begun_ = true;
        zeroTail_ = std::memcmp(sector, kDbxSignatures[4], 16) == 0;
        if (!zeroTail_) {  // the header's file-size field
            const int64_t stated = ReadLE32(sector + 124);
            if (stated > kMaxSize)
                return NoFile();
            size = stated;
            return 1;
        }
    }
    // The end is not taken until at least nine zero bytes trail the data; the file then ends at
    // this sector's offset plus the length Binary_Compare gives.
    if (context.trailingZeroBytes < 9)
        return 2;
    return Finish(offset + BruteForce::RawUtility::Binary_Compare(sector, sectorSize), sectorNumber,
                  ".");
}

SITAnalyser::SITAnalyser() : StreamingAnalyser(kType, new FileSITAnalyser()) {}

uint32_t SITAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    // "fIt" at bytes 4-6 with '!' at byte 7 gives the X type, and any other byte 7 gives the plain
    // type; failing both, only the 16-byte signature matches.
    if (std::memcmp(b + 4, "fIt", 3) == 0) {
        info.fileType = b[7] == '!' ? kSitxType : kType;
        return 1;
    }
    return std::memcmp(b, kWebbSignature, 16) == 0 ? Match(info) : 0;
}

int SITAnalyser::SITRawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                             long long sectorNumber, SearchContext& context) {
    if (sector == nullptr || sectorSize <= 0)
        return 2;
    const int64_t offset = OffsetOf(sectorNumber, sectorSize);
    // The form is settled from the first sector: the signature means ending on zeros, '!' means
    // the end-mark search, and ' ' means a big-endian size at byte 84 that must lie in
    // 1..kMaxSize-1; any other byte leaves the form unknown.
    if (form_ == Form::Unknown) {
        if (std::memcmp(sector, kWebbSignature, 16) == 0) {
            form_ = Form::ZeroTail;
        } else if (sector[7] == '!') {
            form_ = Form::StuffItX;
            fileType = kSitxType;
        } else if (sector[7] == ' ') {
            const int64_t stated = ReadBE32(sector + 84);
            if (stated < 1 || stated >= kMaxSize)
                return NoFile();
            size = stated;
            return 1;
        } else {
            return 1;
        }
    }
    if (offset > kMaxSize)
        return NoFile();
    const int length = BruteForce::RawUtility::Binary_Compare(sector, sectorSize);
    if (form_ == Form::ZeroTail) {
        if (context.trailingZeroBytes < 9)
            return 2;
        return Finish(offset + length, sectorNumber, "");
    }
    if (context.trailingZeroBytes < 4)
        return 2;
    // The end mark lies among the last bytes of data, perhaps reaching back
    // into the sector before when that is in memory.
    const int64_t back = sectorNumber > context.windowStart ? 19 : std::min(19, length);
    if (FindStuffItXEnd(sector + length - back, back + 8) < 0)
        return 2;
    return Finish(offset + length, sectorNumber, "");
}

}  // namespace ZizEdoza

uint32_t FileSITAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    const uint8_t* header = reader.GetRawFileBuffer(0);
    if (header == nullptr || (header[7] != '!' && header[7] != ' '))
        return 0;
    // The plain form takes the big-endian length at byte 84, capped by kCap and by the device's
    // end; a result of zero means no archive.
    if (header[7] == ' ') {
        info.fileType = ZizEdoza::SITAnalyser::kType;
        // A length past the bound or past the device's end is no archive's.
        const int64_t stated = ReadBE32(header + 84);
        info.size = stated <= int64_t{kCap} ? WithinDevice(reader, stated) : 0;
        return info.size > 0 ? 1 : 0;
    }
    info.fileType = ZizEdoza::SITAnalyser::kSitxType;
    const uint32_t sectorSize = reader.GetSectorSize();
    // Only sectors whose last two bytes are both zero are searched for the mark.
    for (uint64_t offset = 0; offset <= kCap; offset += sectorSize) {
        // The sector and the 16 bytes before it, so a mark across the seam counts.
        const uint64_t from = offset >= 16 ? offset - 16 : 0;
        const uint8_t* bytes = reader.GetRawFileBuffer(from);
        if (bytes == nullptr)
            return 0;
        const uint8_t* sector = bytes + (offset - from);
        if (sector[sectorSize - 1] != 0 || sector[sectorSize - 2] != 0)
            continue;
        const int64_t at = FindStuffItXEnd(bytes, int64_t(offset - from) + sectorSize);
        if (at >= 0) {
            // Example: with 512-byte sectors at offset 1024 the read starts at 1008; a mark found
            // at 520 whose fourth byte is 0x19 gives 1008 + 520 + 12 = 1540.
            info.size = static_cast<int64_t>(from) + at + StuffItXTail(bytes[at + 3]);
            return 1;
        }
    }
    return 0;
}
