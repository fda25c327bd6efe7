/*
 * Checks a TIFF-structured block from a JPEG's APP segment byte by byte. TiffBlock::Holds reads
 * the byte order, then walks directories from a stack of (offset, kind) pairs: each entry's type,
 * count and value place are checked, and every byte range a header, table or stored-apart value
 * occupies is recorded. After the walk, the thumbnail tags must come together and the thumbnail
 * must decode as a whole JPEG through JpegWalk and JpegBytesThatHold. Then unrecorded gaps must be
 * zeros, and every all-zero 512-byte sector of the picture within the block must lie in a gap or
 * padding value. Holds accumulates state, so each TiffBlock serves one call.
 */
#include "JpegExifCheck.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ByteOrder.h"
#include "JpegEntropyCheck.h"
#include "JpegWalk.h"
#include "TiffLayout.h"

namespace {

// Byte order mark, 42 and first directory offset; Within rejects any offset below this, so nothing
// may point into the header.
constexpr uint32_t kTiffHeaderBytes = 8;
// Tag (2), type (2), count (4), and value or value offset (4).
constexpr uint32_t kEntryBytes = 12;
// Directories of a block: IFD0, IFD1, Exif, GPS, Interoperability and a few
// more a writer may chain on.
constexpr size_t kMostDirectories = 32;
// Damage lays whole sectors: zeros are looked for on this grid of the picture.
constexpr uint64_t kSector = 512;

// Which directory a table belongs to; the same tag number is checked differently per kind.
enum class Directory { kMain, kExif, kGps, kInteroperability };

namespace Tag {
constexpr uint16_t kMake = 0x010F;
constexpr uint16_t kStripOffsets = 0x0111;
constexpr uint16_t kDateTime = 0x0132;
constexpr uint16_t kThumbnailOffset = 0x0201;
constexpr uint16_t kThumbnailLength = 0x0202;
constexpr uint16_t kExifPointer = 0x8769;
constexpr uint16_t kGpsPointer = 0x8825;
constexpr uint16_t kExifVersion = 0x9000;
constexpr uint16_t kDateTimeOriginal = 0x9003;
constexpr uint16_t kDateTimeDigitized = 0x9004;
constexpr uint16_t kMakerNote = 0x927C;
constexpr uint16_t kUserComment = 0x9286;
constexpr uint16_t kFlashpixVersion = 0xA000;
constexpr uint16_t kInteroperabilityPointer = 0xA005;
constexpr uint16_t kPadding = 0xEA1C;
constexpr uint16_t kMultiPictureVersion = 0xB000;      // of an MPF index
constexpr uint16_t kGpsVersion = 0x0000;               // of the GPS directory
constexpr uint16_t kInteroperabilityVersion = 0x0002;  // of its own directory
}  // namespace Tag

namespace Type {
constexpr uint16_t kByte = 1;
constexpr uint16_t kAscii = 2;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kUndefined = 7;
constexpr uint16_t kDirectory = 13;
}  // namespace Type

// Half-open span of offsets from the block's start.
struct Range {
    uint64_t begin;
    uint64_t end;
};

// Printable bytes from 0x20 up except DEL, bytes of 0x80 and above included; below 0x20 only NUL,
// tab, LF and CR.
bool IsTextByte(uint8_t c) {
    return c >= 0x20 ? c != 0x7F : c == 0 || c == '\t' || c == '\n' || c == '\r';
}

bool ReadsAsText(const uint8_t* p, uint64_t count) {
    return std::all_of(p, p + count, IsTextByte);
}

// Text ending in NUL (NULs may pad it before).
bool ReadsAsAscii(const uint8_t* p, uint64_t count) {
    // An empty value reads true; otherwise the last byte must be NUL, e.g. "Canon" and NUL with
    // count 6.
    return count == 0 || (p[count - 1] == 0 && ReadsAsText(p, count));
}

// "YYYY:MM:DD HH:MM:SS" and NUL; a date left blank has spaces for digits.
bool ReadsAsDate(const uint8_t* p, uint64_t count) {
    // Any other length is held only to the ASCII rule.
    if (count != 20)
        return ReadsAsAscii(p, count);
    static constexpr char kPattern[] = "dddd:dd:dd dd:dd:dd";
    for (int i = 0; i < 19; ++i) {
        const char c = static_cast<char>(p[i]);
        const bool digit = kPattern[i] == 'd';
        // std::strchr finds the string's terminator for a NUL byte, so NUL is refused by its own
        // test.
        if (digit ? !(c == ' ' || (c >= '0' && c <= '9'))
                  : std::strchr(": -/.", c) == nullptr || c == 0)
            return false;
    }
    return p[19] == 0;
}

// A version of four digits ("0230").
bool ReadsAsVersion(const uint8_t* p, uint64_t count) {
    // Exactly four digit bytes, with no NUL after them.
    return count == 4 && std::all_of(p, p + 4, [](uint8_t c) { return c >= '0' && c <= '9'; });
}

// An eight-byte code naming the character set, then the comment.
bool ReadsAsUserComment(const uint8_t* p, uint64_t count) {
    if (count < 8)
        return false;
    static constexpr const char* kCodes[] = {"ASCII\0\0\0", "JIS\0\0\0\0\0", "UNICODE\0",
                                             "\0\0\0\0\0\0\0\0"};
    const auto code = std::find_if(std::begin(kCodes), std::end(kCodes),
                                   [p](const char* c) { return std::memcmp(p, c, 8) == 0; });
    if (code == std::end(kCodes))
        return false;
    // Text in two-byte or JIS codes reads as any bytes.
    const bool plain = code == std::begin(kCodes) || code == std::end(kCodes) - 1;
    return !plain || ReadsAsText(p + 8, count - 8);
}

// Zeros, or zeros after the tag and length some writers put first.
bool ReadsAsPadding(const uint8_t* p, uint64_t count) {
    static constexpr uint8_t kLead[] = {0x1C, 0xEA, 0x00, 0x00, 0x00, 0x08};
    // The lead is skipped only when at least six bytes match it; otherwise every byte, from the
    // first, must be zero, and an empty value reads true.
    const uint64_t lead =
        count >= sizeof(kLead) && std::memcmp(p, kLead, sizeof(kLead)) == 0 ? sizeof(kLead) : 0;
    return std::all_of(p + lead, p + count, [](uint8_t c) { return c == 0; });
}

// A JPEG picture of exactly `length` bytes whose scans decode.
bool ThumbnailHolds(const uint8_t* bytes, uint64_t length) {
    // Serves the thumbnail's bytes only, with an empty span past its end, so neither walk nor
    // decoder reads beyond `length`.
    const JpegBytes read = [bytes, length](uint64_t at) {
        return at < length ? RawSpan{bytes + at, length - at} : RawSpan{};
    };
    // Needs at least four bytes starting with the start-of-image marker.
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    JpegWalk walk;
    // A thumbnail's own Exif block is not looked into: it would be checked
    // again within its thumbnail, without bound.
    if (walk.Advance(read, length) != JpegWalk::Step::kEnd || walk.end != length ||
        walk.exifAt != 0)
        return false;
    // A coding the decoder does not handle clears `decoded`, so such a thumbnail is refused.
    bool decoded = true;
    return JpegBytesThatHold(read, length, &decoded) == length && decoded;
}

class TiffBlock {
public:
    TiffBlock(const uint8_t* bytes, uint64_t size) : p_(bytes), size_(size) {}

