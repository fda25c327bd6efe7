// harbex-scan over the FAT fixture images, against their manifests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../tools/HarbexListing.h"
#include "../tools/HarbexRecoverRun.h"
#include "../tools/HarbexScanRun.h"
#include "FATCompleteScanHarness.h"
#include "FATScanHarness.h"
#include "LittleEndian.h"
#include "Regex.h"

using namespace harbex::test;

namespace {

// FAT's searcher type in the listing.
constexpr const char* kFAT = "32";

// A read-only loop device with the image's sector size, detached at the end.
class SectorLoop {
public:
    SectorLoop(const std::filesystem::path& image, uint32_t sectorSize) {
        const auto result =
            RunCommand("losetup --find --show --read-only --sector-size " +
                       std::to_string(sectorSize) + " '" + image.string() + "' 2>/dev/null");
        if (result.status == 0 && !result.output.empty()) {
            device_ = result.output.substr(0, result.output.find('\n'));
        }
    }
    ~SectorLoop() {
        if (!device_.empty())
            RunCommand("losetup -d " + device_);
    }
    const std::string& device() const { return device_; }

private:
    std::string device_;
};

class HarbexScanFAT : public ::testing::TestWithParam<const char*> {};

// harbex-scan's line counting the files written in part for `reason`.
std::string PartlyLine(int64_t count, const std::string& reason) {
    return std::to_string(count) + (count == 1 ? " file" : " files") +
           " written in part: " + reason + "\n";
}

}  // namespace

TEST_P(HarbexScanFAT, ListsAndRecoversEveryFileOfTheManifest) {
    const char* image = GetParam();
    const FATManifest manifest = ReadFATManifest(image);
    const auto imagePath = FATFixtureImage(image);
    ASSERT_FALSE(imagePath.empty());

    // Image files are read as 512-byte sectors; larger ones need a loop device.
    std::string source = imagePath.string();
    std::unique_ptr<SectorLoop> loop;
    if (manifest.sectorSize != 512) {
        if (!IsRoot())
            GTEST_SKIP() << "a loop device with larger sectors needs root";
        loop = std::make_unique<SectorLoop>(imagePath, manifest.sectorSize);
        if (loop->device().empty())
            GTEST_SKIP() << "no loop device could be attached";
        source = loop->device();
    }

    const RecoveredScan scan(kFAT, "--quick --deep", source);
    const uint32_t clusterBytes = FATClusterBytes(imagePath);
    const auto guessed = std::count_if(
        manifest.entries.begin(), manifest.entries.end(),
        [&](const FATManifestEntry& entry) { return PlacedByGuess(entry, clusterBytes); });
    ASSERT_GT(guessed, 0);
    EXPECT_EQ(scan.status, 4) << scan.output;
    ASSERT_FALSE(scan.listed.empty()) << scan.output;

    for (const FATManifestEntry& entry : manifest.entries) {
        const std::string path = ListedPath(entry);
        SCOPED_TRACE(path);
        const auto found = scan.listed.find(path);
        ASSERT_NE(found, scan.listed.end());
        EXPECT_EQ(found->second.directory, entry.directory);
        EXPECT_EQ(found->second.deleted, entry.deleted());
        if (entry.directory)
            continue;
        EXPECT_EQ(found->second.size, entry.size);
        if (entry.mtime != 0) {
            EXPECT_EQ(found->second.modified, IsoTime(entry.mtime));
        }

        const auto copy = scan.CopyOf(path);
        ASSERT_TRUE(std::filesystem::exists(copy));
        const std::string sha = Sha256OfFile(copy);
        if (entry.state == "crosslinked") {
            // A cross-linked chain runs on into another file's clusters.
            EXPECT_NE(sha, entry.sha256);
        } else {
            EXPECT_EQ(sha, entry.sha256);
        }
    }
    // The files of the manifest, and no other, are copied: whole, but for
    // the deleted ones placed by a guess.
    const auto files =
        std::count_if(manifest.entries.begin(), manifest.entries.end(),
                      [](const FATManifestEntry& entry) { return !entry.directory; });
    const RecoveryTotals totals = ParseTotals(scan.output);
    EXPECT_EQ(totals.whole, files - guessed) << scan.output;
    EXPECT_EQ(totals.partly, guessed) << scan.output;
    EXPECT_NE(scan.output.find(PartlyLine(guessed, "its content cannot confirm where it lies")),
              std::string::npos)
        << scan.output;
}

