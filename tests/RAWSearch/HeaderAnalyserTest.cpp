// The header analysers: crafted headers found through the registry's keys,
// with the type and size each header gives, the walks that measure a file on
// the device, and headers standing alone in other bytes, which make no file.

#include <gtest/gtest.h>
#include <zlib.h>

#include <typeinfo>

#include <cstring>
#include <functional>
#include <string>

#include "DocumentTestSupport.h"
#include "HeaderAnalysers.h"
#include "RawFileAnalyserList.h"
#include "RawTestSupport.h"

using namespace harbex::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the text's bytes with no terminator; the caller keeps them inside b.
void Text(Bytes& b, size_t at, const std::string& text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}
void Raw(Bytes& b, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
}
// Writes value little-endian in place, unlike PutLE, which appends; only the low `width` bytes are
// kept.
void LE(Bytes& b, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        b[at + size_t(i)] = uint8_t(value >> (8 * i));
}
// Writes big-endian in place: BE(b, 4, 0x1000, 4) gives 00 00 10 00.
void BE(Bytes& b, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        b[at + size_t(i)] = uint8_t(value >> (8 * (width - 1 - i)));
}

// A header sector (and a little more, as the block buffer has) made by `fill`.
Bytes Header(const std::function<void(Bytes&)>& fill) {
    // 1024 zero bytes, so every field the fill leaves alone reads as zero.
    Bytes b(1024, 0);
    fill(b);
    return b;
}

// A format's key and nothing of the format after it.
Bytes KeyBefore(std::initializer_list<uint8_t> key, uint8_t filler) {
    // Everything after the key is filler, to check that a key on its own is not taken for a file.
    Bytes b(1024, filler);
    Raw(b, 0, key);
    return b;
}

// One crafted header and what recognition must report for it.
struct HeaderCase {
    const char* what;
    Bytes header;
    RAW_FILE_TYPE type;  // 0: no match
    // The info.size recognition must leave; this is also 0 where a format is measured later on the
    // device.
    int64_t size;
    // The header's fields agree with the size, and nothing else could show
    // damage: the file is whole. Else a size nothing checks, counted partly.
    bool whole = false;
};

// Written at both 24 and 40; Chm then sets byte 40 to 0x11, so the two copies differ in their
// first byte.
const uint8_t kChmGuid[16] = {0x10, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                              0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};

// The cases vary only at96: 510 is recognised with the 64-bit size 0x123456789 written at 104, and
// 511 is refused.
Bytes Chm(uint32_t at96) {
    return Header([&](Bytes& b) {
        Text(b, 0, "ITSF");
        LE(b, 8, 96, 4);
        std::memcpy(b.data() + 24, kChmGuid, 16);
        std::memcpy(b.data() + 40, kChmGuid, 16);
        b[40] = 0x11;
        LE(b, 96, at96, 4);
        LE(b, 104, 0x123456789, 8);
    });
}

// In these cases kind 1 is an icon and 2 a cursor. The count at 4 is always sizes.size(). Each
// 16-byte directory entry from byte 6 gets 32 bits per pixel at +6 and its byte size at +8, for at
// most 17 entries.
Bytes Ico(uint16_t kind, std::vector<uint32_t> sizes) {
    return Header([&](Bytes& b) {
        Raw(b, 0, {0, 0});
        LE(b, 2, kind, 2);
        LE(b, 4, sizes.size(), 2);
        for (size_t i = 0; i < sizes.size() && i < 17; ++i) {
            LE(b, 6 + 16 * i + 6, 32, 2);
            LE(b, 6 + 16 * i + 8, sizes[i], 4);
        }
    });
}

// An icon of one 16 x 16 picture of 32 bits with its mask, as a bitmap
// whose info header says `width`.
Bytes IcoOfBitmap(uint32_t width) {
    // A 40-byte info header, 16 x 16 pixels of 4 bytes, and a 1-bit mask of 16 rows padded to 4
    // bytes each make 1128 bytes. The icon is then 6 + 16 + 1128 = 1150, the size its walk cases
    // expect.
    constexpr uint32_t kImage = 40 + 16 * 16 * 4 + 16 * 4;
    Bytes ico(6 + 16 + kImage, 0x5A);
    // Reserved word, type 1, one picture.
    LE(ico, 0, 0, 2), LE(ico, 2, 1, 2), LE(ico, 4, 1, 2);
    // Directory entry: 16 x 16, no palette, one plane, 32 bits.
    Raw(ico, 6, {16, 16, 0, 0}), LE(ico, 10, 1, 2), LE(ico, 12, 32, 2);
    // The picture's kImage bytes begin at 22, straight after the directory.
    LE(ico, 14, kImage, 4), LE(ico, 18, 22, 4);
    Bytes dib(40, 0);
    // The info header states height 32, twice the picture's, because an icon's height counts the
    // mask rows as well; width is the case's 16 or 17.
    LE(dib, 0, 40, 4), LE(dib, 4, width, 4), LE(dib, 8, 32, 4), LE(dib, 12, 1, 2);
    LE(dib, 14, 32, 2);
    std::copy(dib.begin(), dib.end(), ico.begin() + 22);
    return ico;
}

