/*
 * Checks the quick NTFS search from start to end over fixture images. Each image of
 * NTFSFixtureNames is scanned through NTFSQuickScan, and every manifest entry is looked up by
 * path. Its kind, deletion state, size, time and content are then checked, the content read back
 * through ReadNode. Other tests overlay or blank sectors of a fixture, or make them unreadable.
 * They check that a damaged boot sector with a damaged backup is refused, that the MFT is read
 * through its mirror, that a record read in part is kept, and that stopping early still finishes.
 * One more test runs on a shared Windows image when that image is present.
 */
#include <gtest/gtest.h>

#include <set>

#include "ByteOrder.h"
#include "NTFSScanHarness.h"

using namespace harbex::test;

namespace {

// A FILETIME counts 100-nanosecond ticks from 1601, and this is the Unix epoch in those ticks. A
// manifest mtime of 1 second is therefore expected as 116444736010000000.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

class NTFSQuickSearchImages : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(NTFSQuickSearchImages, FindsEveryFileOfTheManifest) {
    const NTFSManifest manifest = ReadNTFSManifest(GetParam());
    FATImageDevice device(NTFSFixtureImage(GetParam()), manifest.sectorSize);
    NTFSQuickScan scan;
    scan.Run(&device);
    ASSERT_EQ(scan.code, 0u);
    auto partition = scan.Partition();
    ASSERT_NE(partition, nullptr);
    bool hardLinkFound = false;
    for (const NTFSManifestEntry& entry : manifest.entries) {
        SCOPED_TRACE(entry.path);
        const auto found = scan.byPath.find(entry.path);
        // Names of a hard link share one record, so missing names are skipped. At least one of
        // them must still be found.
        if (entry.state == "hardlink") {
            // One record, many names: the listing shows one of them.
            if (found == scan.byPath.end())
                continue;
            hardLinkFound = true;
        }
        ASSERT_NE(found, scan.byPath.end());
        CNTFSFileNode* node = found->second;
        EXPECT_EQ(node->IsDirectory() != 0, entry.directory);
        EXPECT_EQ(node->IsDeleted() != 0, entry.deleted());
        if (entry.directory)
            continue;
        EXPECT_EQ(node->GetFileSize(), entry.size);
        EXPECT_EQ(node->GetModificationTime(),
                  static_cast<uint64_t>(entry.mtime) * 10000000 + kUnixEpochAsFileTime);
        if (entry.state == "compressed") {
            EXPECT_TRUE(node->IsCompressed());
        }
        EXPECT_EQ(Sha256Of(ReadNode(&device, partition.get(), node)), entry.sha256);
    }
    EXPECT_TRUE(hardLinkFound);
    // Nothing of the file system's own is listed.
    for (const auto& [path, node] : scan.byPath)
        EXPECT_NE(path.rfind("/$", 0), 0u) << path;
    ASSERT_FALSE(scan.progress.records.empty());
    EXPECT_EQ(scan.progress.records.back().state, PROGRESS_STATE_FINISHED);
}

INSTANTIATE_TEST_SUITE_P(Images, NTFSQuickSearchImages, ::testing::ValuesIn(NTFSFixtureNames()),
                         [](const auto& info) { return info.param; });

// A boot sector wiped with its backup at the volume's end: nothing places the
// volume's structures (with the backup intact it is read through it).
TEST(NTFSQuickSearch, DamagedBootSectorWithItsBackupDamagedIsRefused) {
    FATImageDevice device(NTFSFixtureImage("ntfs_512"), 512);
    // Sector 0 and the last sector, which holds the backup, are both zeroed.
    device.Overlay(0, std::vector<uint8_t>(512, 0));
    device.Overlay(device.GetTotalSectors() - 1, std::vector<uint8_t>(512, 0));
    NTFSQuickScan scan;
    scan.Run(&device);
    // The expected code reuses the line taken from the real code, so only module and kind must
    // match.
    EXPECT_EQ(scan.code, MakeFailure(kModuleNTFSQuickSearch, ResultLineOf(scan.code),
                                     kResultNoNTFSBootSector));
    EXPECT_TRUE(scan.byPath.empty());
}

TEST(NTFSQuickSearch, DamagedMftRecordIsReadThroughItsMirror) {
    FATImageDevice device(NTFSFixtureImage("ntfs_512"), 512);
    const std::vector<uint8_t> boot = device.Sector(0);
    // The cluster at offset 48 times sectors per cluster (byte 13) gives the table's first sector.
    // Its first 512 bytes are then filled with 0x5A.
    const int64_t mft = static_cast<int64_t>(ReadLE64(boot.data() + 48)) * boot[13];
    device.Overlay(mft, std::vector<uint8_t>(512, 0x5A));
    NTFSQuickScan scan;
    scan.Run(&device);
    EXPECT_EQ(scan.code, 0u);
    EXPECT_TRUE(scan.byPath.count("/Docs/Nested/Deep/NOTE.TXT"));

    const int64_t mirror = static_cast<int64_t>(ReadLE64(boot.data() + 56)) * boot[13];
    // With the mirror spoiled as well, the search fails with the no-MFT kind.
    device.Overlay(mirror, std::vector<uint8_t>(512, 0x5A));
    NTFSQuickScan neither;
    neither.Run(&device);
    EXPECT_EQ(ResultKindOf(neither.code), kResultNoNTFSMft);
}

// A record whose second sector cannot be read keeps what its first holds:
// here the file's name and the length its data inside the record have, though
// those data run on into the sector lost, so none of them is read.
TEST(NTFSQuickSearch, ARecordReadInPartKeepsWhatItsFirstSectorHolds) {
    FATImageDevice clean(NTFSFixtureImage("ntfs_512"), 512);
    NTFSQuickScan whole;
    whole.Run(&clean);
    CNTFSFileNode* note = whole.byPath.at("/README.txt");
    const int64_t sector = note->GetMetadataStartPosition();

    FATImageDevice device(NTFSFixtureImage("ntfs_512"), 512);
    // With 512-byte sectors a 1024-byte record spans two sectors, so sector + 1 is its second.
    device.MakeUnreadable(sector + 1);
    NTFSQuickScan scan;
    scan.Run(&device);
    EXPECT_EQ(scan.code, 0u);
    ASSERT_TRUE(scan.byPath.count("/README.txt"));
    EXPECT_EQ(scan.byPath.at("/README.txt")->GetFileSize(), note->GetFileSize());
    auto partition = scan.Partition();
    EXPECT_TRUE(ReadNode(&device, partition.get(), scan.byPath.at("/README.txt")).empty());
    // Every other file is there once, nothing more.
    EXPECT_EQ(scan.byPath.size(), whole.byPath.size());
}

TEST(NTFSQuickSearch, StoppingStillBuildsAndFinishes) {
    FATImageDevice device(NTFSFixtureImage("ntfs_512"), 512);
    NTFSQuickScan scan;
    // Continued answers 1 twice and 0 on the third call, yet the scan must still succeed and
    // report finished.
    scan.progress.continueAnswers = 2;
    scan.Run(&device);
    EXPECT_EQ(scan.code, 0u);
    ASSERT_FALSE(scan.progress.records.empty());
    EXPECT_EQ(scan.progress.records.back().state, PROGRESS_STATE_FINISHED);
}

TEST(NTFSQuickSearch, WindowsVolumeWithARealLog) {
    const auto shared = SharedFixturePath("ntfs-winxp-dftt10.raw.xz");
    // The shared image is optional, so its absence skips the test instead of failing it.
    if (!shared)
        GTEST_SKIP() << "../shared/fixtures is absent";
    TempDir dir;
    const auto image = dir / "dftt10.raw";
    ASSERT_TRUE(DecompressXz(*shared, image));
    FATImageDevice device(image, 512);
    NTFSQuickScan scan;
    scan.Run(&device);
    EXPECT_EQ(scan.code, 0u);
    EXPECT_TRUE(scan.byPath.count("/ntfs.txt"));
    EXPECT_TRUE(scan.byPath.count("/System Volume Information"));
}