    // `tiffAt` is the block's offset in the picture and only places the sector grid.
    bool Holds(uint64_t tiffAt) {
        if (size_ < kTiffHeaderBytes)
            return false;
        if (std::memcmp(p_, "II*\0", 4) == 0)
            little_ = true;
        else if (std::memcmp(p_, "MM\0*", 4) != 0)
            return false;
        covered_.push_back({0, kTiffHeaderBytes});
        // IFD0's offset sits at header bytes 4 to 7; pairs are popped from the back, so each
        // directory's entries all run before any directory they point to.
        std::vector<std::pair<uint32_t, Directory>> queue = {{U32(4), Directory::kMain}};
        while (!queue.empty()) {
            const auto [at, kind] = queue.back();
            queue.pop_back();
            if (!Walk(at, kind, queue))
                return false;
        }
        // Offset and length tags must both appear or neither.
        if (thumbnailSeen_[0] != thumbnailSeen_[1])
            return false;
        // A length of zero leaves the thumbnail unchecked, whatever its offset.
        if (thumbnailLength_ != 0) {
            if (!Within(thumbnailOffset_, thumbnailLength_) ||
                !ThumbnailHolds(p_ + thumbnailOffset_, thumbnailLength_))
                return false;
            covered_.push_back({thumbnailOffset_, thumbnailOffset_ + uint64_t{thumbnailLength_}});
        }
        // GapsAreZeros fills gaps_, which NoZeroSectorOutside reads, so the && order matters.
        return GapsAreZeros() && NoZeroSectorOutside(tiffAt);
    }

private:
    uint16_t U16(uint64_t at) const { return little_ ? ReadLE16(p_ + at) : ReadBE16(p_ + at); }
    uint32_t U32(uint64_t at) const { return little_ ? ReadLE32(p_ + at) : ReadBE32(p_ + at); }
    bool Within(uint64_t at, uint64_t count) const {
        // Written so that at + count cannot overflow: with size 100, at 96 and count 4 hold, count
        // 5 does not.
        return at >= kTiffHeaderBytes && at <= size_ && count <= size_ - at;
    }

