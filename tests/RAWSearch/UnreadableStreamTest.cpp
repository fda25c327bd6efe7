// Files the raw search follows as the stream passes them, on a disk whose
// sectors fail one by one: what could not be read is unknown. No check over
// it proves the file whole, and no end is taken from its zeros, so that the
// copy reads those sectors and tells of them.

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "DocumentTestSupport.h"
#include "FailingSectorsDevice.h"
#include "RawTestSupport.h"

using namespace harbex::test;

namespace {

constexpr uint32_t kAt = 8;  // the file's first sector

// An archive of three stored members; the second holds zeros.
std::vector<uint8_t> Zip() {
    std::mt19937 random(5);
    std::string noise(3000, '\0');
    for (char& c : noise)
        c = char(random());
    return MakeZip({{"a.bin", noise, false},
                    {"zeros.bin", std::string(3000, '\0'), false},
                    {"b.bin", noise, false}});
}

// A picture whose IHDR is followed by a text chunk of 1500 bytes.
std::vector<uint8_t> PngWithText() {
    std::vector<uint8_t> png = MakePng({3000, 3000});
    std::vector<uint8_t> chunk = {0, 0, 0x05, 0xDC, 't', 'E', 'X', 't'};
    chunk.resize(8 + 1500, 'q');
    const uLong crc = crc32(0, chunk.data() + 4, 1504);
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(uint8_t(crc >> shift));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

std::vector<uint8_t> Html() {
    std::string text = "<!DOCTYPE html>\n<html>\n<body>\n";
    for (int i = 0; i < 300; ++i)
        text += "<p>delta orchid</p>\n";
    text += "</body>\n</html>\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::set<int64_t> bad;  // from the file's first sector
    int64_t size;           // carved
    bool partial;
};

TEST(UnreadableStream, NoFileIsWholeOrEndsOverSectorsThatCouldNotBeRead) {
    const std::vector<uint8_t> zip = Zip();          // 9288 bytes: sectors 0-18
    const std::vector<uint8_t> png = PngWithText();  // 7581 bytes: 0-14
    const std::vector<uint8_t> html = Html();        // 6046 bytes: 0-11
    const Case cases[] = {
        {"archive, a member's data", zip, {2}, 9288, true},
        {"archive, the member of zeros", zip, {8}, 9288, true},
        // Its end record is unknown: the archive runs through the sector.
        {"archive, its last sector", zip, {18}, 19 * kSector, true},
        {"archive, the sector after its proven end", zip, {19}, 9288, false},
        // A chunk whose CRC cannot be checked is stepped over by its length.
        {"picture, the text chunk after its header", png, {1}, 7581, true},
        {"picture, image data", png, {9}, 7581, true},
        {"picture, the sector holding its end chunk", png, {14}, 15 * kSector, true},
        // The zeros of sectors that could not be read end no text: it runs
        // on through them.
        {"text, a sector in the middle", html, {5}, 6 * kSector, true},
        {"text, two sectors in the middle", html, {5, 6}, 7 * kSector, true},
        {"text, its last sector", html, {11}, 12 * kSector, true},
    };
    for (const Case& c : cases) {
        for (const bool cache : {false, true}) {
            for (const int perBlock : {16, 0x400000 / kSector}) {
                SCOPED_TRACE(testing::Message() << c.what << (cache ? ", through the cache" : "")
                                                << ", blocks of " << perBlock << " sectors");
                std::set<int64_t> bad;
                for (const int64_t sector : c.bad)
                    bad.insert(kAt + sector);
                const std::vector<uint8_t> image = RandomImage(kSector, 512, {{kAt, c.file}});
                SectorFailingDevice device(image, kSector);
                device.bad = bad;
                FailingSectorsDevice disk(image, kSector, bad);
                const auto carved =
                    cache ? CarveThroughCache(disk, perBlock) : CarveDevice(device, perBlock);
                ExpectCarved(carved, kAt, c.size, c.partial);
            }
        }
    }
}

}  // namespace
