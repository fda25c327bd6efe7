#include "JpegDcSplice.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace JpegEntropy {

namespace {

constexpr uint64_t kSector = 512;
// The units on each side of a place whose vertical DC differences are
// compared, and those after a splice skipped as the codes find their step.
constexpr int kSide = 10;
constexpr int kSettle = 2;
// The least row, in units, whose parts on each side of a splice's column
// are kSide long: the runs moved from elsewhere are looked for only there.
constexpr int kLeastRunRow = 2 * (kSide + kSettle) + 2;
// In shorter rows the parts whose medians are compared across the rows are
// as long as the row leaves room for, down to kLeastNarrowPart units, and the
// windows along the row shorter too. Longer rows keep parts of kSide: short
// wide pictures took false steps with shorter parts near a row's ends.
constexpr int kLeastPart = 5;
constexpr int kLeastNarrowPart = 3;
// The units after a sector's first whose DC may show a splice there.
constexpr int kSettleUnits = 8;
// How far the offset must stand out of the differences' own spread.
constexpr int kStandsOut = 3;
// The least step of the means where the medians are looked at: a third of
// the least offset that stands out.
constexpr int64_t kLeastMeanStep = 8;
// The rows, the splice's and those above it, in which the picture's flat
// area before a splice must be flat for steps beside it to be its own.
constexpr int64_t kFlatRows = 3;
// The most sectors a run moved from elsewhere is looked for over.
constexpr int kLongestRun = 8;
// The compare-exchanges that sort ten values, eight rounds of them.
constexpr std::array<std::array<uint8_t, 2>, 29> kTenSorter = {{
    {0, 8}, {1, 9}, {2, 7}, {3, 5}, {4, 6}, {0, 2}, {1, 4}, {5, 8}, {7, 9}, {0, 3},
    {2, 4}, {5, 7}, {6, 9}, {0, 1}, {3, 6}, {8, 9}, {1, 5}, {2, 3}, {4, 8}, {6, 7},
    {1, 2}, {3, 5}, {4, 6}, {7, 8}, {2, 3}, {4, 5}, {6, 7}, {3, 4}, {5, 6},
}};

// Ten values sorted by kTenSorter, written out so the values stay in
// registers and no exchange branches.
template <size_t... Exchange>
void SortTen(std::array<int32_t, 10>& v, std::index_sequence<Exchange...>) {
    const auto exchange = [&v](size_t low, size_t high) {
        const int32_t a = v[low];
        const int32_t b = v[high];
        v[low] = std::min(a, b);
        v[high] = std::max(a, b);
    };
    (exchange(kTenSorter[Exchange][0], kTenSorter[Exchange][1]), ...);
}

// The DC differences of each unit from the unit above it, of one component.
class VerticalDifferences {
public:
    // Every window's sum is made in one pass, before any is asked for.
    VerticalDifferences(const ScanDc& scan, int component, int64_t side)
        : side_(side),
          values_(scan.values.data() + component),
          comps_(size_t(scan.components)),
          above_(size_t(scan.unitsWide) * size_t(scan.components)),
          wide_(scan.unitsWide) {
        const auto units = int64_t(scan.unitStarts.size());
        if (units < side)
            return;
        // Each unit's difference first, none for the first row's (zeros), so
        // that each is taken once; then each window's sum in their place.
        sums_.resize(size_t(units));
        for (int64_t unit = wide_; unit < units; ++unit)
            sums_[size_t(unit)] = At(unit);
        // Summed in 32 bits, wrapping, each window's read back as signed.
        uint32_t sum = 0;
        for (int64_t unit = 0; unit < side; ++unit)
            sum += uint32_t(sums_[size_t(unit)]);
        int32_t leaving = sums_[0];
        sums_[0] = int32_t(sum);
        for (int64_t from = 1; from + side <= units; ++from) {
            sum += uint32_t(sums_[size_t(from + side - 1)]) - uint32_t(leaving);
            leaving = sums_[size_t(from)];
            sums_[size_t(from)] = int32_t(sum);
        }
    }

