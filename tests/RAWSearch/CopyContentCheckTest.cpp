#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "CopiedFileDevice.h"
#include "CopyContentCheck.h"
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

// Real files of each format, as copied whole and with their second half
// taken by another file's bytes (a placement guessed wrong).
TEST(CopyContentCheckTest, RealFilesAreProvenWholeAndNeverWithOtherBytes) {
    TempDir dir;
    int proven = 0;
    int failed = 0;
    for (const char* name : {"corpus_512", "photo_512", "doc_512", "headers_512", "media_512"}) {
        const Manifest manifest = ReadManifest(name);
        const std::vector<uint8_t> image = LoadImage(name, dir);
        ASSERT_FALSE(image.empty()) << name;
        for (const ManifestEntry& entry : manifest.entries) {
            const bool proving = kProving.count(entry.type) != 0;
            if (entry.state != "whole" || entry.length < 2048 ||
                (!proving && kUnconfirmable.count(entry.type) == 0))
                continue;
            std::vector<uint8_t> bytes = FileAt(manifest, image, entry.type, entry.start);
            ASSERT_EQ(bytes.size(), static_cast<size_t>(entry.length));
            // A whole file never breaks its checks; most prove their end.
            const ContentVerdict whole = Check(dir, bytes);
            EXPECT_NE(whole.kind, proving ? ContentVerdict::kFails : ContentVerdict::kProven)
                << name << " " << entry.type << " at " << entry.start;
            EXPECT_NE(whole.kind, ContentVerdict::kFails);
            proven += whole.kind == ContentVerdict::kProven;

            // Another file's bytes from the middle on, as a wrong guess reads them.
            const size_t half = bytes.size() / 2;
            for (size_t i = half; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
            const ContentVerdict broken = Check(dir, bytes);
            EXPECT_NE(broken.kind, ContentVerdict::kProven)
                << name << " " << entry.type << " at " << entry.start;
            if (broken.kind == ContentVerdict::kFails) {
                ++failed;
                EXPECT_LT(broken.brokenAt, entry.length);
            }
        }
    }
    EXPECT_GT(proven, 20);
    EXPECT_GT(failed, 20);
}

// A picture that ends before its copy does: the data after it may be its
// own, unchecked, where the name says it is that picture; under another
// name the copy holds something else from where the picture ends.
TEST(CopyContentCheckTest, AFormatEndingEarlyBreaksOnlyAnotherFormatsCopy) {
    TempDir dir;
    const Manifest manifest = ReadManifest("photo_512");
    const std::vector<uint8_t> image = LoadImage("photo_512", dir);
    const auto jpeg = std::find_if(manifest.entries.begin(), manifest.entries.end(),
                                   [](const ManifestEntry& e) { return e.type == "JPG"; });
    ASSERT_NE(jpeg, manifest.entries.end());
    std::vector<uint8_t> bytes = FileAt(manifest, image, "JPG", jpeg->start);
    ASSERT_EQ(Check(dir, bytes, "photo.jpg").kind, ContentVerdict::kProven);
    for (int i = 0; i < 3000; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
    EXPECT_EQ(Check(dir, bytes, "photo.jpeg").kind, ContentVerdict::kNoCheck);
    const ContentVerdict other = Check(dir, bytes, "photo.png");
    EXPECT_EQ(other.kind, ContentVerdict::kFails);
    EXPECT_EQ(other.brokenAt, jpeg->length);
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
