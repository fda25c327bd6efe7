// A partitioned disk offers every partition its table describes, whatever its
// size, place or order in the table, and each one's files are listed and
// recovered from it, against the disk's manifest.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "FailingView.h"
#include "HarbexScanRun.h"
#include "TextFields.h"

namespace harbex::test {
namespace {

// A manifest partition; fileSystem and start are kept as text, as the quick scan's volume rows
// print them.
struct Partition {
    std::string fileSystem;
    std::string start;
    std::string searcherType;  // the listing's type of its files
};

// One manifest file or directory; partition is the table entry number that keys
// DiskManifest::partitions, and path begins with '/' below the volume's top folder.
struct DiskFile {
    int partition = 0;
    bool directory = false;
    std::string path;
    // size and sha256 are checked only for files, never for directories.
    int64_t size = 0;
    std::string sha256;
    bool deleted = false;
};

struct DiskManifest {
    std::map<int, Partition> partitions;  // by table entry
    std::vector<DiskFile> files;
};

// Reads <relative>.manifest line by line, split on tabs; lines of other field counts or kinds are
// skipped, so a missing or unreadable manifest yields an empty one, which SetUp's partition count
// then rejects.
DiskManifest ReadDiskManifest(const std::string& relative) {
    DiskManifest manifest;
    std::ifstream in(FixturePath(relative + ".manifest"));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = SplitOn(line, '\t');
        if (f.size() == 5 && f[0] == "partition") {
            // The listing types exFAT files "33" and every other file system's "32"; e.g.
            // partition, 2, exFAT, <start>, ... gives partitions[2] = {exFAT, <start>, 33}, and a
            // repeated entry number keeps its last line.
            manifest.partitions[std::stoi(f[1])] = {f[2], f[3], f[2] == "exFAT" ? "33" : "32"};
        } else if (f.size() == 7 && (f[0] == "file" || f[0] == "dir")) {
            // Fields are kind, partition, path, size, hash, one field not read, then the word
            // deleted for deleted entries.
            manifest.files.push_back(
                {std::stoi(f[1]), f[0] == "dir", f[2], std::stoll(f[3]), f[4], f[6] == "deleted"});
        }
    }
    return manifest;
}

class PartitionedDisk : public ::testing::Test {
protected:
    void SetUp() override {
        manifest_ = ReadDiskManifest("mixed-disks/gpt_exfat_fat32");
        // Each test loops over these entries, so a manifest that parsed to fewer would let the
        // tests pass with less checked.
        ASSERT_EQ(manifest_.partitions.size(), 2u);
        ASSERT_TRUE(DecompressXz(FixturePath("mixed-disks/gpt_exfat_fat32.img.xz"), image_));
    }

    // Every manifest file of `partition` in the listing, and its copy.
    void ExpectFiles(int partition, const std::string& listing, const std::string& type,
                     const std::filesystem::path& recovered) const {
        // Listing lines of the wanted type, keyed by their path from the first '/' on; a repeated
        // path keeps its last line.
        std::map<std::string, std::vector<std::string>> listed;  // path below the top
        std::string top;
        for (const std::string& line : SplitOn(listing, '\n')) {
            const std::vector<std::string> f = SplitOn(line, '\t');
            // Only seven-field lines with a '/' in their path count; slash stays npos otherwise,
            // so those lines are skipped.
            const size_t slash = f.size() == 7 ? f[1].find('/') : std::string::npos;
            if (f[0] != type || slash == std::string::npos)
                continue;
            // top is the part before the first '/', e.g. Top/Docs/a.txt gives top Top and key
            // /Docs/a.txt; the last matching line's top is used to find every recovered file.
            top = f[1].substr(0, slash);
            listed[f[1].substr(slash)] = f;
        }
        for (const DiskFile& file : manifest_.files) {
            if (file.partition != partition)
                continue;
            SCOPED_TRACE(file.path);
            const auto found = listed.find(file.path);
            ASSERT_NE(found, listed.end()) << listing;
            // Fields 3 and 4 are the deleted and directory flags, as 0 or 1.
            EXPECT_EQ(found->second[3], file.deleted ? "1" : "0");
            EXPECT_EQ(found->second[4], file.directory ? "1" : "0");
            if (file.directory)
                continue;
            EXPECT_EQ(found->second[2], std::to_string(file.size));
            // The manifest path loses its leading '/' so that it joins below recovered/top rather
            // than replacing it.
            EXPECT_EQ(Sha256OfFile(recovered / top / file.path.substr(1)), file.sha256);
        }
    }

