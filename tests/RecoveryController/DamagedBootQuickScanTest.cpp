// The quick scan of a volume whose boot sector cannot be read, through
// recognition and the deleted-file controller as a user's scan runs: FAT32,
// exFAT and NTFS each keep a backup of it, HFS+ an alternate volume header.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "ControllerFakes.h"
#include "FATImageDevice.h"
#include "FailingSectorsDevice.h"
#include "FileNode.h"
#include "RecoveryFilter.h"
#include "VolumeAnalyze.h"

namespace {

using namespace harbex::test;

// The decompressed fixture `relative` ("fat/fat32_512"), made once per process.
std::filesystem::path FixtureImage(const std::string& relative) {
    static TempDir folder;
    static std::map<std::string, std::filesystem::path> made;
    if (const auto found = made.find(relative); found != made.end())
        return found->second;
    std::string flat = relative;
    std::replace(flat.begin(), flat.end(), '/', '_');
    const auto target = folder / (flat + ".img");
    if (!DecompressXz(FixturePath(relative + ".img.xz"), target))
        return {};
    return made[relative] = target;
}

struct QuickScanResult {
    RESULT_CODE code = 0;
    std::set<std::string> paths;
    std::vector<std::string> notes;
};

// Recognises the volume as harbex-scan and device enumeration do, then scans it.
template <typename Device>
QuickScanResult QuickScan(Device& device) {
    std::unique_ptr<IVolumeAnalyzeController> recognition(
        CreateVolumeAnalyzeController(&device, 0));
    IVolumeAnalyze* analyser = recognition->GetVolumeAnzlyzer();
    device.DescribeAsVolume(analyser ? analyser->GetFileSystemType() : FILE_SYSTEM_UNKNOWN);
    IRecoveryFilter* filter = CreateFilter();
    filter->SetScanType(SCAN_TYPE_DEEP);
    ControllerPtr controller(
        CreateRecoveryController(RECOVERY_CONTROLLER_DELETED, std::chrono::milliseconds::zero()));
    controller->Initialize(filter);
    RecordingProgress progress;
    PathSizeTree tree;
    QuickScanResult result;
    result.code = controller->StartDataRecovery(&device, &progress, &tree);
    result.paths = tree.paths;
    result.notes = progress.notes;
    return result;
}

struct BootCase {
    const char* image;
    uint32_t sectorSize;
    std::set<int64_t> unreadable;  // -1: the last sector
    const char* note;              // what the scan says of it
};

class UnreadableBootSector : public ::testing::TestWithParam<BootCase> {};

TEST_P(UnreadableBootSector, TheVolumeIsListedThroughItsBackup) {
    const BootCase& param = GetParam();
    const auto image = FixtureImage(param.image);
    ASSERT_FALSE(image.empty());
    FATImageDevice clean(image, param.sectorSize);
    const QuickScanResult expected = QuickScan(clean);
    ASSERT_EQ(expected.code, kResultSuccess);
    ASSERT_GT(expected.paths.size(), 10u);

    FATImageDevice damaged(image, param.sectorSize);
    for (int64_t sector : param.unreadable)
        damaged.MakeUnreadable(sector < 0 ? damaged.GetTotalSectors() + sector : sector);
    const QuickScanResult scan = QuickScan(damaged);
    EXPECT_EQ(scan.code, kResultSuccess);
    EXPECT_EQ(scan.paths, expected.paths);
    ASSERT_EQ(scan.notes.size(), 1u);
    EXPECT_NE(scan.notes[0].find(param.note), std::string::npos) << scan.notes[0];
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, UnreadableBootSector,
    ::testing::Values(BootCase{"fat/fat32_512",
                               512,
                               {0},
                               "read error at sector 0); the volume is read through "
                               "its backup at sector 6"},
                      BootCase{"fat/fat32_4096", 4096, {0}, "its backup at sector 6"},
                      BootCase{"exfat/exfat_512",
                               512,
                               {0},
                               "read error at sector 0); the volume is read "
                               "through its backup at sector 12"},
                      BootCase{"exfat/exfat_512", 512, {11}, "read error at sector 11)"},
                      BootCase{"exfat/exfat_4096", 4096, {3}, "its backup at sector 12"},
                      BootCase{"ntfs/ntfs_512", 512, {0}, "its backup at sector 49151"},
                      BootCase{"ntfs/ntfs_4096", 4096, {0}, "its backup at sector 8191"}),
    [](const auto& info) {
        return std::string(info.param.image).substr(std::string(info.param.image).find('/') + 1) +
               "_sector" + std::to_string(*info.param.unreadable.begin());
    });

// A boot sector, or an exFAT checksum sector, that reads but fails its
// checks, wiped or overwritten, is as unknown as one that cannot be read:
// recognition and the quick scan take the same road around it, and every
// file is listed as from the sound volume.
TEST(DamagedBootSector, IsPassedOverAsAnUnreadableOneIs) {
    const BootCase cases[] = {
        {"exfat/exfat_512", 512, {0}, "the volume is read through its backup at sector 12"},
        {"exfat/exfat_512", 512, {11, 23}, "its boot sector is used as it reads"},
        {"ntfs/ntfs_512", 512, {0}, "the volume is read through its backup at sector 49151"},
        {"ntfs/ntfs_4096", 4096, {0}, "the volume is read through its backup at sector 8191"},
    };
    std::mt19937 random(20261213);
    for (const BootCase& param : cases) {
        const auto image = FixtureImage(param.image);
        ASSERT_FALSE(image.empty());
        FATImageDevice clean(image, param.sectorSize);
        const QuickScanResult expected = QuickScan(clean);
        ASSERT_EQ(expected.code, kResultSuccess);
        for (const bool zeroed : {true, false}) {
            SCOPED_TRACE(std::string(param.image) + (zeroed ? " zeroed" : " random"));
            std::vector<uint8_t> bytes = FailingSectorsDevice::FileBytes(image.string());
            for (int64_t sector : param.unreadable) {
                for (size_t i = 0; i < param.sectorSize; ++i)
                    bytes[size_t(sector) * param.sectorSize + i] = zeroed ? 0 : uint8_t(random());
            }
            FailingSectorsDevice damaged(bytes, param.sectorSize, {});
            const QuickScanResult scan = QuickScan(damaged);
            EXPECT_EQ(scan.code, kResultSuccess);
            EXPECT_EQ(scan.paths, expected.paths);
            ASSERT_EQ(scan.notes.size(), 1u);
            EXPECT_NE(scan.notes[0].find(param.note), std::string::npos) << scan.notes[0];
        }
    }
}

// With the backup unreadable too the volume could not be read: the scan says
// where, and never that it found nothing.
TEST(UnreadableBootSector, WithItsBackupUnreadableTooTheVolumeIsUnreadable) {
    for (const BootCase& param :
         {BootCase{"fat/fat32_512", 512, {0, 6}, "read error at sector 0"},
          BootCase{"exfat/exfat_512", 512, {0, 12}, "read error at sector 0"},
          BootCase{"ntfs/ntfs_512", 512, {0, -1}, "read error at sector 0"}}) {
        SCOPED_TRACE(param.image);
        FATImageDevice damaged(FixtureImage(param.image), param.sectorSize);
        for (int64_t sector : param.unreadable)
            damaged.MakeUnreadable(sector < 0 ? damaged.GetTotalSectors() + sector : sector);
        const QuickScanResult scan = QuickScan(damaged);
        EXPECT_EQ(ResultKindOf(scan.code), kResultVolumeUnreadable);
        EXPECT_TRUE(IsFailure(scan.code));
        EXPECT_TRUE(scan.paths.empty());
        ASSERT_EQ(scan.notes.size(), 1u);
        EXPECT_NE(scan.notes[0].find(param.note), std::string::npos) << scan.notes[0];
    }
}

// An HFS+ volume header whose catalog extent was damaged places the catalog
// where there is none: the alternate header at the volume's end still places
// it, and every file is listed.
TEST(DamagedVolumeHeader, AnHFSPlusVolumeIsListedThroughItsAlternateHeader) {
    const auto image = FixtureImage("hfsplus/hfsplus_catalog");
    ASSERT_FALSE(image.empty());
    FATImageDevice clean(image, 512);
    const QuickScanResult expected = QuickScan(clean);
    ASSERT_EQ(expected.code, kResultSuccess);
    ASSERT_GT(expected.paths.size(), 10u);

    TempDir dir;
    const auto copy = dir / "damaged.img";
    std::filesystem::copy_file(image, copy);
    {
        // The low byte of the catalog's first extent's start block.
        std::fstream bytes(copy, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(1024 + 272 + 16 + 3);
        bytes.put(0x14);
    }
    FATImageDevice damaged(copy, 512);
    const QuickScanResult scan = QuickScan(damaged);
    EXPECT_EQ(scan.code, kResultSuccess);
    EXPECT_EQ(scan.paths, expected.paths);
    ASSERT_EQ(scan.notes.size(), 1u);
    EXPECT_NE(scan.notes[0].find("read through its alternate header at sector 594"),
              std::string::npos)
        << scan.notes[0];
}

// An exFAT volume neither of whose boot regions can be read, or both of
// whose boot sectors were wiped or overwritten, is recognised by its root
// folder and listed whole from its FAT, up-case table and folders, as a
// complete scan finds a lost one.
TEST(UnreadableBootSector, AnExFatVolumeWithNeitherRegionIsFoundByItsStructures) {
    const auto image = FixtureImage("exfat/exfat_512");
    ASSERT_FALSE(image.empty());
    FailingSectorsDevice clean(image.string(), 512, {});
    const QuickScanResult expected = QuickScan(clean);
    ASSERT_EQ(expected.code, kResultSuccess);
    enum class Damage { kUnreadable, kZeroed, kRandom };
    std::mt19937 random(20261214);
    for (const Damage damage : {Damage::kUnreadable, Damage::kZeroed, Damage::kRandom}) {
        SCOPED_TRACE(int(damage));
        std::vector<uint8_t> bytes = FailingSectorsDevice::FileBytes(image.string());
        if (damage != Damage::kUnreadable) {
            for (const size_t sector : {0, 12}) {
                for (size_t i = 0; i < 512; ++i)
                    bytes[sector * 512 + i] = damage == Damage::kZeroed ? 0 : uint8_t(random());
            }
        }
        FailingSectorsDevice damaged(
            bytes, 512,
            damage == Damage::kUnreadable ? std::set<int64_t>{0, 12} : std::set<int64_t>{});
        const QuickScanResult scan = QuickScan(damaged);
        EXPECT_EQ(scan.code, kResultSuccess);
        EXPECT_EQ(scan.paths, expected.paths);
        ASSERT_EQ(scan.notes.size(), 1u);
        EXPECT_NE(scan.notes[0].find("searched sector by sector"), std::string::npos)
            << scan.notes[0];
    }
}

// A volume no file system is recognised on is unreadable, not unrecognised,
// where a sector of its boot area could not be read: there may lie what
// names it. Only where all of it reads is it unrecognised.
TEST(UnrecognisedVolume, IsUnreadableWhereItsBootAreaCouldNotBeRead) {
    const auto image = FixtureImage("exfat/exfat_512");
    ASSERT_FALSE(image.empty());
    std::vector<uint8_t> bytes = FailingSectorsDevice::FileBytes(image.string());
    // Both boot sectors and the root folder's first sector wiped: nothing
    // that reads names the volume.
    std::fill(bytes.begin(), bytes.begin() + 512, uint8_t{0});
    std::fill(bytes.begin() + 12 * 512, bytes.begin() + 13 * 512, uint8_t{0});
    std::fill(bytes.begin() + 270 * 512, bytes.begin() + 271 * 512, uint8_t{0});
    const int64_t last = int64_t(bytes.size() / 512) - 1;
    const struct {
        std::set<int64_t> failing;
        uint32_t kind;
        std::string note;  // empty: none
    } cases[] = {
        {{}, kResultFileSystemNotSupported, ""},
        {{12},
         kResultVolumeUnreadable,
         "the volume's boot region could not be read (read error at sector 12): what file "
         "system it holds is not known"},
        {{5}, kResultVolumeUnreadable, "(read error at sector 5)"},
        {{last}, kResultVolumeUnreadable, "(read error at sector " + std::to_string(last) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing.empty() ? -1 : *c.failing.begin());
        FailingSectorsDevice device(bytes, 512, c.failing);
        const QuickScanResult scan = QuickScan(device);
        EXPECT_EQ(ResultKindOf(scan.code), c.kind);
        EXPECT_TRUE(scan.paths.empty());
        if (c.note.empty()) {
            EXPECT_TRUE(scan.notes.empty());
            continue;
        }
        ASSERT_EQ(scan.notes.size(), 1u);
        EXPECT_NE(scan.notes[0].find(c.note), std::string::npos) << scan.notes[0];
    }
}

// Recognition and the searcher share the device's memory of the sectors
// that failed: a boot sector that cannot be read is asked for twice at most
// in the whole scan, once in a run and once alone, whoever reads it.
TEST(UnreadableBootSector, IsAskedForAtMostTwiceInAWholeScan) {
    for (const BootCase& param :
         {BootCase{"fat/fat16_512", 512, {0}, ""}, BootCase{"fat/fat32_512", 512, {0, 6}, ""},
          BootCase{"exfat/exfat_512", 512, {0, 12}, ""},
          BootCase{"exfat/exfat_512", 512, {11, 23}, ""},
          BootCase{"ntfs/ntfs_512", 512, {0, -1}, ""}}) {
        const auto image = FixtureImage(param.image);
        ASSERT_FALSE(image.empty());
        const int64_t sectors = int64_t(std::filesystem::file_size(image) / param.sectorSize);
        std::set<int64_t> failing;
        for (int64_t sector : param.unreadable)
            failing.insert(sector < 0 ? sectors + sector : sector);
        FailingSectorsDevice device(image.string(), param.sectorSize, failing);
        QuickScan(device);
        for (int64_t sector : failing) {
            SCOPED_TRACE(std::string(param.image) + " sector " + std::to_string(sector));
            EXPECT_GE(device.TimesAsked(sector), 1);
            EXPECT_LE(device.TimesAsked(sector), 2);
        }
    }
}

}  // namespace
