#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "APFS.h"
#include "APFSDeepScan.h"
#include "APFSScanCheck.h"
#include "APFSStructures.h"
#include "DirectoryTreeBuilder.h"
#include "FailingSectorsDevice.h"
#include "FileTypeLists.h"
#include "FoundFiles.h"
#include "RecoveryController.h"
#include "RecoveryFilter.h"
#include "ScanSinks.h"
#include "SearchedPartitionInfo.h"
#include "StorageDeviceWithCache.h"

namespace harbex::test {
namespace {

// What the deep scan hands a tree builder.
struct ReportedNode {
    int64_t id;
    int64_t parent;
    std::string name;
    bool deleted;
    bool folder;
    bool stateUnknown;
    bool operator==(const ReportedNode&) const = default;
};

class RecordingBuilder : public IDirecotryTreeBuilder {
public:
    bool Initialize(const char*, IDrirectoryTree*, IRecoveryFilter*) override { return true; }
    bool AddNode(IFileNode* node, _tagSearcherType type) override {
        EXPECT_EQ(type, SEARCHER_APFS);
        nodes.push_back({node->GetCurrentNodeID(), node->GetParentNodeID(), node->GetFileName(),
                         node->IsDeleted() != 0, node->IsDirectory() != 0,
                         static_cast<APFSFileNode*>(node)->Has(APFSFileNode::kStateUnknown)});
        return true;
    }
    bool AddSearcherInfo(_tagSearcherType type, long long topId) override {
        searcherInfo.emplace_back(type, topId);
        return true;
    }
    void FlashBuild(_tagSearcherType) override { ++flashBuilds; }
    void Release() override {}
    void SetPartitonDevice(CSearchedPartitionInfo*, IStorageDevice*) override {}

