/*
 * Tests CFileReader, which reads a file's bytes from a device by following the list of extents its
 * node gives, using an in-memory device and a test node. ReaderFixture opens a reader over a file
 * of three extents, and Expected rebuilds that file's bytes straight from the device, so each test
 * can compare what ReadData delivers with the bytes on disk. The tests cover delivered counts and
 * windows, which device reads are made, holes, ranges whose place is unknown, failing sectors, the
 * arguments Open refuses, and an extent whose offset overflows.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "CopyOutFakes.h"
#include "FileReader.h"

namespace {

using namespace harbex::test;

// The default size of 5 * 1024 + 300 = 5420 bytes is below the 6 clusters (6144 bytes) the extents
// hold, so the last extent is only partly used.
struct ReaderFixture {
    // Clusters of 2 sectors; the file's extents are clusters 10-11, 4 and 20-22,
    // cluster 0 at sector 8.
    ReaderFixture(int64_t size = 5 * 1024 + 300)
        : device(Numbered(64 * 1024)),
          node("f", size, {DataRun(10, 2), DataRun(4, 1), DataRun(20, 3)}),
          partition(Partition(2, 8)) {
        EXPECT_TRUE(reader.Open(&device, &node, &partition));
    }
    // The file's bytes as they lie on the device.
    std::vector<uint8_t> Expected() {
        std::vector<uint8_t> bytes;
        for (auto [cluster, count] : {std::pair{10, 2}, {4, 1}, {20, 3}}) {
            // Sector of a cluster is 8 + cluster * 2 and a sector is 512 bytes: cluster 10 starts
            // at sector 28, byte 14336, and each cluster adds 1024 bytes.
            const size_t start = (8 + cluster * 2) * 512;
            bytes.insert(bytes.end(), device.bytes().begin() + start,
                         device.bytes().begin() + start + count * 1024);
        }
        // Cuts the 6144 gathered bytes to the file's 5420, dropping the unused tail of the last
        // extent.
        bytes.resize(node.GetFileSize());
        return bytes;
    }

    MemoryDevice device;
    TestNode node;
    CSearchedPartitionInfo partition;
    CFileReader reader;
};

TEST(FileReader, OneCallAcrossThreeExtentsReadsEachInOrder) {
    ReaderFixture f;
    std::vector<char> buffer(f.node.GetFileSize());
    int error = 0;
    ASSERT_EQ(f.reader.ReadData(0, buffer.data(), uint32_t(buffer.size()), &error), buffer.size());
    // Sector arithmetic behind the reads checked next: 2048 + 1024 bytes come from the first two
    // extents, leaving 5420 - 3072 = 2348 bytes, so 4.6 sectors, read as 5 sectors from sector 48.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), f.Expected());
    // Whole extents, straight into the buffer; the last is cut to the file's end
    // and read in one read, its partial sector with it.
    EXPECT_EQ(f.device.reads,
              (std::vector<std::pair<int64_t, int64_t>>{{28, 4}, {16, 2}, {48, 5}}));
}

TEST(FileReader, ReadsAnyWindowOfTheFile) {
    ReaderFixture f;
    const std::vector<uint8_t> expected = f.Expected();
    const int64_t size = f.node.GetFileSize();
    struct Case {
        int64_t offset;
        uint32_t length;
        uint32_t delivered;
    };
    // Extent edges fall at offsets 2048 and 3072: 1 + 2047 ends exactly at the first edge, 2047
    // with length 2 straddles it, 3071 is the second extent's last byte, 1000 with length 3000
    // spans all three, and the last case is cut to the 10 bytes left.
    for (const Case& c : {Case{0, 1, 1}, Case{1, 2047, 2047}, Case{1000, 3000, 3000},
                          Case{2047, 2, 2}, Case{3071, 1, 1}, Case{size - 10, 100, 10}}) {
        SCOPED_TRACE(c.offset);
        // The 0x55 fill shows any byte written past the delivered count.
        std::vector<char> buffer(c.length, 0x55);
        int error = 0;
        ASSERT_EQ(f.reader.ReadData(c.offset, buffer.data(), c.length, &error), c.delivered);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.delivered,
                               expected.begin() + c.offset,
                               [](char a, uint8_t b) { return uint8_t(a) == b; }));
        // Nothing beyond what was delivered is touched.
        EXPECT_TRUE(std::all_of(buffer.begin() + c.delivered, buffer.end(),
                                [](char b) { return b == 0x55; }));
    }
    char byte = 0;
    // A read starting at the file's size delivers nothing, and a null error pointer is accepted.
    EXPECT_EQ(f.reader.ReadData(size, &byte, 1, nullptr), 0u);
}

TEST(FileReader, AFailedSectorEndsTheReadWithAnError) {
    ReaderFixture f;
    // Cluster 4 starts at sector 8 + 4 * 2 = 16, so sector 17 is the second sector of the second
    // extent.
    f.device.badSectors.insert(17);  // inside the second extent
    std::vector<char> buffer(4096);
    int error = 0;
    // Although the first extent reads fine, the call delivers 0 bytes, not the 2048 that came
    // before the failing sector.
    EXPECT_EQ(f.reader.ReadData(0, buffer.data(), 4096, &error), 0u);
    EXPECT_EQ(error, -1);
}

TEST(FileReader, HolesReadAsZeros) {
    MemoryDevice device(Numbered(16 * 1024));
    // The -1 run is a hole; buffer[2048] matching device byte 3072, cluster 3, shows Partition(2)
    // puts cluster 0 at sector 0.
    TestNode node("sparse", 3 * 1024, {DataRun(1, 1), DataRun(-1, 1), DataRun(3, 1)});
    CSearchedPartitionInfo partition = Partition(2);
    CFileReader reader;
    ASSERT_TRUE(reader.Open(&device, &node, &partition));
    std::vector<char> buffer(3 * 1024);
    ASSERT_EQ(reader.ReadData(0, buffer.data(), 3 * 1024, nullptr), 3u * 1024);
    EXPECT_TRUE(
        std::all_of(buffer.begin() + 1024, buffer.begin() + 2048, [](char b) { return b == 0; }));
    EXPECT_EQ(uint8_t(buffer[2048]), device.bytes()[3 * 1024]);
}

// A range whose place on disk is unknown is neither read nor made zeros: a
// read delivers what lies before it, and fails when it starts there.
TEST(FileReader, AnUnknownRangeEndsWhatAReadDelivers) {
    MemoryDevice device(Numbered(16 * 1024));
    TestNode node("gap", 3 * 1024, {DataRun(1, 1), DataRun(kUnknownDataRun, 1), DataRun(3, 1)});
    CSearchedPartitionInfo partition = Partition(2);
    CFileReader reader;
    ASSERT_TRUE(reader.Open(&device, &node, &partition));
    std::vector<char> buffer(3 * 1024);
    int error = 0;
    // The read stops at the unknown range with the bytes before it and leaves error at 0.
    EXPECT_EQ(reader.ReadData(0, buffer.data(), 3 * 1024, &error), 1024u);
    EXPECT_EQ(error, 0);
    // Starting inside the unknown range delivers nothing and sets error to -1.
    EXPECT_EQ(reader.ReadData(1024, buffer.data(), 2 * 1024, &error), 0u);
    EXPECT_EQ(error, -1);
    // The extent after the unknown range can still be read on its own.
    ASSERT_EQ(reader.ReadData(2048, buffer.data(), 1024, nullptr), 1024u);
    EXPECT_EQ(uint8_t(buffer[0]), device.bytes()[3 * 1024]);
}

TEST(FileReader, OpenNeedsDeviceNodePartitionSizeAndExtents) {
    MemoryDevice device(Numbered(4096));
    TestNode node("f", 100, {DataRun(1, 1)});
    TestNode empty("e", 0, {DataRun(1, 1)});
    CSearchedPartitionInfo partition = Partition(2);
    CSearchedPartitionInfo noClusters = Partition(0);
    CFileReader reader;
    // Each null argument, a partition with 0 sectors per cluster and a node of size 0 makes Open
    // fail; only the full set succeeds.
    EXPECT_FALSE(reader.Open(nullptr, &node, &partition));
    EXPECT_FALSE(reader.Open(&device, nullptr, &partition));
    EXPECT_FALSE(reader.Open(&device, &node, nullptr));
    EXPECT_FALSE(reader.Open(&device, &node, &noClusters));
    EXPECT_FALSE(reader.Open(&device, &empty, &partition));
    EXPECT_TRUE(reader.Open(&device, &node, &partition));
    EXPECT_EQ(reader.GetDataSize(), 100);
}

TEST(FileReader, AHugeExtentFromDiskDoesNotOverflow) {
    MemoryDevice device(Numbered(4096));
    // Cluster INT64_MAX / 4 times 8 sectors times 512 bytes cannot be held in int64_t, so the read
    // must fail with -1 instead of landing at some wrapped-around place on the device.
    TestNode node("f", 4096, {DataRun(INT64_MAX / 4, 1)});
    CSearchedPartitionInfo partition = Partition(8);
    CFileReader reader;
    ASSERT_TRUE(reader.Open(&device, &node, &partition));
    std::vector<char> buffer(4096);
    int error = 0;
    EXPECT_EQ(reader.ReadData(0, buffer.data(), 4096, &error), 0u);
    EXPECT_EQ(error, -1);
}

}  // namespace
