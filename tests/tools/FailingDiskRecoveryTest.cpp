// harbex-scan recovering from a disk with a sector that cannot be read, served
// through FUSE so the tool meets real EIO from the kernel: the file over that
// sector loses those bytes and no more, and every other file is copied whole.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FailingView.h"
#include "HarbexRecoverRun.h"
#include "HarbexScanRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace harbex::test;

constexpr size_t kSectorSize = 512;

// The file of `reference` that `name` (a path below a recovery's output) is:
// the complete scan names the volume's folder by its place on the disk.
fs::path ReferenceOf(const std::map<std::string, fs::path>& reference, const std::string& name) {
    const std::string same = name.substr(name.find('/'));
    for (const auto& [path, file] : reference) {
        if (path.substr(path.find('/')) == same)
            return file;
    }
    return {};
}

TEST(FailingDiskRecovery, OnlyTheUnreadableSectorIsLost) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;

    TempDir work;
    const fs::path image = work / "fat32.img";
    ASSERT_TRUE(DecompressXz(FixturePath("fat/fat32_512.img.xz"), image));
    const RecoverRun clean = RecoverAll(image, work / "clean", "");
    // Every file but the fixture's deleted F.BIN, whose one cluster a newer file took.
    ASSERT_EQ(clean.status, 4) << clean.err;
    ASSERT_NE(clean.err.find("\n1 file not written: overwritten by newer data\n"),
              std::string::npos)
        << clean.err;
    const std::map<std::string, fs::path> reference = FilesBelow(work / "clean");

    // The file's second sector goes bad; its bytes lie together on the disk.
    const std::string victim = "HARBEX32(FAT_FAT32)/Long file name with spaces.txt";
    ASSERT_EQ(reference.count(victim), 1u);
    // Its checksum in the fixture's manifest.
    ASSERT_EQ(Sha256OfFile(reference.at(victim)),
              "db4701880d69174aed5d7fc7ea30bc421424074dfe6a9bfe015e3cfe41bf7a95");
    const std::vector<uint8_t> expected = ReadFile(reference.at(victim));
    ASSERT_EQ(expected.size(), 1041u);
    const std::vector<uint8_t> disk = ReadFile(image);
    const auto found = std::search(disk.begin(), disk.end(), expected.begin(), expected.end());
    ASSERT_NE(found, disk.end());
    ASSERT_EQ(std::search(found + 1, disk.end(), expected.begin(), expected.end()), disk.end());
    const size_t fileStart = static_cast<size_t>(found - disk.begin());
    ASSERT_EQ(fileStart % kSectorSize, 0u);
    const size_t badSector = fileStart / kSectorSize + 1;
    ASSERT_NE(std::count(expected.begin() + kSectorSize, expected.begin() + 2 * kSectorSize, 0),
              kSectorSize);

    Mount mount{work / "view"};
    std::string output;
    if (!MountFailingView(image, std::to_string(badSector), mount, output))
        GTEST_SKIP() << "the failing view could not be mounted: " << output;

    const RecoverRun run = RecoverAll(mount.point / "disk.img", work / "damaged", "");
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("1 file written in part: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n512 bytes of the files written in part were lost\n"),
              std::string::npos)
        << run.err;

    // Only the complete scan reads the file's sectors: it meets the bad one
    // and says so, the quick scan does not.
    const std::string view = ShellQuoted((mount.point / "disk.img").string());
    const ScanRun quick = RunHarbexScan(view);
    EXPECT_EQ(quick.status, 0) << quick.err;
    EXPECT_EQ(quick.err.find("could not read"), std::string::npos) << quick.err;
    const int askedBefore = TimesAsked(mount.point, badSector);
    EXPECT_GT(askedBefore, 0);  // by the copy above
    const ScanRun complete = RunHarbexScan("--complete " + view);
    // A complete scan reads every sector, and a searcher may read it again:
    // the disk is asked for the bad one at most twice all the same.
    EXPECT_LE(TimesAsked(mount.point, badSector) - askedBefore, 2);
    EXPECT_EQ(complete.status, 8) << complete.err;
    EXPECT_NE(
        complete.err.find(
            "\nharbex-scan: the scan met 1 sector it could not read; what it held is unknown\n"),
        std::string::npos)
        << complete.err;

    const std::map<std::string, fs::path> copied = FilesBelow(work / "damaged");
    ASSERT_EQ(copied.size(), reference.size()) << run.err;
    for (const auto& [name, path] : reference) {
        SCOPED_TRACE(name);
        ASSERT_EQ(copied.count(name), 1u);
        std::vector<uint8_t> want = ReadFile(path);
        if (name == victim)
            std::fill(want.begin() + kSectorSize, want.begin() + 2 * kSectorSize, 0);
        EXPECT_EQ(ReadFile(copied.at(name)), want);
    }
}

