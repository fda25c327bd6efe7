// FAT volumes whose boot sector reads but whose tables contradict it (both
// FATs zeros, or zeros past their first entries; a FAT32 root cluster outside
// the volume; a FAT of no size in the boot sector and its backup), made by
// make_damaged_tables.sh: the damage is said, never put on the boot sector,
// and the files the folders hold are copied, those whose places are guessed
// counted partly.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "HarbexRecoverRun.h"
#include "HarbexScanRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace harbex::test;

// The manifest's files with content: path -> sha256.
std::map<std::string, std::string> FilesWithContent(const std::string& fixture) {
    std::map<std::string, std::string> files;
    std::ifstream in(FixturePath(fixture + ".manifest"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 6 && fields[0] == "file" && fields[2] != "0")
            files[fields[1]] = fields[3];
    }
    return files;
}

TEST(HarbexScanDamagedFATTables, TheDamageIsSaidAndTheFoldersStillListed) {
    // notes.txt, DOCS/letter.txt and big.bin take several clusters each; with
    // the chains lost they are taken to lie contiguous, a guess. small.txt
    // lies in DOCS's second cluster, itself a guess.
    const std::string fatsZeroed = "the FAT could not be read: its copies at sectors ";
    const std::string chainsFree = "the FAT is damaged: it marks free cluster ";
    const std::string noSize =
        "gives the FAT no size (its sectors per FAT are 0); the FAT's "
        "copies were found at sectors ";
    const struct {
        const char* fixture;
        const char* scan;
        int status;
        int partly;
        std::string says;
    } cases[] = {
        {"fat/fat16_fats_zeroed", "--quick", 4, 4, fatsZeroed},
        {"fat/fat32_fats_zeroed", "--quick", 4, 4, fatsZeroed},
        {"fat/fat16_fats_cleared", "--quick", 4, 4, chainsFree + "2, which \"notes.txt\" holds"},
        {"fat/fat32_fats_cleared", "--quick", 4, 4,
         chainsFree + "2, which the FAT root folder holds"},
        {"fat/fat32_fats_cleared", "--complete", 4, 4, chainsFree},
        // The FAT and every folder are intact: all is copied whole.
        {"fat/fat32_root_impossible", "--complete", 8, 0,
         "puts the root folder at cluster 268435455, outside the volume's clusters 2 to 66923; "
         "the root folder was found by its entries at cluster 2"},
        // The FAT is sized where its second copy repeats the first: every
        // chain is followed, every file copied whole.
        {"fat/fat16_no_fat_size", "--quick", 8, 0, noSize + "1 and 33, so it takes 32 sectors"},
        {"fat/fat16_no_fat_size", "--complete", 8, 0, noSize + "1 and 33, so it takes 32 sectors"},
        {"fat/fat32_no_fat_size", "--quick", 8, 0, noSize + "32 and 555, so it takes 523 sectors"},
        {"fat/fat32_no_fat_size", "--complete", 8, 0,
         noSize + "32 and 555, so it takes 523 sectors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.scan);
        TempDir work;
        const fs::path image = work / "volume.img";
        ASSERT_TRUE(DecompressXz(FixturePath(std::string(c.fixture) + ".img.xz"), image));
        const RecoverRun run = RecoverAll(image, work / "out", c.scan);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("boot sector is"), std::string::npos) << run.err;
        const RecoveryTotals totals = ParseTotals(run.err);
        EXPECT_EQ(totals.partly, c.partly) << run.err;
        EXPECT_EQ(totals.failed, 0) << run.err;

        // Every file under its own name and folder, with its own bytes: the
        // guesses hold here, so no copy, whole or not, differs.
        std::map<std::string, fs::path> copies;
        for (const auto& [path, file] : FilesBelow(work / "out"))
            copies[path.substr(path.find('/'))] = file;
        for (const auto& [path, sha256] : FilesWithContent(c.fixture)) {
            ASSERT_EQ(copies.count(path), 1u) << path << "\n" << run.err;
            EXPECT_EQ(Sha256OfFile(copies.at(path)), sha256) << path;
        }
    }
}

// Overwrites `sectors` of the image at `image` with zeros or, seeded, with
// random bytes.
void Overwrite(const fs::path& image, const std::vector<int64_t>& sectors, bool random) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    std::mt19937 bytes(81);
    for (const int64_t sector : sectors) {
        char sectorBytes[512] = {};
        if (random)
            std::generate(std::begin(sectorBytes), std::end(sectorBytes),
                          [&] { return static_cast<char>(bytes()); });
        file.seekp(sector * 512);
        file.write(sectorBytes, sizeof sectorBytes);
    }
}

TEST(HarbexScanDamagedFATTables, WhatReadsButFailsItsChecksIsReadAsUnreadable) {
    // The counts are those of the same sectors unreadable: a FAT's first
    // sector zeroed or random in both copies is unknown (its files' chains
    // end there, its folders' are read on by guess), a FAT32 boot sector is
    // replaced by its backup, and without both boot sectors the volume is
    // placed by its FATs.
    // FAT16: the unknown sector maps clusters 0 to 255. Photos and Spacers
    // are read on past their first cluster: Photo number 11 to 40 come out
    // partly, with their own bytes; Spacers S31 to S42 partly, as S01 to
    // S30 do (their clusters' entries unknown, nothing shows the woven files
    // took them), S43 to S64 not at all, overwritten as on the sound disk.
    // FAT32: it maps clusters 0 to 127, the root and Photos among them; with
    // the root read on, what its second and third clusters list comes back:
    // Root file 11 to 20, Photos' 40 photos (1 to 10 whole), Spacers (S01 to
    // S10 partly, S11 to S64 overwritten), the woven files partly, Gone's and
    // Old's deleted files as on the sound disk (Old's 15 whole), AFTER.TXT
    // and LAST.TXT partly.
    const struct {
        const char* fixture;
        const char* scan;
        std::vector<int64_t> sectors;
        bool random;
        RecoveryTotals totals;
        std::string says;
    } cases[] = {
        {"fat/fat16_fragmented_folders",
         "--quick",
         {2, 34},
         false,
         {33, 108, 22},
         "FAT sectors 2 and 34 read but fail their checks: each begins without a FAT's media "
         "byte and end marks"},
        {"fat/fat32_fragmented_folders",
         "--quick",
         {32, 548},
         true,
         {28, 81, 54},
         "FAT sectors 32 and 548 read but fail their checks"},
        {"fat/fat32_fragmented_folders",
         "--quick",
         {0},
         true,
         {79, 20, 64},
         "the volume is read through its backup at sector 6"},
        {"fat/fat32_fragmented_folders",
         "--complete",
         {0, 6},
         false,
         {79, 20, 64},
         "no boot sector was found for the FAT32 volume whose FAT copies are at sectors 32 and "
         "548; it is read by its FATs and folders, its root folder found by its entries at "
         "cluster 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.scan + (c.random ? " random" : " zeros"));
        TempDir work;
        const fs::path image = work / "volume.img";
        ASSERT_TRUE(DecompressXz(FixturePath(std::string(c.fixture) + ".img.xz"), image));
        Overwrite(image, c.sectors, c.random);
        const RecoverRun run = RecoverAll(image, work / "out", c.scan);
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        const RecoveryTotals totals = ParseTotals(run.err);
        EXPECT_EQ(totals.whole, c.totals.whole) << run.err;
        EXPECT_EQ(totals.partly, c.totals.partly) << run.err;
        EXPECT_EQ(totals.failed, c.totals.failed) << run.err;
    }
}

}  // namespace