    bool Walk(uint32_t at, Directory kind, std::vector<std::pair<uint32_t, Directory>>& queue) {
        if (std::find(walked_.begin(), walked_.end(), at) != walked_.end() ||
            walked_.size() >= kMostDirectories || !Within(at, 2))
            return false;  // a loop, or a directory met twice
        walked_.push_back(at);
        const uint32_t entries = U16(at);
        // E.g. three entries: 2 + 36 + 4 = 42 bytes, the last four the next directory's offset.
        const uint64_t tableBytes = 2 + uint64_t{entries} * kEntryBytes + 4;
        if (!Within(at, tableBytes))
            return false;
        covered_.push_back({at, at + tableBytes});
        for (uint32_t i = 0; i < entries; ++i) {
            if (!Entry(at + 2 + i * kEntryBytes, kind, queue))
                return false;
        }
        // A chained directory keeps the kind, so IFD1 after IFD0 is kMain and its thumbnail tags
        // are taken.
        if (const uint32_t next = U32(at + tableBytes - 4); next != 0)
            queue.push_back({next, kind});
        return true;
    }

    bool Entry(uint64_t at, Directory kind, std::vector<std::pair<uint32_t, Directory>>& queue) {
        const uint16_t tag = U16(at);
        const uint16_t type = U16(at + 2);
        const uint32_t count = U32(at + 4);
        // A type TypeBytes gives no size for is refused.
        if (TypeBytes(type) == 0)
            return false;
        const uint64_t bytes = uint64_t{count} * TypeBytes(type);
        uint64_t valueAt = at + 8;
        // Values of up to four bytes sit in the entry itself; larger ones lie at an offset that
        // must fit in the block, e.g. an ASCII count of 20 needs 20 bytes there.
        if (bytes > 4) {
            valueAt = U32(at + 8);
            if (!Within(valueAt, bytes))
                return false;
            covered_.push_back({valueAt, valueAt + bytes});
        }
        const uint8_t* value = p_ + valueAt;
        const bool single =
            count == 1 && (type == Type::kShort || type == Type::kLong || type == Type::kDirectory);
        // A single SHORT is read from the first two bytes of the value field, in the block's byte
        // order.
        const uint32_t number = !single ? 0 : type == Type::kShort ? U16(valueAt) : U32(valueAt);
        if (type == Type::kAscii) {
            // DateTimeOriginal and DateTimeDigitized in the Exif directory, and DateTime in a main
            // one, must read as dates; every other ASCII value must end in NUL.
            const bool date = kind == Directory::kExif
                                  ? tag == Tag::kDateTimeOriginal || tag == Tag::kDateTimeDigitized
                                  : kind == Directory::kMain && tag == Tag::kDateTime;
            if (!(date ? ReadsAsDate(value, bytes) : ReadsAsAscii(value, bytes)))
                return false;
        }
        if (tag == Tag::kPadding && type == Type::kUndefined) {
            if (!ReadsAsPadding(value, bytes))
                return false;
            // Only stored-apart padding is recorded, so its zero sectors are allowed later.
            if (bytes > 4)
                padding_.push_back({valueAt, valueAt + bytes});
        }
        switch (kind) {
            case Directory::kMain:
                switch (tag) {
                    case Tag::kExifPointer:
                    case Tag::kGpsPointer:
                        // A pointer must be one LONG or directory-typed value; the offset it names
                        // is checked when Walk pops it.
                        if (!single || type == Type::kShort)
                            return false;
                        queue.push_back({number, tag == Tag::kExifPointer ? Directory::kExif
                                                                          : Directory::kGps});
                        return true;
                    case Tag::kThumbnailOffset:
                    case Tag::kThumbnailLength:
                        // Index 0 is the offset and 1 the length; a second one of either, even
                        // from IFD1, is refused.
                        if (!single || thumbnailSeen_[tag - Tag::kThumbnailOffset])
                            return false;
                        thumbnailSeen_[tag - Tag::kThumbnailOffset] = true;
                        (tag == Tag::kThumbnailOffset ? thumbnailOffset_ : thumbnailLength_) =
                            number;
                        return true;
                    case Tag::kMake:
                        // Set from IFD0's Make before the Exif directory is walked; a later Make
                        // walked overwrites it.
                        canon_ = type == Type::kAscii && bytes >= 5 &&
                                 std::memcmp(value, "Canon", 5) == 0;
                        return true;
                    case Tag::kStripOffsets:
                        return false;  // a thumbnail of pixels no check reads
                    case Tag::kMultiPictureVersion:
                        // Only an UNDEFINED version is held to four digits; other types pass.
                        return type != Type::kUndefined || ReadsAsVersion(value, bytes);
                    default:
                        return true;
                }
            case Directory::kExif:
                switch (tag) {
                    case Tag::kInteroperabilityPointer:
                        if (!single || type == Type::kShort)
                            return false;
                        queue.push_back({number, Directory::kInteroperability});
                        return true;
                    case Tag::kExifVersion:
                    case Tag::kFlashpixVersion:
                        return type != Type::kUndefined || ReadsAsVersion(value, bytes);
                    case Tag::kMakerNote:
                        // Only a Canon camera's UNDEFINED maker note is read as a directory.
                        return !canon_ || type != Type::kUndefined ||
                               CanonMakerNoteHolds(valueAt, bytes);
                    case Tag::kUserComment:
                        return type != Type::kUndefined || ReadsAsUserComment(value, bytes);
                    default:
                        return true;
                }
            case Directory::kGps:
                // A BYTE-typed GPS version must have four bytes, the first being 2.
                return tag != Tag::kGpsVersion || type != Type::kByte ||
                       (count == 4 && value[0] == 2);
            case Directory::kInteroperability:
                return tag != Tag::kInteroperabilityVersion || type != Type::kUndefined ||
                       ReadsAsVersion(value, bytes);
        }
        return true;
    }

