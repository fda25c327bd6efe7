/*
 * Builds byte-exact test inputs in memory: disk images of random bytes with files placed at chosen
 * sectors, ZIP archives, ustar TAR entries and Office core-properties XML. CarveCasesInRandomBytes
 * collects each case's sector and file, lays them into such an image and returns what CarveImage
 * finds there. MakeZip writes each member's local header, data and optional descriptor into the
 * archive while it builds that member's central-directory header in a second buffer. It then
 * appends that directory and the end record, so the offset kept for each member is that of its
 * local header. DocxMembers and CoreXml give MakeZip a word-processing package to pack.
 */
#pragma once

// Small ZIP and TAR archives for the analysers' tests, written here so a
// test can give them exactly the layout it is about.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "RawTestSupport.h"

namespace harbex::test {

// Random bytes with each file at its sector, random slack after it.
inline std::vector<uint8_t> RandomImage(
    uint32_t sectorSize, uint32_t sectors,
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& files, uint32_t seed = 3) {
    // The fixed default seed makes every image, and so every carve result, the same on each run.
    std::mt19937 random(seed);
    std::vector<uint8_t> image(size_t(sectors) * sectorSize);
    // Each byte keeps the low eight bits of one 32-bit draw.
    for (uint8_t& byte : image)
        byte = uint8_t(random());
    for (const auto& [sector, bytes] : files)
        Place(image, size_t(sector) * sectorSize, bytes);
    // Keeps the image exactly sectors * sectorSize bytes long, whatever Place did to its length.
    image.resize(size_t(sectors) * sectorSize);
    return image;
}

// What the raw search carves from random bytes holding each case's `file`
// at its `sector`.
template <class Cases>
std::map<int64_t, CarvedFile> CarveCasesInRandomBytes(uint32_t sectorSize, uint32_t sectors,
                                                      const Cases& cases) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files;
    for (const auto& c : cases)
        files.emplace_back(c.sector, c.file);
    return CarveImage(RandomImage(sectorSize, sectors, files), sectorSize);
}

// One ZIP member: its name, its uncompressed data and how MakeZip stores it.
struct ZipMember {
    std::string name;
    std::string data;
    // false stores the data as it is, with method 0.
    bool deflate = true;
    bool descriptor = false;  // sizes after the data, zeros in the header
    bool zip64 = false;       // sizes in a 64-bit extra field
};

// Appends the low `bytes` bytes of value, least significant first, and drops any higher bits;
// PutLE(out, 0x0808, 2) appends 08 08.
inline void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out.push_back(uint8_t(value >> (8 * k)));
}

inline std::string RawDeflate(const std::string& data) {
    z_stream stream = {};
    // Window bits of -15 make zlib write a raw deflate stream with no zlib header or trailer, the
    // form a ZIP member holds.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer for the worst case, so the single Z_FINISH call can end the
    // stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::vector<uint8_t> MakeZip(const std::vector<ZipMember>& members,
                                    const std::string& comment = std::string()) {
    std::vector<uint8_t> zip;
    std::vector<uint8_t> central;
    for (const ZipMember& member : members) {
        const std::string packed = member.deflate ? RawDeflate(member.data) : member.data;
        // The CRC is taken over the uncompressed data, not over what is stored.
        const uint32_t crc = uint32_t(
            crc32(0, reinterpret_cast<const Bytef*>(member.data.data()), uInt(member.data.size())));
        // Bit 3 announces a data descriptor after the data; bit 11 marks the name as UTF-8.
        const uint16_t flags = member.descriptor ? 0x0808 : 0;
        const uint16_t method = member.deflate ? 8 : 0;
        // The local header's offset, which the member's central-directory header records.
        const uint32_t offset = uint32_t(zip.size());
        // Writes the 26 bytes both headers share, from version needed through extra-field length.
        auto common = [&](std::vector<uint8_t>& out, bool local) {
            PutLE(out, 20, 2);
            PutLE(out, flags, 2);
            PutLE(out, method, 2);
            PutLE(out, 0, 4);  // time and date
            // A descriptor member's local header carries zeros for its CRC and both sizes; its
            // central header keeps the real values.
            const bool hidden = local && member.descriptor;
            PutLE(out, hidden ? 0 : crc, 4);
            // Only the local header of a ZIP64 member escapes its sizes as 0xFFFFFFFF and
            // announces a 20-byte extra field: four bytes of tag and length, then two 8-byte
            // sizes.
            const uint64_t escape = member.zip64 && local ? 0xFFFFFFFF : 0;
            PutLE(out, hidden ? 0 : escape ? escape : packed.size(), 4);
            PutLE(out, hidden ? 0 : escape ? escape : member.data.size(), 4);
            PutLE(out, member.name.size(), 2);
            PutLE(out, member.zip64 && local ? 20 : 0, 2);
        };
        PutLE(zip, 0x04034B50, 4);
        common(zip, true);
        zip.insert(zip.end(), member.name.begin(), member.name.end());
        if (member.zip64) {
            // Extra-field tag 1 with 16 bytes of data: the uncompressed size first, then the
            // compressed size.
            PutLE(zip, 1, 2);
            PutLE(zip, 16, 2);
            PutLE(zip, member.data.size(), 8);
            PutLE(zip, packed.size(), 8);
        }
        zip.insert(zip.end(), packed.begin(), packed.end());
        if (member.descriptor) {
            // Descriptor signature, then the CRC and the 32-bit compressed and uncompressed sizes.
            PutLE(zip, 0x08074B50, 4);
            PutLE(zip, crc, 4);
            PutLE(zip, packed.size(), 4);
            PutLE(zip, member.data.size(), 4);
        }
        PutLE(central, 0x02014B50, 4);
        PutLE(central, 20, 2);
        common(central, false);
        // Comment length, disk number and internal attributes of two bytes each, then four bytes
        // of external attributes, all zero.
        central.insert(central.end(), 10, 0);  // comment, disk, attributes
        PutLE(central, offset, 4);
        central.insert(central.end(), member.name.begin(), member.name.end());
    }
    const uint32_t directory = uint32_t(zip.size());
    zip.insert(zip.end(), central.begin(), central.end());
    // End-of-central-directory record. For example, one stored member "a" holding "xy" gives a
    // 33-byte local entry (30 + 1 + 2) and a 47-byte central header, so the record states size 47
    // at offset 33.
    PutLE(zip, 0x06054B50, 4);
    // This disk's number and the directory's disk, both zero.
    PutLE(zip, 0, 4);
    PutLE(zip, members.size(), 2);
    PutLE(zip, members.size(), 2);
    PutLE(zip, central.size(), 4);
    PutLE(zip, directory, 4);
    PutLE(zip, comment.size(), 2);
    zip.insert(zip.end(), comment.begin(), comment.end());
    return zip;
}

