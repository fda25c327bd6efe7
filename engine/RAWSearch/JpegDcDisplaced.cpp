#include "JpegDcDisplaced.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace JpegEntropy {

namespace {

// Where two adjacent runs of sectors are swapped, the second run's data is
// decoded from where the first's began, and the first's after it `moved`
// units (those of the second run) further along than its own place. From
// the sector boundary where the first run's data begins again on, each unit
// then lies under units of the second run's, which step from it as unrelated
// parts of the picture do, all along the row, while the units `moved` places
// before those above it, before the damage, step from it as its own
// neighbours did: evenly, by the one offset the swapped data left. A
// picture's own rows step from the rows above more evenly than from places
// further back; where they step evenly, as smooth parts and hard edges
// along a row do, or in parts each even, as rows of a pattern's cells do, no
// place stands out.

constexpr uint64_t kDisplacedSector = 512;
// The units after a boundary skipped as the codes find their step.
constexpr int64_t kDisplacedSettle = 2;
// The least units of the windows compared: a row's length less
// kDisplacedSettle. Shorter rows hold too few units to tell.
constexpr int64_t kLeastDisplacedWindow = 20;
// The most sectors the run moved ahead may span, and how many units either
// way of the units between its boundaries it may hold.
constexpr size_t kLongestMovedRun = 8;
constexpr int64_t kMovedSlack = 2;
// How many times as spread the steps from the units above must be as those
// from the units displaced and as the steps before the damage; the least
// spread, in levels, of the steps from the units above in each half of the
// window; the most times the spread before the damage the steps from the
// units displaced may spread; and how many times their spread their offset
// must be.
constexpr double kSpreadTimes = 4;
constexpr double kLeastSpread = 6;
constexpr double kDisplacedSpreadTimes = 2;
constexpr double kOffsetTimes = 2;
// The components that must show it.
constexpr int kLeastDisplacedComponents = 2;
// The rows of a picture's end whose sector boundaries are looked at, where
// too few rows follow a swap for the band test (JpegDcBand) to see it.
// The check runs over every unit of every picture: the rows before are left.
constexpr int64_t kLastRows = 8;
constexpr int64_t kLargestDisplacedStep = int64_t{1} << 16;
// The steps from the units displaced taken between looks at their spread.
constexpr int64_t kStepsBetweenLooks = 8;

struct StepSums {
    int64_t sum = 0;
    int64_t squares = 0;
};

// The standard deviation of `count` steps of the sums given.
double Spread(int64_t sum, int64_t squares, int64_t count) {
    const double mean = double(sum) / double(count);
    return std::sqrt(std::max(double(squares) / double(count) - mean * mean, 0.0));
}

class Displacement {
public:
    // Of the units from `base` on.
    Displacement(const ScanDc& scan, int64_t base)
        : scan_(scan),
          wide_(scan.unitsWide),
          units_(int64_t(scan.unitStarts.size())),
          window_(wide_ - kDisplacedSettle),
          base_(base) {
        // Per component, the sums of the steps from the unit above of the
        // units from `base` before each (none for the first row's).
        const auto comps = size_t(scan.components);
        sums_.reserve(size_t(units_ - base_ + 1) * comps);
        sums_.resize(comps);
        for (int64_t unit = base_; unit < units_; ++unit) {
            for (size_t c = 0; c < comps; ++c) {
                const int64_t step = unit < wide_ ? 0 : Step(unit, int(c), wide_);
                const StepSums& sums = sums_[size_t(unit - base_) * comps + c];
                sums_.push_back({sums.sum + step, sums.squares + step * step});
            }
        }
    }

    // Whether the units after the boundary in unit `resumed` lie one of
    // `moved` places along, in enough components (see above).
    bool At(int64_t resumed, const std::vector<int64_t>& moved) {
        const int64_t from = resumed + kDisplacedSettle;
        if (from + window_ > units_)
            return false;
        int uneven = 0;
        for (int c = 0; c < scan_.components; ++c) {
            const int64_t half = window_ / 2;
            const bool halves = AboveSpread(from, half, c) >= kLeastSpread &&
                                AboveSpread(from + half, window_ - half, c) >= kLeastSpread;
            above_[size_t(c)] = halves ? AboveSpread(from, window_, c) : 0;
            // The spread before the damage may be at most a kSpreadTimes'th
            // of it less one level: as the window's count squared times the
            // squared spread, taken without a root for each place.
            const double most = std::max(above_[size_t(c)] / kSpreadTimes - 1, 0.0);
            evenBefore_[size_t(c)] = most * most * double(window_) * double(window_);
            uneven += halves;
        }
        if (uneven < kLeastDisplacedComponents)
            return false;
        for (const int64_t places : moved) {
            const int64_t damaged = resumed - places;
            if (damaged - window_ - wide_ < 0 || damaged - window_ < base_)
                continue;
            int shown = 0;
            for (int c = 0; c < scan_.components; ++c) {
                shown += above_[size_t(c)] > 0 &&
                         AboveSquares(damaged - window_, c) <= evenBefore_[size_t(c)] &&
                         Displaced(from, damaged, c, places);
            }
            if (shown >= kLeastDisplacedComponents)
                return true;
        }
        return false;
    }

private:
    // The step of a unit from the unit `back` places before it, taken as at
    // most kLargestDisplacedStep: the DC values of 8-bit samples step by far
    // less, and the sums of the squares of a frame's steps fit 64 bits.
    int64_t Step(int64_t unit, int c, int64_t back) const {
        const auto comps = size_t(scan_.components);
        const int64_t step = int64_t(scan_.values[size_t(unit) * comps + size_t(c)]) -
                             scan_.values[size_t(unit - back) * comps + size_t(c)];
        return std::clamp(step, -kLargestDisplacedStep, kLargestDisplacedStep);
    }

