// Names as each file system stores them: files and folders whose names begin
// with "." (and names holding characters no Linux file name can hold) are
// listed and recovered, by the quick and the complete scan, against each
// fixture's manifest.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HarbexListing.h"
#include "HarbexScanRun.h"
#include "TextFields.h"

namespace harbex::test {
namespace {

struct ManifestEntry {
    bool directory = false;
    std::string path;
    int64_t size = 0;
    std::string sha256;
    bool deleted = false;
};

// "<file|dir> <path> <size> <sha256> <mtime> <live|deleted...>" lines.
std::vector<ManifestEntry> ReadManifest(const std::string& relative) {
    std::vector<ManifestEntry> entries;
    std::ifstream in(FixturePath(relative + ".manifest"));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = SplitOn(line, '\t');
        if (f.size() != 6 || line[0] == '#')
            continue;
        entries.push_back(
            {f[0] == "dir", f[1], std::stoll(f[2]), f[3], f[5].rfind("deleted", 0) == 0});
    }
    return entries;
}

struct NamesCase {
    const char* fixture;  // below tests/fixtures, without ".img.xz"
    const char* type;     // the searcher type the listing shows
    const char* mode;
};

void PrintTo(const NamesCase& c, std::ostream* os) {
    *os << c.fixture << " " << c.mode;
}

class StoredNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(StoredNames, EveryFileIsListedAndRecoveredUnderItsOwnName) {
    const NamesCase& c = GetParam();
    const std::vector<ManifestEntry> manifest = ReadManifest(c.fixture);
    ASSERT_FALSE(manifest.empty());
    TempDir dir;
    const auto image = dir / "volume.img";
    ASSERT_TRUE(DecompressXz(FixturePath(std::string(c.fixture) + ".img.xz"), image));
    const auto recovered = dir / "recovered";
    const ScanRun run =
        RunHarbexScan(std::string(c.mode) + " --all --recover " + ShellQuoted(recovered.string()) +
                      " " + ShellQuoted(image.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    std::string top;
    const auto listed = ParseListing(run.out, c.type, top);
    ASSERT_FALSE(listed.empty()) << run.out;

    for (const ManifestEntry& entry : manifest) {
        SCOPED_TRACE(entry.path);
        const auto found = listed.find(entry.path);
        ASSERT_NE(found, listed.end()) << run.out;
        EXPECT_EQ(found->second.directory, entry.directory);
        EXPECT_EQ(found->second.deleted, entry.deleted);
        const auto copy = recovered / top / entry.path.substr(1);
        if (entry.directory) {
            EXPECT_TRUE(std::filesystem::is_directory(copy));
            continue;
        }
        EXPECT_EQ(found->second.size, entry.size);
        EXPECT_EQ(Sha256OfFile(copy), entry.sha256);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StoredNames,
                         ::testing::Values(NamesCase{"dotnames/fat16_dots", "32", "--quick"},
                                           NamesCase{"dotnames/fat16_dots", "32", "--complete"},
                                           NamesCase{"dotnames/exfat_dots", "33", "--quick"},
                                           NamesCase{"dotnames/exfat_dots", "33", "--complete"},
                                           NamesCase{"dotnames/ntfs_dots", "35", "--quick"},
                                           NamesCase{"dotnames/ntfs_dots", "35", "--complete"},
                                           NamesCase{"dotnames/hfsplus_dots", "31", "--quick"},
                                           NamesCase{"dotnames/hfsplus_dots", "31", "--complete"},
                                           NamesCase{"exfat/exfat_odd_names", "33", "--quick"},
                                           NamesCase{"exfat/exfat_odd_names", "33", "--complete"}),
                         [](const auto& info) {
                             std::string name = info.param.fixture;
                             name = name.substr(name.find('/') + 1) + "_" + (info.param.mode + 2);
                             return name;
                         });

}  // namespace
}  // namespace harbex::test
