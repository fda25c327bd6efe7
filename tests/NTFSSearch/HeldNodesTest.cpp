// Records that name the same clusters: which one's node keeps them.

#include <gtest/gtest.h>

#include <vector>

#include "DataRunList.h"
#include "DirectoryTreeBuilder.h"
#include "NTFSFileNode.h"
#include "NTFSHeldNodes.h"

namespace {

using Kind = NTFSHeldNodes::Kind;

class KeepingBuilder : public IDirecotryTreeBuilder {
public:
    ~KeepingBuilder() override {
        for (IFileNode* node : nodes)
            node->Release();
    }
    bool Initialize(const char*, IDrirectoryTree*, IRecoveryFilter*) override { return true; }
    bool AddNode(IFileNode* node, _tagSearcherType) override {
        nodes.push_back(node);
        return true;
    }
    bool AddSearcherInfo(_tagSearcherType, long long) override { return true; }
    void FlashBuild(_tagSearcherType) override {}
    void Release() override {}
    void SetPartitonDevice(CSearchedPartitionInfo*, IStorageDevice*) override {}
    std::vector<IFileNode*> nodes;
};

struct HeldRecord {
    Kind kind;
    _FILETIME changedAt;
    int64_t firstCluster;
    uint64_t clusters;
};

CNTFSFileNode* NodeOf(const HeldRecord& record) {
    CNTFSFilePropertiesStruct fields;
    fields.name = "file";
    fields.size = static_cast<int64_t>(record.clusters) * 4096;
    fields.recordChangeTime = record.changedAt;
    fields.state = kNTFSStateDeleted;
    IDataRunList* runs = CreateDataRunList();
    const DataRun run(record.firstCluster, record.clusters);
    runs->AddDataRun(&run);
    fields.extents.reset(CopyAsNTFSExtents(*runs));
    runs->Release();
    CNTFSFileProperties* properties = CNTFSFileProperties::Create();
    properties->Init(std::move(fields));
    auto* node = new CNTFSFileNode();
    node->SetFileProperties(properties);
    return node;
}

// Each extent of the node's list as {first cluster, count}.
std::vector<std::pair<int64_t, uint64_t>> Extents(IFileNode* node) {
    std::vector<std::pair<int64_t, uint64_t>> extents;
    IDataRunList* runs = static_cast<CNTFSFileNode*>(node)->GetDataRunList();
    for (DataRun* run = runs->GetFirst(); run != nullptr; run = runs->GetNext())
        extents.emplace_back(run->firstCluster, run->clusterCount);
    return extents;
}

}  // namespace

// The first record's extents once it is settled against the second.
TEST(NTFSHeldNodes, TheRecordThatChangedLastKeepsSharedClusters) {
    using Extent = std::pair<int64_t, uint64_t>;
    constexpr int64_t kTaken = kOverwrittenDataRun;
    const struct {
        const char* name;
        HeldRecord first;
        HeldRecord second;
        std::vector<Extent> firstKeeps;
    } cases[] = {
        {"older deleted file loses to a newer one",
         {Kind::kDeleted, 100, 10, 8},
         {Kind::kDeleted, 200, 14, 8},
         {{10, 4}, {kTaken, 4}}},
        {"newer deleted file keeps its clusters",
         {Kind::kDeleted, 300, 10, 8},
         {Kind::kDeleted, 200, 14, 8},
         {{10, 8}}},
        {"records whose order is not known both lose",
         {Kind::kDeleted, 0, 10, 8},
         {Kind::kDeleted, 200, 14, 8},
         {{10, 4}, {kTaken, 4}}},
        {"apart, nothing is lost",
         {Kind::kDeleted, 100, 10, 4},
         {Kind::kDeleted, 200, 14, 8},
         {{10, 4}}},
        {"an earlier format's unused record loses to one in use then, whatever its time",
         {Kind::kEarlierUnused, 900, 10, 8},
         {Kind::kEarlierInUse, 100, 10, 2},
         {{kTaken, 2}, {12, 6}}},
        {"an earlier format's record loses to this volume's deleted file",
         {Kind::kEarlierInUse, 900, 10, 8},
         {Kind::kDeleted, 100, 16, 4},
         {{10, 6}, {kTaken, 2}}},
        {"this volume's deleted file loses nothing to an earlier format's",
         {Kind::kDeleted, 100, 10, 8},
         {Kind::kEarlierInUse, 900, 10, 8},
         {{10, 8}}},
        {"between an earlier format's unused records the later one keeps them",
         {Kind::kEarlierUnused, 100, 10, 8},
         {Kind::kEarlierUnused, 200, 10, 8},
         {{kTaken, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepingBuilder builder;
        {
            NTFSHeldNodes held;
            held.Hold(NodeOf(c.first), c.first.kind);
            held.Hold(NodeOf(c.second), c.second.kind);
            held.Offer(&builder);
        }
        ASSERT_EQ(builder.nodes.size(), 2u);
        EXPECT_EQ(Extents(builder.nodes[0]), c.firstKeeps);
    }
}