    // The sum of the differences of the Side() units from `from` on, the
    // first row's counted as none; the window lies within the scan.
    int64_t Sum(int64_t from) const { return sums_[size_t(from)]; }

    // The units of the windows whose sums are kept: kSide, or fewer in rows
    // too short for two of them.
    int64_t Side() const { return side_; }

    // The difference of a unit below the first row.
    int32_t At(int64_t unit) const {
        const int32_t* const value = values_ + size_t(unit) * comps_;
        return value[0] - *(value - above_);
    }

    // Whether `length` units in a row within [from, to) each have the DC
    // value of the unit above, and so do the units of their columns in the
    // `rows` - 1 rows above; those rows lie below the first.
    bool FlatRun(int64_t from, int64_t to, int64_t length, int64_t rows) const {
        int64_t run = 0;
        for (int64_t unit = from; unit < to && run < length; ++unit) {
            bool flat = true;
            for (int64_t row = 0; row < rows; ++row)
                flat = flat && At(unit - row * wide_) == 0;
            run = flat ? run + 1 : 0;
        }
        return run == length;
    }

    // Whether `length` units in a row within [from, to) each differ from the
    // unit above by the same amount, not zero: a flat area moved by an
    // offset.
    bool MovedFlatRun(int64_t from, int64_t to, int64_t length) const {
        int64_t run = 0;
        int32_t last = 0;
        for (int64_t unit = from; unit < to && run < length; ++unit) {
            const int32_t difference = At(unit);
            run = difference == 0 ? 0 : difference == last ? run + 1 : 1;
            last = difference;
        }
        return run == length;
    }

    // The median of the differences of units [from, to), and the median of
    // their distances from it raised to at least `spread`.
    int32_t Median(int64_t from, int64_t to, int32_t& spread) {
        if (to - from == kSide)
            return SideMedian(from, spread);
        window_.clear();
        for (int64_t unit = from; unit < to; ++unit)
            window_.push_back(At(unit));
        const int32_t median = MiddleValue();
        for (int32_t& value : window_)
            value = value > median ? value - median : median - value;
        spread = std::max(spread, MiddleValue());
        return median;
    }

private:
    int64_t side_;
    // Median() of the kSide units from `from`: the units sorted by a
    // network of compare-exchanges, and the middle one of their distances
    // from the median, which grow from it on either side.
    int32_t SideMedian(int64_t from, int32_t& spread) const {
        static_assert(kSide == 10);
        std::array<int32_t, kSide> v;
        for (int i = 0; i < kSide; ++i)
            v[size_t(i)] = At(from + i);
        SortTen(v, std::make_index_sequence<kTenSorter.size()>());
        const int32_t median = v[kSide / 2];
        // The sixth smallest of the five distances below the median and the
        // five from it up: the least, over the ways of taking six with i
        // from below, of the largest taken, without a branch.
        int32_t distance = INT32_MAX;
        for (int i = 1; i <= kSide / 2; ++i) {
            const int32_t below = median - v[size_t(kSide / 2 - i)];
            const int32_t above = v[size_t(kSide - i)] - median;
            distance = std::min(distance, std::max(below, above));
        }
        spread = std::max(spread, distance);
        return median;
    }

    int32_t MiddleValue() {
        const auto middle = window_.begin() + std::ptrdiff_t(window_.size() / 2);
        std::nth_element(window_.begin(), middle, window_.end());
        return *middle;
    }

