// The streaming members' end rules, fed sector by sector as the raw search
// feeds them, and the device walks of their header analysers.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "AEPMembers.h"
#include "ArchiveMembers.h"
#include "CameraRawMembers.h"
#include "ChainMembers.h"
#include "ContainerMembers.h"
#include "DocumentTestSupport.h"
#include "DrawingAnalysers.h"
#include "GZMembers.h"
#include "HeaderFieldMembers.h"
#include "MDBMembers.h"
#include "MediaMembers.h"
#include "PictureMembers.h"
#include "RTFMembers.h"
#include "RawTestSupport.h"
#include "SVGMembers.h"
#include "ZeroTailMembers.h"

using namespace harbex::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters of `text` as bytes, with no terminating zero, so text pieces can be joined
// to binary pieces with the operator below.
Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Joins two byte runs. `a` is taken by value, so the left operand stays untouched and a new buffer
// comes back, which lets whole files be written as sums of pieces.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Trailing zero bytes of a sector, counted in words as the raw search does.
uint32_t TrailingZeros(const uint8_t* sector, uint32_t size) {
    // Counts in 4-byte words back from the sector's end, at most 8 words, and stops at the first
    // word with any nonzero byte, so the result is a multiple of 4 from 0 to 32. For example, a
    // 512-byte sector whose last 10 bytes are zero gives 8: the last two words are zero and the
    // third has two nonzero bytes. `size` must be at least 32.
    uint32_t zeros = 0;
    for (uint32_t word = 1;
         word <= 8 && (sector[size - 4 * word] | sector[size - 4 * word + 1] |
                       sector[size - 4 * word + 2] | sector[size - 4 * word + 3]) == 0;
         ++word) {
        zeros += 4;
    }
    return zeros;
}

// What one streamed record came to, kept so the cases can read it after the record itself is gone.
struct Streamed {
    int answer = 0;  // of the last call
    int64_t size = 0;
    long long sector = -1;  // where the walk ended
    std::string name;
    // Set only when the record ended without a size and was handed over. It holds whichever
    // analyser the record held after WillBeRemove.
    IRawFileAnalyser* handedTo = nullptr;
};

// Feeds `file` (then `after`, then zeros) to a record of `analyser`, one
// sector at a time with the whole image in memory, until the record ends.
Streamed Stream(IRawFileAnalyser& analyser, const Bytes& file, uint32_t sectorSize,
                const Bytes& after = {}) {
    // The file and whatever the case puts after it form one contiguous image in memory.
    Bytes image = file + after;
    // Rounds the image down to whole sectors, adds four sectors and then 4096 more bytes, all
    // zero. A 1306-byte file on 512-byte sectors gives (2 + 4) * 512 + 4096 = 7168 bytes.
    image.resize((image.size() / sectorSize + 4) * sectorSize + 4096, 0);
    // The last 4096 bytes are left out of the count, so they are never streamed as sectors but
    // still lie in the buffer after the last one. The 7168-byte image above streams 6 sectors.
    const long long sectors = static_cast<long long>((image.size() - 4096) / sectorSize);
    Streamed result;
    CRawFileInfo probe;
    // A header the analyser refuses leaves answer 0 and size 0, which the cases that expect no
    // file accept.
    if (analyser.AnalyseBuffer(image.data(), probe) != 1)
        return result;
    // The record comes from the analyser under test and is owned here. Its type and back-link are
    // copied from the probe, as the raw search sets them before streaming.
    std::unique_ptr<CRawFileInfo> record(analyser.CreateRawFileInfo());
    record->fileType = probe.fileType;
    record->analyser = &analyser;
    CRawFileInfo::SearchContext context;
    // Every sector sees the whole image as its window, so a record may read on past its own
    // sector.
    context.windowEnd = sectors;
    for (long long s = 0; s < sectors; ++s) {
        uint8_t* sector = image.data() + s * sectorSize;
        // Set for each sector from that sector's own last bytes; rules that end a file at a zero
        // tail read it here.
        context.trailingZeroBytes = TrailingZeros(sector, sectorSize);
        // An answer of 1 ends the record. Any other answer goes on to the next sector, and if no
        // sector gives 1 the end sector stays -1.
        result.answer = record->CalcRawSize(sector, int(sectorSize), s, context);
        if (result.answer == 1) {
            result.sector = s;
            break;
        }
    }
    result.size = record->size;
    result.name = record->GetRawFileName();
    // A record that ended without a size is passed on as the raw search does, with no device and
    // position -1. The analyser it holds afterwards is kept, so the cases can see where it went.
    if (result.answer == 1 && record->size <= 0) {
        record->WillBeRemove(nullptr, -1);
        result.handedTo = record->analyser;
    }
    return result;
}

