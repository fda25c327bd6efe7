// Names as each file system stores them: files and folders whose names begin
// with "." (and names holding characters no Linux file name can hold, or more
// bytes than it takes) are listed and recovered, by the quick and the
// complete scan, against each fixture's manifest.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../FATLib/FATImageDevice.h"
#include "HarbexListing.h"
#include "HarbexRecoverRun.h"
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
    // A deleted file written in pieces whose chain was cleared on delete: a
    // guess places it, so its copy is counted partly.
    bool guessed = false;
};

// "<file|dir> <path> <size> <sha256> <mtime> <live|deleted...>" lines.
std::vector<ManifestEntry> ReadManifest(const std::string& relative) {
    std::vector<ManifestEntry> entries;
    std::ifstream in(FixturePath(relative + ".manifest"));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = SplitOn(line, '\t');
        if (f.size() != 6 || line[0] == '#')
            continue;
        entries.push_back({f[0] == "dir", f[1], std::stoll(f[2]), f[3],
                           f[5].rfind("deleted", 0) == 0, f[5] == "deleted-chained"});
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
    std::vector<ManifestEntry> manifest = ReadManifest(c.fixture);
    ASSERT_FALSE(manifest.empty());
    TempDir dir;
    const auto image = dir / "volume.img";
    ASSERT_TRUE(DecompressXz(FixturePath(std::string(c.fixture) + ".img.xz"), image));
    // A deleted FAT file's chain is freed: past its first cluster a guess places it.
    if (std::string(c.type) == "32") {
        const int64_t clusterBytes = FATClusterBytes(image);
        for (ManifestEntry& entry : manifest)
            entry.guessed = entry.deleted && !entry.directory && entry.size > clusterBytes;
    }
    const auto recovered = dir / "recovered";
    const ScanRun run =
        RunHarbexScan(std::string(c.mode) + " --all --recover " + ShellQuoted(recovered.string()) +
                      " " + ShellQuoted(image.string()));
    const auto guessed = std::count_if(manifest.begin(), manifest.end(),
                                       [](const ManifestEntry& entry) { return entry.guessed; });
    ASSERT_EQ(run.status, guessed ? 4 : 0) << run.err;
    EXPECT_EQ(ParseTotals(run.err).partly, guessed) << run.err;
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

std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// Names of 300 bytes of UTF-8, which the volume holds and Linux does not take,
// are listed whole and recovered cut on a character boundary with their
// extension kept; two that cut alike get free names. All three are deleted.
TEST(LongStoredNames, AreCutToANameLinuxTakesAndClashesGetFreeNames) {
    const std::vector<ManifestEntry> manifest = ReadManifest("exfat/exfat_long_names");
    ASSERT_EQ(manifest.size(), 5u);
    TempDir dir;
    const auto image = dir / "volume.img";
    ASSERT_TRUE(DecompressXz(FixturePath("exfat/exfat_long_names.img.xz"), image));
    const auto recovered = dir / "recovered";
    const ScanRun run = RunHarbexScan("--quick --all --recover " + ShellQuoted(recovered.string()) +
                                      " " + ShellQuoted(image.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    std::string top;
    const auto listed = ParseListing(run.out, "33", top);
    std::map<std::string, std::string> sha;  // by stored path
    for (const ManifestEntry& entry : manifest) {
        SCOPED_TRACE(entry.path);
        const auto found = listed.find(entry.path);
        ASSERT_NE(found, listed.end()) << run.out;
        EXPECT_EQ(found->second.deleted, entry.deleted);
        sha[entry.path] = entry.sha256;
    }

    const std::string e = "\xC3\xA9";  // é
    const std::map<std::string, std::string> expected = {
        {"short.txt", sha["/short.txt"]},
        {Repeated(e, 126) + ".md", sha["/" + Repeated(e, 148) + "a.md"]},
        {Repeated(e, 123) + "_0001.md", sha["/" + Repeated(e, 148) + "b.md"]},
        {"Notes/" + Repeated(e, 125) + ".bin", sha["/Notes/" + Repeated(e, 148) + ".bin"]},
    };
    std::map<std::string, std::string> written;
    for (const auto& [path, file] : FilesBelow(recovered / top))
        written[path] = Sha256OfFile(file);
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace harbex::test
