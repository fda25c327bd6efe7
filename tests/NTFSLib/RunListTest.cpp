/*
 * Tests the NTFS mapping-pair format in both directions. CNTFSDataRunList decodes pairs into runs
 * and answers cluster lookups. Extent lists (DataRun entries) are packed by
 * CCompressedDataRunList, then decompressed and walked to compare extents. GetNeedBytes sets each
 * packed field's width.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "NTFSExtentLists.h"
#include "NTFSRunList.h"

namespace {

// Lists returned by Decompress are freed with Release rather than delete, so the smart pointer
// needs this deleter.
struct Released {
    void operator()(IDataRunList* list) const { list->Release(); }
};
using ListPtr = std::unique_ptr<IDataRunList, Released>;

// Walks the list's own GetFirst/GetNext cursor and copies each run, which leaves that cursor at
// the end.
std::vector<DataRun> Extents(IDataRunList* list) {
    std::vector<DataRun> extents;
    for (DataRun* run = list->GetFirst(); run != nullptr; run = list->GetNext())
        extents.push_back(*run);
    return extents;
}

}  // namespace

// For the header 0x21, the low nibble gives a 1-byte count and the high nibble a 2-byte LCN. So
// 0x18 clusters start at 0x5634. In the second case the delta 0xFF is -1, giving 0x5633. A header
// with no LCN bytes, such as 0x01, marks a hole (-1), and the next delta of 5 counts from 0x10,
// giving 0x15. The 3-byte 0x800000 sign-extends to -8388608.
TEST(NTFSRunList, DecodesPairs) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<CDataRun> runs;  // lcn, vcn, count
    } cases[] = {
        {"one run", {0x21, 0x18, 0x34, 0x56, 0x00}, {{0x5634, 0, 0x18}}},
        {"negative one-byte delta",
         {0x21, 0x18, 0x34, 0x56, 0x11, 0x02, 0xFF, 0x00},
         {{0x5634, 0, 0x18}, {0x5633, 0x18, 2}}},
        {"hole keeps the previous LCN",
         {0x11, 0x04, 0x10, 0x01, 0x08, 0x11, 0x02, 0x05, 0x00},
         {{0x10, 0, 4}, {-1, 4, 8}, {0x15, 12, 2}}},
        {"three-byte delta 0x800000", {0x31, 0x01, 0x00, 0x00, 0x80, 0x00}, {{-8388608, 0, 1}}},
        {"empty", {0x00}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNTFSDataRunList list;
        ASSERT_TRUE(list.InitFromBuffer(c.bytes.data(), static_cast<int>(c.bytes.size())));
        ASSERT_EQ(list.Runs().size(), c.runs.size());
        auto it = list.Runs().begin();
        for (const CDataRun& want : c.runs) {
            EXPECT_EQ(it->lcn, want.lcn);
            EXPECT_EQ(it->vcn, want.vcn);
            EXPECT_EQ(it->count, want.count);
            ++it;
        }
    }
}

// The three cases are: the terminating zero is missing, the header promises two LCN bytes that are
// absent, and a 9-byte LCN field is wider than any int64. A refused decode must leave the list
// empty.
TEST(NTFSRunList, RefusesPairsRunningPastTheirBytes) {
    const std::vector<std::vector<uint8_t>> bad = {
        {0x21, 0x18, 0x34, 0x56},                    // no room for the ending 0
        {0x21, 0x18},                                // pair cut short
        {0x91, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // delta of 9 bytes
    };
    for (const auto& bytes : bad) {
        CNTFSDataRunList list;
        EXPECT_FALSE(list.InitFromBuffer(bytes.data(), static_cast<int>(bytes.size())));
        EXPECT_TRUE(list.IsEmpty());
    }
}

// The runs are 0x10..0x13 at VCN 0, a hole at VCN 4..11 and 0x15..0x16 at VCN 12. So VCN 2 maps to
// 0x12 and VCN 13 to 0x16, while VCN 14 lies past the total of 14 clusters.
TEST(NTFSRunList, LooksUpClustersBothWays) {
    const std::vector<uint8_t> bytes = {0x11, 0x04, 0x10, 0x01, 0x08, 0x11, 0x02, 0x05, 0x00};
    CNTFSDataRunList list;
    ASSERT_TRUE(list.InitFromBuffer(bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(list.GetLCN(2), 0x12);
    EXPECT_EQ(list.GetLCN(5), -1);  // a hole
    EXPECT_EQ(list.GetLCN(13), 0x16);
    EXPECT_EQ(list.GetLCN(14), -1);  // past the last run
    EXPECT_EQ(list.GetVCN(0x15), 12);
    EXPECT_FALSE(list.IsLCNContained(0x14));
    EXPECT_EQ(list.GetTotalClusters(), 14);
}

// The result is the smallest signed width that holds the value: 127 fits one byte but 128 needs
// two, and -128 fits one byte but -129 needs two.
TEST(NTFSRunList, NeedBytes) {
    struct Case {
        int64_t value;
        int bytes;
    } cases[] = {{0, 1},    {127, 1},      {-128, 1},      {128, 2},
                 {-129, 2}, {-8388608, 3}, {INT64_MAX, 8}, {INT64_MIN, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(GetNeedBytes(c.value), c.bytes) << c.value;
}

TEST(NTFSRunList, PacksAndUnpacksExtents) {
    CNoneResidentNTFSDataRunList list;
    const DataRun first(0x900000, 0x18), hole(-1, 8), back(0x100000, 3);
    list.AddDataRun(&first);
    list.AddDataRun(&hole);
    list.AddDataRun(&back);
    std::unique_ptr<CCompressedDataRunList> packed(CCompressedDataRunList::Compress(&list));
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->GetDataOffset(), 0);
    // The sizes are 6, 2, 5 and 1 bytes. 0x900000 needs four signed bytes plus a header and a
    // count byte. The hole is a header and a count. The delta 0x100000 - 0x900000 = -0x800000
    // needs three bytes. The terminator is one byte.
    EXPECT_EQ(packed->GetCompressedDataRunSize(), 6u + 2u + 5u + 1u);
    ListPtr unpacked(packed->Decompress());
    EXPECT_EQ(unpacked->GetDataRunListType(), CNoneResidentNTFSDataRunList::kType);
    const auto extents = Extents(unpacked.get());
    ASSERT_EQ(extents.size(), 3u);
    EXPECT_EQ(extents[0].firstCluster, 0x900000);
    EXPECT_EQ(extents[1].firstCluster, -1);
    EXPECT_EQ(extents[1].clusterCount, 8u);
    EXPECT_EQ(extents[2].firstCluster, 0x100000);

    CNoneResidentNTFSDataRunList two;
    const DataRun near(0x5634, 0x18);
    two.AddDataRun(&near);
    two.AddDataRun(&hole);
    // The hole is written as header 0x01 with a count of 8 and no LCN bytes.
    const std::vector<uint8_t> expected = {0x21, 0x18, 0x34, 0x56, 0x01, 0x08, 0x00};
    EXPECT_EQ(CreateCompressedDataRun(&two), expected);
}

TEST(NTFSRunList, PacksResidentData) {
    CResidentNTFSDataRunList list;
    // The test expects 1000 back as the single extent's first cluster, 1 as its count, and 0x98 as
    // the data offset.
    list.InitList(1000, 1, 0x98);
    std::unique_ptr<CCompressedDataRunList> packed(CCompressedDataRunList::Compress(&list));
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->GetDataOffset(), 0x98);
    ListPtr unpacked(packed->Decompress());
    EXPECT_TRUE(unpacked->IsResident());
    EXPECT_EQ(unpacked->GetOffset(), 0x98);
    const auto extents = Extents(unpacked.get());
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(extents[0].firstCluster, 1000);
    EXPECT_EQ(extents[0].clusterCount, 1u);
}

// Packing an attribute's runs straight away gives what packing the extent
// list made of them gives: runs that continue each other merged, holes kept.
TEST(NTFSRunList, PacksRunsAsTheirExtentList) {
    // The cases cover merging, holes at the start and in the middle, and a count that runs past
    // INT64_MAX. Both packing paths must agree on every case, including both returning null.
    struct Case {
        const char* what;
        std::vector<CDataRun> runs;  // {lcn, vcn, count}
    } cases[] = {
        {"none", {}},
        {"one", {{0x5634, 0, 0x18}}},
        {"contiguous", {{100, 0, 4}, {104, 4, 6}, {110, 10, 1}}},
        {"hole between", {{100, 0, 4}, {-1, 4, 8}, {104, 12, 2}}},
        {"hole first", {{-1, 0, 8}, {-1, 8, 8}, {7, 16, 1}}},
        {"backwards", {{0x900000, 0, 0x18}, {0x100000, 0x18, 3}, {0x100003, 0x1B, 5}}},
        {"count past the last cluster", {{INT64_MAX - 1, 0, 4}, {INT64_MAX, 4, 1}}},
    };
    for (const Case& c : cases) {
        CNTFSDataRunList runs;
        for (const CDataRun& run : c.runs)
            runs.AddDataRun(run);
        // When no extent list can be built, the reference result stays null.
        ListPtr list(BuildNonResidentDataRunListfromNTFSDataRunList(runs, nullptr));
        std::unique_ptr<CCompressedDataRunList> expected(
            list ? CCompressedDataRunList::Compress(list.get()) : nullptr);
        std::unique_ptr<CCompressedDataRunList> packed(CCompressedDataRunList::Compress(runs));
        ASSERT_EQ(packed == nullptr, expected == nullptr) << c.what;
        if (!packed)
            continue;
        EXPECT_EQ(packed->GetDataOffset(), 0) << c.what;
        EXPECT_EQ(packed->GetCompressedDataRunSize(), expected->GetCompressedDataRunSize())
            << c.what;
        ListPtr a(packed->Decompress()), b(expected->Decompress());
        const auto got = Extents(a.get()), want = Extents(b.get());
        ASSERT_EQ(got.size(), want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].firstCluster, want[i].firstCluster) << c.what << " " << i;
            EXPECT_EQ(got[i].clusterCount, want[i].clusterCount) << c.what << " " << i;
        }
    }
    // Packing a resident value directly must match the resident list packed above.
    std::unique_ptr<CCompressedDataRunList> resident(
        CCompressedDataRunList::CompressResident(1000, 0x98));
    ASSERT_NE(resident, nullptr);
    EXPECT_EQ(resident->GetDataOffset(), 0x98);
    ListPtr unpacked(resident->Decompress());
    EXPECT_TRUE(unpacked->IsResident());
    const auto extents = Extents(unpacked.get());
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(extents[0].firstCluster, 1000);
    EXPECT_EQ(extents[0].clusterCount, 1u);
}

TEST(NTFSRunList, EmptyListPacksToNothing) {
    CNoneResidentNTFSDataRunList list;
    // A list with no extents packs to null rather than to a lone terminator.
    EXPECT_EQ(CCompressedDataRunList::Compress(&list), nullptr);
}
