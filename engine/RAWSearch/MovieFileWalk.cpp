#include "MovieFileWalk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "BytePeek.h"
#include "MPAHeader.h"
#include "MovieSampleCover.h"
#include "MovieSampleDecode.h"
#include "MovieTables.h"
#include "RawFileBuffer.h"

namespace {

// Fragmented movies hold two atoms per fragment; more than this is damage.
constexpr int kMostAtoms = 1 << 20;
// Movie headers past this are not read: their tables cannot be checked.
constexpr uint64_t kMostMovieHeader = 64 << 20;
constexpr int kMostMovieHeaders = 4;
// Units a sample may hold before its walk is given up as damage.
constexpr int kMostUnitsPerSample = 4096;
// Samples past this many bytes in all are not decoded: the movie cannot
// confirm where it lies, and the search spends no minutes on it.
constexpr uint64_t kMostDecodedBytes = 256 << 20;

bool IsTopLevelAtom(const uint8_t* type) {
    static constexpr const char* kTypes[] = {
        "ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "udta", "pnot", "pdin", "meta",
        "moof", "mfra", "meoc", "mvex", "mvhd", "trak", "TSCM", "TSCR", "sidx", "styp"};
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [type](const char* known) { return std::memcmp(type, known, 4) == 0; });
}

// Length-prefixed units that fill the sample exactly, none with its
// forbidden bit set.
bool UnitsFillSample(BytePeek& peek, const MovieChunk& chunk, uint64_t offset, uint64_t length) {
    const uint64_t end = offset + length;
    uint64_t at = offset;
    for (int units = 0; at < end && units < kMostUnitsPerSample; ++units) {
        const uint8_t* bytes = peek.At(at, chunk.nalLengthBytes + 1u);
        if (bytes == nullptr)
            return false;
        uint64_t length = 0;
        for (int i = 0; i < chunk.nalLengthBytes; ++i)
            length = length << 8 | bytes[i];
        if (length == 0 || (bytes[chunk.nalLengthBytes] & 0x80) != 0 ||
            length > end - at - chunk.nalLengthBytes)
            return false;
        at += chunk.nalLengthBytes + length;
    }
    return at == end;
}

// A raw AAC block opens with the channel element the configuration names
// (or a fill or data element), and that element's stream information has
// its reserved bit clear and no more scale-factor bands than a window has.
bool AacBlockBegins(const uint8_t* b, uint8_t element) {
    uint32_t bits = ReadBE32(b);
    auto take = [&bits](int count) {
        const uint32_t value = bits >> (32 - count);
        bits <<= count;
        return value;
    };
    const uint32_t id = take(3);
    if (id == 4 || id == 6)  // data or fill
        return true;
    if (id != element)
        return false;
    take(4);  // instance tag
    if (id == 1 && take(1) == 0)
        take(8);  // a pair without a common window: the first channel's gain
    else if (id == 0)
        take(8);  // global gain
    if (take(1) != 0)
        return false;  // reserved
    const uint32_t sequence = take(2);
    take(1);  // window shape
    return sequence == 2 ? take(4) <= 15 : take(6) <= 51;
}

// A raw AAC block closes with the end element, three set bits, and zeros
// to the byte: a block whose last bytes came from elsewhere seldom does.
bool AacBlockEnds(BytePeek& peek, uint64_t offset, uint64_t length) {
    const uint8_t* b = length >= 2 ? peek.At(offset + length - 2, 2) : nullptr;
    if (b == nullptr)
        return false;
    const uint32_t last = ReadBE16(b);
    const int padding = last == 0 ? 16 : std::countr_zero(last);
    return padding <= 7 && ((last >> padding) & 7) == 7;
}

bool SampleBegins(BytePeek& peek, const MovieChunk& chunk, uint64_t offset, uint64_t length) {
    if (chunk.start == SampleStart::kNalUnits)
        return UnitsFillSample(peek, chunk, offset, length);
    const uint8_t* b = peek.At(offset, 8);
    if (b == nullptr)
        return false;
    switch (chunk.start) {
        case SampleStart::kMpeg4Video:
            return b[0] == 0 && b[1] == 0 && b[2] == 1;
        case SampleStart::kJpeg:
            return b[0] == 0xFF && b[1] == 0xD8;
        case SampleStart::kProRes:
            return ReadBE32(b) == length && std::memcmp(b + 4, "icpf", 4) == 0;
        case SampleStart::kAac:
            return length < 8 ||
                   (AacBlockBegins(b, chunk.aacElement) && AacBlockEnds(peek, offset, length));
        case SampleStart::kMpegAudio: {
            uint32_t frame = 0;
            return IsMpegAudioFrame(b, frame) && frame == length;
        }
        default:
            return true;
    }
}