// An HFS+ volume whose first catalog leaf has a sector that cannot be read:
// only the two files whose records lay there are lost, the scan names the node
// and its sector and exits 8, and every file it copies is whole.
TEST(FailingDiskRecovery, AnUnreadableCatalogSectorCostsOnlyTheRecordsInIt) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;

    TempDir work;
    const fs::path image = work / "hfsplus.img";
    ASSERT_TRUE(DecompressXz(FixturePath("hfsplus/hfsplus_2048.img.xz"), image));
    const RecoverRun clean = RecoverAll(image, work / "clean", "");
    ASSERT_EQ(clean.status, 0) << clean.err;
    // By file name: files whose folder record was lost are listed elsewhere.
    std::map<std::string, fs::path> reference;
    for (const auto& [name, path] : FilesBelow(work / "clean"))
        reference[path.filename().string()] = path;

    // Sector 40 lies in the middle of catalog node 4, the first leaf.
    Mount mount{work / "view"};
    std::string output;
    if (!MountFailingView(image, "40", mount, output))
        GTEST_SKIP() << "the failing view could not be mounted: " << output;
    const RecoverRun run = RecoverAll(mount.point / "disk.img", work / "damaged", "");
    EXPECT_EQ(run.status, 8) << run.err;
    EXPECT_NE(run.err.find("HFS+ catalog node 4 (sector 40) could not be read in part; the files "
                           "and folders it listed there are lost"),
              std::string::npos)
        << run.err;

    std::map<std::string, fs::path> copied;
    for (const auto& [name, path] : FilesBelow(work / "damaged"))
        copied[path.filename().string()] = path;
    EXPECT_EQ(copied.size(), reference.size() - 2);
    EXPECT_EQ(copied.count("report 2024.doc"), 0u);
    for (const auto& [name, path] : copied) {
        SCOPED_TRACE(name);
        ASSERT_EQ(reference.count(name), 1u);
        EXPECT_EQ(ReadFile(path), ReadFile(reference.at(name)));
    }
}