    std::vector<ReportedNode> nodes;
    std::vector<std::pair<_tagSearcherType, long long>> searcherInfo;
    int flashBuilds = 0;
};

// Feeds the device to a deep scan in pieces of 4 MiB, as the complete scan does.
std::unique_ptr<APFSDeepScan> DeepScan(IStorageDevice& device, IDirecotryTreeBuilder& builder) {
    std::unique_ptr<APFSDeepScan> scan(static_cast<APFSDeepScan*>(CreateAPFSDeepSearcher()));
    scan->SetDevice(&device);
    scan->SetDirecotryTreeBuilder(&builder);
    const long long piece = 0x400000 / device.GetSectorSize();
    for (long long at = 0; at < device.GetTotalSectors(); at += piece)
        scan->AnalyzeBlock(at, std::min(piece, device.GetTotalSectors() - at));
    scan->EndSearch(1);
    return scan;
}

// The same walk through a read-ahead cache of blocks of `blockSectors`,
// which tells the scan the zero sectors of each block.
std::unique_ptr<APFSDeepScan> DeepScanThroughCache(CStorageDeviceWithCache& cache,
                                                   long long blockSectors,
                                                   IDirecotryTreeBuilder& builder) {
    std::unique_ptr<APFSDeepScan> scan(static_cast<APFSDeepScan*>(CreateAPFSDeepSearcher()));
    EXPECT_TRUE(cache.SetBlockSize(static_cast<uint32_t>(blockSectors)));
    cache.BeginCache();
    scan->SetDevice(&cache);
    scan->SetDirecotryTreeBuilder(&builder);
    const long long total = cache.GetTotalSectors();
    for (long long block = 0; block * blockSectors < total; ++block) {
        EXPECT_TRUE(cache.SetCurCacheBlock(block));
        scan->AnalyzeBlock(block * blockSectors,
                           std::min(blockSectors, total - block * blockSectors));
    }
    scan->EndSearch(1);
    cache.EndCache();
    return scan;
}

// Where the containers a scan found lie, written out so that two scans compare.
std::string Containers(APFSDeepScan& scan) {
    CSearchedPartitionInfo* records[8] = {};
    const int count = scan.GetSearchedPartitionInfo(records, 8);
    std::string found;
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<CSearchedPartitionInfo> record(records[i]);
        found += std::to_string(record->partitionIndex) + " " +
                 std::to_string(record->startSector) + " " + std::to_string(record->totalSectors) +
                 "\n";
    }
    return found;
}

const ReportedNode* Named(const RecordingBuilder& builder, const std::string& name) {
    for (const ReportedNode& node : builder.nodes) {
        if (node.name == name)
            return &node;
    }
    return nullptr;
}

// What a complete scan of a device listed, copied out into `out` and said.
struct CompleteScan {
    std::vector<ListedEntry> listed;
    std::string top;  // the APFS top folder's name
    RecoveryCounts counts;
    std::vector<std::string> notes;
};

CompleteScan ScanAndCopyOut(IStorageDevice& device, const std::filesystem::path& out) {
    SetFileTypeLists();
    IRecoveryFilter* filter = CreateFilter();
    filter->SetFilterTypes(127);
    filter->SetScanType(SCAN_TYPE_DEEP);
    std::unique_ptr<IRecoveryController, void (*)(IRecoveryController*)> controller(
        CreateRecoveryController(RECOVERY_CONTROLLER_COMPLETE),
        [](IRecoveryController* c) { c->Release(); });
    controller->Initialize(filter);
    CollectingTree tree;
    ConsoleProgress progress;
    CompleteScan scan;
    EXPECT_TRUE(IsSuccess(controller->StartDataRecovery(&device, &progress, &tree)));
    const std::vector<FoundEntry> found = ListFound(tree.nodes());
    std::string listing;
    for (const FoundEntry& entry : found)
        listing += FormatFound(entry) + "\n";
    scan.counts = RecoverFound(*controller, found, out.string());
    scan.listed = APFSLines(listing, scan.top);
    scan.notes = progress.notes();
    return scan;
}

// A complete scan of fixture `name` lists every file of its manifest and
// copies each out whole, but for those the manifest calls unreadable: they
// are copied in part or not at all.
void ExpectScannedAndCopiedOut(const std::string& name, uint32_t sectorSize) {
    SCOPED_TRACE(name);
    const auto image = APFSImage(name);
    ASSERT_FALSE(image.empty());
    APFSImageDevice device(image, sectorSize);
    TempDir out;
    const CompleteScan scan = ScanAndCopyOut(device, out / "files");
    const APFSManifest manifest = ReadAPFSManifest(name);
    EXPECT_EQ(scan.counts.failed + scan.counts.partly,
              static_cast<int>(manifest.unreadable.size()));
    ExpectListingMatches(scan.listed, scan.top, manifest, out / "files");
}

// A complete scan of the container fixture with `sector` unreadable, copied
// out into `out`; the disk is asked for that sector at most twice.
CompleteScan ScanContainerFailingAt(int64_t sector, const std::filesystem::path& out) {
    FailingSectorsDevice device(APFSImage("container").string(), 512, {sector});
    CompleteScan scan = ScanAndCopyOut(device, out);
    EXPECT_LE(device.TimesAsked(sector), 2);
    return scan;
}

// The container fixture's manifest, its `unknown` paths listed as existing:
// files whose state a scan cannot tell.
APFSManifest ContainerManifestWithUnknown(const std::set<std::string>& unknown) {
    APFSManifest manifest = ReadAPFSManifest("container");
    for (APFSFileEntry& file : manifest.files)
        file.deleted = file.deleted && unknown.count(file.path) == 0;
    return manifest;
}

TEST(APFSDeepScan, DiskOf4096ByteSectorsIsListedAndCopiedOut) {
    ExpectScannedAndCopiedOut("sector4096", 4096);
}

TEST(APFSDeepScan, ContainersWhoseFirstBlockIsLostAreReadFromTheirTrueStart) {
    // Each container's superblock copy in its checkpoint area names its own
    // block there; the object map confirms the start it gives.
    ExpectScannedAndCopiedOut("two_containers_block0_zeroed", 512);
    const auto image = APFSImage("two_containers_block0_zeroed");
    ASSERT_FALSE(image.empty());
    const APFSManifest manifest = ReadAPFSManifest("two_containers_block0_zeroed");
    APFSImageDevice device(image, 512);
    RecordingBuilder builder;
    auto scan = DeepScan(device, builder);
    CSearchedPartitionInfo* records[4] = {};
    ASSERT_EQ(scan->GetSearchedPartitionInfo(records, 4), 2);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<CSearchedPartitionInfo> record(records[i]);
        EXPECT_EQ(record->startSector, static_cast<uint64_t>(manifest.containers[i].start));
    }
}

TEST(APFSDeepScan, FilesWhoseExtentsAreLostOrOutsideTheContainerAreNeverCopiedOutWhole) {
    // Sparse files read their holes as zeros and are whole; a file that lost
    // an extent record, and one whose extent lies past the container's end,
    // are not (before: zeros and the next container's bytes, counted whole).
    ExpectScannedAndCopiedOut("extents_damaged", 512);
}

TEST(APFSDeepScan, ADeletedFileWhoseBlocksALiveFileTookIsNotCopiedWithItsBytes) {
    // The deleted photo's older extent names the first block of the live
    // beach.jpg (before: beach.jpg's first 1500 bytes, counted whole). The
    // other deleted file's blocks are free and it stays whole.
    ExpectScannedAndCopiedOut("deleted_space_reused", 512);
    const auto image = APFSImage("deleted_space_reused");
    ASSERT_FALSE(image.empty());
    APFSImageDevice device(image, 512);
    TempDir out;
    const CompleteScan scan = ScanAndCopyOut(device, out / "files");
    EXPECT_EQ(scan.counts.failedReasons,
              (std::map<std::string, int>{{"overwritten by newer data", 1}}));
    EXPECT_EQ(scan.counts.partly, 0);
}

