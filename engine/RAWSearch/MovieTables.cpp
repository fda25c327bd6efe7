#include "MovieTables.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ByteOrder.h"

namespace {

// One box inside the movie header: its type and payload.
struct Box {
    const uint8_t* type = nullptr;
    const uint8_t* payload = nullptr;
    uint64_t length = 0;
    bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// Calls `visit` with each box of `length` bytes at `bytes`. False when a
// box does not fit: the boxes must fill their parent, but for the zero word
// some writers close a container with.
template <class Visit>
bool ForEachBox(const uint8_t* bytes, uint64_t length, Visit visit) {
    uint64_t at = 0;
    while (length - at >= 8) {
        uint64_t size = ReadBE32(bytes + at);
        uint64_t header = 8;
        if (size == 1) {
            if (length - at < 16)
                return false;
            size = ReadBE64(bytes + at + 8);
            header = 16;
        }
        if (size < header || size > length - at)
            return false;
        if (!visit(Box{bytes + at + 4, bytes + at + header, size - header}))
            return false;
        at += size;
    }
    const uint8_t* rest = bytes + at;
    return std::all_of(rest, bytes + length, [](uint8_t b) { return b == 0; });
}

// The boxes a track's sample tables are read from.
struct TrackBoxes {
    Box stsd, stsc, stsz, stco;
    bool sizes16 = false;  // "stz2" in place of "stsz"
    bool offsets64 = false;
};

// An MPEG-4 descriptor's length: one to four bytes of seven bits each.
bool DescriptorLength(const uint8_t*& at, const uint8_t* end, uint64_t& length) {
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end)
            return false;
        const uint8_t b = *at++;
        length = length << 7 | (b & 0x7F);
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

// The decoder configuration of an elementary-stream descriptor box: its
// object type (0 when it cannot be read) and, for AAC, the channel
// configuration of its audio-specific configuration (0 when none is given).
struct DecoderConfig {
    uint8_t objectType = 0;
    uint8_t channels = 0;
    std::vector<uint8_t> specific;  // the decoder-specific information
};

DecoderConfig ReadDecoderConfig(const uint8_t* esds, const uint8_t* end) {
    DecoderConfig config;
    const uint8_t* at = esds + 4;  // version and flags
    uint64_t length = 0;
    if (at >= end || *at++ != 0x03 || !DescriptorLength(at, end, length) || end - at < 3)
        return config;
    const uint8_t flags = at[2];
    at += 3;
    if (flags & 0x80)
        at += 2;
    if (flags & 0x40) {
        if (at >= end)
            return config;
        at += 1 + *at;
    }
    if (flags & 0x20)
        at += 2;
    if (at >= end || *at++ != 0x04 || !DescriptorLength(at, end, length) || end - at < 13)
        return config;
    config.objectType = at[0];
    at += 13;  // object and stream type, buffer size, bit rates
    // The decoder-specific information: object type (5 bits, unless
    // escaped), sampling frequency index (4 bits), channels (4 bits).
    if (at >= end || *at++ != 0x05 || !DescriptorLength(at, end, length) ||
        length > static_cast<uint64_t>(end - at))
        return config;
    config.specific.assign(at, at + length);
    if (length < 2 || (at[0] >> 3) == 31 || ((at[0] & 7) << 1 | at[1] >> 7) == 15)
        return config;
    config.channels = (at[1] >> 3) & 0x0F;
    return config;
}

// The box of `type` found anywhere in the bytes (sample entries nest their
// codec boxes at depths that vary by writer), or null.
const uint8_t* FindBox(const uint8_t* from, const uint8_t* end, const char* type,
                       uint64_t& payload) {
    for (const uint8_t* at = from; at + 8 <= end; ++at) {
        if (std::memcmp(at + 4, type, 4) != 0)
            continue;
        const uint64_t size = ReadBE32(at);
        if (size >= 8 && size <= static_cast<uint64_t>(end - at)) {
            payload = size - 8;
            return at + 8;
        }
    }
    return nullptr;
}

// How the samples of the track's first sample entry begin, and what their
// decoder is opened with.
void SampleStartOf(const Box& stsd, MovieChunk& kind, TrackCoding& coding) {
    if (stsd.length < 16 || ReadBE32(stsd.payload + 4) == 0)
        return;
    // With more than one entry, samples may each follow another entry's
    // configuration (the table saying which is not read): none is decoded.
    const bool oneEntry = ReadBE32(stsd.payload + 4) == 1;
    const uint8_t* entry = stsd.payload + 8;
    const uint64_t entrySize = std::min<uint64_t>(ReadBE32(entry), stsd.length - 8);
    if (entrySize < 8)
        return;
    const uint8_t* end = entry + entrySize;
    const uint8_t* format = entry + 4;
    auto is = [format](const char* name) { return std::memcmp(format, name, 4) == 0; };
    uint64_t payload = 0;
    if (is("avc1") || is("avc3")) {
        const uint8_t* config = FindBox(entry + 8, end, "avcC", payload);
        if (config != nullptr && payload >= 5) {
            kind.start = SampleStart::kNalUnits;
            kind.nalLengthBytes = static_cast<uint8_t>((config[4] & 3) + 1);
            coding = {SampleCoding::kH264, {config, config + payload}};
        }
    } else if (is("hvc1") || is("hev1")) {
        const uint8_t* config = FindBox(entry + 8, end, "hvcC", payload);
        if (config != nullptr && payload >= 22) {
            kind.start = SampleStart::kNalUnits;
            kind.nalLengthBytes = static_cast<uint8_t>((config[21] & 3) + 1);
            coding = {SampleCoding::kH265, {config, config + payload}};
        }
    } else if (is("mp4v")) {
        kind.start = SampleStart::kMpeg4Video;
        const uint8_t* esds = FindBox(entry + 8, end, "esds", payload);
        DecoderConfig config =
            esds != nullptr ? ReadDecoderConfig(esds, esds + payload) : DecoderConfig{};
        if (config.objectType == 0x20)
            coding = {SampleCoding::kMpeg4Video, std::move(config.specific)};
    } else if (is("jpeg") || is("mjpa")) {
        kind.start = SampleStart::kJpeg;
    } else if (is("apch") || is("apcn") || is("apcs") || is("apco") || is("ap4h") || is("ap4x")) {
        kind.start = SampleStart::kProRes;
    } else if (is("mp4a")) {
        const uint8_t* esds = FindBox(entry + 8, end, "esds", payload);
        DecoderConfig config =
            esds != nullptr ? ReadDecoderConfig(esds, esds + payload) : DecoderConfig{};
        const uint8_t object = config.objectType;
        // One channel opens with a single-channel element, two with a pair;
        // other layouts are not checked.
        if ((object == 0x40 || (object >= 0x66 && object <= 0x68)) &&
            (config.channels == 1 || config.channels == 2)) {
            kind.start = SampleStart::kAac;
            kind.aacElement = config.channels - 1;
            coding = {SampleCoding::kAac, std::move(config.specific)};
        } else if (object == 0x69 || object == 0x6B) {
            kind.start = SampleStart::kMpegAudio;
        }
    } else if (is(".mp3")) {
        kind.start = SampleStart::kMpegAudio;
    }
    if (!oneEntry)
        coding = TrackCoding{};
}

// The chunks of one track; false when its tables disagree or do not fit
// their boxes.
bool TrackChunks(const TrackBoxes& boxes, std::vector<MovieChunk>& chunks,
                 std::vector<TrackCoding>& tracks) {
    if (boxes.stsc.type == nullptr || boxes.stsz.type == nullptr || boxes.stco.type == nullptr)
        return boxes.stco.type == nullptr;  // no chunks: nothing of it in the file
    const Box& stco = boxes.stco;
    const Box& stsc = boxes.stsc;
    const Box& stsz = boxes.stsz;
    if (stco.length < 8 || stsc.length < 8 || stsz.length < 12)
        return false;
    const uint64_t chunkCount = ReadBE32(stco.payload + 4);
    const uint64_t offsetBytes = boxes.offsets64 ? 8 : 4;
    if (chunkCount > (stco.length - 8) / offsetBytes)
        return false;
    const uint64_t runs = ReadBE32(stsc.payload + 4);
    if (runs > (stsc.length - 8) / 12)
        return false;

    // Sample sizes: one for all, or a table of 4-byte (or, in "stz2",
    // 4, 8 or 16-bit) entries.
    uint64_t uniform = 0;
    uint64_t fieldBits = 32;
    if (boxes.sizes16) {
        fieldBits = stsz.payload[7];
        if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16)
            return false;
    } else {
        uniform = ReadBE32(stsz.payload + 4);
    }
    const uint64_t sampleCount = ReadBE32(stsz.payload + 8);
    if (uniform == 0 && sampleCount > (stsz.length - 12) * 8 / fieldBits)
        return false;
    const uint8_t* sizes = stsz.payload + 12;
    auto sampleSize = [&](uint64_t n) -> uint64_t {
        if (uniform != 0)
            return uniform;
        switch (fieldBits) {
            case 4:
                return n % 2 == 0 ? sizes[n / 2] >> 4 : sizes[n / 2] & 0x0F;
            case 8:
                return sizes[n];
            case 16:
                return ReadBE16(sizes + 2 * n);
            default:
                return ReadBE32(sizes + 4 * n);
        }
    };

