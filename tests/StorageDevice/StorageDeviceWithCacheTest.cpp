#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "DeviceTestData.h"
#include "DiskDevice.h"
#include "MemoryDevice.h"
#include "StorageDeviceWithCache.h"
#include "TestSupport.h"

using namespace harbex::test;

namespace {

// The sectors as read without the cache (and without using the inner device,
// which the reader thread may be reading).
using DirectRead = std::function<std::vector<uint8_t>(int64_t first, int64_t count)>;

// Walks the whole device as a complete scan does and checks every block, and a
// few reads around each block's edges, against direct reads.
void ExpectScanMatchesDirectReads(IStorageDevice& inner, uint32_t blockSize,
                                  const DirectRead& direct) {
    const int64_t total = inner.GetTotalSectors();
    const int64_t blocks = (total + blockSize - 1) / blockSize;
    const size_t sectorSize = inner.GetSectorSize();
    CStorageDeviceWithCache cache(&inner);
    ASSERT_TRUE(cache.SetBlockSize(blockSize));
    cache.BeginCache();
    for (int64_t block = 0; block < blocks; ++block) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        ASSERT_TRUE(cache.SetCurCacheBlock(block));
        const int64_t start = block * blockSize;
        const int64_t count = std::min<int64_t>(blockSize, total - start);
        std::vector<uint8_t> buffer(count * sectorSize);
        ASSERT_TRUE(cache.ReadSector(buffer.data(), start, count));
        EXPECT_EQ(buffer, direct(start, count));
        const uint8_t* held = cache.HeldSectors(start, count);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(held, held + buffer.size()), buffer);
        // Straddling the block's start and its end.
        const int64_t from = std::max<int64_t>(0, start - 1);
        const int64_t span = std::min<int64_t>(total - from, count + 2);
        buffer.assign(span * sectorSize, 0);
        ASSERT_TRUE(cache.ReadSector(buffer.data(), from, span));
        EXPECT_EQ(buffer, direct(from, span));
    }
    EXPECT_FALSE(cache.SetCurCacheBlock(blocks));
    // Past the device's end inside the last block's buffer: a clean failure.
    std::vector<uint8_t> buffer(2 * sectorSize);
    EXPECT_FALSE(cache.ReadSector(buffer.data(), total - 1, 2));
    EXPECT_FALSE(cache.ReadSector(buffer.data(), total, 1));
    cache.EndCache();
}

TEST(StorageDeviceWithCacheTest, HandsOutEveryBlockAsDirectReadsSeeIt) {
    struct Case {
        int64_t sectors;
        uint32_t sectorSize;
        uint32_t blockSize;
    } cases[] = {
        {1, 512, 8},        // one sector
        {20, 512, 8},       // 2.5 blocks: shorter than the look-ahead
        {80, 512, 8},       // exactly the look-ahead
        {203, 512, 8},      // many blocks, short last block
        {37, 4096, 4},      // large sectors
        {1000, 512, 1000},  // one full block of the default size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors, blocks of " << c.blockSize);
        MemoryDevice inner(c.sectors, c.sectorSize);
        ExpectScanMatchesDirectReads(inner, c.blockSize, [&](int64_t first, int64_t count) {
            return inner.Sectors(first, count);
        });
    }
}

TEST(StorageDeviceWithCacheTest, ScansAnImageFileAndALoopDevice) {
    TempDir dir;
    const auto image = dir / "disk.img";
    WriteFile(image, PatternBytes(3 * 1024 * 1024 + 7 * 512 + 100, 4));
    const DirectRead pread = [&](int64_t first, int64_t count) {
        return PreadRange(image, first * 512, count * 512);
    };
    {
        CDiskDevice disk(image.c_str());
        ASSERT_TRUE(disk.Open(nullptr));
        ExpectScanMatchesDirectReads(disk, 1024, pread);
    }
    LoopDevice loop(image, false);
    HARBEX_REQUIRE_LOOP(loop);
    CDiskDevice disk(loop.device().c_str());
    ASSERT_TRUE(disk.Open(nullptr));
    ExpectScanMatchesDirectReads(disk, 1024, pread);
}

