// A volume longer than its partition-table entry: the disk goes on after the
// partition, but nothing past the partition's end is the partition's, so the
// files whose bytes lie there are copied in part or not at all, never whole
// with zeros in place of their bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "HarbexRecoverRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace harbex::test;

constexpr size_t kMbrSectorBytes = 512;
constexpr uint32_t kPartitionStart = 2048;
// Ends between the two sectors of Fragments/E.BIN, before G.BIN and the
// deleted file guessed over the sectors after it.
constexpr uint32_t kPartitionSectors = 66942;

void PutLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// An MBR disk whose one FAT32 entry is shorter than the volume after it.
std::vector<uint8_t> DiskWithShortPartition(const std::vector<uint8_t>& volume) {
    std::vector<uint8_t> disk(kPartitionStart * kMbrSectorBytes, 0);
    disk[446 + 4] = 0x0C;
    PutLE32(disk, 446 + 8, kPartitionStart);
    PutLE32(disk, 446 + 12, kPartitionSectors);
    disk[510] = 0x55;
    disk[511] = 0xAA;
    disk.insert(disk.end(), volume.begin(), volume.end());
    return disk;
}

TEST(PartitionShorterThanVolume, FilesPastThePartitionsEndAreNeverCountedWhole) {
    TempDir work;
    const fs::path volume = work / "volume.img";
    ASSERT_TRUE(DecompressXz(FixturePath("fat/fat32_512.img.xz"), volume));
    const RecoverRun clean = RecoverAll(volume, work / "clean", "");
    // The fixture's one overwritten deleted file, and its deleted files past
    // one cluster placed by a guess.
    ASSERT_EQ(clean.status, 4) << clean.err;
    ASSERT_NE(clean.err.find("recovered 14 whole, 6 partly, 1 not at all\n"), std::string::npos)
        << clean.err;
    const std::map<std::string, fs::path> reference = FilesBelow(work / "clean");

    const fs::path disk = work / "disk.img";
    WriteFile(disk, DiskWithShortPartition(ReadFile(volume)));
    const RecoverRun cut = RecoverAll(disk, work / "cut", "--volume 1");
    EXPECT_EQ(cut.status, 4) << cut.err;
    EXPECT_NE(cut.err.find("recovered 12 whole, 6 partly, 3 not at all\n"
                           "2 files not written: could not be read from the source\n"
                           "1 file not written: overwritten by newer data\n"
                           "5 files written in part: its content cannot confirm where it lies\n"
                           "1 file written in part: parts could not be read from the source "
                           "(left as zeros)\n"
                           "512 bytes of the files written in part were lost\n"),
              std::string::npos)
        << cut.err;

    const std::map<std::string, fs::path> copied = FilesBelow(work / "cut");
    const std::string folder = "Disk(FAT_FAT32)/";
    const std::string cleanFolder = "HARBEX32(FAT_FAT32)/";
    for (const auto& [name, path] : reference) {
        SCOPED_TRACE(name);
        const std::string inside = name.substr(cleanFolder.size());
        const auto found = copied.find(folder + inside);
        if (inside == "Fragments/G.BIN" || inside == "Fragments/fragmented deleted.bin") {
            EXPECT_EQ(found, copied.end());
            continue;
        }
        ASSERT_NE(found, copied.end());
        std::vector<uint8_t> want = ReadFile(path);
        // Its second sector lies past the partition's end.
        if (inside == "Fragments/E.BIN")
            std::fill(want.begin() + kMbrSectorBytes, want.end(), 0);
        EXPECT_EQ(ReadFile(found->second), want);
    }
}

}  // namespace