// Whether a sector of the chunk holds only zeros where its coding
// never writes a run of them: H.264 and H.265 units escape every third zero,
// MPEG-4 video escapes its start codes, and AAC fills with other bytes. Such
// a sector was erased or overwritten, whatever the samples' starts show.
bool ZeroSectorInCodedData(RawFileBuffer& reader, const MovieChunk& chunk) {
    if (chunk.start != SampleStart::kNalUnits && chunk.start != SampleStart::kMpeg4Video &&
        chunk.start != SampleStart::kAac)
        return false;
    const uint64_t sectorSize = reader.GetSectorSize();
    const uint64_t end = std::min(chunk.offset + chunk.bytes, reader.GetBytesToDeviceEnd());
    // Whole sectors, and the part of the last sector the chunk ends in where
    // it is 16 bytes or more.
    constexpr uint64_t kLeastTail = 16;
    for (uint64_t at = (chunk.offset + sectorSize - 1) / sectorSize * sectorSize;
         at + kLeastTail <= end; at += sectorSize) {
        const uint8_t* bytes = reader.GetRawFileBuffer(at);
        const uint64_t length = std::min(sectorSize, end - at);
        if (bytes != nullptr &&
            std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; }))
            return true;
    }
    return false;
}

// Whether each of the chunk's samples begins as its coding says: one
// overwritten in place within a chunk shows there.
bool ChunkBegins(RawFileBuffer& reader, BytePeek& peek, const MovieChunk& chunk) {
    if (chunk.start == SampleStart::kUnchecked)
        return true;
    if (ZeroSectorInCodedData(reader, chunk))
        return false;
    uint64_t at = chunk.offset;
    for (const uint32_t length : chunk.sampleSizes) {
        if (!SampleBegins(peek, chunk, at, length))
            return false;
        at += length;
    }
    return true;
}

// An atom: where it begins, where its payload begins, where it ends.
struct Atom {
    uint64_t begin = 0;
    uint64_t payload = 0;
    uint64_t end = 0;
};

// The top-level atoms, from the file-type atom on.
struct TopLevel {
    uint64_t end = 0;  // where the walk stopped
    bool cut = false;  // an atom runs past the device's end
    int atoms = 0;
    std::vector<Atom> movieHeaders;
    std::vector<Atom> mediaData;
    bool fragments = false;
    Atom lastAtom;
    bool lastIsFragmentIndex = false;
};

TopLevel WalkTopLevel(RawFileBuffer& reader) {
    TopLevel top;
    const uint64_t toEnd = reader.GetBytesToDeviceEnd();
    uint64_t at = 0;
    while (top.atoms < kMostAtoms && toEnd - at >= 16) {
        const uint8_t* header = reader.GetRawFileBuffer(at);
        if (header == nullptr || !IsTopLevelAtom(header + 4))
            break;
        const bool fileType = std::memcmp(header + 4, "ftyp", 4) == 0;
        if (fileType != (at == 0))
            break;  // a second file-type atom starts another file
        uint64_t size = ReadBE32(header);
        uint64_t headerBytes = 8;
        if (size == 1) {
            size = ReadBE64(header + 8);
            headerBytes = 16;
        } else if (size == 0) {
            size = UINT64_MAX;  // "to the end of the file", which only the device bounds
        }
        if (size < headerBytes)
            break;
        ++top.atoms;
        const bool cut = size > toEnd - at;
        const uint64_t end = cut ? toEnd : at + size;
        const Atom atom{at, at + headerBytes, end};
        if (std::memcmp(header + 4, "moov", 4) == 0)
            top.movieHeaders.push_back(atom);
        else if (std::memcmp(header + 4, "mdat", 4) == 0)
            top.mediaData.push_back(atom);
        else if (std::memcmp(header + 4, "moof", 4) == 0)
            top.fragments = true;
        top.lastAtom = atom;
        top.lastIsFragmentIndex = std::memcmp(header + 4, "mfra", 4) == 0;
        at = end;
        if (cut) {
            top.cut = true;
            break;
        }
    }
    top.end = at;
    return top;
}

