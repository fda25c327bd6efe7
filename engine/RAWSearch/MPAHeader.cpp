/*
 * Decodes MPEG audio frame headers and judges what an MP3's first frame and the bytes after its
 * last frame say about the whole file. CMPAHeader::Init fills a header from four bytes using the
 * static tables, and CalcFrameSize turns that header into a length, which IsMpegAudioFrame bounds.
 * ReadMp3StreamCounts runs Init again to find a Xing, Info or VBRI header and reads the stream
 * counts and the encoder tag. EncoderTagHolds checks that tag's CRC using Mp3MusicCrc.
 * FindMp3Trailer, EndsMp3 and Id3v1TagHolds test what follows the last frame, and ReadId3v1
 * converts an ID3v1 tag's title and artist.
 */
#include "MPAHeader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "ByteOrder.h"
#include "RawFileTypes.h"
#include "TagText.h"

// Indexed [versionIndex][sampling index]; row 1 is the reserved version, which Init rejects before
// reaching this table.
const uint32_t CMPAHeader::m_dwSamplingRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// Indexed [lsf][layerIndex][bitrate index] in kbit/s; index 0 is free format, and the 0 it yields
// makes Init fail.
const uint32_t CMPAHeader::m_dwBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

const uint32_t CMPAHeader::m_dwSamplesPerFrames[2][3] = {{384, 1152, 1152}, {384, 1152, 576}};
const uint32_t CMPAHeader::m_dwCoefficients[2][3] = {{12, 144, 144}, {12, 144, 72}};
const uint32_t CMPAHeader::m_dwSlotSizes[3] = {4, 1, 1};

// Layer II of MPEG 1: [bitrate index][0 stereo modes, 1 mono].
const bool CMPAHeader::m_bAllowedModes[15][2] = {
    {true, true},  {false, true}, {false, true}, {false, true}, {true, true},
    {false, true}, {true, true},  {true, true},  {true, true},  {true, true},
    {true, true},  {true, false}, {true, false}, {true, false}, {true, false}};

bool CMPAHeader::Init(const uint8_t* header) {
    versionIndex = (header[1] >> 3) & 3;
    if (versionIndex == 1)
        return false;
    lsf = versionIndex != 3;
    const uint32_t layerBits = (header[1] >> 1) & 3;
    if (layerBits == 0)
        return false;
    // The layer field counts down (3 Layer I, 1 Layer III), so XOR with 3 maps it onto table index
    // 0 to 2.
    layerIndex = layerBits ^ 3;
    // A clear protection bit means a 16-bit CRC follows the header, which moves a Xing header two
    // bytes on.
    crcProtected = (header[1] & 1) == 0;
    const uint32_t bitrateIndex = header[2] >> 4;
    if (bitrateIndex == 15)
        return false;
    bitrate = m_dwBitrates[lsf][layerIndex][bitrateIndex] * 1000;
    if (bitrate == 0)
        return false;
    const uint32_t samplingIndex = (header[2] >> 2) & 3;
    if (samplingIndex == 3)
        return false;
    samplingRate = m_dwSamplingRates[versionIndex][samplingIndex];
    padding = (header[2] >> 1) & 1;
    channelMode = header[3] >> 6;
    modeExtension = (header[3] >> 4) & 3;
    emphasis = header[3] & 3;
    if (emphasis == 2)
        return false;
    // Layer II of MPEG 1 forbids some pairs of bitrate and mode; channel mode 3 is mono and
    // selects the table's second column.
    if (!lsf && layerIndex == 1 && !m_bAllowedModes[bitrateIndex][channelMode == 3 ? 1 : 0])
        return false;
    samplesPerFrame = m_dwSamplesPerFrames[lsf][layerIndex];
    // In joint stereo, the mode extension 0 to 3 gives a bound of 4, 8, 12 or 16.
    intensityStereoBound = channelMode == 1 ? static_cast<uint16_t>(modeExtension * 4 + 4) : 0;
    return true;
}

