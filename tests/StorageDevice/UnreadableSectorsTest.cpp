#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "DeviceTestData.h"
#include "FailingSectorsDevice.h"
#include "StorageDevice.h"
#include "StorageDeviceWithCache.h"

using namespace harbex::test;

namespace {

constexpr uint32_t kSector = 512;

// The device's bytes with the listed sectors as zeros: what a read that keeps
// every readable sector hands back.
std::vector<uint8_t> WithZeros(const std::vector<uint8_t>& bytes, int64_t first, int64_t count,
                               const std::set<int64_t>& zeros) {
    std::vector<uint8_t> expected(bytes.begin() + first * kSector,
                                  bytes.begin() + (first + count) * kSector);
    for (const int64_t sector : zeros) {
        if (sector >= first && sector < first + count)
            std::memset(&expected[(sector - first) * kSector], 0, kSector);
    }
    return expected;
}

struct KeptReadCase {
    const char* name;
    std::set<int64_t> failing;
};

TEST(UnreadableSectors, ReadKeepsEverySectorThatReadsAndAsksForABadOneAtMostTwice) {
    const KeptReadCase cases[] = {
        {"one in the middle", {70}},
        {"first and last", {64, 127}},
        {"a run of three", {90, 91, 92}},
        {"scattered", {65, 80, 99, 120}},
        {"every sector", {}},
    };
    for (KeptReadCase c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failing.empty()) {
            for (int64_t s = 64; s < 128; ++s)
                c.failing.insert(s);
        }
        FailingSectorsDevice device(PatternBytes(256 * kSector, 7), kSector, c.failing);
        std::vector<uint8_t> buffer(64 * kSector, 0xEE);
        std::vector<int64_t> unreadable;
        ASSERT_TRUE(device.ReadReadableSectors(buffer.data(), 64, 64, unreadable));
        EXPECT_EQ(std::set<int64_t>(unreadable.begin(), unreadable.end()), c.failing);
        EXPECT_EQ(buffer, WithZeros(device.Bytes(), 64, 64, c.failing));
        for (const int64_t bad : c.failing)
            EXPECT_LE(device.TimesAsked(bad), 2) << "sector " << bad;

        // Known now: read again, in a plain read too, the disk is not asked again.
        std::vector<int> asked;
        for (const int64_t bad : c.failing)
            asked.push_back(device.TimesAsked(bad));
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        EXPECT_FALSE(device.ReadSector(buffer.data(), 64, 64));
        EXPECT_EQ(ResultKindOf(device.GetLastError()), kResultFailed);
        EXPECT_EQ(buffer, WithZeros(device.Bytes(), 64, 64, c.failing));
        size_t i = 0;
        for (const int64_t bad : c.failing)
            EXPECT_EQ(device.TimesAsked(bad), asked[i++]) << "sector " << bad;
    }
}

TEST(UnreadableSectors, ReadsBesideTheBadSectorsSucceed) {
    FailingSectorsDevice device(PatternBytes(64 * kSector, 3), kSector, {10});
    std::vector<uint8_t> buffer(9 * kSector);
    EXPECT_TRUE(device.ReadSector(buffer.data(), 1, 9));
    EXPECT_TRUE(device.ReadSector(buffer.data(), 11, 9));
    std::vector<int64_t> unreadable;
    EXPECT_FALSE(device.ReadReadableSectors(buffer.data(), 60, 9, unreadable));
    EXPECT_EQ(ResultKindOf(device.GetLastError()), kResultBadArgument);
    EXPECT_TRUE(unreadable.empty());
}

TEST(UnreadableSectors, PartitionListsThemInItsOwnNumbering) {
    FailingSectorsDevice disk(PatternBytes(64 * kSector, 5), kSector, {20});
    std::unique_ptr<IStorageDevice> partition(CreatePartitionDevice(&disk, 16, 32));
    std::vector<uint8_t> buffer(8 * kSector, 0xEE);
    std::vector<int64_t> unreadable;
    ASSERT_TRUE(partition->ReadReadableSectors(buffer.data(), 0, 8, unreadable));
    EXPECT_EQ(unreadable, std::vector<int64_t>{4});
    EXPECT_EQ(buffer, WithZeros(disk.Bytes(), 16, 8, {20}));
    EXPECT_FALSE(partition->ReadSector(buffer.data(), 0, 8));
}