// The blocks in holes of a sparse image are handed out as zeros, every sector
// marked, also in slots that held data before and in slots that held zeros,
// then data, round the ring; the blocks of data as read.
TEST(StorageDeviceWithCacheTest, HolesOfASparseImageAreZerosEveryOneMarked) {
    TempDir dir;
    const auto image = dir / "sparse.img";
    const int64_t blockSectors = 128;
    const int64_t blocks = 64;
    const std::vector<uint8_t> data = PatternBytes(blockSectors * 512, 5);
    {
        std::ofstream file(image, std::ios::binary);
        for (const int64_t block : {1, 2, 9, 14, 27, 28, 40}) {
            file.seekp(block * blockSectors * 512);
            file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        }
        file.seekp((5 * blockSectors + 40) * 512);  // one sector of data amid zeros
        file.write(reinterpret_cast<const char*>(data.data()), 512);
    }
    std::filesystem::resize_file(image, blocks * blockSectors * 512);
    for (const uint32_t kept : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << kept << " blocks kept");
        CDiskDevice disk(image.c_str());
        ASSERT_TRUE(disk.Open(nullptr));
        CStorageDeviceWithCache cache(&disk);
        ASSERT_TRUE(cache.SetBlockSize(blockSectors));
        if (kept > 0) {
            ASSERT_TRUE(cache.KeepBlocks(kept, blockSectors, 4096));
        }
        cache.BeginCache();
        for (int64_t block = 0; block < blocks; ++block) {
            SCOPED_TRACE(testing::Message() << "block " << block);
            ASSERT_TRUE(cache.SetCurCacheBlock(block));
            const int64_t start = block * blockSectors;
            const std::vector<uint8_t> expected = PreadRange(image, start * 512, data.size());
            const uint8_t* held = kept > 0 ? cache.LookBackBlock(start, blockSectors)
                                           : cache.HeldSectors(start, blockSectors);
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(held, held + data.size()), expected);
            const bool zeros = std::all_of(expected.begin(), expected.end(),
                                           [](uint8_t byte) { return byte == 0; });
            EXPECT_EQ(cache.HeldZeroSectors(start, blockSectors).AllZero(), zeros);
        }
        cache.EndCache();
    }
}

class CacheReadRoutingTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cache_.SetBlockSize(8));
        cache_.BeginCache();
        // After the last block is current the reader has nothing more to read.
        for (int64_t block = 0; block < 3; ++block) {
            ASSERT_TRUE(cache_.SetCurCacheBlock(block));
        }
        inner_.ownerReads = 0;
    }
    void TearDown() override { cache_.EndCache(); }

    // Reads through the cache; answers how many reads reached the inner device.
    int ReadsReachingInner(int64_t first, int64_t count) {
        const int before = inner_.ownerReads;
        std::vector<uint8_t> buffer(count * 512);
        EXPECT_TRUE(cache_.ReadSector(buffer.data(), first, count));
        EXPECT_EQ(buffer, inner_.Sectors(first, count));
        return inner_.ownerReads - before;
    }

    MemoryDevice inner_{24, 512};
    CStorageDeviceWithCache cache_{&inner_};
};

TEST_F(CacheReadRoutingTest, ReadsInsideTheCurrentBlockStayInMemory) {
    EXPECT_EQ(ReadsReachingInner(16, 8), 0);
    EXPECT_EQ(ReadsReachingInner(19, 2), 0);
}

TEST_F(CacheReadRoutingTest, ReadsInTheMarginBeforeTheBlockStayInMemory) {
    // The margin before a block of 8 sectors is the whole block before it.
    EXPECT_EQ(ReadsReachingInner(15, 1), 0);
    EXPECT_EQ(ReadsReachingInner(8, 16), 0);
}

TEST_F(CacheReadRoutingTest, ReadsBeyondTheMarginsGoToTheDevice) {
    EXPECT_EQ(ReadsReachingInner(0, 8), 1);
    // Starting one sector before the margin: read wholly from the device.
    EXPECT_EQ(ReadsReachingInner(7, 3), 1);
}