// An icon of one 256 x 256 picture stored as a PNG, one of whose data bytes
// is `damage` more than its chunk's CRC was taken over.
Bytes IcoOfPng(uint8_t damage) {
    // Width and height 256 go into the first chunk's fields at 16 and 20, which is IHDR in the PNG
    // layout. That chunk's CRC at 29 is then retaken over bytes 12 to 28, its type and 13 data
    // bytes.
    Bytes png = MakePng({300});
    BE(png, 16, 256, 4), BE(png, 20, 256, 4);
    BE(png, 29, crc32(0, png.data() + 12, 17), 4);
    // Applied after the CRCs, so damage 0 leaves every chunk consistent and any other value breaks
    // one of them.
    png[100] = uint8_t(png[100] + damage);
    // The directory's width and height stay 0, which an icon directory reads as 256.
    Bytes ico(6 + 16, 0);
    LE(ico, 2, 1, 2), LE(ico, 4, 1, 2), LE(ico, 10, 1, 2), LE(ico, 12, 32, 2);
    LE(ico, 14, png.size(), 4), LE(ico, 18, 22, 4);
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

// A bitmap of `width` x `height` pixels of `bits` bits with a 40-byte info
// header, stating `size` bytes.
Bytes Bmp(uint32_t size, int32_t width, int32_t height, uint16_t bits) {
    // Pixel data starts at 54, after a 40-byte info header, in one plane. A 10 x 10 picture of 24
    // bits has rows of 30 bytes padded to 32, so 54 + 320 = 374, the size the BMP cases state.
    return Header([=](Bytes& b) {
        Text(b, 0, "BM"), LE(b, 2, size, 4), LE(b, 10, 54, 4), LE(b, 14, 40, 4),
            LE(b, 18, uint32_t(width), 4), LE(b, 22, uint32_t(height), 4), LE(b, 26, 1, 2),
            LE(b, 28, bits, 2);
    });
}

// headerLength is the EBML header's size as a variable-length integer. 0x9F is one byte worth 31
// and 0x40 0x1F is two bytes worth 31, so the segment begins at 5 + 31 = 36 or at 6 + 31 = 37. The
// segment's size is an 8-byte integer, marker 0x01, worth 0x1000.
Bytes Mkv(std::initializer_list<uint8_t> headerLength, size_t segmentAt) {
    return Header([&](Bytes& b) {
        Raw(b, 0, {0x1A, 0x45, 0xDF, 0xA3});
        Raw(b, 4, headerLength);
        // An offset too near the buffer's end gets no segment; 518 is still written, but past byte
        // 512.
        if (segmentAt + 12 <= b.size()) {
            Raw(b, segmentAt, {0x18, 0x53, 0x80, 0x67, 0x01, 0, 0, 0});
            BE(b, segmentAt + 8, 0x1000, 4);
        }
    });
}

// Three signature bytes, then the version byte at 3 and the 32-bit length 3000 at 4.
Bytes Swf(const char* signature, uint8_t version) {
    return Header([&](Bytes& b) {
        Text(b, 0, signature);
        b[3] = version;
        LE(b, 4, 3000, 4);
    });
}

// A font directory whose tables follow it in order; the last one starts
// `lastPastItsPlace` bytes further on.
Bytes Ttf(uint16_t tables, std::vector<std::string> tags, uint32_t lastPastItsPlace = 0) {
    // The count at 4 is written as given, whatever tags.size() is. Table i is 10 * (i + 1) bytes
    // long and starts at the next multiple of 4 after the one before. With four tables they lie at
    // 76, 88, 108 and 140. Checksums stay zero.
    return Header([&](Bytes& b) {
        Raw(b, 0, {0, 1, 0, 0});
        BE(b, 4, tables, 2);
        size_t offset = 12 + 16 * size_t{tables};
        for (size_t i = 0; i < tags.size(); ++i) {
            const size_t length = 10 * (i + 1);
            Text(b, 12 + 16 * i, tags[i]);
            BE(b, 12 + 16 * i + 8, offset + (i + 1 == tags.size() ? lastPastItsPlace : 0), 4);
            BE(b, 12 + 16 * i + 12, length, 4);
            offset += (length + 3) / 4 * 4;
        }
    });
}

// The ten 16-bit words before byte 20 are XORed into the checksum, and false flips its low bit.
// The metafile header at 22 (type 1, header of 9 words) states 300 words at 28, so the case
// expects 22 + 600 = 622 bytes.
Bytes Placeable(bool goodChecksum) {
    return Header([&](Bytes& b) {
        Raw(b, 0, {0xD7, 0xCD, 0xC6, 0x9A, 0, 0});
        LE(b, 6, 0x1234, 2);
        LE(b, 14, 96, 2);
        uint16_t sum = 0;
        for (size_t at = 0; at < 20; at += 2)
            sum ^= uint16_t(b[at] | b[at + 1] << 8);
        LE(b, 20, goodChecksum ? sum : sum ^ 1, 2);
        LE(b, 22, 0x00090001, 4);
        LE(b, 28, 300, 4);
    });
}

Bytes Wpd(std::initializer_list<uint8_t> at8, std::initializer_list<uint8_t> at14) {
    return Header([&](Bytes& b) {
        Raw(b, 0, {0xFF, 'W', 'P', 'C'});
        Raw(b, 8, at8);
        Raw(b, 14, at14);
        // The size the WordPerfect-family cases expect.
        LE(b, 20, 7777, 4);
    });
}

Bytes Riff(const char* form, const char* second) {
    // Form length 1000 at 4, then the form type and the first chunk's ID.
    return Header([&](Bytes& b) {
        Text(b, 0, "RIFF");
        LE(b, 4, 1000, 4);
        Text(b, 8, form);
        Text(b, 12, second);
    });
}

// A Sun audio header: data offset and length, encoding, channels.
Bytes Au(uint32_t offset, uint32_t length, uint32_t encoding, uint32_t channels) {
    // All fields are big-endian, at 8000 samples per second. Offset 24 plus length 1000 gives the
    // 1024 the AU cases expect. Encoding 3 is 16-bit linear, so stereo frames are four bytes and
    // length 1002 leaves half a frame.
    return Header([=](Bytes& b) {
        Text(b, 0, ".snd"), BE(b, 4, offset, 4), BE(b, 8, length, 4), BE(b, 12, encoding, 4),
            BE(b, 16, 8000, 4), BE(b, 20, channels, 4);
    });
}

// An enhanced metafile's header record: its length, the file's, its records.
Bytes Emf(uint32_t headerBytes, uint32_t size, uint32_t records) {
    // Record type 1, header length at 4, the " EMF" signature at 40, file size at 48 and record
    // count at 52.
    return Header([=](Bytes& b) {
        b[0] = 1, LE(b, 4, headerBytes, 4), Text(b, 40, " EMF"), LE(b, 48, size, 4),
        LE(b, 52, records, 4);
    });
}

// type is compared with info.fileType as a plain number, and size with info.size straight after
// recognition.
std::vector<HeaderCase> HeaderCases() {
    return {
        {"AU", Au(24, 1000, 3, 1), 9, 1024, true},
        {"AU of 16-bit stereo, half a frame over", Au(24, 1002, 3, 2), 9, 1026},
        {"AU of ADPCM data", Au(24, 1000, 23, 1), 9, 1024},
        {"AU stating more than a MiB, sized on the device", Au(24, 2 << 20, 3, 1), 9, 0},
        {"AU of encoding 0", Au(24, 1000, 0, 1), 0, 0},
        {"AU of no channel", Au(24, 1000, 3, 0), 0, 0},
        {"AU data before the header's end",
         Header([](Bytes& b) { Text(b, 0, ".snd"), BE(b, 4, 23, 4), BE(b, 8, 1000, 4); }), 0, 0},
        {"AU of unknown length",
         Header([](Bytes& b) { Text(b, 0, ".snd"), BE(b, 4, 24, 4), BE(b, 8, ~0u, 4); }), 0, 0},
        {"BMP", Bmp(54 + 32 * 10, 10, 10, 24), 11, 374, true},
        {"BMP drawn top down", Bmp(54 + 32 * 10, 10, -10, 24), 11, 374, true},
        {"BMP with two bytes of padding", Bmp(54 + 32 * 10 + 2, 10, 10, 24), 11, 376, true},
        {"BMP stating more than its rows", Bmp(5000, 10, 10, 24), 11, 5000},
        {"BMP of more than a MiB, sized on the device", Bmp(54 + 3000 * 1000, 1000, 1000, 24), 11,
         0},
        {"BMP of no width", Bmp(374, 0, 10, 24), 11, 374},
        {"BMP of 7 bits", Bmp(374, 10, 10, 7), 11, 374},
        {"BMP with a V5 header of no pixels",
         Header([](Bytes& b) { Text(b, 0, "BM"), LE(b, 2, 5000, 4), LE(b, 14, 124, 4); }), 11,
         5000},
        {"BMP with a core header",
         Header([](Bytes& b) { Text(b, 0, "BM"), LE(b, 2, 5000, 4), LE(b, 14, 12, 4); }), 0, 0},
        {"CAB",
         Header([](Bytes& b) { Text(b, 0, "MSCF"), LE(b, 8, 9999, 4), LE(b, 24, 0x0103, 2); }), 12,
         9999},
        {"CAB of another version",
         Header([](Bytes& b) { Text(b, 0, "MSCF"), LE(b, 8, 9999, 4), LE(b, 24, 0x0102, 2); }), 0,
         0},
        {"CHM", Chm(510), 14, 0x123456789},
        {"CHM with a wrong header section", Chm(511), 0, 0},
        {"CPT", Header([](Bytes& b) { Text(b, 0, "CPT8FILE"), LE(b, 52, 316, 4); }), 17, 0},
        {"EMF", Emf(108, 2000, 5), 26, 2000},
        {"EMF whose header outgrows it", Emf(108, 100, 5), 0, 0},
        {"EMF of odd length", Emf(108, 2001, 5), 0, 0},
        {"EMF of one record", Emf(108, 2000, 1), 0, 0},
        {"EMF with a nonzero reserved word", Header([](Bytes& b) {
             // The first EMF case's valid header, with byte 58 set.
             b[0] = 1, LE(b, 4, 108, 4), Text(b, 40, " EMF"), LE(b, 48, 2000, 4), LE(b, 52, 5, 4),
             b[58] = 1;
         }),
         0, 0},
        {"HLP", Header([](Bytes& b) {
             // The field at 4, 100 here, lies inside the 4096 at 12 that the case expects as the
             // size. The next case puts 5000 there, past that size, and is refused.
             Raw(b, 0, {0x3F, 0x5F, 3, 0}), LE(b, 4, 100, 4), LE(b, 12, 4096, 4);
         }),
         32, 4096},
        {"HLP smaller than its directory", Header([](Bytes& b) {
             Raw(b, 0, {0x3F, 0x5F, 3, 0}), LE(b, 4, 5000, 4), LE(b, 12, 4096, 4);
         }),
         0, 0},
        {"HLP key before bytes 0xFF", KeyBefore({0x3F, 0x5F, 3, 0}, 0xFF), 0, 0},
        // An icon is measured on the device, where its pictures are read.
        {"ICO of two pictures", Ico(1, {100, 200}), 34, 0},
        {"CUR", Ico(2, {100}), 20, 0},
        {"ICO of no picture", Ico(1, {}), 0, 0},
        {"ICO of 17 pictures", Ico(1, std::vector<uint32_t>(17, 10)), 0, 0},
        {"ICO of more than 1 MiB", Ico(1, {0x100000}), 0, 0},
        {"DOC of an old Word", Header([](Bytes& b) {
             Raw(b, 0, {0xDB, 0xA5, 0x2D, 0}), LE(b, 0x18, 0x300, 4), LE(b, 0x1C, 0x400, 4),
                 LE(b, 292, 1000, 4), LE(b, 296, 30, 2);
         }),
         23, 1536},
        {"DOC of an old Word whose text runs past its end", Header([](Bytes& b) {
             Raw(b, 0, {0xDB, 0xA5, 0x2D, 0}), LE(b, 0x18, 0x300, 4), LE(b, 0x1C, 0x500, 4),
                 LE(b, 292, 1000, 4), LE(b, 296, 30, 2);
         }),
         0, 0},
        {"old Word key before bytes 0xFF", KeyBefore({0xDB, 0xA5, 0x2D, 0}, 0xFF), 0, 0},
        {"MNY", Header([](Bytes& b) { Text(b, 0, "MS"), Text(b, 4, "MSISAM Database"); }), 40,
         0x100000},
        {"MS but no MNY", Header([](Bytes& b) { Text(b, 0, "MS"), Text(b, 4, "MSISAM Databasx"); }),
         0, 0},
        // Sized by the walk over its elements on the device.
        {"MKV, one-byte header length", Mkv({0x9F}, 36), 96, 0},
        {"MKV, two-byte header length", Mkv({0x40, 0x1F}, 37), 96, 0},
        {"MKV, header length byte 0", Mkv({0x00}, 36), 0, 0},
        {"MKV, segment past byte 512", Mkv({0x42, 0x00}, 518), 0, 0},
        {"MRW", Header([](Bytes& b) {
             // A block length of 100 at 4, plus its 8-byte heading, then 10 x 20 pixels of 12
             // bits, which is 300 bytes: 100 + 300 + 8.
             Raw(b, 0, {0, 'M', 'R', 'M'}), BE(b, 4, 100, 4), Raw(b, 8, {0, 'P', 'R', 'D'}),
                 BE(b, 24, 10, 2), BE(b, 26, 20, 2), b[32] = 12;
         }),
         102, 100 + 300 + 8},
        {"MRW without its picture block first", Header([](Bytes& b) {
             Raw(b, 0, {0, 'M', 'R', 'M'}), BE(b, 4, 100, 4), BE(b, 24, 10, 2), BE(b, 26, 20, 2),
                 b[32] = 12;
         }),
         0, 0},
        {"ITL", Header([](Bytes& b) { Text(b, 0, "hdfm"), BE(b, 4, 144, 4), BE(b, 8, 777, 4); }),
         117, 777},
        {"ITL shorter than its header",
         Header([](Bytes& b) { Text(b, 0, "hdfm"), BE(b, 4, 900, 4), BE(b, 8, 777, 4); }), 0, 0},
        {"ITL of no length", Header([](Bytes& b) { Text(b, 0, "hdfm"); }), 0, 0},
        {"ITL key before bytes 0xFF", KeyBefore({'h', 'd', 'f', 'm'}, 0xFF), 0, 0},
        {"icns", Header([](Bytes& b) {
             // The first element, 4992 bytes from byte 8, ends exactly at the stated 5000; with
             // one byte more it outgrows the file.
             Text(b, 0, "icns"), BE(b, 4, 5000, 4), Text(b, 8, "ic08"), BE(b, 12, 4992, 4);
         }),
         122, 5000},
        {"icns whose first element outgrows it", Header([](Bytes& b) {
             Text(b, 0, "icns"), BE(b, 4, 5000, 4), Text(b, 8, "ic08"), BE(b, 12, 4993, 4);
         }),
         0, 0},
        {"icns key before bytes 0xFF", KeyBefore({'i', 'c', 'n', 's'}, 0xFF), 0, 0},
        {"icns too long", Header([](Bytes& b) { Text(b, 0, "icns"), BE(b, 4, 0xA66667, 4); }), 0,
         0},
        {"PST of version 23", Header([](Bytes& b) {
             // The version byte at 10 chooses the size field: 184 for 23 and 168 for 14; the case
             // expects 0x100000 for other versions.
             Text(b, 0, "!BDN"), Text(b, 8, "SM"), b[10] = 23, LE(b, 184, 123456, 4);
         }),
         56, 123456},
        {"PST of version 14", Header([](Bytes& b) {
             Text(b, 0, "!BDN"), Text(b, 8, "SM"), b[10] = 14, LE(b, 168, 65432, 4);
         }),
         56, 65432},
        {"PST of another version",
         Header([](Bytes& b) { Text(b, 0, "!BDN"), Text(b, 8, "SM"), b[10] = 3; }), 56, 0x100000},
        {"PST key before bytes 0xFF", KeyBefore({'!', 'B', 'D', 'N'}, 0xFF), 0, 0},
        {"Flash, version 5", Swf("FWS", 5), 62, 3000},
        {"compressed Flash, version 6", Swf("CWS", 6), 62, 3008},
        {"compressed Flash, version 5", Swf("CWS", 5), 0, 0},
        {"Flash, version 33", Swf("FWS", 33), 0, 0},
        // The walk checks the tables and sizes the font.
        {"TTF, two of four tags known", Ttf(4, {"cmap", "zzzz", "glyf", "yyyy"}), 65, 0},
        {"TTF with a table past the font's end", Ttf(4, {"cmap", "zzzz", "glyf", "yyyy"}, 4), 0, 0},
        {"TTF, one of four tags known", Ttf(4, {"cmap", "zzzz", "xxxx", "yyyy"}), 0, 0},
        {"TTF of no table", Ttf(0, {}), 0, 0},
        {"WMF", Header([](Bytes& b) {
             // Type 1 and a header of 9 words; the size at 6 counts 16-bit words, so 500 words
             // give the 1000 bytes expected.
             Raw(b, 0, {1, 0, 9, 0}), LE(b, 6, 500, 4);
         }),
         70, 1000},
        {"placeable WMF", Placeable(true), 70, 622},
        {"placeable WMF, checksum wrong", Placeable(false), 0, 0},
        {"WPD", Wpd({1, 0x0A, 2, 1}, {0, 2, 5, 0}), 68, 7777},
        {"WPG", Wpd({1, 0x16, 2, 0}, {0, 0, 3, 0}), 69, 7777},
        {"SHW", Wpd({0x0F, 0x0F, 1, 0}, {0, 0, 3, 0}), 61, 7777},
        {"WordPerfect of no known kind", Wpd({1, 0x0A, 2, 1}, {0, 0, 3, 0}), 0, 0},
        {"WAV", Riff("WAVE", "fmt "), 67, 0},
        {"AVI", Riff("avi ", "list"), 10, 0},
        {"ANI", Riff("ACON", "anih"), 4, 0},
        {"CMX", Header([](Bytes& b) {
             Text(b, 0, "RIFF"), Text(b, 8, "CMX1"), Text(b, 20, "{Corel Binary Meta File}");
         }),
         16, 0},
        {"CDR", Riff("cdr8", "vrsn"), 13, 0},
        {"other RIFF", Riff("WEBP", "VP8 "), 59, 0},
        {"mailbox", Header([](Bytes& b) { Text(b, 0, "From someone@example.com"); }), 126, 0},
        {"From: is no mailbox", Header([](Bytes& b) { Text(b, 0, "From: someone"); }), 0, 0},
        {"AIFF", Header([](Bytes& b) { Text(b, 0, "FORM"), Text(b, 8, "AIFF"); }), 80, 0},
        {"FORM of a picture", Header([](Bytes& b) { Text(b, 0, "FORM"), Text(b, 8, "ILBM"); }), 0,
         0},
    };
}

class HeaderAnalysers : public ::testing::Test {
protected:
    // Rebuilds the registry's list before each test, so every test starts from the list
    // ReinitAnalyzeList builds.
    void SetUp() override {
        CRawFileAnalyserListSingle::CreateInstance()->ReinitAnalyzeList(nullptr);
    }
};

}  // namespace