INSTANTIATE_TEST_SUITE_P(Images, HarbexScanFAT,
                         ::testing::Values("fat16_512", "fat32_512", "fat16_4096", "fat32_4096",
                                           "fat32_crosslinked"),
                         [](const auto& info) { return std::string(info.param); });

// Both FAT copies hold a cross-link, so neither passes the table tests; the
// complete scan reads the less damaged copy as the quick scan does, never a
// volume without a FAT whose fragmented files would run on contiguously.
TEST(HarbexScanFATCrossLinked, CompleteScanReadsTheLessDamagedCopy) {
    const char* image = "fat32_crosslinked";
    const FATManifest manifest = ReadFATManifest(image);
    const uint32_t clusterBytes = FATClusterBytes(FATFixtureImage(image));
    const RecoveredScan scan(kFAT, "--complete --deep", FATFixtureImage(image).string());
    // The deleted file is placed by a guess.
    ASSERT_EQ(scan.status, 4) << scan.output;
    int guessed = 0;
    for (const FATManifestEntry& entry : manifest.entries) {
        if (entry.directory || entry.state == "crosslinked")
            continue;
        EXPECT_TRUE(scan.CopyIs(ListedPath(entry), entry.sha256)) << ListedPath(entry);
        guessed += PlacedByGuess(entry, clusterBytes);
    }
    EXPECT_EQ(ParseTotals(scan.output).partly, guessed) << scan.output;
    EXPECT_NE(scan.output.find(PartlyLine(guessed, "its content cannot confirm where it lies")),
              std::string::npos)
        << scan.output;
}

// An image cut short: the files past its end are listed all the same; the
// file the cut runs through is copied partly, those wholly past the end not
// at all.
TEST(HarbexScanFATCutShort, FilesPastTheEndAreListedAndRecoveredPartly) {
    // BIG.BIN fills the first 65600 clusters; the cut lies inside it, and
    // every file written after it lies past the end.
    const char* image = "fat32_512";
    const int64_t cut = 40000;
    TempDir work;
    const auto path = work / "cut.img";
    std::filesystem::copy_file(FATFixtureImage(image), path);
    std::filesystem::resize_file(path, uint64_t{cut} * 512);

    const RecoveredScan scan(kFAT, "--quick --deep", path.string());
    // Not every file was copied whole.
    ASSERT_EQ(scan.status, 4) << scan.output;
    // The files the root's first cluster lists (its second lies past the end).
    for (const char* name : {"/BIG.BIN", "/README.TXT", "/Long file name with spaces.txt",
                             "/#ONE.TXT", "/EMPTY.DAT"}) {
        EXPECT_TRUE(scan.listed.count(name)) << name;
    }
    const RecoveryTotals totals = ParseTotals(scan.output);
    EXPECT_GT(totals.whole, 0);
    EXPECT_GT(totals.partly, 0);
    EXPECT_GT(totals.failed, 0);
    EXPECT_NE(scan.output.find(std::to_string(totals.failed) +
                               " files not written: could not be read from the source\n"),
              std::string::npos)
        << scan.output;
}

namespace {

struct CutImage {
    const char* image;
    int64_t sectors;  // what is left of it
};

class HarbexScanFATCutShortComplete : public ::testing::TestWithParam<CutImage> {};

}  // namespace