// An exFAT volume whose one FAT sector in use cannot be read: every chain
// through it ends there. Both scans list every file (the quick scan reads the
// root and a folder on where the allocation bitmap leads), copy the
// fragmented ones in part (never whole with the bytes that follow their first
// cluster), exit 4 and name the sector.
TEST(FailingDiskRecovery, AnUnreadableExFatFatSectorEndsTheChainsThroughIt) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;

    TempDir work;
    const fs::path image = work / "exfat.img";
    ASSERT_TRUE(DecompressXz(FixturePath("exfat/exfat_512.img.xz"), image));
    // Its deleted file written in pieces, whose chain was cleared on delete,
    // is placed by a guess: counted partly on the clean disk too.
    const std::string guessed =
        "\n1 file written in part: its content cannot confirm where it lies\n";
    const RecoverRun clean = RecoverAll(image, work / "clean", "");
    ASSERT_EQ(clean.status, 4) << clean.err;
    EXPECT_EQ(ParseTotals(clean.err).partly, 1) << clean.err;
    EXPECT_NE(clean.err.find(guessed), std::string::npos) << clean.err;
    const std::map<std::string, fs::path> reference = FilesBelow(work / "clean");

    Mount mount{work / "view"};
    std::string output;
    if (!MountFailingView(image, "128", mount, output))
        GTEST_SKIP() << "the failing view could not be mounted: " << output;
    const std::string note =
        "harbex-scan: the exFAT FAT sector 128 could not be read; chains through it end there\n";
    for (const char* scan : {"", "--complete"}) {
        SCOPED_TRACE(*scan ? scan : "--quick");
        const fs::path into = work / (*scan ? "complete" : "quick");
        const RecoverRun run = RecoverAll(mount.point / "disk.img", into, scan);
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
        const RecoveryTotals totals = ParseTotals(run.err);
        EXPECT_EQ(totals.partly, 4) << run.err;
        EXPECT_NE(run.err.find("\n3 files written in part: parts the file system no longer "
                               "locates (not written)\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(guessed), std::string::npos) << run.err;
        EXPECT_EQ(FilesBelow(into).size(), reference.size());
    }
}

// The same FAT sector unreadable in both copies, through FUSE: the two live
// files woven through each other whose chains cross it are written in part
// (never one with the other's bytes counted whole), the scan names the
// sector, and every file written whole is byte for byte what the clean disk
// gives.
TEST(FailingDiskRecovery, AFATSectorUnreadableInBothCopiesEndsTheFileChainsThroughIt) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;

    TempDir work;
    const fs::path image = work / "fat32.img";
    ASSERT_TRUE(DecompressXz(FixturePath("fat/fat32_fragmented_folders.img.xz"), image));
    const RecoverRun clean = RecoverAll(image, work / "clean", "--quick");
    ASSERT_EQ(clean.status, 4) << clean.err;  // the spacers' clusters hold the woven files now
    const std::map<std::string, fs::path> reference = FilesBelow(work / "clean");

    // The third sector of each copy maps clusters 256 to 383, through which
    // both woven files run.
    const std::vector<uint8_t> boot = ReadFile(image);
    const int64_t reserved = boot[14] | boot[15] << 8;
    const int64_t perFat = boot[36] | boot[37] << 8 | boot[38] << 16;
    const int64_t fatSector = reserved + 2;
    Mount mount{work / "view"};
    fs::create_directory(mount.point);
    const CommandResult mounted =
        RunCommand(ShellQuoted(kFailingView) + " " + ShellQuoted(image.string()) + " " +
                   std::to_string(fatSector) + "," + std::to_string(fatSector + perFat) + " " +
                   ShellQuoted(mount.point.string()) + " 2>&1");
    if (mounted.status != 0)
        GTEST_SKIP() << "the failing view could not be mounted: " << mounted.output;

    const RecoverRun run = RecoverAll(mount.point / "disk.img", work / "damaged", "--quick");
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("harbex-scan: FAT sector " + std::to_string(fatSector) +
                           " could not be read in either copy; chains through it end there\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" written in part: parts the file system no longer locates"),
              std::string::npos)
        << run.err;
    const std::map<std::string, fs::path> copied = FilesBelow(work / "damaged");
    for (const char* woven : {"SPREAD(FAT_FAT32)/Woven/A.BIN", "SPREAD(FAT_FAT32)/Woven/B.BIN"}) {
        SCOPED_TRACE(woven);
        ASSERT_EQ(copied.count(woven), 1u);
        EXPECT_EQ(fs::file_size(copied.at(woven)), fs::file_size(reference.at(woven)));
        EXPECT_NE(ReadFile(copied.at(woven)), ReadFile(reference.at(woven)));
    }
    // Every other file is the clean disk's, byte for byte, or one the clean
    // disk does not write (a deleted spacer whose clusters now hold a woven
    // file: its guess over the unread entries is written, counted partly).
    std::vector<std::string> differ;
    for (const auto& [name, path] : copied) {
        if (reference.count(name) && ReadFile(path) != ReadFile(reference.at(name)))
            differ.push_back(name);
    }
    EXPECT_EQ(differ, (std::vector<std::string>{"SPREAD(FAT_FAT32)/Woven/A.BIN",
                                                "SPREAD(FAT_FAT32)/Woven/B.BIN"}));
    // Deleted files past one cluster are placed by a guess their untyped data
    // cannot confirm, as on the clean disk; those within one whose entry is
    // unread are unchecked.
    EXPECT_NE(run.err.find("\nrecovered 72 whole, 50 partly, 41 not at all\n"
                           "41 files not written: overwritten by newer data\n"
                           "5 files written in part: could not be checked against the "
                           "allocation map\n"
                           "43 files written in part: its content cannot confirm where it lies\n"
                           "2 files written in part: parts the file system no longer locates "
                           "(not written)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(copied.size(), 72u + 50u);
}

// The FAT's first sector unreadable in both copies, through FUSE: Photos'
// chain ends in it, yet the folder is read on by guess, quick and complete.
// Photo number 11 to 40 are written with their own bytes, counted partly;
// the scan names the sector and the folder and exits 4.
TEST(FailingDiskRecovery, ALiveFolderIsReadOnPastAnUnreadableFATSector) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;

    TempDir work;
    const fs::path image = work / "fat16.img";
    ASSERT_TRUE(DecompressXz(FixturePath("fat/fat16_fragmented_folders.img.xz"), image));
    const RecoverRun clean = RecoverAll(image, work / "clean", "--quick");
    ASSERT_EQ(clean.status, 4) << clean.err;  // the spacers' clusters hold the woven files now
    std::map<std::string, fs::path> reference;
    for (const auto& [path, file] : FilesBelow(work / "clean"))
        reference[path.substr(path.find('/'))] = file;

    Mount mount{work / "view"};
    std::string output;
    if (!MountFailingView(image, "2,34", mount, output))
        GTEST_SKIP() << "the failing view could not be mounted: " << output;
    for (const char* scan : {"--quick", "--complete"}) {
        SCOPED_TRACE(scan);
        const fs::path into = work / (scan + 2);
        const RecoverRun run = RecoverAll(mount.point / "disk.img", into, scan);
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find("harbex-scan: FAT sector 2 could not be read in either copy; "
                               "chains through it end there\n"
                               "harbex-scan: the FAT folder \"Photos\" goes on past cluster 43, "
                               "whose FAT entry is unknown, at cluster 55 by guess; folders are so "
                               "read on past every unknown entry, and the files listed past it "
                               "copied counted partly\n"),
                  std::string::npos)
            << run.err;
        const RecoveryTotals totals = ParseTotals(run.err);
        EXPECT_EQ(totals.whole, 33) << run.err;
        EXPECT_EQ(totals.partly, 108) << run.err;
        EXPECT_EQ(totals.failed, 22) << run.err;
        // By path below the volume's folder.
        std::map<std::string, fs::path> copied;
        for (const auto& [path, file] : FilesBelow(into))
            copied[path.substr(path.find('/'))] = file;
        for (int i = 1; i <= 40; ++i) {
            const std::string photo = std::string("/Photos/Photo number ") + (i < 10 ? "0" : "") +
                                      std::to_string(i) + ".jpg";
            SCOPED_TRACE(photo);
            ASSERT_EQ(copied.count(photo), 1u);
            EXPECT_EQ(ReadFile(copied.at(photo)), ReadFile(reference.at(photo)));
        }
    }
}

}  // namespace