// A block of zeros but for one unreadable sector: the cache holds the block,
// and marks that sector unreadable, not zero.
TEST(UnreadableSectors, CacheHoldsABlockWithAnUnreadableSectorMarked) {
    constexpr uint32_t kBlock = 128;
    std::vector<uint8_t> bytes = PatternBytes(3 * kBlock * kSector, 9);
    std::memset(&bytes[kBlock * kSector], 0, kBlock * kSector);
    FailingSectorsDevice device(bytes, kSector, {kBlock + 5});
    CStorageDeviceWithCache cache(&device);
    ASSERT_TRUE(cache.SetBlockSize(kBlock));
    cache.BeginCache();
    ASSERT_TRUE(cache.SetCurCacheBlock(0));
    ASSERT_TRUE(cache.SetCurCacheBlock(1));
    const uint8_t* held = cache.HeldSectors(kBlock, kBlock);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(held, held + kBlock * kSector),
              WithZeros(bytes, kBlock, kBlock, {}));
    const UnreadableSectorMap unreadable = cache.HeldUnreadableSectors(kBlock, kBlock);
    const ZeroSectorMap zeros = cache.HeldZeroSectors(kBlock, kBlock);
    EXPECT_TRUE(unreadable.IsUnreadable(5));
    EXPECT_FALSE(zeros.IsZero(5));
    for (int64_t i : {0, 4, 6, 127}) {
        EXPECT_FALSE(unreadable.IsUnreadable(i)) << i;
        EXPECT_TRUE(zeros.IsZero(i)) << i;
    }
    std::vector<uint8_t> buffer(8 * kSector, 0xEE);
    std::vector<int64_t> listed;
    EXPECT_TRUE(cache.ReadReadableSectors(buffer.data(), kBlock + 2, 8, listed));
    EXPECT_EQ(listed, std::vector<int64_t>{kBlock + 5});
    EXPECT_FALSE(cache.ReadSector(buffer.data(), kBlock + 2, 8));
    EXPECT_TRUE(cache.ReadSector(buffer.data(), kBlock + 6, 8));
    cache.EndCache();
    EXPECT_LE(device.TimesAsked(kBlock + 5), 2);
}

// A complete scan walks the disk block by block through the read-ahead cache
// while searchers read structures of their own, before and inside the block
// being walked; the disk splits large reads into requests of its own size.
// Whatever the sizes, each bad sector is asked for at most twice, and every
// other sector is read as it is.
TEST(UnreadableSectors, EachBadSectorIsAskedForAtMostTwiceWhateverTheSizesOrWhoReads) {
    constexpr int64_t kSectors = 24576;  // 12 MiB
    // Scattered, a run of three, two side by side across a 64 KiB piece's
    // edge, one on a 4 MiB block's edge, the first and the last.
    const std::set<int64_t> failing = {0,    517,  4000, 4001,  4002,  8191,        8192,
                                       9000, 9127, 9128, 16383, 20000, kSectors - 1};
    const std::vector<uint8_t> bytes = PatternBytes(kSectors * kSector, 11);
    for (const int64_t requestSectors : {0, 2048, 256, 8, 1}) {
        for (const uint32_t blockSectors : {8192u, 1000u, 128u}) {
            SCOPED_TRACE(testing::Message() << "requests of " << requestSectors
                                            << " sectors, blocks of " << blockSectors);
            FailingSectorsDevice device(bytes, kSector, failing);
            device.SetRequestSectors(requestSectors);
            // A searcher reads a structure over two bad sectors before the walk.
            std::vector<uint8_t> structure(64 * kSector);
            std::vector<int64_t> unreadable;
            ASSERT_TRUE(device.ReadReadableSectors(structure.data(), 3990, 64, unreadable));
            EXPECT_EQ(unreadable, (std::vector<int64_t>{4000, 4001, 4002}));
            EXPECT_EQ(structure, WithZeros(bytes, 3990, 64, failing));

            CStorageDeviceWithCache cache(&device);
            ASSERT_TRUE(cache.SetBlockSize(blockSectors));
            cache.BeginCache();
            std::vector<uint8_t> block(blockSectors * kSector);
            for (int64_t k = 0; k * blockSectors < kSectors; ++k) {
                ASSERT_TRUE(cache.SetCurCacheBlock(k));
                const int64_t first = k * blockSectors;
                const int64_t count = std::min<int64_t>(blockSectors, kSectors - first);
                ASSERT_TRUE(cache.ReadReadableSectors(block.data(), first, count, unreadable));
                block.resize(count * kSector);
                ASSERT_EQ(block, WithZeros(bytes, first, count, failing)) << "block " << k;
                block.resize(blockSectors * kSector);
                // And one reads a little past the block, as searchers do.
                if (first + count + 16 <= kSectors) {
                    ASSERT_TRUE(cache.ReadReadableSectors(structure.data(), first + count - 8, 24,
                                                          unreadable));
                    structure.resize(24 * kSector);
                    ASSERT_EQ(structure, WithZeros(bytes, first + count - 8, 24, failing));
                    structure.resize(64 * kSector);
                }
            }
            cache.EndCache();
            for (const int64_t bad : failing)
                EXPECT_LE(device.TimesAsked(bad), 2) << "sector " << bad;
        }
    }
}

