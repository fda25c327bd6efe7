// The look-back ring and the walk window: absolute sector numbers, reads that
// wrap, gaps and stops, and readers that each keep their own window.

#include <gtest/gtest.h>

#include <numeric>

#include "BufferStorageDevice.h"
#include "HeldSectorsDevice.h"
#include "RawFileBuffer.h"
#include "RawScanContext.h"
#include "RawTestSupport.h"

using namespace harbex::test;

namespace {

constexpr uint32_t kRingSectorBytes = 512;

// Every sector's bytes are its own number, so a copy shows where it came from.
std::vector<uint8_t> NumberedSectors(int64_t count, uint32_t sectorSize = kRingSectorBytes) {
    std::vector<uint8_t> bytes(size_t(count) * sectorSize);
    for (int64_t s = 0; s < count; ++s)
        std::memset(bytes.data() + s * sectorSize, int(s & 0xFF), sectorSize);
    return bytes;
}

// A ring of `blocks` blocks of 4 sectors, fed blocks from sector 0 on.
struct Ring {
    Ring(int64_t deviceSectors, uint32_t blocks, int fed)
        : device(NumberedSectors(deviceSectors), kRingSectorBytes) {
        ring.InitBufferDevice(&device, kRingSectorBytes, 4, blocks, &context);
        for (int b = 0; b < fed; ++b)
            Feed(b);
        device.reads = 0;
    }
    void Feed(int block) {
        ring.AddBlockToBuffer(device.bytes().data() + block * 4 * kRingSectorBytes, block * 4, 4);
    }
    MemoryDevice device;
    RawScanContext context;
    CBufferStorageDevice ring;
};

}  // namespace

