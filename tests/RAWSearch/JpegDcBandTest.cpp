#include <gtest/gtest.h>

#include <cstdint>

#include "JpegDcBand.h"

namespace {

using JpegEntropy::ScanDc;

constexpr int kWide = 32;
constexpr int kRows = 40;
constexpr int kComponents = 3;
constexpr int kBandFrom = 15;
constexpr int kBandTo = 27;
constexpr int kEdgeFrom = kWide - 2;

// A picture's DC value: a ramp along the row, columns of their own level
// running down the whole picture, and a little noise.
int32_t Level(int row, int column, int component) {
    const int32_t stripe = (column * 7 % 5) * 16 * (component + 1);
    const int32_t noise = (row * 131 + column * 71 + component * 17) % 5 - 2;
    return 2 * column + stripe + noise;
}

// How much darker the edge units of the picture's own band are: enough
// that the step into the first of them is the step from the right edge
// into the next row, and that one an ordinary step along the row.
int32_t EdgeDrop(int component) {
    const int32_t along = Level(0, kEdgeFrom, component) - Level(0, kEdgeFrom - 1, component);
    const int32_t intoRow = Level(1, 0, component) - Level(0, kWide - 1, component);
    return along - intoRow;
}

ScanDc Picture(bool darkerEdge, int bandShift) {
    ScanDc scan;
    scan.unitsWide = kWide;
    scan.components = kComponents;
    for (int unit = 0; unit < kWide * kRows; ++unit) {
        const int row = unit / kWide;
        const bool inBand = row >= kBandFrom && row < kBandTo;
        // In the band, the unit decoded `bandShift` places along, its DC
        // values off by what the run before it left.
        const int from = inBand ? unit - bandShift : unit;
        for (int c = 0; c < kComponents; ++c) {
            int32_t value = Level(from / kWide, from % kWide, c);
            if (darkerEdge && inBand && from % kWide >= kEdgeFrom)
                value -= EdgeDrop(c);
            scan.values.push_back(value + (inBand ? 40 * bandShift : 0));
        }
        scan.unitStarts.push_back(uint64_t(unit));
    }
    return scan;
}

// Over a band of rows, the picture's own two units at the right edge are
// darker: the step from the right edge into the next row moves into the
// row as units shifted along move it, but the band's rows line up with the
// rows above and below as they stand. Shifted along, with or without the
// darker edge, they line up only taken back by the shift.
TEST(JpegDcBand, ShowsOnlyABandShiftedAlong) {
    const struct {
        const char* name;
        bool darkerEdge;
        int bandShift;
        bool shows;
    } cases[] = {
        {"the picture's own darker edge", true, 0, false},
        {"shifted three places on", false, 3, true},
        {"darker edge shifted on", true, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegEntropy::DcShowsShiftedBand(Picture(c.darkerEdge, c.bandShift)), c.shows);
    }
}

}  // namespace
