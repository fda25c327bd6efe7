#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "CopiedFileDevice.h"
#include "CopyContentCheck.h"
#include "MPAHeader.h"
#include "RawFixtures.h"

namespace {

using namespace harbex::test;

// Formats whose walk proves a copy's placement, and formats no check covers.
const std::set<std::string> kProving = {"JPG", "PNG", "GIF", "PDF", "ZIP", "DOCX",
                                        "ODT", "MP4", "MP3", "OGG", "TIF", "MPG"};
const std::set<std::string> kUnconfirmable = {"WAV", "BMP", "AU", "AIFF", "TAR", "HTM"};

ContentVerdict Check(const TempDir& dir, const std::vector<uint8_t>& bytes,
                     const char* name = nullptr) {
    const auto path = dir / "copy";
    WriteFile(path, bytes);
    CopiedFileDevice copy;
    EXPECT_TRUE(copy.OpenCopy(path.c_str(), static_cast<int64_t>(bytes.size())));
    return CheckCopiedContent(copy, static_cast<int64_t>(bytes.size()), name);
}

// A file of the carving images that lies whole, with its bytes.
struct WholeFile {
    std::string what;  // image, type and start sector
    std::string type;
    int64_t length;
    std::vector<uint8_t> bytes;
};

// The whole files of at least 2 KiB in the carving images, in their order.
void ReadWholeFiles(const TempDir& dir, std::vector<WholeFile>& files) {
    for (const char* name : {"corpus_512", "photo_512", "doc_512", "headers_512", "media_512"}) {
        const Manifest manifest = ReadManifest(name);
        const std::vector<uint8_t> image = LoadImage(name, dir);
        ASSERT_FALSE(image.empty()) << name;
        for (const ManifestEntry& entry : manifest.entries) {
            if (entry.state == "whole" && entry.length >= 2048) {
                files.push_back(
                    {std::string(name) + " " + entry.type + " at " + std::to_string(entry.start),
                     entry.type, entry.length, FileAt(manifest, image, entry.type, entry.start)});
            }
        }
    }
}

// Real files of each format, as copied whole and with their second half
// taken by another file's bytes (a placement guessed wrong).
TEST(CopyContentCheckTest, RealFilesAreProvenWholeAndNeverWithOtherBytes) {
    TempDir dir;
    std::vector<WholeFile> files;
    ASSERT_NO_FATAL_FAILURE(ReadWholeFiles(dir, files));
    int proven = 0;
    int failed = 0;
    for (WholeFile& file : files) {
        const bool proving = kProving.count(file.type) != 0;
        if (!proving && kUnconfirmable.count(file.type) == 0)
            continue;
        std::vector<uint8_t>& bytes = file.bytes;
        ASSERT_EQ(bytes.size(), static_cast<size_t>(file.length));
        // A whole file never breaks its checks; most prove their end.
        const ContentVerdict whole = Check(dir, bytes);
        EXPECT_NE(whole.kind, proving ? ContentVerdict::kFails : ContentVerdict::kProven)
            << file.what;
        EXPECT_NE(whole.kind, ContentVerdict::kFails);
        proven += whole.kind == ContentVerdict::kProven;

        // Another file's bytes from the middle on, as a wrong guess reads them.
        const size_t half = bytes.size() / 2;
        for (size_t i = half; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        const ContentVerdict broken = Check(dir, bytes);
        EXPECT_NE(broken.kind, ContentVerdict::kProven) << file.what;
        if (broken.kind == ContentVerdict::kFails) {
            ++failed;
            EXPECT_LT(broken.brokenAt, file.length);
        }
    }
    EXPECT_GT(proven, 20);
    EXPECT_GT(failed, 20);
}

// Each copy is checked as if it were the first: what the walk of one copy
// found never shapes the verdict on the next, so copies checked in any order,
// or on several threads at once, get the same verdicts.
TEST(CopyContentCheckTest, AVerdictDoesNotDependOnTheCopiesCheckedBefore) {
    TempDir dir;
    std::vector<WholeFile> copies;
    ASSERT_NO_FATAL_FAILURE(ReadWholeFiles(dir, copies));
    // Smallest first, then largest first: a walk that remembered the last
    // file it measured took a shorter file within it for a part of it.
    std::stable_sort(copies.begin(), copies.end(), [](const WholeFile& a, const WholeFile& b) {
        return a.bytes.size() < b.bytes.size();
    });
    std::vector<ContentVerdict> ascending;
    for (const WholeFile& copy : copies)
        ascending.push_back(Check(dir, copy.bytes));
    for (size_t i = copies.size(); i-- > 0;) {
        const ContentVerdict verdict = Check(dir, copies[i].bytes);
        EXPECT_EQ(verdict.kind, ascending[i].kind) << copies[i].what;
        EXPECT_EQ(verdict.brokenAt, ascending[i].brokenAt) << copies[i].what;
    }
}

// Bytes without an FF: nothing in them looks like a frame sync.
std::vector<uint8_t> NoSyncBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(((i + seed) * 2654435761u >> 11) % 0xFE);
    return bytes;
}

void PutBE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}