    TempDir dir_;
    std::filesystem::path image_ = dir_ / "disk.img";
    DiskManifest manifest_;
};

TEST_F(PartitionedDisk, TheQuickScanOffersEveryPartitionOfTheTable) {
    // With no --volume, the quick scan of this disk is expected to exit with status 2 and print
    // one row per volume on stderr.
    const ScanRun run = RunHarbexScan("--quick " + ShellQuoted(image_.string()));
    EXPECT_EQ(run.status, 2);
    // "  volume  start sector  size  file system  label" rows, one per partition.
    std::map<int, std::vector<std::string>> rows;
    for (const std::string& line : SplitOn(run.err, '\n')) {
        const std::vector<std::string> f = SplitOn(line, ' ');
        // Only lines whose first space-separated field begins with a digit are rows, keyed by that
        // number; fields 1 and 4 are then compared as start sector and file system.
        if (f.size() >= 4 && std::isdigit(static_cast<unsigned char>(f[0][0])))
            rows[std::stoi(f[0])] = f;
    }
    ASSERT_EQ(rows.size(), manifest_.partitions.size()) << run.err;
    for (const auto& [number, partition] : manifest_.partitions) {
        SCOPED_TRACE(number);
        // Each table entry must have its own row, the row count having matched above.
        ASSERT_EQ(rows.count(number), 1u);
        EXPECT_EQ(rows[number][1], partition.start);
        EXPECT_EQ(rows[number][4], partition.fileSystem);
    }
}

TEST_F(PartitionedDisk, EachOfferedVolumeIsScannedAndRecovered) {
    for (const auto& [number, partition] : manifest_.partitions) {
        SCOPED_TRACE(number);
        // Each volume recovers into its own folder, so one volume's copies cannot stand in for
        // another's.
        const auto recovered = dir_ / ("volume" + std::to_string(number));
        const ScanRun run =
            RunHarbexScan("--quick --all --volume " + std::to_string(number) + " --recover " +
                          ShellQuoted(recovered.string()) + " " + ShellQuoted(image_.string()));
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectFiles(number, run.out, partition.searcherType, recovered);
    }
}

// A partition table whose primary copy cannot be read, or reads but fails
// its checks, is read through its backup at the disk's end: every volume is
// offered and scanned whole, and the scan says which copy it read. Where no
// copy serves, the partitions are unknown (exit 6) and the complete scan is
// offered, never "cannot open the source".
TEST_F(PartitionedDisk, ADamagedTableIsReadThroughItsBackup) {
    // kUnreadable leaves the bytes alone and makes the sectors fail through a failing view of the
    // original image; the other two overwrite the sectors in a copy.
    enum class Damage { kUnreadable, kZeroed, kRandom };
    const std::string backup = "the partitions are read from the backup GPT at sector 86015";
    const std::string neither = "cannot read the partitions of ";
    const struct {
        const char* what;
        std::vector<int64_t> sectors;
        Damage damage;
        int status;  // of each volume's scan
        std::string words;
    } cases[] = {
        {"primary header, zeroed",
         {1},
         Damage::kZeroed,
         0,
         "the GPT header at sector 1 is zeros; " + backup},
        {"primary header, random",
         {1},
         Damage::kRandom,
         0,
         "the GPT header at sector 1 fails its checks; " + backup},
        {"first entry sector, zeroed",
         {2},
         Damage::kZeroed,
         0,
         "the GPT entries at sector 2 fail their checksum; " + backup},
        {"primary header, unreadable",
         {1},
         Damage::kUnreadable,
         8,
         "the GPT header at sector 1 could not be read; " + backup},
        {"first entry sector, unreadable",
         {2},
         Damage::kUnreadable,
         8,
         "the GPT entries at sector 2 could not be read (read error at sector 2); " + backup},
        {"protective MBR, unreadable",
         {0},
         Damage::kUnreadable,
         8,
         "sector 0 could not be read; the partitions are read from the GPT at sector 1"},
        {"both headers, zeroed",
         {1, 86015},
         Damage::kZeroed,
         6,
         "the GPT header at sector 1 is zeros, and the backup GPT header at sector 86015 is "
         "zeros: no partition table can be used\nharbex-scan: a complete scan (--complete)"},
        {"both headers, unreadable",
         {1, 86015},
         Damage::kUnreadable,
         6,
         "the GPT header at sector 1 could not be read, and the backup GPT header at sector "
         "86015 could not be read: no partition table can be used"},
    };
    // A fixed seed makes the random header bytes the same on every run; only the random case draws
    // from it.
    std::mt19937 random(20261213);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = ReadFile(image_);
        std::string failing;
        for (const int64_t sector : c.sectors) {
            if (c.damage == Damage::kUnreadable) {
                // Unreadable sectors join a comma-separated list, e.g. {1, 86015} gives 1,86015.
                failing += (failing.empty() ? "" : ",") + std::to_string(sector);
                continue;
            }
            // Sector n's 512 bytes start at n * 512, e.g. sector 1 spans bytes 512 to 1023.
            for (size_t i = 0; i < 512; ++i)
                bytes[size_t(sector) * 512 + i] =
                    c.damage == Damage::kZeroed ? 0 : static_cast<uint8_t>(random());
        }
        TempDir work;
        std::filesystem::path disk = work / "damaged.img";
        if (failing.empty()) {
            std::ofstream out(disk, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        Mount mount{work / "view"};
        if (!failing.empty()) {
            // A case that cannot mount its view is skipped with continue; GTEST_SKIP would end the
            // whole test and every later case with it.
            if (const char* why = WhyTheViewCannotMount()) {
                std::printf("skipped: %s\n", why);
                continue;
            }
            if (std::string output; !MountFailingView(image_, failing, mount, output)) {
                std::printf("skipped: the failing view could not be mounted: %s\n", output.c_str());
                continue;
            }
            // The scans then read the image through the view, where the listed sectors fail.
            disk = mount.point / "disk.img";
        }
        for (const auto& [number, partition] : manifest_.partitions) {
            SCOPED_TRACE(number);
            const auto recovered = work / ("volume" + std::to_string(number));
            const ScanRun run =
                RunHarbexScan("--quick --all --volume " + std::to_string(number) + " --recover " +
                              ShellQuoted(recovered.string()) + " " + ShellQuoted(disk.string()));
            EXPECT_EQ(run.status, c.status) << run.err;
            // Status 6: no copy of the table served, so the error must name the disk and give both
            // copies' reasons, and nothing is listed.
            if (c.status == 6) {
                EXPECT_NE(run.err.find("harbex-scan: " + neither + disk.string() + ": " + c.words),
                          std::string::npos)
                    << run.err;
                EXPECT_TRUE(run.out.empty());
                continue;
            }
            // Otherwise the reason and the copy read form a whole stderr line, and every file must
            // still be listed and recovered.
            EXPECT_NE(run.err.find("harbex-scan: " + c.words + "\n"), std::string::npos) << run.err;
            ExpectFiles(number, run.out, partition.searcherType, recovered);
        }
        // At most twice in each volume's scan.
        if (!failing.empty()) {
            for (const int64_t sector : c.sectors) {
                // One mount serves every volume's scan in this case, so each sector's reads are
                // bounded by twice the partition count.
                EXPECT_LE(TimesAsked(mount.point, size_t(sector)),
                          2 * int(manifest_.partitions.size()))
                    << sector;
            }
        }
    }
}

TEST_F(PartitionedDisk, TheCompleteScanFindsTheFilesOfEveryPartition) {
    const auto recovered = dir_ / "complete";
    // With no --volume, the complete scan covers the whole disk in one run, and its one listing
    // must hold every partition's files.
    const ScanRun run =
        RunHarbexScan("--complete --all --recover " + ShellQuoted(recovered.string()) + " " +
                      ShellQuoted(image_.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    // ExpectFiles picks each partition's lines by type, which keeps the exFAT and FAT32 files
    // apart in the one listing.
    for (const auto& [number, partition] : manifest_.partitions)
        ExpectFiles(number, run.out, partition.searcherType, recovered);
}

}  // namespace
}  // namespace harbex::test