    MovieChunk kind;
    TrackCoding coding;
    SampleStartOf(boxes.stsd, kind, coding);
    kind.track = static_cast<uint32_t>(tracks.size());
    tracks.push_back(std::move(coding));
    uint64_t sample = 0;
    uint64_t run = 0;
    for (uint64_t chunk = 1; chunk <= chunkCount; ++chunk) {
        while (run + 1 < runs && ReadBE32(stsc.payload + 8 + 12 * (run + 1)) <= chunk)
            ++run;
        const uint64_t perChunk = runs == 0 ? 0 : ReadBE32(stsc.payload + 8 + 12 * run + 4);
        if (perChunk > sampleCount - sample)
            return false;
        MovieChunk c = kind;
        c.number = static_cast<uint32_t>(chunk);
        const uint8_t* at = stco.payload + 8 + offsetBytes * (chunk - 1);
        c.offset = boxes.offsets64 ? ReadBE64(at) : ReadBE32(at);
        const bool checked = kind.start != SampleStart::kUnchecked;
        for (uint64_t n = 0; n < perChunk; ++n) {
            const uint64_t bytes = sampleSize(sample + n);
            c.bytes += bytes;
            if (checked)
                c.sampleSizes.push_back(static_cast<uint32_t>(bytes));
        }
        sample += perChunk;
        if (c.bytes > 0)
            chunks.push_back(c);
    }
    return sample == sampleCount;
}

bool ReadSampleTable(const Box& stbl, TrackBoxes& boxes) {
    return ForEachBox(stbl.payload, stbl.length, [&boxes](const Box& box) {
        if (box.Is("stsd"))
            boxes.stsd = box;
        else if (box.Is("stsc"))
            boxes.stsc = box;
        else if (box.Is("stsz") || box.Is("stz2")) {
            boxes.stsz = box;
            boxes.sizes16 = box.Is("stz2");
        } else if (box.Is("stco") || box.Is("co64")) {
            boxes.stco = box;
            boxes.offsets64 = box.Is("co64");
        }
        return true;
    });
}

// Steps down through the containers that lead to the sample table.
bool ReadContainer(const Box& parent, TrackBoxes& boxes) {
    return ForEachBox(parent.payload, parent.length, [&boxes](const Box& box) {
        if (box.Is("mdia") || box.Is("minf"))
            return ReadContainer(box, boxes);
        if (box.Is("stbl"))
            return ReadSampleTable(box, boxes);
        return true;
    });
}

// A box type is four letters, digits, spaces or the copyright sign that
// opens the names of user data.
bool TypeReads(const Box& box) {
    return std::all_of(box.type, box.type + 4,
                       [](uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == 0xA9; });
}

// Boxes that fill `parent` from `skip` bytes in, each of a type that reads.
bool BoxesRead(const Box& parent, uint64_t skip) {
    return parent.length >= skip &&
           ForEachBox(parent.payload + skip, parent.length - skip, TypeReads);
}

// Whether the metadata box's boxes read: after its version and flags, or
// (QuickTime's) right from its start, where its handler box opens it.
bool MetadataReads(const Box& meta) {
    const bool bare = meta.length >= 8 && std::memcmp(meta.payload + 4, "hdlr", 4) == 0;
    return BoxesRead(meta, bare ? 0 : 4);
}

// User data whose items are boxes (some writers' are not) holds only boxes
// whose types read, and so does the metadata box among them: what a movie
// header's last bytes hold where it ends the file.
bool UserDataHolds(const Box& udta) {
    if (!ForEachBox(udta.payload, udta.length, [](const Box&) { return true; }))
        return true;
    return ForEachBox(udta.payload, udta.length, [](const Box& box) {
        return TypeReads(box) && (!box.Is("meta") || MetadataReads(box));
    });
}

// Text as tags hold it: UTF-8 (or, where `anyHighByte`, a single-byte
// encoding) with no control character but tabs and line ends.
bool TextReads(const uint8_t* text, uint64_t length, bool anyHighByte = false) {
    for (uint64_t i = 0; i < length;) {
        const uint8_t c = text[i++];
        if (c < 0x80 || anyHighByte) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return false;
            continue;
        }
        const uint64_t more = c >= 0xC2 && c <= 0xDF   ? 1
                              : c >= 0xE0 && c <= 0xEF ? 2
                              : c >= 0xF0 && c <= 0xF4 ? 3
                                                       : 0;
        if (more == 0 || length - i < more)
            return false;
        for (const uint64_t end = i + more; i < end; ++i) {
            if ((text[i] & 0xC0) != 0x80)
                return false;
        }
    }
    return true;
}