    // A Canon camera's maker note is a directory whose values lie apart from
    // it in the block, as the block's own do. What its values mean is the
    // maker's: only their types and places are checked.
    bool CanonMakerNoteHolds(uint64_t at, uint64_t bytes) const {
        // `at` is the note's offset in the block; its count and whole entry table must fit in its
        // `bytes`, and stored-apart values are placed from the block's start.
        if (bytes < 2 || 2 + uint64_t{U16(at)} * kEntryBytes > bytes)
            return false;
        for (uint32_t i = 0; i < U16(at); ++i) {
            const uint64_t entry = at + 2 + i * kEntryBytes;
            const uint16_t type = U16(entry + 2);
            if (TypeBytes(type) == 0)
                return false;
            const uint64_t valueBytes = uint64_t{U32(entry + 4)} * TypeBytes(type);
            if (valueBytes > 4 && !Within(U32(entry + 8), valueBytes))
                return false;
        }
        return true;
    }

    static std::vector<Range> Merged(std::vector<Range> ranges) {
        std::sort(ranges.begin(), ranges.end(),
                  [](const Range& a, const Range& b) { return a.begin < b.begin; });
        std::vector<Range> merged;
        for (const Range& r : ranges) {
            // Ranges that overlap or touch join: [8,50), [50,60) and [40,70) become [8,70).
            if (!merged.empty() && r.begin <= merged.back().end)
                merged.back().end = std::max(merged.back().end, r.end);
            else
                merged.push_back(r);
        }
        return merged;
    }