    const int32_t* values_;  // the scan's, from the component's
    size_t comps_;           // values of a unit
    size_t above_;           // values from a unit to the one above it
    int64_t wide_;
    // Of each window, at its first unit (past the last window's, differences).
    std::vector<int32_t> sums_;
    std::vector<int32_t> window_;
};

// Whether the same offset stands out in the first `count` steps: each the
// same sign, none more than twice another, the least more than `kStandsOut`
// times the spread.
template <size_t Steps>
bool OneOffset(const std::array<int32_t, Steps>& steps, size_t count, int32_t spread) {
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

// Whether a sum of `side` differences, a step of their mean, may be one end
// of an offset (MeansMayStep): most are not, and need no other sums.
bool MeanMaySteps(int64_t step, int64_t side) {
    return std::abs(step) >= kLeastMeanStep * side;
}

// Whether two sums of `side` differences each, the steps of the means at
// either end of a row's length of DC values off by one amount, may be one
// offset: a splice moves the means as it moves the medians, which most
// places then need not be sorted for.
// Its terms are taken together, without a branch each: about a third of
// places pass the first at random.
bool MeansMayStep(int64_t first, int64_t second, int64_t side) {
    const int64_t firstSize = std::abs(first);
    const int64_t secondSize = std::abs(second);
    return ((first > 0) == (second > 0)) & (firstSize >= kLeastMeanStep * side) &
           (secondSize >= kLeastMeanStep * side) & (firstSize <= 2 * secondSize) &
           (secondSize <= 2 * firstSize);
}

// Whether the means of the component's DC differences may step at the unit
// `at` as a splice there moves them (MeansMayStep), the first test of
// SpliceAt; the windows lie within the scan.
bool MeansMayStepAt(const VerticalDifferences& differences, int64_t at, int64_t wide) {
    const int64_t side = differences.Side();
    const int64_t after = differences.Sum(at + kSettle) - differences.Sum(at - side);
    const int64_t before = differences.Sum(at + wide - side) - differences.Sum(at + wide);
    return MeansMayStep(after, before, side);
}

// The first unit of `marked` from `at` on, before `end`, where
// MeansMayStepAt; `end` where there is none. A loop of its own, calling
// nothing, keeps its values in registers.
int64_t NextMeansStep(const VerticalDifferences& differences, const std::vector<uint8_t>& marked,
                      int64_t at, int64_t end, int64_t wide) {
    for (; at < end; ++at) {
        if ((marked[size_t(at)] != 0) & MeansMayStepAt(differences, at, wide))
            return at;
    }
    return end;
}

// Whether the unit `at`, in column `column` of its row, begins a splice of
// the component's DC values (see DcShowsSplice), where MeansMayStepAt.
bool SpliceAt(VerticalDifferences& differences, int64_t at, int64_t column, int64_t wide) {
    const int64_t side = differences.Side();
    int32_t spread = 0;
    std::array<int32_t, 4> steps{};
    steps[0] = differences.Median(at + kSettle, at + kSettle + side, spread) -
               differences.Median(at - side, at, spread);
    // The spread only grows with each median.
    if (!OneOffset(steps, 1, spread))
        return false;
    steps[1] = differences.Median(at + wide - side, at + wide, spread) -
               differences.Median(at + wide, at + wide + side, spread);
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
    // A splice moves the differences of a row's length of units from it by
    // the offset, and leaves those of the units before it: where a window's
    // length of units of each have the value of the unit above, no offset
    // lies between them, and the steps are the picture's own lines or edges
    // beside its flat area. That area is flat in the two rows above too, and
    // nowhere in those rows or the splice's two is a flat area moved, where
    // a splice near the steps would have moved it.
    return OneOffset(steps, 4, spread) &&
           !(rowStart >= kFlatRows * wide && differences.FlatRun(rowStart, at, side, kFlatRows) &&
             differences.FlatRun(at + kSettle, at + wide, side, 1) &&
             !differences.MovedFlatRun(rowStart - (kFlatRows - 1) * wide, rowStart + 2 * wide,
                                       side));
}

// Whether the sectors from the one holding the unit before `first` up to
// the one holding `last` came from elsewhere. The data after them, the
// picture's own again, codes each DC value off by one amount from `last`
// on, and the moved data those before it by however its own differences
// ran: seen as a splice (SpliceAt) whose left side ends at `first` and
// whose right side begins after `last`, both in the row from `rowStart`.
// The two sides lie further apart than a splice's, where the picture's
// own differences may change as much: the offset must also stand out of
// the rows above and below, where the picture's differences are as they
// were.
bool MovedRunAt(VerticalDifferences& differences, int64_t first, int64_t last, int64_t rowStart,
                int64_t wide) {
    const int64_t after = last + kSettle;
    int32_t spread = 0;
    std::array<int32_t, 6> steps{};
    const int32_t right = differences.Median(after, after + kSide, spread);
    steps[0] = right - differences.Median(first - kSide, first, spread);
    if (!OneOffset(steps, 1, spread))
        return false;
    const int32_t below = differences.Median(first + wide - kSide, first + wide, spread);
    steps[1] = below - differences.Median(after + wide, after + wide + kSide, spread);
    if (!OneOffset(steps, 2, spread))
        return false;
    steps[2] = right - differences.Median(after - wide, after - wide + kSide, spread);
    steps[3] = below - differences.Median(first + 2 * wide - kSide, first + 2 * wide, spread);
    if (!OneOffset(steps, 4, spread))
        return false;
    int32_t rowSpread = 0;
    steps[4] = differences.Median(after, rowStart + wide, rowSpread) -
               differences.Median(rowStart, first, rowSpread);
    steps[5] = differences.Median(rowStart + wide, first + wide, rowSpread) -
               differences.Median(after + wide, rowStart + 2 * wide, rowSpread);
    return OneOffset(steps, 6, spread);
}

// Whether a run of sectors from the one holding the unit before `first`
// came from elsewhere (MovedRunAt), ending with the unit of one of `lasts`,
// each of which leaves room in the row after it.
bool MovedRunIn(VerticalDifferences& differences, int64_t first, int64_t rowStart,
                const std::vector<int64_t>& lasts, int64_t wide) {
    // The means first (MeansMayStep), of the steps along the row and then of
    // those against the rows above and below, the sums before `first` shared.
    // The step below the run's start against the row below it is the same
    // for every run, and each run's steps must move the means its way.
    const int64_t below = differences.Sum(first + wide - kSide);
    const int64_t belowStep = below - differences.Sum(first + 2 * wide - kSide);
    if (!MeanMaySteps(belowStep, kSide))
        return false;
    const int64_t left = differences.Sum(first - kSide);
    // Each run's tests of the means are taken together, without a branch
    // each.
    for (const int64_t last : lasts) {
        const int64_t after = last + kSettle;
        const int64_t right = differences.Sum(after);
        const int64_t rightStep = right - left;
        const int64_t belowSide = below - differences.Sum(after + wide);
        if (MeanMaySteps(rightStep, kSide) & ((rightStep > 0) == (belowStep > 0)) &
                MeansMayStep(rightStep, belowSide, kSide) &
                MeansMayStep(rightStep, right - differences.Sum(after - wide), kSide) &
                MeansMayStep(belowSide, belowStep, kSide) &&
            MovedRunAt(differences, first, last, rowStart, wide))
            return true;
    }
    return false;
}

// The unit each sector boundary within a scan's data lies in, in order,
// found as they are asked for: only the last kKept are held.
class BoundaryUnits {
public:
    explicit BoundaryUnits(const std::vector<uint64_t>& unitStarts)
        : starts_(unitStarts), next_((unitStarts.front() / kSector + 1) * kSector) {}

    // Whether there is an `index`th boundary; it and the kKept - 1 before
    // it are then ready for At().
    bool Has(size_t index) {
        for (; found_ <= index && next_ < starts_.back(); next_ += kSector, ++found_) {
            while (unit_ + 1 < starts_.size() && starts_[unit_ + 1] <= next_)
                ++unit_;
            units_[found_ % kKept] = int64_t(unit_);
        }
        return index < found_;
    }

    int64_t At(size_t index) const { return units_[index % kKept]; }

private:
    static constexpr size_t kKept = 16;
    static_assert(kKept > kLongestRun);
    const std::vector<uint64_t>& starts_;
    uint64_t next_;     // the next boundary's byte
    size_t found_ = 0;  // the boundaries found
    size_t unit_ = 0;   // the unit the last one found lies in
    std::array<int64_t, kKept> units_{};
};

}  // namespace

bool RowsMayShowSplice(int unitsWide) {
    return unitsWide >= 2 * kLeastNarrowPart + kSettle + 1;
}

bool RowsMayShowShift(int unitsWide) {
    return unitsWide >= kLeastRunRow;
}

bool DcShowsSplice(const ScanDc& scan) {
    const int64_t wide = scan.unitsWide;
    const auto units = int64_t(scan.unitStarts.size());
    if (!RowsMayShowSplice(scan.unitsWide) || scan.components == 0 ||
        scan.values.size() < size_t(units) * size_t(scan.components) || units == 0)
        return false;
    // The rows' parts on each side of the column, and the windows along the
    // row, as long as the row leaves room for: the window below the splice,
    // from its column on, ends within its row.
    const int64_t part =
        wide >= kLeastRunRow ? kSide : std::min<int64_t>(kLeastPart, (wide - kSettle - 1) / 2);
    const int64_t side = std::min<int64_t>(kSide, wide - part - kSettle - 1);
    std::vector<VerticalDifferences> differences;
    for (int component = 0; component < scan.components; ++component)
        differences.emplace_back(scan, component, side);
    // The units a splice is looked for at, from each sector boundary's unit
    // on, where the windows and the rows' parts fit: marked first, then
    // tested component by component, where most fail the means' test.
    std::vector<uint8_t> marked(static_cast<size_t>(units));
    BoundaryUnits boundaryUnits(scan.unitStarts);
    int64_t checkedTo = 0;  // units before it were marked
    std::vector<int64_t> lasts;
    for (size_t boundary = 0; boundaryUnits.Has(boundary); ++boundary) {
        const int64_t unit = boundaryUnits.At(boundary);
        const int64_t firstAt = std::max(unit, checkedTo);
        for (int64_t at = firstAt, column = firstAt % wide; at <= unit + kSettleUnits;
             ++at, column = column + 1 == wide ? 0 : column + 1) {
            if (at < wide + side || column < part || wide - column < part + kSettle + 1 ||
                column + side > wide || at - column + 2 * wide > units)
                continue;
            marked[size_t(at)] = 1;
        }
        checkedTo = unit + kSettleUnits + 1;
        // Runs of up to kLongestRun sectors moved here, each ending in the
        // row it begins in, with room after it, and rows above and below.
        const int64_t first = unit + 1;
        const int64_t rowStart = first - first % wide;
        if (wide < kLeastRunRow || rowStart < 2 * wide || first - rowStart < kSide ||
            first + 2 * wide > units)
            continue;
        lasts.clear();
        for (size_t end = boundary + 1; end <= boundary + kLongestRun && boundaryUnits.Has(end) &&
                                        boundaryUnits.At(end) + kSettle + kSide <= rowStart + wide;
             ++end) {
            if (lasts.empty() || lasts.back() != boundaryUnits.At(end))
                lasts.push_back(boundaryUnits.At(end));
        }
        for (VerticalDifferences& component : differences) {
            if (MovedRunIn(component, first, rowStart, lasts, wide))
                return true;
        }
    }
    // A marked unit's windows end a row and a window before the scan's end.
    const int64_t end = units - wide - side + 1;
    for (VerticalDifferences& component : differences) {
        for (int64_t at = NextMeansStep(component, marked, wide + side, end, wide); at < end;
             at = NextMeansStep(component, marked, at + 1, end, wide)) {
            if (SpliceAt(component, at, at % wide, wide))
                return true;
        }
    }
    return false;
}

}  // namespace JpegEntropy
