// The open volume: byte reads on any sector size, fork readers with overflow
// extents, file nodes from catalog records, and the quick listing.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "DataRunList.h"
#include "HFSPlusBTreeOptions.h"
#include "HFSPlusFileNode.h"
#include "HFSPlusProgress.h"
#include "HFSPlusRawfile.h"
#include "HFSPlusTestTrees.h"
#include "HFSPlusVolume.h"

using namespace harbex::test;

namespace {

constexpr uint32_t kFileId = 77;

// A data fork of eight one-block extents and `total` blocks in all.
HFSPlusForkData EightExtentFork(uint32_t total) {
    HFSPlusForkData fork{};
    fork.totalBlocks = total;
    fork.logicalSize = uint64_t{total} * 512;
    for (uint32_t i = 0; i < 8; ++i)
        fork.extents[i] = {10 + 2 * i, 1};
    return fork;
}

// Walks the list with GetFirst and then GetNext until either returns null, copying each run; a
// null list gives an empty vector, so callers can count runs without checking the list first.
std::vector<DataRun> Runs(IDataRunList* list) {
    std::vector<DataRun> runs;
    for (DataRun* run = list ? list->GetFirst() : nullptr; run; run = list->GetNext())
        runs.push_back(*run);
    return runs;
}

// A converted catalog key and file record for `fork`.
struct FileRecord {
    HFSPlusCatalogKey key{};
    HFSPlusCatalogFile file{};
    FileRecord(uint32_t id, const HFSPlusForkData& fork) {
        // The key length counts parentID (4 bytes) and the name's length field (2 bytes), then one
        // UTF-16 character of 2 bytes for the one-letter name.
        key.keyLength = 6 + 2;
        key.parentID = 2;
        key.nodeName.length = 1;
        key.nodeName.unicode[0] = 'f';
        file.recordType = kHFSPlusFileRecord;
        file.fileID = id;
        file.createDate = 1;
        file.dataFork = fork;
    }
    // Both views reinterpret the member structs in place, so the pointers are only valid while
    // this FileRecord lives.
    const BTKey* Key() const { return reinterpret_cast<const BTKey*>(&key); }
    const HFSPlusCatalogRecord* Record() const {
        return reinterpret_cast<const HFSPlusCatalogRecord*>(&file);
    }
};

}  // namespace

TEST(VolumeRead, AnyRangeOnAnySectorSize) {
    const Bytes& image = HFSPlusImage("hfsplus_2048");
    // Sectors larger than any fixed bounce buffer.
    for (uint32_t sectorSize : {512u, 4096u, 16384u}) {
        SCOPED_TRACE(sectorSize);
        HFSPlusMemoryDevice device(image, sectorSize);
        CHFSPlusVolume volume(&device, false);
        ASSERT_EQ(volume.GetLastError(), 0u);
        // The cases cover a one-byte read, a read crossing a 1024-byte boundary, a read far longer
        // than any sector size tried, and a zero-length read, which must return 0 and write
        // nothing.
        for (const auto& [offset, length] : std::vector<std::pair<uint64_t, uint64_t>>{
                 {0, 1}, {1023, 3}, {511, 40000}, {12345, 0}}) {
            Bytes got(length + 1, 0xEE);
            EXPECT_EQ(volume.Read(offset, got.data(), length), length);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + length, image.begin() + offset));
            // The byte after the requested range keeps its 0xEE fill, so Read wrote no more than
            // `length` bytes.
            EXPECT_EQ(got[length], 0xEE);
        }
        RecordingBuilder builder;
        CHFSPlusQuickFileSystemSearchProgress progress(nullptr, true);
        EXPECT_EQ(volume.QuickSearchFiles(&builder, &progress), 0u);
        // All three sector sizes must list the same 1514 nodes.
        EXPECT_EQ(builder.nodes.size(), 1507u + 6u + 1u);  // files, folders, the root
    }
}

TEST(VolumeRead, ShortDeviceReadsAnswerWhatWasRead) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_512"), 512);
    CHFSPlusVolume volume(&device, false);
    device.failFrom = 10;
    Bytes got(4096);
    // The read starts 100 bytes into sector 8, so 412 is 512 - 100, the tail of that sector; the
    // call returns that count and reports the failure through GetLastError rather than returning
    // 0.
    EXPECT_EQ(volume.Read(512 * 8 + 100, got.data(), 4096), 412u);
    EXPECT_TRUE(IsFailure(volume.GetLastError()));
}