// An NTFS folder whose FILE record cannot be read, through FUSE: the folder is
// listed as its parent's index names it, with every file it held in place and
// copied whole; the scan names the record and exits 8, quick and complete.
TEST(FailingDiskRecovery, AnUnreadableNTFSFolderRecordKeepsItsFilesInPlace) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;

    TempDir work;
    const fs::path image = work / "ntfs.img";
    ASSERT_TRUE(DecompressXz(FixturePath("ntfs/ntfs_512.img.xz"), image));
    const RecoverRun clean = RecoverAll(image, work / "clean", "");
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::map<std::string, fs::path> reference = FilesBelow(work / "clean");

    // Record 70, the folder Docs, in sectors 172 and 173.
    Mount mount{work / "view"};
    std::string output;
    if (!MountFailingView(image, "172,173", mount, output))
        GTEST_SKIP() << "the failing view could not be mounted: " << output;
    const std::string note =
        "harbex-scan: file record 70 (sector 172) could not be read; its "
        "folder \"Docs\" is listed as its parent's index names it\n";
    for (const char* mode : {"", "--complete"}) {
        SCOPED_TRACE(mode);
        const fs::path out = work / (std::string("out") + mode);
        const RecoverRun run = RecoverAll(mount.point / "disk.img", out, mode);
        EXPECT_EQ(run.status, 8) << run.err;
        EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
        const std::map<std::string, fs::path> copied = FilesBelow(out);
        ASSERT_EQ(copied.size(), reference.size()) << run.err;
        for (const auto& [name, path] : copied) {
            SCOPED_TRACE(name);
            const fs::path same = ReferenceOf(reference, name);
            ASSERT_FALSE(same.empty());
            EXPECT_EQ(ReadFile(path), ReadFile(same));
        }
    }
}

