// The space manager's answer about a block is the same all through a scan,
// even where its bitmap could not be read once and would read when asked again.

#include <gtest/gtest.h>

#include <map>

#include "APFSSpaceMap.h"
#include "APFSStructures.h"
#include "APFSTestSupport.h"

namespace harbex::test {
namespace {

constexpr uint32_t kChunks = 300;  // more bitmaps than the map keeps at hand
constexpr uint64_t kBlocksPerChunk = 32768;
constexpr uint64_t kManagerOid = 0x400;
constexpr uint64_t kManager = 10;
constexpr uint64_t kFirstRecords = 20;
constexpr uint32_t kRecordsPerBlock = 100;
constexpr uint64_t kFirstBitmap = 1000;

std::vector<uint8_t> Object(uint32_t type) {
    std::vector<uint8_t> block(apfs::kBlockSize, 0);
    Put64(block, apfs::kObjectOid, 1);
    Put32(block, apfs::kObjectType, type);
    return block;
}

void Seal(std::vector<uint8_t>& block) {
    Put64(block, 0, apfs::Fletcher64(block.data(), block.size()));
}

// A checkpoint of map block 1 and superblock copy 2, whose space manager
// (block 10) lists three blocks of chunk records; every chunk has blocks in
// use and a bitmap of its own, all of whose bits are clear.
struct Container {
    std::vector<uint8_t> superblock = Object(apfs::kTypeContainerSuperblock);
    std::map<uint64_t, std::vector<uint8_t>> blocks;

    Container() {
        Put64(superblock, apfs::kNxDescBase, 1);
        Put32(superblock, apfs::kNxDescBlocks, 8);
        Put32(superblock, apfs::kNxDescIndex, 0);
        Put32(superblock, apfs::kNxDescLength, 2);
        Put64(superblock, 152, kManagerOid);

        std::vector<uint8_t> map = Object(12);
        Put32(map, 36, 1);
        Put64(map, 40 + 24, kManagerOid);
        Put64(map, 40 + 32, kManager);
        Seal(map);
        blocks[1] = map;

        std::vector<uint8_t> manager = Object(5);
        const uint32_t recordBlocks = kChunks / kRecordsPerBlock;
        Put32(manager, 64, recordBlocks);
        Put32(manager, 80, 200);
        for (uint32_t i = 0; i < recordBlocks; ++i)
            Put64(manager, 200 + 8 * i, kFirstRecords + i);
        Seal(manager);
        blocks[kManager] = manager;

        for (uint32_t i = 0; i < recordBlocks; ++i) {
            std::vector<uint8_t> records = Object(7);
            Put32(records, 36, kRecordsPerBlock);
            for (uint32_t r = 0; r < kRecordsPerBlock; ++r) {
                const uint64_t chunk = uint64_t{i} * kRecordsPerBlock + r;
                const size_t at = 40 + 32 * r;
                Put64(records, at + 8, chunk * kBlocksPerChunk);
                Put32(records, at + 16, kBlocksPerChunk);
                Put32(records, at + 20, 0);
                Put64(records, at + 24, kFirstBitmap + chunk);
            }
            Seal(records);
            blocks[kFirstRecords + i] = records;
        }
    }
};

TEST(APFSSpaceMap, ABitmapThatFailedOnceStaysUnknownAfterTheCacheIsCleared) {
    const Container container;
    std::map<uint64_t, int> asked;
    const apfs::BlockReader reader = [&](uint64_t block, uint8_t* out) {
        const int times = ++asked[block];
        if (block >= kFirstBitmap) {
            // The first chunk's bitmap fails the first time only.
            std::fill(out, out + apfs::kBlockSize, 0);
            return !(block == kFirstBitmap && times == 1);
        }
        const auto found = container.blocks.find(block);
        if (found == container.blocks.end())
            return false;
        std::copy(found->second.begin(), found->second.end(), out);
        return true;
    };
    APFSSpaceMap map;
    ASSERT_TRUE(map.Load(container.superblock.data(), reader));

    EXPECT_FALSE(map.IsFree(0, 1, reader));
    for (uint64_t chunk = 1; chunk < kChunks; ++chunk)
        EXPECT_TRUE(map.IsFree(chunk * kBlocksPerChunk, 1, reader)) << "chunk " << chunk;
    EXPECT_FALSE(map.IsFree(0, 1, reader));
    EXPECT_EQ(asked[kFirstBitmap], 1);
}

}  // namespace
}  // namespace harbex::test