TEST(BlockRing, ReadsInDeviceOrderFromMemoryOrTheDevice) {
    // Six blocks fed into a ring of four: it holds sectors 8 to 23, stored
    // with a wrap after the fifth block.
    Ring r(64, 4, 6);
    EXPECT_TRUE(r.ring.IsFullBuffer());
    EXPECT_EQ(r.ring.GetDeviceStartSector(), 8);
    EXPECT_EQ(r.ring.GetOldestBlockEnd(), 12);
    EXPECT_EQ(r.ring.GetTotalSectors(), 64);  // the device's, not the ring's

    struct Case {
        int64_t first, count;
        int deviceReads;
    } cases[] = {
        {10, 10, 0},  // across the wrap of the storage
        {8, 16, 0},   // everything held
        {20, 6, 1},   // runs past the newest sector: all from the device
        {2, 4, 1},    // before the oldest sector
        {40, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        r.device.reads = 0;
        std::vector<uint8_t> got(size_t(c.count) * kRingSectorBytes);
        ASSERT_TRUE(r.ring.ReadSector(got.data(), c.first, c.count));
        for (int64_t s = 0; s < c.count; ++s)
            EXPECT_EQ(got[s * kRingSectorBytes], uint8_t(c.first + s));
        EXPECT_EQ(r.device.reads, c.deviceReads);
    }
}

TEST(BlockRing, AGapOrAStopIsNotServedFromMemory) {
    Ring r(64, 4, 2);
    r.ring.AddBlockToBuffer(nullptr, 8, 4);  // a block that could not be read
    r.device.bad = {9};
    std::vector<uint8_t> got(2 * kRingSectorBytes);
    EXPECT_FALSE(r.ring.ReadSector(got.data(), 8, 2));
    r.device.bad.clear();
    EXPECT_TRUE(r.ring.ReadSector(got.data(), 8, 2));
    EXPECT_EQ(r.device.reads, 2);

    StoppingProgress progress;
    progress.goOn = 0;
    r.context.progress = &progress;
    EXPECT_FALSE(r.ring.ReadSector(got.data(), 0, 1));
}

TEST(BlockRing, AfterAStopReadsOnlyFromMemory) {
    // What the files found before a stop are sized from: the blocks held,
    // and nothing the device would have to be asked for.
    Ring r(64, 4, 3);
    StoppingProgress progress;
    progress.goOn = 0;
    r.context.progress = &progress;
    r.ring.ReadOnlyFromMemory();
    std::vector<uint8_t> got(4 * kRingSectorBytes);
    ASSERT_TRUE(r.ring.ReadSector(got.data(), 5, 4));
    EXPECT_EQ(got[0], 5);
    EXPECT_FALSE(r.ring.ReadSector(got.data(), 10, 4));  // runs past the newest block
    // A walk's window: the sectors not held were never read, unknown.
    std::vector<int64_t> unreadable;
    ASSERT_TRUE(r.ring.ReadReadableSectors(got.data(), 10, 4, unreadable));
    EXPECT_EQ(got[kRingSectorBytes], 11);
    EXPECT_EQ(unreadable, (std::vector<int64_t>{12, 13}));
    EXPECT_EQ(got[2 * kRingSectorBytes], 0);
    EXPECT_EQ(r.device.reads, 0);
}

TEST(BlockRing, AnOpenBlockFollowsTheNewestAndIsFollowedByZeros) {
    // Blocks read straight into a ring of three, past two wraps of its storage.
    MemoryDevice device(NumberedSectors(64), kRingSectorBytes);
    RawScanContext context;
    CBufferStorageDevice ring;
    ASSERT_TRUE(ring.InitBufferDevice(&device, kRingSectorBytes, 4, 3, &context));
    const size_t blockBytes = 4 * kRingSectorBytes;
    for (int block = 0; block < 9; ++block) {
        SCOPED_TRACE(block);
        uint8_t* room = ring.OpenNextBlock();
        ASSERT_NE(room, nullptr);
        ASSERT_TRUE(device.ReadSector(room, block * 4, 4));
        // The block before it lies right before it (zeros before the first).
        for (size_t at = 1; at <= blockBytes; at += kRingSectorBytes - 1)
            EXPECT_EQ(room[-std::ptrdiff_t(at)],
                      block == 0 ? 0 : uint8_t(block * 4 - 1 - (at - 1) / kRingSectorBytes));
        for (size_t at = 0; at < ring.TailBytes(); ++at)
            ASSERT_EQ(room[blockBytes + at], 0) << at;
        ring.CloseNextBlock();
        // The oldest block is whole again, and read from memory.
        if (block >= 3) {
            std::vector<uint8_t> oldest(blockBytes);
            device.reads = 0;
            ASSERT_TRUE(ring.ReadSector(oldest.data(), (block - 3) * 4, 4));
            EXPECT_EQ(device.reads, 0);
            EXPECT_EQ(oldest,
                      std::vector<uint8_t>(device.bytes().begin() + (block - 3) * blockBytes,
                                           device.bytes().begin() + (block - 2) * blockBytes));
        }
        ring.AddNextBlock(block * 4, 4, true);
    }
    EXPECT_EQ(ring.GetDeviceStartSector(), 24);
}

TEST(WalkBuffer, ReadersKeepTheirOwnWindows) {
    MemoryDevice device(NumberedSectors(1000), kRingSectorBytes);
    RawFileBuffer a(&device, 0);
    RawFileBuffer b(&device, 500);
    const uint8_t* fromA = a.GetRawFileBuffer(3 * kRingSectorBytes);
    const uint8_t* fromB = b.GetRawFileBuffer(3 * kRingSectorBytes);
    ASSERT_NE(fromA, nullptr);
    ASSERT_NE(fromB, nullptr);
    // Interleaved readers do not overwrite each other's bytes.
    EXPECT_EQ(*fromA, 3);
    EXPECT_EQ(*fromB, uint8_t(503));

    const int reads = device.reads;
    EXPECT_EQ(*a.GetRawFileBuffer(100 * kRingSectorBytes + 7), 100);  // same window
    EXPECT_EQ(device.reads, reads);
    EXPECT_EQ(*a.GetRawFileBuffer(128 * kRingSectorBytes), 128);  // the next one
    EXPECT_EQ(device.reads, reads + 1);
}

TEST(WalkBuffer, NearTheDeviceEndTheWindowShrinksAndZerosFollow) {
    MemoryDevice device(NumberedSectors(200), kRingSectorBytes);
    RawFileBuffer reader(&device, 60);  // 140 sectors to the end
    // A full window first, so that its bytes would show past the end.
    ASSERT_NE(reader.GetRawFileBuffer(0), nullptr);
    const uint8_t* last = reader.GetRawFileBuffer(139 * kRingSectorBytes);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, uint8_t(199));
    EXPECT_EQ(last[kRingSectorBytes], 0);  // one sector past the device's end reads as zeros
    EXPECT_EQ(reader.GetRawFileBuffer(140 * kRingSectorBytes), nullptr);
    EXPECT_EQ(reader.GetRawFileBuffer(UINT64_MAX), nullptr);
    EXPECT_EQ(reader.GetBytesToDeviceEnd(), 140u * kRingSectorBytes);

    RawFileBuffer pastEnd(&device, 5000);
    EXPECT_EQ(pastEnd.GetRawFileBuffer(0), nullptr);
}