// Compresses `data` into one gzip member. Window bits of 16 + MAX_WBITS make zlib write the gzip
// header and trailer, and a buffer of compressBound plus 64 bytes leaves room for them in the
// single Z_FINISH call. With `damage`, the byte at the middle of the member is inverted.
Bytes Gzip(const Bytes& data, bool damage = false) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(compressBound(uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // total_out is the member's length. The buffer is cut to it so that no slack bytes follow the
    // member.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (damage)
        out[out.size() / 2] ^= 0xFF;
    return out;
}

// A gzip member with its header's system byte and flags replaced.
Bytes GzipMarked(const Bytes& data, uint8_t system, uint8_t flags = 0) {
    // Byte 3 of a gzip header holds its flags and byte 9 its operating system. The deflate data
    // and the trailer are left as they are, so only the header changes.
    Bytes gz = Gzip(data);
    gz[3] = flags;
    gz[9] = system;
    return gz;
}

// A block with "ustar" where a header has it and random bytes elsewhere.
Bytes TarLure() {
    // Byte 10 lies in the name field of a tar header. Inverting some of its bits leaves the
    // "ustar" magic in place but changes bytes that the stored sum covers.
    Bytes block = TarEntry("a", 100);
    block[10] ^= 0x41;
    return block;
}

// An archive whose second entry's data lies past the device's end.
Bytes TarCut() {
    // The second entry announces 3000 bytes of data but is cut to its first block, so the archive
    // stops inside that entry's data.
    Bytes second = TarEntry("b", 3000);
    second.resize(512);
    return TarEntry("a", 100) + second;
}

// The low half of the CRC-32 of a RAR block header, stored in its first two bytes.
void SetRarHeaderCrc(Bytes& block) {
    // RAR 4 takes the CRC-32 of each block header from byte 2 onward and stores its low 16 bits
    // little-endian in bytes 0 and 1. The block must be complete before this is called.
    const uLong crc = crc32(0, block.data() + 2, uInt(block.size() - 2));
    block[0] = uint8_t(crc);
    block[1] = uint8_t(crc >> 8);
}

// A RAR 4 archive of stored members of `sizes` bytes, their CRCs holding.
Bytes Rar(const std::vector<size_t>& sizes, bool withEnd = true) {
    // The main archive header has type 0x73 at byte 2 and header size 13 in bytes 5 and 6, with
    // zero flags and reserved fields. The 7-byte RAR 4 marker is placed before it.
    Bytes main = {0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
    SetRarHeaderCrc(main);
    Bytes rar = Of("Rar!") + Bytes{0x1A, 0x07, 0x00} + main;
    for (size_t n = 0; n < sizes.size(); ++n) {
        // Each member gets its own fill byte, so members of equal size still differ.
        const Bytes data(sizes[n], uint8_t(0x70 + n));
        const uLong dataCrc = crc32(0, data.data(), uInt(data.size()));
        // A file header of type 0x74 with flags 0x8000 and header size 33. The packed and unpacked
        // sizes are written equal, and only their low three bytes, so each member must be under 16
        // MiB. With the host byte, the CRC, the time, version 20, method 0x30, name length 1, the
        // attributes and a one-letter name, the parts add to 7 + 8 + 1 + 4 + 13 = 33.
        Bytes head = {0, 0, 0x74, 0, 0x80, 33, 0};
        for (int k = 0; k < 2; ++k)
            head.insert(head.end(), {uint8_t(data.size()), uint8_t(data.size() >> 8),
                                     uint8_t(data.size() >> 16), 0});
        head.push_back(2);  // host system
        for (int k = 0; k < 4; ++k)
            head.push_back(uint8_t(dataCrc >> (8 * k)));
        head = head + Bytes{0, 0, 0x21, 0x58, 20, 0x30, 1, 0, 0x20, 0, 0, 0, uint8_t('a' + n)};
        SetRarHeaderCrc(head);
        rar = rar + head + data;
    }
    if (withEnd)
        rar = rar + Bytes{0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
    return rar;
}

// A song of one track of `trackBytes` bytes: a note, a text event filling
// the track, and the end of the track.
Bytes Midi(size_t trackBytes) {
    // A MIDI header chunk of length 6 (format 1, one track, 96 ticks per quarter note), then the
    // track chunk id. The track length is a 4-byte big-endian field with only its low two bytes
    // set, so `trackBytes` must be under 65536. The bytes before the track data are 14 + 8 = 22,
    // which is why a 1000-byte file is Midi(1000 - 22).
    Bytes midi = Of("MThd") + Bytes{0, 0, 0, 6, 0, 1, 0, 1, 0, 96} + Of("MTrk");
    midi = midi + Bytes{0, 0, uint8_t(trackBytes >> 8), uint8_t(trackBytes)};
    // The track holds a 4-byte note-on event, a 5-byte text meta event head whose length is a
    // two-byte variable-length number, and the 4-byte end of track. Two such bytes hold 128 to
    // 16383, so the text must fall in that range. Midi(978) gives 978 - 13 = 965 bytes of text.
    const size_t text = trackBytes - 4 - 5 - 4;  // a length of two bytes
    return midi + Bytes{0, 0x90, 0x40, 0x40} +
           Bytes{0, 0xFF, 0x01, uint8_t(0x80 | text >> 7), uint8_t(text & 0x7F)} +
           Bytes(text, 'a') + Bytes{0, 0xFF, 0x2F, 0};
}

// Header-type flags of an Ogg page: the beginning and the end of a logical stream.
constexpr uint8_t kOggFirst = 0x02;
constexpr uint8_t kOggLast = 0x04;

// Page `sequence` of `body` bytes of logical stream `serial`, marked with
// `flags`.
Bytes OggPage(size_t body, uint8_t flags = 0, uint8_t serial = 1, uint8_t sequence = 0) {
    // Builds the 27-byte page header: "OggS", version 0, the flags, and 20 zero bytes for granule,
    // serial, sequence and checksum, of which only the low bytes of serial (byte 14) and sequence
    // (byte 18) are set. The lacing table then holds 255 for each full segment and the remainder
    // last. A page is therefore 27 + segments + body bytes: a body of 100 gives 128, 600 gives
    // 630, 900 gives 931, and 3000 gives 3039.
    Bytes page = Of("OggS") + Bytes{0, flags} + Bytes(20, 0);
    page[14] = serial;
    page[18] = sequence;
    page.push_back(uint8_t((body + 254) / 255));
    for (size_t left = body; left > 0;) {
        const size_t lace = std::min<size_t>(left, 255);
        page.push_back(uint8_t(lace));
        left -= lace;
    }
    page = page + Bytes(body, 0x33);
    // The checksum covers the whole page with its own 4-byte field counted as zero. The three
    // calls run over the bytes before that field, four zero bytes in its place, and everything
    // after it, each carrying the running sum on. The result is stored little-endian in bytes 22
    // to 25.
    static constexpr uint8_t kZeros[4] = {};
    CCRC crc;
    uint32_t sum = crc.RunCRC32(page.data(), 22, 0x04C11DB7);
    sum = crc.RunCRC32(kZeros, 4, 0x04C11DB7, sum);
    sum = crc.RunCRC32(page.data() + 26, page.size() - 26, 0x04C11DB7, sum);
    for (int k = 0; k < 4; ++k)
        page[22 + size_t(k)] = uint8_t(sum >> (8 * k));
    return page;
}

// A section filled with 0x21, with the 12-byte signature at offset 4 and its own length as a
// 64-bit little-endian value at offset 196. `length` must be at least 204.
Bytes OneSection(size_t length) {
    Bytes section(length, 0x21);
    std::memcpy(section.data() + 4, ZizEdoza::kOneSignature, 12);
    for (int k = 0; k < 8; ++k)
        section[196 + size_t(k)] = uint8_t(uint64_t(length) >> (8 * k));
    return section;
}

// A first 4096-byte page holding a fixed 16-byte mark and "DOCUMENT", then one object whose
// 16-byte mark opens a 64-byte head with the data length little-endian at offset 24, then 100 more
// bytes. Indd(100) is 4096 + 164 + 100 = 4360 bytes, which the case expects rounded up to the next
// 4096-byte page, 8192.
Bytes Indd(uint32_t objectBytes) {
    Bytes indd = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5,
                  0xBD, 0x31, 0xEF, 0xE7, 0xFE, 0x74, 0xB7, 0x1D};
    indd = indd + Of("DOCUMENT");
    indd.resize(4096, 0);
    indd[280] = 1;  // the first data page
    Bytes object = {0xDE, 0x39, 0x39, 0x79, 0x51, 0x88, 0x4B, 0x6C,
                    0x8E, 0x63, 0xEE, 0xF8, 0xAE, 0xE0, 0xDD, 0x38};
    object.resize(64 + objectBytes, 0x44);
    for (int k = 0; k < 4; ++k)
        object[24 + size_t(k)] = uint8_t(objectBytes >> (8 * k));
    return indd + object + Bytes(100, 0x55);
}

// Writes the low `bytes` bytes of `value`, most significant first.
Bytes BigEndian(uint64_t value, int bytes) {
    Bytes out;
    for (int k = bytes - 1; k >= 0; --k)
        out.push_back(uint8_t(value >> (8 * k)));
    return out;
}

// An MXF packet of `value` under a key whose byte 13 is `kind` (2 header,
// 3 body, 4 footer partition, 0x11 random index; 0x0D other data), its
// length in a 4-byte field, or a 9-byte one when `longLength`.
Bytes MxfPacket(uint8_t kind, const Bytes& value, bool longLength = false) {
    // The length takes the long BER form: 0x83 and three length bytes, or 0x88 and eight. The
    // value's size must fit the width chosen.
    Bytes key = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                 0x0D, 0x01, 0x02, 0x01, 0x01, kind, 0x04, 0x00};
    const Bytes length = longLength ? Bytes{0x88} + BigEndian(value.size(), 8)
                                    : Bytes{0x83} + BigEndian(value.size(), 3);
    return key + length + value;
}

// A partition pack value is 8 fixed bytes, then three big-endian 8-byte offsets (this partition,
// the previous one and the footer), then 56 zero bytes. That makes 88 bytes, so each partition
// packet is 16 + 4 + 88 = 108 bytes.
Bytes MxfPartition(uint8_t kind, uint64_t self, uint64_t previous, uint64_t footer) {
    return MxfPacket(kind, Bytes{0, 1, 0, 3, 0, 0, 0, 1} + BigEndian(self, 8) +
                               BigEndian(previous, 8) + BigEndian(footer, 8) + Bytes(56, 0));
}

// An MXF file as a writer lays it out: header partition and metadata, a
// body partition and its essence, the footer partition (`footerAt` is where
// the header says it lies; 0: where it does), and the random index pack.
Bytes Mxf(uint64_t footerAt = 0) {
    // The metadata packet is 16 + 4 + 300 = 320 bytes and each essence packet 16 + 9 + 2000 = 2025
    // bytes. So the body partition starts at 108 + 320 = 428, and the footer at 428 + 108 + 2 *
    // 2025 = 4586.
    const Bytes metadata = MxfPacket(0x0D, Bytes(300, 0x21));
    const Bytes essence = MxfPacket(0x0D, Bytes(2000, 0x33), true);
    const uint64_t header = MxfPartition(2, 0, 0, 0).size() + metadata.size();
    const uint64_t footer = header + MxfPartition(3, 0, 0, 0).size() + 2 * essence.size();
    // Every partition records `said` as the footer's offset. It disagrees with where the footer is
    // written only when `footerAt` is nonzero and differs from it.
    const uint64_t said = footerAt != 0 ? footerAt : footer;
    const Bytes body = MxfPartition(3, header, 0, said) + essence + essence;
    Bytes index;
    // Each of the three index entries is a 4-byte id of 1 and an 8-byte offset. The pack then ends
    // with its own total length, 16 + 4 + 36 + 4 = 60 bytes, so a default file is 4586 + 108 + 60
    // = 4754 bytes.
    for (const uint64_t offset : {uint64_t{0}, header, footer})
        index = index + BigEndian(1, 4) + BigEndian(offset, 8);
    index = index + BigEndian(16 + 4 + index.size() + 4, 4);
    return MxfPartition(2, 0, 0, said) + metadata + body + MxfPartition(4, footer, header, said) +
           MxfPacket(0x11, index);
}

// A disk image of `blocks` 512-byte blocks of data and its trailer.
Bytes DiskImage(size_t blocks) {
    // `blocks` 512-byte blocks that begin with a bzip2 stream header, followed by a 512-byte
    // trailer: "koly", 490 bytes of 0x01, then zeros. `blocks` must be at least 1.
    Bytes image = Of("BZh11AY&SY") + Bytes(blocks * 512 - 10, 0x3C);
    Bytes trailer = Of("koly") + Bytes(490, 0x01);
    trailer.resize(512, 0);
    return image + trailer;
}

// A 604-byte book with "BOOKMOBI" at offset 60 and a big-endian record count of 3 at 74. The
// offset 600 goes in the last record's entry at 70 + 3 * 8 = 94, and the 4-byte end mark sits at
// 600, so the file ends right after it.
Bytes Mobi() {
    Bytes book(700, 0x4B);
    std::memcpy(book.data() + 60, "BOOKMOBI", 8);
    const uint8_t count[4] = {0, 0, 0, 3};
    std::memcpy(book.data() + 74, count, 4);
    const uint8_t last[4] = {0, 0, 0x02, 0x58};  // the last record at 600
    std::memcpy(book.data() + 70 + 3 * 8, last, 4);
    const uint8_t end[4] = {0xE9, 0x8E, 0x0D, 0x0A};
    std::memcpy(book.data() + 600, end, 4);
    book.resize(604);
    return book;
}

// The 4-character tag, then the size as a 32-bit little-endian value with only its low two bytes
// written, then 0x4C filler up to `size`, which must be at least 8. The case's three blocks add to
// 52 + 100 + 300 = 452.
Bytes MlvBlock(const char* tag, uint32_t size) {
    Bytes block = Of(tag) + Bytes{uint8_t(size), uint8_t(size >> 8), 0, 0};
    block.resize(size, 0x4C);
    return block;
}

// A main chunk with id 0x4D4D and its length as a 32-bit little-endian value (low two bytes
// written), filled to that length, with 0x3D 0x3D at offsets 16 and 17. `length` must exceed 17.
Bytes Scene3ds(uint32_t length) {
    Bytes scene = {0x4D, 0x4D, uint8_t(length), uint8_t(length >> 8), 0, 0};
    scene.resize(length, 0x33);
    scene[16] = 0x3D;
    scene[17] = 0x3D;
    return scene;
}

// The header text padded with 0x53 to 100 bytes, with `stated` as a 32-bit big-endian size at
// offset 84. The text must be shorter than 84 bytes.
Bytes StuffIt(const char* header, uint32_t stated) {
    Bytes sit = Of(header);
    sit.resize(100, 0x53);
    for (int k = 0; k < 4; ++k)
        sit[84 + size_t(k)] = uint8_t(stated >> (24 - 8 * k));
    return sit;
}

// An Access database: its header page and `pages` data pages.
Bytes Database(int pages, const char* engine = "Jet") {
    // The header page starts with 0 1 0 0 and the text "Standard <engine> DB" ending in a zero,
    // and is filled to 4096 bytes. Each data page starts with a byte cycling from 1 to 5 and then
    // a 1. Database(4) is 5 * 4096 bytes.
    Bytes db = Bytes{0, 1, 0, 0} + Of("Standard ") + Of(engine) + Of(" DB") + Bytes{0};
    db.resize(4096, 0x21);
    for (int page = 0; page < pages; ++page) {
        Bytes data(4096, uint8_t(0x30 + page));
        data[0] = uint8_t(1 + page % 5);
        data[1] = 1;
        db = db + data;
    }
    return db;
}

// An After Effects project: a form of `formBytes` bytes after its 8-byte
// header, then an optional XMP packet.
Bytes Project(uint32_t formBytes, const std::string& packet = "") {
    // "RIFX" with a big-endian form size, then "Egg!". The form runs to 8 + formBytes bytes in
    // all, and the packet text follows it with no terminator.
    Bytes aep = Of("RIFX") + Bytes{uint8_t(formBytes >> 24), uint8_t(formBytes >> 16),
                                   uint8_t(formBytes >> 8), uint8_t(formBytes)};
    aep = aep + Of("Egg!");
    aep.resize(8 + formBytes, 0x45);
    return aep + Of(packet);
}

// A CRW of `bytes` bytes whose closing table mark (record id `id`) lies
// `tail` bytes before its end.
Bytes CanonRaw(size_t bytes, uint8_t id, size_t tail) {
    // A header of "II", a length field and "HEAPCCDR", filled with 0x43 to `bytes`. The 6-byte
    // mark {0x07, 0x28, id, 0, 0, 0} is then written starting `tail` bytes before the end, so
    // `tail` must be at least 6.
    Bytes crw = Of("II") + Bytes{0x1A, 0, 0, 0} + Of("HEAPCCDR") + Bytes{2, 0};
    crw.resize(bytes, 0x43);
    const Bytes mark = {0x07, 0x28, id, 0, 0, 0};
    std::copy(mark.begin(), mark.end(), crw.end() - long(tail));
    return crw;
}

// An X3F of `bytes` bytes whose directory ("SECd", five entries and the
// link to it) closes the file.
Bytes SigmaRaw(size_t bytes) {
    // The directory starts at `bytes` - 76: "SECd", four bytes, an entry count of 5 as a 32-bit
    // little-endian value, then 0x11 filler. SigmaRaw(2 * 512 + 72) puts it at byte 1020, the last
    // word of sector 1.
    Bytes x3f = Of("FOVb") + Bytes(bytes - 4 - 76, 0x58);
    Bytes directory = Of("SECd") + Bytes{0, 0, 2, 0, 5, 0, 0, 0};
    directory.resize(76, 0x11);
    return x3f + directory;
}

// One end-rule case for Stream: the file, its sector size, the bytes laid after it and the
// expected outcome.
struct StreamCase {
    const char* what;
    std::function<IRawFileAnalyser*()> make;
    Bytes file;
    uint32_t sectorSize;
    Bytes after;
    int64_t size;         // 0: ended without a size
    long long endSector;  // -1: not checked
};

// Returns a factory that makes a fresh analyser on each call, so the cases share no state; the
// caller owns what it returns.
template <class Analyser>
std::function<IRawFileAnalyser*()> Make() {
    return [] { return new Analyser(); };
}

std::vector<StreamCase> StreamCases() {
    // Gzip gives the same output for the same input, so the expected sizes below come from
    // compressing this text again.
    const Bytes shortText = Of(std::string(3000, 'q'));
    // A directory entry of type '5', a 700-byte entry and an empty one, then the two zero blocks
    // that end an archive. Entries of size 0 must not end the walk.
    const Bytes tar =
        TarEntry("dir/", 0, '5') + TarEntry("dir/a", 700) + TarEntry("dir/b", 0) + Bytes(1024, 0);
    // Unescaped, the text is {\rtf1{\fonttbl{\f0 A;}}\{ not a group \\{\b bold}{\*\pict\bin3
    // }}{}done}. When counting braces, "\{" is escaped, "\\" is a backslash so the brace after it
    // opens a group, and the three bytes "}}{" after "\bin3 " are binary data. The final brace
    // brings the depth back to zero, all within sector 0.
    const Bytes rtf =
        Of("{\\rtf1{\\fonttbl{\\f0 A;}}\\{ not a group \\\\{\\b bold}"
           "{\\*\\pict\\bin3 }}{}done}");
    // 978 track bytes plus the 22 bytes before them make a song of 1000 bytes.
    const Bytes midi = Midi(1000 - 22);
    // The last block's length, 100 as a 32-bit little-endian value, is followed by four zero bytes
    // and exactly 100 data bytes, so the file ends where that block's data ends.
    const Bytes ngrr = Of("-IN-") + Bytes(56, 1) + Of("data") + Bytes(12, 0) + Bytes{100, 0, 0, 0} +
                       Bytes(4, 0) + Bytes(100, 7);
    // The size at offset 124 is 32-bit little-endian. The bytes written stop at 200, yet the case
    // expects the size from the field alone.
    Bytes dbx = {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F,
                 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0};
    dbx.resize(200, 0x31);
    dbx[124] = 0x88;
    dbx[125] = 0x13;  // 5000
    dbx[126] = dbx[127] = 0;
    // A header stating size 0 followed by 12 bytes; the case expects the file to end right after
    // them.
    const Bytes sitx = StuffIt("StuffIt!", 0) + Bytes{0x02, 0xD7, 0x0A, 0x19, 0x98, 0xF6,
                                                      0x42, 0x88, 0x11, 0x11, 0x11, 0x11};
    const Bytes damaged = Gzip(shortText, true);
    const Bytes svg =
        Of("<?xml version=\"1.0\"?>\n<svg width=\"1\">") + Bytes(900, ' ') + Of("</svg>\n");
    // In the zero-tail HTML case, 1306 bytes end inside sector 2 (bytes 1024 to 1535). Both
    // closing HTML texts are 6 + 900 + 10 = 916 bytes and stop before the "\r\n\t" or zeros that
    // follow. The Ogg case adds 128 + 630 + 3039 bytes, and OneNote's two sections add to 550. The
    // padded TAR cases fill one 10240-byte record, and the 3D Studio scene ends at sector 0 by its
    // stated length.
    return {
        {"a one-sector text ends in its header sector",
         Make<ZizEdoza::PSAFE3Analyser>(),
         Of("PWS3") + Bytes(32, 0x41) + Bytes{0x00, 0x08, 0x00, 0x00} + Bytes(60, 0x41),
         512,
         {},
         100,
         0},
        {"a zero-tail text ends after its last byte",
         Make<ZizEdoza::HTMLAnalyser>(),
         Of("<html>") + Bytes(1300, 'x'),
         512,
         {},
         1306,
         2},
        {"gzip whose size field ends in zero bytes", Make<ZizEdoza::GZAnalyzer>(), Gzip(shortText),
         512, Bytes(600, 0), int64_t(Gzip(shortText).size()), -1},
        {"gzip followed by random bytes", Make<ZizEdoza::GZAnalyzer>(), Gzip(shortText), 4096,
         Bytes(5000, 0x9C), int64_t(Gzip(shortText).size()), -1},
        {"gzip of an unknown system, as Python writes it", Make<ZizEdoza::GZAnalyzer>(),
         GzipMarked(shortText, 255), 512, Bytes(700, 0x9C), int64_t(Gzip(shortText).size()), -1},
        {"gzip of system 14", Make<ZizEdoza::GZAnalyzer>(), GzipMarked(shortText, 14), 512,
         Bytes(700, 0x9C), int64_t(Gzip(shortText).size()), -1},
        {"gzip with a reserved flag is no gzip",
         Make<ZizEdoza::GZAnalyzer>(),
         GzipMarked(shortText, 3, 0x20),
         512,
         {},
         0,
         -1},
        {"gzip damaged in its first sectors is no file",
         Make<ZizEdoza::GZAnalyzer>(),
         damaged,
         512,
         {},
         0,
         -1},
        {"TAR to its end blocks, past entries of size 0", Make<ZizEdoza::TARAnalyser>(), tar, 512,
         Bytes(4096, 0xEE), int64_t(tar.size()), -1},
        {"TAR on 4096-byte sectors", Make<ZizEdoza::TARAnalyser>(), tar, 4096, Bytes(4096, 0xEE),
         int64_t(tar.size()), -1},
        {"TAR with the zeros that fill its last record", Make<ZizEdoza::TARAnalyser>(),
         tar + Bytes(10240 - tar.size(), 0), 512, Bytes(4096, 0xEE), 10240, -1},
        {"TAR filled to its record on 4096-byte sectors", Make<ZizEdoza::TARAnalyser>(),
         tar + Bytes(10240 - tar.size(), 0), 4096, Bytes(4096, 0xEE), 10240, -1},
        {"RAR without an end block waits",
         Make<ZizEdoza::RARAnalyser>(),
         Rar({100}, false),
         512,
         {},
         0,
         -1},
        {"RTF to its balancing brace", Make<ZizEdoza::RTFAnalyser>(), rtf, 512, Bytes(300, 0xEE),
         int64_t(rtf.size()), 0},
        {"RTF and its closing line break",
         Make<ZizEdoza::RTFAnalyser>(),
         rtf + Of("\r\n"),
         512,
         {},
         int64_t(rtf.size()) + 2,
         0},
        {"RTF whose braces never balance ends at the zeros",
         Make<ZizEdoza::RTFAnalyser>(),
         Of("{\\rtf1{\\b open") + Bytes(700, 'w'),
         512,
         {},
         714,
         1},
        {"MIDI of 1000 bytes", Make<ZizEdoza::MIDAnalyser>(), midi, 512, Bytes(600, 0xEE), 1000, 1},
        {"Ogg to its last page", Make<Zorado::OGGAnalyser>(),
         OggPage(100, kOggFirst) + OggPage(600, 0, 1, 1) + OggPage(3000, kOggLast, 1, 2), 512,
         Bytes(600, 0xEE), 27 + 1 + 100 + 27 + 3 + 600 + 27 + 12 + 3000, -1},
        {"SVG ends with its last partial sector",
         Make<Zorado::SVGAnalyser>(),
         svg,
         512,
         {},
         int64_t(svg.size()),
         1},
        {"SVG ends at its first line end before other bytes", Make<Zorado::SVGAnalyser>(), svg, 512,
         Bytes{'\n', '?', 0xB6, 0x11}, int64_t(svg.size()), 1},
        {"HTML ends at its CR LF before other bytes", Make<ZizEdoza::HTMLAnalyser>(),
         Of("<html>") + Bytes(900, 'h') + Of("</HTML> \r\n"), 512, Of("\r\n\t") + Bytes{0xB6}, 916,
         1},
        {"HTML keeps its line breaks before zeros", Make<ZizEdoza::HTMLAnalyser>(),
         Of("<html>") + Bytes(900, 'h') + Of("</HTML>\n\r\n"), 512, Bytes(600, 0), 916, 1},
        {"OneNote to its last section", Make<ZizEdoza::OneAnalyser>(),
         OneSection(300) + OneSection(250), 512, Bytes(600, 0xEE), 550, -1},
        {"InDesign to the page after its last object",
         Make<ZizEdoza::InddAnalyser>(),
         Indd(100),
         512,
         {},
         8192,
         -1},
        {"MXF to its random index pack", Make<ZizEdoza::MxfAnalyser>(), Mxf(), 512,
         Bytes(600, 0xEE), int64_t(Mxf().size()), -1},
        {"NGRR to its last data block", Make<ZizEdoza::NGRRAnalyser>(), ngrr, 512, Bytes(600, 0xEE),
         int64_t(ngrr.size()), -1},
        {"DBX of the common form, from its header", Make<ZizEdoza::DbxAnalyser>(), dbx, 512,
         Bytes(600, 0xEE), 5000, -1},
        {"StuffIt by its size field", Make<ZizEdoza::SITAnalyser>(),
         StuffIt("StuffIt (c)1997", 7000), 512, Bytes(600, 0xEE), 7000, -1},
        {"StuffIt X to its end mark",
         Make<ZizEdoza::SITAnalyser>(),
         sitx,
         512,
         {},
         int64_t(sitx.size()),
         -1},
        {"disk image to its trailer", Make<Zorado::DMGAnalyser>(), DiskImage(5), 4096,
         Bytes(5000, 0xEE), int64_t(DiskImage(5).size()), -1},
        {"MOBI to its end-of-file record", Make<ZizEdoza::MOBIAnalyser>(), Mobi(), 512,
         Bytes(600, 0xEE), 604, -1},
        {"Magic Lantern video to its last block", Make<ZizEdoza::MLvAnalyser>(),
         MlvBlock("MLVI", 52) + MlvBlock("RAWI", 100) + MlvBlock("VIDF", 300), 512,
         Bytes(600, 0xEE), 452, -1},
        {"3D Studio scene by its main chunk", Make<ZizEdoza::New3DSAnalyser>(), Scene3ds(5000), 512,
         Bytes(600, 0xEE), 5000, 0},
        {"database ends at the first page that is none", Make<ZizEdoza::CMDBAnalyser>(),
         Database(4), 512, Bytes(4096, 0xEE), 5 * 4096, -1},
        {"database ends where 36 zero pages begin", Make<ZizEdoza::CMDBAnalyser>(), Database(4),
         4096, Bytes(40 * 4096, 0), 5 * 4096, -1},
        {"database whose second page is no page ends at a zero tail",
         Make<ZizEdoza::CMDBAnalyser>(),
         Database(0) + Bytes(4096, 0x77) + Bytes(4000, 0x55),
         4096,
         {},
         2 * 4096,
         -1},
        {"project form without a packet", Make<ZizEdoza::AEPAnalyser>(), Project(3000), 512,
         Bytes(600, 0xEE), 3008, -1},
        {"project with its packet, to the zeros",
         Make<ZizEdoza::AEPAnalyser>(),
         Project(3000, "<?xpacket begin='x'?><x/><?xpacket end='w'?>"),
         512,
         {},
         3008 + 44 + 8,
         -1},
        {"CRW to its closing table",
         Make<Zorado::CRWAnalyser>(),
         CanonRaw(0x64000 + 700, 168, 70),
         512,
         {},
         0x64000 + 700,
         -1},
        {"CRW whose table has one more record",
         Make<Zorado::CRWAnalyser>(),
         CanonRaw(0x64000 + 900, 178, 70),
         4096,
         {},
         0x64000 + 900,
         -1},
        {"X3F to its directory", Make<Zorado::X3FAnalyser>(), SigmaRaw(5000), 512, {}, 5000, -1},
        {"X3F directory opening at a sector's last word", Make<Zorado::X3FAnalyser>(),
         SigmaRaw(2 * 512 + 72), 512, Bytes(600, 0xEE), 2 * 512 + 72, 1},
    };
}

}  // namespace

