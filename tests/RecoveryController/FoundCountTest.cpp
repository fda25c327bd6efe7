// What a complete scan says it has found while it runs: a FAT or exFAT
// volume's files count as the walk reads their folders, an NTFS volume's as
// it reads their records, long before the volume lists them at the scan's
// end; the count never falls and never passes what is listed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControllerFakes.h"
#include "FATImageDevice.h"
#include "FileNode.h"
#include "FoundCountLedger.h"
#include "RecoveryController.h"
#include "RecoveryFilter.h"

namespace {

using namespace harbex::test;

// The files shown, and every change of the count told.
class CountingTree : public IDrirectoryTree {
public:
    CountingTree(BlockProgress& progress, _tagSearcherType volumes)
        : progress_(progress), volumes_(volumes) {}
    void ShowNodes(IFileNode** nodes, unsigned int count, int) override {
        for (unsigned int i = 0; i < count; ++i) {
            if (nodes[i]->IsDirectory())
                continue;
            ++shown;
            shownOfVolumes += nodes[i]->GetSearcheType() == volumes_ ? 1 : 0;
        }
    }
    void ShowFilesystemNode(IFilesystemNode*) override {}
    void CountFound(int64_t change) override {
        fell = fell || change < 0;
        progress_.found += change;
    }