// The container fixture's space manager lies in block 66 (sectors 528 to 535)
// and its one bitmap in block 21016 (sectors 168128 to 168135); the blocks of
// the two deleted files are free there. Where it cannot vouch for them, they
// are copied with their bytes and counted partly.
TEST(APFSDeepScan, DeletedFilesTheSpaceManagerCannotVouchForAreCopiedUnchecked) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    const APFSManifest manifest = ReadAPFSManifest("container");
    const struct {
        const char* what;
        int64_t unreadable;  // -1 for none
        bool everyBlockInUse;
        const char* note;
    } cases[] = {
        {"the space manager unreadable", 530, false, "APFS space manager at block 66 (sector 530)"},
        {"the bitmap unreadable", 168135, false,
         "APFS space manager bitmap at block 21016 (sector 168135)"},
        {"every block in use by the bitmap", -1, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        APFSImageDevice device(image, 512);
        if (c.unreadable >= 0)
            device.MakeUnreadable(c.unreadable);
        if (c.everyBlockInUse)
            device.Overlay(21016ull * apfs::kBlockSize,
                           std::vector<uint8_t>(apfs::kBlockSize, 0xFF));
        TempDir out;
        const CompleteScan scan = ScanAndCopyOut(device, out / "files");
        EXPECT_EQ(
            scan.counts.partlyReasons,
            (std::map<std::string, int>{{"could not be checked against the allocation map", 1}}));
        EXPECT_EQ(scan.counts.failed, 0);
        ExpectListingMatches(scan.listed, scan.top, manifest, out / "files");
        if (c.note != nullptr) {
            const std::string said =
                std::string(c.note) +
                " could not be read; the deleted files whose blocks it records are copied "
                "without being checked against it";
            EXPECT_EQ(std::count(scan.notes.begin(), scan.notes.end(), said), 1)
                << testing::PrintToString(scan.notes);
        }
        // Without the space manager itself, the end of the scan counts them.
        const std::string counted =
            "APFS space manager of Recovery Test_0 could not be read; 2 "
            "deleted files are copied without being checked against it";
        EXPECT_EQ(std::count(scan.notes.begin(), scan.notes.end(), counted),
                  c.unreadable == 530 ? 1 : 0)
            << testing::PrintToString(scan.notes);
    }
}

// In the container fixture, report.doc (object 20) has its extent in the live
// leaf (block 8192) and in the older leaf beside it (block 8193). With the
// live record turned into one of no known type, only the older leaf places
// its data: the bytes are still its own here, but nothing live says so.
TEST(APFSDeepScan, ALiveFileWhoseExtentsOnlyOlderNodesGiveIsAGuess) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    APFSImageDevice device(image, 512);
    constexpr uint64_t kLiveLeaf = 8192;
    std::vector<uint8_t> leaf(apfs::kBlockSize);
    ASSERT_TRUE(device.ReadSector(leaf.data(), kLiveLeaf * 8, 8));
    bool changed = false;
    for (const apfs::TableEntry& table : apfs::TableEntries(leaf.data(), {})) {
        apfs::FileExtent extent;
        if (apfs::RecordTypeOf(leaf.data(), table.entry) == apfs::RecordType::kFileExtent &&
            apfs::ParseFileExtent(leaf.data(), table.entry, extent) && extent.objectId == 20) {
            leaf[table.entry.keyOffset + 7] |= 0xF0;
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    Put64(leaf, 0, apfs::Fletcher64(leaf.data(), apfs::kBlockSize));
    device.Overlay(kLiveLeaf * apfs::kBlockSize, leaf);

    TempDir out;
    const CompleteScan scan = ScanAndCopyOut(device, out / "files");
    EXPECT_EQ(scan.counts.partlyReasons,
              (std::map<std::string, int>{{"its content cannot confirm where it lies", 1}}));
    EXPECT_EQ(scan.counts.failed, 0);
    ExpectListingMatches(scan.listed, scan.top, ReadAPFSManifest("container"), out / "files");
}

TEST(APFSDeepScan, ASuperblockCopyWhoseObjectMapIsLostMakesAContainerOnlyWhereItsPlaceSays) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    APFSImageDevice device(image, 512);
    // Block 0 and every object-map block gone: only the checkpoint copy's
    // place in its area confirms a start, the container's true one, never
    // the sector where the copy itself lies.
    device.Overlay(0, std::vector<uint8_t>(apfs::kBlockSize, 0));
    std::vector<uint8_t> block(apfs::kBlockSize);
    for (int64_t at = 1; at < device.GetTotalSectors() / 8; ++at) {
        ASSERT_TRUE(device.ReadSector(block.data(), at * 8, 8));
        const apfs::ObjectHeader header = apfs::ObjectHeader::Of(block.data());
        if (header.type == apfs::kTypeObjectMap && header.IsPhysical())
            device.Overlay(static_cast<uint64_t>(at) * apfs::kBlockSize,
                           std::vector<uint8_t>(apfs::kBlockSize, 0));
    }
    RecordingBuilder builder;
    auto scan = DeepScan(device, builder);
    size_t containers = 0;
    for (size_t i = 0; i < scan->ParserCount(); ++i) {
        if (scan->ParserAt(i)->BlockCount() == 0)
            continue;
        ++containers;
        EXPECT_EQ(scan->ParserAt(i)->StartSector(), 0u);
    }
    EXPECT_EQ(containers, 1u);
}

