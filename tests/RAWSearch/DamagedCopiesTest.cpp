// Real files whose structure goes on past their first part
// (tests/fixtures/raw/pages_512, made by convert), cut, overwritten, spliced,
// split or missing their last sector: no such copy is whole. A header left
// alone makes no copy of the size its lengths imply.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "ByteOrder.h"
#include "DamageCases.h"
#include "FFmpegCalls.h"
#include "MPAHeader.h"
#include "MovieTables.h"

using namespace harbex::test;

namespace {

const std::string kInfo = "Info";
const std::string kXing = "Xing";

TEST(DamagedCopies, TiffPagesAndDeepSamplesAreWholeOnlyIntact) {
    const std::vector<CorpusFile> tiffs = LoadCorpusOfType("pages_512", "TIF");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(tiffs.size(), 4u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < tiffs.size(); ++i) {
        SCOPED_TRACE(tiffs[i].name);
        const Bytes& same = tiffs[(i + 1) % tiffs.size()].bytes;
        CheckDamageCases({tiffs[i].bytes, same, others[0].bytes}, true);
    }
}

// 16-bit TIFFs whose values stored apart from their directories come last
// (tests/fixtures/raw/tiff_ends_512, convert and tiffcp). A last sector
// that holds only fractions of the white point or primaries, which other
// bytes pass for as often as not, leaves the picture unable to confirm
// where it lies: with that sector lost and read from the bytes after it,
// random or zeros, it is never whole. A last sector holding the directory
// is checked, and so is each page of a picture of three.
TEST(DamagedCopies, TiffValuesAtTheEndAreCheckedOrLeaveItUnconfirmed) {
    const std::vector<CorpusFile> tiffs = LoadCorpusOfType("tiff_ends_512", "TIF");
    const std::vector<CorpusFile> others = LoadCorpusOfType("tiff_ends_512", "PNG");
    ASSERT_EQ(tiffs.size(), 5u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(tiffs[i].name);
        const Bytes& file = tiffs[i].bytes;
        CheckDamageCases({file, tiffs[1 - i].bytes, others[0].bytes}, false);
        const auto carved = CarveImage(Laying(file), kSector);
        ASSERT_NE(carved.find(kAt), carved.end());
        ExpectOutcome(carved.at(kAt), Unconfirmed(int64_t(file.size())));
        for (uint32_t seed = 0; seed <= 20; ++seed) {
            SCOPED_TRACE(
                "its last sector lost, then " +
                (seed == 0 ? std::string("zeros") : "random bytes " + std::to_string(seed)));
            Bytes image = seed == 0 ? Bytes(kImageSectors * kSector, 0)
                                    : RandomImage(kSector, kImageSectors, {}, seed);
            Place(image, kAt * kSector, WithoutLastSector(file));
            const auto lost = CarveImage(std::move(image), kSector);
            const auto found = lost.find(kAt);
            if (found != lost.end()) {
                EXPECT_TRUE(found->second.partial);
            }
        }
    }
    for (size_t i = 2; i < 5; ++i) {
        SCOPED_TRACE(tiffs[i].name);
        const Bytes& same = tiffs[i == 3 ? 4 : 3].bytes;
        CheckDamageCases({tiffs[i].bytes, same, others[0].bytes}, true);
    }
}

// Two 16-bit noisy LZW pictures of one size by convert
// (tests/fixtures/raw/tiff_lzw_swaps_512) send clear codes at the same
// places: a sector of the other read in place of one of the file's own holds
// codes of the widths the strip expects, and now and then they give as many
// bytes as the file's. Whichever sector is swapped, the copy is never whole.
TEST(DamagedCopies, TiffLzwStripWithASectorOfAnotherIsNeverWhole) {
    const std::vector<CorpusFile> tiffs = LoadCorpus("tiff_lzw_swaps_512");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(tiffs.size(), 2u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < tiffs.size(); ++i) {
        SCOPED_TRACE(tiffs[i].name);
        const Bytes& file = tiffs[i].bytes;
        const Bytes& other = tiffs[1 - i].bytes;
        CheckDamageCases({file, other, others[0].bytes}, true);
        for (size_t at = kSector; at + kSector <= std::min(file.size(), other.size());
             at += kSector) {
            Bytes swapped = file;
            std::copy_n(other.begin() + std::ptrdiff_t(at), kSector,
                        swapped.begin() + std::ptrdiff_t(at));
            if (swapped == file)
                continue;
            SCOPED_TRACE("the other's sector at " + std::to_string(at));
            ExpectNeverWhole(swapped);
        }
    }
}

// Packed rows are checked to the last byte; raw planes never can be.
TEST(DamagedCopies, PhotoshopFilesAreWholeOnlyIntact) {
    const std::vector<CorpusFile> photoshops = LoadCorpusOfType("pages_512", "PSD");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(photoshops.size(), 4u);
    ASSERT_EQ(others.size(), 1u);
    // The fourth is larger than the images the damage is laid into.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(photoshops[i].name);
        const Bytes& same = photoshops[(i + 1) % 3].bytes;
        const bool packed = photoshops[i].name.find("raw") == std::string::npos;
        CheckDamageCases({photoshops[i].bytes, same, others[0].bytes}, packed);
    }
}

// lame's frames of 48 kbit/s at 22,050 Hz, too short a first frame for its
// tag, state no music length or CRC: frames of another MP3 of the same rate
// laid where the file's own were hold as well, so none is whole, intact or
// damaged.
TEST(DamagedCopies, Mp3WithoutItsMusicCrcCannotConfirmItsFrames) {
    const std::vector<CorpusFile> mp3s = LoadCorpusOfType("pages_512", "MP3");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(mp3s.size(), 3u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < mp3s.size(); ++i) {
        SCOPED_TRACE(mp3s[i].name);
        const Bytes& same = mp3s[(i + 1) % mp3s.size()].bytes;
        CheckDamageCases({mp3s[i].bytes, same, others[0].bytes}, false);
    }
}

// MP3s whose first frame states the music's length and CRC
// (tests/fixtures/raw/mp3s_512): whole intact where an ID3v1 tag ends them,
// never damaged, though the two of lame at 128 kbit/s lay each other's
// frames at the same places. ffmpeg's ends with its last frame: old bytes
// after it leave its end not found.
TEST(DamagedCopies, Mp3IsWholeOnlyWhereItsMusicCrcHolds) {
    const std::vector<CorpusFile> mp3s = LoadCorpus("mp3s_512");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(mp3s.size(), 4u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < mp3s.size(); ++i) {
        SCOPED_TRACE(mp3s[i].name);
        const bool tagged = mp3s[i].name.find("ID3v1") != std::string::npos;
        CheckDamageCases({mp3s[i].bytes, mp3s[i ^ 1].bytes, others[0].bytes}, tagged);
    }
}

// MP3s by lame and ffmpeg in layouts whose checks differ, each ended by an
// ID3v1 tag (tests/fixtures/raw/mp3_checks_512). Where the first frame's
// encoder tag holds its own CRC (lame's over the bytes before it, ffmpeg's
// over the frame's first 190) and zeros fill the frame after it, and the
// music's CRC holds, the copy is whole intact and never damaged, though the
// two at 192 kbit/s lay each other's frames at the same places; a byte
// changed anywhere in the frames makes it not whole. A CRC in every frame
// covers only its header and side information, so frames of another MP3 of
// the same rate pass: without an encoder tag stating the music's CRC the
// copy cannot confirm where it lies, intact or damaged.
TEST(DamagedCopies, Mp3IsWholeWhereItsEncoderTagAndMusicCrcHold) {
    const std::vector<CorpusFile> mp3s = LoadCorpus("mp3_checks_512");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(mp3s.size(), 6u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < mp3s.size(); ++i) {
        SCOPED_TRACE(mp3s[i].name);
        const bool stated = mp3s[i].name.find("tag CRC") != std::string::npos;
        CheckDamageCases({mp3s[i].bytes, mp3s[i ^ 1].bytes, others[0].bytes}, stated);
    }
    // Where one byte is changed, by the first frame's start, its length and
    // its encoder tag's.
    struct Change {
        const char* where;
        std::function<size_t(size_t frame, size_t length, size_t tag, size_t size)> at;
    };
    const std::vector<Change> changes = {
        {"the first frame's side information",
         [](size_t f, size_t, size_t, size_t) { return f + 6; }},
        {"the Info frame's seek table", [](size_t, size_t, size_t t, size_t) { return t - 60; }},
        {"the encoder tag's music length", [](size_t, size_t, size_t t, size_t) { return t + 30; }},
        {"the zeros after the encoder tag",
         [](size_t f, size_t l, size_t, size_t) { return f + l - 1; }},
        {"the music's middle", [](size_t, size_t, size_t, size_t s) { return s / 2; }},
        {"the last frame's last byte", [](size_t, size_t, size_t, size_t s) { return s - 129; }},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(mp3s[i].name);
        const Bytes& file = mp3s[i].bytes;
        uint32_t tagBytes = 0;
        const size_t frame = classMp3Search::GetSynchsafeInteger(file.data() + 6, tagBytes) &&
                                     IsId3v2Header(file.data())
                                 ? tagBytes + 10
                                 : 0;
        uint32_t length = 0;
        ASSERT_TRUE(IsMpegAudioFrame(file.data() + frame, length));
        const auto begin = file.begin() + std::ptrdiff_t(frame);
        // Both writers state every count and the seek table: their tag follows 120 bytes on.
        const auto info = std::search(begin, begin + length, kInfo.begin(), kInfo.end());
        const auto xing = std::search(begin, begin + length, kXing.begin(), kXing.end());
        const size_t tag = size_t(std::min(info, xing) - file.begin()) + 120;
        ASSERT_LT(tag, frame + length);
        for (const Change& change : changes) {
            SCOPED_TRACE(change.where);
            Bytes damaged = file;
            damaged[change.at(frame, length, tag, file.size())] ^= 0x10;
            ExpectNeverWhole(damaged);
        }
    }
}

// MP3s by lame shorter than 10 KiB (tests/fixtures/raw/short_mp3s_512), of
// MPEG 2.5 and MPEG 2. Frame headers by chance run that far now and then;
// these files' own Info or Xing frame states their frames, so they are
// found at their size: whole where an ID3v1 tag ends them and the music's
// CRC holds, partly where old bytes follow the last frame. Without such a
// frame (lame -t) the frames state nothing and make no file. Damaged, none
// is whole.
TEST(DamagedCopies, ShortMp3IsFoundWhereItsFirstFrameStatesItsFrames) {
    const std::vector<CorpusFile> mp3s = LoadCorpus("short_mp3s_512");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(mp3s.size(), 4u);
    ASSERT_EQ(others.size(), 1u);
    CheckCorpusLayouts(mp3s, {{"MP3",
                               "lame variable rate, 8000 Hz",
                               {Partly(9936), Partly(9936), None(), None(), None(), None()}},
                              {"MP3",
                               "lame variable rate, 22050 Hz",
                               {Partly(9345), Partly(9345), None(), None(), None(), None()}},
                              {"MP3",
                               "lame 64 kbit/s, 22050 Hz, ID3v1",
                               {Whole(8904), Whole(8904), None(), None(), None(), None()}},
                              {"MP3",
                               "lame 32 kbit/s, 16000 Hz, no Info frame",
                               {None(), None(), None(), None(), None(), None()}}});
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(mp3s[i].name);
        const bool tagged = mp3s[i].name.find("ID3v1") != std::string::npos;
        CheckDamageCases({mp3s[i].bytes, mp3s[(i + 1) % 3].bytes, others[0].bytes}, tagged);
    }
}