TEST(WalkBuffer, SizesItsWindowFromTheDevice) {
    constexpr uint32_t kBig = 8192;
    MemoryDevice device(NumberedSectors(300, kBig), kBig);
    RawFileBuffer reader(&device, 0);
    const uint8_t* far = reader.GetRawFileBuffer(uint64_t{200} * kBig + kBig - 1);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(*far, 200);
    EXPECT_EQ(far[kBig], 201);  // the extra sector after the byte is there
}

TEST(BlockRing, HeldSectorsAreReadFromMemoryUpToTheFirstNotHeld) {
    // Sectors 8 to 23 held across the wrap, then a block that could not be read.
    Ring r(64, 5, 6);
    r.ring.AddBlockToBuffer(nullptr, 24, 4);
    r.device.reads = 0;
    const std::vector<CBufferStorageDevice::HeldPiece> pieces = r.ring.HeldFrom(10);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().first, 10);
    EXPECT_EQ(pieces.back().first + pieces.back().count, 24);
    EXPECT_TRUE(r.ring.HeldFrom(6).empty());   // dropped from the ring
    EXPECT_TRUE(r.ring.HeldFrom(25).empty());  // in the unread block

    struct Case {
        int64_t first, count;
        bool held;
    } cases[] = {
        {10, 14, true},  // every piece, across the wrap
        {13, 2, true},   // across two blocks
        {22, 4, false},  // runs into the unread block
        {8, 3, false},   // starts before the walk's first sector
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        CHeldSectorsDevice held(pieces, kRingSectorBytes, 64);
        std::vector<uint8_t> got(size_t(c.count) * kRingSectorBytes);
        EXPECT_EQ(held.ReadSector(got.data(), c.first, c.count), c.held);
        EXPECT_EQ(held.ReadPastHeld(), !c.held);
        for (int64_t s = 0; c.held && s < c.count; ++s)
            EXPECT_EQ(got[s * kRingSectorBytes], uint8_t(c.first + s));
    }
    EXPECT_EQ(r.device.reads, 0);
}