// The complete scan takes the volume its boot sector describes, not one
// clipped to where the image ends, so it lists every file the quick scan
// lists; a copy counted whole is the file's own bytes.
TEST_P(HarbexScanFATCutShortComplete, ListsWhatTheQuickScanLists) {
    const auto [image, cut] = GetParam();
    const FATManifest manifest = ReadFATManifest(image);
    TempDir work;
    const auto path = work / "cut.img";
    std::filesystem::copy_file(FATFixtureImage(image), path);
    std::filesystem::resize_file(path, uint64_t(cut) * 512);

    const RecoveredScan quick(kFAT, "--quick --deep", path.string());
    const RecoveredScan complete(kFAT, "--complete --deep", path.string());
    ASSERT_FALSE(quick.listed.empty()) << quick.output;
    for (const auto& [name, listed] : quick.listed) {
        EXPECT_TRUE(complete.listed.count(name)) << name << "\n" << complete.output;
    }
    EXPECT_EQ(complete.status, 4) << complete.output;
    const uint32_t clusterBytes = FATClusterBytes(FATFixtureImage(image));
    int identical = 0;
    for (const FATManifestEntry& entry : manifest.entries) {
        if (!entry.directory && !PlacedByGuess(entry, clusterBytes) &&
            complete.CopyIs(ListedPath(entry), entry.sha256))
            ++identical;
    }
    const RecoveryTotals totals = ParseTotals(complete.output);
    EXPECT_EQ(totals.whole, identical) << complete.output;
    EXPECT_GT(totals.partly + totals.failed, 0) << complete.output;
}

INSTANTIATE_TEST_SUITE_P(Cuts, HarbexScanFATCutShortComplete,
                         ::testing::Values(CutImage{"fat16_512", 503}, CutImage{"fat16_512", 4000},
                                           CutImage{"fat32_512", 40000}),
                         [](const auto& info) {
                             return std::string(info.param.image) + "_" +
                                    std::to_string(info.param.sectors);
                         });

