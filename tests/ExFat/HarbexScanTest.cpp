// harbex-scan --quick and --complete, --deep --recover, over each exFAT
// fixture volume, against its manifest: read from the image file itself and,
// for larger sectors, from a loop device of that sector size too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "../tools/HarbexListing.h"
#include "../tools/HarbexRecoverRun.h"
#include "ExFatTestSupport.h"

namespace harbex::test {
namespace {

// exFAT's searcher type in the listing.
constexpr const char* kExFat = "33";

struct ScanCase {
    const char* image;
    const char* mode;
    bool loop;  // through a loop device of the image's sector size
};

class HarbexScanExFat : public ::testing::TestWithParam<ScanCase> {};

TEST_P(HarbexScanExFat, ListsAndRecoversEveryFileOfTheManifest) {
    const FATManifest manifest = ReadExFatManifest(GetParam().image);
    const auto image = ExFatImage(std::string("exfat/") + GetParam().image);
    ASSERT_FALSE(image.empty());
    std::string source = image.string();
    std::string loop;
    if (GetParam().loop) {
        if (!IsRoot())
            GTEST_SKIP() << "a loop device with larger sectors needs root";
        const auto attached =
            RunCommand("losetup --find --show --read-only --sector-size " +
                       std::to_string(manifest.sectorSize) + " '" + source + "' 2>/dev/null");
        if (attached.status != 0 || attached.output.empty())
            GTEST_SKIP() << "no loop device could be attached";
        loop = source = attached.output.substr(0, attached.output.find('\n'));
    }
    TempDir recovered;
    TempDir notes;
    const auto errors = notes / "err";
    const auto result =
        RunCommand("TZ=UTC '" + ToolPath("harbex-scan").string() + "' " + GetParam().mode +
                   " --deep --recover '" + recovered.path().string() + "' '" + source + "' 2>'" +
                   errors.string() + "'");
    if (!loop.empty())
        RunCommand("losetup -d " + loop);
    // Every copy holds its file's own bytes; those whose placement is a guess
    // are counted partly all the same.
    int guessed = 0;
    for (const FATManifestEntry& entry : manifest.entries)
        guessed += PlacementGuessed(entry);
    ASSERT_EQ(result.status, guessed ? 4 : 0) << result.output;
    std::string top;
    const auto listed = ParseListing(result.output, kExFat, top);
    ASSERT_FALSE(listed.empty()) << result.output;

    std::vector<std::vector<uint8_t>> copies;
    std::vector<std::string> expected;
    for (const FATManifestEntry& entry : manifest.entries) {
        SCOPED_TRACE(entry.path);
        const auto found = listed.find(entry.path);
        ASSERT_NE(found, listed.end());
        EXPECT_EQ(found->second.directory, entry.directory);
        EXPECT_EQ(found->second.deleted, entry.deleted());
        if (entry.directory)
            continue;
        EXPECT_EQ(found->second.size, entry.size);
        EXPECT_EQ(found->second.modified, IsoTime(entry.mtime));
        const auto copy = recovered.path() / top / entry.path.substr(1);
        ASSERT_TRUE(std::filesystem::exists(copy));
        copies.push_back(ReadFile(copy));
        expected.push_back(entry.sha256);
    }
    EXPECT_EQ(Sha256Each(copies), expected);
    if (guessed) {
        const std::vector<uint8_t> bytes = ReadFile(errors);
        const std::string summary(bytes.begin(), bytes.end());
        const RecoveryTotals totals = ParseTotals(summary);
        EXPECT_EQ(totals.partly, guessed) << summary;
        EXPECT_EQ(totals.failed, 0) << summary;
        const std::string reason = std::to_string(guessed) + (guessed == 1 ? " file" : " files") +
                                   " written in part: its content cannot confirm where it lies\n";
        EXPECT_NE(summary.find(reason), std::string::npos) << summary;
    }
}

const ScanCase kScanCases[] = {
    {"exfat_512", "--quick", false},
    {"exfat_512", "--complete", false},
    {"exfat_4096", "--quick", false},
    {"exfat_4096", "--complete", false},
    {"exfat_4096", "--quick", true},
    {"exfat_4096", "--complete", true},
    {"exfat_folders_in_turn", "--quick", false},
    {"exfat_folders_in_turn", "--complete", false},
    {"exfat_tail_after_full_cluster", "--quick", false},
    {"exfat_tail_after_full_cluster", "--complete", false},
    {"exfat_set_across_fragment", "--quick", false},
    {"exfat_set_across_fragment", "--complete", false},
    {"exfat_set_across_fragment", "--partition", false},
};

INSTANTIATE_TEST_SUITE_P(Images, HarbexScanExFat, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) {
                             return std::string(info.param.image) + "_" + (info.param.mode + 2) +
                                    (info.param.loop ? "_loop" : "");
                         });

// Space used again after deletions (exfat-fuse): a deleted file stored in one
// piece whose clusters newer files took is never counted whole, while those
// left alone come back byte for byte and whole, or counted partly where a guess
// places them past a chain cleared on delete. Quick and complete scans alike.
// In exfat_reused the newer files are live; in exfat_deleted_over_deleted they
// were deleted in turn, starting on the older files' first clusters; in
// exfat_deleted_folders a deleted folder's entries took an older deleted
// file's first cluster, and a newer deleted file an older deleted folder's.
// In exfat_claimed_chains two newer files, fragmented and deleted with their
// FAT chains left whole, took the clusters of six older real files (PNG,
// DOCX, MP4, ZIP, BMP, WAV): the chains place them, so they are copied whole
// and the older files lose those clusters to them.
class HarbexScanExFatReusedSpace : public ::testing::TestWithParam<const char*> {};

TEST_P(HarbexScanExFatReusedSpace, NoFileWithOtherFilesBytesIsCountedWhole) {
    const FATManifest manifest = ReadExFatManifest(GetParam());
    const auto image = ExFatImage(std::string("exfat/") + GetParam());
    ASSERT_FALSE(image.empty());
    for (const char* mode : {"--quick", "--complete"}) {
        SCOPED_TRACE(mode);
        const RecoveredScan scan(kExFat, std::string(mode) + " --deep", image.string());
        EXPECT_EQ(scan.status, 4) << scan.output;
        int files = 0;
        int overwritten = 0;
        int intactDeleted = 0;
        int guessed = 0;  // their own bytes, but placed by a guess
        for (const FATManifestEntry& entry : manifest.entries) {
            SCOPED_TRACE(entry.path);
            ASSERT_TRUE(scan.listed.count(entry.path)) << scan.output;
            EXPECT_EQ(scan.listed.at(entry.path).deleted, entry.deleted());
            if (entry.directory)
                continue;
            ++files;
            if (entry.state == "deleted-overwritten") {
                ++overwritten;
                EXPECT_FALSE(scan.CopyIs(entry.path, entry.sha256));
            } else {
                intactDeleted += entry.deleted();
                guessed += PlacementGuessed(entry);
                EXPECT_EQ(Sha256OfFile(scan.CopyOf(entry.path)), entry.sha256);
            }
        }
        ASSERT_GT(overwritten, 0);
        ASSERT_GT(intactDeleted, 0);
        int whole = 0, partly = 0, failed = 0;
        const size_t at = scan.output.find("recovered ");
        ASSERT_NE(at, std::string::npos) << scan.output;
        ASSERT_EQ(
            std::sscanf(scan.output.c_str() + at, "recovered %d whole, %d partly, %d not at all",
                        &whole, &partly, &failed),
            3);
        // Every file with its own bytes in a place the volume states is
        // counted whole, and no other.
        EXPECT_EQ(whole, files - overwritten - guessed) << scan.output;
        EXPECT_EQ(partly + failed, overwritten + guessed) << scan.output;
        EXPECT_NE(scan.output.find(": overwritten by newer data\n"), std::string::npos)
            << scan.output;
        EXPECT_EQ(scan.output.find("written in part: its content cannot confirm where it lies\n") !=
                      std::string::npos,
                  guessed > 0)
            << scan.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, HarbexScanExFatReusedSpace,
                         ::testing::Values("exfat_reused", "exfat_deleted_over_deleted",
                                           "exfat_deleted_folders", "exfat_claimed_chains"),
                         [](const auto& info) { return std::string(info.param); });

// Volumes formatted over with another cluster size and written again. The
// old folders left in sectors the newer volume keeps free are listed, deleted,
// under a stand-in for the old folder whose entries are gone. Where old
// folders lie where their parent's entries place them
// (exfat_formatted_over_subfolders_*), they give the old volume's own layout:
// the copies hold the files' own bytes, counted partly since nothing states
// that layout. Where one old folder's entries are all that is left
// (exfat_formatted_over_grown_folder: an old folder's free second cluster),
// their clusters are guessed where the newer heap would put them: copied,
// counted partly with that reason. In exfat_formatted_over_far_files their
// first clusters lie past the newer heap's end, which places nothing: not
// written, as parts the file system no longer locates, never as a read
// failure. The newer volume's files are whole.
struct FormattedOverCase {
    const char* image;
    bool oldCopied;
    bool oldBytesOwn;       // the copies hold the old files' own bytes
    const char* oldReason;  // harbex-scan's words for the old files
};

class HarbexScanExFatFormattedOver : public ::testing::TestWithParam<FormattedOverCase> {};

TEST_P(HarbexScanExFatFormattedOver, EntriesLeftInAnOldFolderAreListedAndNeverWhole) {
    const FATManifest manifest = ReadExFatManifest(GetParam().image);
    const auto image = ExFatImage(std::string("exfat/") + GetParam().image);
    ASSERT_FALSE(image.empty());
    const RecoveredScan scan(kExFat, "--complete --deep", image.string());
    EXPECT_EQ(scan.status, 4) << scan.output;
    int live = 0;
    int left = 0;
    for (const FATManifestEntry& entry : manifest.entries) {
        SCOPED_TRACE(entry.path);
        if (entry.state == "live") {
            ++live;
            ASSERT_TRUE(scan.listed.count(entry.path)) << scan.output;
            EXPECT_FALSE(scan.listed.at(entry.path).deleted);
            EXPECT_TRUE(scan.CopyIs(entry.path, entry.sha256));
            continue;
        }
        ASSERT_EQ(entry.state, "deleted-formatted-over");
        // The old top folder's place is taken by a stand-in.
        const std::string below = entry.path.substr(entry.path.find('/', 1));
        const auto found = std::find_if(scan.listed.begin(), scan.listed.end(), [&](const auto& l) {
            return l.first.rfind("/DIR", 0) == 0 && l.first.ends_with(below) &&
                   l.first.find('/', 1) == l.first.size() - below.size();
        });
        ASSERT_NE(found, scan.listed.end()) << scan.output;
        EXPECT_TRUE(found->second.deleted);
        EXPECT_EQ(found->second.directory, entry.directory);
        if (entry.directory)
            continue;
        ++left;
        EXPECT_EQ(found->second.size, entry.size);
        EXPECT_EQ(found->second.modified, IsoTime(entry.mtime));
        EXPECT_EQ(std::filesystem::exists(scan.CopyOf(found->first)), GetParam().oldCopied);
        if (GetParam().oldBytesOwn) {
            EXPECT_TRUE(scan.CopyIs(found->first, entry.sha256));
        }
    }
    ASSERT_GT(left, 0);
    const RecoveryTotals totals = ParseTotals(scan.output);
    EXPECT_EQ(totals.whole, live) << scan.output;
    EXPECT_EQ(totals.partly, GetParam().oldCopied ? left : 0) << scan.output;
    EXPECT_EQ(totals.failed, GetParam().oldCopied ? 0 : left) << scan.output;
    EXPECT_NE(scan.output.find(std::to_string(left) + " files " + GetParam().oldReason + "\n"),
              std::string::npos)
        << scan.output;
    // Nothing failed to read.
    EXPECT_EQ(scan.output.find("could not be read"), std::string::npos) << scan.output;
}

const FormattedOverCase kFormattedOverCases[] = {
    {"exfat_formatted_over_subfolders_512_4096", true, true,
     "written in part: its content cannot confirm where it lies"},
    {"exfat_formatted_over_subfolders_4096_512", true, true,
     "written in part: its content cannot confirm where it lies"},
    {"exfat_formatted_over_grown_folder", true, false,
     "written in part: its content cannot confirm where it lies"},
    {"exfat_formatted_over_far_files", false, false,
     "not written: parts the file system no longer locates (not written)"},
};

INSTANTIATE_TEST_SUITE_P(Images, HarbexScanExFatFormattedOver,
                         ::testing::ValuesIn(kFormattedOverCases),
                         [](const auto& info) { return std::string(info.param.image); });

// A source cut short (exfat_512 cut to 180 kB, inside its cluster heap): the
// files whose clusters lie past its end are still where the volume places
// them, only the source does not hold them. They are not written because they
// could not be read, never as parts the file system no longer locates; the
// files before the cut are whole.
TEST(HarbexScanExFatCutShort, FilesPastTheSourcesEndCouldNotBeRead) {
    const auto image = ExFatImage("exfat/exfat_512");
    ASSERT_FALSE(image.empty());
    TempDir dir;
    const auto cut = dir / "cut.img";
    std::filesystem::copy_file(image, cut);
    std::filesystem::resize_file(cut, 180 * 1024);
    const RecoveredScan scan(kExFat, "--quick --deep", cut.string());
    EXPECT_EQ(scan.status, 4) << scan.output;
    const RecoveryTotals totals = ParseTotals(scan.output);
    EXPECT_GT(totals.whole, 0) << scan.output;
    ASSERT_GT(totals.failed, 0) << scan.output;
    EXPECT_NE(scan.output.find(std::to_string(totals.failed) +
                               " files not written: could not be read from the source\n"),
              std::string::npos)
        << scan.output;
    EXPECT_EQ(scan.output.find("no longer locates"), std::string::npos) << scan.output;
}

// The first volume of a disk with an MBR, both of whose boot sectors were
// wiped or overwritten: the quick scan finds it by its FAT, up-case table and
// folders, as where neither can be read, and lists what the sound volume
// lists.
TEST(HarbexScanExFatLostBootRegions, AVolumeInAnMbrIsFoundByItsStructures) {
    const auto image = ExFatImage("exfat-disks/two_partitions");
    ASSERT_FALSE(image.empty());
    const auto scan = [](const std::filesystem::path& disk) {
        return RunCommand("TZ=UTC '" + ToolPath("harbex-scan").string() +
                          "' --quick --all --volume 1 '" + disk.string() + "' 2>&1");
    };
    const CommandResult sound = scan(image);
    ASSERT_EQ(sound.status, 0) << sound.output;
    const auto listing = [](const std::string& output) {
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            // A volume found without its boot region is named after the disk.
            if (line.starts_with(kExFat))
                lines.push_back(line.substr(line.find("(ExFat)")));
        }
        return lines;
    };
    ASSERT_FALSE(listing(sound.output).empty());
    std::mt19937 random(20261214);
    for (const bool zeroed : {true, false}) {
        SCOPED_TRACE(zeroed ? "zeroed" : "random");
        TempDir dir;
        const auto damaged = dir / "disk.img";
        std::filesystem::copy_file(image, damaged);
        {
            std::fstream bytes(damaged, std::ios::in | std::ios::out | std::ios::binary);
            for (const int64_t sector : {2048, 2060}) {
                bytes.seekp(sector * 512);
                for (int i = 0; i < 512; ++i)
                    bytes.put(zeroed ? char(0) : char(random()));
            }
        }
        // What the regions held is unknown, as for a wiped FAT sector.
        const CommandResult lost = scan(damaged);
        EXPECT_EQ(lost.status, 8) << lost.output;
        EXPECT_EQ(listing(lost.output), listing(sound.output));
        EXPECT_NE(lost.output.find("the exFAT boot region is not usable (it holds no exFAT boot "
                                   "sector), nor its backup at sector 2060; the volume is "
                                   "searched sector by sector"),
                  std::string::npos)
            << lost.output;
    }
}

}  // namespace
}  // namespace harbex::test