// A ustar header block for an entry of `size` bytes, and its data.
inline std::vector<uint8_t> TarEntry(const std::string& name, size_t size, char kind = '0') {
    std::vector<uint8_t> entry(512, 0);
    std::memcpy(entry.data(), name.data(), name.size());
    char field[13];
    // Eleven octal digits and a NUL in the 12-byte size field at 124: size 1000 becomes
    // 00000001750.
    std::snprintf(field, sizeof(field), "%011zo", size);
    std::memcpy(entry.data() + 124, field, 12);
    entry[156] = uint8_t(kind);
    std::memcpy(entry.data() + 257,
                "ustar\0"
                "00",
                8);
    // While the sum is taken, the checksum field counts as eight spaces.
    std::memset(entry.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (uint8_t byte : entry)
        sum += byte;
    std::snprintf(field, sizeof(field), "%06o", sum);
    // Six digits and a NUL; the eighth byte stays a space.
    std::memcpy(entry.data() + 148, field, 7);
    // Pads the data to whole blocks: size 1000 gives 512 + 1024 = 1536 bytes.
    entry.resize(512 + (size + 511) / 512 * 512, 0);
    // Data bytes are 0x5A; the padding after them stays zero.
    std::fill(entry.begin() + 512, entry.begin() + 512 + long(size), 0x5A);
    return entry;
}

// An entry of `size` bytes whose data begins with `content`.
inline std::vector<uint8_t> TarEntryOf(const std::string& name, const std::vector<uint8_t>& content,
                                       size_t size) {
    // content must fit within the entry's rounded-up data area.
    std::vector<uint8_t> entry = TarEntry(name, size);
    std::copy(content.begin(), content.end(), entry.begin() + 512);
    return entry;
}

// An Office Open XML core-properties part.
inline std::string CoreXml(const std::string& title, const std::string& lastEditor,
                           const std::string& modified = std::string()) {
    // The creator is always written. Title and modified are left out when empty, but
    // lastModifiedBy is always written. Values are inserted unescaped.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
        "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:dcterms=\"http://purl.org/dc/terms/\"><dc:creator>First Writer</dc:creator>";
    if (!title.empty())
        xml += "<dc:title>" + title + "</dc:title>";
    xml += "<cp:lastModifiedBy>" + lastEditor + "</cp:lastModifiedBy>";
    if (!modified.empty())
        xml += "<dcterms:modified>" + modified + "</dcterms:modified>";
    return xml + "</cp:coreProperties>";
}

// A word-processing package as the usual writers lay it out.
inline std::vector<ZipMember> DocxMembers(const std::string& core, bool descriptor) {
    // Five members, all deflated and all given the same descriptor choice, with the content-types
    // part first.
    return {{"[Content_Types].xml", std::string(900, 'c'), true, descriptor},
            {"_rels/.rels", "<Relationships/>", true, descriptor},
            {"docProps/core.xml", core, true, descriptor},
            {"word/_rels/document.xml.rels", "<Relationships/>", true, descriptor},
            {"word/document.xml", std::string(3000, 'w'), true, descriptor}};
}

}  // namespace harbex::test