uint32_t CMPAHeader::CalcFrameSize() const {
    // A header Init never accepted keeps rate 0, which here returns 0 instead of dividing by zero.
    if (samplingRate == 0)
        return 0;
    const uint32_t coefficient = m_dwCoefficients[lsf][layerIndex];
    // Example FF FB 90 64 (MPEG 1 Layer III, 128000 bit/s, 44100 Hz, no padding): 144*128000/44100
    // truncates to 417 bytes, or 418 with padding.
    return (coefficient * bitrate / samplingRate + padding) * m_dwSlotSizes[layerIndex];
}

bool IsMpegAudioFrame(const uint8_t* header, uint32_t& length) {
    // The first two tests check the 11 sync bits; byte 2 below F0 excludes bitrate index 15 before
    // any decoding.
    if (header[0] != 0xFF || header[1] < 0xE0 || header[2] >= 0xF0)
        return false;
    CMPAHeader decoded;
    if (!decoded.Init(header))
        return false;
    length = decoded.CalcFrameSize();
    return length >= 1 && length <= kMaxMpegFrameBytes;
}

namespace classMp3Search {
bool GetSynchsafeInteger(const uint8_t* bytes, uint32_t& value) {
    // Each synchsafe byte carries seven bits, so 00 00 02 01 gives 2<<7 | 1 = 257.
    if (bytes == nullptr || ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) & 0x80) != 0)
        return false;
    value =
        uint32_t{bytes[0]} << 21 | uint32_t{bytes[1]} << 14 | uint32_t{bytes[2]} << 7 | bytes[3];
    return true;
}
}  // namespace classMp3Search

namespace {

// Whether the encoder tag's CRC, at `crcAt` in the first frame, holds and
// zeros fill the frame after it. lame's covers the frame's bytes before it;
// ffmpeg's the frame's first 190 bytes, the CRC's own read as zeros (the
// same bytes where the tag follows 32 bytes of side information).
bool EncoderTagHolds(const uint8_t* frame, uint32_t length, uint32_t frameBytes, uint32_t crcAt) {
    constexpr uint32_t kFfmpegCovered = 190;
    // The whole frame must be readable, and the CRC must lie inside it.
    if (length < frameBytes || crcAt + 2 > frameBytes)
        return false;
    const uint16_t stated = ReadBE16(frame + crcAt);
    const uint16_t before = Mp3MusicCrc(0, frame, crcAt);
    bool holds = before == stated;
    // ffmpeg's reading is tried only when lame's fails and ffmpeg's 190 covered bytes fit in the
    // frame past the CRC.
    if (!holds && crcAt + 2 <= kFfmpegCovered && kFfmpegCovered <= frameBytes) {
        const uint8_t zeros[2] = {};
        const uint16_t withZeros = Mp3MusicCrc(before, zeros, 2);
        holds = Mp3MusicCrc(withZeros, frame + crcAt + 2, kFfmpegCovered - crcAt - 2) == stated;
    }
    // Either reading also needs zeros from the CRC's end to the frame's end.
    return holds &&
           std::all_of(frame + crcAt + 2, frame + frameBytes, [](uint8_t b) { return b == 0; });
}

}  // namespace