// Where the first sector of only zeros or only 0xFF bytes lies in the part of
// media data the walk's window holds with its header; UINT64_MAX where none
// does. Nothing beyond is read: a header-less movie's data may run to
// gigabytes, and on a failing disk every extra read may hit a bad sector.
uint64_t FirstErasedSector(RawFileBuffer& reader, const TopLevel& top) {
    const uint64_t sectorSize = reader.GetSectorSize();
    for (const Atom& data : top.mediaData) {
        const uint64_t held =
            std::min(data.end, data.payload + reader.BytesReadableAt(data.payload));
        for (uint64_t at = (data.payload + sectorSize - 1) / sectorSize * sectorSize;
             at + sectorSize <= held; at += sectorSize) {
            const uint8_t* bytes = reader.GetRawFileBuffer(at);
            if (bytes == nullptr)
                return UINT64_MAX;
            // A sector that could not be read is unknown, not erased.
            if (!reader.IsReadable(at))
                continue;
            const uint8_t fill = bytes[0];
            if ((fill == 0 || fill == 0xFF) &&
                std::all_of(bytes, bytes + sectorSize, [fill](uint8_t b) { return b == fill; }))
                return at;
        }
    }
    return UINT64_MAX;
}

// A fragment index closes a fragmented movie: its last 16 bytes are the
// index offset atom, which gives the index's own length.
bool EndsWithFragmentIndex(RawFileBuffer& reader, const TopLevel& top) {
    if (!top.lastIsFragmentIndex || top.cut || top.lastAtom.end - top.lastAtom.begin < 24)
        return false;
    std::vector<uint8_t> tail;
    if (!reader.CopyBytes(top.lastAtom.end - 16, 16, tail) || tail.size() < 16)
        return false;
    return ReadBE32(tail.data()) == 16 && std::memcmp(tail.data() + 4, "mfro", 4) == 0 &&
           ReadBE32(tail.data() + 12) == top.lastAtom.end - top.lastAtom.begin;
}

// What the samples of a movie whose structures hold say of its media data.
struct SampleVerdict {
    // Each chunk begins as its coding says, holds no sector of zeros, and no
    // two claim the same bytes; the movie header's text reads as text.
    bool hold = true;
    // Some of the movie's bytes no check covers: media data no sample holds,
    // samples of a coding with nothing to check, fragments, whose tables are
    // not read, or a sector of user data whose items are no boxes.
    bool unchecked = false;
};