    // Whether component `c`'s units from `from` on step from the units
    // `places` before those above them evenly, by one offset, far more so
    // than from the units above, as the row before `damaged` steps from
    // those above it, and the row after it does not.
    bool Displaced(int64_t from, int64_t damaged, int c, int64_t places) const {
        const double above = above_[size_t(c)];
        const double before = AboveSpread(damaged - window_, window_, c);
        // Where the run moved ahead begins, its units step from those above
        // as unevenly as the units after it.
        if (AboveSpread(damaged + kDisplacedSettle, window_, c) < kSpreadTimes * (before + 1))
            return false;
        // The most the steps may spread.
        const double most =
            std::min(above / kSpreadTimes - 1, kDisplacedSpreadTimes * (before + 1));
        if (most < 0)
            return false;
        // The squares of the steps' distances from their mean only add up
        // as steps are taken, whatever the mean: most places are left once
        // the first steps pass what the whole window may hold.
        const double mostSquares = most * most * double(window_);
        int64_t sum = 0;
        int64_t squares = 0;
        for (int64_t unit = from, taken = 1; unit < from + window_; ++unit, ++taken) {
            const int64_t step = Step(unit, c, wide_ + places);
            sum += step;
            squares += step * step;
            if (taken % kStepsBetweenLooks == 0 &&
                double(squares) - double(sum) * double(sum) / double(taken) > mostSquares)
                return false;
        }
        const double spread = Spread(sum, squares, window_);
        const double offset = std::abs(double(sum) / double(window_));
        return spread <= most && offset >= kOffsetTimes * (spread + 1);
    }

    // The window's count times the sum of the squared distances of the
    // steps of units [from, from + window_) from the units above from their
    // mean.
    double AboveSquares(int64_t from, int c) const {
        const auto comps = size_t(scan_.components);
        const StepSums& first = sums_[size_t(from - base_) * comps + size_t(c)];
        const StepSums& last = sums_[size_t(from + window_ - base_) * comps + size_t(c)];
        const int64_t sum = last.sum - first.sum;
        return double(window_ * (last.squares - first.squares) - sum * sum);
    }

    // The spread of the steps of units [from, from + count) from the units
    // above.
    double AboveSpread(int64_t from, int64_t count, int c) const {
        const auto comps = size_t(scan_.components);
        const StepSums& first = sums_[size_t(from - base_) * comps + size_t(c)];
        const StepSums& last = sums_[size_t(from + count - base_) * comps + size_t(c)];
        return Spread(last.sum - first.sum, last.squares - first.squares, count);
    }

    const ScanDc& scan_;
    int64_t wide_;
    int64_t units_;
    int64_t window_;
    int64_t base_;
    std::vector<StepSums> sums_;  // per unit from base_ and component, of those before
    // Per component, the spread of the steps from the units above after
    // the boundary looked at, 0 where a half of them steps evenly.
    std::array<double, 4> above_{};
    // Per component, the most AboveSquares() of the row before the damage.
    std::array<double, 4> evenBefore_{};
};

}  // namespace

bool DcShowsDisplacedUnits(const ScanDc& scan) {
    const int64_t wide = scan.unitsWide;
    if (scan.components < kLeastDisplacedComponents || scan.components > 4 ||
        wide - kDisplacedSettle < kLeastDisplacedWindow || scan.unitStarts.empty() ||
        scan.values.size() < scan.unitStarts.size() * size_t(scan.components))
        return false;
    // The units each sector boundary lies in.
    std::vector<int64_t> boundaries;
    size_t unit = 0;
    const std::vector<uint64_t>& starts = scan.unitStarts;
    for (uint64_t next = (starts.front() / kDisplacedSector + 1) * kDisplacedSector;
         next < starts.back(); next += kDisplacedSector) {
        while (unit + 1 < starts.size() && starts[unit + 1] <= next)
            ++unit;
        boundaries.push_back(int64_t(unit));
    }
    // Those in the last rows, and the units their runs may reach back to.
    const auto units = int64_t(starts.size());
    const auto last =
        size_t(std::lower_bound(boundaries.begin(), boundaries.end(), units - kLastRows * wide) -
               boundaries.begin());
    if (last == boundaries.size())
        return false;
    const int64_t window = wide - kDisplacedSettle;
    const int64_t base = std::max<int64_t>(
        0, boundaries[last - std::min(last, kLongestMovedRun)] - kMovedSlack - window);
    Displacement displacement(scan, base);
    // The places a run between one of the boundaries before and the next
    // may move the units after it, in order, each once: the boundaries
    // further back lie further.
    std::vector<int64_t> moved;
    for (size_t at = last; at < boundaries.size(); ++at) {
        const int64_t resumed = boundaries[at];
        moved.clear();
        for (size_t back = 1; back <= std::min(kLongestMovedRun, at); ++back) {
            const int64_t between = resumed - boundaries[at - back];
            const int64_t first =
                std::max<int64_t>({1, between - kMovedSlack, moved.empty() ? 1 : moved.back() + 1});
            for (int64_t places = first; places <= between + kMovedSlack; ++places)
                moved.push_back(places);
        }
        if (!moved.empty() && displacement.At(resumed, moved))
            return true;
    }
    return false;
}

}  // namespace JpegEntropy
