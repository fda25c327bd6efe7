/*
 * Recognises QuickTime and ISO base-media files from an ftyp box four bytes into a sector, and
 * types them from the box's major brand and, for some brands, its compatible brands. Each file's
 * MovRawFileInfo then follows the top-level atoms as sectors stream past, with nextAtomOffset
 * carrying the walk from one call to the next, while it counts atoms and movie headers and reads
 * make, model and date from an Exif block in a moov atom. When the walk stops at an unreadable
 * header, an unknown atom or a later ftyp, HandOver settles type and name through EndStep and
 * records how far the atoms reach for the device walk. Fewer than two atoms means no file.
 */
#include "MovAnalyzer.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>
#include <new>

#include "ByteOrder.h"
#include "RawUtility.h"
#include "StreamReach.h"

namespace BruteForce {

namespace {

// Values above every real type, used only in this file; kFreeTest marks a brand whose type
// FreeTest settles, and BrandType never returns it.
enum : RAW_FILE_TYPE {
    kFreeTest = 0xFFFFFFFF,
    kCompatibleMov = 0xFFFFFFFE,
    kCompatibleFree = 0xFFFFFFFD
};

// Atom header: size, type and a 64-bit size.
constexpr int64_t kAtomHeaderBytes = 16;
// How many bytes of a moov atom are searched for "Exif"; ReadExif runs only when that many lie in
// the window.
constexpr int64_t kExifSearchBytes = 1024;
// The most bytes an Exif text is read from, and the room its offset must leave before the window's
// end.
constexpr int kTextBytes = 63;

// Reads exactly strlen(text) bytes, so `bytes` must hold that many.
bool SameIgnoringCase(const uint8_t* bytes, const char* text) {
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (std::tolower(bytes[i]) != std::tolower(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// A prefix test: "3gp" matches "3gp4" and "3gp5" alike, and case counts.
bool Is(const uint8_t* bytes, const char* text) {
    return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

// Up to `length` bytes at `bytes` (to a zero byte), optionally upper-cased,
// cleaned and validity-tested; "" when invalid.
std::string NameText(const uint8_t* bytes, size_t length, bool upper) {
    // The text stops at the first zero byte, or after `length` bytes where there is none.
    std::string text(reinterpret_cast<const char*>(bytes),
                     std::find(bytes, bytes + length, uint8_t{0}) - bytes);
    if (upper) {
        for (char& c : text) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
    }
    // Bad characters are filtered first; a text still invalid afterwards yields "".
    text = ApiStrFilterBadFileName(text);
    return ApiIsInvalidCharInFileName(text) ? std::string() : text;
}

// Any type outside this list ends the streaming walk.
bool IsAcceptedAtom(const uint8_t* type) {
    static constexpr const char* kTypes[] = {"wide", "uuid", "udta", "trak", "skip", "pnot", "pdin",
                                             "free", "ftyp", "meoc", "meta", "mfra", "moof", "moov",
                                             "mvex", "mvhd", "mdat", "TSCM", "TSCR"};
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [type](const char* accepted) { return Is(type, accepted); });
}

RAW_FILE_TYPE CompatibleBrands(const uint8_t* sector, RAW_FILE_TYPE fallback) {
    // An ftyp box is size, type, major brand and minor version (16 bytes), then 4-byte compatible
    // brands.
    const int64_t boxSize = ReadBE32(sector);
    if (boxSize - 16 >= 320)
        return fallback;
    // Example: a 28-byte box gives (28 - 16) / 4 = 3 brands and 12 copied bytes.
    const int64_t brands = std::max<int64_t>(boxSize - 16, 0) / 4;
    char text[512] = {};
    // At most 316 bytes are copied into the zeroed 512, so the text stays terminated; a zero byte
    // inside a brand ends the list early.
    std::memcpy(text, sector + 16, static_cast<size_t>(brands * 4));
    const std::string list(text);
    if (list.find("M4A") != std::string::npos)
        return MovAnalyzer::kM4a;
    if (list.find("M4V") != std::string::npos)
        return MovAnalyzer::kM4v;
    if (list.find("avc1") != std::string::npos)
        return kFreeTest;
    if (list.find("mp41") != std::string::npos)
        return brands == 1 ? MovAnalyzer::kM4a : kFreeTest;
    return fallback;
}

}  // namespace

RAW_FILE_TYPE MovAnalyzer::FreeTest(const uint8_t* sector) {
    return SameIgnoringCase(sector + 28, "free") ? kTrec : kMp4;
}

RAW_FILE_TYPE MovAnalyzer::BrandType(const uint8_t* sector) {
    const uint8_t* brand = sector + 8;
    RAW_FILE_TYPE type = 0;
    // Each test is a case-sensitive prefix of the major brand at byte 8, tried in this order.
    if (Is(brand, "3gp") || Is(brand, "3ge") || Is(brand, "3gs") || Is(brand, "3g2") ||
        Is(brand, "KDDI")) {
        type = k3gp;
    } else if (Is(brand, "M4A")) {
        type = kM4a;
    } else if (Is(brand, "M4V")) {
        type = kM4v;
    } else if (Is(brand, "qt ")) {
        type = kMov;
    } else if (Is(brand, "F4A") || Is(brand, "F4B") || Is(brand, "F4P") || Is(brand, "F4V") ||
               Is(brand, "NDA") || Is(brand, "MSNV") || Is(brand, "msnv") || Is(brand, "mmp4") ||
               Is(brand, "avc1") ||
               ((Is(brand, "NDS") || Is(brand, "NDX")) && std::strchr("CHMPS", brand[3]) &&
                brand[3] != 0)) {
        type = kFreeTest;
    } else if (Is(brand, "iso2") || Is(brand, "isom")) {
        // ISO brands fall back to MOV, "mp4" brands to FreeTest, where no compatible brand
        // decides.
        type = CompatibleBrands(sector, kMov);
    } else if (Is(brand, "mp4")) {
        type = CompatibleBrands(sector, kFreeTest);
    }
    return type == kFreeTest ? FreeTest(sector) : type;
}

uint32_t MovAnalyzer::AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) {
    if (sector == nullptr || !Is(sector + 4, "ftyp"))
        return 0;
    const uint32_t boxSize = ReadBE32(sector);
    // Boxes of 16 to 83 bytes only: at most 16 compatible brands, all within the sector.
    if (boxSize < 16 || boxSize > 83)
        return 0;
    RAW_FILE_TYPE type = BrandType(sector);
    // BrandType matches case-sensitively; an unknown brand that equals one of these ignoring case
    // (such as "ISOM") is declined, and any other becomes MOV.
    if (type == 0) {
        static constexpr const char* kLeftToOthers[] = {"ftypisom", "ftyp3gp4", "ftyp3g2a",
                                                        "ftypmmp4", "ftypM4A ", "ftypM4V ",
                                                        "ftypmp41", "ftypmp42"};
        for (const char* brand : kLeftToOthers) {
            if (SameIgnoringCase(sector + 4, brand))
                return 0;
        }
        type = kMov;
    }
    info.fileType = type;
    return 1;
}

uint32_t C3GPAnalyser::AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) {
    assert(sector != nullptr && "NULL != pBuffer");
    if (sector == nullptr || !Is(sector + 4, "ftyp"))
        return 0;
    // Only these three brands are accepted, ignoring case; BrandType is not consulted.
    if (!SameIgnoringCase(sector + 4, "ftyp3g2a") && !SameIgnoringCase(sector + 4, "ftyp3gp") &&
        !SameIgnoringCase(sector + 4, "ftypmmp4")) {
        return 0;
    }
    info.fileType = k3gp;
    info.size = 0;
    return 1;
}

uint32_t Mp4Analyzer::AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) {
    if (sector == nullptr || !Is(sector + 4, "ftyp"))
        return 0;
    static constexpr const char* kBrands[] = {"ftypisom", "ftypmmp4", "ftypM4A", "ftypM4V",
                                              "ftypmp4"};
    for (const char* brand : kBrands) {
        if (!SameIgnoringCase(sector + 4, brand))
            continue;
        // The sector's own bytes are searched, so case counts here: "ftypm4a " passes the loop's
        // test yet finds no "M4A" and goes to FreeTest.
        const std::string matched(reinterpret_cast<const char*>(sector + 4), std::strlen(brand));
        if (matched.find("M4A") != std::string::npos)
            info.fileType = kM4a;
        else if (matched.find("M4V") != std::string::npos)
            info.fileType = kM4v;
        else
            info.fileType = FreeTest(sector);
        return 1;
    }
    return 0;
}

CRawFileInfo* MovAnalyzer::CreateRawFileInfo() {
    // Null where allocation fails; the record is given fileAnalyser_, the analyser that measures
    // the movie on the device.
    auto* record = new (std::nothrow) MovRawFileInfo(&fileAnalyser_);
    if (record != nullptr)
        record->fileType = InitialType();
    return record;
}

void MovAnalyzer::MovRawFileInfo::WillBeRemove(unsigned char*, long long sectorNumber) {
    // No sector is passed, so EndStep skips the device-name search.
    EndStep(nullptr, sectorNumber, nullptr);
    // The record is pointed at the analyser it was constructed with, which measures the movie on
    // the device.
    analyser = headerAnalyser_;
}

int MovAnalyzer::MovRawFileInfo::HandOver(const uint8_t* sector, long long sectorNumber,
                                          const SearchContext& context) {
    // The file-type atom alone, the next atom none of a movie's: no file.
    if (atomCount < 2)
        return NoFile();
    // The sector passed here is the one the walk stopped in; FindDeviceName searches back from it.
    EndStep(sector, sectorNumber, &context);
    // The device walk may reuse the atoms up to this offset, as far as the stream followed them.
    walkReach_ = static_cast<uint64_t>(nextAtomOffset);
    return 1;
}

int MovAnalyzer::MovRawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize_,
                                             long long sectorNumber, SearchContext& context) {
    if (sector == nullptr || sectorSize_ <= 0)
        return 2;
    // A sector before the file's start ends the walk once atoms were counted, and is ignored
    // before any were.
    if (sectorNumber < startSector) {
        if (atomCount == 0)
            return 2;
        return HandOver(sector, sectorNumber, context);
    }
    const int64_t sectorOffset = (sectorNumber - startSector) * sectorSize_;
    // Sectors wholly before the next atom are skipped: with 512-byte sectors and the next atom at
    // 5000, file sectors 0 to 8 return at once.
    if (sectorNumber - startSector < nextAtomOffset / sectorSize_)
        return 2;
    // Only at the first atom, the ftyp box, whose major brand starts with "iso"; EndStep uses it
    // to retype MOV as MP4.
    if (nextAtomOffset == 0 && Is(sector + 8, "iso"))
        isoFlag = 1;
    sectorSize = sectorSize_;
    // The end of the bytes the search window holds from this sector on.
    const uint8_t* bufferEnd = sector + (context.windowEnd - sectorNumber) * sectorSize_;
    for (;;) {
        const int64_t at = nextAtomOffset - sectorOffset;
        // kLater leaves the header for a later sector; kGone ends the walk.
        const StreamReach reach = ReachOf(at, kAtomHeaderBytes, sectorSize_, sectorNumber, context);
        if (reach == StreamReach::kLater)
            return 2;
        if (reach == StreamReach::kGone)
            break;
        const uint8_t* atom = sector + at;
        int64_t atomSize = ReadBE32(atom);
        // Size 0 ("to the file's end") also ends the walk, as do sizes below a header's 8 bytes.
        if (atomSize < 8 && atomSize != 1)
            break;
        const uint8_t* type = atom + 4;
        if (!IsAcceptedAtom(type))
            break;
        if (atomSize == 1 && (Is(type, "mdat") || Is(type, "TSCM") || Is(type, "TSCR"))) {
            const uint64_t large = ReadBE64(atom + 8);
            // The 64-bit size must be positive and must not overflow the offset it is added to.
            if (large < 1 || large > static_cast<uint64_t>(INT64_MAX - nextAtomOffset))
                break;
            atomSize = static_cast<int64_t>(large);
        }
        // An ftyp box once at least two atoms are counted starts another file.
        if (Is(type, "ftyp") && atomCount > 1)
            break;
        ++atomCount;
        nextAtomOffset += atomSize;
        if (Is(type, "moov")) {
            ++movieHeaderCount;
            if (atom + kExifSearchBytes <= bufferEnd)
                ReadExif(atom, bufferEnd);
        }
        // Example: sectorOffset 4096, next atom at 4700, 512-byte sectors: 604 ≥ 512, so the walk
        // waits for a later sector.
        if (nextAtomOffset - sectorOffset >= sectorSize_)
            return 2;
    }
    return HandOver(sector, sectorNumber, context);
}