Mp3StreamCounts ReadMp3StreamCounts(const uint8_t* frame, uint32_t length) {
    Mp3StreamCounts counts;
    CMPAHeader header;
    if (length < 4 || !header.Init(frame))
        return counts;
    // A Xing or Info header follows the side information, a VBRI header
    // always 32 bytes of it.
    const bool mono = header.channelMode == 3;
    // Side information is 32 or 17 bytes for MPEG 1 stereo or mono, and 17 or 9 for MPEG 2 and
    // 2.5.
    const uint32_t side = header.versionIndex == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // MPEG 1 stereo without a CRC gives 4 + 0 + 32 = 36, the same offset the VBRI branch reads.
    const uint32_t xing = 4 + (header.crcProtected ? 2 : 0) + side;
    if (xing + 16 <= length &&
        (std::memcmp(frame + xing, "Xing", 4) == 0 || std::memcmp(frame + xing, "Info", 4) == 0)) {
        const uint32_t flags = ReadBE32(frame + xing + 4);
        uint32_t at = xing + 8;
        // Each flag set adds its field, in order: frames, bytes, a 100-byte table, a 4-byte value;
        // the tag begins after the fields present.
        if (flags & 1) {
            counts.frames = ReadBE32(frame + at);
            at += 4;
        }
        // The frames field needs no bounds check, since xing + 16 already covers it; the bytes
        // field may lie beyond it.
        if ((flags & 2) && at + 4 <= length)
            counts.bytes = ReadBE32(frame + at);
        // The encoder's tag: its name, then its fields, the music's length
        // and CRC at 28 and 32.
        const uint32_t tag = xing + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) +
                             (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
        // The encoder's name must start with four letters; otherwise the music fields stay 0 and
        // Totalled is false.
        if (tag + 36 <= length &&
            std::all_of(frame + tag, frame + tag + 4, [](uint8_t c) { return std::isalpha(c); })) {
            counts.musicBytes = ReadBE32(frame + tag + 28);
            counts.musicCrc = ReadBE16(frame + tag + 32);
            counts.tagHolds = EncoderTagHolds(frame, length, header.CalcFrameSize(), tag + 34);
        }
    } else if (36 + 18 <= length && std::memcmp(frame + 36, "VBRI", 4) == 0) {
        // VBRI is read only at offset 36, with its byte count at 10 and its frame count at 14
        // within it.
        counts.bytes = ReadBE32(frame + 36 + 10);
        counts.frames = ReadBE32(frame + 36 + 14);
    }
    return counts;
}

namespace {

// CRC-16 with polynomial 0x8005 taken least significant bit first, as LAME
// sums the music.
constexpr std::array<uint16_t, 256> kMusicCrcTable = [] {
    // Reflected table: each byte is shifted out through 0xA001, the bit-reversed form of 0x8005.
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xA001u : 0u);
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}();

}  // namespace