TEST(ForkReader, OverflowExtentsCompleteTheFork) {
    Bytes image = HFSPlusImage("hfsplus_512");
    // One overflow record for the data fork, starting at fork block 8, adds four 3-block extents,
    // so 8 + 4 × 3 = 20 blocks, matching the fork's totalBlocks.
    InstallExtentsLeaf(image, {ExtentsRecord(0, kFileId, 8, {{40, 3}, {50, 3}, {60, 3}, {70, 3}})});
    HFSPlusMemoryDevice device(image, 512);
    CHFSPlusVolume volume(&device, false);
    ASSERT_EQ(volume.GetLastError(), 0u);
    const HFSPlusForkData fork = EightExtentFork(20);
    CHFSPlusRawfile file(&volume, kFileId, fork);
    EXPECT_EQ(file.GetLastError(), 0u);
    EXPECT_EQ(file.GetListedBytes(), 20u * 512);
    // Bytes 8 x 512 on lie in block 40 of the volume.
    Bytes got(700);
    // The read starts 100 bytes before fork block 8, so its first 100 bytes come from the last
    // inline extent (volume block 24 = 10 + 2 × 7) and the remaining 600 from the first overflow
    // extent.
    EXPECT_EQ(file.Read(8 * 512 - 100, got.data(), got.size()), got.size());
    EXPECT_TRUE(std::equal(got.begin() + 100, got.end(), image.begin() + 40 * 512));
    // Block 71 lies in the overflow extent {70, 3}, which covers 70 to 72; block 80 lies in none
    // of the fork's extents.
    EXPECT_EQ(volume.IsBelongToFile(kFileId, fork, 71 * 512), 1);
    EXPECT_EQ(volume.IsBelongToFile(kFileId, fork, 80 * 512), 0);

    FileRecord record(kFileId, fork);
    CHFSPlusFileNode node(&volume, record.Key(), record.Record(), 0);
    // The node's run list holds the 8 inline extents plus the 4 from the overflow record.
    EXPECT_EQ(Runs(node.GetDataRunList()).size(), 12u);
}

TEST(ForkReader, AnOverflowRecordAddingNoBlocksEndsTheLookups) {
    Bytes image = HFSPlusImage("hfsplus_512");
    // The overflow record at fork block 8 has no extents, so it leaves the fork 12 blocks short of
    // its 20.
    InstallExtentsLeaf(image, {ExtentsRecord(0, kFileId, 8, {})});
    HFSPlusMemoryDevice device(image, 512);
    CHFSPlusVolume volume(&device, false);
    ASSERT_EQ(volume.GetLastError(), 0u);
    const HFSPlusForkData fork = EightExtentFork(20);
    CHFSPlusRawfile file(&volume, kFileId, fork);
    // The reader flags the shortfall as a failure instead of looking for more overflow records.
    EXPECT_TRUE(IsFailure(file.GetLastError()));
    // The test requires that the volume claims no block for this fork beyond the ones its extents
    // list.
    EXPECT_EQ(volume.IsBelongToFile(kFileId, fork, 99 * 512), 0);
    FileRecord record(kFileId, fork);
    CHFSPlusFileNode node(&volume, record.Key(), record.Record(), 0);
    // Only the inline extents appear; the empty record adds no run.
    EXPECT_EQ(Runs(node.GetDataRunList()).size(), 8u);
}