// lame's MP3s whose music CRC their encoder's tag states, ended by an ID3v1
// tag (tests/fixtures/raw/media_512 and mp3s_512). Where the tag holds all
// of the file's last sector, no frame's check reaches that sector and the
// tag's fields pass for zeros or random bytes read in its place (its genre
// and track bytes take any value): the copy cannot confirm where it lies,
// intact or damaged. Where the last frame reaches into the last sector the
// copy is whole intact.
TEST(DamagedCopies, Mp3WhoseTagFillsItsLastSectorIsUnconfirmed) {
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(others.size(), 1u);
    struct Row {
        const char* corpus;
        const char* name;
        bool tagFillsLastSector;
    };
    const Row rows[] = {
        {"media_512", "Anna Berg_Morning Song", true},  // 66 bytes of the tag in the last sector
        {"media_512", "Kai Lund_Night", true},          // the tag's last byte alone
        {"mp3s_512", "lame variable rate, ID3v2 and ID3v1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<CorpusFile> mp3s = LoadCorpusOfType(row.corpus, "MP3");
        const auto mp3 = std::find_if(mp3s.begin(), mp3s.end(),
                                      [&row](const CorpusFile& f) { return f.name == row.name; });
        ASSERT_NE(mp3, mp3s.end());
        const Bytes& file = mp3->bytes;
        const Bytes& same = mp3s[mp3 == mp3s.begin() ? 1 : 0].bytes;
        CheckDamageCases({file, same, others[0].bytes}, !row.tagFillsLastSector);
        const auto intact = CarveImage(Laying(file), kSector);
        ASSERT_NE(intact.find(kAt), intact.end());
        const int64_t size = int64_t(file.size());
        ExpectOutcome(intact.at(kAt), row.tagFillsLastSector ? Unconfirmed(size) : Whole(size));
    }
}

// Recordings of an odd number of 8-bit samples
// (tests/fixtures/raw/odd_recordings_512): sox writes the sound chunk's pad
// byte after an AIFF's form but leaves it out of the form's length; it is
// carved with the file. Without it (a writer that leaves it out too), the
// copy takes no byte that follows. ffmpeg's AIFF and sox's WAV count it in.
TEST(DamagedCopies, RecordingsKeepTheirLastChunksPadByte) {
    const std::vector<CorpusFile> recordings = LoadCorpus("odd_recordings_512");
    ASSERT_EQ(recordings.size(), 4u);
    for (const CorpusFile& recording : recordings) {
        SCOPED_TRACE(recording.type + " " + recording.name);
        const Bytes& file = recording.bytes;
        const auto intact = CarveImage(Laying(file), kSector);
        ASSERT_NE(intact.find(kAt), intact.end());
        ExpectOutcome(intact.at(kAt), Unconfirmed(int64_t(file.size())));
        if (recording.name.find("sox aif") == std::string::npos)
            continue;
        const Bytes unpadded = Slice(file, 0, file.size() - 1);
        const auto cut = CarveImage(Laying(unpadded), kSector);
        ASSERT_NE(cut.find(kAt), cut.end());
        EXPECT_EQ(cut.at(kAt).size, int64_t(unpadded.size()));
        EXPECT_TRUE(cut.at(kAt).partial);
    }
}

// GIFs of noise by convert (tests/fixtures/raw/gifs_512): their data is
// almost all single-pixel codes, so another such picture's, laid at the
// same places, decodes to as many pixels: eight sectors of the second laid
// over the first 29% in do. An encoder sends the longest string its table
// knows, so never enters one twice, and writes nothing after the end code:
// data laid over the picture's own breaks these. The two of 256 colours
// have a first sector of colours alone, which nothing checks.
// JPEGs by convert and cjpeg (tests/fixtures/raw/jpeg_splices_512) whose own
// sectors, two runs swapped or one written again over another, still decode
// to the blocks the frame has. From a splice on each DC value is off by the
// same amount, and each unit's difference from the unit above it for one
// row's length of units, which the smooth pictures show where a sector
// begins: such a copy cannot confirm where it lies, at the size found. Data
// moved in from another place of the picture is off by however its own
// differences ran, the data after it by one amount again: the wide pictures
// show runs of sectors within a row. The pictures whose DC values change hard
// and often (noise, hard horizontal edges, marks set as text is, a gradient)
// and those with restart intervals are whole intact. A run written again
// leaves two sectors of the data the same bytes, though its DC values may
// show no step. A flat sky's data repeats itself, restart markers and all,
// every few bytes, or a row of the same units at a time where the sky meets
// the ground: sectors of it are the same bytes intact, but the bytes next to
// them are too, or, where the sky's data begins with a sector, the sectors
// repeat themselves. Swapped runs whose DC steps do not stand out may still
// leave DC values past what 8-bit samples give (eight times their mean less
// 128, within ±1024), by half that range again; the white pages of stripes
// and of marks code values a little past its end, as encoders round, and
// stay whole.
TEST(DamagedCopies, JpegsWithTheirOwnSectorsSwappedOrRepeatedAreNotWhole) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("jpeg_splices_512", "JPG");
    ASSERT_EQ(pictures.size(), 15u);
    for (const CorpusFile& picture : pictures) {
        SCOPED_TRACE(picture.name);
        ExpectLaidAlone(picture.bytes, Whole(int64_t(picture.bytes.size())));
    }
    struct Splice {
        size_t picture;  // in manifest order
        bool swapped;    // else the run from `from` is written again at `at`
        size_t at;       // sectors into the picture
        size_t from;
        size_t sectors;  // of each run
    };
    // The last row's are seen only by the DC values of units whose codes
    // end right before a marker: a restart marker's, or the one after the
    // data. Runs of several rows swapped that hold different numbers of
    // units leave the units between them shifted along the rows.
    // The narrow picture's rows are too short for windows of the wide ones'
    // length on each side of a splice's column. The last five runs written
    // again show no step in the DC values. The last four swaps show no step
    // that stands out, but values past the samples' range.
    const Splice splices[] = {
        {0, true, 4, 9, 1},    {0, true, 22, 44, 1},   {0, true, 46, 14, 1},  {0, true, 16, 19, 1},
        {0, false, 16, 9, 1},  {0, false, 40, 24, 1},  {0, false, 31, 14, 1}, {2, false, 4, 14, 1},
        {3, true, 46, 4, 1},   {3, true, 33, 48, 2},   {3, true, 53, 35, 3},  {3, true, 24, 37, 5},
        {3, true, 52, 42, 8},  {4, false, 126, 46, 4}, {4, false, 88, 34, 7}, {4, false, 56, 35, 8},
        {9, false, 11, 23, 1}, {0, false, 48, 43, 2},  {0, true, 36, 11, 8},  {0, true, 9, 22, 7},
        {8, true, 9, 25, 4},   {11, true, 32, 46, 2},  {11, false, 13, 5, 7}, {0, false, 19, 31, 4},
        {2, false, 19, 10, 4}, {11, false, 13, 35, 7}, {3, false, 42, 32, 2}, {0, false, 32, 25, 1},
        {0, true, 2, 39, 5},   {2, true, 18, 28, 1},   {7, true, 55, 18, 2},  {11, true, 47, 9, 3},
    };
    for (const Splice& splice : splices) {
        const Bytes& file = pictures[splice.picture].bytes;
        SCOPED_TRACE(pictures[splice.picture].name +
                     (splice.swapped ? ", swapped " : ", repeated ") +
                     std::to_string(splice.sectors) + " at " + std::to_string(splice.at) + " and " +
                     std::to_string(splice.from));
        Bytes damaged = file;
        const auto sector = [](size_t at) { return std::ptrdiff_t(at * kSector); };
        const size_t run = splice.sectors * kSector;
        std::copy_n(file.begin() + sector(splice.from), run, damaged.begin() + sector(splice.at));
        if (splice.swapped)
            std::copy_n(file.begin() + sector(splice.at), run,
                        damaged.begin() + sector(splice.from));
        ASSERT_NE(damaged, file);
        const auto carved = CarveImage(Laying(damaged), kSector);
        ASSERT_NE(carved.find(kAt), carved.end());
        ExpectOutcome(carved.at(kAt), Unconfirmed(int64_t(file.size())));
    }
}

// JPEGs by convert of gradients under a little noise
// (tests/fixtures/raw/jpeg_bands_512), whose DC values change by about one
// level from unit to unit. Two runs of their own sectors swapped, holding
// different numbers of units, still decode to the blocks the frame has, the
// units between them a few places along: no row's steps stand out, but over
// the band's rows the step from the right edge into the next row's first
// unit lies at one column, in two components. A plasma whose colours run
// diagonally and a gradient at an angle stay whole, as the gradients do
// intact.
TEST(DamagedCopies, GradientJpegsWithTheirOwnSectorsSwappedAreNotWhole) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("jpeg_bands_512", "JPG");
    ASSERT_EQ(pictures.size(), 5u);
    ExpectEachWhole(pictures);
    ExpectSwapsUnconfirmed(pictures, {{0, 9, 43, 8},
                                      {0, 36, 8, 4},
                                      {0, 12, 33, 5},
                                      {1, 35, 11, 1},
                                      {1, 9, 36, 3},
                                      {1, 82, 6, 6},
                                      {2, 48, 18, 4}});
}

// JPEGs by convert of blurred plasmas (tests/fixtures/raw/jpeg_end_swaps_512)
// with a run of their own sectors in the last rows swapped with the run
// right before it: the units after both runs are the picture's own, but
// decoded as many places along as the second run holds, too few rows from
// the picture's end for a band and with no step along a row where the runs
// begin near a row's start. Under the second run's units they step unevenly,
// from the units before the damage as many places back as evenly as from
// the rows above them. Pictures of a repeating pattern, whose rows step as
// evenly from places further back, stay whole, as the plasmas do intact.
TEST(DamagedCopies, JpegsWithRunsSwappedWithTheRunsBeforeThemNearTheirEndAreNotWhole) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("jpeg_end_swaps_512", "JPG");
    ASSERT_EQ(pictures.size(), 4u);
    ExpectEachWhole(pictures);
    ExpectSwapsUnconfirmed(pictures, {{0, 12, 13, 1},
                                      {0, 7, 10, 3},
                                      {1, 47, 49, 2},
                                      {1, 44, 47, 3},
                                      {1, 41, 45, 4},
                                      {1, 34, 40, 6}});
}

// Progressive JPEGs by convert (tests/fixtures/raw/jpeg_refinements_512), one
// CMYK and one YCbCr, with a sector of an AC scan swapped with another of the
// same scan or of the DC refinement before it. The scans still decode, every
// code in its table, and the DC values are untouched; but the moved data was
// coded for blocks whose earlier scans set other coefficients, so an
// end-of-band run that carried no correction bit is followed right away by
// a block that adds nothing, which an encoder would have coded as part of
// the run. Intact, both are whole.
TEST(DamagedCopies, ProgressiveJpegsWithSectorsOfTheirAcScansSwappedAreNotWhole) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("jpeg_refinements_512", "JPG");
    ASSERT_EQ(pictures.size(), 2u);
    for (const CorpusFile& picture : pictures) {
        SCOPED_TRACE(picture.name);
        ExpectLaidAlone(picture.bytes, Whole(int64_t(picture.bytes.size())));
    }
    struct Swap {
        size_t picture;  // in manifest order
        size_t at;       // sectors into the picture
        size_t from;
    };
    const Swap swaps[] = {
        {0, 111, 117}, {0, 97, 131}, {0, 96, 133}, {1, 74, 75},
        {1, 75, 76},   {1, 74, 83},  {1, 79, 84},  {1, 84, 85},
    };
    for (const Swap& swap : swaps) {
        const Bytes& file = pictures[swap.picture].bytes;
        SCOPED_TRACE(pictures[swap.picture].name + ", sectors " + std::to_string(swap.at) +
                     " and " + std::to_string(swap.from));
        const auto carved =
            CarveImage(Laying(WithSectorsSwapped(file, swap.at, swap.from, 1)), kSector);
        const auto found = carved.find(kAt);
        ASSERT_NE(found, carved.end());
        EXPECT_TRUE(found->second.partial);
    }
}