TEST(APFSDeepScan, AVolumeDamagedInTheNewestCheckpointIsReadFromAnOlderOne) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    APFSImageDevice device(image, 512);
    constexpr uint32_t kBlock = apfs::kBlockSize;
    auto read = [&](uint64_t block) {
        std::vector<uint8_t> bytes(kBlock);
        EXPECT_TRUE(device.ReadSector(bytes.data(), static_cast<int64_t>(block * 8), 8));
        return bytes;
    };
    auto write = [&](uint64_t block, std::vector<uint8_t> bytes) {
        Put64(bytes, 0, apfs::Fletcher64(bytes.data(), kBlock));
        device.Overlay(block * kBlock, bytes);
    };
    // A newer checkpoint: block 0 names a copy of the container's object map
    // whose root maps the volume to an empty block; the checkpoint area keeps
    // the older superblock with the original map.
    std::vector<uint8_t> superblock = read(0);
    const apfs::ContainerInfo info = apfs::ContainerInfo::Of(superblock.data());
    const uint64_t map = info.blockCount - 2;
    const uint64_t root = info.blockCount - 3;
    const uint64_t damagedVolume = info.blockCount - 4;
    ASSERT_EQ(read(damagedVolume), std::vector<uint8_t>(kBlock, 0));
    std::vector<uint8_t> newMap = read(info.omapOid);
    std::vector<uint8_t> newRoot = read(apfs::Read64(newMap.data() + apfs::kOmapTreeOid));
    Put64(newMap, 8, map);
    Put64(newMap, 16, info.xid + 1);
    Put64(newMap, apfs::kOmapTreeOid, root);
    Put64(newRoot, 8, root);
    Put64(newRoot, 16, info.xid + 1);
    const uint16_t tableStart = apfs::kNodeTable + apfs::Read16(newRoot.data() + 40);
    const uint16_t valueOffset = apfs::Read16(newRoot.data() + tableStart + 2);
    Put64(newRoot, kBlock - apfs::kNodeInfoSize - valueOffset + 8, damagedVolume);
    Put64(superblock, 16, info.xid + 1);
    Put64(superblock, apfs::kNxOmapOid, map);
    write(map, newMap);
    write(root, newRoot);
    write(0, superblock);

    RecordingBuilder builder;
    auto scan = DeepScan(device, builder);
    const ReportedNode* live = Named(builder, "report.doc");
    const ReportedNode* gone = Named(builder, "deleted photo.jpg");
    ASSERT_NE(live, nullptr);
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(live->deleted);
    EXPECT_TRUE(gone->deleted);
}

TEST(APFSDeepScan, TheShortLastPieceOfADeviceIsRead) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    // The device ends 3 sectors after block 8200, inside a 64 KiB group:
    // the leaves that still hold the files lie just before. The tree's root
    // lies past the device's end, so no file is known to be gone: each is
    // listed as existing, of unknown state.
    APFSImageDevice device(image, 512, 8200 * 8 + 3);
    RecordingBuilder builder;
    auto scan = DeepScan(device, builder);
    const ReportedNode* photo = Named(builder, "deleted photo.jpg");
    ASSERT_NE(photo, nullptr);
    EXPECT_FALSE(photo->deleted);
    EXPECT_TRUE(photo->stateUnknown);
}

TEST(APFSDeepScan, ContainersAreFoundAtAnySectorAndKeepTheirStart) {
    const auto image = APFSImage("mbr_two_containers");
    ASSERT_FALSE(image.empty());
    const APFSManifest manifest = ReadAPFSManifest("mbr_two_containers");
    APFSImageDevice device(image, 512);
    RecordingBuilder builder;
    auto scan = DeepScan(device, builder);
    EXPECT_EQ(builder.searcherInfo,
              (std::vector<std::pair<_tagSearcherType, long long>>{{SEARCHER_APFS, 2}}));
    EXPECT_EQ(builder.flashBuilds, 1);

    CSearchedPartitionInfo* records[4] = {};
    ASSERT_EQ(scan->GetSearchedPartitionInfo(records, 4), 2);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<CSearchedPartitionInfo> record(records[i]);
        EXPECT_EQ(record->partitionIndex, i);
        EXPECT_EQ(record->fileSystemType, FILE_SYSTEM_APFS);
        EXPECT_EQ(record->startSector, static_cast<uint64_t>(manifest.containers[i].start));
        EXPECT_EQ(record->firstDataSector, record->startSector);
        EXPECT_EQ(record->totalSectors, static_cast<uint64_t>(manifest.containers[i].sectors));
        EXPECT_EQ(record->sectorsPerCluster, 1u);
    }
    // The second container is live: only the files left out of its tree are deleted.
    const ReportedNode* top = Named(builder, "Second_1");
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->deleted);
    EXPECT_EQ(top->parent, 2);
    int deleted = 0;
    for (const ReportedNode& node : builder.nodes)
        deleted += node.deleted ? 1 : 0;
    EXPECT_EQ(deleted, 4);
}