    int64_t shown = 0;
    int64_t shownOfVolumes = 0;
    bool fell = false;

private:
    BlockProgress& progress_;
    _tagSearcherType volumes_;
};

constexpr auto kFAT = SEARCHER_FAT;
constexpr auto kExFAT = SEARCHER_EXFAT;
constexpr auto kNTFS = SEARCHER_NTFS;

struct FoundCounts {
    std::vector<int64_t> afterBlocks;
    int64_t found = 0;
    int64_t shown = 0;
    int64_t shownOfVolumes = 0;
    bool fell = false;
};

// The volumes' files shown are those of the searcher `volumes`.
FoundCounts ScanCounts(const std::filesystem::path& image, uint32_t sectorSize, _SCAN_TYPE scanType,
                       _tagSearcherType volumes) {
    FATImageDevice device(image, sectorSize, kStorageDeviceDisk);
    std::unique_ptr<IRecoveryController, void (*)(IRecoveryController*)> controller(
        CreateRecoveryController(RECOVERY_CONTROLLER_COMPLETE, std::chrono::milliseconds::zero()),
        [](IRecoveryController* c) { c->Release(); });
    IRecoveryFilter* filter = CreateFilter();
    filter->SetScanType(scanType);
    EXPECT_TRUE(controller->Initialize(filter));
    BlockProgress progress;
    CountingTree tree(progress, volumes);
    EXPECT_EQ(controller->StartDataRecovery(&device, &progress, &tree), kResultSuccess);
    filter->SetScanType(SCAN_TYPE_DELETED_ONLY);
    return {progress.foundAfterBlocks, progress.found, tree.shown, tree.shownOfVolumes, tree.fell};
}

// The volume's folders lie in the first of the walk's blocks, or in the
// first few (FAT32 volumes of 512-byte sectors): it has read them all by its
// end. The count never passes what is listed, for volumes whose damage
// leaves files twice or out as well.
TEST(FoundCount, AVolumesFilesCountAsTheWalkReadsTheirFolders) {
    const struct {
        const char* image;
        _SCAN_TYPE scanType;
        bool allByWalkEnd;
    } cases[] = {
        {"fat16_512", SCAN_TYPE_DEEP, true},
        {"fat32_512", SCAN_TYPE_DEEP, true},
        {"fat16_real_formats", SCAN_TYPE_DEEP, true},
        {"fat32_real_formats", SCAN_TYPE_DELETED_ONLY, true},
        {"fat16_fragmented_folders", SCAN_TYPE_DEEP, true},
        {"fat32_fragmented_folders", SCAN_TYPE_DELETED_ONLY, true},
        {"fat16_reused", SCAN_TYPE_DEEP, false},
        {"fat32_crosslinked", SCAN_TYPE_DEEP, false},
        {"fat32_deleted_over_deleted", SCAN_TYPE_DEEP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + (c.scanType == SCAN_TYPE_DEEP ? ", all" : ", deleted"));
        const FoundCounts counts = ScanCounts(FATFixtureImage(c.image), 512, c.scanType, kFAT);
        ASSERT_FALSE(counts.afterBlocks.empty());
        EXPECT_GT(counts.afterBlocks.front(), 0);
        if (c.allByWalkEnd) {
            EXPECT_GE(counts.afterBlocks.back(), counts.shownOfVolumes);
        }
        EXPECT_FALSE(counts.fell);
        EXPECT_LE(counts.found, counts.shown);
    }
}

// The volume's entry sets or records lie in the walk's first block: it has
// read them all by its end, and counts them all where nothing is left to the
// listing (a record too full of names to hold them all, which the listing
// reads with its extension records; names like a recycled file's, which it
// may fold into others).
TEST(FoundCount, ExFATAndNTFSFilesCountAsTheWalkReadsTheirFoldersAndRecords) {
    const struct {
        const char* image;
        uint32_t sectorSize;
        _SCAN_TYPE scanType;
        _tagSearcherType volumes;
        bool countsEarly;
        bool allByWalkEnd;
    } cases[] = {
        {"exfat/exfat_512", 512, SCAN_TYPE_DEEP, kExFAT, true, true},
        {"exfat/exfat_4096", 4096, SCAN_TYPE_DELETED_ONLY, kExFAT, true, true},
        {"exfat/exfat_deleted_folders", 512, SCAN_TYPE_DEEP, kExFAT, true, false},
        {"exfat/exfat_reused", 512, SCAN_TYPE_DEEP, kExFAT, true, false},
        {"exfat-disks/recycle_bin", 512, SCAN_TYPE_DEEP, kExFAT, false, false},
        {"ntfs/ntfs_512", 512, SCAN_TYPE_DEEP, kNTFS, true, false},
        {"ntfs/ntfs_4096", 4096, SCAN_TYPE_DELETED_ONLY, kNTFS, true, true},
        {"ntfs/ntfs_reformatted", 512, SCAN_TYPE_DEEP, kNTFS, true, false},
        {"ntfs/ntfs_record_reuse", 512, SCAN_TYPE_DEEP, kNTFS, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + (c.scanType == SCAN_TYPE_DEEP ? ", all" : ", deleted"));
        const FoundCounts counts =
            ScanCounts(FixtureImage(c.image), c.sectorSize, c.scanType, c.volumes);
        ASSERT_FALSE(counts.afterBlocks.empty());
        if (c.countsEarly) {
            EXPECT_GT(counts.afterBlocks.front(), 0);
        }
        if (c.allByWalkEnd) {
            EXPECT_GE(counts.afterBlocks.back(), counts.shownOfVolumes);
        }
        EXPECT_FALSE(counts.fell);
        EXPECT_LE(counts.found, counts.shown);
    }
}

// A sink that adds up what it is told.
class SummingTree : public IDrirectoryTree {
public:
    void ShowNodes(IFileNode**, unsigned int, int) override {}
    void ShowFilesystemNode(IFilesystemNode*) override {}
    void CountFound(int64_t change) override { total += change; }
    int64_t total = 0;
};

struct LedgerStep {
    _tagSearcherType type;
    FoundChange how;
    int64_t change;
    int64_t told;  // the total told after the step
};

constexpr auto kListed = FoundChange::kListed;
constexpr auto kWaiting = FoundChange::kWaiting;
constexpr auto kExpected = FoundChange::kExpected;
constexpr auto kRaw = SEARCHER_RAW_BY_TYPE;

TEST(FoundCountLedger, CountsEachFileOnceAndNeverFalls) {
    const struct {
        const char* what;
        std::vector<LedgerStep> steps;
    } cases[] = {
        {"carved files wait, then are filed or dropped as known",
         {{kRaw, kWaiting, 1, 1},
          {kRaw, kWaiting, 1, 2},
          {kRaw, kWaiting, -1, 2},
          {kRaw, kListed, 1, 2},
          {kRaw, kWaiting, -1, 2}}},
        {"a FAT volume's files met, carved ones among them, then listed",
         {{kFAT, kExpected, 3, 3},
          {kRaw, kWaiting, 2, 3},
          {kRaw, kWaiting, 2, 4},
          {kFAT, kListed, 4, 4},
          {kFAT, kListed, 1, 5},
          {kRaw, kWaiting, -4, 5},
          {kRaw, kListed, 2, 7}}},
        {"an NTFS volume's files add to the carved ones",
         {{kNTFS, kExpected, 2, 2},
          {kRaw, kWaiting, 1, 3},
          {kNTFS, kListed, 2, 3},
          {kNTFS, kListed, 1, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SummingTree sink;
        FoundCountLedger ledger;
        ledger.Reset(&sink);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const LedgerStep& step = c.steps[i];
            ledger.Change(step.type, step.how, step.change);
            EXPECT_EQ(sink.total, step.told) << "after step " << i;
        }
    }
}

}  // namespace