// JPEGs by convert of blurred plasmas (tests/fixtures/raw/jpeg_seams_512)
// with a run of their own sectors swapped with another, each run longer than
// a row of units: the rows above the data after each run are the run's, so
// no row shows the offset its DC values took. But the units of a row's
// length after each sector boundary where the runs begin and end step from
// units of another part of the picture, unevenly, where the units before
// them in their row and after them in the next step from their own
// neighbours. Plasmas with lines across them or a dark half, whose edges run
// along whole rows, stay whole, as the plasmas do intact.
TEST(DamagedCopies, JpegsWithRunsLongerThanARowSwappedAreNotWhole) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("jpeg_seams_512", "JPG");
    ASSERT_EQ(pictures.size(), 4u);
    ExpectEachWhole(pictures);
    ExpectSwapsUnconfirmed(pictures, {{0, 2, 7, 1},
                                      {0, 1, 29, 2},
                                      {0, 11, 9, 2},
                                      {0, 40, 19, 4},
                                      {0, 31, 16, 6},
                                      {0, 27, 37, 5},
                                      {0, 36, 2, 4},
                                      {1, 4, 94, 6},
                                      {1, 77, 43, 8}});
}

// A JPEG by convert of a lightly blurred plasma under noise
// (tests/fixtures/raw/jpeg_faint_seams_512) with a run of its own sectors
// swapped with another: its DC values step unevenly everywhere, so the seams
// after the runs' boundaries stand out of the usual steps by three times but
// not four. The same plasma under lines across it, whose edges run along
// whole rows, stays whole, as the plasma does intact.
TEST(DamagedCopies, JpegsWithFaintSeamsSwappedAreNotWhole) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("jpeg_faint_seams_512", "JPG");
    ASSERT_EQ(pictures.size(), 2u);
    ExpectEachWhole(pictures);
    ExpectSwapsUnconfirmed(pictures, {{0, 66, 74, 6},
                                      {0, 104, 49, 8},
                                      {0, 58, 78, 7},
                                      {0, 81, 91, 3},
                                      {0, 69, 28, 7},
                                      {0, 83, 64, 6}});
}

// JPEGs by convert of blurred plasmas under 32 units wide
// (tests/fixtures/raw/jpeg_narrow_seams_512) with a run of their own sectors
// swapped with another: a row that narrow leaves room for parts of eight
// units on both sides of few sector boundaries, so the seam after a run's
// boundary is compared with shorter parts of the rows. Narrow plasmas with
// lines across them or a dark half, whose edges run along whole rows, stay
// whole, as the plasmas do intact.
TEST(DamagedCopies, NarrowJpegsWithRunsSwappedAreNotWhole) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("jpeg_narrow_seams_512", "JPG");
    ASSERT_EQ(pictures.size(), 5u);
    ExpectEachWhole(pictures);
    ExpectSwapsUnconfirmed(pictures, {{0, 2, 14, 7},
                                      {0, 24, 18, 1},
                                      {1, 12, 3, 8},
                                      {1, 13, 3, 1},
                                      {1, 36, 10, 5},
                                      {2, 2, 21, 6}});
}

// JPEGs by convert of one colour with a few lines of text
// (tests/fixtures/raw/flat_jpegs_512): flat blocks code to zero bits, so the
// data holds whole sectors of zeros, each led into by a run of zeros begun
// before it. Intact each is whole. Zeros laid from a sector boundary where the
// data's byte before is zero read on as the picture's own run: a sector of
// them there, or the picture cut there and zeros after, is never whole; nor
// are the usual damaged copies.
TEST(DamagedCopies, JpegsWhoseFlatDataHoldsSectorsOfZerosAreWholeOnlyIntact) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("flat_jpegs_512", "JPG");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(pictures.size(), 4u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        const Bytes& file = pictures[i].bytes;
        CheckDamageCases({file, pictures[(i + 1) % pictures.size()].bytes, others[0].bytes}, true);
        size_t runOn = 0;  // boundaries where zeros laid read on as the data's
        for (size_t at = kSector; at + kSector < file.size(); at += kSector) {
            Bytes zeroed = file;
            std::fill_n(zeroed.begin() + std::ptrdiff_t(at), kSector, 0);
            if (file[at - 1] != 0 || zeroed == file)
                continue;
            ++runOn;
            SCOPED_TRACE("zeros from " + std::to_string(at));
            ExpectNeverWhole(zeroed);
            Bytes cut = Slice(file, 0, at);
            cut.resize(at + 64 * kSector, 0);
            ExpectNeverWhole(cut);
        }
        EXPECT_GT(runOn, 0u);
    }
}

// JPEGs by convert of one colour with lines of text in 4:4:4
// (tests/fixtures/raw/jpeg_flat_lines_512): along a line its units step from
// those above, and back in the row below, beside the flat background, as
// the DC values of data spliced where a sector begins do. A splice moves the
// background past it as well: where the background is flat before the place
// and past it, and in the rows above, the steps are the picture's own and it
// is whole intact. Runs of its own sectors swapped are still not whole where
// the steps lie beside them: the background before the steps is moved, or a
// part of it lies flat at an offset from the units above.
TEST(DamagedCopies, JpegLinesOfTextBesideAFlatBackgroundAreWholeOnlyIntact) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("jpeg_flat_lines_512", "JPG");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(pictures.size(), 2u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        CheckDamageCases({pictures[i].bytes, pictures[1 - i].bytes, others[0].bytes}, true);
    }
    ExpectSwapsUnconfirmed(pictures, {{1, 15, 6, 3}, {1, 9, 18, 1}});
}

enum class ExifFill { kZeros, kRandom, kOtherPicture, kPng };

const char* FillName(ExifFill fill) {
    switch (fill) {
        case ExifFill::kZeros:
            return "zeros";
        case ExifFill::kRandom:
            return "random bytes";
        case ExifFill::kOtherPicture:
            return "the other picture's bytes";
        case ExifFill::kPng:
            return "a PNG's bytes";
    }
    return "";
}

// Where the APP1 segment after the APP0 one ends.
size_t ExifSegmentEnd(const Bytes& file) {
    const size_t app1 = 4 + (size_t(file[4]) << 8 | file[5]);
    EXPECT_EQ(file[app1 + 1], 0xE1);
    return app1 + 2 + (size_t(file[app1 + 2]) << 8 | file[app1 + 3]);
}

// JPEGs by convert whose Exif block exiftool wrote, with a long user comment,
// GPS and interoperability directories and a thumbnail by convert, one with
// a Canon camera's maker note (tests/fixtures/raw/exif_thumbnails_512). Sectors of the block
// overwritten by zeros, random bytes, another such picture's bytes or a PNG's, within its
// directories or its thumbnail, leave the picture's own structure and data as they were: such a
// copy is never whole. Intact, each is whole.
TEST(DamagedCopies, JpegsWithTheirExifBlockDamagedAreNotWhole) {
    const std::vector<CorpusFile> pictures = LoadCorpusOfType("exif_thumbnails_512", "JPG");
    const std::vector<CorpusFile> others = LoadCorpusOfType("exif_thumbnails_512", "PNG");
    ASSERT_EQ(pictures.size(), 3u);
    ASSERT_EQ(others.size(), 1u);
    for (const CorpusFile& picture : pictures) {
        SCOPED_TRACE(picture.name);
        ExpectLaidAlone(picture.bytes, Whole(int64_t(picture.bytes.size())));
    }
    struct Damage {
        size_t picture;  // in manifest order
        size_t sector;   // the first overwritten, into the picture
        size_t count;
        const char* what;
        // The fills that are seen: all but where nothing tells them from
        // the bytes they overwrite.
        std::vector<ExifFill> seen = {ExifFill::kZeros, ExifFill::kRandom, ExifFill::kOtherPicture,
                                      ExifFill::kPng};
    };
    // The first picture's comment fills sectors 1 and 2, its GPS,
    // interoperability and thumbnail directories lie in sector 3 and its
    // thumbnail in sectors 3 to 15; the second's directories lie in sector 2
    // and its thumbnail in sectors 3 to 15. The third's maker note lies in
    // sectors 0 to 5, its directory ending in sector 1, and its thumbnail in
    // sectors 5 to 17. The other picture's comment laid over the first's
    // reads as text; any bytes read as the maker's values, save a sector of
    // zeros.
    const Damage damages[] = {
        {0, 1, 1, "the comment", {ExifFill::kZeros, ExifFill::kRandom, ExifFill::kPng}},
        {0, 3, 1, "the directories and the thumbnail's start"},
        {0, 4, 1, "the thumbnail's tables"},
        {0, 9, 1, "the thumbnail's data"},
        {0, 6, 3, "three sectors of the thumbnail's data"},
        {1, 2, 1, "the directories"},
        {1, 3, 1, "the thumbnail directory's values and the thumbnail's start"},
        {1, 12, 1, "the thumbnail's data"},
        {2, 1, 1, "the maker note's directory"},
        {2, 3, 1, "the maker note's values", {ExifFill::kZeros}},
        {2, 10, 1, "the thumbnail's data"},
    };
    const Bytes random = RandomImage(kSector, 16, {}, 93);
    for (const Damage& damage : damages) {
        const Bytes& file = pictures[damage.picture].bytes;
        ASSERT_LE((damage.sector + damage.count) * kSector, ExifSegmentEnd(file));
        for (const ExifFill fill : damage.seen) {
            SCOPED_TRACE(pictures[damage.picture].name + ", " + damage.what + ", " +
                         FillName(fill));
            const Bytes& with = fill == ExifFill::kRandom ? random
                                : fill == ExifFill::kOtherPicture
                                    ? pictures[damage.picture == 0 ? 1 : 0].bytes
                                : fill == ExifFill::kPng ? others[0].bytes
                                                         : Bytes{};
            Bytes damaged = file;
            const size_t from = damage.sector * kSector;
            for (size_t i = from; i < from + damage.count * kSector; ++i)
                damaged[i] = with.empty() ? 0 : with[i % with.size()];
            ASSERT_NE(damaged, file);
            ExpectNeverWhole(damaged);
        }
    }
}

// `picture` with its ICC profile, of one or more APP2 segments, made a
// version 4 profile that carries its ID: the MD5 of the profile with its
// flags, rendering intent and ID zeroed.
Bytes WithProfileId(Bytes picture) {
    std::vector<size_t> parts;  // where each part's bytes start
    std::vector<size_t> sizes;
    for (size_t at = 2; at + 4 <= picture.size() && picture[at] == 0xFF && picture[at + 1] != 0xDA;
         at += 2 + ReadBE16(&picture[at + 2])) {
        if (picture[at + 1] == 0xE2 && std::memcmp(&picture[at + 4], "ICC_PROFILE", 12) == 0) {
            parts.push_back(at + 4 + 14);
            sizes.push_back(ReadBE16(&picture[at + 2]) - 2 - 14);
        }
    }
    EXPECT_FALSE(parts.empty());
    picture[parts[0] + 8] = 4;
    Bytes profile;
    for (size_t i = 0; i < parts.size(); ++i)
        profile.insert(profile.end(), picture.begin() + ptrdiff_t(parts[i]),
                       picture.begin() + ptrdiff_t(parts[i] + sizes[i]));
    profile.resize(ReadBE32(profile.data()));
    std::fill_n(profile.begin() + 44, 4, 0);
    std::fill_n(profile.begin() + 64, 4, 0);
    std::fill_n(profile.begin() + 84, 16, 0);
    const FFmpegCalls* ff = FFmpeg();
    EXPECT_NE(ff, nullptr);
    AVMD5* md5 = ff->av_md5_alloc();
    ff->av_md5_init(md5);
    ff->av_md5_update(md5, profile.data(), profile.size());
    ff->av_md5_final(md5, &picture[parts[0] + 84]);
    ff->av_free(md5);
    return picture;
}

