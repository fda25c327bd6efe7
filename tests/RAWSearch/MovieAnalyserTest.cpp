// QuickTime and ISO media: brands, the atom walk, and the make, model and
// device that name and tag a movie.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "CorpusLayouts.h"
#include "MovAnalyzer.h"
#include "MovieTables.h"
#include "MovieWriter.h"
#include "RawTestSupport.h"

using namespace harbex::test;
using BruteForce::MovAnalyzer;

namespace {

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Noise(size_t length, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

// A little-endian Exif block: one directory with make, model and date.
std::vector<uint8_t> Exif(const std::string& make, const std::string& model, uint16_t count = 3) {
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto le16 = [&tiff](uint16_t v) {
        tiff.push_back(uint8_t(v));
        tiff.push_back(uint8_t(v >> 8));
    };
    auto le32 = [&tiff](uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            tiff.push_back(uint8_t(v >> shift));
    };
    const uint32_t texts = 8 + 2 + 12 * 3 + 4;
    le16(count);
    const std::pair<uint16_t, std::string> entries[] = {
        {271, make}, {272, model}, {306, "2024:05:01 10:00:00"}};
    for (int n = 0; n < 3; ++n) {
        le16(entries[n].first);
        le16(2);
        le32(uint32_t(entries[n].second.size() + 1));
        le32(texts + 64 * uint32_t(n));
    }
    le32(0);
    for (const auto& entry : entries) {
        std::vector<uint8_t> text(64, 0);
        std::copy(entry.second.begin(), entry.second.end(), text.begin());
        tiff.insert(tiff.end(), text.begin(), text.end());
    }
    Bytes block = Text(std::string("Exif\0\0", 6));
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

Bytes Ftyp(const std::string& brands) {
    return Atom("ftyp", Text(brands));
}

// The H.264 and AAC tracks of a movie by ffmpeg
// (tests/fixtures/raw/corpus_512): each track's sample entry and its first
// six samples, which decode on their own.
std::vector<MovieTrack> CodedTracks() {
    const std::vector<CorpusFile> movies = LoadCorpusOfType("corpus_512", "MP4");
    const Bytes& movie = movies.at(0).bytes;
    std::vector<MovieTrack> tracks;
    const auto moov = std::search(movie.begin(), movie.end(), "moov", "moov" + 4);
    std::vector<MovieChunk> chunks;
    std::vector<TrackCoding> codings;
    EXPECT_TRUE(ReadMovieChunks(&*moov + 4, uint64_t(movie.end() - moov - 4), chunks, codings));
    for (const char* format : {"avc1", "mp4a"}) {
        const auto type = std::search(moov, movie.end(), format, format + 4);
        const size_t at = size_t(type - movie.begin()) - 4;
        const size_t size = size_t(movie[at]) << 24 | size_t(movie[at + 1]) << 16 |
                            size_t(movie[at + 2]) << 8 | movie[at + 3];
        tracks.push_back({format, {}, Slice(movie, at, at + size)});
    }
    for (const MovieChunk& chunk : chunks) {
        MovieTrack& track = tracks.at(chunk.track);
        uint64_t at = chunk.offset;
        for (const uint32_t size : chunk.sampleSizes) {
            if (track.samples.size() < 6)
                track.samples.push_back(Slice(movie, at, at + size));
            at += size;
        }
    }
    return tracks;
}

// A movie of an H.264 and an AAC track, its sample tables placing every
// sample of both in the media data.
Bytes Movie(const std::string& brand, bool headerFirst, const Bytes& headerExtras = {},
            uint32_t samplesPerChunk = 1) {
    MovieWriter writer(brand, CodedTracks());
    writer.headerExtras = headerExtras;
    writer.samplesPerChunk = samplesPerChunk;
    return writer.Build(headerFirst);
}

// Carves `movie` laid at sector 2 of random bytes; size -1 when not carved.
CarvedFile CarveMovie(const Bytes& movie) {
    Bytes image = Noise(2 * kSector, 5);
    image.insert(image.end(), movie.begin(), movie.end());
    const Bytes after = Noise((kSector - image.size() % kSector) % kSector + 4 * kSector, 6);
    image.insert(image.end(), after.begin(), after.end());
    const auto carved = CarveImage(image, kSector);
    const auto found = carved.find(2);
    if (found == carved.end()) {
        CarvedFile none;
        none.size = -1;
        return none;
    }
    return found->second;
}

}  // namespace

TEST(MovAnalyzer, TypesFromTheBrand) {
    struct Case {
        std::string ftyp;    // the box's payload: brand, minor version, compatible brands
        int extraAtFree;     // 1: "free" stands at byte 28
        RAW_FILE_TYPE type;  // 0: not taken
    } cases[] = {
        {std::string("qt  \0\0\0\0qt  ", 12), 0, 42},
        {std::string("M4A \0\0\0\0M4A mp42isom", 20), 0, 45},
        {std::string("3gp5\0\0\0\0", 8), 0, 2},
        {std::string("isom\0\0\x02\0isomiso2avc1mp41", 24), 0, 44},
        {std::string("isom\0\0\x02\0isomiso2avc1mp41", 24), 1, 138},
        {std::string("isom\0\0\0\0isom", 12), 0, 42},
        {std::string("mp42\0\0\0\0mp41", 12), 0, 45},
        {std::string("mp42\0\0\0\0mp41isom", 16), 0, 44},
        {std::string("abcd\0\0\0\0", 8), 0, 42},
        {std::string("qt  \0\0\0\0", 8) + std::string(68, 'x'), 0, 0},  // 84 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ftyp.substr(0, 4));
        std::vector<uint8_t> sector = Ftyp(c.ftyp);
        sector.resize(kSector, 0);
        if (c.extraAtFree)
            std::memcpy(sector.data() + 28, "FREE", 4);
        MovAnalyzer analyser;
        CRawFileInfo probe;
        EXPECT_EQ(analyser.AnalyseBuffer(sector.data(), probe), c.type != 0 ? 1u : 0u);
        if (c.type != 0) {
            EXPECT_EQ(probe.fileType, c.type);
        }
    }
}

TEST(MovAnalyzer, WholeWhereTheSampleTablesPlaceEverySample) {
    const Bytes qt = Movie(std::string("qt  ", 4), false);
    const Bytes iso = Movie(std::string("isom", 4), true);
    const Bytes chunked = Movie(std::string("qt  ", 4), false, {}, 3);
    const Bytes junk = Atom("jUnK", Bytes(40, 2));

    struct Case {
        const char* what;
        Bytes movie;
        int64_t size;  // -1: not carved
        std::string extension;
    } cases[] = {
        {"movie, its header last", qt, int64_t(qt.size()), ".MOV"},
        {"iso media, its header first", iso, int64_t(iso.size()), ".MP4"},
        {"three samples to a chunk", chunked, int64_t(chunked.size()), ".MOV"},
        {"a second file's ftyp right after", Join({qt, qt}), int64_t(qt.size()), ".MOV"},
        {"an unknown atom after ftyp", Join({Ftyp(std::string("qt  \0\0\0\0", 8)), junk}), -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CarvedFile carved = CarveMovie(c.movie);
        EXPECT_EQ(carved.size, c.size);
        if (c.size > 0) {
            EXPECT_FALSE(carved.partial);
            EXPECT_EQ(carved.name, "FILE000" + c.extension);
        }
    }
}

TEST(MovAnalyzer, DamageTheTablesShowIsPartOfAMovie) {
    const Bytes last = Movie(std::string("qt  ", 4), false);
    const Bytes first = Movie(std::string("qt  ", 4), true);
    auto find = [](const Bytes& bytes, const char* type) {
        for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
            if (std::memcmp(bytes.data() + at + 4, type, 4) == 0)
                return at;
        }
        return size_t{0};
    };
    const std::vector<MovieTrack> tracks = CodedTracks();
    const std::vector<Bytes>& video = tracks[0].samples;
    const std::vector<Bytes>& audio = tracks[1].samples;
    const size_t moovAt = find(last, "moov");
    // The third sample of the first track: after two of each track.
    const size_t third = find(last, "mdat") + 8 + video[0].size() + audio[0].size() +
                         video[1].size() + audio[1].size();
    // The last sample, of the second track.
    const size_t lastSample = first.size() - audio.back().size();
    // Three samples to a chunk: the second video sample, after the first.
    const Bytes chunked = Movie(std::string("qt  ", 4), false, {}, 3);
    const size_t secondInChunk = find(chunked, "mdat") + 8 + video[0].size();

    auto overwrite = [](Bytes bytes, size_t at, size_t length) {
        std::fill_n(bytes.begin() + long(at), length, 0xFF);
        return bytes;
    };
    auto withSampleCount = [&](uint32_t count) {
        Bytes bytes = last;
        for (size_t at = moovAt; at + 16 < bytes.size(); ++at) {
            if (std::memcmp(bytes.data() + at, "stsz", 4) == 0) {
                for (int k = 0; k < 4; ++k)
                    bytes[at + 12 + size_t(k)] = uint8_t(count >> (24 - 8 * k));
                break;
            }
        }
        return bytes;
    };

    struct Case {
        const char* what;
        Bytes movie;
        int64_t size;  // -1: not carved
        bool partial;
    } cases[] = {
        // The atoms give the length; the damaged samples are part of it.
        {"a sample's bytes overwritten", overwrite(last, third, 64), int64_t(last.size()), true},
        {"the last sample of the header-first movie overwritten", overwrite(first, lastSample, 8),
         int64_t(first.size()), true},
        {"a sample inside a chunk overwritten", overwrite(chunked, secondInChunk, 8),
         int64_t(chunked.size()), true},
        {"a sample count the chunks disagree with", withSampleCount(7), int64_t(moovAt), true},
        {"the header overwritten", overwrite(last, moovAt + 8, 64), int64_t(moovAt), true},
        // Where the header should follow lie other bytes: the first piece
        // of a movie split, offered as far as its atoms were walked.
        {"the file-type atom and the data, no header",
         Bytes(last.begin(), last.begin() + long(moovAt)), int64_t(moovAt), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CarvedFile carved = CarveMovie(c.movie);
        EXPECT_EQ(carved.size, c.size);
        EXPECT_EQ(carved.partial, c.partial);
    }
}

// Every byte of the media data is a sample's: bytes no sample holds are
// checked by nothing, so the movie cannot confirm where it lies, save a few
// zeros of padding; a sector of zeros inside compressed samples is damage.
TEST(MovAnalyzer, WholeOnlyWhereItsSamplesFillTheMediaData) {
    const Bytes movie = Movie(std::string("qt  ", 4), false);
    const size_t dataAt = Ftyp(std::string("qt  \0\0\0\0qt  ", 12)).size();
    // The movie with `extra` at the end of its media data, after the samples.
    const auto appended = [&](const Bytes& extra) {
        Bytes grown = movie;
        const size_t dataBytes = size_t(grown[dataAt]) << 24 | size_t(grown[dataAt + 1]) << 16 |
                                 size_t(grown[dataAt + 2]) << 8 | grown[dataAt + 3];
        grown.insert(grown.begin() + long(dataAt + dataBytes), extra.begin(), extra.end());
        for (int k = 0; k < 4; ++k)
            grown[dataAt + size_t(k)] = uint8_t((dataBytes + extra.size()) >> (24 - 8 * k));
        return grown;
    };
    // The movie with its sector `sector` zeroed.
    const auto zeroed = [&](size_t sector) {
        Bytes damaged = movie;
        std::fill(damaged.begin() + long(sector * kSector),
                  damaged.begin() + long((sector + 1) * kSector), 0);
        return damaged;
    };
    struct Case {
        const char* what;
        Bytes movie;
        bool partial;
    } cases[] = {
        {"samples fill it", movie, false},
        {"16 zeros after the samples", appended(Bytes(16, 0)), false},
        {"a sector of zeros after the samples", appended(Bytes(kSector, 0)), true},
        {"a sector of other bytes after the samples", appended(Noise(kSector, 9)), true},
        {"a sector of zeros inside the samples", zeroed(3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CarvedFile carved = CarveMovie(c.movie);
        EXPECT_EQ(carved.size, int64_t(c.movie.size()));
        EXPECT_EQ(carved.partial, c.partial);
    }
}

// User data that is no boxes is read for names but checked by nothing: an
// Exif block filling the movie's last sector leaves it unable to confirm
// where it lies.
TEST(MovAnalyzer, NamedAndTaggedByTheCameraOrPhone) {
    const Bytes qt = Ftyp(std::string("qt  \0\0\0\0qt  ", 12));
    struct Case {
        const char* what;
        Bytes metadata;  // the movie header's last atom
        std::string name;
        std::string tag;  // "" for none
        bool unconfirmed;
    } cases[] = {
        {"camera", Atom("udta", Exif("Canon", "EOS 90D")), "EOS 90D000.MOV", "CANON", true},
        // The model stands in for the make: a tag, but no name.
        {"model only", Atom("udta", Exif("", "Pocket 3")), "FILE000.MOV", "POCKET 3", true},
        {"a make that is no name", Atom("udta", Exif("Ca(n)on", "")), "FILE000.MOV", "", true},
        {"an entry count past the block", Atom("udta", Exif("Canon", "EOS 90D", 500)),
         "FILE000.MOV", "", true},
        // Near where the movie ends, in the sector after its last atom.
        {"phone", Atom("udta", Text(std::string("\0\0iPhone 12 mini\0\0", 19))), "FILE000.MOV",
         "IPHONE 12 MINI", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes movie = Movie(std::string("qt  ", 4), false, c.metadata);
        const CarvedFile carved = CarveMovie(movie);
        EXPECT_EQ(carved.size, int64_t(movie.size()));
        EXPECT_EQ(carved.partial, c.unconfirmed);
        EXPECT_EQ(carved.name, c.name);
        // A tagged movie is filed under its tag's folder in the tag tree.
        EXPECT_EQ(carved.tree, c.tag.empty() ? SEARCHER_RAW_BY_TYPE : SEARCHER_RAW_BY_TAG);
        if (!c.tag.empty()) {
            EXPECT_EQ(carved.folder, c.tag);
        }
    }
}

namespace {

// A movie header with one track of uncoded samples, one chunk at `chunkAt`.
Bytes PcmHeader(uint64_t chunkAt, uint32_t chunkBytes) {
    std::vector<Bytes> samples = {Bytes(chunkBytes, 0)};
    const Bytes movie = MovieWriter("qt  ", {{"twos", samples}}).Build(true);
    // The header starts after the 20-byte file-type atom; its chunk offset is
    // the last four bytes of its sample tables.
    Bytes moov(movie.begin() + 20, movie.end() - long(chunkBytes) - 8);
    for (int k = 0; k < 4; ++k)
        moov[moov.size() - 4 + size_t(k)] = uint8_t(chunkAt >> (24 - 8 * k));
    return moov;
}

struct MeasuredMovie {
    uint32_t answer;
    int64_t size;
    bool partial;
    bool unchecked;
};

MeasuredMovie MeasureMovie(IStorageDevice& device) {
    CRawFileInfo record;
    const uint32_t answer = MeasureMovieOnDevice(record, &device);
    return {answer, record.size, !record.endProven, record.dataUnchecked};
}

}  // namespace

TEST(MovieOnDevice, LargeDataAtomsKeepTheirWholeLength) {
    // Data of 4 GiB and more: its 64-bit length counts whole, and the chunk
    // at its end lies inside it.
    const Bytes ftyp = Ftyp(std::string("qt  \0\0\0\0", 8));
    const uint64_t data = (uint64_t{1} << 32) + 4096;
    const uint64_t dataAt = ftyp.size() + PcmHeader(0, 512).size() + 16;
    Bytes head = Join({ftyp, PcmHeader(dataAt + data - 512, 512), Bytes{0, 0, 0, 1}, Text("mdat")});
    PutBE(head, data + 16, 8);
    const int64_t end = int64_t(dataAt + data);
    FilledDevice device(head, kSector, end / kSector + 64, 0);
    const MeasuredMovie whole = MeasureMovie(device);
    EXPECT_EQ(whole.answer, 1u);
    EXPECT_EQ(whole.size, end);
    EXPECT_FALSE(whole.partial);

    // Cut by the device's end: the bytes up to it, counted partly.
    FilledDevice cut(head, kSector, end / kSector - 100, 0);
    const MeasuredMovie part = MeasureMovie(cut);
    EXPECT_EQ(part.answer, 1u);
    EXPECT_EQ(part.size, (end / kSector - 100) * kSector);
    EXPECT_TRUE(part.partial);
}

// Media data without its movie header ends before a sector erased where its
// header's window reaches; past that window nothing is read during the scan,
// however much data the atom states.
TEST(MovieOnDevice, HeaderlessMediaDataReadsOnlyItsFirstWindow) {
    const Bytes ftyp = Ftyp(std::string("isom\0\0\0\0", 8));
    const uint64_t data = 16 << 20;
    Bytes head = ftyp;
    PutBE(head, data + 8, 4);
    head = Join({head, Text("mdat")});
    const int64_t end = int64_t(head.size() + data);
    const Bytes movie = Join({head, Noise(size_t(data), 5)});

    MemoryDevice erasedEarly(Join({Slice(movie, 0, 4096), Bytes(size_t(end) - 4096, 0)}), kSector);
    EXPECT_EQ(MeasureMovie(erasedEarly).size, 4096);
    MemoryDevice erasedLate(Join({Slice(movie, 0, 1 << 20), Bytes(size_t(end) - (1 << 20), 0)}),
                            kSector);
    const MeasuredMovie late = MeasureMovie(erasedLate);
    EXPECT_EQ(late.size, end);
    EXPECT_TRUE(late.partial);
    // The header's window and the device's end, where the next atom would
    // lie; not the 16 windows before the erased sector.
    EXPECT_LE(erasedLate.reads, 4);

    // A sector that cannot be read is unknown, not erased space.
    SectorFailingDevice unreadable(
        Join({Slice(movie, 0, 1 << 20), Bytes(size_t(end) - (1 << 20), 0)}), kSector);
    unreadable.bad = {8, 9};
    EXPECT_EQ(MeasureMovie(unreadable).size, end);
}

TEST(MovieOnDevice, AFragmentedMovieEndsWithItsFragmentIndex) {
    const Bytes ftyp = Ftyp(std::string("iso5\0\0\0\0", 8));
    const Bytes moov = Atom("moov", Atom("mvex", Bytes(32, 0)));
    const Bytes fragment = Join({Atom("moof", Bytes(100, 1)), Atom("mdat", Bytes(3000, 2))});
    const Bytes tfra = Atom("tfra", Bytes(40, 3));
    Bytes mfro = {0, 0, 0, 16, 'm', 'f', 'r', 'o', 0, 0, 0, 0};
    PutBE(mfro, 8 + tfra.size() + 16, 4);
    const Bytes mfra = Atom("mfra", Join({tfra, mfro}));
    const Bytes indexed = Join({ftyp, moov, fragment, fragment, mfra});
    const Bytes unindexed = Join({ftyp, moov, fragment, fragment});

    MemoryDevice whole(Join({indexed, Noise(4096, 2)}), kSector);
    EXPECT_EQ(MeasureMovie(whole).size, int64_t(indexed.size()));
    EXPECT_FALSE(MeasureMovie(whole).partial);
    // No sample table of the fragments is read: nothing checks their data.
    EXPECT_TRUE(MeasureMovie(whole).unchecked);
    // Without the index, the last fragment is not known to be whole.
    MemoryDevice open(Join({unindexed, Noise(4096, 2)}), kSector);
    EXPECT_EQ(MeasureMovie(open).size, int64_t(unindexed.size() - 3008));
    EXPECT_TRUE(MeasureMovie(open).partial);
}

// Samples that decode make the movie whole; a track of two sample entries,
// whose samples may follow either, is not decoded and cannot confirm where
// the movie lies; a sample of the other track's coding does not decode.
TEST(MovieOnDevice, WholeWhereEverySampleDecodes) {
    std::vector<MovieTrack> tracks = CodedTracks();
    const Bytes movie = MovieWriter("qt  ", tracks).Build(false);

    std::vector<MovieTrack> twoEntries = tracks;
    twoEntries[0].entry = Join({tracks[0].entry, tracks[0].entry});
    Bytes ambiguous = MovieWriter("qt  ", twoEntries).Build(false);
    const auto stsd = std::search(ambiguous.begin(), ambiguous.end(), "stsd", "stsd" + 4);
    stsd[11] = 2;  // the entry count, after the version and flags

    // The fifth audio block's bytes but for its first and last four, taken
    // from a picture: its size, start and end element as before.
    std::vector<MovieTrack> swapped = tracks;
    Bytes& block = swapped[1].samples[4];
    ASSERT_GT(block.size(), 16u);
    ASSERT_GE(tracks[0].samples[4].size(), block.size());
    std::copy_n(tracks[0].samples[4].begin() + 8, block.size() - 8, block.begin() + 4);
    std::copy_n(tracks[1].samples[4].end() - 4, 4, block.end() - 4);

    struct Case {
        const char* what;
        Bytes movie;
        bool partial;
        bool unchecked;
    } cases[] = {
        {"its own samples", movie, false, false},
        {"two sample entries", ambiguous, false, true},
        {"a picture's bytes in an audio sample", MovieWriter("qt  ", swapped).Build(false), true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(Join({c.movie, Noise(4096, 2)}), kSector);
        const MeasuredMovie measured = MeasureMovie(device);
        EXPECT_EQ(measured.size, int64_t(c.movie.size()));
        EXPECT_EQ(measured.partial, c.partial);
        EXPECT_EQ(measured.unchecked, c.unchecked);
    }
}

namespace {

// Boxes of `types`, each nested in the one before, the last one empty.
Bytes NestedBoxes(const std::vector<std::string>& types) {
    Bytes bytes(types.size() * 8);
    for (size_t i = 0; i < types.size(); ++i) {
        const auto size = uint32_t((types.size() - i) * 8);
        uint8_t* box = &bytes[i * 8];
        box[0] = uint8_t(size >> 24);
        box[1] = uint8_t(size >> 16);
        box[2] = uint8_t(size >> 8);
        box[3] = uint8_t(size);
        std::memcpy(box + 4, types[i].data(), 4);
    }
    return bytes;
}

}  // namespace

TEST(MovieHeaderBoxTypes, ReadDownToTheSampleTablesAndNoDeeper) {
    struct Case {
        const char* name;
        std::vector<std::string> types;
        bool read;
    };
    const std::vector<Case> cases = {
        {"sample tables", {"trak", "mdia", "minf", "stbl", "stsz"}, true},
        {"a bad type in the sample tables",
         {"trak", "mdia", "minf", "stbl", "\x01\x02\x03\x04"},
         false},
        {"a bad type below the sample tables is not theirs to read",
         {"trak", "mdia", "minf", "stbl", "stsd", "\x01\x02\x03\x04"},
         true},
        {"a bad type at the top", {"\xff\xfe\x00\x01"}, false},
    };
    for (const Case& c : cases) {
        const Bytes moov = NestedBoxes(c.types);
        EXPECT_EQ(BoxTypesRead(moov.data(), moov.size()), c.read) << c.name;
    }
}

TEST(MovieHeaderBoxTypes, BoxesNestedInThemselvesOverAndOverAreAnswered) {
    // Deep enough to run a thread's stack out were each level followed.
    const Bytes moov = NestedBoxes(std::vector<std::string>(400'000, "trak"));
    EXPECT_TRUE(BoxTypesRead(moov.data(), moov.size()));
}