void MovAnalyzer::MovRawFileInfo::EndStep(const uint8_t* sector, long long sectorNumber,
                                          const SearchContext* context) {
    if (atomCount < 2)
        return;
    // A MOV with exactly one movie header and an "iso" major brand is retyped as MP4.
    if (fileType == kMov && movieHeaderCount == 1 && isoFlag != 0)
        fileType = kMp4;
    else if (make.empty() && sector != nullptr && context != nullptr)
        FindDeviceName(sector, sectorNumber, *context);
    // A model names the file; with neither make nor model the tag is cleared, and with a make
    // alone its tag stands.
    if (!model.empty())
        SetRawFileName(model);
    else if (make.empty())
        SetRawFileTagAndValue(RAW_FILE_TAG_NONE, std::string());
}

void MovAnalyzer::MovRawFileInfo::ReadExif(const uint8_t* atom, const uint8_t* end) {
    const uint8_t* tiff = nullptr;
    for (int64_t at = 0; at <= kExifSearchBytes - 4; ++at) {
        if (Is(atom + at, "Exif")) {
            // Exif's six bytes ("Exif" and two more) precede the TIFF header, whose offsets count
            // from here.
            tiff = atom + at + 6;
            break;
        }
    }
    if (tiff == nullptr || tiff + 8 > end || (!Is(tiff, "II") && !Is(tiff, "MM")))
        return;
    littleEndian = Is(tiff, "II") ? 1 : 0;
    auto read32 = [this](const uint8_t* p) { return RawUtility::EXIF_Get32s(p, littleEndian); };
    auto read16 = [this](const uint8_t* p) { return RawUtility::EXIF_Get16s(p, littleEndian); };
    // Every read below stays before `end`: the directory, its entries and
    // the texts they point at.
    const int64_t room = end - tiff;
    // The first directory's offset from the TIFF header, read in the header's byte order.
    const int64_t directory = read32(tiff + 4);
    if (directory + 2 > room)
        return;
    const int64_t count = read16(tiff + directory);
    if (count < 1 || count > 512 || directory + 2 + 12 * count > room)
        return;
    for (int64_t n = 0; n < count; ++n) {
        const uint8_t* entry = tiff + directory + 2 + 12 * n;
        const uint16_t tag = read16(entry);
        // Each 12-byte entry holds tag, type and count, then at byte 8 the value read here as the
        // text's offset.
        const int64_t value = read32(entry + 8);
        if (value + kTextBytes > room)
            continue;
        const uint8_t* text = tiff + value;
        // TIFF tags 271, 272 and 306 are Make, Model and DateTime.
        if (tag == 271) {
            make = NameText(text, kTextBytes, true);
            // A make longer than 30 characters is dropped.
            if (!make.empty() && make.size() <= 30)
                SetRawFileTagAndValue(RAW_FILE_TAG_MOVIE, make);
            else
                make.clear();
        } else if (tag == 272) {
            model = NameText(text, kTextBytes, true);
            // A model with no make yet stands in as the make; a Make entry later in the directory
            // replaces it.
            if (make.empty() && !model.empty()) {
                make = model;
                SetRawFileTagAndValue(RAW_FILE_TAG_MOVIE, make);
                model.clear();
            }
        } else if (tag == 306) {
            const std::string date(reinterpret_cast<const char*>(text),
                                   std::find(text, text + kTextBytes, uint8_t{0}) - text);
            if (date.size() >= 10 && date.size() <= 40)
                timeText = date;
        }
    }
}