// Cases expecting size 0 pass whether the record never ended or ended without a size. Every other
// case must end with the given size. Where an end sector is given, the record's name must carry it
// as "0-<sector>_".
TEST(StreamingMembers, EndRules) {
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<IRawFileAnalyser> analyser(c.make());
        const Streamed result = Stream(*analyser, c.file, c.sectorSize, c.after);
        if (c.size == 0) {
            EXPECT_TRUE(result.answer != 1 || result.size == 0);
            continue;
        }
        ASSERT_EQ(result.answer, 1);
        EXPECT_EQ(result.size, c.size);
        if (c.endSector >= 0) {
            EXPECT_EQ(result.sector, c.endSector);
            EXPECT_EQ(result.name, "0-" + std::to_string(c.endSector) + "_");
        }
    }
}

// One analyser and one probe serve all three headers. The engine text alone picks the file type,
// and an unknown engine is refused.
TEST(StreamingMembers, DatabasesAreTypedByTheirEngine) {
    ZizEdoza::CMDBAnalyser analyser;
    CRawFileInfo probe;
    ASSERT_EQ(analyser.AnalyseBuffer(Database(0, "ACE").data(), probe), 1u);
    EXPECT_EQ(probe.fileType, ZizEdoza::CMDBAnalyser::kAceType);
    ASSERT_EQ(analyser.AnalyseBuffer(Database(0, "Jet").data(), probe), 1u);
    EXPECT_EQ(probe.fileType, ZizEdoza::CMDBAnalyser::kType);
    EXPECT_EQ(analyser.AnalyseBuffer(Database(0, "XYZ").data(), probe), 0u);
}

