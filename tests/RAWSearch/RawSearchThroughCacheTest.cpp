// The raw search as a complete scan runs it, analysing each block where the
// read-ahead cache holds it, carves what it carves when it reads every block
// into its own ring: with blocks small enough that files and their headers
// cross block edges, short last blocks and a block that cannot be read.

#include <gtest/gtest.h>

#include "FailingSectorsDevice.h"
#include "RawTestSupport.h"
#include "TestSupport.h"

using namespace harbex::test;

namespace {

std::string Describe(const std::map<int64_t, CarvedFile>& carved) {
    std::string text;
    for (const auto& [start, file] : carved) {
        text += std::to_string(start) + " " + std::to_string(file.size) + " " + file.name + " " +
                file.folder + " " + std::to_string(file.tree) + "\n";
    }
    return text;
}

}  // namespace

TEST(RawSearchThroughCache, CarvesWhatTheSearchCarvesOverItsOwnRing) {
    struct Case {
        const char* image;
        uint32_t sectorSize;
        int perBlock;
        int64_t badSector;  // -1: none
    } cases[] = {
        {"media_512", 512, 16, -1},   // 8 KiB blocks: streams cross many block edges
        {"media_512", 512, 80, -1},   // 40 KiB blocks
        {"media_512", 512, 24, 400},  // a block that cannot be read
        {"media_4096", 4096, 3, -1},  {"photo_512", 512, 16, -1},    {"doc_512", 512, 16, -1},
        {"headers_512", 512, 16, -1}, {"samples_4096", 4096, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << ", blocks of " << c.perBlock << " sectors");
        TempDir dir;
        const auto path = dir / "image.img";
        ASSERT_TRUE(DecompressXz(FixturePath(std::string("raw/") + c.image + ".img.xz"), path));
        MemoryDevice device(ReadFile(path), c.sectorSize);
        ASSERT_NE(device.GetTotalSectors() % c.perBlock, 0);  // a short last block
        if (c.badSector >= 0)
            device.bad.insert(c.badSector);
        const auto own = CarveDevice(device, c.perBlock);
        const auto cached = CarveThroughCache(device, c.perBlock);
        EXPECT_GT(own.size(), 2u);
        EXPECT_EQ(Describe(cached), Describe(own));
    }
}

// A frame starts every block: only the end of the frame before it, which lies
// in the block before, shows that no stream starts there. The cache's ring
// wraps twice on the way.
TEST(RawSearchThroughCache, AStreamGoesOnAcrossEveryBlockEdge) {
    constexpr int kPerBlock = 25;  // 32 frames of 400 bytes
    std::vector<uint8_t> image(kPerBlock * kSector);
    for (uint32_t n = 0; n < 32 * 70; ++n) {
        const std::vector<uint8_t> frame = AdtsFrame(400, n);
        image.insert(image.end(), frame.begin(), frame.end());
    }
    image.resize(image.size() + 3 * kSector, 0);  // a short last block of zeros
    MemoryDevice device(image, kSector);
    const auto own = CarveDevice(device, kPerBlock);
    const auto cached = CarveThroughCache(device, kPerBlock);
    ASSERT_EQ(own.size(), 1u) << Describe(own);
    EXPECT_EQ(own.begin()->first, kPerBlock);
    EXPECT_EQ(own.begin()->second.size, 32 * 70 * 400);
    EXPECT_EQ(Describe(cached), Describe(own));
}

// The cache marks the zero sectors, and the search passes over runs of them
// while no record streams: pictures start right after runs that end mid-block,
// at a block's edge, after a whole block of zeros and after a single zero
// sector. A text streams until the zeros after it, which end it.
TEST(RawSearchThroughCache, PassesOverZeroRunsAsIfItReadThem) {
    constexpr int kPerBlock = 16;
    std::vector<uint8_t> text(2 * kSector, 'x');
    const char header[] = "%!PS-Adobe-3.0 EPSF-3.0\n";
    std::copy(header, header + sizeof(header) - 1, text.begin());
    const std::vector<std::pair<int64_t, std::vector<uint8_t>>> files = {
        {6, MakePng({600})},    // after zeros from the device's start
        {16, MakePng({300})},   // after zeros up to the block's end
        {48, MakePng({500})},   // after a whole block of zeros
        {51, MakePng({700})},   // after a single zero sector
        {70, MakePng({200})},   // after zeros from the block's start
        {90, text},             // two whole sectors, then zeros
        {100, MakePng({100})},  // after the zeros that end the text
    };
    std::vector<uint8_t> image(120 * kSector + 100, 0);  // a short last block
    for (const auto& [start, bytes] : files)
        Place(image, size_t(start) * kSector, bytes);
    MemoryDevice device(image, kSector);

    const auto own = CarveDevice(device, kPerBlock);
    const auto cached = CarveThroughCache(device, kPerBlock);
    std::vector<int64_t> starts;
    for (const auto& [start, file] : own)
        starts.push_back(start);
    ASSERT_EQ(starts, (std::vector<int64_t>{6, 16, 48, 51, 70, 90, 100})) << Describe(own);
    EXPECT_EQ(own.at(90).size, 2 * kSector);
    EXPECT_EQ(Describe(cached), Describe(own));
}

// An unreadable sector inside a found file, in a block that holds other
// files: every file that does not hold it is still found where it starts.
TEST(RawSearchThroughCache, AnUnreadableSectorLosesNoOtherFile) {
    TempDir dir;
    const auto path = dir / "image.img";
    ASSERT_TRUE(DecompressXz(FixturePath("raw/doc_512.img.xz"), path));
    const std::vector<uint8_t> bytes = ReadFile(path);
    auto carve = [&bytes](std::set<int64_t> failing) {
        FailingSectorsDevice device(bytes, 512, std::move(failing));
        return CarveThroughCache(device, 8192);
    };
    const std::map<int64_t, CarvedFile> clean = carve({});
    ASSERT_GT(clean.size(), 2u);
    for (const auto& [start, file] : clean) {
        const int64_t unreadable = start + 1;
        SCOPED_TRACE(testing::Message() << "sector " << unreadable);
        // The starts of the files the clean disk shows without that sector.
        std::set<int64_t> expected;
        for (const auto& [other, found] : clean) {
            if (unreadable < other || unreadable >= other + (found.size + 511) / 512)
                expected.insert(other);
        }
        std::set<int64_t> starts;
        for (const auto& [other, found] : carve({unreadable})) {
            if (expected.count(other) != 0)
                starts.insert(other);
        }
        EXPECT_EQ(starts, expected);
    }
}
