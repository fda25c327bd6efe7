/*
 * Finds JPEG pictures by their first bytes and measures them as the search streams sectors past.
 * AnalyseBufferEx accepts a JFIF or Exif identifier outright and otherwise walks the header in the
 * sectors held in memory up to the first scan. Each picture gets a JpegRawFileInfo whose
 * CalcRawSize advances a JpegWalk sector by sector, reads the Exif block once for naming, and on
 * the walk's end or loss sizes the picture by how much of its scan data decodes, at once or
 * through a check handed to the search context. Finish names the file from camera make, model and
 * sector range.
 */
#include "JpegAnalyzer.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "ExifReader.h"
#include "FileJPGAnalyser.h"
#include "JpegEntropyCheck.h"
#include "RawUtility.h"

namespace BruteForce {

namespace {

// More markers than this before the first scan fail a picture without an identifier.
constexpr uint32_t kMostHeaderMarkers = 20480;

// SOI (FF D8), then a DQT (FF DB) or APP14 (FF EE) marker.
bool StartsWithTablesOrApp14(const unsigned char* header) {
    return header[0] == 0xFF && header[1] == 0xD8 && header[2] == 0xFF &&
           (header[3] == 0xDB || header[3] == 0xEE);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool HasJpegIdentifier(const unsigned char* header) {
    const char* id = reinterpret_cast<const char*>(header + 6);
    return strncasecmp(id, "JFIF", 4) == 0 || strncasecmp(id, "Exif", 4) == 0;
}

JpegAnalyzer::JpegAnalyzer() : headerAnalyser_(new FileJPGAnalyser()) {
    analyserType = kType;
}

JpegAnalyzer::~JpegAnalyzer() {
    delete headerAnalyser_;
}

// Looser than AnalyseBufferEx: tables or APP14 at the start suffice without walking them.
uint32_t JpegAnalyzer::AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) {
    if (sector == nullptr || !(HasJpegIdentifier(sector) || StartsWithTablesOrApp14(sector)))
        return 0;
    info.fileType = kType;
    return 1;
}

int JpegAnalyzer::AnalyseBufferEx(unsigned char* sector, CRawFileInfo& info, long long sectorSize,
                                  long long sectorNumber, long long, long long windowEnd) {
    if (sector == nullptr || sectorSize <= 0)
        return 0;
    if (!HasJpegIdentifier(sector)) {
        if (!StartsWithTablesOrApp14(sector))
            return 0;
        // Without an identifier the tables must lead to a plain frame and a
        // scan of its components.
        const uint64_t readable =
            static_cast<uint64_t>(std::max(1LL, windowEnd - sectorNumber) * sectorSize);
        JpegWalk walk;
        walk.pauseAtScan = true;
        const auto read = [&](uint64_t offset) {
            return offset < readable ? RawSpan{sector + offset, readable - offset} : RawSpan{};
        };
        // The walk must pause inside a scan that follows a plain frame and names between one and
        // the frame's count of components.
        if (walk.Advance(read, readable) != JpegWalk::Step::kMore || !walk.inScan ||
            walk.sosBeforeSof || !PlainFrame(walk) || walk.sosComponents == 0 ||
            walk.sosComponents > walk.sofComponents || walk.markers > kMostHeaderMarkers) {
            return 0;
        }
    }
    info.fileType = kType;
    return 1;
}

CRawFileInfo* JpegAnalyzer::CreateRawFileInfo() {
    return new (std::nothrow) JpegRawFileInfo(headerAnalyser_);
}

void JpegAnalyzer::JpegRawFileInfo::WillBeRemove(unsigned char*, long long) {
    analyser = headerAnalyser_;
}

void JpegAnalyzer::JpegRawFileInfo::NameFromExif(const RawSpan& block) {
    tag_ExifInfo info;
    CExifReader reader;
    reader.SetExitInfo(&info);
    // A damaged block never fails the picture: what was read before stands.
    reader.EXIF_process_EXIF(block.bytes, 0, block.bytes, walk_.exifLength, block.count);
    // The make is upper-cased; the model names the file as it stands and is upper-cased only to
    // stand in for a missing make as the camera tag.
    const std::string make = Upper(info.cameraMake);
    const std::string model = info.cameraModel;
    if (!make.empty() && !ApiIsInvalidCharInFileName(make))
        SetRawFileTagAndValue(RAW_FILE_TAG_CAMERA, make);
    if (!model.empty()) {
        SetRawFileName(model);
        const std::string upperModel = Upper(model);
        if (make.empty() && !ApiIsInvalidCharInFileName(upperModel))
            SetRawFileTagAndValue(RAW_FILE_TAG_CAMERA, upperModel);
    }
    if (info.dateTime[0] != 0)
        timeText = info.dateTime;
}

int JpegAnalyzer::JpegRawFileInfo::Finish(int64_t fileSize, int sectorSize) {
    std::string name = GetRawFileName();
    RAW_FILE_TAG kind = RAW_FILE_TAG_NONE;
    std::string value;
    GetRawFileTagAndValue(kind, value);
    // Only one is dropped: an invalid value is checked only when the name passed, and it also
    // resets the tag to none.
    if (ApiIsInvalidCharInFileName(name)) {
        name.clear();
    } else if (ApiIsInvalidCharInFileName(value)) {
        value.clear();
        SetRawFileTagAndValue(RAW_FILE_TAG_NONE, value);
    }
    // Start 1000, 1024 bytes, 512-byte sectors: (1024 - 1) / 512 = 1, last sector 1001; a size of
    // 0 counts as 1, so the last sector is the first.
    const long long lastSector = startSector + (std::max<int64_t>(fileSize, 1) - 1) / sectorSize;
    char text[1024] = {};
    const long long first = startSector;
    // Names read "1000-1001", "MODEL_1000-1001" or "MAKE_MODEL_1000-1001".
    if (name.empty() && value.empty())
        std::snprintf(text, sizeof(text), "%lld-%lld", first, lastSector);
    else if (name.empty() || value.empty())
        std::snprintf(text, sizeof(text), "%s_%lld-%lld", (value.empty() ? name : value).c_str(),
                      first, lastSector);
    else
        std::snprintf(text, sizeof(text), "%s_%s_%lld-%lld", value.c_str(), name.c_str(), first,
                      lastSector);
    SetRawFileName(text);
    size = fileSize;
    fileType = kType;
    return 1;
}

int JpegAnalyzer::JpegRawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                               long long sectorNumber, SearchContext& context) {
    if (sector == nullptr || sectorSize <= 0 || sectorNumber < startSector)
        return 2;
    const StreamWindow window(sector, sectorSize, sectorNumber, startSector, context);
    const int64_t pos = window.Position();
    const auto read = [&window](uint64_t offset) { return window.At(offset); };
    // At the first sector the identifier sets the bound: 52428800 bytes with Exif, 20971520
    // without.
    if (sectorNumber == startSector) {
        exif = std::memcmp(sector + 6, "Exif", 4) == 0;
        maxSize = exif ? kMaxSizeWithExif : kMaxSizeWithoutExif;
    }

    // The walk may go as far as this sector's last byte of the picture.
    const JpegWalk::Step step = walk_.Advance(read, static_cast<uint64_t>(pos + sectorSize));
    // A block whose bytes have left the window is not read, and nothing retries it.
    if (walk_.exifAt != 0 && !exifRead_) {
        const RawSpan block = read(walk_.exifAt);
        if (block.bytes != nullptr) {
            exifRead_ = true;
            NameFromExif(block);
        }
    }
    switch (step) {
        case JpegWalk::Step::kEnd:
            return Checked(read, walk_.end, true, sectorSize, context);
        // A lost walk counts only after a frame or early scan and at least 4096 scan bytes, and
        // its size never proves the end.
        case JpegWalk::Step::kLost:
            if (!WalkedPicture(walk_))
                return NoFile();
            return Checked(read, walk_.offset, false, sectorSize, context);
        case JpegWalk::Step::kMore:
            break;
    }
    // A bound reached without the end is no picture.
    if (pos > maxSize)
        return NoFile();
    // Sectors passed over: the device walk measures the picture.
    if (static_cast<int64_t>(walk_.offset) < pos)
        return 1;
    return 2;
}

bool JpegAnalyzer::JpegRawFileInfo::LeftToItsWalk(long long windowStart, long long lastSector,
                                                  int sectorSize) const {
    // With the picture's start out of memory, its end or its loss is checked
    // by the device walk; only a picture not yet seen, or a bound still to be
    // passed, would end it here.
    return windowStart > startSector && WalkedPicture(walk_) &&
           (lastSector - startSector) * sectorSize <= maxSize;
}

int JpegAnalyzer::JpegRawFileInfo::Checked(const JpegBytes& read, uint64_t walked, bool end,
                                           int sectorSize, const SearchContext& context) {
    // The picture's start has left memory: the device walk checks it.
    const RawSpan picture = read(0);
    if (picture.bytes == nullptr) {
        // WalkReach reports this to the device walk.
        walkReach_ = walked;
        return 1;
    }
    // Decodes here when there is no check context, when fewer bytes than walked are held from the
    // start, or when the context does not take the check.
    if (context.checks == nullptr || picture.count < walked ||
        !context.checks->Takes(*this, walked)) {
        bool decoded = true;
        const uint64_t held = JpegBytesThatHold(read, walked, &decoded);
        return Sized(held, decoded, walked, end, sectorSize);
    }
    struct Answer {
        uint64_t held = 0;
        bool decoded = true;
    };
    // Shared so the result the check writes is the one finish reads.
    auto answer = std::make_shared<Answer>();
    // The check decodes the picture where the search holds it: the search
    // keeps those bytes as they are until the check has answered.
    auto check = [bytes = picture.bytes, answer, walked] {
        const JpegBytes inPlace = [bytes, walked](uint64_t offset) {
            return offset < walked ? RawSpan{bytes + offset, walked - offset} : RawSpan{};
        };
        answer->held = JpegBytesThatHold(inPlace, walked, &answer->decoded);
    };
    // Captures `this`: the info must stay alive until the context runs finish.
    auto finish = [this, answer, walked, end, sectorSize] {
        Sized(answer->held, answer->decoded, walked, end, sectorSize);
    };
    context.checks->HandOver(*this, walked, std::move(check), std::move(finish));
    return 1;
}

int JpegAnalyzer::JpegRawFileInfo::Sized(uint64_t held, bool decoded, uint64_t walked, bool end,
                                         int sectorSize) {
    // Nothing of the scan decoded: no picture.
    if (held == 0)
        return NoFile();
    // Walked 80000 bytes with 64000 decoding: the size is 64000 and the end is not proven, even if
    // the end marker was reached.
    endProven = end && held == walked;
    dataUnchecked = !decoded;
    return Finish(static_cast<int64_t>(held), sectorSize);
}

bool PlainFrame(const JpegWalk& walk) {
    const uint8_t components = walk.sofComponents;
    return walk.precision == 8 && (components == 1 || components == 3 || components == 4);
}

bool WalkedPicture(const JpegWalk& walk) {
    return (walk.sofSeen || walk.sosBeforeSof) && walk.scanBytes >= kLeastScanBytes;
}

}  // namespace BruteForce
