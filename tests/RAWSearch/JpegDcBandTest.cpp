#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "JpegDcBand.h"

namespace {

using JpegEntropy::ScanDc;

constexpr int kWide = 32;
constexpr int kRows = 40;
constexpr int kComponents = 3;
constexpr int kBandFrom = 15;
constexpr int kEdgeFrom = kWide - 2;

// A picture's DC value: a ramp along the row, columns of their own level
// running down the whole picture unless `plain`, and a little noise.
int32_t Level(int row, int column, int component, bool plain = false) {
    const int32_t stripe = plain ? 0 : (column * 7 % 5) * 16 * (component + 1);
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

struct Band {
    int shift = 0;
    int rows = 12;
    int32_t offset = 0;  // what the run before the band left on its DC values
};

ScanDc Picture(bool darkerEdge, const Band& band, bool plain = false) {
    ScanDc scan;
    scan.unitsWide = kWide;
    scan.components = kComponents;
    for (int unit = 0; unit < kWide * kRows; ++unit) {
        const int row = unit / kWide;
        const bool inBand = row >= kBandFrom && row < kBandFrom + band.rows;
        // In the band, the unit decoded `band.shift` places along.
        const int from = inBand ? unit - band.shift : unit;
        for (int c = 0; c < kComponents; ++c) {
            int32_t value = Level(from / kWide, from % kWide, c, plain);
            if (darkerEdge && inBand && from % kWide >= kEdgeFrom)
                value -= EdgeDrop(c);
            scan.values.push_back(value + (inBand ? band.offset : 0));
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
        const Band band{.shift = c.bandShift, .offset = 40 * c.bandShift};
        EXPECT_EQ(JpegEntropy::DcShowsShiftedBand(Picture(c.darkerEdge, band)), c.shows);
    }
}

// Units taken along or back by one to eight places over bands of the least
// rows and more, their DC values raised or lowered by the run before them:
// each shows. Taken back, the steps put each end of the band a row off the
// rows whose units moved, which then line up as they stand. In the striped
// picture some shifts stay hidden, as its columns' own steps differ; those
// that show are listed.
TEST(JpegDcBand, ShowsUnitsShiftedEitherWay) {
    const struct {
        const char* name;
        bool plain;
        std::vector<int> shifts;
    } cases[] = {
        {"plain", true, {-8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"striped", false, {-7, -6, -4, -1, 1, 3, 6, 8}},
    };
    for (const auto& c : cases) {
        for (const int shift : c.shifts) {
            for (const int rows : {8, 12, 20}) {
                for (const int32_t offset : {-120, 120}) {
                    SCOPED_TRACE(testing::Message() << c.name << ", shifted " << shift << " over "
                                                    << rows << " rows, offset " << offset);
                    EXPECT_TRUE(JpegEntropy::DcShowsShiftedBand(
                        Picture(false, {.shift = shift, .rows = rows, .offset = offset}, c.plain)));
                }
            }
        }
    }
}

}  // namespace