TEST_F(HeaderAnalysers, HeadersGiveTypeAndSize) {
    for (HeaderCase& c : HeaderCases()) {
        SCOPED_TRACE(c.what);
        CRawFileInfo info;
        // Recognise chooses the analyser through the registry's keys and fills info; a null result
        // means no match.
        IRawFileAnalyser* analyser = Recognise(c.header.data(), info);
        if (c.type == 0) {
            EXPECT_EQ(analyser, nullptr);
            continue;
        }
        ASSERT_NE(analyser, nullptr);
        EXPECT_EQ(info.fileType, c.type);
        EXPECT_EQ(info.size, c.size);
        // endProven must match exactly, so a size that no check covers is never reported as whole.
        EXPECT_EQ(info.endProven, c.whole);
    }
}

TEST_F(HeaderAnalysers, NullBuffersMatchNothing) {
    auto* registry = CRawFileAnalyserListSingle::CreateInstance();
    CRawFileInfo info;
    // Each keyed analyser in turn; its key is printed in hex to name the one that fails.
    for (auto& [key, analyser] : registry->GetAnalyserMap(0))
        EXPECT_EQ(analyser->AnalyseBuffer(nullptr, info), 0u) << std::hex << key;
}

// The raw search skips sectors of zeros without asking the analysers of the
// list (the keyed ones are never asked when the first four bytes are zeros).
TEST_F(HeaderAnalysers, NoListedAnalyserTakesASectorOfZeros) {
    // 64 KiB long, so an analyser that reads past the first sector still finds zeros.
    const Bytes zeros(64 * 1024, 0);
    for (IRawFileAnalyser* analyser :
         CRawFileAnalyserListSingle::CreateInstance()->GetAnalyserList(0)) {
        CRawFileInfo info;
        // AnalyseBuffer takes a non-const pointer; the analyser's dynamic type names it if it
        // fails.
        EXPECT_EQ(analyser->AnalyseBuffer(const_cast<uint8_t*>(zeros.data()), info), 0u)
            << typeid(*analyser).name();
    }
}