TEST(StreamingMembers, RecordsStopAtTheirMaximum) {
    struct Case {
        const char* what;
        std::function<IRawFileAnalyser*()> make;
        Bytes header;
        long long farSector;  // of 512 bytes, past the maximum
        int64_t size;         // 0: ended without a size
    };
    // Counted in 512-byte sectors, 8 to a 4096-byte page: the first sector of the page after the
    // one that holds kMaxSize.
    const long long pastDatabases = (ZizEdoza::CMDBAnalyser::kMaxSize / 4096 + 1) * 8;
    const std::vector<Case> cases = {
        {"database", Make<ZizEdoza::CMDBAnalyser>(), Database(1), pastDatabases,
         pastDatabases * 512},
        {"project", Make<ZizEdoza::AEPAnalyser>(), Project(3000),
         ZizEdoza::AEPAnalyser::kMaxSize / 512 + 1, 0},
        {"CRW", Make<Zorado::CRWAnalyser>(), CanonRaw(5000, 1, 50),
         Zorado::CRWAnalyser::kMaxSize / 512, 0},
        {"X3F", Make<Zorado::X3FAnalyser>(), SigmaRaw(5000), Zorado::X3FAnalyser::kMaxSize / 512,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<IRawFileAnalyser> analyser(c.make());
        std::unique_ptr<CRawFileInfo> record(analyser->CreateRawFileInfo());
        Bytes header = c.header;
        header.resize(1024, 0x5D);
        CRawFileInfo::SearchContext context;
        // The window reaches two sectors past the far one, so that sector is in view when it is
        // fed.
        context.windowEnd = c.farSector + 2;
        // The header sector must leave the record open (2). The next call then jumps straight to
        // the far sector, with no sectors in between.
        ASSERT_EQ(record->CalcRawSize(header.data(), 512, 0, context), 2);
        Bytes far(1024, 0x5D);
        EXPECT_EQ(record->CalcRawSize(far.data(), 512, c.farSector, context), 1);
        // A database stops at the far sector's start, pastDatabases * 512 bytes; the other kinds
        // end with no size.
        EXPECT_EQ(record->size, c.size);
    }
}

TEST(StreamingMembers, DamagedFilesEndCleanly) {
    // The fixed seed makes every run damage the same bytes.
    std::mt19937 random(20);
    const std::vector<std::pair<std::function<IRawFileAnalyser*()>, Bytes>> files = {
        {Make<ZizEdoza::CMDBAnalyser>(), Database(3)},
        {Make<ZizEdoza::AEPAnalyser>(), Project(2000, "<?xpacket begin?><?xpacket end?>")},
        {Make<Zorado::CRWAnalyser>(), CanonRaw(0x64000 + 600, 178, 70)},
        {Make<Zorado::X3FAnalyser>(), SigmaRaw(3000)},
    };
    for (const auto& [make, good] : files) {
        std::unique_ptr<IRawFileAnalyser> analyser(make());
        for (int round = 0; round < 40; ++round) {
            Bytes file = good;
            // The bound is drawn again on each pass, so the count of writes varies. Only bytes
            // past the first 20 are touched, and a write is zero when the draw modulo 4 is 0.
            for (int k = 0; k < 1 + int(random() % 16); ++k)
                file[20 + random() % (file.size() - 20)] = uint8_t(random() % 4 ? random() : 0);
            // Up to 199 bytes are then cut from the end, and a sector size of 512 or 4096 is
            // drawn.
            file.resize(file.size() - random() % 200);
            const Streamed result = Stream(*analyser, file, random() % 2 ? 512 : 4096);
            // Only checks that no record reports a negative size.
            EXPECT_GE(result.size, 0);
        }
    }
}

TEST(StreamingMembers, OneOggStreamAtATime) {
    Zorado::OGGAnalyser analyser;
    // A 128-byte first page padded with zeros to 4096 bytes; the same header is probed throughout.
    Bytes page = OggPage(100);
    page.resize(4096, 0);
    CRawFileInfo probe;
    ASSERT_EQ(analyser.AnalyseBuffer(page.data(), probe), 1u);
    std::unique_ptr<CRawFileInfo> first(analyser.CreateRawFileInfo());
    CRawFileInfo::SearchContext context;
    context.windowEnd = 8;
    Bytes pages = OggPage(600, 0, 1, 1) + OggPage(600, 0, 1, 2);
    pages.resize(8192, 0xEE);
    // Two more pages of the stream keep the record open.
    ASSERT_EQ(first->CalcRawSize(pages.data(), 512, 0, context), 2);
    // Pages of the open stream, or of a second one, are not new files.
    EXPECT_EQ(analyser.AnalyseBuffer(page.data(), probe), 0u);
    // The first record handed over: the next stream may begin.
    first->WillBeRemove(nullptr, -1);
    EXPECT_EQ(analyser.AnalyseBuffer(page.data(), probe), 1u);
    // Each analyser (one per scan) keeps its own open stream.
    Zorado::OGGAnalyser other;
    // A second record opened from the same analyser and fed pages makes it refuse new streams
    // again, while a fresh analyser still accepts one.
    std::unique_ptr<CRawFileInfo> second(analyser.CreateRawFileInfo());
    second->CalcRawSize(pages.data(), 512, 0, context);
    EXPECT_EQ(analyser.AnalyseBuffer(page.data(), probe), 0u);
    EXPECT_EQ(other.AnalyseBuffer(page.data(), probe), 1u);
}

// An MPEG-2 program-stream pack header whose clock reference is `clock`.
Bytes PackHeader(uint64_t clock) {
    // A 14-byte pack header: the start code 0x000001BA, then the 33-bit clock base spread over
    // bytes 4 to 8 between marker bits with a zero extension, then fixed bytes for the mux rate
    // and a stuffing length of zero. For clock 0, bytes 4 to 8 are 0x44 0x00 0x04 0x00 0x04.
    return {0,
            0,
            1,
            0xBA,
            uint8_t(0x44 | (clock >> 27 & 0x38) | (clock >> 28 & 0x03)),
            uint8_t(clock >> 20),
            uint8_t(0x04 | (clock >> 12 & 0xF8) | (clock >> 13 & 0x03)),
            uint8_t(clock >> 5),
            uint8_t(0x04 | (clock << 3 & 0xF8)),
            1,
            0x01,
            0x89,
            0xC3,
            0xF8};
}

// An MPEG-2 program stream of `packs` packs of 2048 bytes, each pack's clock
// `step` after the one before (0: every pack starting as a stream does),
// and its end code unless `open`.
Bytes MpegStream(int packs, uint64_t step = 0, bool open = false) {
    // 2048 - 14 - 6 = 2028 payload bytes, so each pack with its 6-byte PES head is exactly 2048
    // bytes. Six packs take 12288 bytes before the 4-byte end code.
    const size_t payload = 2048 - PackHeader(0).size() - 6;
    Bytes stream;
    for (int k = 0; k < packs; ++k) {
        // With a step of 0, every clock is 0.
        stream = stream + PackHeader(k * step) +
                 Bytes{0, 0, 1, 0xE0, uint8_t(payload >> 8), uint8_t(payload)};
        stream = stream + Bytes(payload, 0x55);
    }
    // The end code is 0x000001B9; with `open` set, the packs stop without it.
    return open ? stream : stream + Bytes{0, 0, 1, 0xB9};
}

TEST(StreamingMembers, AnMpegStreamEndsAtItsEndCodeOrWhereTheNextOneBegins) {
    const Bytes closed = MpegStream(6, 3600);
    const Bytes open = MpegStream(6, 3600, true);
    struct Case {
        const char* what;
        Bytes laid;
        std::vector<std::pair<int64_t, bool>> files;  // sizes, whole or not
    };
    const Case cases[] = {
        {"its end code", closed, {{int64_t(closed.size()), true}}},
        {"no end code: nothing shows where it ends", open, {{int64_t(open.size()), false}}},
        {"two back to back, the first without its end code",
         open + closed,
         {{int64_t(open.size()), true}, {int64_t(closed.size()), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream is laid at sector 8 with seed 13. `at` then moves on by the size in sectors,
        // so the closed stream after a 12288-byte open one is looked for at sector 8 + 24 = 32.
        const auto carved = CarveImage(RandomImage(512, 128, {{8, c.laid}}, 13), 512);
        int64_t at = 8;
        for (const auto& [size, whole] : c.files) {
            const auto found = carved.find(at);
            ASSERT_NE(found, carved.end()) << "sector " << at;
            EXPECT_EQ(found->second.size, size);
            EXPECT_EQ(found->second.partial, !whole);
            at += size / 512;
        }
        // No other file may be found anywhere in the image.
        EXPECT_EQ(carved.size(), c.files.size());
    }
}

TEST(StreamingMembers, FilesOfTheSameKindInsideAFoundFileAreNotFiledAgain) {
    // With no step, every pack's clock is 0, as at a stream's start.
    const Bytes mpeg = MpegStream(8);
    // The inner archive: one entry and the two end blocks.
    const Bytes innerTar = TarEntry("inner/a", 700) + Bytes(1024, 0);
    // This header's stated size is the inner archive's full length.
    Bytes innerHeader = TarEntry("outer/inner.tar", innerTar.size());
    innerHeader.resize(512);  // its data is the inner archive
    const Bytes tar = TarEntry("outer/a", 300) + innerHeader + innerTar + TarEntry("outer/b", 100) +
                      Bytes(1024, 0);
    struct Case {
        const char* what;
        uint32_t sector;
        Bytes file;
    };
    const Case cases[] = {{"MPEG packs", 8, mpeg}, {"a TAR stored in a TAR", 80, tar}};
    // The two files are laid at sectors 8 and 80.
    const auto carved = CarveCasesInRandomBytes(512, 256, cases);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = carved.find(c.sector);
        ASSERT_NE(found, carved.end());
        EXPECT_EQ(found->second.size, int64_t(c.file.size()));
        // The sectors the file covers, rounded up. Any carved start after the file's own and
        // inside this range is a failure; the loop relies on `carved` iterating in start order.
        const int64_t sectors = int64_t(c.file.size() + 511) / 512;
        for (auto inside = std::next(found);
             inside != carved.end() && inside->first < c.sector + sectors; ++inside)
            ADD_FAILURE() << "a file at sector " << inside->first << " of " << inside->second.size
                          << " bytes";
    }
}

TEST(StreamingMembers, AnArchivePushedOutOfTheStreamingSetStartsNoArchiveOfItsOwnMembers) {
    // Each member holds a picture whose next chunk lies far on: its record
    // stays open, and 40 of them push the archive's record out.
    Bytes picture = MakePng({}, false);
    // Offset 33 is the first chunk after the 8-byte signature and the 25-byte IHDR chunk. Its
    // length is set to 1 MiB, and the picture is cut after that chunk's 8-byte length and type.
    SetChunkLength(picture, 33, 0x100000);
    picture.resize(41, 0);
    struct Case {
        const char* what;
        uint32_t sectorSize;
        size_t memberBytes;  // 4096-byte sectors: most headers start none
    };
    const Case cases[] = {{"512-byte sectors", 512, 600}, {"4096-byte sectors", 4096, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes tar;
        for (int n = 0; n < 40; ++n)
            tar = tar + TarEntryOf("m" + std::to_string(n), picture, c.memberBytes);
        // Pads with zeros to a multiple of 10240 bytes, the size of a tar record.
        tar = tar + Bytes(20 * 512 - tar.size() % (20 * 512), 0);
        const Bytes next = TarEntry("next", 100) + Bytes(20 * 512 - 1024, 0);
        // Four sectors of random bytes separate the first archive from the next one.
        const uint32_t nextSector = 8 + uint32_t(tar.size() / c.sectorSize) + 4;
        const auto carved =
            CarveImage(RandomImage(c.sectorSize, nextSector + 64, {{8, tar}, {nextSector, next}}),
                       c.sectorSize);
        std::vector<int64_t> archives;
        for (const auto& [start, file] : carved) {
            // Archives are recognised by the ".TAR" ending of their names.
            if (file.name.ends_with(".TAR"))
                archives.push_back(start);
        }
        // Only the two archives laid down may be found; none may start from the members.
        EXPECT_EQ(archives, (std::vector<int64_t>{8, nextSector}));
        // Each is sized to its end blocks; nothing checks a member's data,
        // so each counts partly.
        ASSERT_TRUE(carved.count(8));
        EXPECT_EQ(carved.at(8).size, int64_t(tar.size()));
        EXPECT_TRUE(carved.at(8).partial);
        ASSERT_TRUE(carved.count(nextSector));
        EXPECT_EQ(carved.at(nextSector).size, int64_t(next.size()));
        EXPECT_TRUE(carved.at(nextSector).partial);
    }
}

TEST(StreamingMembers, ALengthPastTheBoundOrNoEndWithinItMakesNoFile) {
    // The header size field at offset 124 is set to all ones.
    Bytes dbx = {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F,
                 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0};
    dbx.resize(512, 0x31);
    std::fill(dbx.begin() + 124, dbx.begin() + 128, 0xFF);  // 4 GiB
    // Group code 0 with SECTION and group code 2 with HEADER, each line ending in CR LF, padded
    // with 'd'.
    Bytes dxf = Of("  0\r\nSECTION\r\n  2\r\nHEADER\r\n");
    dxf.resize(512, 'd');
    struct Case {
        const char* what;
        std::function<IRawFileAnalyser*()> make;
        Bytes header;
        long long farSector;  // a sector past the bound fed next; -1: none
    };
    const Case cases[] = {
        {"mail folder whose header gives a size past the bound", Make<ZizEdoza::DbxAnalyser>(), dbx,
         -1},
        {"StuffIt whose header gives a size past the bound", Make<ZizEdoza::SITAnalyser>(),
         StuffIt("StuffIt (c)1997", 0x90000000), -1},
        {"StuffIt X without its end mark within the bound", Make<ZizEdoza::SITAnalyser>(),
         StuffIt("StuffIt!", 0), ZizEdoza::SITAnalyser::kMaxSize / 512 + 2},
        {"drawing exchange text without its end group within the bound",
         Make<BruteForce::CDXFAnalyser>(), dxf,
         BruteForce::CDXFAnalyser::CDXFRawFileInfo::kMaxSize / 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<IRawFileAnalyser> analyser(c.make());
        Bytes header = c.header;
        header.resize(1024, 0x77);
        CRawFileInfo probe;
        ASSERT_EQ(analyser->AnalyseBuffer(header.data(), probe), 1u);
        std::unique_ptr<CRawFileInfo> record(analyser->CreateRawFileInfo());
        record->fileType = probe.fileType;
        record->analyser = analyser.get();
        CRawFileInfo::SearchContext context;
        context.windowEnd = 2;
        // The header alone may end the record. Where a far sector is given, the window moves to it
        // and that sector is fed next.
        int answer = record->CalcRawSize(header.data(), 512, 0, context);
        if (c.farSector >= 0) {
            const Bytes filler(1024, 0x77);
            context.windowStart = c.farSector;
            context.windowEnd = c.farSector + 2;
            answer =
                record->CalcRawSize(const_cast<uint8_t*>(filler.data()), 512, c.farSector, context);
        }
        // Every case must end, with size 0 and with no analyser left in the record.
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(record->size, 0);
        EXPECT_EQ(record->analyser, nullptr);  // not handed to a walk over the device
    }
}

// Headers that chain to the end mark say nothing of what the members hold:
// the stream leaves such an archive to the device walk, which decodes them.
TEST(StreamingMembers, ArchivesAtTheirEndMarkGoToTheDeviceWalk) {
    struct Case {
        const char* what;
        std::function<IRawFileAnalyser*()> make;
        Bytes file;
        long long endSector;
    };
    // A level-0 header: header length 23, a zero sum byte, "-lh0-", packed and original sizes of
    // 3, and six zero bytes (the level at byte 20). Then come name length 1, the name "a" and a
    // zero CRC, 2 + 23 = 25 bytes in all, followed by 3 data bytes and a zero that ends the
    // archive.
    Bytes lzh = Bytes{23, 0} + Of("-lh0-") + Bytes{3, 0, 0, 0, 3, 0, 0, 0} + Bytes(6, 0);
    lzh[20] = 0;  // header level
    lzh = lzh + Bytes{1, 'a', 0, 0} + Of("abc") + Bytes{0};
    // Rar({100, 2000, 0}) has 20 + 133 + 2033 + 33 = 2219 bytes before its end block, which
    // therefore lies in sector 4. Rar({464}) has 20 + 33 + 464 = 517, so its end block starts 5
    // bytes into sector 1.
    const Case cases[] = {
        {"RAR", Make<ZizEdoza::RARAnalyser>(), Rar({100, 2000, 0}), 4},
        {"RAR whose end block lies just past a sector", Make<ZizEdoza::RARAnalyser>(),
         Rar({512 - 20 - 33 + 5}), -1},
        {"LZH", Make<Zorado::LZHAnalyser>(), lzh, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<IRawFileAnalyser> analyser(c.make());
        const Streamed result = Stream(*analyser, c.file, 512, Bytes(600, 0xEE));
        ASSERT_EQ(result.answer, 1);
        EXPECT_EQ(result.size, 0);
        if (c.endSector >= 0) {
            EXPECT_EQ(result.sector, c.endSector);
        }
        ASSERT_NE(result.handedTo, nullptr);
        // The record must go to some analyser other than the streaming one.
        EXPECT_NE(result.handedTo, analyser.get());
    }
}

TEST(StreamingMembers, UnfinishedRecordsGoToTheirHeaderAnalyser) {
    ZizEdoza::PSDAnalyser psd;
    // Version 1, 3 channels, 2 by 2 pixels, 8 bits and mode 3, then three zero section lengths and
    // compression 0. The image data comes from the 0x11 bytes laid after the header.
    Bytes header = Of("8BPS") +
                   Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 8, 0, 3} +
                   Bytes(12, 0) + Bytes{0, 0};
    const Streamed result = Stream(psd, header, 512, Bytes(600, 0x11));
    ASSERT_EQ(result.answer, 1);
    EXPECT_EQ(result.size, 0);
    EXPECT_NE(dynamic_cast<FilePSDAnalyser*>(result.handedTo), nullptr);
}

// A page is taken only where its checksum holds, wherever the bytes at hand
// end: one that runs past them is checked once they are there.
TEST(StreamingMembers, AnOggPageIsCheckedWhereverTheBytesAtHandEnd) {
    // Pages up to just short of the device walk's 64 KiB window, so that
    // the last one runs past it.
    Bytes head = OggPage(100, kOggFirst);
    uint8_t sequence = 1;
    // Page bodies are capped at the room left below 65336 bytes, without counting page headers.
    // The head can therefore pass 65336 by at most 43 bytes but stays under 65536, and the
    // 931-byte last page runs past 64 KiB.
    while (head.size() < 65536 - 200)
        head = head + OggPage(std::min<size_t>(4000, 65536 - 200 - head.size()), 0, 1, sequence++);
    const Bytes last = OggPage(900, kOggLast, 1, sequence);
    Bytes overwritten = last;
    // Byte 700 lies in the body, past the 31-byte header, so this page's checksum fails.
    overwritten[700] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes file;
        long long windowSectors;  // read ahead of each sector streamed
        bool whole;
    };
    const Case cases[] = {
        {"intact, streamed two sectors ahead", head + last, 2, true},
        {"last page overwritten, streamed two sectors ahead", head + overwritten, 2, false},
        {"intact, streamed one sector ahead", head + last, 1, true},
        {"last page overwritten, streamed one sector ahead", head + overwritten, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = c.file + Bytes(700, 0xEE);
        image.resize((image.size() / 512 + 8) * 512, 0);
        const auto sectors = static_cast<long long>(image.size() / 512);
        // An intact file is whole; an overwritten one keeps only the head.
        const int64_t size = int64_t(c.whole ? c.file.size() : head.size());

        Zorado::OGGAnalyser analyser;
        std::unique_ptr<CRawFileInfo> record(analyser.CreateRawFileInfo());
        CRawFileInfo::SearchContext context;
        int answer = 2;
        for (long long s = 0; s < sectors && answer != 1; ++s) {
            // Each sector sees `windowSectors` sectors from its own start, capped at the image
            // end.
            context.windowEnd = std::min(sectors, s + c.windowSectors);
            answer = record->CalcRawSize(image.data() + s * 512, 512, s, context);
        }
        // A record that could not see the page whole leaves it to the walk
        // on the device.
        if (record->size > 0) {
            EXPECT_EQ(record->size, size);
            EXPECT_EQ(record->endProven, c.whole);
        }

        // The same image is walked on a device of 512-byte sectors, which must reach the same size
        // and the same proof of end.
        MemoryDevice device(image, 512);
        CFileOggAnalyser onDevice;
        CRawFileInfo info;
        ASSERT_EQ(onDevice.GetRawFileSize(info, &device), 1u);
        EXPECT_EQ(info.size, size);
        EXPECT_EQ(info.endProven, c.whole);
    }
}

namespace {

// `answer` is the expected return of GetRawFileSize, and `name` is the expected file name, empty
// unless the header gives one.
struct DeviceCase {
    const char* what;
    std::function<IRawFileAnalyser*()> make;
    Bytes file;
    uint32_t sectorSize;
    Bytes after;
    uint32_t answer;
    int64_t size;
    std::string name = "";
};

template <class Analyser>
std::function<IRawFileAnalyser*()> MakeFile() {
    return [] { return new Analyser(); };
}

// Bit 8 of byte 3 is the gzip name flag. The zero-terminated name goes right after the 10-byte
// header, and the deflate data and trailer follow unchanged.
Bytes NamedGzip(const Bytes& data) {
    Bytes gz = Gzip(data);
    // Set the name flag and put a name after the 10-byte header.
    Bytes named(gz.begin(), gz.begin() + 10);
    named[3] |= 8;
    named = named + Of("notes.txt") + Bytes{0};
    return named + Bytes(gz.begin() + 10, gz.end());
}

Bytes Psd(uint16_t compression) {
    // 2 channels of 3 rows of 4 pixels, 8 bits.
    Bytes psd =
        Of("8BPS") + Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 8, 0, 3};
    const Bytes resource = Of("8BIM") + Bytes{3, 0xED, 0, 0, 0, 0, 0, 2, 9, 9};
    // A colour-mode section of 4 bytes and a resources section of 14 bytes ("8BIM", id 0x03ED, an
    // empty padded name, a length of 2 and 2 data bytes), then an empty layer section.
    psd = psd + Bytes{0, 0, 0, 4, 1, 2, 3, 4} + Bytes{0, 0, 0, uint8_t(resource.size())} +
          resource + Bytes{0, 0, 0, 0};
    psd = psd + Bytes{0, uint8_t(compression)};
    if (compression == 1) {
        // Each row of 4 bytes packed as one repeated byte.
        for (int row = 0; row < 6; ++row)
            psd = psd + Bytes{0, 2};
        for (int row = 0; row < 6; ++row)
            psd = psd + Bytes{0xFD, uint8_t(row)};
    } else {
        // Raw planes take 2 channels * 3 rows * 4 pixels = 24 bytes.
        psd = psd + Bytes(24, 0x10);
    }
    return psd;
}

std::vector<DeviceCase> DeviceCases() {
    // A 100-byte and a 3000-byte entry, then the two end blocks.
    const Bytes tar = TarEntry("a", 100) + TarEntry("b", 3000) + Bytes(1024, 0);
    const Bytes text = Of(std::string(5000, 't'));
    const Bytes svg = Of("<?xml version=\"1.0\"?>\n<svg>") + Bytes(700, ' ') + Of("</svg>\n");
    const Bytes sitx = StuffIt("StuffIt!", 0) + Bytes{0x02, 0xD7, 0x0A, 0x19, 0x98, 0xF6,
                                                      0x42, 0x88, 0x11, 0x11, 0x11, 0x11};
    // MIDI is 512 + 10 bytes, and the HTML is 6 + 900 + 8 = 914 bytes. The Ogg pages are 98 + 931
    // bytes, and the database keeps 4 * 4096 = 16384 bytes, up to the page that begins with a zero
    // byte. A CRW whose mark id is 1 has no table and gets kNotFoundSize.
    return {
        {"TAR to its end blocks on 4096-byte sectors", MakeFile<FileTARAnalyser>(), tar, 4096,
         Bytes(9000, 0xEE), 1, int64_t(tar.size())},
        {"TAR with the zeros that fill its last record", MakeFile<FileTARAnalyser>(),
         tar + Bytes(10240 - tar.size(), 0), 512, Bytes(9000, 0xEE), 1, 10240},
        {"TAR whose first block is no header",
         MakeFile<FileTARAnalyser>(),
         Bytes(600, 1),
         512,
         {},
         0,
         0},
        {"TAR header whose sum does not add up",
         MakeFile<FileTARAnalyser>(),
         TarLure(),
         512,
         {},
         0,
         0},
        {"TAR cut by the device's end inside an entry", MakeFile<FileTARAnalyser>(), TarCut(), 512,
         Bytes(1024, 0xEE), 1, 2560},
        {"gzip named by its header", MakeFile<FileGZAnalyser>(), NamedGzip(text), 512,
         Bytes(700, 0xEE), 1, int64_t(NamedGzip(text).size()), "notes.txt"},
        {"RAR to its end block", MakeFile<FileRARAnalyser>(), Rar({3000, 5}), 512, Bytes(700, 0xEE),
         1, int64_t(Rar({3000, 5}).size())},
        {"MIDI ending 10 bytes into a sector keeps its length", MakeFile<FileMIDAnalyser>(),
         Midi(512 + 10 - 22), 512, Bytes(700, 0xEE), 1, 522},
        {"SVG keeps its last partial sector",
         MakeFile<FileSVGAnalyser>(),
         svg,
         512,
         {},
         1,
         int64_t(svg.size())},
        {"HTML to its closing tag and line break",
         MakeFile<FileHTMAnalyser>(),
         Of("<html>") + Bytes(900, 'h') + Of("</HTML>\n"),
         512,
         {},
         1,
         914},
        {"SVG to its first line end before other bytes", MakeFile<FileSVGAnalyser>(), svg, 512,
         Of("\n\n?") + Bytes{0xB6}, 1, int64_t(svg.size())},
        {"PSD of raw planes", MakeFile<FilePSDAnalyser>(), Psd(0), 512, Bytes(700, 0xEE), 1,
         int64_t(Psd(0).size())},
        {"PSD of packed rows", MakeFile<FilePSDAnalyser>(), Psd(1), 512, Bytes(700, 0xEE), 1,
         int64_t(Psd(1).size())},
        {"PSD of an unknown packing", MakeFile<FilePSDAnalyser>(), Psd(7), 512, Bytes(700, 0xEE), 0,
         0},
        {"Ogg pages", MakeFile<CFileOggAnalyser>(),
         OggPage(70, kOggFirst) + OggPage(900, kOggLast, 1, 1), 4096, Bytes(5000, 0xEE), 1,
         27 + 1 + 70 + 27 + 4 + 900},
        {"OneNote sections", MakeFile<FileONEAnalyser>(), OneSection(300) + OneSection(250), 512,
         Bytes(600, 0xEE), 1, 550},
        {"StuffIt X to its end mark and tail",
         MakeFile<FileSITAnalyser>(),
         sitx,
         512,
         {},
         1,
         int64_t(sitx.size())},
        {"StuffIt of a size past the bound is none",
         MakeFile<FileSITAnalyser>(),
         StuffIt("StuffIt (c)1997", 0x90000000),
         512,
         {},
         0,
         0},
        {"StuffIt of a size past the device's end is none",
         MakeFile<FileSITAnalyser>(),
         StuffIt("StuffIt (c)1997", 5000),
         512,
         {},
         0,
         0},
        {"disk image to its trailer", MakeFile<FileDMGAnalyser>(), DiskImage(9), 512,
         Bytes(5000, 0xEE), 1, int64_t(DiskImage(9).size())},
        {"bzip2 data without a trailer is no disk image",
         MakeFile<FileDMGAnalyser>(),
         Of("BZh11AY&SY") + Bytes(3000, 0x5E),
         512,
         {},
         0,
         0},
        {"MOBI from its record list", MakeFile<ZizEdoza::FileMOBIAnalyser>(), Mobi(), 512,
         Bytes(600, 0xEE), 1, 604},
        {"3D Studio scene", MakeFile<File3DSAnalyser>(), Scene3ds(5000), 512, Bytes(600, 0xEE), 1,
         5000},
        {"database whose fifth page begins with a zero byte", MakeFile<FileMDBAnalyser>(),
         Database(3), 512, Bytes(4096, 0), 1, 16384},
        {"CRW to its closing table",
         MakeFile<FileCRWAnalyser>(),
         CanonRaw(5000, 228, 50),
         512,
         {},
         1,
         5000},
        {"CRW without a table", MakeFile<FileCRWAnalyser>(), CanonRaw(5000, 1, 50), 512,
         Bytes(600, 0xEE), 1, FileCRWAnalyser::kNotFoundSize},
        {"X3F to its directory", MakeFile<FileX3FAnalyser>(), SigmaRaw(5000), 4096, {}, 1, 5000},
        {"X3F directory opening at a sector's last word", MakeFile<FileX3FAnalyser>(),
         SigmaRaw(2 * 512 + 72), 512, Bytes(600, 0xEE), 1, 2 * 512 + 72},
    };
}

}  // namespace

TEST(HeaderAnalysersOnTheDevice, MeasureWhatTheStreamLeft) {
    for (const DeviceCase& c : DeviceCases()) {
        SCOPED_TRACE(c.what);
        // The device holds the file and the bytes after it, and nothing more.
        MemoryDevice device(c.file + c.after, c.sectorSize);
        std::unique_ptr<IRawFileAnalyser> analyser(c.make());
        CRawFileInfo info;
        EXPECT_EQ(analyser->GetRawFileSize(info, &device), c.answer);
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(info.GetRawFileName(), c.name);
    }
}

// A recording is whole only when every stream that began in it ended there;
// one that stops at a page of an open stream was split, and keeps only the
// pages walked.
TEST(StreamingMembers, OggEndsWhereEveryStreamEnded) {
    // The first two pages are 128 and 630 bytes.
    const Bytes head = OggPage(100, kOggFirst) + OggPage(600, 0, 1, 1);
    Bytes overwritten = OggPage(900, kOggLast, 1, 2);
    // Byte 500 lies inside the body of the last page, so its checksum fails.
    overwritten[500] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes file;
        int64_t size;  // 0: no file
        bool endProven;
    };
    // The last page of stream 1 is 931 bytes, and each page of stream 2 is 27 + 1 + 50 = 78. A
    // failed or missing page keeps only the pages before it, and pages without a first page are
    // sized but not proven.
    const Case cases[] = {
        {"one stream to its last page", head + OggPage(900, kOggLast, 1, 2), 128 + 630 + 931, true},
        {"one stream cut before its last page", head + OggPage(900, 0, 1, 2), 128 + 630 + 931,
         false},
        {"two streams, both ended",
         head + OggPage(50, kOggFirst, 2) + OggPage(50, kOggLast, 2, 1) +
             OggPage(900, kOggLast, 1, 2),
         128 + 630 + 78 + 78 + 931, true},
        {"two streams, one left open",
         head + OggPage(50, kOggFirst, 2) + OggPage(900, kOggLast, 1, 2) + OggPage(50, 0, 2, 1),
         128 + 630 + 78 + 931 + 78, false},
        {"a last page whose checksum fails", head + overwritten, 128 + 630, false},
        {"a first page alone", OggPage(100, kOggFirst), 0, false},
        // Pages from a recording's middle: its first page is not there.
        {"pages from the middle", OggPage(600, 0, 1, 4) + OggPage(900, kOggLast, 1, 5), 630 + 931,
         false},
        {"a page missing", head + OggPage(900, 0, 1, 3) + OggPage(900, kOggLast, 1, 4), 128 + 630,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zorado::OGGAnalyser analyser;
        const Bytes other(700, 0xEE);
        std::unique_ptr<CRawFileInfo> record(analyser.CreateRawFileInfo());
        Bytes image = c.file + other;
        image.resize((image.size() / 512 + 8) * 512, 0);
        CRawFileInfo::SearchContext context;
        // Every sector sees the whole image.
        context.windowEnd = static_cast<long long>(image.size() / 512);
        int answer = 2;
        for (long long s = 0; s < context.windowEnd && answer != 1; ++s)
            answer = record->CalcRawSize(image.data() + s * 512, 512, s, context);
        EXPECT_EQ(record->size, c.size);
        EXPECT_EQ(record->endProven, c.endProven);

        // The walk on the device, as when the stream hands the record over.
        MemoryDevice device(image, 512);
        CFileOggAnalyser onDevice;
        CRawFileInfo info;
        // A return of 1 is expected only where a size is.
        EXPECT_EQ(onDevice.GetRawFileSize(info, &device), c.size > 0 ? 1u : 0u);
        if (c.size > 0) {
            EXPECT_EQ(info.size, c.size);
            EXPECT_EQ(info.endProven, c.endProven);
        }
    }
}

TEST(StreamingMembers, AnMxfFileIsWholeWhenItsPartitionsAndIndexHold) {
    const Bytes whole = Mxf();
    // The three-entry index pack is 16 + 4 + 36 + 4 = 60 bytes.
    const size_t index = 16 + 4 + 3 * 12 + 4;  // of three partitions
    Bytes noIndex = whole;
    noIndex.resize(whole.size() - index);
    // Where the footer partition begins.
    const size_t footer = noIndex.size() - MxfPartition(4, 0, 0, 0).size();
    struct Case {
        const char* what;
        Bytes laid;
        int64_t size;
        bool whole;
    } cases[] = {
        {"partitions and index", whole, int64_t(whole.size()), true},
        {"without its index, ending after the footer partition", noIndex, int64_t(noIndex.size()),
         true},
        {"a footer not where the header says", Mxf(4096), int64_t(footer), false},
        // The second file's header partition is no partition of the first.
        {"two back to back", whole + whole, int64_t(whole.size()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Laid at sector 4 with seed 17. The found file must start at sector 4 with the given
        // size, and counts as partial unless whole.
        ExpectCarved(CarveImage(RandomImage(512, 64, {{4, c.laid}}, 17), 512), 4, c.size, !c.whole);
    }
}

TEST(StreamingMembers, OggRecordingsBackToBackAreFilesOfTheirOwn) {
    // Two recordings of two streams each (their pages taking turns), the
    // first 2048 bytes long so the second starts a sector, then one of a
    // single stream directly after the second, inside its sector.
    const Bytes first = OggPage(100, kOggFirst, 1) + OggPage(100, kOggFirst, 2) +
                        OggPage(1000, 0, 1, 1) + OggPage(603, kOggLast, 2, 1) +
                        OggPage(100, kOggLast, 1, 2);
    // 128 + 128 + 1031 + 633 + 128 = 2048 bytes, exactly four sectors, so the second recording
    // starts sector 8.
    ASSERT_EQ(first.size(), 2048u);
    // 329 + 730 = 1059 bytes, so the third recording starts 1059 bytes after sector 8 begins,
    // inside sector 10.
    const Bytes second = OggPage(300, kOggFirst, 3) + OggPage(700, kOggLast, 3, 1);
    const Bytes third = OggPage(200, kOggFirst, 4) + OggPage(200, kOggLast, 4, 1);
    const auto carved = CarveImage(RandomImage(512, 64, {{4, first + second + third}}, 19), 512);
    // Exactly two files are found. The third recording is neither filed on its own nor counted in
    // the second's size.
    ASSERT_EQ(carved.size(), 2u);
    ASSERT_TRUE(carved.count(4));
    EXPECT_EQ(carved.at(4).size, int64_t(first.size()));
    EXPECT_FALSE(carved.at(4).partial);
    ASSERT_TRUE(carved.count(8));
    EXPECT_EQ(carved.at(8).size, int64_t(second.size()));
    EXPECT_FALSE(carved.at(8).partial);
}