TEST(ForkReader, JournalKeptOverflowRecordsStandInForDeletedOnes) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_512"), 512);
    CHFSPlusVolume volume(&device, false);
    HFSPlusDeletedRecord kept;
    kept.key.reset(new unsigned char[sizeof(HFSPlusExtentKey)]);
    // The key holds a key length of 10, the data fork type, a pad byte, the file ID and start
    // block 8, so it names the overflow record that would continue this fork after its 8 inline
    // blocks.
    const HFSPlusExtentKey key{10, kHFSDataForkType, 0, kFileId, 8};
    std::memcpy(kept.key.get(), &key, sizeof(key));
    kept.record.reset(new unsigned char[sizeof(HFSPlusExtentRecord)]());
    HFSPlusExtentRecord extents{};
    // One extent of 12 blocks brings the fork to 8 + 12 = 20 blocks, its totalBlocks.
    extents[0] = {90, 12};
    std::memcpy(kept.record.get(), extents, sizeof(extents));
    // Only the volume's deleted-extents list holds this record; the extents tree of the image has
    // none for the file.
    volume.DeletedExtents().push_front(std::move(kept));

    FileRecord record(kFileId, EightExtentFork(20));
    // A file still listed: its blocks, which live files of the image use,
    // are its own.
    CHFSPlusFileNode node(&volume, record.Key(), record.Record(), 0);
    const std::vector<DataRun> runs = Runs(node.GetDataRunList());
    // The journal-kept extent becomes a ninth run after the 8 inline ones.
    ASSERT_EQ(runs.size(), 9u);
    EXPECT_EQ(runs.back().firstCluster, 90);
    EXPECT_EQ(runs.back().clusterCount, 12u);
}

TEST(FileNodes, TakeWhatTheirRecordSays) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_512"), 512);
    CHFSPlusVolume volume(&device, false);

    // A file without logical size: its blocks times the volume's block size.
    HFSPlusForkData threeBlocks{};
    threeBlocks.totalBlocks = 3;
    threeBlocks.extents[0] = {20, 3};
    FileRecord sized(30, threeBlocks);
    sized.file.contentModDate = 1;
    CHFSPlusFileNode file(&volume, sized.Key(), sized.Record(), 1);
    // With logicalSize 0 the size comes from totalBlocks: 3 × 512 = 1536.
    EXPECT_EQ(file.GetFileSize(), 3 * 512);
    EXPECT_EQ(file.GetCurrentNodeID(), 30);
    EXPECT_EQ(file.GetParentNodeID(), 2);
    EXPECT_STREQ(file.GetFileName(), "f");
    EXPECT_EQ(file.GetModificationTime(), 95616288010000000ull);
    // The last constructor argument is what IsDeleted reports: 1 here, 0 for the root folder
    // below.
    EXPECT_TRUE(file.IsDeleted());
    EXPECT_FALSE(file.IsDirectory());

    FileRecord alias(31, threeBlocks);
    alias.file.userInfo.fileType = 0x66647270;
    // Setting this file type alone makes the node report itself as a directory.
    EXPECT_TRUE(CHFSPlusFileNode(&volume, alias.Key(), alias.Record(), 0).IsDirectory());

    HFSPlusCatalogFolder folder{};
    folder.recordType = kHFSPlusFolderRecord;
    folder.folderID = kHFSRootFolderID;
    const auto* asRecord = reinterpret_cast<const HFSPlusCatalogRecord*>(&folder);
    // A folder record is built here with a file's key; its ID comes from folderID, not from the
    // key.
    CHFSPlusFileNode root(&volume, sized.Key(), asRecord, 1);
    EXPECT_EQ(root.GetCurrentNodeID(), 2);
    EXPECT_FALSE(root.IsDeleted());
    folder.folderID = kHFSRootParentID;
    // For kHFSRootParentID the node reports -1 as its ID.
    EXPECT_EQ(CHFSPlusFileNode(&volume, sized.Key(), asRecord, 0).GetCurrentNodeID(), -1);
}

