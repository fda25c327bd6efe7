#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "JpegDcSeam.h"

namespace {

using JpegEntropy::ScanDc;

constexpr int kWide = 48;
constexpr int kRows = 12;
// Each unit's bits take 8 bytes: the second sector's boundary lies in unit
// 128, in the third row, and the data after it came from elsewhere.
constexpr uint64_t kUnitBytes = 8;
constexpr int kMovedFrom = 129;

// A scan of one component whose DC values run down the columns evenly.
// From kMovedFrom on, the data is another part of the picture: its columns
// lie `levels` above and below those of the rows it took the place of, in
// turn, so the units of a row's length after the boundary step from the
// units above them by `levels` either way, and the moved units below them
// evenly again.
ScanDc Picture(int32_t levels) {
    ScanDc scan;
    scan.unitsWide = kWide;
    scan.components = 1;
    for (int unit = 0; unit < kWide * kRows; ++unit) {
        const int row = unit / kWide;
        const int column = unit % kWide;
        const int32_t moved = unit < kMovedFrom ? 0 : column % 2 == 0 ? levels : -levels;
        scan.values.push_back(2 * row + column * 5 % 7 + moved);
        scan.unitStarts.push_back(uint64_t(unit) * kUnitBytes);
    }
    return scan;
}

// A seam must stand out by a least spread of samples: ten levels of the DC
// quantizer most pictures have (3), as many samples in the fewer levels of
// a coarser one, but never under six levels.
TEST(JpegDcSeam, TheLeastSeamIsASpreadOfSamples) {
    const struct {
        const char* name;
        int32_t levels;
        int quantizer;  // 0 where it is not known
        bool shows;
    } cases[] = {
        {"intact, coarse quantizer", 0, 5, false},
        {"eleven levels, usual quantizer", 11, 3, true},
        {"seven levels, usual quantizer", 7, 3, false},
        {"seven levels, quantizer not known", 7, 0, false},
        {"seven levels, quantizer 5", 7, 5, true},
        {"seven levels, quantizer 4", 7, 4, false},
        {"nine levels, quantizer 4", 9, 4, true},
        {"five levels, quantizer 10", 5, 10, false},
        {"seven levels, quantizer 10", 7, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegEntropy::DcShowsSeam(Picture(c.levels), {c.quantizer, 0, 0, 0}), c.shows);
    }
}

}  // namespace