// JPEGs by convert with other APP segments over several sectors
// (tests/fixtures/raw/app_segments_512): an XMP packet and IPTC records in
// Photoshop's resources by exiftool, ghostscript's sRGB profile by convert
// and its CMYK one, of three segments, by exiftool, and extended XMP in three
// segments by exiftool; last, the CMYK picture with its profile made one of
// version 4 with its ID (WithProfileId). Sectors of these
// overwritten by zeros, random bytes, another of the pictures' bytes or a
// PNG's leave the picture's own structure and data as they were: such a
// copy is never whole. Intact, each is whole but the CMYK picture without
// the ID: nothing checks its profile's look-up tables, where any bytes read
// as values, so it cannot confirm where it lies.
TEST(DamagedCopies, JpegsWithOtherAppSegmentsDamagedAreNotWhole) {
    std::vector<CorpusFile> pictures = LoadCorpusOfType("app_segments_512", "JPG");
    const std::vector<CorpusFile> others = LoadCorpusOfType("app_segments_512", "PNG");
    ASSERT_EQ(pictures.size(), 5u);
    ASSERT_EQ(others.size(), 1u);
    pictures.push_back({"JPG", "CMYK ICC profile with its ID", WithProfileId(pictures[2].bytes)});
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        const int64_t size = int64_t(pictures[i].bytes.size());
        const auto carved = CarveImage(Laying(pictures[i].bytes), kSector);
        ASSERT_NE(carved.find(kAt), carved.end());
        ExpectOutcome(carved.at(kAt), i == 2 ? Unconfirmed(size) : Whole(size));
    }
    struct Damage {
        size_t picture;  // in manifest order
        size_t sector;   // the first overwritten, into the picture
        size_t count;
        const char* what;
        // The fills that are seen: all but where nothing tells them from
        // the bytes they overwrite.
        std::vector<ExifFill> seen = {ExifFill::kZeros, ExifFill::kRandom, ExifFill::kOtherPicture,
                                      ExifFill::kPng};
    };
    // The first picture's packet fills sectors 0 to 9, its padding from
    // sector 5 on. The second's profile fills sectors 0 to 5, its tone curve
    // from sector 1 on. The third's profile fills sectors 0 to 366, a part
    // beginning in sectors 128 and 256, its look-up tables from sector 1 on,
    // where any bytes but zeros read as values. The fourth's resources fill
    // sectors 0 to 3, their IPTC caption's text all but its ends, where the
    // packet's text of the first picture reads as text. The fifth's parts of
    // extended XMP fill sectors 6 to 266. The sixth's profile, checked by its
    // ID, lies as the third's.
    const Damage damages[] = {
        {0, 1, 1, "the packet's elements"},
        {0, 4, 1, "the packet's last elements and its padding"},
        {0, 7, 1, "the packet's padding"},
        {1, 1, 1, "the profile's last colourants and its tone curve's start"},
        {1, 2, 1, "the profile's tone curve"},
        {1, 4, 1, "the profile's tone curve's last entries"},
        {2, 100, 1, "the profile's look-up table", {ExifFill::kZeros}},
        {2, 300, 2, "the profile's look-up table in its third part", {ExifFill::kZeros}},
        {3, 1, 1, "the caption's text", {ExifFill::kZeros, ExifFill::kRandom, ExifFill::kPng}},
        {4, 10, 1, "the first part of extended XMP"},
        {4, 150, 2, "the second part of extended XMP"},
        {4, 263, 1, "the last part of extended XMP"},
        {5, 100, 1, "the identified profile's look-up table"},
        {5, 300, 2, "the identified profile's look-up table in its third part"},
    };
    const Bytes random = RandomImage(kSector, 16, {}, 94);
    for (const Damage& damage : damages) {
        const Bytes& file = pictures[damage.picture].bytes;
        for (const ExifFill fill : damage.seen) {
            SCOPED_TRACE(pictures[damage.picture].name + ", " + damage.what + ", " +
                         FillName(fill));
            const Bytes& with = fill == ExifFill::kRandom ? random
                                : fill == ExifFill::kOtherPicture
                                    ? pictures[(damage.picture + 1) % pictures.size()].bytes
                                : fill == ExifFill::kPng ? others[0].bytes
                                                         : Bytes{};
            Bytes damaged = file;
            const size_t from = damage.sector * kSector;
            for (size_t i = from; i < from + damage.count * kSector; ++i)
                damaged[i] = with.empty() ? 0 : with[i % with.size()];
            ASSERT_NE(damaged, file);
            ExpectNeverWhole(damaged);
        }
    }
}

TEST(DamagedCopies, NoisyGifsAreWholeOnlyIntact) {
    const std::vector<CorpusFile> gifs = LoadCorpusOfType("gifs_512", "GIF");
    const std::vector<CorpusFile> others = LoadCorpusOfType("gifs_512", "PNG");
    ASSERT_EQ(gifs.size(), 3u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < gifs.size(); ++i) {
        SCOPED_TRACE(gifs[i].name);
        const Bytes& same = gifs[i == 0 ? 1 : 0].bytes;
        const bool dataInFirstSector = gifs[i].name.find("256") == std::string::npos;
        CheckDamageCases({gifs[i].bytes, same, others[0].bytes}, dataInFirstSector);
    }
    const auto carved =
        CarveImage(Laying(Overwritten(gifs[0].bytes, 29, 8, gifs[1].bytes)), kSector);
    const auto found = carved.find(kAt);
    ASSERT_NE(found, carved.end());
    EXPECT_TRUE(found->second.partial);
}

// GIFs by convert and ffmpeg in pairs of one size and colour table size
// (tests/fixtures/raw/gif_palettes_512). Any bytes pass for colours, and
// the screen descriptor is the same in every picture of a size: a sector
// holding nothing but these could be the other picture's, laid at the same
// place, so such a picture cannot confirm where it lies, intact or not. A
// sector holding image data is checked by decoding it, the other
// picture's data breaking it there or further on.
TEST(DamagedCopies, GifsAreWholeOnlyWhereEverySectorHoldsImageData) {
    const std::vector<CorpusFile> gifs = LoadCorpusOfType("gif_palettes_512", "GIF");
    const std::vector<CorpusFile> others = LoadCorpusOfType("gif_palettes_512", "PNG");
    ASSERT_EQ(gifs.size(), 10u);
    ASSERT_EQ(others.size(), 1u);
    enum class Intact { kWhole, kUnconfirmed, kPartly };
    struct Row {
        Intact intact;
        size_t tableSector;  // a sector of a local colour table alone, or 0
    };
    // ffmpeg's testsrc2 picture is not coded as a greedy encoder codes.
    const std::map<std::string, Row> rows = {
        {"noise, 256 colours, convert", {Intact::kUnconfirmed, 0}},
        {"noise, 256 colours, other seed, convert", {Intact::kUnconfirmed, 0}},
        {"noise, 128 colours, convert", {Intact::kWhole, 0}},
        {"noise, 128 colours, other seed, convert", {Intact::kWhole, 0}},
        {"drawing, 4 colours, convert", {Intact::kWhole, 0}},
        {"drawing, 4 colours, other, convert", {Intact::kWhole, 0}},
        {"animation, local tables, convert", {Intact::kUnconfirmed, 22}},
        {"animation, local tables, other seeds, convert", {Intact::kUnconfirmed, 0}},
        {"testsrc, 16 colours, ffmpeg", {Intact::kUnconfirmed, 0}},
        {"testsrc2, 16 colours, ffmpeg", {Intact::kPartly, 0}},
    };
    const Bytes random = RandomImage(kSector, 1, {}, 7);
    for (size_t i = 0; i < gifs.size(); ++i) {
        SCOPED_TRACE(gifs[i].name);
        const Bytes& file = gifs[i].bytes;
        const Bytes& other = gifs[i ^ 1].bytes;
        ASSERT_EQ(rows.count(gifs[i].name), 1u);
        const Row& row = rows.at(gifs[i].name);
        CheckDamageCases({file, other, others[0].bytes}, row.intact == Intact::kWhole);
        if (row.intact == Intact::kUnconfirmed) {
            const auto carved = CarveImage(Laying(file), kSector);
            ASSERT_NE(carved.find(kAt), carved.end());
            ExpectOutcome(carved.at(kAt), Unconfirmed(int64_t(file.size())));
        }
        // `file` with its sector `sector` taken from `with`.
        const auto sectorOf = [&file](size_t sector, const Bytes& with, size_t from) {
            Bytes copy = file;
            for (size_t at = sector * kSector; at < (sector + 1) * kSector && at < copy.size();
                 ++at)
                copy[at] = from + at - sector * kSector < with.size()
                               ? with[from + at - sector * kSector]
                               : 0;
            return copy;
        };
        Bytes spliced = Slice(file, 0, kSector);
        const Bytes rest = Slice(other, kSector, other.size());
        spliced.insert(spliced.end(), rest.begin(), rest.end());
        std::vector<std::pair<std::string, Bytes>> cases = {
            {"spliced onto the other after the first sector", spliced},
            {"the first sector the other's", sectorOf(0, other, 0)},
            {"the second sector the other's", sectorOf(1, other, kSector)},
        };
        if (row.tableSector != 0) {
            const size_t at = row.tableSector * kSector;
            cases.push_back(
                {"a local table's sector the other's", sectorOf(row.tableSector, other, at)});
            cases.push_back(
                {"a local table's sector random", sectorOf(row.tableSector, random, 0)});
        }
        for (const auto& [name, copy] : cases) {
            SCOPED_TRACE(name);
            const Bytes image = Laying(copy);
            const auto carved = CarveImage(image, kSector);
            const auto found = carved.find(kAt);
            if (found == carved.end() || found->second.partial)
                continue;
            EXPECT_EQ(Slice(image, kAt * kSector, kAt * kSector + file.size()), file);
            EXPECT_EQ(found->second.size, int64_t(file.size()));
        }
    }
}

// Databases by sqlite3: each b-tree page's cells must lie within it and its
// rows' ids rise, so a page overwritten in part, or cut, breaks them. Whole
// pages of another database of the same schema hold on their own; the walk
// of the trees from their roots finds pages reached twice or never, or row
// ids out of order across pages.
TEST(DamagedCopies, SqliteDatabasesAreWholeOnlyIntact) {
    const std::vector<CorpusFile> databases = LoadCorpusOfType("pages_512", "FCPEVENT");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(databases.size(), 3u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < databases.size(); ++i) {
        SCOPED_TRACE(databases[i].name);
        const Bytes& same = databases[(i + 1) % databases.size()].bytes;
        CheckDamageCases({databases[i].bytes, same, others[0].bytes}, true);
    }
}