void MovAnalyzer::MovRawFileInfo::FindDeviceName(const uint8_t* sector, long long sectorNumber,
                                                 const SearchContext& context) {
    // At least two sectors before this one must be in the window, since the search starts 16 bytes
    // back.
    if (sectorNumber - 2 < context.windowStart)
        return;
    auto find = [](const uint8_t* from, int64_t length, auto accept) -> const uint8_t* {
        for (int64_t at = 0; at < length; ++at) {
            if (accept(from + at))
                return from + at;
        }
        return nullptr;
    };
    const uint8_t* near = sector - 16;
    // A "trex" box near the sector widens the search, which then starts 1298 bytes back and needs
    // a third sector in the window.
    const bool fragments = find(near, 512, [](const uint8_t* p) { return Is(p, "trex"); }) &&
                           sectorNumber - 3 >= context.windowStart;
    const uint8_t* from = fragments ? sector - 1298 : near;
    const uint8_t* found = find(from, fragments ? 1024 : 512, [](const uint8_t* p) {
        return Is(p, "iPhone ") || Is(p, "iPad ");
    });
    if (found == nullptr)
        return;
    // The name takes at most 20 bytes from the match, upper-cased.
    const std::string name = NameText(found, 20, true);
    if (!name.empty()) {
        make = name;
        SetRawFileTagAndValue(RAW_FILE_TAG_MOVIE, make);
    }
}

}  // namespace BruteForce
