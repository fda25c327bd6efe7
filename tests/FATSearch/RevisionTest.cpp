/*
 * Checks when a FAT32 scan gives a deleted file's first cluster back its high 16 bits, and that
 * FAT16 cluster numbers are left alone. Each FAT32 case starts from a fixture whose deleted
 * HIGH.JPG entry is swapped in front of BIG.BIN. The case then runs the quick scan, the complete
 * search path or a child copy of this program, and compares the cluster and content hash with the
 * fixture's manifest. In the quick scan the registered JPEG analyser supports the higher number.
 * On the complete path the support is the map of sectors the raw search met. A settings file
 * beside the program can switch the revision off.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FATBuildChildren.h"
#include "FATCompleteScanHarness.h"
#include "FATScanHarness.h"
#include "FATTable.h"
#include "LittleEndian.h"
#include "RawFileAnalyserList.h"

using namespace harbex::test;

namespace {

// Stands in for the JPEG analyser until the carving analysers arrive: the
// registry's map claims the JPEG keys with it.
class TestJpegAnalyser : public IRawFileAnalyser {};

// Runs during static initialization, so the factory is registered before any test scans; the first
// test asserts the flag. The lambda makes a new analyser on each call.
const bool kJpegAnalyserRegistered = [] {
    CRawFileAnalyserListSingle::RegisterAnalyserFactory("BruteForce::JpegAnalyzer",
                                                        [] { return new TestJpegAnalyser(); });
    return true;
}();

// The parent sets this to "revised" or "kept" in the child's environment; without it the child
// test skips.
constexpr const char* kChildEnv = "HARBEX_FAT_REVISION_CHILD";

// The FAT32 fixture with the deleted HIGH.JPG entry moved in front of the
// large file that precedes it, so that nothing listed before it hints at its
// block of 65536 clusters: only its content can.
void MoveHighEntryFirst(FATImageDevice& device) {
    // The root sector is taken as the first data sector: reserved sectors (boot offset 14) plus
    // two FATs of the size at offset 36. This relies on the root directory starting there and both
    // entries being in its 16 slots of 32 bytes.
    const auto boot = device.Sector(0);
    const int64_t root = ReadLE16(boot.data() + 14) + 2 * ReadLE32(boot.data() + 36);
    auto sector = device.Sector(root);
    int big = -1, high = -1;
    for (int offset = 0; offset < 512; offset += 32) {
        // A live entry matches on all eleven name bytes.
        if (std::memcmp(sector.data() + offset, "BIG     BIN", 11) == 0)
            big = offset;
        // The deleted entry is matched from its second byte because a deleted entry's first name
        // byte is overwritten; the scans list it as #IGH.JPG.
        if (std::memcmp(sector.data() + offset + 1, "IGH    JPG", 10) == 0)
            high = offset;
    }
    // An ASSERT in a void helper returns only from the helper; the failure is still recorded for
    // the calling test.
    ASSERT_GE(big, 0);
    ASSERT_GE(high, 0);
    // Swaps the two 32-byte entries whole, so each keeps its own cluster words and size and only
    // their order changes.
    std::swap_ranges(sector.begin() + big, sector.begin() + big + 32, sector.begin() + high);
    device.Overlay(root, sector);
}

// Left at cluster 0 with an empty hash when the quick scan lists no /#IGH.JPG, so the callers'
// checks fail instead of dereferencing a missing node.
struct HighFile {
    int64_t firstCluster = 0;
    std::string sha256;
};

HighFile ScanHighFile(const char* image) {
    const FATManifest manifest = ReadFATManifest(image);
    FATImageDevice device(FATFixtureImage(image), manifest.sectorSize);
    device.DescribeAsVolume(FILE_SYSTEM_FAT32);
    MoveHighEntryFirst(device);
    QuickScan scan;
    scan.Run(&device);
    HighFile result;
    const auto found = scan.byPath.find("/#IGH.JPG");
    if (found == scan.byPath.end())
        return result;
    result.firstCluster = found->second->GetFileProperties()->GetFirstClusterNum();
    // The hash is taken over the bytes read through the node's extents, so a wrong first cluster
    // shows up as a mismatch with the manifest.
    result.sha256 = Sha256Of(ReadThroughExtents(&device, *scan.Partition(), found->second));
    return result;
}

// Returns an empty string when the manifest has no entry with that exact path.
std::string ManifestSha(const char* image, const std::string& path) {
    for (const auto& entry : ReadFATManifest(image).entries) {
        if (entry.path == path)
            return entry.sha256;
    }
    return {};
}

}  // namespace

TEST(FATRevision, ClearedHighWordComesBackWhereAnAnalyserClaimsTheHeader) {
    ASSERT_TRUE(kJpegAnalyserRegistered);
    // Both sector sizes of the FAT32 fixture are run.
    for (const char* image : {"fat32_512", "fat32_4096"}) {
        SCOPED_TRACE(image);
        const HighFile high = ScanHighFile(image);
        // A cluster at or above 0x10000 shows the high word was set again; the hash check then
        // shows it is the right cluster, not just a large one.
        EXPECT_GE(high.firstCluster, 0x10000);
        EXPECT_EQ(high.sha256, ManifestSha(image, "/HIGH.JPG"));
    }
}

// Lists the root of the FAT32 fixture the way the complete search does, with
// candidate clusters tested against `fileSectors`; answers HIGH.JPG's cluster.
int64_t CompletePathHighCluster(const std::map<long long, unsigned int>& fileSectors) {
    // The root is swapped as in the quick scan, but the device is not described as a volume: the
    // layout below is filled in by hand from the boot sector.
    FATImageDevice device(FATFixtureImage("fat32_512"), 512);
    MoveHighEntryFirst(device);
    const auto boot = device.Sector(0);
    FATVolumeLayout layout;
    layout.device = &device;
    layout.type = FILE_SYSTEM_FAT32;
    // Standard FAT32 boot fields: sectors per cluster at 13, reserved sectors at 14, total sectors
    // at 32, FAT size at 36 and root cluster at 44.
    layout.sectorsPerCluster = boot[13];
    layout.firstDataSector = ReadLE16(boot.data() + 14) + 2 * ReadLE32(boot.data() + 36);
    layout.rootCluster = ReadLE32(boot.data() + 44);
    layout.totalSectors = ReadLE32(boot.data() + 32);
    layout.sectorSize = 512;
    std::unique_ptr<CDoubleFATTable> table(IFATTableFactory::CreateFATTable(
        &device, ReadLE16(boot.data() + 14), FILE_SYSTEM_FAT32, ReadLE32(boot.data() + 36), 1, 1));

    RecordingTree tree;
    // The filter is set to a deep scan and the FAT searcher is registered before the root is
    // built; tree is read only after FlashBuild(SEARCHER_FAT).
    IRecoveryFilter* filter = CreateFilter();
    filter->SetScanType(SCAN_TYPE_DEEP);
    IDirecotryTreeBuilder* builder = CreateTreeBuilder(false, std::chrono::milliseconds::zero());
    builder->Initialize("volume", &tree, filter);
    builder->AddSearcherInfo(SEARCHER_FAT, 0);
    std::set<uint32_t> read;
    std::map<uint32_t, CFATFileNode*> folders;
    CFATBuildChildren children(layout, builder, nullptr, nullptr, table.get(), read, folders);
    children.SetQuickScan(true);
    // The map is the only input that differs between calls. children keeps its address, and the
    // caller's map outlives children.
    children.SetFileSectorMap(&fileSectors);
    FATFolderQueue queue;
    EXPECT_EQ(children.BuildRoot(queue, 1, 1), 1);
    builder->FlashBuild(SEARCHER_FAT);
    // Stays -1 if no #IGH.JPG node reaches the tree; -1 matches neither expectation in the caller.
    int64_t cluster = -1;
    for (IFileNode* node : tree.nodes) {
        auto* fat = dynamic_cast<CFATFileNode*>(node);
        // If the name appears more than once, the last matching node wins.
        if (fat && std::string(fat->GetFileName()) == "#IGH.JPG") {
            cluster = fat->GetFileProperties()->GetFirstClusterNum();
        }
    }
    builder->Release();
    return cluster;
}

TEST(FATRevision, CompletePathAsksTheFilesTheRawSearchMet) {
    const HighFile high = ScanHighFile("fat32_512");
    ASSERT_GE(high.firstCluster, 0x10000);
    FATImageDevice device(FATFixtureImage("fat32_512"), 512);
    const auto boot = device.Sector(0);
    // Sector of the candidate cluster: first data sector plus (cluster − 2) × sectors per cluster.
    // With one sector per cluster, cluster 0x10002 lands 65536 sectors past the first data sector.
    const long long sector = ReadLE16(boot.data() + 14) + 2 * ReadLE32(boot.data() + 36) +
                             (high.firstCluster - 2) * boot[13];
    // The first two cases put something at the same sector and differ only in the value stored for
    // it. The revision therefore depends on what was met there, not only on something having been
    // met.
    struct Case {
        const char* what;
        std::map<long long, unsigned int> fileSectors;
        bool revised;
    } cases[] = {
        {"a JPG met at the candidate", {{sector, 35}}, true},
        {"a PNG met there: another extension", {{sector, 51}}, false},
        {"nothing met", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t cluster = CompletePathHighCluster(c.fileSectors);
        if (c.revised) {
            EXPECT_EQ(cluster, high.firstCluster);
        } else {
            // Without support the entry keeps only its stored low word: a cluster of 0x10005 comes
            // back as 0x0005.
            EXPECT_EQ(cluster, high.firstCluster & 0xFFFF);
        }
    }
}

// The complete search hands what the raw search met down to the revision.
TEST(FATRevision, CompleteSearchRevisesAgainstTheFilesTheRawSearchMet) {
    // The expected cluster comes from the quick scan, so this test relies on the quick-scan
    // revision succeeding first.
    const HighFile high = ScanHighFile("fat32_512");
    ASSERT_GE(high.firstCluster, 0x10000);
    // The device is built with kStorageDeviceDisk and is not described as a volume, unlike the
    // quick-scan runs.
    FATImageDevice device(FATFixtureImage("fat32_512"), 512, kStorageDeviceDisk);
    MoveHighEntryFirst(device);
    const auto boot = device.Sector(0);
    const long long sector = ReadLE16(boot.data() + 14) + 2 * ReadLE32(boot.data() + 36) +
                             (high.firstCluster - 2) * boot[13];
    for (const bool met : {true, false}) {
        SCOPED_TRACE(met ? "a JPG met at the candidate" : "nothing met");
        std::map<long long, unsigned int> fileSectors;
        if (met)
            fileSectors[sector] = 35;
        CompleteScan scan;
        // The scan takes the address of the local map, which lives through Run.
        scan.fileSectors = &fileSectors;
        scan.Run(&device);
        // Matched on the ending of the path rather than the whole path.
        const CFATFileNode* node = scan.FindEndingWith("/#IGH.JPG");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetFileProperties()->GetFirstClusterNum(),
                  met ? high.firstCluster : (high.firstCluster & 0xFFFF));
    }
}

// A FAT16 directory entry has no high cluster word, so no listed file may come back at 0x10000 or
// above.
TEST(FATRevision, FAT16EntriesKeepTheirCluster) {
    FATImageDevice device(FATFixtureImage("fat16_512"), 512);
    device.DescribeAsVolume(FILE_SYSTEM_FAT16);
    QuickScan scan;
    scan.Run(&device);
    for (CFATFileNode* node : scan.all) {
        if (node->GetFileSize() == 0 && !node->IsDirectory())
            continue;  // numbered above 2^32
        EXPECT_LT(node->GetFileProperties()->GetFirstClusterNum(), 0x10000) << node->GetFileName();
    }
}

// Run in a copy of this program beside a settings file (the settings file is
// read from the program's own folder); skipped in a normal run.
TEST(FATRevisionChild, HighFileCluster) {
    // "revised" requires a cluster at or above 0x10000; any other value requires one in 1..0xFFFF.
    const char* expect = std::getenv(kChildEnv);
    if (!expect)
        GTEST_SKIP() << "runs only as the child of the settings-file test";
    const HighFile high = ScanHighFile("fat32_512");
    if (std::string(expect) == "revised") {
        EXPECT_GE(high.firstCluster, 0x10000);
    } else {
        EXPECT_LT(high.firstCluster, 0x10000);
        EXPECT_GT(high.firstCluster, 0);
    }
}

// Each case copies this test binary into a fresh folder, writes UIConfig.ini beside it unless the
// case has none, and runs only the child test with the expected outcome in its environment.
TEST(FATRevision, SettingsFileSwitch) {
    struct Case {
        const char* what;
        const char* settings;  // null: no settings file
        const char* expect;
    } cases[] = {
        {"switched off", "[UserExperience]\nbRevise=0\n", "kept"},
        {"switched off on the last line", "[UserExperience]\nbRevise=0", "kept"},
        {"carriage return keeps it on", "[UserExperience]\r\nbRevise=0\r\n", "revised"},
        {"switched on", "[UserExperience]\nbRevise=1\n", "revised"},
        {"no settings file", nullptr, "revised"},
    };
    // /proc/self/exe is the Linux link to the running executable, so this follows the link to the
    // program's real path.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto program = dir / self.filename().string();
        std::filesystem::copy_file(self, program);
        if (c.settings)
            std::ofstream(dir / "UIConfig.ini", std::ios::binary) << c.settings;
        // The gtest sharding variables are removed so that the child, filtered to one test, is not
        // left with none in its shard. stderr is merged so failures appear in the captured output.
        const auto result =
            RunCommand("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + std::string(kChildEnv) +
                       "=" + c.expect + " '" + program.string() +
                       "' --gtest_filter=FATRevisionChild.HighFileCluster 2>&1");
        // On failure only the last 3000 characters of the child's output are shown.
        EXPECT_EQ(result.status, 0)
            << result.output.substr(result.output.size() > 3000 ? result.output.size() - 3000 : 0);
        // A skipped run also exits with 0, so the summary line is what shows the child test ran
        // and passed.
        EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos);
    }
}