// Blocks of a file the journal still knows that the allocation file gives to
// others hold newer data; a size past the volume is cut to the file's blocks.
TEST(FileNodes, DeletedFilesLoseTheBlocksNowInUseAndSizesStayWithinTheVolume) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_512"), 512);
    CHFSPlusVolume volume(&device, false);
    // These are the run values the node uses in place of a block number, for a block now used by
    // others and for a length it cannot place.
    const int64_t overwritten = kOverwrittenDataRun;
    const int64_t unknown = kUnknownDataRun;
    struct Case {
        const char* what;
        int deleted;
        uint64_t logicalSize;
        int64_t listedSize;
        std::vector<std::pair<int64_t, uint64_t>> runs;
    } cases[] = {
        // Blocks 338 and 339 are free in the image, block 10 is a live file's.
        {"deleted", 1, 3 * 512, 3 * 512, {{338, 2}, {overwritten, 1}}},
        {"live", 0, 3 * 512, 3 * 512, {{338, 2}, {10, 1}}},
        {"a petabyte claimed", 0, uint64_t{1} << 50, 3 * 512, {{338, 2}, {10, 1}, {unknown, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HFSPlusForkData fork{};
        fork.totalBlocks = 3;
        fork.logicalSize = c.logicalSize;
        // The fork's two extents: blocks 338 and 339, free in the image, and block 10, which a
        // live file uses.
        fork.extents[0] = {338, 2};
        fork.extents[1] = {10, 1};
        FileRecord record(kFileId, fork);
        CHFSPlusFileNode node(&volume, record.Key(), record.Record(), c.deleted);
        EXPECT_EQ(node.GetFileSize(), c.listedSize);
        std::vector<std::pair<int64_t, uint64_t>> runs;
        for (const DataRun& run : Runs(node.GetDataRunList()))
            runs.emplace_back(run.firstCluster, run.firstCluster == unknown ? 0 : run.clusterCount);
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(DamagedTrees, ABadExtentsTreeHeaderCostsOnlyTheFilesNeedingOverflowExtents) {
    Bytes image = HFSPlusImage("hfsplus_512");
    InstallExtentsLeaf(image, {ExtentsRecord(0, kFileId, 8, {{40, 3}, {50, 3}, {60, 3}, {70, 3}})});
    // 192 is the offset of the extents-overflow file's fork data in the HFS+ volume header.
    const ForkPlace extents = ForkOf(image, 192);
    // Byte 8 of a B-tree node descriptor is its kind, so the header node no longer reads as one.
    image[extents.firstByte + 8] = 0;  // the header node's kind
    HFSPlusMemoryDevice device(image, 512);
    CHFSPlusVolume volume(&device, false);
    // The volume still opens without error; the damage shows only in GetDamagedTrees.
    ASSERT_EQ(volume.GetLastError(), 0u);
    EXPECT_EQ(volume.GetDamagedTrees(), CHFSPlusVolume::kExtentsTreeDamaged);
    // The fork stops where the overflow extents would have gone on: a short read.
    FileRecord record(kFileId, EightExtentFork(20));
    CHFSPlusFileNode node(&volume, record.Key(), record.Record(), 0);
    // Without a usable extents tree the fork stops after its 8 inline extents.
    EXPECT_EQ(Runs(node.GetDataRunList()).size(), 8u);
}

TEST(DamagedTrees, TheCatalogAnswersThroughItsLeafLinksOrSaysItCannot) {
    const uint32_t rootFolderId = 2;
    // An ID not used by any catalog record of these images.
    const uint32_t unusedId = 0x7FFFFFF0;
    struct Case {
        const char* image;
        bool firstLeafZeroed;
        CHFSPlusVolume::CatalogAnswer root;
        CHFSPlusVolume::CatalogAnswer unused;
    };
    using Answer = CHFSPlusVolume::CatalogAnswer;
    // With a damaged index the catalog still answers by walking its leaf chain; with the first
    // leaf zeroed too it can only answer kUnknown for both IDs.
    for (const Case& c : {Case{"hfsplus_index_damaged", false, Answer::kLive, Answer::kGone},
                          Case{"hfsplus_index_damaged", true, Answer::kUnknown, Answer::kUnknown},
                          Case{"hfsplus_512", false, Answer::kLive, Answer::kGone}}) {
        SCOPED_TRACE(std::string(c.image) + (c.firstLeafZeroed ? " without first leaf" : ""));
        Bytes image = HFSPlusImage(c.image);
        ASSERT_FALSE(image.empty());
        if (c.firstLeafZeroed) {
            // 272 is the offset of the catalog file's fork data in the HFS+ volume header.
            const ForkPlace catalog = ForkOf(image, 272);
            // The header record follows the 14-byte node descriptor, so nodeSize lies at bytes 32
            // and 33 and firstLeafNode at byte 24, both big-endian.
            const uint16_t nodeSize = static_cast<uint16_t>(image[catalog.firstByte + 32] << 8 |
                                                            image[catalog.firstByte + 33]);
            const uint32_t firstLeaf = GetBE32(image, catalog.firstByte + 24);
            // Node n of the catalog starts n × nodeSize bytes into the fork.
            std::fill_n(image.begin() + catalog.firstByte + uint64_t{firstLeaf} * nodeSize,
                        nodeSize, 0);
        }
        HFSPlusMemoryDevice device(image, 512);
        CHFSPlusVolume volume(&device, false);
        ASSERT_EQ(volume.GetLastError(), 0u);
        EXPECT_EQ(volume.FindCatalogId(rootFolderId), c.root);
        EXPECT_EQ(volume.FindCatalogId(unusedId), c.unused);
    }
}

// A last leaf whose forward link points past the catalog: the look at the
// leaves' key order ends there, and the volume opens and lists what it did.
TEST(DamagedTrees, ALeafLinkPastTheCatalogCostsNoFile) {
    Bytes image = HFSPlusImage("hfsplus_512");
    ASSERT_FALSE(image.empty());
    auto listedNames = [](const Bytes& bytes) {
        HFSPlusMemoryDevice device(bytes, 512);
        CHFSPlusVolume volume(&device, false);
        EXPECT_EQ(volume.GetLastError(), 0u);
        RecordingBuilder builder;
        CHFSPlusQuickFileSystemSearchProgress progress(nullptr, true);
        EXPECT_TRUE(IsSuccess(volume.QuickSearchFiles(&builder, &progress)));
        std::set<std::string> names;
        for (IFileNode* node : builder.nodes)
            names.insert(node->GetFileName());
        return names;
    };
    const std::set<std::string> sound = listedNames(image);
    ASSERT_FALSE(sound.empty());

    const ForkPlace catalog = ForkOf(image, 272);
    const uint16_t nodeSize =
        static_cast<uint16_t>(image[catalog.firstByte + 32] << 8 | image[catalog.firstByte + 33]);
    // lastLeafNode lies at byte 28 of the header node.
    const uint32_t lastLeaf = GetBE32(image, catalog.firstByte + 28);
    // The first four bytes of a node descriptor are its forward link, so the last leaf now points
    // far past the catalog's nodes.
    PutBE32(image, catalog.firstByte + uint64_t{lastLeaf} * nodeSize, 0xFFFFFF7F);
    // The damaged link must cost no name: the listing equals the one from the sound image.
    EXPECT_EQ(listedNames(image), sound);
}

// A catalog whose header node is damaged and whose fork claims far more
// blocks than the device holds: the nodes are looked for only as far as the
// device reads, and every file is still listed.
TEST(DamagedTrees, ARebuiltCatalogIsReadOnlyAsFarAsTheDeviceGoes) {
    Bytes image = HFSPlusImage("hfsplus_catalog");
    ASSERT_FALSE(image.empty());
    const ForkPlace catalog = ForkOf(image, 272);
    // Flipping every bit of the kind byte keeps the header node from reading as one.
    image[catalog.firstByte + 8] ^= 0xFF;  // the header node's kind
    // 2^20 blocks × 512 bytes = 512 MiB, far more than the image holds.
    const uint32_t claimed = 1u << 20;     // 512 MiB of 512-byte blocks
    // The catalog fork data sits at 1024 + 272: logicalSize at offset 0, totalBlocks at 12, and
    // the first extent's block count at 20, so all three claim the same size.
    PutBE64(image, 1024 + 272, uint64_t{claimed} * 512);
    PutBE32(image, 1024 + 272 + 12, claimed);
    PutBE32(image, 1024 + 272 + 20, claimed);
    HFSPlusMemoryDevice device(image, 512);
    CHFSPlusVolume volume(&device, false);
    ASSERT_EQ(volume.GetLastError(), 0u);
    RecordingBuilder builder;
    CHFSPlusQuickFileSystemSearchProgress progress(nullptr, true);
    EXPECT_TRUE(IsSuccess(volume.QuickSearchFiles(&builder, &progress)));
    int files = 0;
    for (IFileNode* node : builder.nodes)
        files += node->IsDirectory() ? 0 : 1;
    // 120 is the number of files the image's catalog lists; no file is lost to the inflated fork.
    EXPECT_EQ(files, 120);
    // Each node of each size once, while the device reads: far below one
    // read per node the fork claims.
    EXPECT_LT(device.reads, 20000);
}
