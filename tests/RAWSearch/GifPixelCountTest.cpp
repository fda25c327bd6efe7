// The count of a GIF image's pixels, and whether its LZW data is as an
// encoder writes it: codes packed here as a decoder reads them.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "GifAnalyser.h"

namespace {

constexpr int kMinCodeSize = 2;
constexpr uint32_t kClear = 4;
constexpr uint32_t kEnd = 5;

// Codes packed at the widths a decoder's table gives them, low bits first.
std::vector<uint8_t> Pack(const std::vector<uint32_t>& codes) {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    int width = kMinCodeSize + 1;
    uint32_t next = kClear + 2;
    bool first = true;
    for (const uint32_t code : codes) {
        bits |= code << count;
        count += width;
        while (count >= 8) {
            bytes.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
        if (code == kClear) {
            width = kMinCodeSize + 1;
            next = kClear + 2;
            first = true;
        } else if (code != kEnd) {
            if (!first && ++next == (1u << width) && width < 12)
                ++width;
            first = false;
        }
    }
    if (count > 0)
        bytes.push_back(uint8_t(bits));
    return bytes;
}

TEST(GifPixelCount, DoubtfulWhereNoEncoderWritesSo) {
    struct Case {
        const char* what;
        std::vector<uint32_t> codes;
        uint32_t colours;
        bool extraByte;  // a byte after the data
        bool doubtful;
    };
    const Case cases[] = {
        {"four pixels as an encoder writes them", {kClear, 0, 1, 2, 3, kEnd}, 4, false, false},
        {"a string that repeats, sent whole", {kClear, 0, 6, 0, kEnd}, 4, false, false},
        {"a string entered twice", {kClear, 0, 0, 0, 0, kEnd}, 4, false, true},
        {"a pixel past the colour table", {kClear, 0, 1, 2, 3, kEnd}, 3, false, true},
        {"no colour table", {kClear, 0, 1, 2, 3, kEnd}, 0, false, false},
        {"no end code", {kClear, 0, 1, 2, 3}, 4, false, true},
        {"a byte after the end code", {kClear, 0, 1, 2, 3, kEnd}, 4, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = Pack(c.codes);
        if (c.extraByte)
            data.push_back(0);
        GifPixelCount count(kMinCodeSize, c.colours);
        count.Feed(data.data(), int64_t(data.size()));
        EXPECT_FALSE(count.Broken());
        EXPECT_EQ(count.Pixels(), 4u);
        EXPECT_EQ(count.Doubtful(), c.doubtful);
    }
}

}  // namespace