namespace {

// A file placed at sector 0 of a device, and what GetRawFileSize must return and leave in info.
struct WalkCase {
    const char* what;
    std::function<IRawFileAnalyser*()> make;
    Bytes file;
    uint32_t sectorSize;
    int64_t sectors;  // of the device; the file lies at sector 0
    uint8_t fill;     // what the device holds after the file
    // GetRawFileSize's return: 1 where a case finds a file, 0 where none is found.
    uint32_t answer;
    int64_t size;
    bool whole = false;  // walked to the format's own end
};

template <class Analyser>
std::function<IRawFileAnalyser*()> Make() {
    // Each case gets a fresh analyser, owned by the test's unique_ptr.
    return [] { return new Analyser(); };
}

Bytes Concat(std::initializer_list<std::string> parts) {
    Bytes bytes;
    for (const std::string& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

Bytes Wide(const std::string& text) {
    // Byte-order mark FF FE, then each character as a little-endian 16-bit unit with a zero high
    // byte, which keeps its meaning only for ASCII.
    Bytes bytes = {0xFF, 0xFE};
    for (char c : text)
        bytes.insert(bytes.end(), {uint8_t(c), 0});
    return bytes;
}

// A mailbox of `filler` bytes of text, then `end`; the rest of its last
// 512-byte step is zeros.
Bytes Mailbox(size_t filler, const std::string& end) {
    Bytes bytes = Concat({"From a@example.com Thu Dec 10 12:00:00 2026\n"});
    // The From line is cut or padded with 'm' to `filler` bytes, so the file is filler +
    // end.size() bytes: 700 + 17 = 717.
    bytes.resize(filler, 'm');
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

// A mailbox filling two 512-byte steps, then the next one.
Bytes TwoMailboxes() {
    // 1023 + 1 = 1024 bytes, exactly two steps; the next mailbox starts at 1024, where the case
    // expects the carve to stop.
    Bytes bytes = Mailbox(1023, "\n");
    const Bytes next = Mailbox(600, "\n");
    bytes.insert(bytes.end(), next.begin(), next.end());
    return bytes;
}

// A mailbox whose second message begins the third 512-byte step, after the
// empty line that ends the first.
Bytes MessageOnAStepStart() {
    // The empty line ends at byte 1024 and the next message begins there; the case expects one
    // file of 1024 + 601 = 1625 bytes.
    Bytes bytes = Mailbox(1022, "\n\n");
    const Bytes next = Mailbox(600, "\n");
    bytes.insert(bytes.end(), next.begin(), next.end());
    return bytes;
}

// A Compact Pro archive whose table at 400 has two entries; the last leads
// to an item at 600 whose stored length sits at 900.
Bytes Cpt(bool stored) {
    Bytes b(2048, 0);
    // Writes the key, then 2 at 40, the table offset 400 at 52, the second entry's 600 at 408 and
    // 0 at 632.
    Text(b, 0, "CPT7FILE");
    LE(b, 40, 2, 4);
    LE(b, 52, 400, 4);
    LE(b, 408, 600, 4);
    LE(b, 632, 0, 4);
    // The pair at 992 and 996 gives the expected 1200 + 234 = 1434; without the pair the walk ends
    // at the item's 600.
    if (stored) {
        LE(b, 660, 1000, 4);  // item data from 1000
        LE(b, 664, 50, 4);
        LE(b, 992, 1200, 4);
        LE(b, 996, 234, 4);
    }
    return b;
}

std::vector<WalkCase> WalkCases() {
    // A 16-byte format chunk, then data to the form's stated end.
    Bytes riff = Riff("WAVE", "fmt ");
    // A 16-byte format chunk puts the data chunk at 36. Its length of 964 ends the data at 1008,
    // which matches the form length of 1000 plus the 8-byte RIFF heading.
    LE(riff, 16, 16, 4);
    Text(riff, 36, "data");
    LE(riff, 40, 1008 - 44, 4);
    // A common chunk, then sound data to the form's stated end.
    Bytes aiff = Header([](Bytes& b) {
        // A FORM of 5000 bytes, ending at 5008. COMM holds 18 bytes from 20, so SSND lies at 38
        // and runs to 5008.
        Text(b, 0, "FORM"), BE(b, 4, 5000, 4), Text(b, 8, "AIFF"), Text(b, 12, "COMM"),
            BE(b, 16, 18, 4), Text(b, 38, "SSND"), BE(b, 42, 5008 - 46, 4);
    });
    // The first sector of a file stating 100,000 bytes of samples or 3 MB
    // of pixels.
    Bytes largeRiff = riff;
    LE(largeRiff, 4, 100036, 4);
    LE(largeRiff, 40, 100000, 4);
    // Only the header sector is kept, so the device's fill stands where the stated data would be
    // and the walk stops at 512.
    largeRiff.resize(512);
    Bytes largeBmp = Bmp(54 + 3000 * 1000, 1000, 1000, 24);
    largeBmp.resize(512);
    Bytes aiffAstray = aiff;
    // A COMM length of 19 moves the next chunk off the SSND at 38.
    BE(aiffAstray, 16, 19, 4);
    Bytes htmlEnd = Wide("<HTML><BODY>hello</BODY></HTML>\n");
    Bytes htmlNul = Wide("<HTML><BODY>hello");
    // Padded with 'x', and the device is filled with 'x' as well, so neither an end tag nor a NUL
    // ever appears.
    Bytes htmlLong = Wide("<HTML>");
    htmlLong.resize(512, 'x');
    Bytes htmlNone = Wide("<BODY>hello");
    return {
        {"RIFF to its stated length", Make<FileRIFFAnalyser>(), riff, 512, 8, 0xAB, 1, 1008, true},
        {"RIFF on 4096-byte sectors", Make<FileRIFFAnalyser>(), riff, 4096, 2, 0xAB, 1, 1008, true},
        {"RIFF cut by the device's end", Make<FileRIFFAnalyser>(), riff, 512, 1, 0xAB, 1, 512},
        {"AIFF", Make<CFileAIFAnalyzer>(), aiff, 512, 16, 0xAB, 1, 5008, true},
        {"AIFF header alone before zeros", Make<CFileAIFAnalyzer>(), aiff, 512, 64, 0, 1, 512},
        {"RIFF header alone before 0xFF", Make<FileRIFFAnalyser>(), largeRiff, 512, 256, 0xFF, 1,
         512},
        {"AU", Make<FileAUAnalyser>(), Au(24, 1000, 3, 1), 512, 8, 0xAB, 1, 1024, true},
        {"AU cut by the device's end", Make<FileAUAnalyser>(), Au(24, 1000, 3, 1), 512, 1, 0xAB, 1,
         512},
        {"AU header alone before zeros", Make<FileAUAnalyser>(), Au(24, 100000, 3, 1), 512, 512, 0,
         1, 512},
        {"BMP", Make<FileBMPAnalyser>(), Bmp(54 + 32 * 10, 10, 10, 24), 512, 8, 0xAB, 1, 374, true},
        {"BMP stating more than its rows", Make<FileBMPAnalyser>(), Bmp(5000, 10, 10, 24), 512, 16,
         0xAB, 1, 5000},
        {"BMP header alone before 0xFF", Make<FileBMPAnalyser>(), largeBmp, 512, 8192, 0xFF, 1,
         512},
        {"AIFF whose first chunk leads astray", Make<CFileAIFAnalyzer>(), aiffAstray, 512, 16, 0, 0,
         0},
        {"mailbox ending in a signature separator", Make<FileMboxAnalyser>(),
         Mailbox(1500, "--\n\n\n\n"), 512, 8, 0, 1, 1506},
        {"mailbox ending in an address", Make<FileMboxAnalyser>(),
         Mailbox(700, "<a@example.com>\n\n"), 512, 8, 0, 1, 717},
        {"mailbox of neither end, zeros after it", Make<FileMboxAnalyser>(),
         Mailbox(900, "\nRegards"), 512, 8, 0, 1, 908},
        {"mailbox followed by other bytes", Make<FileMboxAnalyser>(), Mailbox(900, "\nBye\n"), 512,
         8, 0x01, 1, 905},
        {"mailbox followed by 8-bit bytes, then zeros", Make<FileMboxAnalyser>(),
         Mailbox(900, "\nBye\n\n\xBA\xF1\xAD\x9B\xF4\xF7"), 512, 8, 0, 1, 906},
        {"mailbox followed by the next one", Make<FileMboxAnalyser>(), TwoMailboxes(), 512, 8, 0, 1,
         1024},
        {"mailbox whose message begins a step", Make<FileMboxAnalyser>(), MessageOnAStepStart(),
         512, 8, 0, 1, 1625},
        {"mailbox whose text never ends is none", Make<FileMboxAnalyser>(), Mailbox(512, ""), 512,
         0xD000000 / 512 + 8, 'x', 0, 0},
        {"mailbox cut by the device's end", Make<FileMboxAnalyser>(), Mailbox(512, ""), 512, 4, 'x',
         1, 2048},
        {"UTF-16 HTML to its end tag", Make<FileUnicodeHTMAnalyser>(), htmlEnd, 512, 4, 0, 1,
         int64_t(htmlEnd.size()), true},
        {"UTF-16 HTML to its first NUL", Make<FileUnicodeHTMAnalyser>(), htmlNul, 512, 4, 0, 1,
         int64_t(htmlNul.size())},
        {"UTF-16 HTML of no end over 1 MiB", Make<FileUnicodeHTMAnalyser>(), htmlLong, 512,
         0x100000 / 512 + 8, 'x', 1, 0x100002},
        {"UTF-16 text without an HTML tag", Make<FileUnicodeHTMAnalyser>(), htmlNone, 512, 4, 0, 0,
         0},
        {"ICO whose directory places its picture", Make<FileICOAnalyser>(), IcoOfBitmap(16), 512, 8,
         0xAB, 1, 1150, true},
        {"ICO whose picture is of another width", Make<FileICOAnalyser>(), IcoOfBitmap(17), 512, 8,
         0xAB, 1, 1150},
        {"ICO cut by the device's end", Make<FileICOAnalyser>(), IcoOfBitmap(16), 512, 2, 0xAB, 1,
         1024},
        {"ICO of a PNG whose chunks hold", Make<FileICOAnalyser>(), IcoOfPng(0), 512, 8, 0xAB, 1,
         int64_t(IcoOfPng(0).size()), true},
        {"ICO of a PNG whose data fails its CRC", Make<FileICOAnalyser>(), IcoOfPng(1), 512, 8,
         0xAB, 1, int64_t(IcoOfPng(1).size())},
        {"Compact Pro from its stored length", Make<FileCPTAnalyser>(), Cpt(true), 512, 8, 0, 1,
         1434},
        {"Compact Pro ending with its last item", Make<FileCPTAnalyser>(), Cpt(false), 512, 8, 0, 1,
         600},
        {"Compact Pro whose table lies past the device", Make<FileCPTAnalyser>(),
         Header([](Bytes& b) { Text(b, 0, "CPT7FILE"), LE(b, 52, 0x7FFFFFFF, 4); }), 512, 4, 0, 0,
         0},
    };
}

}  // namespace

TEST(HeaderWalks, MeasureTheFileOnTheDevice) {
    for (WalkCase& c : WalkCases()) {
        SCOPED_TRACE(c.what);
        FilledDevice device(c.file, c.sectorSize, c.sectors, c.fill);
        std::unique_ptr<IRawFileAnalyser> analyser(c.make());
        CRawFileInfo info;
        // GetRawFileSize reads through the device, which holds the file at sector 0 and c.fill
        // after it, up to c.sectors sectors.
        EXPECT_EQ(analyser->GetRawFileSize(info, &device), c.answer);
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(info.endProven, c.whole);
    }
}

namespace {

// Sum of big-endian 32-bit words, the last one zero-padded, wrapping at 2^32. For example, the
// maxp table 00 00 50 00 00 03 sums to 0x00005000 + 0x00030000 = 0x00035000.
uint32_t TableChecksum(const Bytes& table) {
    uint32_t sum = 0;
    for (size_t at = 0; at < table.size(); at += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = word << 8 | (at + k < table.size() ? table[at + k] : 0);
        sum += word;
    }
    return sum;
}

// A small TrueType font: its directory, then a glyph table long enough to take
// the font past its first sector, head and maxp, each with its checksum.
Bytes Font() {
    // Version 1.0, the head magic at 12 and 2048 units per em at 18; the checksum adjustment stays
    // zero.
    Bytes head(54, 0);
    BE(head, 0, 0x00010000, 4);
    BE(head, 12, 0x5F0F3CF5, 4);
    BE(head, 18, 2048, 2);
    // 1001 bytes of a repeating pattern, not zeros, and of odd length, so padding follows the
    // table.
    Bytes glyf(1001);
    for (size_t i = 0; i < glyf.size(); ++i)
        glyf[i] = uint8_t(i * 7 + 1);
    const std::vector<std::pair<std::string, Bytes>> tables = {
        {"glyf", glyf}, {"head", head}, {"maxp", {0, 0, 0x50, 0, 0, 3}}};
    // A 60-byte directory, then the tables in order. Each starts at the font's length so far and
    // is padded to 4: glyf at 60, head at 1064, maxp at 1120, 1128 bytes in all.
    Bytes font(12 + 16 * tables.size(), 0);
    BE(font, 0, 0x00010000, 4);
    BE(font, 4, tables.size(), 2);
    for (size_t i = 0; i < tables.size(); ++i) {
        const auto& [tag, data] = tables[i];
        const size_t record = 12 + 16 * i;
        Text(font, record, tag);
        BE(font, record + 4, TableChecksum(data), 4);
        BE(font, record + 8, font.size(), 4);
        BE(font, record + 12, data.size(), 4);
        font.insert(font.end(), data.begin(), data.end());
        font.resize((font.size() + 3) / 4 * 4, 0);
    }
    return font;
}

// The start of the vector drawing that gives its length at byte 1100; the
// drawing is 1152 bytes longer than that.
Bytes LengthFormDrawing(uint32_t length) {
    // 1104 bytes of 'A' after the four-byte key, with the 32-bit length at 1100.
    Bytes start(1104, 'A');
    Raw(start, 0, {0xCD, 0x01, 0x00, 0x00});
    LE(start, 1100, length, 4);
    return start;
}

}  // namespace

TEST(LoneHeaders, MakeNoFileWhileWholeFilesBesideThemAreCarved) {
    constexpr uint32_t kSector = 512;
    // Past the drawing analyser's 10 MiB bound, so that a walk that never
    // finds its end reaches it.
    constexpr uint32_t kSectors = 24 * 2048;
    const Bytes font = Font();
    struct Case {
        const char* what;
        uint32_t sector;
        Bytes file;
        int64_t carvedSize;  // 0: no file starts there
    };
    // The first-sector case keeps the font's directory but leaves random bytes where its tables
    // should be.
    const std::vector<Case> cases = {
        {"a whole font", 8, font, int64_t(font.size())},
        {"a font's first sector alone", 40, Bytes(font.begin(), font.begin() + kSector), 0},
        {"a drawing whose header gives its length", 80, LengthFormDrawing(3000), 1152 + 3000},
        {"a drawing header with a length past the bound", 120, LengthFormDrawing(0x00F00000), 0},
        {"a drawing text that never ends", 160, {'<', 's', 'v', 'g', ' '}, 0},
    };
    // One carve over 49152 sectors of 512 bytes, 24 MiB.
    const auto carved = CarveCasesInRandomBytes(kSector, kSectors, cases);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = carved.find(c.sector);
        if (c.carvedSize == 0) {
            // The message is built only when the expectation fails, that is, when found is a real
            // entry, so found->second is valid there.
            EXPECT_EQ(found, carved.end()) << found->second.size << " bytes";
            continue;
        }
        ASSERT_NE(found, carved.end());
        EXPECT_EQ(found->second.size, c.carvedSize);
    }
}