// Databases by sqlite3 (tests/fixtures/raw/blob_databases_512) whose table
// of blobs fills whole sectors with values, in their cells or in overflow
// pages: bytes no structure lies in, which only an index of the table
// checks. Without one on the blobs' column (none, or one on another column)
// the database cannot confirm where it lies, nor where a record's header
// goes on past its cell, so that its columns are not read; with an index on
// the blobs, or values shorter than a sector, it is whole. A sector of any
// of them made random bytes is never whole.
TEST(DamagedCopies, SqliteValuesOverAWholeSectorAreCheckedOnlyByAnIndex) {
    const std::vector<CorpusFile> databases = LoadCorpusOfType("blob_databases_512", "FCPEVENT");
    ASSERT_EQ(databases.size(), 6u);
    const bool checked[] = {false, false, true, true, false, false};
    const Bytes noise = RandomImage(kSector, 1, {}, 7);
    for (size_t i = 0; i < databases.size(); ++i) {
        SCOPED_TRACE(databases[i].name);
        const Bytes& file = databases[i].bytes;
        const auto carved = CarveImage(Laying(file), kSector);
        ASSERT_NE(carved.find(kAt), carved.end());
        const int64_t size = int64_t(file.size());
        ExpectOutcome(carved.at(kAt), checked[i] ? Whole(size) : Unconfirmed(size));
        for (size_t at = kSector; at < file.size(); at += kSector) {
            SCOPED_TRACE("random bytes at " + std::to_string(at));
            Bytes damaged = file;
            std::copy_n(noise.begin(), kSector, damaged.begin() + std::ptrdiff_t(at));
            ExpectNeverWhole(damaged);
        }
    }
}

// Databases by sqlite3 of one schema (tests/fixtures/raw/text_databases_512)
// whose texts of several KiB fill whole sectors, in their cells or in
// overflow pages: bytes no structure lies in, which only an index on the
// texts checks. Without one the database cannot confirm where it lies; with
// one it is whole. Nothing checks the schema's own rows: a database of short
// texts whose schema holds a statement over a whole sector cannot confirm
// where it lies either, nor can one whose rows' texts of 300 bytes fill
// whole sectors one after another. A sector wholly inside texts (printable
// ASCII only) made random bytes, another database's text, bytes of a PNG or
// zeros is never whole.
TEST(DamagedCopies, SqliteTextsOverAWholeSectorAreCheckedOnlyByAnIndex) {
    const std::vector<CorpusFile> databases = LoadCorpusOfType("text_databases_512", "FCPEVENT");
    const std::vector<CorpusFile> others = LoadCorpusOfType("text_databases_512", "PNG");
    ASSERT_EQ(databases.size(), 5u);
    ASSERT_EQ(others.size(), 1u);
    const bool checked[] = {false, false, true, false, false};
    const auto textSectors = [](const Bytes& file) {
        std::vector<size_t> sectors;
        for (size_t at = kSector; at + kSector <= file.size(); at += kSector)
            if (std::all_of(file.begin() + std::ptrdiff_t(at),
                            file.begin() + std::ptrdiff_t(at + kSector),
                            [](uint8_t c) { return c >= ' ' && c <= '~'; }))
                sectors.push_back(at);
        return sectors;
    };
    for (size_t i = 0; i < databases.size(); ++i) {
        SCOPED_TRACE(databases[i].name);
        const Bytes& file = databases[i].bytes;
        const auto carved = CarveImage(Laying(file), kSector);
        ASSERT_NE(carved.find(kAt), carved.end());
        const int64_t size = int64_t(file.size());
        ExpectOutcome(carved.at(kAt), checked[i] ? Whole(size) : Unconfirmed(size));
        const Bytes& same = databases[(i + 1) % databases.size()].bytes;
        const std::vector<size_t> sameTexts = textSectors(same);
        ASSERT_FALSE(sameTexts.empty());
        const std::pair<const char*, Bytes> fills[] = {
            {"random bytes", RandomImage(kSector, 1, {}, 7)},
            {"another database's text", Slice(same, sameTexts[0], sameTexts[0] + kSector)},
            {"a PNG's bytes", Slice(others[0].bytes, 4 * kSector, 5 * kSector)},
            {"zeros", Bytes(kSector, 0)},
        };
        const std::vector<size_t> texts = textSectors(file);
        ASSERT_FALSE(texts.empty());
        for (const size_t at : texts) {
            for (const auto& [fill, with] : fills) {
                SCOPED_TRACE(std::string(fill) + " at " + std::to_string(at));
                Bytes damaged = file;
                std::copy(with.begin(), with.end(), damaged.begin() + std::ptrdiff_t(at));
                if (damaged != file)
                    ExpectNeverWhole(damaged);
            }
        }
    }
}

// Databases by sqlite3 whose index was made after their rows
// (tests/fixtures/raw/databases_512): each page of the other lies where a
// page of the same kind and cell count lies in the file, with the same row
// ids, so only the index's keys, out of order across its pages or outside
// their parents' bounds, tell them apart. Spliced after 40%, the other's
// whole index and the rest of its table take the place of the file's own,
// alike in every row id and key order: the index no longer holds its
// table's values.
TEST(DamagedCopies, SqliteIndexKeysHoldAcrossPages) {
    const std::vector<CorpusFile> databases = LoadCorpusOfType("databases_512", "FCPEVENT");
    const std::vector<CorpusFile> others = LoadCorpusOfType("databases_512", "PNG");
    ASSERT_EQ(databases.size(), 4u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(databases[i].name);
        const Bytes& file = databases[i].bytes;
        const Bytes& other = databases[1 - i].bytes;
        CheckDamageCases({file, other, others[0].bytes}, true);
        for (const size_t percent : {60, 75, 90}) {
            SCOPED_TRACE(std::to_string(percent) + "% in, 24 KiB of the other's index pages");
            const Bytes damaged = Overwritten(file, percent, 48, other);
            ExpectNeverWhole(damaged);
        }
    }
}

// Databases by sqlite3 whose indexes are compared with their tables
// (tests/fixtures/raw/index_tables_512): an index on the row id's column,
// on reals, on two columns, a UNIQUE constraint's and one on a column added
// after the rows hold their tables' values, and any damage breaks them or
// the trees. An index on an expression has no column to compare with, and
// free pages holding old rows hold bytes nothing reads: neither database
// is whole, intact or damaged.
TEST(DamagedCopies, SqliteIndexesHoldTheirTablesValues) {
    const std::vector<CorpusFile> databases = LoadCorpusOfType("index_tables_512", "FCPEVENT");
    const std::vector<CorpusFile> others = LoadCorpusOfType("index_tables_512", "PNG");
    ASSERT_EQ(databases.size(), 5u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < databases.size(); ++i) {
        SCOPED_TRACE(databases[i].name);
        const bool confirmed = databases[i].name.rfind("whole", 0) == 0;
        const Bytes& same = databases[(i + 1) % databases.size()].bytes;
        CheckDamageCases({databases[i].bytes, same, others[0].bytes}, confirmed);
    }
}

// An index that orders its keys by a collation ignoring case, or
// descending, is not ordered by its keys' bytes: its order cannot be
// confirmed, so the database, intact, is copied at its size but not whole.
TEST(DamagedCopies, SqliteIndexInAnotherOrderIsUnconfirmed) {
    const std::vector<CorpusFile> databases = LoadCorpusOfType("databases_512", "FCPEVENT");
    ASSERT_EQ(databases.size(), 4u);
    for (size_t i = 2; i < 4; ++i) {
        SCOPED_TRACE(databases[i].name);
        const auto carved = CarveImage(Laying(databases[i].bytes), kSector);
        const auto found = carved.find(kAt);
        ASSERT_NE(found, carved.end());
        EXPECT_EQ(found->second.size, int64_t(databases[i].bytes.size()));
        EXPECT_TRUE(found->second.partial);
    }
}

// Databases by sqlite3 of 1 KiB pages whose index keys, and in one the
// table's rows too, go on in overflow pages
// (tests/fixtures/raw/overflow_keys_512): keys and rows are read whole from
// their chains and the index compared with the table's values, so the
// intact database is whole, and any sector of an overflow page's values or
// of the zeros after them, overwritten, is not.
TEST(DamagedCopies, SqliteValuesInOverflowPagesAreComparedWhole) {
    const std::vector<CorpusFile> databases = LoadCorpusOfType("overflow_keys_512", "FCPEVENT");
    const std::vector<CorpusFile> others = LoadCorpusOfType("overflow_keys_512", "PNG");
    ASSERT_EQ(databases.size(), 3u);
    ASSERT_EQ(others.size(), 1u);
    constexpr size_t kPage = 1024;
    for (size_t i = 0; i < databases.size(); ++i) {
        SCOPED_TRACE(databases[i].name);
        const Bytes& file = databases[i].bytes;
        const Bytes& same = databases[(i + 1) % databases.size()].bytes;
        CheckDamageCases({file, same, others[0].bytes}, true);
        // Overflow pages open with the next page's number, b-tree pages with
        // their kind; the first page with the database's header. Every
        // eighth is damaged.
        size_t overflowPages = 0;
        for (size_t page = kPage; page + kPage <= file.size(); page += kPage) {
            if (file[page] == 2 || file[page] == 5 || file[page] == 10 || file[page] == 13 ||
                overflowPages++ % 8 != 0)
                continue;
            const Bytes random = RandomImage(kSector, 1, {}, uint32_t(page));
            const size_t sameAt = std::min(page, same.size() - kSector);
            const std::pair<const char*, Bytes> fills[] = {
                {"zeros", Bytes(kSector, 0)},
                {"random", random},
                {"the other database's", Slice(same, sameAt, sameAt + kSector)},
            };
            for (const auto& [fill, with] : fills) {
                for (const size_t half : {size_t{0}, size_t{kSector}}) {
                    Bytes damaged = file;
                    // The first half keeps the next page's number.
                    const size_t from = page + half + (half == 0 ? 4 : 0);
                    std::copy(with.begin(), with.begin() + (page + half + kSector - from),
                              damaged.begin() + from);
                    if (damaged == file)
                        continue;
                    SCOPED_TRACE(std::string(fill) + " over page " + std::to_string(page / kPage) +
                                 (half == 0 ? ", first half" : ", second half"));
                    ExpectNeverWhole(damaged);
                }
            }
        }
        EXPECT_GT(overflowPages, 10u);
    }
}

// The layout of page `number` of a database of 4 KiB pages, where it is a
// b-tree page.
struct SqlitePage {
    size_t at = 0;  // its first byte in the database
    bool tree = false;
    uint32_t pointersEnd = 0;
    uint32_t contentStart = 0;
    uint32_t firstFreeBlock = 0;
};

SqlitePage ReadSqlitePage(const Bytes& db, uint32_t number) {
    constexpr size_t kPage = 4096;
    SqlitePage page;
    page.at = (number - 1) * kPage;
    const uint8_t* header = db.data() + page.at + (number == 1 ? 100 : 0);
    const uint8_t kind = header[0];
    page.tree = kind == 2 || kind == 5 || kind == 10 || kind == 13;
    if (!page.tree)
        return page;
    const uint32_t headerBytes = kind == 10 || kind == 13 ? 8 : 12;
    page.pointersEnd = (number == 1 ? 100 : 0) + headerBytes + 2 * ReadBE16(header + 3);
    page.contentStart = ReadBE16(header + 5);
    page.firstFreeBlock = ReadBE16(header + 1);
    return page;
}