// The FILE record of a fragmented file (record 82, sectors 196 and 197) served
// with one sector unreadable: with its first sector the file is listed as its
// folder's index names it and not written; with its second, it is written in
// part at its whole length from the runs the first sector holds. Both are
// named, every other file is copied whole, and the scan exits 4.
TEST(FailingDiskRecovery, AnUnreadableNTFSRecordSectorCostsOnlyItsFile) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;

    TempDir work;
    const fs::path image = work / "ntfs.img";
    ASSERT_TRUE(DecompressXz(FixturePath("ntfs/ntfs_512.img.xz"), image));
    const RecoverRun clean = RecoverAll(image, work / "clean", "");
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::map<std::string, fs::path> reference = FilesBelow(work / "clean");
    const std::string victim = "/Fragments/fragmented.bin";
    const struct {
        const char* sector;
        const char* note;
        bool written;
    } cases[] = {
        {"196",
         "harbex-scan: file record 82 (sector 196) could not be read; its file \"fragmented.bin\" "
         "is listed as its folder's index names it",
         false},
        {"197", "harbex-scan: file record 82 (sector 197) could not be read in part", true},
    };
    for (const auto& c : cases) {
        Mount mount{work / (std::string("view") + c.sector)};
        std::string output;
        if (!MountFailingView(image, c.sector, mount, output))
            GTEST_SKIP() << "the failing view could not be mounted: " << output;
        for (const char* mode : {"", "--complete"}) {
            SCOPED_TRACE(std::string(c.sector) + " " + mode);
            const fs::path out = work / (std::string("out") + c.sector + mode);
            const RecoverRun run = RecoverAll(mount.point / "disk.img", out, mode);
            EXPECT_EQ(run.status, 4) << run.err;
            EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
            const std::map<std::string, fs::path> copied = FilesBelow(out);
            EXPECT_EQ(copied.size(), reference.size() - (c.written ? 0 : 1)) << run.err;
            for (const auto& [name, path] : copied) {
                SCOPED_TRACE(name);
                const fs::path same = ReferenceOf(reference, name);
                ASSERT_FALSE(same.empty());
                if (name.substr(name.find('/')) != victim) {
                    EXPECT_EQ(ReadFile(path), ReadFile(same));
                } else {
                    EXPECT_TRUE(c.written);
                    EXPECT_EQ(fs::file_size(path), fs::file_size(same));
                    EXPECT_NE(ReadFile(path), ReadFile(same));
                }
            }
        }
    }
}

