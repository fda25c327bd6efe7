#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "DataRunList.h"
#include "FATBuildDataRun.h"
#include "FATDirEntry.h"
#include "FATFileNode.h"
#include "FATSearchedPartitionInfo.h"
#include "FATTable.h"
#include "FATTestEntries.h"
#include "LittleEndian.h"

namespace {

using namespace harbex::test;
// A short entry of a file whose data starts at cluster 5 (none when empty).
FATEntryBytes Short(const char* name11, uint8_t attribute = 0x20, uint32_t size = 10) {
    return ShortEntry(name11, attribute, size ? 5 : 0, size);
}

std::unique_ptr<CFATFileProperties> Build(std::initializer_list<FATEntryBytes> entries) {
    std::vector<uint8_t> bytes;
    for (const FATEntryBytes& e : entries)
        bytes.insert(bytes.end(), e.begin(), e.end());
    return std::unique_ptr<CFATFileProperties>(
        CFATFilePropertiesBuilder::BuildFATFilePropertyFromDirEntryBuffer(
            bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// FAT entries: the value each listed cluster's entry holds.
using FATLinks = std::vector<std::pair<uint32_t, uint32_t>>;

// A FAT reader answering from a table of 64 entries, free but for `links`.
class FixedFAT : public IFATTable {
public:
    explicit FixedFAT(const FATLinks& links) : entries_(64, 0) {
        for (const auto& [cluster, value] : links)
            entries_[cluster] = value;
    }
    uint32_t GetNextCluster(uint32_t cluster) override {
        return cluster < entries_.size() ? entries_[cluster] : 0;
    }

private:
    std::vector<uint32_t> entries_;
};

// Extents as first cluster and count.
using DataRuns = std::vector<std::pair<int64_t, uint64_t>>;

DataRuns Runs(IDataRunList* list) {
    DataRuns runs;
    if (!list)
        return runs;
    for (DataRun* run = list->GetFirst(); run; run = list->GetNext()) {
        runs.emplace_back(run->firstCluster, run->clusterCount);
    }
    list->Release();
    return runs;
}

}  // namespace

TEST(FATFileProperties, NamesFromTheEntriesOfOneFile) {
    struct Case {
        const char* what;
        std::unique_ptr<CFATFileProperties> properties;
        const char* name;
    } cases[] = {
        {"long name in two pieces",
         Build({LongNamePiece(0x42, u"ces.txt"), LongNamePiece(0x01, u"Long with spa"),
                Short("LONGWI~1TXT")}),
         "Long with spaces.txt"},
        {"invalid long name falls back to 8.3",
         Build({LongNamePiece(0x41, u"a:b.txt"), Short("AB~1    TXT")}), "AB~1.TXT"},
        {"short name only", Build({Short("README  TXT")}), "README.TXT"},
        {"stale pieces of another name are dropped",
         Build({LongNamePiece(0x41, u"old.txt"), LongNamePiece(0x41, u"new.txt"),
                Short("NEW     TXT")}),
         "new.txt"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.properties, nullptr);
        EXPECT_STREQ(c.properties->GetFileName(), c.name);
        EXPECT_EQ(c.properties->GetFileNameLength(), std::strlen(c.name));
    }
    EXPECT_EQ(Build({LongNamePiece(0x41, u"no short entry")}), nullptr);
}

TEST(FATFileProperties, DeletedEntryGetsStateAndHash) {
    auto properties =
        Build({Short("\xE5"
                     "AB     TXT")});
    ASSERT_NE(properties, nullptr);
    EXPECT_STREQ(properties->GetFileName(), "#AB.TXT");
    EXPECT_EQ(properties->GetState() & 1, 1);
}

TEST(FATFileProperties, LongNameOf2047BytesOrMoreGivesNoRecord) {
    std::vector<uint8_t> bytes;
    // 158 pieces of 13 characters: 2054 bytes.
    for (int i = 0; i < 158; ++i) {
        const FATEntryBytes piece = LongNamePiece(static_cast<uint8_t>(i + 1), u"abcdefghijklm");
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    const FATEntryBytes entry = Short("ABCDEF~1   ");
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    EXPECT_EQ(CFATFilePropertiesBuilder::BuildFATFilePropertyFromDirEntryBuffer(
                  bytes.data(), static_cast<uint32_t>(bytes.size())),
              nullptr);
}

TEST(FATFileNode, IdentityAndCloning) {
    auto* properties = CFATFileProperties::Create();
    properties->SetFileName("photo.jpg");
    properties->SetFirstClusterNum(0x30123);
    properties->SetParentFirstClusterNum(7);
    properties->SetMetaDataSector(900);
    properties->SetAttribute(0x20);
    CFATFileNode node;
    node.SetFileProperties(properties);
    EXPECT_EQ(node.GetCurrentNodeID(), 0x30123);
    EXPECT_EQ(node.GetParentNodeID(), 7);
    EXPECT_EQ(node.GetMetadataStartPosition(), 900);
    EXPECT_EQ(node.GetSearcheType(), SEARCHER_FAT);
    EXPECT_FALSE(node.IsDeleted());
    node.MarkDeleted();
    EXPECT_TRUE(node.IsDeleted());

    CFATFileNode* copy = node.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetFileName(), "photo.jpg");
    EXPECT_NE(copy->GetFileName(), node.GetFileName());  // a buffer of its own
    EXPECT_EQ(copy->GetCurrentNodeID(), 0x30123);
    EXPECT_TRUE(copy->IsDeleted());
    copy->Release();

    CFATSearchedPartitionInfo record(512);
    EXPECT_EQ(record.GetType(), 1u);
    record.SetRootInfo(2);
    record.MergeFlag(4);
    record.MergeFlag(8);
    std::unique_ptr<CFATSearchedPartitionInfo> clone(record.Clone());
    EXPECT_EQ(clone->GetFlag(), 12u);
    EXPECT_EQ(clone->GetRootInfo(), 2u);
}

TEST(FATBuildDataRun, DeletedFileIsTakenToLieOnAfterItsFirstCluster) {
    FixedFAT fat(FATLinks{});
    CFATBuildDataRun builder(&fat, 1024, 502);
    EXPECT_EQ(Runs(builder.BuildDataRunList(10, 3 * 1024 - 5, 1)), (DataRuns{{8, 3}}));
    EXPECT_EQ(builder.BuildDataRunList(0, 100, 1), nullptr);
}

// A damaged FAT may lead a chain back into clusters the walk has passed; the
// walk takes the chain as broken there and the rest as following on.
TEST(FATBuildDataRun, ChainLeadingBackIntoItselfIsTakenToLieOn) {
    struct Case {
        const char* what;
        FATLinks links;
        int64_t size;
        int deleted;
        DataRuns runs;
    } cases[] = {
        {"back into the current run", {{2, 3}, {3, 4}, {4, 3}}, 6 * 512, 0, {{0, 6}}},
        {"back into an earlier run", {{2, 10}, {10, 11}, {11, 2}}, 5 * 512, 0, {{0, 1}, {8, 4}}},
        {"onto itself", {{2, 2}}, 3 * 512, 0, {{0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedFAT fat(c.links);
        CFATBuildDataRun builder(&fat, 512, 1002);
        EXPECT_EQ(Runs(builder.BuildDataRunList(2, c.size, c.deleted)), c.runs);
    }
}

// A deleted file is taken to lie on over the clusters the FAT marks free:
// those in use hold other files' bytes, now or then.
TEST(FATBuildDataRun, DeletedFileLiesOnOverFreeClustersOnly) {
    const int64_t overwritten = kOverwrittenDataRun;
    struct Case {
        const char* what;
        FATLinks links;
        uint64_t clusterEnd;
        int64_t size;
        DataRuns runs;
    } cases[] = {
        {"a live file between", {{11, 12}, {12, 0x0FFFFFFF}}, 1002, 3 * 512, {{8, 1}, {11, 2}}},
        {"a bad cluster between", {{11, 0x0FFFFFF7}}, 1002, 3 * 512, {{8, 1}, {10, 2}}},
        {"the first cluster in use", {{10, 0x0FFFFFFF}}, 1002, 3 * 512 - 1, {{overwritten, 3}}},
        {"the volume ends first", {{13, 0x0FFFFFFF}}, 16, 6 * 512, {{8, 3}, {12, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedFAT fat(c.links);
        CFATBuildDataRun builder(&fat, 512, c.clusterEnd);
        EXPECT_EQ(Runs(builder.BuildDataRunList(10, c.size, 1)), c.runs);
    }
}

// A size past what the volume holds is damage: the chain alone tells the
// file's clusters, instead of the size reaching on past the volume.
TEST(FATBuildDataRun, ExistingFileWithASizePastTheVolumeKeepsItsChain) {
    FixedFAT fat({{10, 11}, {11, 0x0FFFFFFF}});
    CFATBuildDataRun builder(&fat, 512, 1002);
    EXPECT_EQ(Runs(builder.BuildDataRunList(10, int64_t{4} << 30, 0)), (DataRuns{{8, 2}}));
}

// Clusters taken to follow on where no chain of a FAT leads there are a
// guess, a deleted file's past its first cluster too; a chain as it stands
// and a deleted file within one free cluster are not.
TEST(FATBuildDataRun, ClustersTakenToFollowOnWithoutAChainAreAGuess) {
    CDoubleFATTable noFAT(nullptr, nullptr);
    FixedFAT cutShort({{10, 0x0FFFFFFF}});
    FixedFAT whole({{10, 11}, {11, 0x0FFFFFFF}});
    FixedFAT free({});
    struct Case {
        const char* what;
        IFATTable* table;
        int64_t size;
        int deleted;
        DataRuns runs;
        PlacementDoubt doubt;
    } cases[] = {
        {"no FAT, a file of three clusters",
         &noFAT,
         3 * 512,
         0,
         {{8, 3}},
         PlacementDoubt::kGuessed},
        {"no FAT, a file of one cluster", &noFAT, 512, 0, {{8, 1}}, PlacementDoubt::kNone},
        {"no FAT, a deleted file of three clusters",
         &noFAT,
         3 * 512,
         1,
         {{8, 3}},
         PlacementDoubt::kGuessed},
        {"no FAT, a deleted file of one cluster",
         &noFAT,
         512,
         1,
         {{8, 1}},
         PlacementDoubt::kUnchecked},
        {"a chain shorter than the file",
         &cutShort,
         3 * 512,
         0,
         {{8, 3}},
         PlacementDoubt::kGuessed},
        {"a chain as long as the file", &whole, 2 * 512, 0, {{8, 2}}, PlacementDoubt::kNone},
        {"a deleted file over free entries", &free, 2 * 512, 1, {{8, 2}}, PlacementDoubt::kGuessed},
        {"a deleted file within one free cluster", &free, 512, 1, {{8, 1}}, PlacementDoubt::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFATBuildDataRun builder(c.table, 512, 1002);
        PlacementDoubt doubt = PlacementDoubt::kNone;
        EXPECT_EQ(Runs(builder.BuildDataRunList(10, c.size, c.deleted, &doubt)), c.runs);
        EXPECT_EQ(doubt, c.doubt);
    }
}

TEST(FATBuildDataRun, ExistingFileFollowsItsChain) {
    FixedFAT fat({{10, 11}, {11, 20}, {20, 21}, {21, 0x0FFFFFFF}});
    CFATBuildDataRun builder(&fat, 512, 1002);
    // Four clusters in two runs; the last run is sized from the bytes left.
    EXPECT_EQ(Runs(builder.BuildDataRunList(10, 3 * 512 + 1, 0)), (DataRuns{{8, 2}, {18, 2}}));
    EXPECT_EQ(Runs(builder.BuildDataRunList(10, 2 * 512 + 1, 0)), (DataRuns{{8, 2}, {18, 1}}));
    // A chain reaching past the volume gives no extents at all.
    CFATBuildDataRun small(&fat, 512, 17);
    EXPECT_EQ(small.BuildDataRunList(10, 3 * 512 + 1, 0), nullptr);
}
