/*
 * Looks up the format that a file name's last extension names, without regard to case, and reports
 * whether the given bytes hold one of that format's signatures at the format's offset. Names with
 * no dot, or with an extension absent from the table, pass unchecked. The table is searched in
 * order and the first entry listing the extension wins.
 */
#include "NamedFormatStart.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

// The bytes a format's files begin with, at `at`; any one of them will do.
struct SignedFormat {
    std::initializer_list<const char*> extensions;
    size_t at;
    std::initializer_list<std::string_view> signatures;
};

using namespace std::string_view_literals;

// The string_view literals keep their embedded zero bytes, as in the TIFF signatures; as plain C
// strings they would end at the first zero.
const SignedFormat kSignedFormats[] = {
    {{"jpg", "jpeg", "jpe", "jfif"}, 0, {"\xFF\xD8\xFF"sv}},
    {{"png"}, 0, {"\x89PNG\r\n\x1A\n"sv}},
    {{"gif"}, 0, {"GIF87a"sv, "GIF89a"sv}},
    {{"tif", "tiff"}, 0, {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv}},
    {{"pdf"}, 0, {"%PDF-"sv}},
    {{"zip", "docx", "docm", "dotx", "xlsx", "xlsm", "xltx", "pptx", "pptm", "potx", "ppsx", "odt",
      "ods", "odp", "odg", "ott", "ots", "otp"},
     0,
     {"PK\3\4"sv, "PK\5\6"sv, "PK\7\x08"sv}},
    // The first box of a movie: its type follows its 4-byte size.
    {{"mp4", "m4v", "m4a", "mov", "qt"},
     4,
     {"ftyp"sv, "moov"sv, "mdat"sv, "free"sv, "skip"sv, "wide"sv, "pnot"sv, "uuid"sv}},
    {{"ogg", "oga", "ogv", "opus"}, 0, {"OggS"sv}},
    {{"wav", "avi", "webp", "ani"}, 0, {"RIFF"sv, "RIFX"sv, "RF64"sv}},
    {{"bmp"}, 0, {"BM"sv}},
    {{"doc", "xls", "ppt", "msg"}, 0, {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}},
};

const SignedFormat* FormatNamed(const char* name) {
    // The last dot is used, so "a.tar.zip" checks as ZIP; a dot in a directory, as in
    // "dir.v2/file", gives "v2/file", which names no format, so the bytes pass.
    const char* dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    if (dot == nullptr)
        return nullptr;
    for (const SignedFormat& format : kSignedFormats) {
        if (std::any_of(
                format.extensions.begin(), format.extensions.end(),
                [dot](const char* extension) { return strcasecmp(dot + 1, extension) == 0; }))
            return &format;
    }
    return nullptr;
}

}  // namespace

bool BeginsAsNamed(const unsigned char* start, size_t size, const char* name) {
    const SignedFormat* format = FormatNamed(name);
    if (format == nullptr)
        return true;
    return std::any_of(
        format->signatures.begin(), format->signatures.end(), [&](std::string_view signature) {
            // The length test runs before memcmp, so a short buffer is never read past: a movie's
            // "ftyp" at offset 4 needs at least 8 bytes, and fewer fail.
            return format->at + signature.size() <= size &&
                   std::memcmp(start + format->at, signature.data(), signature.size()) == 0;
        });
}
