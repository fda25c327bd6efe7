#include "IccProfileCheck.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ByteOrder.h"
#include "FFmpegCalls.h"
#include "ZeroRun.h"

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kTagEntryBytes = 12;
constexpr size_t kTagHeadBytes = 8;  // a type signature, then four zeros
// The profile ID, and the fields left out of it with it: flags and rendering intent.
constexpr size_t kIdAt = 84;
constexpr size_t kIdBytes = 16;
constexpr size_t kFlagsAt = 44;
constexpr size_t kIntentAt = 64;

struct Range {
    size_t begin;
    size_t end;
};

bool HasSignature(const uint8_t* p, const char* signature) {
    return std::memcmp(p, signature, 4) == 0;
}

bool IsZero(const uint8_t* from, const uint8_t* to) {
    return std::all_of(from, to, [](uint8_t c) { return c == 0; });
}

bool KnownClass(const uint8_t* p) {
    static constexpr const char* kClasses[] = {"scnr", "mntr", "prtr", "link",
                                               "spac", "abst", "nmcl"};
    return std::any_of(std::begin(kClasses), std::end(kClasses),
                       [p](const char* c) { return HasSignature(p, c); });
}

bool KnownColourSpace(const uint8_t* p) {
    static constexpr const char* kSpaces[] = {"XYZ ", "Lab ", "Luv ", "YCbr", "Yxy ", "RGB ",
                                              "GRAY", "HSV ", "HLS ", "CMYK", "CMY "};
    if (std::any_of(std::begin(kSpaces), std::end(kSpaces),
                    [p](const char* c) { return HasSignature(p, c); }))
        return true;
    // Two to fifteen colours: "2CLR" to "FCLR".
    const bool digit = (p[0] >= '2' && p[0] <= '9') || (p[0] >= 'A' && p[0] <= 'F');
    return digit && std::memcmp(p + 1, "CLR", 3) == 0;
}

// Type signatures are letters, digits and spaces.
bool IsSignatureByte(uint8_t c) {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsTextByte(uint8_t c) {
    return c >= 0x20 ? c != 0x7F : c == 0 || c == '\t' || c == '\n' || c == '\r';
}

// Text ending in NUL, NULs allowed before.
bool ReadsAsAscii(const uint8_t* p, size_t count) {
    return count > 0 && p[count - 1] == 0 && std::all_of(p, p + count, IsTextByte);
}

// A curve's entries never turn back: a tone curve rises or falls throughout.
bool Monotonic(const uint8_t* entries, size_t count) {
    bool rises = false;
    bool falls = false;
    for (size_t i = 1; i < count; ++i) {
        const uint16_t before = ReadBE16(entries + 2 * (i - 1));
        const uint16_t now = ReadBE16(entries + 2 * i);
        rises |= now > before;
        falls |= now < before;
    }
    return !(rises && falls);
}

// Look-up tables, whose entries may hold any values: no structure shows
// other bytes laid over them.
bool IsTableType(const uint8_t* p) {
    return HasSignature(p, "mft1") || HasSignature(p, "mft2") || HasSignature(p, "mAB ") ||
           HasSignature(p, "mBA ");
}

// Whether the profile ID, the MD5 of the profile with the ID, flags and
// rendering intent zeroed, is that of the `size` bytes at `p`.
bool ProfileIdHolds(const uint8_t* p, size_t size) {
    const FFmpegCalls* ff = FFmpeg();
    if (ff == nullptr)
        return false;
    struct Free {
        void operator()(AVMD5* md5) const { FFmpeg()->av_free(md5); }
    };
    const std::unique_ptr<AVMD5, Free> md5(ff->av_md5_alloc());
    if (!md5)
        return false;
    std::vector<uint8_t> header(p, p + kHeaderBytes);
    std::fill_n(header.begin() + kFlagsAt, 4, 0);
    std::fill_n(header.begin() + kIntentAt, 4, 0);
    std::fill_n(header.begin() + kIdAt, kIdBytes, 0);
    uint8_t digest[kIdBytes];
    ff->av_md5_init(md5.get());
    ff->av_md5_update(md5.get(), header.data(), header.size());
    ff->av_md5_update(md5.get(), p + kHeaderBytes, size - kHeaderBytes);
    ff->av_md5_final(md5.get(), digest);
    return std::memcmp(digest, p + kIdAt, kIdBytes) == 0;
}

// The structure of the types whose layout is cheap to read; other types pass.
bool TagDataHolds(const uint8_t* p, size_t size) {
    if (size < kTagHeadBytes || !std::all_of(p, p + 4, IsSignatureByte) ||
        !IsZero(p + 4, p + kTagHeadBytes))
        return false;
    const uint8_t* data = p + kTagHeadBytes;
    const size_t bytes = size - kTagHeadBytes;
    if (HasSignature(p, "XYZ "))
        return bytes % 12 == 0;
    if (HasSignature(p, "text"))
        return ReadsAsAscii(data, bytes);
    if (HasSignature(p, "curv"))
        return bytes >= 4 && uint64_t{ReadBE32(data)} * 2 <= bytes - 4 &&
               Monotonic(data + 4, ReadBE32(data));
    if (HasSignature(p, "para")) {
        static constexpr size_t kParameters[] = {1, 3, 4, 5, 7};
        if (bytes < 4 || ReadBE16(data) > 4 || !IsZero(data + 2, data + 4))
            return false;
        return 4 + 4 * kParameters[ReadBE16(data)] <= bytes;
    }
    if (HasSignature(p, "desc")) {
        // ASCII text, then Unicode and ScriptCode forms of it.
        if (bytes < 4)
            return false;
        const uint64_t ascii = ReadBE32(data);
        if (ascii > bytes - 4 || !ReadsAsAscii(data + 4, size_t(ascii)))
            return false;
        const uint64_t unicodeAt = 4 + ascii;
        if (unicodeAt + 8 > bytes)
            return false;
        const uint64_t scriptAt = unicodeAt + 8 + uint64_t{ReadBE32(data + unicodeAt + 4)} * 2;
        return scriptAt + 3 + 67 <= bytes && data[scriptAt + 2] <= 67;
    }
    if (HasSignature(p, "mluc")) {
        // Records of language, country, length and place of UTF-16 text.
        if (bytes < 8 || ReadBE32(data + 4) != 12)
            return false;
        const uint64_t records = ReadBE32(data);
        if (records * 12 > bytes - 8)
            return false;
        for (uint64_t i = 0; i < records; ++i) {
            const uint8_t* record = data + 8 + i * 12;
            const uint64_t length = ReadBE32(record + 4);
            const uint64_t at = ReadBE32(record + 8);
            if (length % 2 != 0 || at < 16 + records * 12 || at > size || length > size - at)
                return false;
        }
        return true;
    }
    return true;
}

}  // namespace