TEST(StorageDeviceWithCacheTest, ReadsInTheMarginAfterTheBlockStayInMemory) {
    MemoryDevice inner(24, 512);
    CStorageDeviceWithCache cache(&inner);
    ASSERT_TRUE(cache.SetBlockSize(8));
    cache.BeginCache();
    ASSERT_TRUE(cache.SetCurCacheBlock(0));
    // Only the reader has read so far; the next block is already read ahead.
    const int before = inner.ownerReads;
    std::vector<uint8_t> buffer(12 * 512);
    EXPECT_TRUE(cache.ReadSector(buffer.data(), 4, 12));
    EXPECT_EQ(buffer, inner.Sectors(4, 12));
    EXPECT_EQ(inner.ownerReads, before);
    EXPECT_EQ(cache.HeldSectors(4, 13), nullptr);  // past the margin after the block
    cache.EndCache();
}

// A search that keeps blocks sees each block with the whole block before it
// (zeros before the first and for one that could not be read) and zeros after
// it, even once the margin after it was asked for; kept blocks stay readable
// in memory while other searches still see every margin as before.
TEST(StorageDeviceWithCacheTest, KeptBlocksAreSeenWithTheBlockBeforeAndZerosAfter) {
    struct Case {
        int64_t sectors;
        uint32_t sectorSize;
        uint32_t blockSize;
        uint32_t kept;
        int64_t failFrom;
    } cases[] = {
        {403, 512, 16, 3, INT64_MAX},  // many passes round the ring, short last block
        {400, 512, 16, 3, INT64_MAX},  // a full last block
        {403, 512, 8, 2, 203},         // the zeros fill a whole block; unreadable blocks
        {61, 4096, 2, 4, INT64_MAX},   // large sectors
    };
    const size_t zeros = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors, blocks of " << c.blockSize);
        MemoryDevice inner(c.sectors, c.sectorSize);
        inner.failFrom = c.failFrom;
        CStorageDeviceWithCache cache(&inner);
        ASSERT_TRUE(cache.SetBlockSize(c.blockSize));
        EXPECT_FALSE(cache.KeepBlocks(c.kept, c.blockSize + 1, zeros));
        ASSERT_TRUE(cache.KeepBlocks(c.kept, c.blockSize, zeros));
        cache.BeginCache();
        const size_t blockBytes = size_t(c.blockSize) * c.sectorSize;
        const std::vector<uint8_t> none(blockBytes + zeros);
        std::vector<uint8_t> before(blockBytes);  // what the block before looks like
        for (int64_t block = 0; block * c.blockSize < c.sectors; ++block) {
            SCOPED_TRACE(testing::Message() << "block " << block);
            ASSERT_TRUE(cache.SetCurCacheBlock(block));
            const int64_t start = block * c.blockSize;
            const int64_t count = std::min<int64_t>(c.blockSize, c.sectors - start);
            const bool readable = start + count <= c.failFrom;
            // Whether a next block follows and was read.
            const int64_t next = std::min<int64_t>(c.blockSize, c.sectors - start - count);
            const bool followed = next > 0 && start + count + next <= c.failFrom;
            // Another search asks for the margin after the block first.
            if (block % 2 == 1 && readable && followed) {
                ASSERT_NE(cache.HeldSectors(start + count - 1, 2), nullptr);
            }
            const uint8_t* view = cache.LookBackBlock(start, count);
            if (!readable) {
                EXPECT_EQ(view, nullptr);
                before.assign(blockBytes, 0);
                continue;
            }
            ASSERT_NE(view, nullptr);
            const size_t used = size_t(count) * c.sectorSize;
            EXPECT_EQ(std::vector<uint8_t>(view - blockBytes, view), before);
            EXPECT_EQ(std::vector<uint8_t>(view, view + used), inner.Sectors(start, count));
            EXPECT_EQ(std::vector<uint8_t>(view + used, view + blockBytes + zeros),
                      std::vector<uint8_t>(none.begin() + std::ptrdiff_t(used), none.end()));
            before.assign(view, view + blockBytes);
            // The margin after the block is the next block's again.
            if (followed) {
                const uint8_t* across = cache.HeldSectors(start + count - 1, 2);
                ASSERT_NE(across, nullptr);
                EXPECT_EQ(std::vector<uint8_t>(across, across + 2 * c.sectorSize),
                          inner.Sectors(start + count - 1, 2));
            }
            // The kept blocks, the current one among them, and no older one.
            for (int64_t back = 0; back <= int64_t(c.kept) + 1 && back <= block; ++back) {
                const int64_t first = start - back * c.blockSize;
                const int64_t length = (back == 0 ? count : c.blockSize) - 1;
                if (length == 0)
                    continue;
                const uint8_t* kept = cache.KeptSectors(first + 1, length);
                if (back > int64_t(c.kept)) {
                    EXPECT_EQ(kept, nullptr);
                    continue;
                }
                ASSERT_NE(kept, nullptr) << back;
                EXPECT_EQ(std::vector<uint8_t>(kept, kept + length * c.sectorSize),
                          inner.Sectors(first + 1, length));
            }
        }
        cache.EndCache();
    }
}