TEST(APFSDeepScan, AVolumeWhoseContainerSuperblocksAreLostKeepsItsContainersStart) {
    const auto image = APFSImage("mbr_two_containers");
    ASSERT_FALSE(image.empty());
    const APFSManifest manifest = ReadAPFSManifest("mbr_two_containers");
    APFSImageDevice device(image, 512);
    // Block 0 and the checkpoint area (blocks 1 to 64) of the first container gone.
    device.Overlay(static_cast<uint64_t>(manifest.containers[0].start) * 512,
                   std::vector<uint8_t>(65 * apfs::kBlockSize, 0));
    RecordingBuilder builder;
    auto scan = DeepScan(device, builder);
    CSearchedPartitionInfo* records[4] = {};
    ASSERT_EQ(scan->GetSearchedPartitionInfo(records, 4), 2);
    std::unique_ptr<CSearchedPartitionInfo> lone(records[0]);
    std::unique_ptr<CSearchedPartitionInfo> second(records[1]);
    EXPECT_EQ(lone->startSector, static_cast<uint64_t>(manifest.containers[0].start));
    EXPECT_EQ(second->startSector, static_cast<uint64_t>(manifest.containers[1].start));
    EXPECT_EQ(second->partitionIndex, 1);
    const ReportedNode* readme = Named(builder, "readme.txt");
    ASSERT_NE(readme, nullptr);
    EXPECT_FALSE(readme->deleted);
    EXPECT_NE(Named(builder, "Second_1"), nullptr);
}

TEST(APFSDeepScan, TwoScansReportTheSameNodesInTheSameOrder) {
    const auto image = APFSImage("mbr_two_containers");
    ASSERT_FALSE(image.empty());
    APFSImageDevice device(image, 512);
    RecordingBuilder first;
    RecordingBuilder second;
    auto scan1 = DeepScan(device, first);
    // Another allocation pattern for the second scan's nodes.
    std::vector<std::unique_ptr<char[]>> ballast;
    for (int i = 0; i < 1000; ++i)
        ballast.emplace_back(new char[64 + i]);
    auto scan2 = DeepScan(device, second);
    ASSERT_FALSE(first.nodes.empty());
    EXPECT_EQ(first.nodes, second.nodes);
}

// The cache tells which sectors are zeros; the scan passes over them (and
// over pieces of nothing else) without a look, and finds exactly what it
// finds looking at every sector. The containers' superblocks follow zeros.
TEST(APFSDeepScan, ZeroSectorsTheCacheMarksChangeNothingFound) {
    struct Case {
        const char* image;
        uint32_t sectorSize;
        int64_t sectors;  // -1: the whole image
        long long blockSectors;
    } cases[] = {
        {"mbr_two_containers", 512, -1, 8192},            // containers at odd sectors
        {"two_containers_block0_zeroed", 512, -1, 8192},  // starts told by object maps
        {"sector4096", 4096, -1, 1024},                   // sectors of 4 KiB
        {"container", 512, 8200 * 8 + 3, 1000},           // blocks end anywhere, as the device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " in " << c.sectorSize << "-byte sectors, "
                                        << c.blockSectors << " a block");
        const auto image = APFSImage(c.image);
        ASSERT_FALSE(image.empty());
        APFSImageDevice device(image, c.sectorSize, c.sectors);
        RecordingBuilder every;
        auto everyScan = DeepScan(device, every);

        APFSImageDevice inner(image, c.sectorSize, c.sectors);
        CStorageDeviceWithCache cache(&inner);
        RecordingBuilder cached;
        auto cachedScan = DeepScanThroughCache(cache, c.blockSectors, cached);

        ASSERT_FALSE(every.nodes.empty());
        EXPECT_EQ(cached.nodes, every.nodes);
        EXPECT_EQ(Containers(*cachedScan), Containers(*everyScan));
    }
}