bool IccProfileHolds(const uint8_t* p, size_t size) {
    if (size < kHeaderBytes + 4)
        return false;
    const uint64_t stated = ReadBE32(p);
    // Bytes past the profile's stated size: zeros a writer padded it with.
    if (stated < kHeaderBytes + 4 || stated > size || !IsZero(p + stated, p + size))
        return false;
    size = size_t(stated);
    const uint8_t major = p[8];
    if (!HasSignature(p + 36, "acsp") || major < 2 || major > 5 || p[10] != 0 || p[11] != 0 ||
        !KnownClass(p + 12) || !KnownColourSpace(p + 16) || !KnownColourSpace(p + 20) ||
        ReadBE32(p + 64) > 3)
        return false;
    // Reserved before version 5, which gives these bytes a meaning.
    if (major < 5 && !IsZero(p + 100, p + kHeaderBytes))
        return false;
    // From version 4 on a profile may carry its ID, which covers every byte.
    const bool identified = major >= 4 && !IsZero(p + kIdAt, p + kIdAt + kIdBytes);
    if (identified && !ProfileIdHolds(p, size))
        return false;
    bool tables = false;
    const uint64_t tags = ReadBE32(p + kHeaderBytes);
    const uint64_t tableEnd = kHeaderBytes + 4 + tags * kTagEntryBytes;
    if (tableEnd > size)
        return false;
    std::vector<Range> covered = {{0, size_t(tableEnd)}};
    for (uint64_t i = 0; i < tags; ++i) {
        const uint8_t* entry = p + kHeaderBytes + 4 + i * kTagEntryBytes;
        const uint64_t at = ReadBE32(entry + 4);
        const uint64_t bytes = ReadBE32(entry + 8);
        if (!std::all_of(entry, entry + 4, IsSignatureByte) || at < tableEnd || at > size ||
            bytes > size - at)
            return false;
        const auto seen = std::find_if(covered.begin(), covered.end(),
                                       [at](const Range& r) { return r.begin == at; });
        if (seen != covered.end() && seen->end == at + bytes)
            continue;  // tags that share their data
        // A curve may start with a long run of zeros (a range that clips):
        // zeros laid over it further on turn it back.
        const bool curve = bytes >= 4 && HasSignature(p + at, "curv");
        if (!TagDataHolds(p + at, size_t(bytes)) ||
            (!curve && HasSectorOfZeros(p + at, p + at + bytes)))
            return false;
        tables = tables || IsTableType(p + at);
        covered.push_back({size_t(at), size_t(at + bytes)});
    }
    std::sort(covered.begin(), covered.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    size_t from = 0;
    for (const Range& r : covered) {
        if (r.begin > from && !IsZero(p + from, p + r.begin))
            return false;
        from = std::max(from, r.end);
    }
    // Without the ID, nothing checks a look-up table's entries.
    return IsZero(p + from, p + size) && (identified || !tables);
}