// The reader marks the sectors that hold only zeros in each group of 64 of a
// block that starts with one, also where a search that keeps blocks has their
// first bytes read aside; a sector with one byte set is not marked, nor is any
// sector of a block that could not be read.
TEST(StorageDeviceWithCacheTest, MarksTheSectorsThatHoldOnlyZeros) {
    struct Case {
        uint32_t sectorSize;
        uint32_t blockSize;
        uint32_t kept;
        int64_t failFrom;
    } cases[] = {
        {512, 70, 0, INT64_MAX},  // a block's bits span words
        {512, 70, 2, INT64_MAX},  // first bytes read aside
        {512, 64, 0, 150},        // a block not read
        {4096, 16, 1, INT64_MAX},
    };
    const int64_t sectors = 203;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectorSize << "-byte sectors, blocks of "
                                        << c.blockSize << ", " << c.kept << " kept");
        MemoryDevice inner(sectors, c.sectorSize);
        inner.failFrom = c.failFrom;
        std::vector<bool> zero(sectors);
        for (int64_t i = 0; i < sectors; ++i) {
            zero[i] = i % 7 < 3 || (i >= 60 && i < 150);
            if (zero[i])
                inner.Fill(i * c.sectorSize, c.sectorSize, 0);
        }
        // Zeros but for one byte: the last, or one past the first line.
        for (const int64_t i : {int64_t{1}, int64_t{145}}) {
            inner.Fill(i * c.sectorSize + (i == 1 ? c.sectorSize - 1 : 65), 1, 9);
            zero[i] = false;
        }
        CStorageDeviceWithCache cache(&inner);
        ASSERT_TRUE(cache.SetBlockSize(c.blockSize));
        if (c.kept > 0) {
            ASSERT_TRUE(cache.KeepBlocks(c.kept, c.blockSize, c.sectorSize));
        }
        cache.BeginCache();
        int wholeBlocks = 0;  // of zeros
        for (int64_t block = 0; block * c.blockSize < sectors; ++block) {
            SCOPED_TRACE(testing::Message() << "block " << block);
            ASSERT_TRUE(cache.SetCurCacheBlock(block));
            const int64_t start = block * c.blockSize;
            const int64_t count = std::min<int64_t>(c.blockSize, sectors - start);
            EXPECT_FALSE(cache.HeldZeroSectors(start + 1, count - 1).Known());
            const ZeroSectorMap map = cache.HeldZeroSectors(start, count);
            if (start + count > c.failFrom) {
                EXPECT_FALSE(map.Known());
                continue;
            }
            ASSERT_TRUE(map.Known());
            int64_t run = 0;  // the marked run from sector i on, counted backwards
            for (int64_t i = count - 1; i >= 0; --i) {
                const bool marked = zero[start + i] && zero[start + i / 64 * 64];
                run = marked ? run + 1 : 0;
                EXPECT_EQ(map.IsZero(i), marked) << i;
                EXPECT_EQ(map.ZeroRun(i), run) << i;
            }
            EXPECT_EQ(map.AllZero(), run == count);
            wholeBlocks += map.AllZero() ? 1 : 0;
        }
        EXPECT_GT(wholeBlocks, 0);
        cache.EndCache();
    }
}

