#include "JpegDcSplice.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace JpegEntropy {

namespace {

constexpr uint64_t kSector = 512;
// The units on each side of a place whose vertical DC differences are
// compared, and those after a splice skipped as the codes find their step.
constexpr int kSide = 10;
constexpr int kSettle = 2;
// The units after a sector's first whose DC may show a splice there.
constexpr int kSettleUnits = 8;
// How far the offset must stand out of the differences' own spread.
constexpr int kStandsOut = 3;
// The least step of the means where the medians are looked at: a third of
// the least offset that stands out.
constexpr int64_t kLeastMeanStep = 8;

// The DC differences of each unit from the unit above it, of one component.
class VerticalDifferences {
public:
    VerticalDifferences(const ScanDc& scan, int component) {
        const auto units = scan.unitStarts.size();
        const auto wide = size_t(scan.unitsWide);
        const auto comps = size_t(scan.components);
        const auto at = [&](size_t unit) { return scan.values[unit * comps + size_t(component)]; };
        differences_.assign(units, 0);
        sums_.assign(units + 1, 0);
        for (size_t unit = wide; unit < units; ++unit) {
            differences_[unit] = at(unit) - at(unit - wide);
            sums_[unit + 1] = sums_[unit] + differences_[unit];
        }
    }

    // The sum of the differences of the kSide units from `from` on; the row
    // above `from` lies within the scan.
    int64_t Sum(int64_t from) const { return sums_[size_t(from + kSide)] - sums_[size_t(from)]; }

    // The difference of a unit below the first row.
    int32_t At(int64_t unit) const { return differences_[size_t(unit)]; }

    // The median of the differences of units [from, to), and the median of
    // their distances from it raised to at least `spread`.
    int32_t Median(int64_t from, int64_t to, int32_t& spread) {
        if (to - from == kSide)
            return SideMedian(from, spread);
        values_.clear();
        for (int64_t unit = from; unit < to; ++unit)
            values_.push_back(At(unit));
        const int32_t median = MiddleValue();
        for (int32_t& value : values_)
            value = value > median ? value - median : median - value;
        spread = std::max(spread, MiddleValue());
        return median;
    }

private:
    // Median() of the kSide units from `from`, sorted in place: most places
    // look only at these, and so few are sorted quicker than selected from.
    int32_t SideMedian(int64_t from, int32_t& spread) const {
        std::array<int32_t, kSide> values;
        for (int i = 0; i < kSide; ++i)
            values[size_t(i)] = At(from + i);
        std::sort(values.begin(), values.end());
        const int32_t median = values[kSide / 2];
        for (int32_t& value : values)
            value = value > median ? value - median : median - value;
        std::sort(values.begin(), values.end());
        spread = std::max(spread, values[kSide / 2]);
        return median;
    }

    int32_t MiddleValue() {
        const auto middle = values_.begin() + std::ptrdiff_t(values_.size() / 2);
        std::nth_element(values_.begin(), middle, values_.end());
        return *middle;
    }

    std::vector<int32_t> differences_;  // of each unit, none for the first row's
    std::vector<int64_t> sums_;         // of the differences of the units before each
    std::vector<int32_t> values_;
};

// Whether the same offset stands out in the first `count` steps: each the
// same sign, none more than twice another, the least more than `kStandsOut`
// times the spread.
bool OneOffset(const std::array<int32_t, 4>& steps, size_t count, int32_t spread) {
    int32_t least = INT32_MAX;
    int32_t most = 0;
    for (size_t i = 0; i < count; ++i) {
        if ((steps[i] > 0) != (steps[0] > 0) || steps[i] == 0)
            return false;
        least = std::min(least, std::abs(steps[i]));
        most = std::max(most, std::abs(steps[i]));
    }
    return most <= 2 * least && least > kStandsOut * (spread + 2);
}

// Whether the unit `at`, in column `column` of its row, begins a splice of
// the component's DC values (see DcShowsSplice).
bool SpliceAt(VerticalDifferences& differences, int64_t at, int64_t column, int64_t wide) {
    // The means first, cheaply: a splice moves them as it moves the medians,
    // which most places then need not be sorted for. (Sums of kSide units
    // each: the means times kSide.)
    const int64_t after = differences.Sum(at + kSettle) - differences.Sum(at - kSide);
    const int64_t before = differences.Sum(at + wide - kSide) - differences.Sum(at + wide);
    if ((after > 0) != (before > 0) || std::abs(after) < kLeastMeanStep * kSide ||
        std::abs(before) < kLeastMeanStep * kSide || std::abs(after) > 2 * std::abs(before) ||
        std::abs(before) > 2 * std::abs(after))
        return false;
    int32_t spread = 0;
    std::array<int32_t, 4> steps{};
    steps[0] = differences.Median(at + kSettle, at + kSettle + kSide, spread) -
               differences.Median(at - kSide, at, spread);
    // The spread only grows with each median.
    if (!OneOffset(steps, 1, spread))
        return false;
    steps[1] = differences.Median(at + wide - kSide, at + wide, spread) -
               differences.Median(at + wide, at + wide + kSide, spread);
    if (!OneOffset(steps, 2, spread))
        return false;
    // Across the rows: the part of the row after the splice against the part
    // before it, and the next row's part before the splice's column against
    // its part after it.
    int32_t rowSpread = 0;
    const int64_t rowStart = at - column;
    steps[2] = differences.Median(at + kSettle, rowStart + wide, rowSpread) -
               differences.Median(rowStart, at, rowSpread);
    steps[3] = differences.Median(rowStart + wide, at + wide, rowSpread) -
               differences.Median(at + wide, rowStart + 2 * wide, rowSpread);
    return OneOffset(steps, 4, spread);
}

}  // namespace

bool RowsMayShowSplice(int unitsWide) {
    return unitsWide >= 2 * (kSide + kSettle) + 2;
}

bool DcShowsSplice(const ScanDc& scan) {
    const int64_t wide = scan.unitsWide;
    const auto units = int64_t(scan.unitStarts.size());
    if (!RowsMayShowSplice(scan.unitsWide) || scan.components == 0 ||
        scan.values.size() < size_t(units) * size_t(scan.components) || units == 0)
        return false;
    std::vector<VerticalDifferences> differences;
    for (int component = 0; component < scan.components; ++component)
        differences.emplace_back(scan, component);
    int64_t unit = 0;
    int64_t checkedTo = 0;  // units before it were looked at
    for (uint64_t boundary = (scan.unitStarts.front() / kSector + 1) * kSector;
         boundary < scan.unitStarts.back(); boundary += kSector) {
        while (unit + 1 < units && scan.unitStarts[size_t(unit + 1)] <= boundary)
            ++unit;
        for (int64_t at = std::max(unit, checkedTo); at <= unit + kSettleUnits; ++at) {
            const int64_t column = at % wide;
            if (at < wide + kSide || column < kSide || wide - column < kSide + kSettle + 1 ||
                at - column + 2 * wide > units)
                continue;
            for (VerticalDifferences& component : differences) {
                if (SpliceAt(component, at, column, wide))
                    return true;
            }
        }
        checkedTo = unit + kSettleUnits + 1;
    }
    return false;
}

}  // namespace JpegEntropy