namespace {

class HarbexScanFATReusedSpace : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Space used again after deletions: a deleted file that was written around
// live files comes back byte for byte; one whose first clusters a newer file
// holds is not written, and the totals say why. Quick and complete scans alike.
TEST_P(HarbexScanFATReusedSpace, NoFileWithOtherFilesBytesIsCountedWhole) {
    const char* image = GetParam();
    const FATManifest manifest = ReadFATManifest(image);
    ASSERT_FALSE(manifest.entries.empty());
    for (const char* mode : {"--quick", "--complete"}) {
        SCOPED_TRACE(mode);
        const RecoveredScan scan(kFAT, std::string(mode) + " --deep",
                                 FATFixtureImage(image).string());
        EXPECT_EQ(scan.status, 4) << scan.output;
        for (const FATManifestEntry& entry : manifest.entries) {
            const std::string path = ListedPath(entry);
            SCOPED_TRACE(path);
            ASSERT_TRUE(scan.listed.count(path)) << scan.output;
            if (entry.directory)
                continue;
            if (entry.state == "deleted-overwritten")
                EXPECT_FALSE(std::filesystem::exists(scan.CopyOf(path)));
            else
                EXPECT_EQ(Sha256OfFile(scan.CopyOf(path)), entry.sha256);
        }
        // OLD.BIN, whose first cluster a live file holds. INTERLEAVED.BIN
        // runs on over where the three files left out of the manifest begin:
        // whether it was written over them or around them nothing tells, so
        // all four are copied as guesses.
        EXPECT_NE(scan.output.find("1 file not written: overwritten by newer data\n"),
                  std::string::npos)
            << scan.output;
        EXPECT_NE(
            scan.output.find("4 files written in part: its content cannot confirm where it lies\n"),
            std::string::npos)
            << scan.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, HarbexScanFATReusedSpace,
                         ::testing::Values("fat16_reused", "fat32_reused"),
                         [](const auto& info) { return std::string(info.param); });

namespace {

class HarbexScanFATDeletedOverDeleted : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Deleted files written over by newer files that were deleted in turn, so
// that the clusters of both read free: every deleted file counted whole is
// the file byte for byte, and those nothing was written over come back with
// their bytes (those past one cluster counted partly, placed by a guess).
// Quick and complete scans alike.
TEST_P(HarbexScanFATDeletedOverDeleted, NoFileWithANewerFilesBytesIsCountedWhole) {
    const char* image = GetParam();
    const FATManifest manifest = ReadFATManifest(image);
    ASSERT_FALSE(manifest.entries.empty());
    for (const char* mode : {"--quick", "--complete"}) {
        SCOPED_TRACE(mode);
        // Deleted files only: they are all that is listed and copied.
        const RecoveredScan scan(kFAT, mode, FATFixtureImage(image).string());
        EXPECT_EQ(scan.status, 4) << scan.output;
        const uint32_t clusterBytes = FATClusterBytes(FATFixtureImage(image));
        int identicalUnguessed = 0;
        for (const FATManifestEntry& entry : manifest.entries) {
            if (entry.directory || !entry.deleted())
                continue;
            const std::string path = ListedPath(entry);
            SCOPED_TRACE(path);
            ASSERT_TRUE(scan.listed.count(path)) << scan.output;
            const bool same = scan.CopyIs(path, entry.sha256);
            EXPECT_EQ(same, entry.state == "deleted");
            identicalUnguessed += same && !PlacedByGuess(entry, clusterBytes);
        }
        EXPECT_EQ(ParseTotals(scan.output).whole, identicalUnguessed) << scan.output;
        EXPECT_NE(scan.output.find("4 files not written: overwritten by newer data\n"),
                  std::string::npos)
            << scan.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, HarbexScanFATDeletedOverDeleted,
                         ::testing::Values("fat16_deleted_over_deleted",
                                           "fat32_deleted_over_deleted"),
                         [](const auto& info) { return std::string(info.param); });

namespace {

// The lines of harbex-scan's output that begin with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

struct SmallFilesCase {
    const char* mode;
    bool bootSectorZeroed;  // the volume is found by its backup boot sector
    const char* image = "fat32_small_files";
    const char* type = "FAT32";
};

class HarbexScanFATSmallFiles : public ::testing::TestWithParam<SmallFilesCase> {};

}  // namespace

// A fresh FAT32 volume of one-cluster files (clusters of 512 bytes and of
// 4 KiB), whose FAT holds end marks where a volume read from the backup boot
// sector 6 sectors in would have its FAT begin: every scan finds the one
// volume, lists each file once and nothing else, copies each file whole, and
// exits as where nothing failed. So does a volume formatted with one copy of
// the FAT.
TEST_P(HarbexScanFATSmallFiles, FindsOneVolumeAndEachFileOnce) {
    const auto [mode, bootSectorZeroed, image, type] = GetParam();
    const FATManifest manifest = ReadFATManifest(image);
    ASSERT_FALSE(manifest.entries.empty());
    std::filesystem::path path = FATFixtureImage(image);
    TempDir work;
    if (bootSectorZeroed) {
        path = work / "no_boot_sector.img";
        std::filesystem::copy_file(FATFixtureImage(image), path);
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<char> zeros(512, 0);
        ASSERT_TRUE(file.write(zeros.data(), static_cast<std::streamsize>(zeros.size())));
    }

    const RecoveredScan scan(kFAT, std::string(mode) + " --deep", path.string());
    EXPECT_EQ(scan.status, 0) << scan.output;
    const std::vector<std::string> volumes = LinesStartingWith(scan.output, "partition\t");
    ASSERT_EQ(volumes.size(), 1u) << scan.output;
    EXPECT_EQ(volumes[0].rfind("partition\t32\t0\t" + std::string(type) + "\t0\t", 0), 0u)
        << volumes[0];
    EXPECT_EQ(LinesStartingWith(scan.output, std::string(kFAT) + "\t").size(),
              manifest.entries.size())
        << scan.output;
    int files = 0;
    for (const FATManifestEntry& entry : manifest.entries) {
        const std::string listedPath = ListedPath(entry);
        SCOPED_TRACE(listedPath);
        const auto found = scan.listed.find(listedPath);
        ASSERT_NE(found, scan.listed.end());
        EXPECT_FALSE(found->second.deleted);
        if (entry.directory)
            continue;
        ++files;
        EXPECT_EQ(found->second.size, entry.size);
        EXPECT_TRUE(scan.CopyIs(listedPath, entry.sha256));
    }
    const RecoveryTotals totals = ParseTotals(scan.output);
    EXPECT_EQ(totals.whole, files) << scan.output;
    EXPECT_EQ(totals.partly, 0) << scan.output;
    EXPECT_EQ(totals.failed, 0) << scan.output;
}

INSTANTIATE_TEST_SUITE_P(
    Scans, HarbexScanFATSmallFiles,
    ::testing::Values(SmallFilesCase{"--quick", false}, SmallFilesCase{"--complete", false},
                      SmallFilesCase{"--partition", false}, SmallFilesCase{"--complete", true},
                      SmallFilesCase{"--complete", false, "fat32_small_files_4096"},
                      SmallFilesCase{"--partition", false, "fat32_small_files_4096"},
                      SmallFilesCase{"--complete", true, "fat32_small_files_4096"},
                      SmallFilesCase{"--quick", false, "fat32_one_fat"},
                      SmallFilesCase{"--complete", false, "fat32_one_fat"},
                      SmallFilesCase{"--partition", false, "fat32_one_fat"},
                      SmallFilesCase{"--complete", true, "fat32_one_fat"},
                      SmallFilesCase{"--quick", false, "fat16_one_fat", "FAT16"},
                      SmallFilesCase{"--complete", false, "fat16_one_fat", "FAT16"},
                      SmallFilesCase{"--partition", false, "fat16_one_fat", "FAT16"}),
    [](const auto& info) {
        const std::string image = info.param.image;
        const std::string kind = image.starts_with("fat32_small_files_") ? "_" + image.substr(18)
                                 : image.ends_with("_one_fat")           ? "_" + image
                                                                         : "";
        return std::string(info.param.mode + 2) + kind +
               (info.param.bootSectorZeroed ? "_backup" : "");
    });

// The one FAT of a volume that has one, zeroed: the quick scan names it where
// it lies, not as two copies, and lists the files by guess.
TEST(HarbexScanFATOneFAT, ZeroedFATIsNamedWhereItLies) {
    TempDir work;
    const auto path = work / "one_fat_zeroed.img";
    std::filesystem::copy_file(FATFixtureImage("fat16_one_fat"), path);
    std::vector<uint8_t> bytes = ReadFile(path);
    const size_t reserved = ReadLE16(bytes.data() + 14);
    const size_t perFat = ReadLE16(bytes.data() + 22);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(reserved * 512),
                static_cast<std::ptrdiff_t>(perFat * 512), 0);
    WriteFile(path, bytes);

    const ScanRun run = RunHarbexScan("--quick --all " + ShellQuoted(path.string()));
    EXPECT_NE(run.err.find("the FAT could not be read: it is zeros at sector " +
                           std::to_string(reserved) + "; "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("/ONE/F0001.BIN"), std::string::npos) << run.out;
}

TEST(HarbexScanFATRecognition, FAT12IsNotSearched) {
    const std::string image = ShellQuoted(FATFixtureImage("fat12").string());
    const ScanRun run = RunHarbexScan("--quick --deep " + image);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find("found 0 files"), std::string::npos) << run.err;
}

// A FAT32 volume whose boot sector and backup both put the root folder past
// the volume: the quick scan says what is damaged and that the volume could
// not be read (exit 6), and points to the complete scan.
TEST(HarbexScanFATDamagedRoot, SaysWhatIsDamagedAndExitsUnreadable) {
    TempDir work;
    const auto path = work / "damaged_root.img";
    std::filesystem::copy_file(FATFixtureImage("fat32_512"), path);
    std::vector<uint8_t> bytes = ReadFile(path);
    for (const size_t boot : {size_t{0}, size_t{6 * 512}})
        WriteLE16(bytes.data() + boot + 46, 0x0FFF);  // the root cluster's high word
    WriteFile(path, bytes);

    const ScanRun run = RunHarbexScan("--quick --all " + ShellQuoted(path.string()));
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.err.find("harbex-scan: the FAT32 root folder could not be read: the boot sector "
                           "puts the root folder at cluster 268369922, outside the volume's "
                           "clusters 2 to 80629\n"
                           "harbex-scan: the FAT32 volume could not be read\n"
                           "harbex-scan: a complete scan (--complete) searches"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("engine code"), std::string::npos) << run.err;
    // Every sector read: the damage is in what they hold.
    EXPECT_EQ(run.err.find("could not read all"), std::string::npos) << run.err;
}

// A FAT32 root folder whose first sector was wiped (zeros, its first entry an
// end mark) while its later sectors hold entries in use: the quick scan lists
// those, names the sector and exits as where it cannot be read (8).
TEST(HarbexScanFATWipedRootSector, ListsTheRestNamesItAndExitsAsUnread) {
    TempDir work;
    const auto path = work / "wiped_root.img";
    std::filesystem::copy_file(FATFixtureImage("fat32_fragmented_folders"), path);
    std::vector<uint8_t> bytes = ReadFile(path);
    const size_t reserved = ReadLE16(bytes.data() + 14);
    const size_t root = reserved + 2 * size_t{ReadLE32(bytes.data() + 36)};  // cluster 2
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(root * 512), 512, 0);
    WriteFile(path, bytes);

    const ScanRun run = RunHarbexScan("--quick --all " + ShellQuoted(path.string()));
    EXPECT_EQ(run.status, 8) << run.err;
    EXPECT_NE(run.err.find("harbex-scan: the FAT root folder holds no entries at sector " +
                           std::to_string(root) +
                           " (zeros, or bytes that fail the entries' "
                           "checks), where entries in use follow"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("/Root file 06.txt"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("/Root file 01.txt"), std::string::npos) << run.out;
}

namespace {

struct Counts {
    int files = 0;
    int deletedFiles = 0;
    int folders = 0;
    int deletedFolders = 0;
    bool operator==(const Counts&) const = default;
};

Counts CountListed(const std::map<std::string, Listed>& listed) {
    Counts counts;
    for (const auto& [path, entry] : listed) {
        (entry.directory ? counts.folders : counts.files) += 1;
        (entry.directory ? counts.deletedFolders : counts.deletedFiles) += entry.deleted ? 1 : 0;
    }
    return counts;
}

// The counts of the summary line, or all -1 when there is none.
Counts SummaryCounts(const std::string& err) {
    static const Regex summary(
        "found ([0-9]+) files? \\(([0-9]+) deleted\\) and ([0-9]+) folders? \\(([0-9]+) "
        "deleted\\)");
    const std::vector<std::string> match = summary.Search(err);
    if (match.empty())
        return {-1, -1, -1, -1};
    return {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
}

class HarbexScanSummary : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(HarbexScanSummary, CountsWhatIsListedAndSaysHowManyExistingFilesItLeftOut) {
    const FATManifest manifest = ReadFATManifest(GetParam());
    const std::string image = ShellQuoted(FATFixtureImage(GetParam()).string());
    int liveFiles = 0;
    for (const FATManifestEntry& entry : manifest.entries)
        liveFiles += !entry.directory && !entry.deleted() ? 1 : 0;
    ASSERT_GT(liveFiles, 0);

    const ScanRun deletedOnly = RunHarbexScan(image);
    const ScanRun all = RunHarbexScan("--all " + image);
    ASSERT_EQ(deletedOnly.status, 0) << deletedOnly.err;
    ASSERT_EQ(all.status, 0) << all.err;
    std::string top;
    const auto deletedListed = ParseListing(deletedOnly.out, kFAT, top);
    const auto allListed = ParseListing(all.out, kFAT, top);
    const Counts deletedCounts = CountListed(deletedListed);
    const Counts allCounts = CountListed(allListed);
    EXPECT_EQ(SummaryCounts(deletedOnly.err), deletedCounts) << deletedOnly.err;
    EXPECT_EQ(SummaryCounts(all.err), allCounts) << all.err;

    // Without --all only deleted files are listed, with the folders they lie in.
    EXPECT_GT(deletedCounts.files, 0);
    EXPECT_EQ(deletedCounts.deletedFiles, deletedCounts.files);
    EXPECT_EQ(deletedCounts.deletedFiles, allCounts.deletedFiles);
    for (const auto& [path, entry] : deletedListed) {
        SCOPED_TRACE(path);
        const size_t slash = path.rfind('/');
        if (slash > 0) {
            EXPECT_EQ(deletedListed.count(path.substr(0, slash)), 1u);  // its folder
        }
        if (entry.directory) {
            const auto below = deletedListed.lower_bound(path + "/");
            EXPECT_TRUE(below != deletedListed.end() && below->first.rfind(path + "/", 0) == 0);
        }
    }
    // The existing files are the ones the deleted-only listing leaves out, and says so.
    EXPECT_EQ(allCounts.files - allCounts.deletedFiles, liveFiles);
    EXPECT_NE(deletedOnly.err.find(std::to_string(liveFiles) +
                                   " existing files not listed; add --all to list them too"),
              std::string::npos)
        << deletedOnly.err;
    EXPECT_EQ(all.err.find("not listed"), std::string::npos) << all.err;
}

INSTANTIATE_TEST_SUITE_P(Images, HarbexScanSummary, ::testing::Values("fat16_512", "fat32_512"),
                         [](const auto& info) { return std::string(info.param); });

TEST(HarbexScanDisk, AQuickScanOfAPartitionedDiskListsItsVolumes) {
    const DiskManifest manifest = ReadDiskManifest("two_partitions");
    const ScanRun run = RunHarbexScan(ShellQuoted(DiskImage("two_partitions").string()));
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find("is a disk holding 2 volumes"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("choose one with --volume N"), std::string::npos) << run.err;

    // number, start sector, size, file system, label
    struct Row {
        int number = 0;
        int64_t start = 0;
        double size = 0;
        std::string unit, fileSystem, label;
    };
    std::vector<Row> rows;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        Row row;
        if (std::istringstream(line) >> row.number >> row.start >> row.size >> row.unit >>
            row.fileSystem >> row.label)
            rows.push_back(row);
    }
    const std::vector<std::string> labels = {"HARBEX16", "HARBEX32"};  // as the maker named them
    ASSERT_EQ(rows.size(), manifest.partitions.size()) << run.err;
    for (size_t i = 0; i < rows.size(); ++i) {
        const DiskPartition& part = manifest.partitions[i];
        EXPECT_EQ(rows[i].number, int(i) + 1);
        EXPECT_EQ(rows[i].start, part.start);
        EXPECT_EQ(rows[i].fileSystem, part.type);
        EXPECT_EQ(rows[i].label, labels[i]);
        ASSERT_EQ(rows[i].unit, "MiB");
        EXPECT_NEAR(rows[i].size * 1024 * 1024, double(part.totalSectors) * 512,
                    0.05 * 1024 * 1024);
    }
}

TEST(HarbexScanVerbose, EngineDiagnosticsShowOnlyWithVerbose) {
    const std::string image = ShellQuoted(FATFixtureImage("fat16_512").string());
    const ScanRun quiet = RunHarbexScan(image);
    const ScanRun verbose = RunHarbexScan("--verbose " + image);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(quiet.err.find("CDirectoryTreeBuilder"), std::string::npos) << quiet.err;
    EXPECT_NE(verbose.err.find("CDirectoryTreeBuilder::FlashBuild"), std::string::npos)
        << verbose.err;
    EXPECT_EQ(verbose.out, quiet.out);  // the listing stays clean either way
}