// An APFS container served with one sector unreadable in a leaf of its
// file-system tree (block 8192), one in its space manager's bitmap (block
// 21016) and one in beach.jpg's data: each structure is named once with its
// sector, every file is still listed and copied, and only the file over the
// unreadable data sector differs from its bytes; no copy whose blocks could
// not be read or checked is counted whole.
TEST(FailingDiskRecovery, UnreadableAPFSStructuresAreNamedOnceAndCostOnlyWhatTheyHeld) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;

    TempDir work;
    const fs::path image = work / "apfs.img";
    ASSERT_TRUE(DecompressXz(FixturePath("apfs/container.img.xz"), image));
    const RecoverRun clean = RecoverAll(image, work / "clean", "--complete");
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::map<std::string, fs::path> reference = FilesBelow(work / "clean");
    // Its files, and the deleted photo found again by its signature.
    ASSERT_EQ(reference.size(), 10u);

    Mount mount{work / "view"};
    std::string output;
    if (!MountFailingView(image, "65540,168135,131161", mount, output))
        GTEST_SKIP() << "the failing view could not be mounted: " << output;
    const RecoverRun run = RecoverAll(mount.point / "disk.img", work / "damaged", "--complete");
    EXPECT_EQ(run.status, 4) << run.err;
    const auto times = [&](const std::string& text) {
        size_t count = 0;
        for (size_t at = run.err.find(text); at != std::string::npos;
             at = run.err.find(text, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(times("(sector 65540)"), 1u) << run.err;
    EXPECT_EQ(times("harbex-scan: APFS file-system tree node at block 8192 (sector 65540) could "
                    "not be read in part"),
              1u)
        << run.err;
    EXPECT_EQ(times("(sector 168135)"), 1u) << run.err;
    EXPECT_EQ(times("harbex-scan: APFS space manager bitmap at block 21016 (sector 168135) could "
                    "not be read"),
              1u)
        << run.err;
    EXPECT_EQ(times("(sector 131161)"), 0u) << run.err;
    for (const size_t sector : {65540u, 168135u, 131161u})
        EXPECT_LE(TimesAsked(mount.point, sector), 2) << sector;

    // The file of unknown state the lost leaf leaves, the deleted note
    // (unchecked) and beach.jpg (a sector lost) are copied in part; the
    // deleted photo, unchecked too, decodes to its exact size and is whole.
    const RecoveryTotals totals = ParseTotals(run.err);
    EXPECT_EQ(totals.whole, 7) << run.err;
    EXPECT_EQ(totals.partly, 3) << run.err;
    const std::map<std::string, fs::path> copied = FilesBelow(work / "damaged");
    ASSERT_EQ(copied.size(), reference.size()) << run.err;
    for (const auto& [name, path] : copied) {
        SCOPED_TRACE(name);
        const fs::path same = ReferenceOf(reference, name);
        ASSERT_FALSE(same.empty());
        if (name.find("/beach.jpg") == std::string::npos)
            EXPECT_EQ(ReadFile(path), ReadFile(same));
        else
            EXPECT_NE(ReadFile(path), ReadFile(same));
    }
}

// A quick scan of a volume whose boot sector, or the sector beside it that
// checks it, cannot be read, through FUSE: recognition, the probe for a
// partition table and the searcher all read the boot region, and each bad
// sector is asked for at most twice in all. What reads decides the outcome:
// an exFAT boot sector whose checksum sectors fail is used as it reads, an
// exFAT volume neither of whose boot sectors reads is found by its root.
TEST(FailingDiskRecovery, AnUnreadableBootSectorIsAskedForAtMostTwice) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;
    struct Case {
        const char* image;
        std::vector<int64_t> failing;  // -1: the last sector
        int status;
        const char* words;
    };
    const Case cases[] = {
        {"fat/fat16_512", {0}, 6, "could not be read"},
        {"fat/fat32_512", {0, 6}, 6, "could not be read"},
        {"exfat/exfat_512", {0, 12}, 8, "searched sector by sector for its FAT"},
        {"exfat/exfat_512", {11, 23}, 8, "could not be checked against its checksum"},
        {"ntfs/ntfs_512", {0, -1}, 6, "could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image + (" sector " + std::to_string(c.failing.front())));
        TempDir work;
        const fs::path image = work / "volume.img";
        ASSERT_TRUE(DecompressXz(FixturePath(std::string(c.image) + ".img.xz"), image));
        const int64_t sectors = int64_t(fs::file_size(image) / kSectorSize);
        std::vector<size_t> failing;
        std::string list;
        for (int64_t sector : c.failing) {
            failing.push_back(size_t(sector < 0 ? sectors + sector : sector));
            list += (list.empty() ? "" : ",") + std::to_string(failing.back());
        }
        Mount mount{work / "view"};
        std::string output;
        if (!MountFailingView(image, list, mount, output))
            GTEST_SKIP() << "the failing view could not be mounted: " << output;
        const ScanRun run = RunHarbexScan("--quick --all " + ShellQuoted(mount.point / "disk.img"));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        for (size_t sector : failing) {
            SCOPED_TRACE(sector);
            EXPECT_GE(TimesAsked(mount.point, sector), 1);
            EXPECT_LE(TimesAsked(mount.point, sector), 2);
        }
    }
}

// An image whose first sector cannot be read: opening it reads that sector to
// learn the sector size the image was made with, and from then on the scan
// knows it is bad. Whatever the scan, the sector is asked for once.
TEST(FailingDiskRecovery, AnImagesUnreadableFirstSectorIsAskedForOnce) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;
    const struct {
        const char* image;
        const char* options;
        int status;
        const char* words;
    } cases[] = {
        {"exfat-disks/two_partitions", "--quick --all --volume 1", 6, "cannot read the partitions"},
        {"exfat-disks/two_partitions", "--complete --all --volume 1", 6,
         "cannot read the partitions"},
        {"fat/fat16_512", "--quick --all --volume 1", 6, "cannot read the partitions"},
        {"fat/fat16_512", "--quick --all", 6, "could not be read"},
        {"fat/fat16_512", "--complete --all", 8, "could not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.options);
        TempDir work;
        const fs::path image = work / "disk.img";
        ASSERT_TRUE(DecompressXz(FixturePath(std::string(c.image) + ".img.xz"), image));
        Mount mount{work / "view"};
        std::string output;
        if (!MountFailingView(image, "0", mount, output))
            GTEST_SKIP() << "the failing view could not be mounted: " << output;
        const ScanRun run =
            RunHarbexScan(std::string(c.options) + " " + ShellQuoted(mount.point / "disk.img"));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(TimesAsked(mount.point, 0), 1);
    }
}

// The quick scan of one volume of a partitioned disk names the disk's
// sectors, as the complete scan of the disk does: the notes of both scans
// name the same sectors in the same words.
TEST(FailingDiskRecovery, TheQuickScanOfAVolumeNamesTheDisksSectors) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;
    TempDir work;
    const fs::path image = work / "disk.img";
    ASSERT_TRUE(DecompressXz(FixturePath("exfat-disks/two_partitions.img.xz"), image));
    // The first volume starts at sector 2048: its FAT at 128, its root at 280.
    Mount mount{work / "view"};
    std::string output;
    if (!MountFailingView(image, "2176,2328", mount, output))
        GTEST_SKIP() << "the failing view could not be mounted: " << output;
    const std::string disk = ShellQuoted(mount.point / "disk.img");
    const ScanRun quick = RunHarbexScan("--quick --all --volume 1 " + disk);
    const ScanRun complete = RunHarbexScan("--complete --all " + disk);
    for (const char* note :
         {"harbex-scan: the exFAT FAT sector 2176 could not be read; chains through it end there\n",
          "harbex-scan: the exFAT root folder could not be read at sector 2328; the entries there "
          "are lost\n"}) {
        EXPECT_NE(quick.err.find(note), std::string::npos) << quick.err;
        EXPECT_NE(complete.err.find(note), std::string::npos) << complete.err;
    }
}

// A block device over a failing disk, as a USB disk is: after a failed read
// the kernel keeps blocks of many pages that failed as one and reads ahead
// into them again, so that a good sector read on its own would fail with its
// block. A copy loses only the pages its bad sectors lie in, whichever scan
// read them first.
TEST(FailingDiskRecovery, ABlockDeviceLosesOnlyThePagesOfItsBadSectors) {
    if (const char* why = WhyTheViewCannotMount())
        GTEST_SKIP() << why;

    TempDir work;
    const fs::path image = work / "fat32.img";
    ASSERT_TRUE(DecompressXz(FixturePath("fat/fat32_real_formats.img.xz"), image));
    const RecoverRun clean = RecoverAll(image, work / "clean", "--complete");
    // The deleted TONE.WAV, by its place in the volume: the scans name the volume's folder
    // each their own way.
    auto waveBelow = [](const fs::path& folder) {
        for (const auto& [name, path] : FilesBelow(folder)) {
            if (name.ends_with("Kept/#ONE.WAV"))
                return path;
        }
        return fs::path();
    };
    const std::vector<uint8_t> expected = ReadFile(waveBelow(work / "clean"));
    ASSERT_EQ(expected.size(), 176444u);
    const std::vector<uint8_t> disk = ReadFile(image);
    const auto found = std::search(disk.begin(), disk.end(), expected.begin(), expected.end());
    ASSERT_NE(found, disk.end());
    const size_t fileStart = static_cast<size_t>(found - disk.begin());
    ASSERT_EQ(fileStart % kSectorSize, 0u);

    // 16 sectors well inside the file, not on a page's bounds.
    const size_t firstBad = fileStart / kSectorSize + 100;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_NE(firstBad * kSectorSize % page, 0u);
    std::string sectors;
    for (size_t sector = firstBad; sector < firstBad + 16; ++sector)
        sectors += (sectors.empty() ? "" : ",") + std::to_string(sector);
    Mount mount{work / "view"};
    std::string output;
    if (!MountFailingView(image, sectors, mount, output))
        GTEST_SKIP() << "the failing view could not be mounted: " << output;
    const LoopDevice loop(mount.point / "disk.img", false);
    if (!loop.attached())
        GTEST_SKIP() << "no loop device could be attached to the failing view";

    // The pages the bad sectors lie in, as offsets in the file.
    const size_t lostFrom = firstBad * kSectorSize / page * page - fileStart;
    const size_t lostEnd = ((firstBad + 16) * kSectorSize + page - 1) / page * page - fileStart;
    std::vector<uint8_t> want = expected;
    std::fill(want.begin() + static_cast<ptrdiff_t>(lostFrom),
              want.begin() + static_cast<ptrdiff_t>(lostEnd), 0);
    // The complete scan also carves the file's copy from the same sectors.
    const struct {
        const char* scan;
        size_t copiesOverTheSectors;
    } cases[] = {{"", 1}, {"--complete", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.scan ? c.scan : "--quick");
        const fs::path into = work / (*c.scan ? "complete" : "quick");
        const RecoverRun run = RecoverAll(loop.device(), into, c.scan);
        EXPECT_EQ(ReadFile(waveBelow(into)), want) << run.err;
        EXPECT_NE(
            run.err.find("\n" + std::to_string(c.copiesOverTheSectors * (lostEnd - lostFrom)) +
                         " bytes of the files written in part were lost\n"),
            std::string::npos)
            << run.err;
    }
}