// An MP3 as players tag it: an ID3v2 tag holding a picture too large for the
// stream to reach the frames after it, so the walk over the copy measures
// them, then `count` MPEG 1 Layer III frames of 417 bytes, all stated by the
// first one's Xing header.
std::vector<uint8_t> TaggedMp3(uint32_t count) {
    constexpr uint32_t kPictureBytes = 200000;
    constexpr uint32_t kFrameBytes = 417;
    std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'A', 'P', 'I', 'C'};
    file.resize(20);
    PutBE32(file, 14, kPictureBytes);
    const std::vector<uint8_t> picture = NoSyncBytes(kPictureBytes, 7);
    file.insert(file.end(), picture.begin(), picture.end());
    const uint32_t tagSize = static_cast<uint32_t>(file.size() - 10);
    for (size_t k = 0; k < 4; ++k)
        file[6 + k] = static_cast<uint8_t>(tagSize >> (21 - 7 * k) & 0x7F);
    const size_t first = file.size();
    for (uint32_t n = 0; n < count; ++n) {
        const std::vector<uint8_t> frame = NoSyncBytes(kFrameBytes, n);
        file.insert(file.end(), {0xFF, 0xFB, 0x90, 0x00});
        file.insert(file.end(), frame.begin() + 4, frame.end());
    }
    constexpr size_t kXing = 4 + 32;  // after a stereo frame's side information
    std::copy_n("Xing", 4, file.begin() + first + kXing);
    PutBE32(file, first + kXing + 4, 3);  // frames and bytes stated
    PutBE32(file, first + kXing + 8, count);
    PutBE32(file, first + kXing + 12, count * kFrameBytes);
    // The encoder's tag: the music's length and its CRC over the frames after the first.
    constexpr size_t kTag = kXing + 16;
    std::copy_n("LAME", 4, file.begin() + first + kTag);
    PutBE32(file, first + kTag + 28, count * kFrameBytes);
    const size_t music = first + kFrameBytes;
    const uint16_t crc = Mp3MusicCrc(0, file.data() + music, file.size() - music);
    file[first + kTag + 32] = uint8_t(crc >> 8);
    file[first + kTag + 33] = uint8_t(crc);
    // As lame writes it: zeros after the tag, whose own CRC covers the frame before it.
    std::fill(file.begin() + first + kTag + 36, file.begin() + first + kFrameBytes, 0);
    const uint16_t tagCrc = Mp3MusicCrc(0, file.data() + first, kTag + 34);
    file[first + kTag + 34] = uint8_t(tagCrc >> 8);
    file[first + kTag + 35] = uint8_t(tagCrc);
    return file;
}

TEST(CopyContentCheckTest, AShorterMp3AfterALongerOneIsProvenAsAlone) {
    TempDir dir;
    const std::vector<uint8_t> longer = TaggedMp3(1000);
    const std::vector<uint8_t> shorter = TaggedMp3(500);
    EXPECT_EQ(Check(dir, shorter).kind, ContentVerdict::kProven);
    EXPECT_EQ(Check(dir, longer).kind, ContentVerdict::kProven);
    // The walk of the longer copy had taken a file ending inside it for part of it.
    EXPECT_EQ(Check(dir, shorter).kind, ContentVerdict::kProven);
}

// The first JPEG of at least `leastLength` bytes of the photo_512 carving
// image, whole; none where it is missing.
std::vector<uint8_t> ThePhoto(const TempDir& dir, int64_t leastLength = 0) {
    const Manifest manifest = ReadManifest("photo_512");
    const std::vector<uint8_t> image = LoadImage("photo_512", dir);
    const auto jpeg = std::find_if(manifest.entries.begin(), manifest.entries.end(),
                                   [leastLength](const ManifestEntry& e) {
                                       return e.type == "JPG" && e.length >= leastLength;
                                   });
    return jpeg == manifest.entries.end() ? std::vector<uint8_t>{}
                                          : FileAt(manifest, image, "JPG", jpeg->start);
}