// Unreadable sectors of file data, in blocks that hold the container's
// superblocks, object maps and trees, change nothing found.
TEST(APFSDeepScan, AnUnreadableDataSectorInTheBlockLosesNothing) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    const std::vector<uint8_t> bytes = FailingSectorsDevice::FileBytes(image.string());
    constexpr long long kBlockSectors = 8192;
    // The middle sector of 4 KiB blocks of data: not zeros, no object.
    std::vector<int64_t> data;
    for (size_t at = 0; at + 4096 <= bytes.size(); at += 4096) {
        const uint8_t* block = bytes.data() + at;
        if (std::any_of(block, block + 4096, [](uint8_t b) { return b != 0; }) &&
            !apfs::IsPlausibleAPFSObject(block) && !apfs::HasValidChecksum(block, 4096))
            data.push_back(static_cast<int64_t>(at / 512 + 4));
    }
    ASSERT_GE(data.size(), 3u);
    auto found = [&bytes](std::set<int64_t> failing) {
        FailingSectorsDevice inner(bytes, 512, std::move(failing));
        CStorageDeviceWithCache cache(&inner);
        RecordingBuilder builder;
        auto scan = DeepScanThroughCache(cache, kBlockSectors, builder);
        EXPECT_FALSE(builder.nodes.empty());
        return std::make_pair(builder.nodes, Containers(*scan));
    };
    // Far apart: each in a block of its own.
    EXPECT_EQ(found({data.front(), data[data.size() / 2], data.back()}), found({}));
}

TEST(APFSDeepScan, ADeviceWithoutAPFSLeavesTheBuilderAlone) {
    TempDir dir;
    WriteFile(dir / "zeros", std::vector<uint8_t>(1 << 20, 0));
    APFSImageDevice device(dir / "zeros", 512);
    RecordingBuilder builder;
    auto scan = DeepScan(device, builder);
    EXPECT_TRUE(builder.searcherInfo.empty());
    EXPECT_EQ(builder.flashBuilds, 0);
    CSearchedPartitionInfo* records[1] = {};
    EXPECT_EQ(scan->GetSearchedPartitionInfo(records, 1), 0);
}

TEST(APFSDeepScan, ANodeIsReportedOnceAndAnUnfinishedScanBuildsNothing) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    APFSImageDevice device(image, 512);
    RecordingBuilder builder;
    APFSDeepScan scan;
    scan.SetDevice(&device);
    scan.SetDirecotryTreeBuilder(&builder);
    scan.AnalyzeBlock(0, 8192);
    const size_t reported = builder.nodes.size();
    ASSERT_GT(reported, 0u);
    APFSFileNode node;
    node.SetDisplayName("x");
    scan.OnFileFound(&node);
    scan.OnFileFound(&node);
    EXPECT_EQ(builder.nodes.size(), reported + 1);
    scan.EndSearch(0);
    EXPECT_EQ(builder.flashBuilds, 0);
}

// Random bytes over the structures a scan reads first: the container
// superblock, the object maps and the tree nodes.
TEST(APFSDeepScan, DamagedStructuresEndTheScanCleanly) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    const std::vector<uint64_t> blocks = {0,     1,     2,    20000, 20001, 20002, 20003,
                                          20004, 20005, 8192, 8193,  8194,  8195};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        APFSImageDevice device(image, 512, 24000 * 8);
        for (uint64_t block : blocks) {
            // Headers stay plausible now and then, so that the damage is read.
            const size_t from = seed % 2 ? 32 : 0;
            std::vector<uint8_t> noise(apfs::kBlockSize - from);
            for (uint8_t& byte : noise)
                byte = static_cast<uint8_t>(random() % (seed % 3 ? 256 : 4));
            device.Overlay(block * apfs::kBlockSize + from, noise);
        }
        RecordingBuilder builder;
        auto scan = DeepScan(device, builder);
        CSearchedPartitionInfo* records[8] = {};
        const int count = scan->GetSearchedPartitionInfo(records, 8);
        for (int i = 0; i < count; ++i)
            delete records[i];
    }
}

// What the APFS search could not read reaches the scan's progress sink, as
// harbex-scan and the window show it.
TEST(APFSDeepScan, ACompleteScanSaysWhatItCouldNotRead) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    // The first sector of the live tree's root.
    FailingSectorsDevice device(image.string(), 512, {160040});
    TempDir out;
    const CompleteScan scan = ScanAndCopyOut(device, out / "files");
    EXPECT_TRUE(std::any_of(scan.notes.begin(), scan.notes.end(), [](const std::string& note) {
        return note.rfind(
                   "APFS file-system tree node at block 20005 (sector 160040) could not be "
                   "read in part",
                   0) == 0;
    })) << testing::PrintToString(scan.notes);
}