// An iTunes item's values: a data box of UTF-8 text (type 1) reads as text,
// as do a free-form item's mean and name.
bool ItemTextReads(const Box& item) {
    return ForEachBox(item.payload, item.length, [](const Box& box) {
        if (box.Is("mean") || box.Is("name"))
            return box.length >= 4 && TextReads(box.payload + 4, box.length - 4);
        if (!box.Is("data"))
            return true;
        if (box.length < 8)
            return false;
        const uint32_t type = ReadBE32(box.payload) & 0xFFFFFF;
        return type != 1 || TextReads(box.payload + 8, box.length - 8);
    });
}

bool MetadataTextReads(const Box& meta) {
    const uint64_t skip = meta.length >= 8 && std::memcmp(meta.payload + 4, "hdlr", 4) == 0 ? 0 : 4;
    return meta.length < skip ||
           ForEachBox(meta.payload + skip, meta.length - skip, [](const Box& box) {
               return !box.Is("ilst") || ForEachBox(box.payload, box.length, ItemTextReads);
           });
}

// A QuickTime string's language: a Macintosh language's code, or three
// lower-case letters of five bits each.
bool LanguageReads(uint16_t code) {
    const auto letter = [code](int shift) {
        const int c = code >> shift & 0x1F;
        return c >= 1 && c <= 26;
    };
    return code < 0x100 || (code < 0x8000 && letter(10) && letter(5) && letter(0));
}

