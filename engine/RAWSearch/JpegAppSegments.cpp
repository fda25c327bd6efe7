#include "JpegAppSegments.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ByteOrder.h"
#include "IccProfileCheck.h"
#include "JpegExifCheck.h"
#include "PhotoshopResourcesCheck.h"
#include "XmpPacketCheck.h"

namespace {

constexpr std::string_view kExif("Exif\0\0", 6);
constexpr std::string_view kXmp("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kExtendedXmp("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr std::string_view kIcc("ICC_PROFILE\0", 12);
constexpr std::string_view kMultiPicture("MPF\0", 4);
constexpr std::string_view kPhotoshop("Photoshop 3.0\0", 14);

// An extended XMP part's head: its text's digest in hex, the text's length
// and the part's place in it.
constexpr size_t kExtendedHeadBytes = 32 + 4 + 4;

bool Starts(const uint8_t* body, size_t size, std::string_view identifier) {
    return size >= identifier.size() &&
           std::memcmp(body, identifier.data(), identifier.size()) == 0;
}

bool IsHex(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool ExtendedXmpHolds(const uint8_t* p, size_t size) {
    if (size < kExtendedHeadBytes || !std::all_of(p, p + 32, IsHex))
        return false;
    const uint64_t length = ReadBE32(p + 32);
    const uint64_t at = ReadBE32(p + 36);
    const size_t part = size - kExtendedHeadBytes;
    return at <= length && part <= length - at && XmpTextPartHolds(p + kExtendedHeadBytes, part);
}

}  // namespace

bool JpegAppSegments::Holds(int marker, const uint8_t* body, size_t size, uint64_t bodyAt) {
    switch (marker) {
        case 0xE1:
            if (Starts(body, size, kExif))
                return TiffBlockHolds(body + kExif.size(), size - kExif.size(),
                                      bodyAt + kExif.size());
            if (Starts(body, size, kXmp))
                return XmpPacketHolds(body + kXmp.size(), size - kXmp.size());
            if (Starts(body, size, kExtendedXmp))
                return ExtendedXmpHolds(body + kExtendedXmp.size(), size - kExtendedXmp.size());
            return true;
        case 0xE2:
            if (Starts(body, size, kIcc))
                return IccPartHolds(body + kIcc.size(), size - kIcc.size());
            if (Starts(body, size, kMultiPicture))
                return TiffBlockHolds(body + kMultiPicture.size(), size - kMultiPicture.size(),
                                      bodyAt + kMultiPicture.size());
            return true;
        case 0xED:
            if (Starts(body, size, kPhotoshop))
                return PhotoshopResourcesHold(body + kPhotoshop.size(), size - kPhotoshop.size());
            return true;
        default:
            return true;
    }
}

// Parts numbered 1 to N of N come in order; the profile is checked when
// the last has come.
bool JpegAppSegments::IccPartHolds(const uint8_t* part, size_t size) {
    if (size < 2 || iccDone_)
        return false;
    const int number = part[0];
    const int parts = part[1];
    if (parts == 0 || number != iccPartsSeen_ + 1 || (iccParts_ != 0 && parts != iccParts_))
        return false;
    iccParts_ = parts;
    iccPartsSeen_ = number;
    icc_.insert(icc_.end(), part + 2, part + size);
    if (number != parts)
        return true;
    iccDone_ = true;
    iccParts_ = 0;
    const bool holds = IccProfileHolds(icc_.data(), icc_.size());
    icc_ = {};
    return holds;
}
