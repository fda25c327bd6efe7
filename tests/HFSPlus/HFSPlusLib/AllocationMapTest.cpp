// The allocation file read with some of its sectors unreadable: the bits
// there are unknown, the rest of the map still in force.

#include <gtest/gtest.h>

#include "FailingSectorsDevice.h"
#include "HFSPlusAllocationMap.h"
#include "HFSPlusTestImages.h"
#include "HFSPlusVolume.h"

using namespace harbex::test;

namespace {

constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kBlocks = 16384;
constexpr uint32_t kMapBlock = 16;  // four blocks: one sector maps 4096 blocks

// A volume of 512-byte blocks whose allocation file marks blocks 0 to 31 and
// `used` in use.
std::vector<uint8_t> VolumeWithMap(std::initializer_list<uint32_t> used) {
    std::vector<uint8_t> image(uint64_t{kBlocks} * kBlockSize, 0);
    PutBE16(image, 1024, 0x482B);
    PutBE16(image, 1024 + 2, 4);
    PutBE32(image, 1024 + 40, kBlockSize);
    PutBE32(image, 1024 + 44, kBlocks);
    PutBE64(image, 1024 + 112, kBlocks / 8);  // the allocation file's size, blocks, extent
    PutBE32(image, 1024 + 112 + 12, 4);
    PutBE32(image, 1024 + 112 + 16, kMapBlock);
    PutBE32(image, 1024 + 112 + 20, 4);
    const uint64_t map = uint64_t{kMapBlock} * kBlockSize;
    for (int i = 0; i < 4; ++i)
        image[map + i] = 0xFF;
    for (uint32_t block : used)
        image[map + block / 8] |= 0x80 >> (block % 8);
    return image;
}

}  // namespace

TEST(HFSPlusAllocationMap, UnreadableBitsAreUnknownAndTheRestStands) {
    // Sector 17 holds the bits of blocks 4096 to 8191.
    FailingSectorsDevice device(VolumeWithMap({5000, 9000}), 512, {17});
    CHFSPlusVolume volume(&device, true);
    ASSERT_NE(volume.GetHeader(), nullptr);
    CHFSPlusAllocationMap& map = volume.AllocationMap();
    using Use = CHFSPlusAllocationMap::Use;
    EXPECT_EQ(map.At(3), Use::kInUse);
    EXPECT_EQ(map.At(100), Use::kFree);
    EXPECT_EQ(map.At(5000), Use::kUnknown);
    EXPECT_EQ(map.At(5001), Use::kUnknown);
    EXPECT_EQ(map.At(9000), Use::kInUse);
    EXPECT_EQ(map.At(9001), Use::kFree);
    EXPECT_FALSE(map.AnyUnknown(4000, 96));
    EXPECT_TRUE(map.AnyUnknown(4000, 97));
    EXPECT_TRUE(map.AnyUnknown(8191, 1));
    EXPECT_FALSE(map.AnyUnknown(8192, 4000));
    EXPECT_LE(device.TimesAsked(17), 2);
    const std::vector<std::string> notes = volume.Damage().Take(0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "HFS+ allocation file (sector 17) could not be read in part; deleted files over "
              "the blocks it maps there are copied without being checked against it");
}

TEST(HFSPlusAllocationMap, BitsPastTheFileAreUnknown) {
    std::vector<uint8_t> image = VolumeWithMap({});
    PutBE64(image, 1024 + 112, 100);  // the file maps blocks 0 to 799 only
    FailingSectorsDevice device(image, 512);
    CHFSPlusVolume volume(&device, true);
    CHFSPlusAllocationMap& map = volume.AllocationMap();
    EXPECT_EQ(map.At(799), CHFSPlusAllocationMap::Use::kFree);
    EXPECT_EQ(map.At(800), CHFSPlusAllocationMap::Use::kUnknown);
    EXPECT_EQ(map.At(kBlocks), CHFSPlusAllocationMap::Use::kFree);  // past the volume
}

// A sector that marks free a block the volume's own structures hold reads but
// lies: its bits are unknown, and it is told with its sector. The allocation
// file's own blocks prove nothing either way: some tools leave them free.
TEST(HFSPlusAllocationMap, BitsFreeingAHeldBlockAreUnknown) {
    struct Case {
        const char* what;
        uint32_t freed;  // a block of 0 to 31 marked free
        bool believed;
    };
    const Case cases[] = {
        {"the volume header's block", 2, false},
        {"the allocation file's own block", kMapBlock, true},
        {"a block nothing holds", 25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = VolumeWithMap({5000});
        image[uint64_t{kMapBlock} * kBlockSize + c.freed / 8] &= ~(0x80 >> (c.freed % 8));
        FailingSectorsDevice device(image, 512);
        CHFSPlusVolume volume(&device, true);
        ASSERT_NE(volume.GetHeader(), nullptr);
        CHFSPlusAllocationMap& map = volume.AllocationMap();
        using Use = CHFSPlusAllocationMap::Use;
        // Sector 16 maps blocks 0 to 4095; sector 17, where block 5000 is, stands.
        EXPECT_EQ(map.At(100), c.believed ? Use::kFree : Use::kUnknown);
        EXPECT_EQ(map.At(3), c.believed ? Use::kInUse : Use::kUnknown);
        EXPECT_EQ(map.AnyUnknown(0, 4096), !c.believed);
        EXPECT_EQ(map.At(5000), Use::kInUse);
        EXPECT_EQ(map.At(5001), Use::kFree);
        const std::vector<std::string> notes = volume.Damage().Take(0);
        if (c.believed) {
            EXPECT_TRUE(notes.empty());
        } else {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0].rfind("HFS+ allocation file (sector 16) reads but contradicts", 0),
                      0u)
                << notes[0];
        }
    }
}