uint16_t Mp3MusicCrc(uint16_t crc, const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(kMusicCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

Mp3Trailer FindMp3Trailer(const uint8_t* bytes, uint32_t lookahead) {
    Mp3Trailer trailer;
    // A tag right at the frames' end counts by its magic alone; only the ID3v1 case is checked
    // field by field into id3v1.
    if (std::memcmp(bytes, "TAG", 3) == 0) {
        trailer.bytes = 128;
        trailer.id3v1 = Id3v1TagHolds(bytes);
    } else if (std::memcmp(bytes, "APETAGEX", 8) == 0 && bytes[8] == 0xD0) {
        trailer.bytes = 260;
    } else {
        // k starts at 1, since offset 0 was already tested; the bytes skipped before a later "TAG"
        // join the trailer.
        for (uint32_t k = 1; k + 3 <= lookahead; ++k) {
            if (std::memcmp(bytes + k, "TAG", 3) == 0) {
                trailer.bytes = 128 + k;
                break;
            }
        }
    }
    return trailer;
}

bool TrailerFillsLastSector(uint64_t framesEnd, uint64_t trailerBytes, uint64_t sectorSize) {
    if (trailerBytes == 0 || sectorSize == 0)
        return false;
    // With frames ending at 1000, a 128-byte trailer and 512-byte sectors, the last sector starts
    // at 1024; 1000 <= 1024, so true. Frames ending at 1100 give false.
    const uint64_t lastSector = (framesEnd + trailerBytes - 1) / sectorSize * sectorSize;
    return framesEnd <= lastSector;
}

namespace {

// A text field of an ID3v1 tag: text, then only zeros or only spaces.
bool Id3v1FieldHolds(const uint8_t* field, size_t length) {
    // Text runs up to the first control byte; that byte becomes the pad, which must be zero or
    // space and must fill the rest.
    size_t end = 0;
    while (end < length && field[end] >= 0x20)
        ++end;
    const uint8_t pad = end < length ? field[end] : 0;
    return std::all_of(field + end, field + length,
                       [pad](uint8_t b) { return b == pad && (b == 0 || b == ' '); });
}

}  // namespace

bool Id3v1TagHolds(const uint8_t* tag) {
    if (std::memcmp(tag, "TAG", 3) != 0)
        return false;
    // An ID3v1.1 comment ends early: a zero, then the track number.
    const size_t comment = tag[125] == 0 && tag[126] != 0 ? 28 : 30;
    const uint8_t* year = tag + 93;
    // An all-zero year passes as a padded field.
    const bool yearHolds =
        std::all_of(year, year + 4, [](uint8_t b) { return b >= '0' && b <= '9'; }) ||
        Id3v1FieldHolds(year, 4);
    return Id3v1FieldHolds(tag + 3, 30) && Id3v1FieldHolds(tag + 33, 30) &&
           Id3v1FieldHolds(tag + 63, 30) && yearHolds && Id3v1FieldHolds(tag + 97, comment);
}

bool EndsMp3(const uint8_t* bytes, uint64_t readable, uint64_t offsetInSector,
             uint64_t sectorSize) {
    constexpr uint64_t kLeastZeros = 16;
    // The tag counts only when all 128 bytes are readable; otherwise only the APE and zero tests
    // can end the file.
    if (readable >= 128 && Id3v1TagHolds(bytes))
        return true;
    if (readable >= 9 && std::memcmp(bytes, "APETAGEX", 8) == 0 && bytes[8] == 0xD0)
        return true;
    // Example with a 512-byte sector: offset 500 leaves 12 bytes, raised to 16; offset 100 needs
    // 412 zeros; offset 0 needs 16.
    const uint64_t toSectorEnd = (sectorSize - offsetInSector % sectorSize) % sectorSize;
    const uint64_t zeros = std::max(toSectorEnd, kLeastZeros);
    return readable >= zeros && std::all_of(bytes, bytes + zeros, [](uint8_t b) { return b == 0; });
}

namespace {
// One ID3v1 field: its bytes up to a zero byte.
std::string Field(const uint8_t* bytes, size_t length) {
    size_t end = 0;
    // Bytes after the first zero, such as a v1.1 track number, are dropped.
    while (end < length && bytes[end] != 0)
        ++end;
    return std::string(reinterpret_cast<const char*>(bytes), end);
}
}  // namespace

Id3v1Texts ReadId3v1(const uint8_t* tag, bool emptyWhenUndetected) {
    Id3v1Texts texts;
    const std::string title = Field(tag + 3, 30);
    const std::string artist = Field(tag + 33, 30);
    texts.year = Field(tag + 93, 4);
    // The character set is detected from the title alone and is used for the artist too.
    const std::string charset = TagText::decoding(title);
    auto convert = [&](const std::string& field) {
        if (charset.empty())
            return emptyWhenUndetected ? std::string() : field;
        std::string out;
        const auto* in = reinterpret_cast<const uint8_t*>(field.data());
        // When conversion fails, only KeepAscii's result from the partial output is kept.
        if (!TagText::localdecoding(charset, in, field.size(), out, 40))
            return TagText::KeepAscii(out);
        return out;
    };
    texts.title = convert(title);
    texts.artist = convert(artist);
    // Both texts then go through replaceChar and ApiStrFilterBadFileName; the year is left as
    // read.
    texts.title =
        ApiStrFilterBadFileName(TagText::replaceChar(texts.title.c_str(), texts.title.size()));
    texts.artist =
        ApiStrFilterBadFileName(TagText::replaceChar(texts.artist.c_str(), texts.artist.size()));
    return texts;
}