    // Bytes no directory names, between its parts and after them, are zeros:
    // what a writer leaves there.
    bool GapsAreZeros() {
        // E.g. merged [0,50) and [60,100) in 120 bytes give gaps [0,0), [50,60) and [100,120),
        // each of which must be zeros.
        covered_ = Merged(std::move(covered_));
        uint64_t from = 0;
        for (const Range& r : covered_) {
            if (!IsZero(from, r.begin))
                return false;
            gaps_.push_back({from, r.begin});
            from = r.end;
        }
        gaps_.push_back({from, size_});
        return IsZero(from, size_);
    }

    bool IsZero(uint64_t from, uint64_t to) const {
        // An empty span counts as zeros.
        return from >= to || std::all_of(p_ + from, p_ + to, [](uint8_t c) { return c == 0; });
    }

    // A sector of zeros inside the block lies in the padding or in bytes no
    // directory names; elsewhere it was laid over the block's own bytes,
    // where maker notes and values of unknown tags cannot show it.
    bool NoZeroSectorOutside(uint64_t tiffAt) const {
        std::vector<Range> zeros = padding_;
        zeros.insert(zeros.end(), gaps_.begin(), gaps_.end());
        // Merged so a zero sector spanning a gap and adjacent padding is allowed.
        zeros = Merged(std::move(zeros));
        // Rounds up to the picture's sector grid: with tiffAt 30 and size 2000, sectors start at
        // picture offsets 512 and 1024, block offsets 482 and 994.
        const uint64_t firstSector = (tiffAt + kSector - 1) / kSector * kSector;
        for (uint64_t sector = firstSector; sector + kSector <= tiffAt + size_; sector += kSector) {
            const uint64_t at = sector - tiffAt;
            if (!IsZero(at, at + kSector))
                continue;
            // A zero sector is allowed only when one merged range holds all of it.
            const bool allowed = std::any_of(zeros.begin(), zeros.end(), [at](const Range& r) {
                return r.begin <= at && at + kSector <= r.end;
            });
            if (!allowed)
                return false;
        }
        return true;
    }

    // The block's bytes; TiffBlock reads them but does not own them.
    const uint8_t* p_;
    uint64_t size_;
    bool little_ = false;
    // Directory offsets already walked, for loops and the directory limit.
    std::vector<uint32_t> walked_;
    // Every span a header, table, stored-apart value or thumbnail occupies.
    std::vector<Range> covered_;
    std::vector<Range> padding_;
    std::vector<Range> gaps_;
    bool canon_ = false;  // IFD0 names a Canon camera
    // Whether the thumbnail offset (0) and length (1) tags were met.
    bool thumbnailSeen_[2] = {false, false};
    uint32_t thumbnailOffset_ = 0;
    uint32_t thumbnailLength_ = 0;
};

}  // namespace

// A fresh TiffBlock each call, since Holds accumulates walked directories and ranges.
bool TiffBlockHolds(const uint8_t* block, size_t size, uint64_t blockAt) {
    TiffBlock tiff(block, size);
    return tiff.Holds(blockAt);
}
