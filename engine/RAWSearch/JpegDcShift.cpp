#include "JpegDcShift.h"

#include <cstdlib>

namespace JpegEntropy {

namespace {

// Where two runs of sectors holding different numbers of units are swapped,
// every unit between them is decoded that many places along: each row's
// units run on from the row above's, and the step from the picture's right
// edge to its left, at column 0 in the rows before, lies at that column in
// every row until the second run.

// The rows the step must lie at one column in, and how many of the
// kLookBack rows before them must show it at column 0 (the first run's rows
// may lie between).
constexpr size_t kShiftedRows = 4;
constexpr int kEdgesBefore = 3;
constexpr size_t kLookBack = 8 + kShiftedRows;
// How many times a row's mean step the edges' step must be, and the most, in
// halves of that mean, a step may be where a row runs on.
constexpr int64_t kEdgeStandsOut = 4;
constexpr int64_t kRunsOnHalves = 3;

// A row of the first component's DC values by its steps from unit to unit.
struct RowSteps {
    int64_t total = 0;    // of the sizes of the steps within it, and one per step
    int32_t wrap = 0;     // into its first unit from the row above's last
    int32_t largest = 0;  // within it
    int64_t column = 0;   // of the unit the largest steps into
};

bool EdgeStandsOut(const RowSteps& row, int32_t step, int64_t wide) {
    return int64_t(std::abs(step)) * (wide - 1) >= kEdgeStandsOut * row.total;
}

bool RunsOn(const RowSteps& row, int32_t step, int64_t wide) {
    return 2 * int64_t(std::abs(step)) * (wide - 1) <= kRunsOnHalves * row.total;
}

int32_t Dc(const ScanDc& scan, size_t unit) {
    return scan.values[unit * size_t(scan.components)];
}

std::vector<RowSteps> MeasureRows(const ScanDc& scan) {
    const auto wide = size_t(scan.unitsWide);
    const auto comps = size_t(scan.components);
    std::vector<RowSteps> rows(scan.unitStarts.size() / wide);
    for (size_t r = 1; r < rows.size(); ++r) {
        RowSteps& row = rows[r];
        const int32_t* const start = scan.values.data() + r * wide * comps;
        row.wrap = start[0] - *(start - comps);
        int32_t largest = -1;
        int64_t total = int64_t(wide) - 1;
        for (size_t column = 1; column < wide; ++column) {
            const int32_t step = start[column * comps] - start[(column - 1) * comps];
            total += std::abs(step);
            if (std::abs(step) > largest) {
                largest = std::abs(step);
                row.largest = step;
                row.column = int64_t(column);
            }
        }
        row.total = total;
    }
    return rows;
}

// Whether the rows from `first` on show the edges' step shifted to a column
// within them, and enough rows before show it at column 0 the same way,
// running on at that column.
bool ShiftedFrom(const ScanDc& scan, const std::vector<RowSteps>& rows, size_t first) {
    const int64_t wide = scan.unitsWide;
    const RowSteps& head = rows[first];
    for (size_t r = first; r < first + kShiftedRows; ++r) {
        const RowSteps& row = rows[r];
        if (row.column != head.column || (row.largest > 0) != (head.largest > 0) ||
            !EdgeStandsOut(row, row.largest, wide) || !RunsOn(row, row.wrap, wide))
            return false;
    }
    int edges = 0;
    for (size_t r = first > kLookBack ? first - kLookBack : 1; r < first; ++r) {
        const RowSteps& row = rows[r];
        const size_t at = r * size_t(wide) + size_t(head.column);
        if ((row.wrap > 0) == (head.largest > 0) && EdgeStandsOut(row, row.wrap, wide) &&
            RunsOn(row, Dc(scan, at) - Dc(scan, at - 1), wide))
            ++edges;
    }
    return edges >= kEdgesBefore;
}

}  // namespace

bool DcShowsShiftedRows(const ScanDc& scan) {
    if (!RowsMayShowShift(scan.unitsWide) || scan.components == 0 ||
        scan.values.size() < scan.unitStarts.size() * size_t(scan.components))
        return false;
    // The first component's values alone: every component's units shift
    // alike.
    const std::vector<RowSteps> rows = MeasureRows(scan);
    for (size_t first = 1; first + kShiftedRows <= rows.size(); ++first) {
        if (ShiftedFrom(scan, rows, first))
            return true;
    }
    return false;
}

}  // namespace JpegEntropy