// Databases by sqlite3 of 4 KiB pages with rows deleted
// (tests/fixtures/raw/free_space_512): the gap between a page's cell
// pointers and its cells, its free blocks and fragments, free pages, the
// last overflow page's bytes past its row and the header's bytes kept for
// later versions hold nothing the database reads. Cleared as freed, all of
// them zeros, the database is whole; other bytes there (another page's
// cells, random bytes, a deleted row's) leave where it lies unconfirmed. A
// free block or fragment count that does not add up with the cells breaks
// its page. An auto-vacuumed database's pointer map says how each page is
// used: an entry other than the walk finds breaks the database, bytes past
// the entries leave it unconfirmed.
TEST(DamagedCopies, SqliteUnusedSpaceHoldsZerosOrIsUnconfirmed) {
    const std::vector<CorpusFile> databases = LoadCorpusOfType("free_space_512", "FCPEVENT");
    ASSERT_EQ(databases.size(), 3u);
    const Bytes& db = databases[0].bytes;
    const auto size = int64_t(db.size());
    constexpr size_t kPage = 4096;
    const uint32_t pages = uint32_t(db.size() / kPage);
    // A sector of a page's gap, a free block with room past its link and
    // size, the fullest page, the first free page, and the last overflow
    // page (its row's text goes on in it).
    size_t gapSector = 0;
    size_t freeBlock = 0;
    size_t freeBlockEnd = 0;
    SqlitePage fullest;
    fullest.contentStart = kPage;
    size_t overflowTail = 0;
    for (uint32_t number = 1; number <= pages; ++number) {
        const SqlitePage page = ReadSqlitePage(db, number);
        if (!page.tree) {
            const uint8_t* bytes = db.data() + page.at;
            if (ReadBE32(bytes) == 0 &&
                std::search_n(bytes + 4, bytes + 16, 1, 'n') != bytes + 16) {
                overflowTail = page.at + kPage;
                while (db[overflowTail - 1] == 0)
                    --overflowTail;
            }
            continue;
        }
        if (page.contentStart < fullest.contentStart)
            fullest = page;
        const size_t sector = (page.pointersEnd + kSector - 1) / kSector * kSector;
        if (gapSector == 0 && sector + kSector <= page.contentStart)
            gapSector = page.at + sector;
        const size_t blockSize =
            page.firstFreeBlock == 0 ? 0 : ReadBE16(db.data() + page.at + page.firstFreeBlock + 2);
        if (freeBlock == 0 && blockSize >= 16) {
            freeBlock = page.at + page.firstFreeBlock;
            freeBlockEnd = freeBlock + blockSize;
        }
    }
    const size_t trunk = (ReadBE32(db.data() + 32) - 1) * kPage;
    const size_t freePage = (ReadBE32(db.data() + trunk + 8) - 1) * kPage;
    ASSERT_NE(gapSector, 0u);
    ASSERT_NE(freeBlock, 0u);
    ASSERT_NE(overflowTail, 0u);
    ASSERT_LT(overflowTail % kPage, kPage - 64);
    ASSERT_EQ(ReadBE32(db.data() + trunk + 4), 1u);
    const Bytes random = RandomImage(kSector, 8, {}, 93);
    // Bytes [from, to) of the database replaced by those at the same place
    // in the fullest page, or by random bytes.
    const auto cells = [&](size_t from, size_t to) {
        return [&db, &fullest, from, to](Bytes& copy) {
            for (size_t i = from; i < to; ++i)
                copy[i] = db[fullest.at + i % kPage];
        };
    };
    const auto randomBytes = [&random](size_t from, size_t to) {
        return [&random, from, to](Bytes& copy) {
            std::copy(random.begin(), random.begin() + (to - from), copy.begin() + from);
        };
    };
    struct Row {
        const char* what;
        std::function<void(Bytes&)> damage;
        Outcome expected;
    };
    const Row rows[] = {
        {"intact", [](Bytes&) {}, Whole(size)},
        {"a sector of a page's gap zeros",
         [&](Bytes& copy) { std::fill_n(copy.begin() + gapSector, kSector, 0); }, Whole(size)},
        {"a sector of a page's gap another page's cells", cells(gapSector, gapSector + kSector),
         Unconfirmed(size)},
        {"a sector of a page's gap random", randomBytes(gapSector, gapSector + kSector),
         Unconfirmed(size)},
        {"a free block past its link and size another page's cells",
         cells(freeBlock + 4, freeBlockEnd), Unconfirmed(size)},
        {"a free block past its link and size random", randomBytes(freeBlock + 4, freeBlockEnd),
         Unconfirmed(size)},
        {"a free page another page's cells", cells(freePage, freePage + kPage), Unconfirmed(size)},
        {"a free page's last sector random",
         randomBytes(freePage + kPage - kSector, freePage + kPage), Unconfirmed(size)},
        {"the last overflow page past its row random",
         randomBytes(overflowTail, overflowTail / kPage * kPage + kPage), Unconfirmed(size)},
        {"the header's bytes kept for later versions set", [](Bytes& copy) { copy[80] = 1; },
         Unconfirmed(size)},
        {"a fragment more than the page has",
         [&](Bytes& copy) { ++copy[fullest.at + (fullest.at == 0 ? 100 : 0) + 7]; },
         EndNotFound(size)},
        {"a free block reaching into the cell after it",
         [&](Bytes& copy) { copy[freeBlock + 3] += 4; }, EndNotFound(size)},
        {"a free block left out of its page's chain",
         [&](Bytes& copy) {
             const size_t page = freeBlock / kPage * kPage;
             const size_t next = page + (page == 0 ? 100 : 0) + 1;
             copy[next] = copy[freeBlock];
             copy[next + 1] = copy[freeBlock + 1];
         },
         EndNotFound(size)},
    };
    const auto expect = [](const Bytes& copy, const Outcome& expected) {
        const auto carved = CarveImage(Laying(copy), kSector);
        const auto found = carved.find(kAt);
        ASSERT_NE(found, carved.end());
        ExpectOutcome(found->second, expected);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes copy = db;
        row.damage(copy);
        expect(copy, row.expected);
    }
    {
        SCOPED_TRACE(databases[1].name);
        expect(databases[1].bytes, Unconfirmed(int64_t(databases[1].bytes.size())));
    }
    // The pointer map, the second page, lists every page after it.
    const Bytes& vacuumed = databases[2].bytes;
    const auto vacuumedSize = int64_t(vacuumed.size());
    const size_t entriesEnd = kPage + 5 * (vacuumed.size() / kPage - 2);
    const Row mapRows[] = {
        {"intact, auto-vacuumed", [](Bytes&) {}, Whole(vacuumedSize)},
        {"a pointer-map entry naming another page", [&](Bytes& copy) { copy[entriesEnd - 1] ^= 1; },
         EndNotFound(vacuumedSize)},
        {"the pointer map's bytes past its entries set",
         [&](Bytes& copy) { copy[entriesEnd + 10] = 1; }, Unconfirmed(vacuumedSize)},
    };
    for (const Row& row : mapRows) {
        SCOPED_TRACE(row.what);
        Bytes copy = vacuumed;
        row.damage(copy);
        expect(copy, row.expected);
    }
}

// The database header's fields of one fixed or bounded value (the read and
// write versions, the payload fractions, the schema format, the text
// encoding, incremental vacuum, the writing library's version) and, where
// the database keeps pointer maps, its last root page: any other value there
// is no header sqlite3 wrote, and the database is not whole.
TEST(DamagedCopies, SqliteHeaderFieldsHoldTheirValues) {
    const std::vector<CorpusFile> databases = LoadCorpusOfType("free_space_512", "FCPEVENT");
    ASSERT_EQ(databases.size(), 3u);
    const Bytes& db = databases[0].bytes;
    const Bytes& vacuumed = databases[2].bytes;
    const struct {
        const char* what;
        const Bytes& database;
        size_t at;
        uint8_t value;
    } rows[] = {
        {"the write version 0", db, 18, 0},
        {"the read version 3", db, 19, 3},
        {"the largest payload fraction 63", db, 21, 63},
        {"the smallest payload fraction 0", db, 22, 0},
        {"the leaf payload fraction 33", db, 23, 33},
        {"the schema format 5", db, 47, 5},
        {"the text encoding's high byte set", db, 56, 1},
        {"incremental vacuum without pointer maps", db, 67, 1},
        {"incremental vacuum 2", vacuumed, 67, 2},
        {"the writing library's version 0", db, 97, 0},
        {"the last root page one less", vacuumed, 55, uint8_t(vacuumed[55] - 1)},
        {"the last root page one more", vacuumed, 55, uint8_t(vacuumed[55] + 1)},
    };
    for (const Bytes* intact : {&db, &vacuumed}) {
        ExpectLaidAlone(*intact, Whole(int64_t(intact->size())));
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes copy = row.database;
        ASSERT_NE(copy[row.at], row.value);
        copy[row.at] = row.value;
        const auto carved = CarveImage(Laying(copy), kSector);
        const auto found = carved.find(kAt);
        ASSERT_NE(found, carved.end());
        ExpectOutcome(found->second, EndNotFound(int64_t(copy.size())));
    }
}

// Movies by ffmpeg (tests/fixtures/raw/corpus_512): H.264 and AAC samples
// never hold a sector of zeros, so a run of them erased is found; a run of
// random or other bytes breaks the samples' units, and the samples decode
// with every error fatal, so a last sector lost or taken from another movie,
// or samples of another movie laid over the movie's own, do not. These movies
// code the same pictures and tone alike: the 3GP's first part differs from
// the MP4's only in its file-type atom, so spliced onto the MP4 it is the
// MP4, byte for byte but for its brand, and nothing in it can tell.
TEST(DamagedCopies, MoviesAreWholeOnlyIntact) {
    const std::vector<CorpusFile> corpus = LoadCorpus("corpus_512");
    std::vector<const CorpusFile*> movies;
    for (const CorpusFile& file : corpus) {
        if (file.type == "MP4" || file.type == "MOV" || file.type == "M4A" || file.type == "3GP")
            movies.push_back(&file);
    }
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_GE(movies.size(), 4u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < movies.size(); ++i) {
        SCOPED_TRACE(movies[i]->type + " " + movies[i]->name);
        const CorpusFile& same = *movies[(i + 1) % movies.size()];
        std::vector<std::string> untold;
        if (movies[i]->type == "3GP" && same.type == "MP4")
            untold.push_back("spliced onto another file of its type");
        CheckDamageCases({movies[i]->bytes, same.bytes, others[0].bytes}, true, untold);
    }
}

// Where the movie's largest sample lies in it: [begin, end).
std::pair<uint64_t, uint64_t> LargestSample(const Bytes& movie) {
    const char* type = "moov";
    const auto moov = std::search(movie.begin(), movie.end(), type, type + 4);
    std::vector<MovieChunk> chunks;
    std::vector<TrackCoding> tracks;
    if (moov == movie.end() ||
        !ReadMovieChunks(&*moov + 4, uint64_t(movie.end() - moov - 4), chunks, tracks))
        return {0, 0};
    uint64_t begin = 0, end = 0;
    for (const MovieChunk& chunk : chunks) {
        uint64_t at = chunk.offset;
        for (const uint32_t size : chunk.sampleSizes) {
            if (size > end - begin)
                begin = at, end = at + size;
            at += size;
        }
    }
    return {begin, end};
}

// The sectors wholly inside the movie's largest sample, 16 bytes or more
// from its ends: bytes there are checked by nothing but decoding the sample.
std::pair<size_t, size_t> SectorsInsideLargestSample(const Bytes& movie) {
    const auto [begin, end] = LargestSample(movie);
    if (end - begin < 32)
        return {0, 0};
    return {(begin + 16 + kSector - 1) / kSector, (end - 16) / kSector};
}

