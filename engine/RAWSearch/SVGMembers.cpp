#include "SVGMembers.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ByteOrder.h"
#include "RawFileBuffer.h"
#include "RawUtility.h"

namespace {

constexpr uint8_t kLengthForm[4] = {0xCD, 0x01, 0x00, 0x00};
// Where that form keeps its length, and the size the length gives.
constexpr int64_t kLengthField = 1100;
int64_t LengthFormSize(const unsigned char* field) {
    return 1152 + int64_t{ReadLE32(field)};
}

// The GPX and property-list test; 0 when the text is neither.
RAW_FILE_TYPE TrackOrPropertyList(const unsigned char* b) {
    if (!SameTextIgnoringCase(b, "<?xml", 5))
        return SameTextIgnoringCase(b, "BCFZ", 4) ? Zorado::SVGAnalyser::kGPX : 0;
    if (SameTextIgnoringCase(b + 57, "<gpx", 4) || SameTextIgnoringCase(b + 39, "<gpx", 4))
        return Zorado::SVGAnalyser::kGPX;
    if (SameTextIgnoringCase(b + 39, "<!DOCTYPE plist", 15) ||
        SameTextIgnoringCase(b + 40, "<!DOCTYPE plist", 15)) {
        return Zorado::SVGAnalyser::kPLIST;
    }
    return 0;
}

// An entry of an NTFS folder index (in an index record or a file record's
// index root) that begins at the sector's start: the file's record
// reference, the lengths of the entry and of its key, flags, then the key,
// the file's name attribute, as long as its name makes it. The entry ends
// at the next 8 bytes past the key, or 8 bytes later where it points to a
// lower index record. Where the file's record is number 461 the reference
// begins CD 01 00 00.
bool NtfsFolderIndexEntry(const unsigned char* b) {
    constexpr uint32_t kEntryHeader = 16;
    constexpr uint32_t kKeyBeforeName = 0x42;
    constexpr uint32_t kHasLowerRecord = 1;
    const uint32_t entryLength = ReadLE16(b + 8);
    const uint32_t keyLength = ReadLE16(b + 10);
    const uint32_t flags = ReadLE16(b + 12);
    const uint32_t nameLength = b[kEntryHeader + 0x40];
    const uint32_t nameSpace = b[kEntryHeader + 0x41];
    const uint32_t expected =
        ((kEntryHeader + keyLength + 7) & ~7u) + ((flags & kHasLowerRecord) != 0 ? 8 : 0);
    return ReadLE16(b + 4) == 0 && ReadLE16(b + 14) == 0 && flags <= 3 && nameLength > 0 &&
           nameSpace <= 3 && keyLength == kKeyBeforeName + 2 * nameLength &&
           entryLength == expected;
}

bool Has(const unsigned char* b, int64_t length, const char* text) {
    return FindBytes(b, length, text, static_cast<int64_t>(std::strlen(text))) >= 0;
}

}  // namespace

namespace Zorado {

SVGAnalyser::SVGAnalyser() : StreamingAnalyser(kSVG, new FileSVGAnalyser()) {}

uint32_t SVGAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    RAW_FILE_TYPE type = TrackOrPropertyList(b);
    if (type == 0 && (std::memcmp(b, "<?xml version=\"", 15) == 0 ||
                      std::memcmp(b + 3, "<?xml version=\"", 15) == 0)) {
        static constexpr const char* kSvgTags[] = {"<svg ",  "<svg\n ", "<svg\r ",
                                                   "<svg> ", "<svg>\n", "<svg>\r"};
        if (std::any_of(std::begin(kSvgTags), std::end(kSvgTags),
                        [b](const char* tag) { return Has(b, 512, tag); })) {
            type = kSVG;
        } else if (Has(b, 512, "=\"Evernote") && Has(b, 512, "<en-export")) {
            type = kENEX;
        } else if (Has(b, 512, "csl") && Has(b, 512, "<style")) {
            // A style names its schema in its root element's attributes.
            type = kCSL;
        }
    }
    // The length form begins as a folder index entry of an NTFS volume does
    // where the file's record is number 461; such an entry is none.
    const bool lengthForm = std::memcmp(b, kLengthForm, 4) == 0 && !NtfsFolderIndexEntry(b);
    if (type == 0 && (lengthForm || std::memcmp(b, "<svg ", 5) == 0))
        type = kSVG;
    if (type == 0)
        return 0;
    info.fileType = type;
    return 1;
}

int SVGAnalyser::SVGRawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                             long long sectorNumber, SearchContext& context) {
    if (sector == nullptr || sectorSize <= 0)
        return 2;
    if (form_ == Form::kUnknown) {
        form_ = std::memcmp(sector, kLengthForm, 4) == 0 ? Form::kLengthInHeader
                : std::memcmp(sector, "BCFZ", 4) == 0    ? Form::kCompressed
                                                         : Form::kText;
    }
    if (form_ == Form::kText)
        return MarkupRecord::CalcRawSize(sector, sectorSize, sectorNumber, context);
    const int64_t offset = OffsetOf(sectorNumber, sectorSize);
    // No end this far on: the start was a stray header.
    if (offset >= kMaxSize)
        return NoFile();
    if (form_ == Form::kLengthInHeader) {
        if (kLengthField < offset || kLengthField + 4 > offset + sectorSize)
            return 2;
        const int64_t length = LengthFormSize(sector + (kLengthField - offset));
        return length > kMaxSize ? NoFile() : Finish(length, sectorNumber);
    }
    if (context.trailingZeroBytes < 8)
        return 2;
    return Finish(offset + BruteForce::RawUtility::Binary_Compare(sector, sectorSize),
                  sectorNumber);
}

}  // namespace Zorado

uint32_t FileSVGAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    const uint32_t sectorSize = reader.GetSectorSize();
    if (info.fileType != Zorado::SVGAnalyser::kGPX &&
        info.fileType != Zorado::SVGAnalyser::kPLIST &&
        info.fileType != Zorado::SVGAnalyser::kCSL && info.fileType != Zorado::SVGAnalyser::kENEX) {
        info.fileType = Zorado::SVGAnalyser::kSVG;
    }
    const uint8_t* first = reader.GetRawFileBuffer(0);
    if (first == nullptr)
        return 0;
    if (std::memcmp(first, kLengthForm, 4) == 0) {
        const uint8_t* field = reader.GetRawFileBuffer(kLengthField);
        if (field == nullptr)
            return 0;
        const int64_t length = LengthFormSize(field);
        info.size = length <= Zorado::SVGAnalyser::kMaxSize ? length : 0;
        return info.size > 0 ? 1 : 0;
    }
    if (std::memcmp(first, "BCFZ", 4) != 0)
        return MeasureMarkupOnDevice(info, device);
    for (uint64_t offset = 0; offset <= kCap; offset += sectorSize) {
        const uint8_t* sector = reader.GetRawFileBuffer(offset);
        if (sector == nullptr)
            return 0;
        if (sector[sectorSize - 1] == 0 && sector[sectorSize - 2] == 0) {
            // The data's last partial sector belongs to it.
            info.size = static_cast<int64_t>(offset) +
                        BruteForce::RawUtility::Binary_Compare(sector, int(sectorSize));
            return info.size > 0 ? 1 : 0;
        }
    }
    // No end within the bound: no file.
    info.size = 0;
    return 0;
}