TEST(StorageDeviceWithCacheTest, WithoutACurrentBlockEveryReadGoesToTheDevice) {
    MemoryDevice inner(24, 512);
    CStorageDeviceWithCache cache(&inner);
    std::vector<uint8_t> buffer(512);
    EXPECT_TRUE(cache.ReadSector(buffer.data(), 3, 1));
    EXPECT_EQ(inner.ownerReads, 1);
    EXPECT_EQ(cache.GetType(), kStorageDeviceCache);
    EXPECT_EQ(cache.GetTotalSectors(), 24);
}

TEST(StorageDeviceWithCacheTest, ABlockThatFailedToReadAheadIsNotServed) {
    MemoryDevice inner(24, 512);
    inner.failFrom = 12;  // block 1 (sectors 8-15) cannot be read
    CStorageDeviceWithCache cache(&inner);
    ASSERT_TRUE(cache.SetBlockSize(8));
    cache.BeginCache();
    ASSERT_TRUE(cache.SetCurCacheBlock(0));
    ASSERT_TRUE(cache.SetCurCacheBlock(1));
    std::vector<uint8_t> buffer(512);
    EXPECT_TRUE(cache.ReadSector(buffer.data(), 8, 1));
    EXPECT_FALSE(cache.ReadSector(buffer.data(), 12, 1));
    cache.EndCache();
}

TEST(StorageDeviceWithCacheTest, StopsCleanlyAtAnyPoint) {
    MemoryDevice inner(400, 512);
    {
        CStorageDeviceWithCache cache(&inner);
        ASSERT_TRUE(cache.SetBlockSize(4));
        cache.BeginCache();
        ASSERT_TRUE(cache.SetCurCacheBlock(0));
    }  // destroyed while reading ahead
    {
        CStorageDeviceWithCache cache(&inner);
        ASSERT_TRUE(cache.SetBlockSize(4));
        cache.BeginCache();
        cache.EndCache();
        EXPECT_FALSE(cache.SetCurCacheBlock(0));  // nothing left after the end
    }
    CStorageDeviceWithCache idle(&inner);  // never started
    CStorageDeviceWithCache empty(nullptr);
    EXPECT_FALSE(empty.SetCurCacheBlock(0));
    EXPECT_FALSE(empty.Open(nullptr));
}

// A large device that only counts the reads reaching it.
class CountingDevice : public MemoryDevice {
public:
    CountingDevice() : MemoryDevice(1, 512) {}
    bool ReadSector(void*, int64_t, int64_t) override {
        ++reads;
        return true;
    }
    int64_t GetTotalSectors() override { return int64_t{1} << 32; }
    std::atomic<int> reads{0};
};

// Waits until `reads` reaches `expected`, then a little longer to catch a
// reader that goes past it.
int SettledReads(const std::atomic<int>& reads, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reads < expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return reads;
}

TEST(StorageDeviceWithCacheTest, LargeBlocksAreReadFewerBlocksAhead) {
    struct Case {
        uint32_t blockSize;
        int ahead;
    } cases[] = {
        {1000, 10},  // the default block: ten ahead
        {2048, 8},   // 1 MiB blocks: 8 MiB ahead
        {8192, 2},   // the complete scan's 4 MiB blocks
        {16384, 2},  // 8 MiB blocks: never fewer than two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blocks of " << c.blockSize);
        CountingDevice inner;
        CStorageDeviceWithCache cache(&inner);
        ASSERT_TRUE(cache.SetBlockSize(c.blockSize));
        cache.BeginCache();
        EXPECT_EQ(SettledReads(inner.reads, c.ahead), c.ahead);
        ASSERT_TRUE(cache.SetCurCacheBlock(0));
        ASSERT_TRUE(cache.SetCurCacheBlock(1));
        EXPECT_EQ(SettledReads(inner.reads, c.ahead + 2), c.ahead + 2);
        cache.EndCache();
    }
}

TEST(StorageDeviceWithCacheTest, RefusesBlocksTooLargeToHold) {
    MemoryDevice inner(8, 65536);
    CStorageDeviceWithCache cache(&inner);
    EXPECT_TRUE(cache.SetBlockSize(1024));
    EXPECT_FALSE(cache.SetBlockSize(1025));
    EXPECT_FALSE(cache.SetCurCacheBlock(0));
}

}  // namespace
