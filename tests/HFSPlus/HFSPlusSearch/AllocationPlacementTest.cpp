// Where the allocation file of a volume whose headers are lost lies, and
// whether it agrees with what the catalog says the files and leaves use.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "HFSPlusAllocationPlacement.h"

namespace {

using HFSPlusAllocationPlacement::Extent;

// All cases share this block size and a volume of 100 blocks.
constexpr uint32_t kBlock = 512;
constexpr uint64_t kBlocks = 100;

// A volume of 100 blocks of 512 bytes at device byte 4096 whose allocation
// file, in block `at`, marks `marked` (and block 0).
std::vector<uint8_t> Device(uint64_t at, const std::vector<Extent>& marked) {
    // Bytes outside the bitmap block hold 0xA5, so only the chosen block reads as an allocation
    // bitmap.
    std::vector<uint8_t> device(4096 + kBlocks * kBlock, 0xA5);
    uint8_t* bitmap = device.data() + 4096 + at * kBlock;
    std::memset(bitmap, 0, kBlock);
    // 0x80 marks block 0: bit 7 of byte 0, since blocks are numbered from the most significant
    // bit.
    bitmap[0] = 0x80;
    for (const Extent& extent : marked) {
        for (uint64_t b = extent.startBlock; b < extent.startBlock + extent.blockCount; ++b)
            bitmap[b / 8] |= static_cast<uint8_t>(0x80 >> (b % 8));
    }
    return device;
}

std::optional<uint64_t> Find(const std::vector<uint8_t>& device, uint64_t volumeBytes,
                             const std::vector<Extent>& files,
                             const std::vector<uint64_t>& leaves) {
    // The reader fails any read that would run past the device's end rather than reading
    // partially.
    auto read = [&](uint64_t byte, uint8_t* into, size_t length) {
        if (byte + length > device.size())
            return false;
        std::memcpy(into, device.data() + byte, length);
        return true;
    };
    // The volume starts at device byte 4096, just after the padding Device writes.
    return HFSPlusAllocationPlacement::FindAllocationFile(read, 4096, volumeBytes, kBlock, files,
                                                          leaves);
}

}  // namespace

TEST(HFSPlusAllocationPlacement, FindsOnlyAnAllocationFileThatAgreesWithTheCatalog) {
    const std::vector<Extent> files = {{10, 5}, {40, 20}};
    const std::vector<uint64_t> leaves = {4, 6};
    // Blocks 3 to 7 cover a bitmap in block 3 and the leaves 4 and 6; blocks 90 to 99 cover a
    // bitmap in block 95.
    const std::vector<Extent> all = {{3, 5}, {10, 5}, {40, 20}, {90, 10}};
    const struct {
        const char* what;
        std::vector<uint8_t> device;
        uint64_t volumeBytes;
        std::vector<uint64_t> leaves;
        std::optional<uint64_t> found;
    } cases[] = {
        {"after the header", Device(3, all), kBlocks * kBlock, leaves, 3},
        {"at the volume's end", Device(95, all), kBlocks * kBlock, leaves, 95},
        {"a file's block not marked", Device(3, {{3, 5}, {10, 4}, {40, 20}}), kBlocks * kBlock,
         leaves, std::nullopt},
        {"a leaf's block not marked", Device(3, {{3, 1}, {6, 2}, {10, 5}, {40, 20}}),
         kBlocks * kBlock, leaves, std::nullopt},
        {"a leaf in a file's blocks", Device(3, all), kBlocks * kBlock, {4, 12}, std::nullopt},
        {"blocks marked past a smaller volume's end", Device(3, all), 92 * kBlock, leaves,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Find(c.device, c.volumeBytes, files, c.leaves), c.found);
    }
}
