// A complete scan of a mostly empty disk, as a new disk or a sparse image that
// holds a few small volumes: every volume, laid far from the others among
// zeros and at a sector that starts no read block, is found and listed as when
// its disk is scanned on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HarbexScanRun.h"

namespace {

using namespace harbex::test;

struct Piece {
    const char* fixture;
    int64_t sector;  // where it lies on the empty disk
};

// Reads are 4 MiB blocks (8192 sectors): the gaps span whole blocks of zeros.
constexpr Piece kPieces[] = {
    {"fat-disks/two_partitions.img.xz", 0},
    {"exfat-disks/two_partitions.img.xz", 180'003},
    {"ntfs-disks/three_partitions.img.xz", 400'017},
    {"hfsplus/hfsplus_disk_two.img.xz", 600'001},
    {"apfs/container.img.xz", 700'041},
};
constexpr int64_t kDiskSectors = 1'000'000;

struct Listing {
    std::vector<std::string> lines;  // sorted
    int partitions = 0;
};

Listing ScanListing(const std::filesystem::path& image) {
    const ScanRun run = RunHarbexScan("--complete --all " + ShellQuoted(image.string()));
    EXPECT_EQ(run.status, 0) << run.err;
    Listing listing;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        listing.lines.push_back(line);
    std::istringstream errors(run.err);
    for (std::string line; std::getline(errors, line);)
        listing.partitions += line.starts_with("partition\t") ? 1 : 0;
    std::sort(listing.lines.begin(), listing.lines.end());
    return listing;
}

// A file found by its signature is named by the sectors it spans, then a
// number of three digits: on the disk they lie `offset` sectors further on.
std::string MovedBy(const std::string& line, int64_t offset) {
    static const std::regex kSpan(R"(\(RAW Files\)/(.*/)?(\d+)-(\d+)(\d{3})\.)");
    std::smatch span;
    if (!std::regex_search(line, span, kSpan))
        return line;
    return span.prefix().str() + "(RAW Files)/" + span[1].str() +
           std::to_string(std::stoll(span[2].str()) + offset) + "-" +
           std::to_string(std::stoll(span[3].str()) + offset) + span[4].str() + "." +
           span.suffix().str();
}

TEST(EmptyDiskScan, VolumesFarApartAmongZerosAreListedAsOnTheirOwnDisks) {
    TempDir dir;
    const std::filesystem::path disk = dir / "empty.img";
    std::ofstream(disk, std::ios::binary).close();
    std::filesystem::resize_file(disk, uint64_t(kDiskSectors) * 512);
    Listing alone;
    for (const Piece& piece : kPieces) {
        SCOPED_TRACE(piece.fixture);
        const std::filesystem::path image = dir / "piece.img";
        ASSERT_TRUE(DecompressXz(FixturePath(piece.fixture), image));
        const Listing listing = ScanListing(image);
        ASSERT_FALSE(listing.lines.empty());
        for (const std::string& line : listing.lines)
            alone.lines.push_back(MovedBy(line, piece.sector));
        alone.partitions += listing.partitions;
        const std::vector<uint8_t> bytes = ReadFile(image);
        std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(piece.sector * 512);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    std::sort(alone.lines.begin(), alone.lines.end());
    const Listing together = ScanListing(disk);
    EXPECT_EQ(together.lines, alone.lines);
    EXPECT_EQ(together.partitions, alone.partitions);
}

}  // namespace
