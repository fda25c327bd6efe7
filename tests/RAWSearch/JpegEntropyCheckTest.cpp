// The JPEG scan decoder on crafted tables and scans: a table or selector
// outside what the format allows is damage where it stands.

#include <gtest/gtest.h>

#include <vector>

#include "JpegEntropyCheck.h"

namespace {

void Segment(std::vector<uint8_t>& jpeg, uint8_t marker, const std::vector<uint8_t>& body) {
    const size_t length = body.size() + 2;
    jpeg.insert(jpeg.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
    jpeg.insert(jpeg.end(), body.begin(), body.end());
}

uint64_t Held(const std::vector<uint8_t>& jpeg) {
    const JpegBytes read = [&jpeg](uint64_t offset) {
        return offset < jpeg.size() ? RawSpan{jpeg.data() + offset, jpeg.size() - offset}
                                    : RawSpan{};
    };
    return JpegBytesThatHold(read, jpeg.size());
}

// A one-component baseline frame of 8 by 8 samples.
std::vector<uint8_t> Frame() {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    Segment(jpeg, 0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    return jpeg;
}

}  // namespace

TEST(JpegEntropyCheck, ATableWithMoreCodesThanTheirLengthsHoldIsDamage) {
    // Three one-bit codes, in the first table slot and in the last.
    for (const uint8_t slot : {0x00, 0x13}) {
        std::vector<uint8_t> jpeg = Frame();
        const uint64_t tableAt = jpeg.size();
        std::vector<uint8_t> table(17, 0);
        table[0] = slot;
        table[1] = 3;
        table.insert(table.end(), {0, 1, 2});
        Segment(jpeg, 0xC4, table);
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        EXPECT_EQ(Held(jpeg), tableAt) << int(slot);
    }
}

TEST(JpegEntropyCheck, AScanNamingATableSlotBeyondTheFourthIsDamage) {
    for (const uint8_t selectors : {0xF0, 0x0F, 0x40}) {
        std::vector<uint8_t> jpeg = Frame();
        const uint64_t scanAt = jpeg.size();
        Segment(jpeg, 0xDA, {1, 1, selectors, 0, 63, 0});
        jpeg.insert(jpeg.end(), {0x00, 0xFF, 0xD9});
        EXPECT_EQ(Held(jpeg), scanAt) << int(selectors);
    }
}
