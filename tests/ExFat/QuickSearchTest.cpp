// The quick search and volume recognition over the fixture volumes and over
// hand-built damaged volumes.

#include <gtest/gtest.h>

#include "DataRunList.h"
#include "ExFatEntries.h"
#include "ExFatTestSupport.h"
#include "ExFatVolumeAnalyzer.h"
#include "VolumeAnalyze.h"

namespace harbex::test {
namespace {

// Each instance reads its fixture's manifest and then opens the image with the manifest's sector
// size. The device is built from manifest.sectorSize, so manifest must stay declared before
// device, since members are initialised in declaration order.
class ExFatFixture : public ::testing::TestWithParam<const char*> {
protected:
    FATManifest manifest = ReadExFatManifest(GetParam());
    FATImageDevice device{ExFatImage(std::string("exfat/") + GetParam()), manifest.sectorSize};
};

TEST_P(ExFatFixture, RecognitionGivesTotalSectorsAndLabel) {
    // The controller owns the analyzer it hands out. The unique_ptr keeps the analyzer alive for
    // the rest of the test and frees both at its end.
    std::unique_ptr<IVolumeAnalyzeController> controller(CreateVolumeAnalyzeController(&device, 0));
    IVolumeAnalyze* analyzer = controller->GetVolumeAnzlyzer();
    ASSERT_NE(analyzer, nullptr);
    EXPECT_EQ(analyzer->GetFileSystemType(), FILE_SYSTEM_EXFAT);
    EXPECT_EQ(analyzer->GetTotalSector(), uint64_t(manifest.totalSectors));
    char label[100];
    analyzer->GetLabel(label, sizeof(label));
    EXPECT_EQ(std::string(label), manifest.label);
}

TEST_P(ExFatFixture, QuickScanListsEveryFileWithItsSizeTimeStateAndData) {
    ScopedTimeZone utc("UTC");
    ExFatQuickScan scan;
    scan.Run(&device);
    const auto partition = scan.Partition();
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->fileSystemType, FILE_SYSTEM_EXFAT);
    std::vector<std::vector<uint8_t>> contents;
    std::vector<std::string> expected;
    for (const FATManifestEntry& entry : manifest.entries) {
        SCOPED_TRACE(entry.path);
        const auto found = scan.byPath.find(entry.path);
        ASSERT_NE(found, scan.byPath.end());
        CExFatFileNode* node = found->second;
        EXPECT_EQ(node->IsDirectory() != 0, entry.directory);
        EXPECT_EQ(node->IsDeleted() != 0, entry.deleted());
        if (entry.directory)
            continue;
        EXPECT_EQ(node->GetFileSize(), entry.size);
        // exFAT times are checked as Windows FILETIME ticks: 100 ns units counted from 1601. The
        // manifest's Unix seconds are scaled by 10^7, and the 1601-to-1970 offset is added. For
        // example, mtime 1 gives 116444736010000000.
        EXPECT_EQ(node->GetModificationTime(),
                  uint64_t(entry.mtime) * 10000000ull + 116444736000000000ull);
        // A deleted fragmented file comes back whole: its partner's clusters
        // are in use.
        contents.push_back(ReadNode(&device, *partition, node));
        expected.push_back(entry.sha256);
    }
    EXPECT_EQ(Sha256Each(contents), expected);
    // Every manifest path was found above. Equal sizes therefore also mean the scan listed no
    // extra paths.
    EXPECT_EQ(scan.byPath.size(), manifest.entries.size());
    ASSERT_FALSE(scan.progress.records.empty());
    EXPECT_EQ(scan.progress.records.back().state, PROGRESS_STATE_FINISHED);
}

TEST_P(ExFatFixture, UnreadableFolderLosesOnlyItself) {
    ExFatQuickScan whole;
    whole.Run(&device);
    // A first, undamaged scan finds the sector where /Docs is read. Marking that sector unreadable
    // on the shared device means the second scan loses only that folder's entries, while other
    // folders and their chains are still listed.
    CExFatFileNode* docs = whole.byPath.at("/Docs");
    device.MakeUnreadable(docs->GetCurrentNodeID());

    ExFatQuickScan scan;
    scan.Run(&device);
    EXPECT_EQ(scan.byPath.count("/Docs/report 2024.doc"), 0u);
    EXPECT_EQ(scan.byPath.count("/Many/entry number 60.txt"), 1u);
    EXPECT_EQ(scan.byPath.count("/Chains/left.bin"), 1u);
}

// An unreadable sector in the middle of a folder's first cluster: the
// entries before it and after it are listed, and the scan names the sector.
TEST_P(ExFatFixture, FolderReadInPartListsWhatCanBeReadAndNamesTheSector) {
    ExFatQuickScan whole;
    whole.Run(&device);
    // This is one sector past the folder's start. The first sector still reads, so "entry number
    // 01" stays listed, while the bad sector hides the entries stored in it.
    const int64_t bad = whole.byPath.at("/Many")->GetCurrentNodeID() + 1;
    device.MakeUnreadable(bad);

    ExFatQuickScan scan;
    scan.Run(&device);
    size_t listed = 0;
    for (const auto& [path, node] : scan.byPath)
        listed += path.starts_with("/Many/");
    EXPECT_EQ(scan.byPath.count("/Many/entry number 01.txt"), 1u);
    EXPECT_GT(listed, 1u);
    EXPECT_LT(listed, 60u);
    EXPECT_EQ(scan.byPath.count("/Docs/Nested/Deep/NOTE.TXT"), 1u);
    std::vector<std::string> notes;
    // Only records that carry text count as notes. Exactly one is expected, and it names the bad
    // sector found above.
    for (const _PROGRESS_INFO& record : scan.progress.records) {
        if (record.text[0] != '\0')
            notes.emplace_back(record.text);
    }
    EXPECT_EQ(notes,
              std::vector<std::string>{"the exFAT folder \"Many\" could not be read at "
                                       "sector " +
                                       std::to_string(bad) + "; the entries there are lost"});
}

TEST_P(ExFatFixture, CancelledWalkStillBuildsWhatWasFound) {
    ExFatQuickScan scan;
    // With no continue answers, the walk stops early. Root entries are already listed, nested ones
    // are not, and a finished record must still be sent.
    scan.progress.continueAnswers = 0;
    scan.Run(&device);
    EXPECT_EQ(scan.byPath.count("/README.TXT"), 1u);
    EXPECT_EQ(scan.byPath.count("/Docs/report 2024.doc"), 0u);
    EXPECT_EQ(scan.progress.records.back().state, PROGRESS_STATE_FINISHED);
}

INSTANTIATE_TEST_SUITE_P(Images, ExFatFixture, ::testing::Values("exfat_512", "exfat_4096"),
                         [](const auto& info) { return std::string(info.param); });

// In the 512-byte image the Many folder spans several clusters.
TEST(ExFatQuickSearch, LoopingFolderChainEnds) {
    const FATManifest manifest = ReadExFatManifest("exfat_512");
    FATImageDevice device(ExFatImage("exfat/exfat_512"), 512);
    ExFatQuickScan whole;
    whole.Run(&device);
    // The Many folder's second cluster points back at its first.
    const uint32_t first = whole.byPath.at("/Many")->GetFirstCluster();
    std::vector<uint8_t> boot = device.Sector(0);
    // Bytes 80..83 of the exFAT boot sector hold the FAT's offset in sectors, little-endian.
    const uint32_t fatOffset = boot[80] | boot[81] << 8 | boot[82] << 16 | uint32_t(boot[83]) << 24;
    // FAT entries are 4 bytes, so a 512-byte sector holds 128 of them. For example, cluster 130
    // lies in FAT sector fatOffset+1 at index 2.
    const uint32_t perSector = manifest.sectorSize / 4;
    std::vector<uint8_t> fat = device.Sector(fatOffset + first / perSector);
    const uint32_t second = fat[4 * (first % perSector)] | fat[4 * (first % perSector) + 1] << 8;
    // Both FAT entries must sit in one FAT sector, so that the single overlay below can rewrite
    // the link.
    ASSERT_EQ(second / perSector, first / perSector);
    // Second now links back to first, so the chain loops. The scan must end anyway, keeping the
    // entries of the first clusters but not entry 60.
    Put32(&fat[4 * (second % perSector)], first);
    device.Overlay(fatOffset + first / perSector, fat);

    ExFatQuickScan scan;
    scan.Run(&device);
    EXPECT_EQ(scan.byPath.count("/Many/entry number 01.txt"), 1u);
    EXPECT_EQ(scan.byPath.count("/Many/entry number 60.txt"), 0u);
    EXPECT_EQ(scan.byPath.count("/README.TXT"), 1u);
}

TEST(ExFatQuickSearch, ContiguousFolderIsReadWhole) {
    HandVolume volume(512, 1, 64);
    std::vector<Entry> many;
    for (int i = 0; i < 12; ++i) {
        const auto set = FileSet({"file " + std::to_string(i), 10, uint32_t(30 + i)});
        many.insert(many.end(), set.begin(), set.end());
    }
    // 36 entries over clusters 10-12 with nothing in the FAT for them.
    volume.WriteEntries(HandVolume::kRootCluster, FileSet({"Big folder", 3 * 512, 10, true, true}));
    volume.WriteEntries(10, many);
    auto device = volume.Device();
    ExFatQuickScan scan;
    scan.Run(device.get());
    EXPECT_EQ(scan.byPath.count("/Big folder/file 0"), 1u);
    EXPECT_EQ(scan.byPath.count("/Big folder/file 11"), 1u);
}

TEST(ExFatQuickSearch, DeletedFolderChildrenAreDeleted) {
    HandVolume volume(512, 1, 64);
    // The folder's own entry is marked deleted. Its child's entries in cluster 10 remain in use,
    // yet the child must be reported deleted through its parent.
    volume.WriteEntries(HandVolume::kRootCluster,
                        FileSet({"Old folder", 512, 10, true, true, true}));
    volume.WriteEntries(10, FileSet({"still marked in use", 10, 20}));
    auto device = volume.Device();
    ExFatQuickScan scan;
    scan.Run(device.get());
    ASSERT_EQ(scan.byPath.count("/Old folder/still marked in use"), 1u);
    EXPECT_TRUE(scan.byPath.at("/Old folder/still marked in use")->IsDeleted());
}

// A deleted folder in two clusters chained in the FAT (10 and 11) lies over
// the middle of a deleted file of clusters 9-12: the one written last holds
// them. A folder's clusters count from its own time, a file's from its own.
TEST(ExFatQuickSearch, DeletedFolderAndDeletedFileShareClustersByTime) {
    using Runs = std::vector<std::pair<int64_t, uint64_t>>;
    constexpr uint32_t kLater = kStamp + (1u << 16);  // the next day
    struct Case {
        const char* what;
        uint32_t folderTime;
        uint32_t fileTime;
        // In the folder-newer case, file clusters 9..12 are indices 7..10. Indices 8 and 9
        // (clusters 10 and 11) go to the folder as an overwritten run of 2, leaving {7,1} and
        // {10,1}.
        Runs fileRuns;  // cluster numbers from 0 for cluster 2
        PlacementDoubt doubt;
    };
    // At the same time neither is known to have been written last: the file
    // keeps the clusters, as a guess (else unchecked: the volume has no
    // allocation bitmap).
    const Case cases[] = {
        {"folder newer",
         kLater,
         kStamp,
         {{7, 1}, {kOverwrittenDataRun, 2}, {10, 1}},
         PlacementDoubt::kUnchecked},
        {"file newer", kStamp, kLater, {{7, 4}}, PlacementDoubt::kUnchecked},
        {"same time", kStamp, kStamp, {{7, 4}}, PlacementDoubt::kGuessed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandVolume volume(512, 1, 64);
        std::vector<Entry> root =
            FileSet({"Gone", 2 * 512, 10, false, true, true, 0, c.folderTime});
        const auto file = FileSet({"file.bin", 4 * 512, 9, true, false, true, 0, c.fileTime});
        root.insert(root.end(), file.begin(), file.end());
        volume.WriteEntries(HandVolume::kRootCluster, root);
        // Eighteen entries: the folder's second cluster holds some of them.
        std::vector<Entry> children;
        // Six sets of three entries make 18, two more than one cluster holds. "empty 5" therefore
        // lies in cluster 11 and is listed only if the chain from 10 to 11 is followed.
        for (int i = 0; i < 6; ++i) {
            const auto set = FileSet({"empty " + std::to_string(i), 0, 0, true, false, true});
            children.insert(children.end(), set.begin(), set.end());
        }
        volume.WriteEntries(10, children);
        // This chains cluster 10 to 11 and ends the chain at 11, so the folder's two clusters come
        // from the FAT rather than from contiguity.
        volume.SetFat(10, 11);
        volume.SetFat(11, 0xFFFFFFFF);
        auto device = volume.Device();
        ExFatQuickScan scan;
        scan.Run(device.get());
        ASSERT_EQ(scan.byPath.count("/Gone/empty 5"), 1u);
        ASSERT_EQ(scan.byPath.count("/file.bin"), 1u);
        IDataRunList* runs = scan.byPath.at("/file.bin")->GetDataRunList();
        ASSERT_NE(runs, nullptr);
        Runs found;
        // The data runs are collected in order, as (first cluster index, count) pairs, to compare
        // against the case's expected runs.
        for (DataRun* run = runs->GetFirst(); run; run = runs->GetNext())
            found.emplace_back(run->firstCluster, run->clusterCount);
        EXPECT_EQ(found, c.fileRuns);
        EXPECT_EQ(scan.byPath.at("/file.bin")->GetPlacementDoubt(), c.doubt);
    }
}

TEST(ExFatQuickSearch, EmptyRootStillFinishes) {
    HandVolume volume(512, 1, 64);
    // What a formatter leaves in the root: the allocation bitmap's entry.
    Entry bitmap{};
    bitmap[0] = kExFatBitmap;
    // In the bitmap entry, offset 20 is the first cluster (2) and offset 24 is the data length (8
    // bytes). This is the only entry the root holds.
    Put32(&bitmap[20], 2);
    Put64(&bitmap[24], 8);
    volume.WriteEntries(HandVolume::kRootCluster, {bitmap});
    auto device = volume.Device();
    ExFatQuickScan scan;
    scan.Run(device.get());
    EXPECT_TRUE(scan.byPath.empty());
    ASSERT_FALSE(scan.progress.records.empty());
    EXPECT_EQ(scan.progress.records.back().state, PROGRESS_STATE_FINISHED);
    CSearchedPartitionInfo* none = nullptr;
    // The search reports no partition, so the out pointer stays null.
    EXPECT_EQ(scan.searcher->GetSearchedPartitionInfo(&none, 0), 1);
    EXPECT_EQ(none, nullptr);
}

TEST(ExFatVolumeAnalyzer, LargeSectorsAndDamageAreRefusedCleanly) {
    HandVolume big(8192, 1, 64);
    MemoryDevice device(big.bytes(), 8192);
    // A volume with 8192-byte sectors is refused, as is a null device.
    EXPECT_EQ(CreateExfatVolumeAnalyze(&device, 0), nullptr);
    EXPECT_EQ(CreateExfatVolumeAnalyze(nullptr, 0), nullptr);
    HandVolume small(512, 1, 64);
    MemoryDevice unreadable(small.bytes(), 512);
    // Both the main boot region at sector 0 and its backup are unreadable, so nothing is left to
    // recognise the volume from.
    unreadable.unreadable = {0, kExFatBackupBootRegion};
    EXPECT_EQ(CreateExfatVolumeAnalyze(&unreadable, 0), nullptr);
}

// Random damage to the boot sector, the FAT and folder sectors of a real
// volume: every scan ends, whatever it lists.
TEST(ExFatQuickSearch, RandomDamageEndsCleanly) {
    const FATManifest manifest = ReadExFatManifest("exfat_512");
    const auto image = ExFatImage("exfat/exfat_512");
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator makes the damage the same on every run.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 40; ++round) {
        FATImageDevice device(image, 512);
        for (int hits = 0; hits < 6; ++hits) {
            // Boot sector, FAT (128..176) and the first folder clusters (256..400).
            const int64_t sectors[] = {int64_t(128 + next() % 48), int64_t(256 + next() % 144), 0};
            // In one round of every four, the index may reach 2, sector 0, so the boot sector is
            // hit too. Other rounds pick only FAT or folder sectors.
            const int64_t sector = sectors[next() % (round % 4 == 0 ? 3 : 2)];
            std::vector<uint8_t> bytes = device.Sector(sector);
            for (int i = 0; i < 16; ++i)
                bytes[next() % bytes.size()] = uint8_t(next() >> 8);
            device.Overlay(sector, bytes);
        }
        ExFatQuickScan scan;
        scan.Run(&device);
        // Damaged entries may show up as extra names. The bound only checks that the scan stays
        // within a fixed number of extras.
        EXPECT_LE(scan.byPath.size(), manifest.entries.size() + 200);
        // Volume recognition also runs on the damaged image. Its result is deleted unused, since
        // only its ending is tested.
        delete CreateExfatVolumeAnalyze(&device, 0);
    }
}

}  // namespace
}  // namespace harbex::test