// Larger movies of ffmpeg (tests/fixtures/raw/movies_512), each of its own
// samples: besides the damage every format meets, sector-aligned runs of 24
// to 56 KiB of their media data zeroed or random, and sectors inside a
// sample overwritten by random bytes or by the bytes of another movie there,
// which leave every sample's units and ends as they were and only decoding
// finds.
TEST(DamagedCopies, LargerMoviesAreWholeOnlyIntact) {
    const std::vector<CorpusFile> movies = LoadCorpus("movies_512");
    const std::vector<CorpusFile> others = LoadCorpusOfType("corpus_512", "TIF");
    ASSERT_EQ(movies.size(), 5u);
    ASSERT_EQ(others.size(), 1u);
    const Bytes random = RandomImage(kSector, 128, {}, 11);
    for (size_t i = 0; i < movies.size(); ++i) {
        SCOPED_TRACE(movies[i].type + " " + movies[i].name);
        const Bytes& file = movies[i].bytes;
        CheckDamageCases({file, movies[(i + 1) % movies.size()].bytes, others[0].bytes}, true);
        for (const size_t kib : {24, 40, 56}) {
            for (const Bytes* with : {&random, static_cast<const Bytes*>(nullptr)}) {
                SCOPED_TRACE(std::to_string(kib) + " KiB of " + (with ? "random bytes" : "zeros"));
                const Bytes damaged = Overwritten(file, 30, kib * 2, with ? *with : Bytes{});
                ExpectNeverWhole(damaged);
            }
        }
        const auto [first, last] = SectorsInsideLargestSample(file);
        if (first + 2 > last)
            continue;  // no sample spans sectors: each is checked at its ends
        const Bytes& other = movies[(i + 1) % movies.size()].bytes;
        for (const Bytes* with : {&random, &other}) {
            SCOPED_TRACE(with == &random ? "random bytes inside a sample"
                                         : "another movie's bytes inside a sample");
            Bytes damaged = file;
            const size_t from = (first + last) / 2 - 1;
            for (size_t at = from * kSector; at < (from + 2) * kSector; ++at)
                damaged[at] = (*with)[at % with->size()];
            ASSERT_NE(damaged, file);
            const auto carved = CarveImage(Laying(damaged), kSector);
            const auto found = carved.find(kAt);
            ASSERT_NE(found, carved.end());
            EXPECT_EQ(found->second.size, int64_t(file.size()));
            EXPECT_TRUE(found->second.partial);
        }
    }
}

// Videos by ffmpeg (tests/fixtures/raw/videos_512). Matroska files whose
// every element opens with the CRC-32 of its data are whole intact and never
// damaged. The frames of AVI and WebM files carry no sum and are not decoded
// here, so neither can confirm where it lies, intact or damaged.
TEST(DamagedCopies, VideosAreWholeOnlyWhereSumsCoverTheirFrames) {
    const std::vector<CorpusFile> videos = LoadCorpus("videos_512");
    ASSERT_EQ(videos.size(), 5u);
    for (size_t i = 0; i < videos.size(); ++i) {
        SCOPED_TRACE(videos[i].type + " " + videos[i].name);
        const CorpusFile& next = videos[(i + 1) % videos.size()];
        const CorpusFile& other = videos[(i + 2) % videos.size()];
        CheckDamageCases({videos[i].bytes, next.bytes, other.bytes}, videos[i].type == "MKV");
    }
}

// Ghostscript's PDFs (tests/fixtures/raw/corpus) keep their XML metadata
// stream as plain text, a whole sector of it: zeros or random bytes there
// leave every object closing where the cross-references place it. Nothing
// checks those bytes, so no such copy is whole.
TEST(DamagedCopies, APdfsPlainStreamCannotConfirmItsSector) {
    const std::vector<CorpusFile> documents = LoadCorpusOfType("corpus", "PDF");
    ASSERT_EQ(documents.size(), 2u);
    const std::string packet = "<?xpacket begin";
    for (const CorpusFile& document : documents) {
        SCOPED_TRACE(document.name);
        const Bytes& file = document.bytes;
        const auto found = std::search(file.begin(), file.end(), packet.begin(), packet.end());
        ASSERT_NE(found, file.end());
        const size_t sector = SectorsOf(size_t(found - file.begin())) * kSector;
        ASSERT_LE(sector + kSector, file.size());
        for (const bool zeros : {true, false}) {
            SCOPED_TRACE(zeros ? "zeros" : "random bytes");
            Bytes damaged = file;
            const Bytes random = RandomImage(kSector, 1, {}, 3);
            for (size_t i = 0; i < kSector; ++i)
                damaged[sector + i] = zeros ? 0 : random[i];
            const auto carved = CarveImage(Laying(damaged), kSector);
            const auto copy = carved.find(kAt);
            ASSERT_NE(copy, carved.end());
            EXPECT_TRUE(copy->second.partial);
        }
    }
}

// The number after the last `key` in `text`.
uint64_t NumberAfterLast(const std::string& text, const std::string& key) {
    const size_t at = text.rfind(key);
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + key.size()));
}

// `document` padded with comment lines to a sector boundary, then an update as an
// editor appends one: the catalog written again and a new information
// dictionary, closed by a table or by a plain cross-reference stream that
// does not list itself, whose trailer names the document's own section
// (/Prev) or none.
Bytes WithUpdate(const Bytes& document, bool stream, bool previous) {
    std::string text(document.begin(), document.end());
    while (text.size() % kSector != 0) {
        const size_t left = kSector - text.size() % kSector;
        text += left == 1 ? "\n" : "%" + std::string(std::min<size_t>(left, 200) - 2, '-') + "\n";
    }
    const uint64_t root = NumberAfterLast(text, "/Root ");
    const uint64_t info = NumberAfterLast(text, "/Size ");
    const std::string header = "\n" + std::to_string(root) + " 0 obj";
    const size_t catalogAt = text.find(header) + 1;
    const size_t catalogEnd = text.find("endobj", catalogAt) + 7;
    const std::string prev =
        previous ? " /Prev " + std::to_string(NumberAfterLast(text, "startxref")) : "";
    const uint64_t catalog = text.size();
    text += text.substr(catalogAt, catalogEnd - catalogAt);
    const uint64_t infoAt = text.size();
    text += std::to_string(info) + " 0 obj\n<< /Title (Updated copy) >>\nendobj\n";
    const uint64_t section = text.size();
    char rows[64];
    if (stream) {
        std::string data;
        for (const uint64_t offset : {catalog, infoAt}) {
            data += char(1);
            for (int shift = 24; shift >= 0; shift -= 8)
                data += char(offset >> shift);
            data += char(0);
        }
        text += std::to_string(info + 1) + " 0 obj\n<< /Type /XRef /Size " +
                std::to_string(info + 2) + " /Index [" + std::to_string(root) + " 1 " +
                std::to_string(info) + " 1] /W [1 4 1] /Root " + std::to_string(root) +
                " 0 R /Info " + std::to_string(info) + " 0 R" + prev + " /Length 12 >>\nstream\n" +
                data + "\nendstream\nendobj\n";
    } else {
        std::snprintf(rows, sizeof rows, "%010llu 00000 n \n", (unsigned long long)catalog);
        text += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(root) + " 1\n" + rows;
        std::snprintf(rows, sizeof rows, "%010llu 00000 n \n", (unsigned long long)infoAt);
        text += std::to_string(info) + " 1\n" + rows + "trailer\n<< /Size " +
                std::to_string(info + 1) + " /Root " + std::to_string(root) + " 0 R /Info " +
                std::to_string(info) + " 0 R" + prev + " >>\n";
    }
    text += "startxref\n" + std::to_string(section) + "\n%%EOF\n";
    return Bytes(text.begin(), text.end());
}

// LibreOffice's PDFs (tests/fixtures/raw/doc_512) with an update appended
// (WithUpdate). Where its trailer names the document's section, every
// section is read and the copy is whole intact; where it names none, no
// section reaches the document's objects, and the copy cannot confirm where
// it lies. The sector holding the document's close overwritten, by zeros,
// random bytes or the other document's bytes, leaves it read by no check:
// such a copy is never whole.
TEST(DamagedCopies, APdfsUpdateIsWholeOnlyWhereItsSectionsReachEveryByte) {
    const std::vector<CorpusFile> documents = LoadCorpusOfType("doc_512", "PDF");
    ASSERT_EQ(documents.size(), 2u);
    const struct {
        const char* name;
        bool stream;
        bool previous;
    } updates[] = {
        {"table naming the section before", false, true},
        {"table naming none", false, false},
        {"cross-reference stream naming the section before", true, true},
        {"cross-reference stream naming none", true, false},
    };
    for (size_t d = 0; d < documents.size(); ++d) {
        const Bytes& other = documents[1 - d].bytes;
        for (const auto& update : updates) {
            SCOPED_TRACE(documents[d].name + ", " + update.name);
            const Bytes file = WithUpdate(documents[d].bytes, update.stream, update.previous);
            ExpectLaidAlone(file, update.previous ? Whole(int64_t(file.size()))
                                                  : Unconfirmed(int64_t(file.size())));
            const size_t close = SectorsOf(documents[d].bytes.size()) * kSector - kSector;
            const Bytes random = RandomImage(kSector, 1, {}, 3);
            for (const Bytes* fill : {static_cast<const Bytes*>(nullptr), &random, &other}) {
                SCOPED_TRACE(fill == nullptr ? "zeros" : fill == &random ? "random" : "other");
                Bytes damaged = file;
                for (size_t i = 0; i < kSector; ++i)
                    damaged[close + i] = fill == nullptr   ? 0
                                         : fill == &random ? random[i]
                                                           : (*fill)[(close + i) % fill->size()];
                ExpectNeverWhole(damaged);
            }
        }
    }
}

// Random bytes whose first `erased` bytes from the file's place are 0xFF.
Bytes ErasedThenRandom(size_t bytes, size_t erased) {
    Bytes image = RandomImage(kSector, bytes / kSector, {}, 8);
    std::fill_n(image.begin() + kAt * kSector, erased, 0xFF);
    return image;
}

// The first 512 or 4,096 bytes of `file`, then erased or random bytes or
// both: no copy of 8 MiB or more, and none whole; save after the fills named
// in `untold`, which the format has no check for.
void CheckLoneHeader(const Bytes& file, const std::vector<std::string>& untold = {}) {
    constexpr size_t kImageBytes = 32 << 20;
    const struct {
        const char* name;
        Bytes image;
    } fills[] = {
        {"zeros", Bytes(kImageBytes, 0)},
        {"0xFF", Bytes(kImageBytes, 0xFF)},
        {"random", RandomImage(kSector, kImageBytes / kSector, {}, 8)},
        {"16 MiB of 0xFF, then random", ErasedThenRandom(kImageBytes, 16 << 20)},
    };
    for (const size_t kept : {size_t{512}, size_t{4096}}) {
        for (const auto& fill : fills) {
            if (std::find(untold.begin(), untold.end(), fill.name) != untold.end())
                continue;
            SCOPED_TRACE(std::string(fill.name) + " after " + std::to_string(kept));
            Bytes image = fill.image;
            Place(image, kAt * kSector, Slice(file, 0, kept));
            const auto carved = CarveImage(std::move(image), kSector);
            const auto found = carved.find(kAt);
            if (found == carved.end())
                continue;
            EXPECT_LT(found->second.size, 8 << 20);
            EXPECT_TRUE(found->second.partial);
        }
    }
}

// A picture whose header states 2600x2900 pixels of packed rows.
TEST(DamagedCopies, ALonePhotoshopHeaderMakesNoLargeCopy) {
    const std::vector<CorpusFile> photoshops = LoadCorpusOfType("pages_512", "PSD");
    ASSERT_EQ(photoshops.size(), 4u);
    CheckLoneHeader(photoshops[3].bytes);
}

// The first 4,096 bytes of large files of real tools whose header states
// their size (tests/fixtures/raw/lone_headers_512): raw planes and layers,
// recordings, pixels, an archive's member. Raw samples and pixels end where
// erased space begins, or bytes that read as random; an archive's member of
// zeros is one.
TEST(DamagedCopies, ALoneHeaderMakesNoCopyOfTheSizeItStates) {
    const std::map<std::string, std::vector<std::string>> untold = {{"TAR", {"zeros"}}};
    const std::vector<CorpusFile> headers = LoadCorpus("lone_headers_512");
    ASSERT_EQ(headers.size(), 7u);
    for (const CorpusFile& header : headers) {
        SCOPED_TRACE(header.type + " " + header.name);
        ASSERT_EQ(header.bytes.size(), 4096u);
        const auto left = untold.find(header.type);
        CheckLoneHeader(header.bytes,
                        left != untold.end() ? left->second : std::vector<std::string>{});
    }
}

