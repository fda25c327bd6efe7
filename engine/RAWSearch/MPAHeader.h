#pragma once

#include <cstdint>
#include <string>

// One MPEG audio frame header (MPEG 1, 2 and 2.5, Layers I to III).
class CMPAHeader {
public:
    // Decodes the four header bytes (the sync byte is not looked at); false
    // for reserved or free-format fields.
    bool Init(const uint8_t* header);
    // Length of the frame in bytes, header included.
    uint32_t CalcFrameSize() const;

    bool lsf = false;           // MPEG 2 or 2.5
    uint32_t versionIndex = 0;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    uint32_t layerIndex = 0;    // 0 Layer I, 1 Layer II, 2 Layer III
    uint32_t emphasis = 0;
    uint32_t channelMode = 0;
    uint32_t samplingRate = 0;  // Hz
    uint32_t samplesPerFrame = 0;
    uint32_t bitrate = 0;  // bit/s
    uint32_t padding = 0;
    uint16_t intensityStereoBound = 0;
    uint8_t crcProtected = 0;
    uint8_t modeExtension = 0;

    static const uint32_t m_dwSamplingRates[4][3];
    static const uint32_t m_dwBitrates[2][3][15];
    static const uint32_t m_dwSamplesPerFrames[2][3];
    static const uint32_t m_dwCoefficients[2][3];
    static const uint32_t m_dwSlotSizes[3];
    static const bool m_bAllowedModes[15][2];
};

// The longest frame length accepted as MPEG audio.
constexpr uint32_t kMaxMpegFrameBytes = 352800;

// An ID3v2 tag of version 3 or 4 starts at `bytes`.
inline bool IsId3v2Header(const uint8_t* bytes) {
    return bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3' &&
           (bytes[3] == 3 || bytes[3] == 4);
}

// The frame at `header` decodes and is 1 to `kMaxMpegFrameBytes` long; its length
// goes to `length`. Byte 0 must be FF, byte 1 at least E0, byte 2 below F0.
bool IsMpegAudioFrame(const uint8_t* header, uint32_t& length);

namespace classMp3Search {
// b0<<21 | b1<<14 | b2<<7 | b3, or false when a byte has its top bit set.
bool GetSynchsafeInteger(const uint8_t* bytes, uint32_t& value);
}  // namespace classMp3Search

// The frames and bytes of the whole stream as its first frame states them in
// a Xing, Info or VBRI header (0 where it states none): the bytes count every
// frame, that one included; the frames may or may not count it.
// An encoder's tag after a Xing or Info header (lame's, and ffmpeg's) also
// states the music's length, from that frame to the end of the last, and
// its CRC-16 over the frames after that one; the tag's own CRC covers the
// frame up to it, and both writers fill the frame after it with zeros.
// Only these together cover every byte.
struct Mp3StreamCounts {
    uint32_t frames = 0;
    uint32_t bytes = 0;
    uint32_t musicBytes = 0;
    uint16_t musicCrc = 0;
    // The tag's CRC holds and zeros follow it to the frame's end.
    bool tagHolds = false;
    bool Stated() const { return frames != 0 || bytes != 0; }
    bool Totalled() const { return musicBytes != 0; }
    // Whether `frames` frames walked over `bytes` bytes are that stream.
    bool Hold(uint64_t walkedFrames, uint64_t walkedBytes) const {
        return Stated() && (bytes == 0 || walkedBytes == bytes) &&
               (frames == 0 || walkedFrames == frames || walkedFrames == uint64_t{frames} + 1) &&
               (!Totalled() || walkedBytes == musicBytes);
    }
};
// The counts the frame at `frame` states; `length` bytes of it can be read
// (the whole frame, for its tag to hold).
Mp3StreamCounts ReadMp3StreamCounts(const uint8_t* frame, uint32_t length);

// The music CRC-16 `crc` carried on over `length` bytes (0 to begin with).
uint16_t Mp3MusicCrc(uint16_t crc, const uint8_t* bytes, size_t length);

// What may follow the last frame of an MP3: an ID3v1 tag ("TAG", 128 bytes),
// an APE tag of version 2000 (260 bytes) or an ID3v1 tag a little further on.
struct Mp3Trailer {
    uint64_t bytes = 0;  // bytes the trailer adds to the file
    bool id3v1 = false;  // an ID3v1 tag right after the last frame
};
// `bytes` is where the frames stopped; `lookahead` (at least 3) bytes may be
// searched for a later "TAG", and 260 bytes must be readable.
Mp3Trailer FindMp3Trailer(const uint8_t* bytes, uint32_t lookahead);

// Whether a trailer of `trailerBytes` after frames ending `framesEnd` bytes
// into the file holds all of the file's last sector of `sectorSize` bytes.
// No frame's check reaches such a sector, and the tag's fields pass for
// zeros read in its place, its genre and track bytes for any bytes.
bool TrailerFillsLastSector(uint64_t framesEnd, uint64_t trailerBytes, uint64_t sectorSize);

// Whether the 128 bytes at `tag` are an ID3v1 tag: "TAG", then text fields
// each padded with zeros or spaces alone, and a year of digits or none.
bool Id3v1TagHolds(const uint8_t* tag);

// Whether what lies at `bytes`, right after an MP3's last frame, ends it: an
// ID3v1 or APE tag there, or zeros to the end of the sector the frame ends
// in, at least 16 of them (`offsetInSector` being where `bytes` lies in its
// sector of `sectorSize` bytes). `readable` bytes from `bytes` can be read.
bool EndsMp3(const uint8_t* bytes, uint64_t readable, uint64_t offsetInSector, uint64_t sectorSize);

// Title, artist and year of the ID3v1 tag at `tag` ("TAG"), converted from
// the character set detected for the title. When none is detected the texts
// stay as they are, or are emptied when `emptyWhenUndetected`.
struct Id3v1Texts {
    std::string title;
    std::string artist;
    std::string year;
};
Id3v1Texts ReadId3v1(const uint8_t* tag, bool emptyWhenUndetected);