// A QuickTime user data item: strings of a 16-bit length and language each,
// filling the box; text in a Macintosh language's encoding (codes below
// 0x400) may hold any byte above the control characters. A box whose first
// string's length does not fit it or whose language reads as none holds no
// strings, as some writers' items do not.
bool QuickTimeStringsRead(const Box& box) {
    if (box.length < 4 || ReadBE16(box.payload) + uint64_t{4} > box.length ||
        !LanguageReads(ReadBE16(box.payload + 2)))
        return true;
    for (uint64_t at = 0; at < box.length;) {
        if (box.length - at < 4)
            return false;
        const uint64_t bytes = ReadBE16(box.payload + at);
        const bool mac = ReadBE16(box.payload + at + 2) < 0x400;
        if (bytes > box.length - at - 4 || !TextReads(box.payload + at + 4, bytes, mac))
            return false;
        at += 4 + bytes;
    }
    return true;
}

// A 3GPP title, description, copyright, performer, author or genre: version
// and flags, a language, then text ending with a NUL (UTF-16 where it opens
// with its byte order mark, not read here).
bool AssetTextReads(const Box& box) {
    if (!box.Is("titl") && !box.Is("dscp") && !box.Is("cprt") && !box.Is("perf") &&
        !box.Is("auth") && !box.Is("gnre"))
        return true;
    if (box.length < 7 || box.payload[box.length - 1] != 0)
        return false;
    const uint8_t* text = box.payload + 6;
    return (text[0] == 0xFE && box.length >= 8 && text[1] == 0xFF) ||
           TextReads(text, box.length - 7);
}

}  // namespace