// Whether the chunks (sorted by offset, each inside media data) fill the
// media data.
void CheckCover(RawFileBuffer& reader, const TopLevel& top, const std::vector<MovieChunk>& chunks,
                SampleVerdict& samples) {
    if (top.fragments) {
        samples.unchecked = true;
        return;
    }
    std::vector<ByteRange> mediaData;
    for (const Atom& data : top.mediaData)
        mediaData.push_back({data.payload, data.end});
    std::sort(mediaData.begin(), mediaData.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    const SampleCover cover = CoverOf(reader, chunks, mediaData);
    if (cover == SampleCover::kOverlaps) {
        samples.hold = false;
        return;
    }
    samples.unchecked = cover == SampleCover::kGaps ||
                        std::any_of(chunks.begin(), chunks.end(), [](const MovieChunk& chunk) {
                            return chunk.start == SampleStart::kUnchecked;
                        });
}

// Decodes each track's samples, where the chunks hold and fill the media
// data: samples that do not decode are not the movie's; a coding not decoded
// here, or more samples than are decoded, leaves the data unconfirmed.
void DecodeSamples(RawFileBuffer& reader, const std::vector<MovieChunk>& chunks,
                   const std::vector<TrackCoding>& tracks, SampleVerdict& samples) {
    uint64_t bytes = 0;
    std::vector<std::vector<const MovieChunk*>> byTrack(tracks.size());
    for (const MovieChunk& chunk : chunks) {
        bytes += chunk.bytes;
        if (chunk.track < byTrack.size())
            byTrack[chunk.track].push_back(&chunk);
    }
    if (bytes > kMostDecodedBytes) {
        samples.unchecked = true;
        return;
    }
    for (size_t track = 0; track < tracks.size() && samples.hold; ++track) {
        std::vector<const MovieChunk*>& ordered = byTrack[track];
        if (ordered.empty())
            continue;
        std::sort(ordered.begin(), ordered.end(),
                  [](const MovieChunk* a, const MovieChunk* b) { return a->number < b->number; });
        switch (DecodeTrack(reader, tracks[track], ordered)) {
            case DecodeVerdict::kDecoded:
                break;
            case DecodeVerdict::kFails:
                samples.hold = false;
                break;
            case DecodeVerdict::kUndecodable:
            case DecodeVerdict::kUnconfirmed:
                samples.unchecked = true;
                break;
        }
    }
}

// Where the first structure that does not hold lies: the file's bytes before
// it proved to be its own. `top.end` when the structures hold (or, for a
// file cut by the device's end, hold as far as the device reaches);
// `samples` then says what the samples show of the media data.
uint64_t FirstFailure(RawFileBuffer& reader, BytePeek& peek, const TopLevel& top,
                      SampleVerdict& samples) {
    uint64_t failure = top.end;
    std::vector<MovieChunk> chunks;
    std::vector<TrackCoding> tracks;
    int headers = 0;
    bool unreadUserData = false;
    for (const Atom& moov : top.movieHeaders) {
        std::vector<uint8_t> bytes;
        const uint64_t length = moov.end - moov.payload;
        if (++headers > kMostMovieHeaders || length > kMostMovieHeader ||
            !reader.CopyBytes(moov.payload, length, bytes) || bytes.size() != length ||
            !ReadMovieChunks(bytes.data(), length, chunks, tracks))
            return std::min(failure, moov.begin);
        // Text or box types overwritten in place leave the boxes' length.
        if (!UserTextReads(bytes.data(), length) || !BoxTypesRead(bytes.data(), length))
            samples.hold = false;
        unreadUserData =
            unreadUserData || UnreadUserDataFillASector(bytes.data(), length, moov.payload, top.end,
                                                        reader.GetSectorSize());
    }
    if (top.fragments && !top.cut && !EndsWithFragmentIndex(reader, top))
        failure = std::min(failure, top.lastAtom.begin);
    std::sort(chunks.begin(), chunks.end(),
              [](const MovieChunk& a, const MovieChunk& b) { return a.offset < b.offset; });
    for (const MovieChunk& chunk : chunks) {
        if (chunk.offset >= failure)
            break;
        // Past the device's end nothing can be checked, nor be wrong.
        if (top.cut && chunk.bytes > top.end - chunk.offset)
            break;
        const bool inside =
            std::any_of(top.mediaData.begin(), top.mediaData.end(), [&chunk](const Atom& data) {
                return chunk.offset >= data.payload && chunk.bytes <= data.end - chunk.offset;
            });
        if (!inside)
            return chunk.offset;
        // Samples overwritten in place leave the atoms' length.
        if (samples.hold && !ChunkBegins(reader, peek, chunk))
            samples.hold = false;
    }
    if (failure == top.end && !top.cut && samples.hold)
        CheckCover(reader, top, chunks, samples);
    if (failure == top.end && !top.cut && samples.hold && !samples.unchecked)
        DecodeSamples(reader, chunks, tracks, samples);
    samples.unchecked = samples.unchecked || unreadUserData;
    return failure;
}

}  // namespace

uint32_t MeasureMovieOnDevice(CRawFileInfo& info, IStorageDevice* device) {
    if (device == nullptr || info.startSector < 0)
        return 0;
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    const TopLevel top = WalkTopLevel(reader);
    if (top.atoms < 2)
        return 0;
    // Media data whose movie header is not where the atoms lead (it lies in
    // a piece of the file elsewhere): the atoms as far as they were walked.
    // Nothing checks its samples, so it ends before a sector erased in it:
    // a header left alone before erased space makes no copy of the size its
    // media data states.
    if (top.movieHeaders.empty() && !top.cut) {
        if (top.mediaData.empty())
            return 0;
        info.size = static_cast<int64_t>(std::min(top.end, FirstErasedSector(reader, top)));
        return 1;
    }
    BytePeek peek(device, static_cast<uint64_t>(info.startSector), reader.GetBytesToDeviceEnd());
    SampleVerdict samples;
    const uint64_t proven = FirstFailure(reader, peek, top, samples);
    // Nothing of the media data proved to be the movie's: a header alone.
    const uint64_t firstData = !top.mediaData.empty() ? top.mediaData.front().payload
                               : top.cut              ? 0
                                                      : UINT64_MAX;
    if (proven == 0 || proven <= firstData)
        return 0;
    info.size = static_cast<int64_t>(proven);
    info.endProven = !top.cut && !top.movieHeaders.empty() && proven == top.end && samples.hold;
    info.dataUnchecked = info.endProven && samples.unchecked;
    return 1;
}