// The container fixture's live file-system tree: its root (block 20005,
// sectors 160040 to 160047) names one leaf (block 8192, sectors 65536 to
// 65543); an older leaf beside it (block 8193, sectors 65544 to 65551) still
// holds every file, the two deleted ones too. A sector of a tree node that
// cannot be read costs the records in it and no more; a file that only the
// older leaf holds is deleted where the live tree was read, and of unknown
// state (listed as existing, its copy counted partly) where it was not.
TEST(APFSDeepScan, AnUnreadableSectorOfATreeNodeCostsOnlyTheRecordsInIt) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    const struct {
        const char* what;
        int64_t sector;
        std::set<std::string> unknown;  // paths of unknown state
        const char* note;
    } cases[] = {
        {"the older leaf, a middle sector", 65548, {}, nullptr},
        // Lost with it: the records of /Photos (its inode and entries), of
        // /Photos/.hidden and /Photos/2023, and /Photos/2023/beach.jpg's entry
        // and inode; the live leaf's other records still tell that neither
        // deleted file is there.
        {"the live leaf, a middle sector",
         65540,
         {"/Photos/.hidden", "/Photos/2023"},
         "APFS file-system tree of Recovery Test_0 could not be read in full; 2 files and "
         "folders that only older tree nodes hold may still exist"},
        // Its second sector holds the keys of 25 records, from the long
        // name's entry to /Photos/.hidden's extent: nothing tells what lay
        // between the keys around them, so every file that only the older
        // leaf holds there is of unknown state; /Photos/2023/deleted
        // photo.jpg's keys lie past them and it is still known to be gone.
        {"the live leaf, a sector of its keys",
         65537,
         {"/Documents", "/Documents/Old letters", "/Photos", "/Documents/report.doc",
          "/Documents/deleted note.txt", "/Documents/Old letters/to the bank.txt",
          "/Photos/.hidden", "/" + std::string(251, 'L') + ".txt"},
         "APFS file-system tree of Recovery Test_0 could not be read in full; 8 files and "
         "folders"},
        {"the root, the sector naming its leaf",
         160047,
         {"/Documents/deleted note.txt", "/Photos/2023/deleted photo.jpg"},
         "APFS file-system tree of Recovery Test_0 could not be read in full; 2 files and "
         "folders"},
        {"the root, its header",
         160040,
         {"/Documents/deleted note.txt", "/Photos/2023/deleted photo.jpg"},
         "APFS file-system tree of Recovery Test_0 could not be read in full; 2 files and "
         "folders"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        const CompleteScan scan = ScanContainerFailingAt(c.sector, out / "files");
        const APFSManifest manifest = ContainerManifestWithUnknown(c.unknown);
        int unknownFiles = 0;
        // A picture that decodes to its exact size proves its own blocks.
        for (const APFSFileEntry& file : manifest.files) {
            unknownFiles +=
                !file.directory && c.unknown.count(file.path) != 0 && !file.path.ends_with(".jpg")
                    ? 1
                    : 0;
        }
        ExpectListingMatches(scan.listed, scan.top, manifest, out / "files");
        EXPECT_EQ(scan.counts.failed, 0);
        EXPECT_EQ(scan.counts.partly, unknownFiles);
        if (unknownFiles != 0) {
            EXPECT_EQ(
                scan.counts.partlyReasons.at("could not be checked against the allocation map"),
                unknownFiles);
        }
        const auto said = [&](const std::string& text) {
            return std::any_of(scan.notes.begin(), scan.notes.end(), [&](const std::string& note) {
                return note.find(text) != std::string::npos;
            });
        };
        if (c.note != nullptr) {
            EXPECT_TRUE(said(c.note)) << testing::PrintToString(scan.notes);
        }
    }
}

