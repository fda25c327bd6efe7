// Files made by real tools (tests/fixtures/raw/corpus) laid into random
// bytes as a damaged disk leaves them: after old bytes, back to back, split
// by other data, overwritten in the middle, cut by the device's end, or only
// their first sector left. Each is carved whole, partly or not at all, at the
// size its own structure proves.

#include <gtest/gtest.h>

#include "CorpusLayouts.h"
#include "TestSupport.h"

using namespace harbex::test;

namespace {

// Headers and lengths (BMP, AU, WAV, AIFF) have no content that shows
// damage: split, overwritten or alone they keep the length their header
// states, but where their samples, clearly sound, give way to bytes that
// read as random (the end of their own data is not found there); and like
// texts ending at a closing mark and TAR archives (whose members' data
// nothing checks) they count partly wherever they lie, their content unable
// to confirm it. Every other format is whole only after old
// bytes or back to back; cut by the device's end it is part of a file up to
// what its structure reached, and a first sector alone makes none.
std::vector<Row> Rows() {
    return {
        {"BMP",
         "61x47 bitmap, convert",
         {Partly(8702), Partly(8702), Partly(8702), Partly(8702), Partly(4096), Partly(8702)}},
        {"GIF",
         "160x120 picture, convert",
         {Whole(11150), Whole(11150), Partly(5579), Partly(2519), Partly(5632), Partly(479)}},
        {"GIF",
         "three-frame animation, convert",
         {Whole(2432), Whole(2432), Partly(840), Partly(402), Partly(1024), Partly(402)}},
        {"AU",
         "1.3 s tone, sox",
         {Partly(41628), Partly(41628), Partly(41628), Partly(41628), Partly(20992),
          Partly(41628)}},
        // The first sector of the gap in the split WAV's samples happens to
        // spread less evenly than random bytes mostly do.
        {"WAV",
         "1.3 s tone, sox",
         {Partly(41680), Partly(41680), EndNotFound(21504), EndNotFound(10240), Partly(20992),
          EndNotFound(512)}},
        {"AIFF",
         "1.3 s tone, sox",
         {Partly(41654), Partly(41654), EndNotFound(20992), EndNotFound(10240), Partly(20992),
          EndNotFound(512)}},
        {"MID",
         "two-voice tune, abc2midi",
         {Whole(10223), Whole(10223), Partly(77), Partly(77), Partly(5120), Partly(77)}},
        // Ghostscript keeps the XML metadata stream as plain text, a whole
        // sector of it that nothing checks: the document cannot confirm where
        // it lies.
        {"PDF",
         "two pages, gs pdfwrite",
         {Partly(2935), Partly(2935), Partly(1126), None(), Partly(1125), None()}},
        {"PDF",
         "linearized, gs pdfwrite -dFastWebView",
         {Partly(4107), Partly(4107), None(), Partly(1013), Partly(1862), None()}},
        {"EPS",
         "one page, gs eps2write",
         {Partly(167172), Partly(167172), Partly(83453), Partly(41468), Partly(83453), None()}},
        {"FCPEVENT",
         "512-byte pages, sqlite3",
         {Whole(33792), Whole(33792), Partly(33792), Partly(33792), Partly(16896), None()}},
        {"FCPEVENT",
         "1024-byte pages, sqlite3",
         {Whole(34816), Whole(34816), Partly(34816), Partly(34816), Partly(17408), None()}},
        {"FCPEVENT",
         "4096-byte pages, sqlite3",
         {Whole(45056), Whole(45056), Partly(45056), Partly(45056), Partly(22528), None()}},
        {"FCPEVENT",
         "65536-byte pages, sqlite3",
         {Whole(196608), Whole(196608), Partly(196608), None(), Partly(98304), None()}},
        {"TAR",
         "ustar, tar",
         {Partly(61440), Partly(61440), Partly(33792), Partly(18432), Partly(30720), None()}},
        {"TAR",
         "GNU, a folder first, tar",
         {Partly(61440), Partly(61440), Partly(32256), Partly(16896), Partly(30720), None()}},
        {"GZ",
         "gzip",
         {Whole(24247), Whole(24247), Partly(15687), Partly(7457), Partly(12288), None()}},
        {"HTM",
         "groff -Thtml",
         {Partly(2154), Partly(2154), Partly(1019), None(), Partly(1019), None()}},
        {"SVG",
         "traced shapes, potrace",
         {Partly(4238), Partly(4238), Partly(2004), Partly(959), Partly(2004), None()}},
        {"GPX",
         "80 points, gpsbabel",
         {Partly(10740), Partly(10740), Partly(5100), Partly(2552), Partly(5100), None()}},
        {"PLIST",
         "60 keys, plistutil",
         {Partly(2868), Partly(2868), Partly(1531), None(), Partly(1531), None()}},
    };
}

}  // namespace

TEST(CorpusLayouts, EachFileIsWholePartlyOrNoneAtTheSizeItsStructureProves) {
    CheckCorpusLayouts(LoadCorpus("corpus"), Rows());
}

// Files whose walk reaches their end over data no check covers, copied by
// harbex-scan: a BMP split by other data (its header's lengths agree with
// the original, so the copy, read on from the header as if in one piece,
// holds the other data); a WAV split so, whose copy ends where the other
// data read as random bytes, its end not found; a lossless JPEG
// (tests/fixtures/raw/variants_512, ffmpeg), whose coding is not decoded; a
// WebP picture's first sector alone before random bytes, whose coded image
// is not decoded. Each is counted partly for what its content cannot
// confirm, or its end not found; never whole.
TEST(CorpusLayouts, FilesWhoseDataNoCheckCoversAreNeverCopiedWhole) {
    struct Case {
        const char* corpus;
        const char* type;
        const char* name;  // null: the corpus' only file of the type
        Layout layout;
        const char* reason = "its content cannot confirm where it lies";
    };
    const Case cases[] = {
        {"corpus", "BMP", nullptr, Layout::kSplit},
        {"corpus", "WAV", nullptr, Layout::kSplit, "end not found"},
        {"variants_512", "JPG", "lossless, ffmpeg ljpeg", Layout::kOldBytesAfter},
        {"variants_512", "RIFF", "WebP lossy, convert", Layout::kLoneHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ", " + NameOf(c.layout));
        std::vector<CorpusFile> files = LoadCorpusOfType(c.corpus, c.type);
        std::erase_if(files, [&c](const CorpusFile& file) {
            return c.name != nullptr && file.name != c.name;
        });
        ASSERT_EQ(files.size(), 1u);
        const Laid laid = Lay(files[0].bytes, c.layout, 11);
        TempDir dir;
        WriteFile(dir / "image.img", laid.image);
        const auto out = dir / "out";
        const CommandResult result =
            RunCommand(ShellQuoted(ToolPath("harbex-scan").string()) +
                       " --complete --all --recover " + ShellQuoted(out.string()) + " " +
                       ShellQuoted((dir / "image.img").string()) + " 2>&1 >/dev/null");
        EXPECT_EQ(result.status, 4) << result.output;
        EXPECT_NE(result.output.find("recovered 0 whole, 1 partly, 0 not at all\n"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("1 file written in part: " + std::string(c.reason) + "\n"),
                  std::string::npos)
            << result.output;
    }
}