// A failing disk may spend seconds on each bad sector. Once a block has had
// one, the bad sectors of the blocks read ahead are asked for side by side,
// not a block after another; each block still holds its own bytes and marks
// its own unreadable sectors, with blocks kept for looking back too.
TEST(UnreadableSectors, AfterAFailedBlockTheBadSectorsAheadAreAskedForSideBySide) {
    constexpr int64_t kBlock = 128;
    constexpr int64_t kBlocks = 24;
    std::set<int64_t> failing = {kBlock + 9};
    for (int64_t block = 4; block < 14; ++block)
        failing.insert(block * kBlock + 3 * block);
    const std::vector<uint8_t> bytes = PatternBytes(kBlocks * kBlock * kSector, 13);
    for (const uint32_t kept : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << kept << " blocks kept");
        FailingSectorsDevice device(bytes, kSector, failing);
        CStorageDeviceWithCache cache(&device);
        ASSERT_TRUE(cache.SetBlockSize(kBlock));
        ASSERT_TRUE(kept == 0 || cache.KeepBlocks(kept, kBlock, 8 * kSector));
        cache.BeginCache();
        for (int64_t block = 0; block < kBlocks; ++block) {
            SCOPED_TRACE(testing::Message() << "block " << block);
            ASSERT_TRUE(cache.SetCurCacheBlock(block));
            const int64_t first = block * kBlock;
            const uint8_t* held = cache.HeldSectors(first, kBlock);
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(held, held + kBlock * kSector),
                      WithZeros(bytes, first, kBlock, failing));
            const UnreadableSectorMap unreadable = cache.HeldUnreadableSectors(first, kBlock);
            for (int64_t i = 0; i < kBlock; ++i)
                EXPECT_EQ(unreadable.IsUnreadable(i), failing.count(first + i) != 0) << i;
        }
        cache.EndCache();
        for (const int64_t bad : failing)
            EXPECT_LE(device.TimesAsked(bad), 2) << "sector " << bad;
        EXPECT_GE(device.MostFailedSideBySide(), 10);
    }
}

// Once the disk has failed, it is asked for small pieces, the smaller the
// more often it fails: a bad sector in a later block costs the pieces of the
// block and the sectors of its own piece read alone, not every sector of the
// block.
TEST(UnreadableSectors, ADiskThatFailedIsAskedForPiecesSizedByHowOftenItFails) {
    constexpr int64_t kBlock = 8192;  // 4 MiB
    std::set<int64_t> failing = {5000, kBlock + 3000};
    // Then every 64th sector of the next two blocks.
    for (int64_t sector = 2 * kBlock + 7; sector < 4 * kBlock; sector += 64)
        failing.insert(sector);
    FailingSectorsDevice device(PatternBytes(4 * kBlock * kSector, 5), kSector, failing);
    device.SetRequestSectors(2048);
    std::vector<uint8_t> buffer(kBlock * kSector);
    std::vector<int64_t> unreadable;
    const struct {
        int64_t requests;
        size_t unreadable;
    } blocks[] = {
        // Two requests read, the rest of the block alone.
        {3 + (kBlock - 4096), 1},
        // One bad sector in 8192: pieces of 64 KiB.
        {kBlock / 128 + 128, 1},
        {kBlock / 128 + kBlock, 128},
        // One in 128: pieces of 8 KiB.
        {kBlock / 16 + 128 * 16, 128},
    };
    for (int64_t block = 0; block < 4; ++block) {
        const int before = device.Requests();
        ASSERT_TRUE(device.ReadReadableSectors(buffer.data(), block * kBlock, kBlock, unreadable));
        EXPECT_EQ(unreadable.size(), blocks[block].unreadable) << "block " << block;
        EXPECT_EQ(device.Requests() - before, blocks[block].requests) << "block " << block;
        EXPECT_EQ(buffer, WithZeros(device.Bytes(), block * kBlock, kBlock, failing));
    }
    for (const int64_t bad : failing)
        EXPECT_LE(device.TimesAsked(bad), 2) << "sector " << bad;
}

}  // namespace