// The first 4,096 bytes of movies by ffmpeg whose media data comes first and
// states more than 8 MiB (tests/fixtures/raw/lone_movie_headers_512).
// Without its movie header nothing checks the media data: it ends before
// erased space, but random bytes read as samples as well as any.
TEST(DamagedCopies, ALoneMovieHeaderEndsBeforeErasedSpace) {
    const std::vector<CorpusFile> headers = LoadCorpus("lone_movie_headers_512");
    ASSERT_EQ(headers.size(), 2u);
    for (const CorpusFile& header : headers) {
        SCOPED_TRACE(header.type + " " + header.name);
        ASSERT_EQ(header.bytes.size(), 4096u);
        CheckLoneHeader(header.bytes, {"random"});
    }
}

// Movies by ffmpeg whose pictures are each one slice
// (tests/fixtures/raw/slice_movies_512). The decoder reads a CABAC slice
// (x264's default, and H.265's only coding) only as far as its last block,
// whatever bytes follow, so damage in the last part of a slice that still
// decodes to that block goes unnoticed: such a movie cannot confirm where it
// lies, intact or damaged. A CAVLC slice is read to its stop bit: that movie
// is whole intact and never whole with the last part of its largest picture
// overwritten by random bytes or another movie's, up to its last bytes or
// short of them: a few bytes at its end decode as often as not, but end
// before the stop bit or read past it.
TEST(DamagedCopies, MovieSlicesAreCheckedToTheirEnd) {
    const std::vector<CorpusFile> movies = LoadCorpus("slice_movies_512");
    ASSERT_EQ(movies.size(), 3u);
    const Bytes random = RandomImage(kSector, 128, {}, 93);
    for (size_t i = 0; i < movies.size(); ++i) {
        SCOPED_TRACE(movies[i].name);
        const Bytes& file = movies[i].bytes;
        const bool cavlc = movies[i].name.find("CAVLC") != std::string::npos;
        ExpectLaidAlone(file,
                        cavlc ? Whole(int64_t(file.size())) : Unconfirmed(int64_t(file.size())));
        const auto [begin, end] = LargestSample(file);
        ASSERT_GT(end - begin, 3000u);
        const Bytes& other = movies[(i + 1) % movies.size()].bytes;
        // Runs given by how far before the slice's end they begin and end.
        const uint64_t third = (end - begin) / 3;
        const std::pair<uint64_t, uint64_t> runs[] = {
            {third, 0}, {third, 300}, {256, 0}, {32, 0}, {16, 0}};
        for (const Bytes* with : {&random, &other}) {
            for (const auto& [from, to] : runs) {
                SCOPED_TRACE(
                    std::string(with == &random ? "random bytes" : "another movie's bytes") +
                    " from " + std::to_string(from) + " to " + std::to_string(to) +
                    " bytes before the slice's end");
                Bytes damaged = file;
                for (uint64_t at = end - from; at < end - to; ++at)
                    damaged[at] = (*with)[at % with->size()];
                ASSERT_NE(damaged, file);
                ExpectNeverWhole(damaged);
            }
        }
    }
}

// Movies by ffmpeg whose header, last in the file, ends with their tags'
// text, so that their last sector holds text alone
// (tests/fixtures/raw/tagged_movies_512): iTunes items in M4A and MP4,
// QuickTime strings in MOV, 3GPP title and description in 3GP. Intact, each
// is whole; with its text's last bytes zeros, random bytes or a control
// character, as where its last sector is lost, it is partly, at its size.
// Another movie of its type with no tags (tests/fixtures/raw/movies_512)
// gives the bytes of the same type: another tag's words in place of its own
// would read as text too, which no check can tell apart.
TEST(DamagedCopies, MovieTagsAreCheckedAsText) {
    const std::vector<CorpusFile> movies = LoadCorpus("tagged_movies_512");
    const std::vector<CorpusFile> untagged = LoadCorpus("movies_512");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(movies.size(), 4u);
    ASSERT_EQ(others.size(), 1u);
    const Bytes random = RandomImage(kSector, 1, {}, 95);
    struct TextDamage {
        const char* name;
        size_t bytes;  // overwritten, back from the file's end
        int fill;      // the byte written, or -1 for random bytes
    };
    const TextDamage damages[] = {{"its last 9 bytes random", 9, -1},
                                  {"its last 9 bytes zeros", 9, 0},
                                  {"its last byte a control character", 1, 0x01},
                                  {"its last 300 bytes random", 300, -1}};
    for (const CorpusFile& movie : movies) {
        SCOPED_TRACE(movie.type + " " + movie.name);
        const auto same =
            std::find_if(untagged.begin(), untagged.end(),
                         [&movie](const CorpusFile& f) { return f.type == movie.type; });
        ASSERT_NE(same, untagged.end());
        const Bytes& file = movie.bytes;
        CheckDamageCases({file, same->bytes, others[0].bytes}, true);
        for (const TextDamage& damage : damages) {
            SCOPED_TRACE(damage.name);
            Bytes damaged = file;
            for (size_t k = 0; k < damage.bytes; ++k)
                damaged[file.size() - 1 - k] = damage.fill < 0 ? random[k] : uint8_t(damage.fill);
            ASSERT_NE(damaged, file);
            const auto carved = CarveImage(Laying(damaged), kSector);
            ASSERT_NE(carved.find(kAt), carved.end());
            EXPECT_EQ(carved.at(kAt).size, int64_t(file.size()));
            EXPECT_TRUE(carved.at(kAt).partial);
        }
    }
}

// ffmpeg's movies whose last sector begins one byte into the user data's
// first box (tests/fixtures/raw/user_data_movies_512): with that sector lost
// the user data's items read as no boxes, as some writers leave them, and
// nothing reads those bytes, so the movie cannot confirm where it lies; it
// keeps its size. Intact, every byte is checked and it is whole.
TEST(DamagedCopies, MovieUserDataThatReadsAsNoBoxesIsUnconfirmed) {
    const std::vector<CorpusFile> movies = LoadCorpus("user_data_movies_512");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(movies.size(), 2u);
    ASSERT_EQ(others.size(), 1u);
    struct LastSector {
        const char* name;
        int fill;  // the byte written, or -1 for random bytes
    };
    const LastSector damages[] = {{"random bytes", -1}, {"zeros", 0}, {"0xFF", 0xFF}};
    const Bytes random = RandomImage(kSector, 1, {}, 93);
    for (size_t i = 0; i < movies.size(); ++i) {
        SCOPED_TRACE(movies[i].type + " " + movies[i].name);
        const Bytes& file = movies[i].bytes;
        CheckDamageCases({file, movies[1 - i].bytes, others[0].bytes}, true);
        for (const LastSector& damage : damages) {
            SCOPED_TRACE(std::string("its last sector ") + damage.name);
            Bytes damaged = WithoutLastSector(file);
            for (size_t k = damaged.size(); k < file.size(); ++k)
                damaged.push_back(damage.fill < 0 ? random[k % kSector] : uint8_t(damage.fill));
            ASSERT_NE(damaged, file);
            const auto carved = CarveImage(Laying(damaged), kSector);
            ASSERT_NE(carved.find(kAt), carved.end());
            EXPECT_EQ(carved.at(kAt).size, int64_t(file.size()));
            EXPECT_TRUE(carved.at(kAt).partial);
        }
    }
}

// Where the type of the last box of the movie's header lies in it (the
// movie's size where it has no header).
size_t LastMovieHeaderBoxType(const Bytes& movie) {
    size_t at = 0;
    while (at + 8 <= movie.size() && ReadBE32(&movie[at]) >= 8 &&
           std::memcmp(&movie[at + 4], "moov", 4) != 0)
        at += ReadBE32(&movie[at]);
    if (at + 8 > movie.size())
        return movie.size();
    const size_t end = at + ReadBE32(&movie[at]);
    size_t last = at + 4;
    for (size_t box = at + 8; box + 8 <= end; box += ReadBE32(&movie[box]))
        last = box + 4;
    return last;
}

// Movies by ffmpeg (tests/fixtures/raw/corpus_512) whose movie header's last
// box keeps its size but not its type, as where a sector lost begins at that
// type: nothing reads a box of a type that is no letters, so the movie is
// never whole, wherever its header lies; it keeps its size.
TEST(DamagedCopies, MovieHeaderBoxOfUnreadableTypeIsNeverWhole) {
    const std::vector<CorpusFile> corpus = LoadCorpus("corpus_512");
    const Bytes random = RandomImage(kSector, 1, {}, 97);
    struct TypeDamage {
        const char* name;
        int fill;  // the byte written, or -1 for random bytes
    };
    const TypeDamage damages[] = {{"random bytes", -1}, {"zeros", 0}, {"0xFF", 0xFF}};
    int movies = 0;
    for (const CorpusFile& movie : corpus) {
        if (movie.type != "MP4" && movie.type != "MOV" && movie.type != "M4A" &&
            movie.type != "3GP")
            continue;
        SCOPED_TRACE(movie.type + " " + movie.name);
        ++movies;
        const size_t type = LastMovieHeaderBoxType(movie.bytes);
        ASSERT_LT(type + 4, movie.bytes.size());
        for (const TypeDamage& damage : damages) {
            SCOPED_TRACE(std::string("its type ") + damage.name);
            Bytes damaged = movie.bytes;
            for (size_t k = 0; k < 4; ++k)
                damaged[type + k] = damage.fill < 0 ? random[k] : uint8_t(damage.fill);
            const auto carved = CarveImage(Laying(damaged), kSector);
            ASSERT_NE(carved.find(kAt), carved.end());
            EXPECT_EQ(carved.at(kAt).size, int64_t(damaged.size()));
            EXPECT_TRUE(carved.at(kAt).partial);
        }
    }
    EXPECT_GE(movies, 4);
}

// Recordings of noise and tones of 8 to 32 bits, mono and stereo, both byte
// orders (tests/fixtures/raw/recordings_512, sox and ffmpeg): each is carved
// at the size its chunks state, however loud and even its noise. Its first
// 4,096 bytes before random bytes end there, but where its samples never
// read clearly as sound: white noise of -3 dB and louder spreads as random
// bytes do, and keeps the size stated.
TEST(DamagedCopies, RecordingsKeepTheirSizeAndTheirLoneHeadersEndAtRandomBytes) {
    constexpr size_t kKept = 4096;
    const std::vector<CorpusFile> recordings = LoadCorpus("recordings_512");
    ASSERT_EQ(recordings.size(), 14u);
    for (const CorpusFile& recording : recordings) {
        SCOPED_TRACE(recording.type + " " + recording.name);
        const Bytes& file = recording.bytes;
        const auto intact = CarveImage(Laying(file), kSector);
        ASSERT_NE(intact.find(kAt), intact.end());
        ExpectOutcome(intact.at(kAt), Unconfirmed(int64_t(file.size())));
        const bool even = recording.name.starts_with("white noise") &&
                          recording.name.find("-6 dB") == std::string::npos;
        Bytes image = RandomImage(kSector, kImageSectors, {}, 93);
        Place(image, kAt * kSector, Slice(file, 0, kKept));
        const auto alone = CarveImage(std::move(image), kSector);
        ASSERT_NE(alone.find(kAt), alone.end());
        EXPECT_TRUE(alone.at(kAt).partial);
        EXPECT_EQ(alone.at(kAt).size, even ? int64_t(file.size()) : int64_t(kKept));
    }
}

}  // namespace
