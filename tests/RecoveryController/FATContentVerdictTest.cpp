// Deleted FAT files past their first cluster, placed by a guess, in real
// formats: the copy's own content decides, quick and complete alike. Here,
// not among the FAT search's tests, which stand a JPEG analyser of their own
// in for the real one.

#include <gtest/gtest.h>

#include "FATCopyHarness.h"
#include "FATScanHarness.h"

namespace harbex::test {
namespace {

struct Expected {
    const char* path;
    CopyOutcome::Kind kind;
    const char* reason;  // empty when whole
    bool ownBytes;       // what is written is the file's own, byte for byte
};

constexpr auto kWhole = CopyOutcome::kWhole;
constexpr auto kPartly = CopyOutcome::kPartly;
constexpr const char* kGuessed = "placement guessed";

// Each format whose checks cover its data is proven whole by them; PCM audio,
// text and a PDF keeping a sector of its metadata as a plain stream cannot
// confirm their guess; a JPEG in two pieces read on from its
// first cluster breaks its checks, and so stays a guess.
const Expected kFiles[] = {
    {"/LIVE.TXT", kWhole, "", true},
    {"/LIVE.JPG", kWhole, "", true},
    {"/Kept/BASE.JPG", kWhole, "", true},
    {"/Kept/PROG.JPG", kWhole, "", true},
    {"/Kept/PIC.PNG", kWhole, "", true},
    {"/Kept/ANIM.GIF", kWhole, "", true},
    {"/Kept/DOC.PDF", kPartly, kUnconfirmed, true},
    {"/Kept/ARCH.ZIP", kWhole, "", true},
    {"/Kept/TEXT.DOCX", kWhole, "", true},
    {"/Kept/MOVIE.MP4", kWhole, "", true},
    {"/Kept/SONG.MP3", kWhole, "", true},
    {"/Kept/TONE.WAV", kPartly, kUnconfirmed, true},
    {"/Kept/NOTES.TXT", kPartly, kUnconfirmed, true},
    {"/Split/FRAG.JPG", kPartly, kGuessed, false},
};

TEST(FATContentVerdict, GuessedCopiesAreWholeWhereTheirFormatProvesThem) {
    for (const char* image : {"fat16_real_formats", "fat32_real_formats"}) {
        const FATManifest manifest = ReadFATManifest(image);
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::string(image) + (complete ? ", complete" : ", quick"));
            FATImageDevice device(FATFixtureImage(image), manifest.sectorSize,
                                  complete ? kStorageDeviceDisk : kStorageDeviceVolume);
            const ScannedCopies scan = ScanAndCopy(
                device, complete ? RECOVERY_CONTROLLER_COMPLETE : RECOVERY_CONTROLLER_DELETED);
            ASSERT_EQ(scan.code, kResultSuccess);
            for (const FATManifestEntry& entry : manifest.entries) {
                const auto copy = scan.files.find(ListedPath(entry));
                if (entry.directory || copy == scan.files.end())
                    continue;
                // No copy is counted whole that is not the file byte for byte.
                if (copy->second.kind == kWhole) {
                    EXPECT_EQ(copy->second.sha256, entry.sha256) << entry.path;
                }
            }
            for (const Expected& file : kFiles) {
                SCOPED_TRACE(file.path);
                const auto entry =
                    std::find_if(manifest.entries.begin(), manifest.entries.end(),
                                 [&](const FATManifestEntry& e) { return e.path == file.path; });
                ASSERT_NE(entry, manifest.entries.end());
                // A long name is listed whole, a short one with its first letter lost.
                auto copy = scan.files.find(ListedPath(*entry));
                if (copy == scan.files.end())
                    copy = scan.files.find(entry->path);
                ASSERT_NE(copy, scan.files.end());
                EXPECT_EQ(copy->second.kind, file.kind);
                EXPECT_EQ(copy->second.reason, file.reason);
                EXPECT_EQ(copy->second.sha256 == entry->sha256, file.ownBytes);
            }
        }
    }
}

}  // namespace
}  // namespace harbex::test