// The container fixture with one sector unreadable in each structure a scan
// reads: the container's object map node (block 20001), the volume
// superblock (20002), the volume's object map (20003) and its node (20004),
// a leaf of the file-system tree (8192), an older leaf beside it that only
// the scan of every block meets (8193), the space manager's bitmap (21016),
// and, for comparison, beach.jpg's data. Each structure is named once, by
// what it is, with its sector; what older checkpoints and the tree nodes the
// scan meets still hold is listed, and no file is counted whole over blocks
// that could not be read or checked.
TEST(APFSDeepScan, EachUnreadableStructureIsNamedOnceAndCostsOnlyWhatItHeld) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    const std::string unchecked = "could not be checked against the allocation map";
    const struct {
        const char* what;
        int64_t sector;
        const char* note;                // null: no structure is named
        std::set<std::string> unknown;   // paths of unknown state, listed as existing
        std::set<std::string> notWhole;  // paths whose copies lack bytes
        std::map<std::string, int> partly;
    } cases[] = {
        {"the container's object map node",
         160009,
         "APFS object map node at block 20001 (sector 160009) could not be read; ",
         {},
         {},
         {}},
        {"the volume superblock",
         160016,
         "APFS volume superblock at block 20002 (sector 160016) could not be read; ",
         {},
         {},
         {}},
        {"the volume's object map",
         160024,
         "APFS volume object map at block 20003 (sector 160024) could not be read; ",
         {},
         {},
         {}},
        {"the volume's object map node",
         160035,
         "APFS object map node at block 20004 (sector 160035) could not be read in part; ",
         {},
         {},
         {}},
        {"a leaf of the file-system tree",
         65540,
         "APFS file-system tree node at block 8192 (sector 65540) could not be read in part; ",
         {"/Photos/.hidden", "/Photos/2023"},
         {},
         {{unchecked, 1}}},
        {"an older leaf the scan meets",
         65548,
         "APFS file-system tree node at block 8193 (sector 65548) could not be read in part; ",
         {},
         {},
         {}},
        {"the space manager's bitmap",
         168135,
         "APFS space manager bitmap at block 21016 (sector 168135) could not be read; ",
         {},
         {},
         {{unchecked, 1}}},
        {"file data",
         131161,
         nullptr,
         {},
         {"/Photos/2023/beach.jpg"},
         {{"parts could not be read from the source (left as zeros)", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        const CompleteScan scan = ScanContainerFailingAt(c.sector, out / "files");
        APFSManifest manifest = ContainerManifestWithUnknown(c.unknown);
        manifest.unreadable = c.notWhole;
        ExpectListingMatches(scan.listed, scan.top, manifest, out / "files");
        EXPECT_EQ(scan.counts.partlyReasons, c.partly);
        EXPECT_EQ(scan.counts.failed, 0);
        const std::string where = "(sector " + std::to_string(c.sector) + ")";
        std::vector<std::string> named;
        std::copy_if(
            scan.notes.begin(), scan.notes.end(), std::back_inserter(named),
            [&](const std::string& note) { return note.find(where) != std::string::npos; });
        ASSERT_EQ(named.size(), c.note != nullptr ? 1u : 0u) << testing::PrintToString(scan.notes);
        if (c.note != nullptr) {
            EXPECT_EQ(named.front().rfind(c.note, 0), 0u) << named.front();
        }
    }
}

// The container's object map, alone or with block 0 (the newest superblock),
// unreadable, zeroed or overwritten: a map that reads but fails its checks
// is as lost as one that cannot be read. The superblock's copy in the
// checkpoint area confirms where the container begins, the map is named
// once, and the tree nodes the scan meets give every file, the deleted ones
// too, each copied whole.
TEST(APFSDeepScan, ALostContainerObjectMapIsPassedOverHoweverItWasLost) {
    const auto image = APFSImage("container");
    ASSERT_FALSE(image.empty());
    const std::vector<uint8_t> sound = FailingSectorsDevice::FileBytes(image.string());
    ASSERT_FALSE(sound.empty());
    constexpr uint64_t kMapBlock = 20000;
    ASSERT_TRUE(apfs::IsObjectMapAt(sound.data() + kMapBlock * apfs::kBlockSize, kMapBlock));
    enum class Damage { kUnreadable, kZeroed, kRandom };
    const struct {
        const char* what;
        std::vector<uint64_t> blocks;
    } structures[] = {{"the object map", {kMapBlock}},
                      {"block 0 and the object map", {0, kMapBlock}}};
    std::mt19937 random(20261215);
    for (const auto& structure : structures) {
        for (const Damage damage : {Damage::kUnreadable, Damage::kZeroed, Damage::kRandom}) {
            SCOPED_TRACE(std::string(structure.what) + " " +
                         (damage == Damage::kUnreadable ? "unreadable"
                          : damage == Damage::kZeroed   ? "zeroed"
                                                        : "random"));
            std::vector<uint8_t> bytes = sound;
            std::set<int64_t> failing;
            for (const uint64_t block : structure.blocks) {
                uint8_t* at = bytes.data() + block * apfs::kBlockSize;
                if (damage == Damage::kUnreadable)
                    failing.insert(static_cast<int64_t>(block * 8));
                else if (damage == Damage::kZeroed)
                    std::fill(at, at + apfs::kBlockSize, 0);
                else
                    std::generate(at, at + apfs::kBlockSize, [&] { return uint8_t(random()); });
            }
            FailingSectorsDevice device(std::move(bytes), 512, failing);
            TempDir out;
            const CompleteScan scan = ScanAndCopyOut(device, out / "files");
            ExpectListingMatches(scan.listed, scan.top, ReadAPFSManifest("container"),
                                 out / "files");
            EXPECT_EQ(scan.counts.partly, 0);
            EXPECT_EQ(scan.counts.failed, 0);
            const std::string map = "APFS container object map at block 20000 (sector 160000) ";
            std::vector<std::string> named;
            std::copy_if(scan.notes.begin(), scan.notes.end(), std::back_inserter(named),
                         [&](const std::string& note) { return note.rfind(map, 0) == 0; });
            ASSERT_EQ(named.size(), 1u) << testing::PrintToString(scan.notes);
            EXPECT_EQ(named.front(),
                      map +
                          (damage == Damage::kUnreadable ? "could not be read"
                                                         : "reads but fails its checks") +
                          "; what it held there is looked for in older checkpoints and in the "
                          "tree nodes the scan meets");
        }
    }
}

}  // namespace
}  // namespace harbex::test