// A picture that ends before its copy does: the data after it may be its
// own, unchecked, where the name says it is that picture; under the name of
// a format with no signature of its own the copy holds something else from
// where the picture ends, and under the name of one with a signature it is
// not that format from its first byte.
TEST(CopyContentCheckTest, AFormatEndingEarlyBreaksOnlyAnotherFormatsCopy) {
    TempDir dir;
    std::vector<uint8_t> bytes = ThePhoto(dir);
    const auto length = static_cast<int64_t>(bytes.size());
    ASSERT_EQ(Check(dir, bytes, "photo.jpg").kind, ContentVerdict::kProven);
    for (int i = 0; i < 3000; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
    EXPECT_EQ(Check(dir, bytes, "photo.jpeg").kind, ContentVerdict::kNoCheck);
    const ContentVerdict other = Check(dir, bytes, "photo.mp3");
    EXPECT_EQ(other.kind, ContentVerdict::kFails);
    EXPECT_EQ(other.brokenAt, length);
    EXPECT_FALSE(other.startsOtherwise);
    const ContentVerdict named = Check(dir, bytes, "photo.png");
    EXPECT_EQ(named.kind, ContentVerdict::kFails);
    EXPECT_TRUE(named.startsOtherwise);
}

// A camera's photo without its end marker, followed by bytes without a
// marker, so that its walk runs on to the copy's end. Within the bound a
// picture without Exif has (20 MiB) the data are decoded up to where they
// stop holding; past it the copy is no picture at all, though the stream
// hands a large picture's copy to the walk over it long before.
TEST(CopyContentCheckTest, APictureRunningPastItsBoundIsNone) {
    TempDir dir;
    std::vector<uint8_t> photo = ThePhoto(dir, 512 << 10);
    ASSERT_FALSE(photo.empty());
    photo.resize(photo.size() - 2);
    std::copy_n("JFIF", 4, photo.begin() + 6);  // its Exif block no longer read as one
    for (const bool pastTheBound : {false, true}) {
        SCOPED_TRACE(pastTheBound);
        std::vector<uint8_t> copy = photo;
        copy.resize(pastTheBound ? 21 << 20 : 19 << 20);
        for (size_t i = photo.size(); i < copy.size(); ++i)
            copy[i] = static_cast<uint8_t>((i * 2654435761u >> 11) % 0xFE);
        const ContentVerdict verdict = Check(dir, copy, "photo.jpg");
        EXPECT_EQ(verdict.kind, ContentVerdict::kFails);
        if (pastTheBound) {
            EXPECT_EQ(verdict.brokenAt, 0);
        } else {
            EXPECT_GT(verdict.brokenAt, 0);
            EXPECT_LE(verdict.brokenAt, static_cast<int64_t>(photo.size()));
        }
    }
}

// A copy named after a format whose files all begin with a signature, which
// does not begin with it, is not that file from its first byte; another
// format that proves the copy whole still does (a file misnamed).
TEST(CopyContentCheckTest, ACopyNotBeginningAsItsNamedFormatIsNotIt) {
    TempDir dir;
    const std::vector<uint8_t> picture = ThePhoto(dir);
    ASSERT_GT(picture.size(), 512u);
    // The picture from its second sector on, as a file begun a cluster
    // earlier leaves it: no analyser knows its first bytes.
    const std::vector<uint8_t> tail(picture.begin() + 512, picture.end());
    const std::string text(4000, 'x');
    const std::vector<uint8_t> words(text.begin(), text.end());
    const std::vector<uint8_t> stub = {'I', 'I', '*'};
    const struct {
        const std::vector<uint8_t>& bytes;
        const char* name;
        bool startsOtherwise;
        bool proven;
    } cases[] = {
        {tail, "photo.jpg", true, false},      {tail, "photo.TIF", true, false},
        {tail, "clip.mov", true, false},       {tail, "report.docx", true, false},
        {tail, "notes.txt", false, false},     {tail, "photo", false, false},
        {words, "picture.bmp", true, false},   {words, "notes.txt", false, false},
        {stub, "scan.tif", true, false},       {picture, "photo.jpg", false, true},
        {picture, "picture.png", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ContentVerdict verdict = Check(dir, c.bytes, c.name);
        EXPECT_EQ(verdict.startsOtherwise, c.startsOtherwise);
        EXPECT_EQ(verdict.kind == ContentVerdict::kProven, c.proven);
    }
}

// Bytes no analyser knows say nothing of where they lie.
TEST(CopyContentCheckTest, UntypedBytesCannotConfirmTheirPlacement) {
    TempDir dir;
    const std::string text = "plain words, line after line\n";
    std::vector<uint8_t> bytes;
    while (bytes.size() < 10000)
        bytes.insert(bytes.end(), text.begin(), text.end());
    EXPECT_EQ(Check(dir, bytes).kind, ContentVerdict::kNoCheck);
}

}  // namespace