TEST(WalkBuffer, WindowsHeldWholeInOnePieceAreLookedAtWhereTheyLie) {
    // Sectors 0 to 199 in one piece of memory, 200 to 399 in another; the
    // device goes on to 450.
    const std::vector<uint8_t> bytes = NumberedSectors(400);
    const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 200 * kRingSectorBytes);
    const std::vector<uint8_t> second(bytes.begin() + 200 * kRingSectorBytes, bytes.end());
    CHeldSectorsDevice held({{0, 200, first.data()}, {200, 200, second.data()}}, kRingSectorBytes,
                            450);
    RawFileBuffer reader(&held, 10);
    struct Case {
        uint64_t window;         // of 128 sectors from sector 10
        const uint8_t* lyingAt;  // where the window lies, null where it is copied
    } cases[] = {
        {0, first.data() + 10 * kRingSectorBytes},
        {1, nullptr},  // sectors 138 to 266, across the pieces
        {2, second.data() + 66 * kRingSectorBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const uint64_t offset = c.window * 128 * kRingSectorBytes;
        const uint8_t* got = reader.GetRawFileBuffer(offset + 5);
        ASSERT_NE(got, nullptr);
        if (c.lyingAt != nullptr)
            EXPECT_EQ(got, c.lyingAt + 5);
        else
            EXPECT_TRUE(got < second.data() || got >= second.data() + second.size());
        // The window's sectors and the one after it, as a copy would hold them.
        const uint8_t* window = got - 5;
        for (uint32_t s = 0; s <= 128; ++s)
            EXPECT_EQ(window[s * kRingSectorBytes], uint8_t(10 + c.window * 128 + s));
        EXPECT_TRUE(reader.IsReadable(offset));
    }
    EXPECT_FALSE(held.ReadPastHeld());
    // Sectors 394 on run past the pieces: read as before, which fails.
    EXPECT_EQ(reader.GetRawFileBuffer(3 * 128 * kRingSectorBytes), nullptr);
    EXPECT_TRUE(held.ReadPastHeld());
}

TEST(WalkBuffer, AnUnreadableSectorEndsWhatIsCopiedOrHandedOn) {
    // Sectors 10 on, with sector 140 unreadable: the window reads past it,
    // but no copy or piece takes its zeros for the file's bytes.
    SectorFailingDevice device(NumberedSectors(300), kRingSectorBytes);
    device.bad = {140};
    RawFileBuffer reader(&device, 10);
    const uint64_t badAt = 130 * kRingSectorBytes;
    std::vector<uint8_t> copied;
    ASSERT_TRUE(reader.CopyBytes(0, 200 * kRingSectorBytes, copied));
    EXPECT_EQ(copied.size(), badAt);
    const auto all = [](const uint8_t*, uint64_t) { return true; };
    EXPECT_TRUE(reader.ForEachPiece(0, badAt, all));
    EXPECT_FALSE(reader.ForEachPiece(badAt - 8, 16, all));
    EXPECT_TRUE(reader.IsReadable(badAt - 1));
    EXPECT_FALSE(reader.IsReadable(badAt));
    const uint8_t* after = reader.GetRawFileBuffer(badAt + kRingSectorBytes);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(*after, 141);
}

TEST(BlockRing, SectorsItReadAsUnreadableAreListedAndEndWhatItHoldsForAWalk) {
    // Blocks of 4 sectors read into a ring of 4; sectors 9 and 10 fail.
    SectorFailingDevice device(NumberedSectors(64), kRingSectorBytes);
    device.bad = {9, 10};
    RawScanContext context;
    CBufferStorageDevice ring;
    ASSERT_TRUE(ring.InitBufferDevice(&device, kRingSectorBytes, 4, 4, &context));
    for (int block = 0; block < 4; ++block) {
        ASSERT_NE(ring.ReadNextBlock(block * 4, 4), nullptr);
        ring.AddNextBlock(block * 4, 4, true);
    }
    EXPECT_TRUE(ring.Unreadable().Holds(10));
    EXPECT_EQ(ring.Unreadable().RunEnd(9), 11);
    device.reads = 0;
    std::vector<uint8_t> got(8 * kRingSectorBytes);
    std::vector<int64_t> unreadable;
    ASSERT_TRUE(ring.ReadReadableSectors(got.data(), 6, 8, unreadable));
    EXPECT_EQ(unreadable, (std::vector<int64_t>{9, 10}));
    EXPECT_EQ(got[5 * kRingSectorBytes], 11);
    EXPECT_EQ(device.reads, 0);
    // A walk handed the ring's memory reads the device from the first of them.
    const std::vector<CBufferStorageDevice::HeldPiece> pieces = ring.HeldFrom(5);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.back().first + pieces.back().count, 9);
    EXPECT_TRUE(ring.HeldFrom(10).empty());
}