bool UnreadUserDataFillASector(const uint8_t* moov, uint64_t length, uint64_t moovAt,
                               uint64_t fileEnd, uint64_t sector) {
    bool fills = false;
    ForEachBox(moov, length, [&](const Box& udta) {
        if (!udta.Is("udta") ||
            ForEachBox(udta.payload, udta.length, [](const Box&) { return true; }))
            return true;
        const uint64_t begin = moovAt + uint64_t(udta.payload - moov);
        const uint64_t end = begin + udta.length;
        const uint64_t first = (begin + sector - 1) / sector * sector;
        fills = fills || (first < end && (first + sector <= end || end >= fileEnd));
        return true;
    });
    return fills;
}

namespace {

// The boxes a movie header nests down to its sample tables, each inside the
// one before.
constexpr std::array<const char*, 4> kNestedToSampleTables{"trak", "mdia", "minf", "stbl"};

// Whether the boxes of a payload `depth` levels below the movie header have
// types that read. Only the one path the format nests is followed, so that
// boxes nested in themselves over and over cannot run the stack out.
bool NestedBoxTypesRead(const uint8_t* payload, uint64_t length, size_t depth) {
    return ForEachBox(payload, length, [depth](const Box& box) {
        if (!TypeReads(box))
            return false;
        if (depth < kNestedToSampleTables.size() && box.Is(kNestedToSampleTables[depth]))
            return NestedBoxTypesRead(box.payload, box.length, depth + 1);
        return true;
    });
}

}  // namespace

bool BoxTypesRead(const uint8_t* moov, uint64_t length) {
    return NestedBoxTypesRead(moov, length, 0);
}

bool UserTextReads(const uint8_t* moov, uint64_t length) {
    return ForEachBox(moov, length, [](const Box& udta) {
        if (!udta.Is("udta") ||
            !ForEachBox(udta.payload, udta.length, [](const Box&) { return true; }))
            return true;  // user data whose items are no boxes is not read
        return ForEachBox(udta.payload, udta.length, [](const Box& box) {
            if (box.Is("meta"))
                return MetadataTextReads(box);
            if (box.type[0] == 0xA9)
                return QuickTimeStringsRead(box);
            return AssetTextReads(box);
        });
    });
}

bool ReadMovieChunks(const uint8_t* moov, uint64_t length, std::vector<MovieChunk>& chunks,
                     std::vector<TrackCoding>& tracks) {
    return ForEachBox(moov, length, [&chunks, &tracks](const Box& box) {
        if (box.Is("udta"))
            return UserDataHolds(box);
        if (!box.Is("trak"))
            return true;
        TrackBoxes boxes;
        return ReadContainer(box, boxes) && TrackChunks(boxes, chunks, tracks);
    });
}
