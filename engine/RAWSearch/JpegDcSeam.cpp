#include "JpegDcSeam.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <vector>

namespace JpegEntropy {

namespace {

// Where data moved in begins or ends at a sector boundary, the units after
// the boundary's unit up to the same column of the next row (the seam) step
// from units of another part of the picture, the data before the boundary;
// the units before the boundary in its row and those after the seam in the
// next row step from their own neighbours. A line or an edge of the
// picture's own runs along whole rows: it steps the seam's part in one row
// and the ordinary part beside it alike, where data moved in steps both
// parts of the seam and neither of the others.

constexpr uint64_t kSeamSector = 512;
// The units after a boundary skipped as the codes find their step.
constexpr int64_t kSeamSettle = 2;
// The least units of each part of the rows compared. A row under four parts
// of kLeastSeamPart has room for them on both sides of a boundary at few
// columns, or none: its parts may be as short as kLeastNarrowSeamPart.
constexpr int64_t kLeastSeamPart = 8;
constexpr int64_t kLeastNarrowSeamPart = 4;
// How many times the ordinary parts' spread (plus one level) the seam's must
// be, and the least it must be, in levels: the spread is the median distance
// of the steps from the median step of the ordinary parts. The seams of the
// intact pictures of the mixed corpora, re-encoded too, stay under 2.5
// times, but for a line that begins within a row, which the sums leave; in
// rows of parts of kLeastNarrowSeamPart, whose medians of fewer steps stray
// further, under 3 times.
constexpr int32_t kSeamStandsOut = 3;
constexpr int32_t kNarrowSeamStandsOut = 4;
constexpr int32_t kLeastSeamSpread = 10;
// kLeastSeamSpread holds at DC quantizers up to kFinestUsualQuantizer, the
// one most pictures have. A coarser quantizer codes the same samples'
// spread in fewer levels: there the least is the same spread of samples,
// but no less than kLeastCoarseSeamSpread levels, where the steps' medians
// stray by a level or two.
constexpr int32_t kFinestUsualQuantizer = 3;
constexpr int32_t kLeastCoarseSeamSpread = 6;
// Most boundaries are left on sums of the steps and their squares: how many
// times the ordinary parts' standard deviation (plus one level) the
// root-mean-square distance of each seam part's steps from their mean must
// be, and at least kLeastSeamSpread.
constexpr double kSeamSumsTimes = 2;

// The DC values of 8-bit samples step by far less; the squares of a frame's
// steps sum within 64 bits.
constexpr int64_t kLargestSeamStep = int64_t{1} << 16;

// The least spread of a seam of a component whose DC quantizer is
// `quantizer` (0 where it is not known).
int32_t LeastSeamSpread(int quantizer) {
    if (quantizer <= kFinestUsualQuantizer)
        return kLeastSeamSpread;
    const int32_t samples = kLeastSeamSpread * kFinestUsualQuantizer;
    return std::max(kLeastCoarseSeamSpread, (samples + quantizer - 1) / quantizer);
}

// A component's step from the unit above, of units below the first row.
int32_t SeamStepAt(const ScanDc& scan, int64_t unit, int component) {
    const auto comps = size_t(scan.components);
    const int64_t step = int64_t(scan.values[size_t(unit) * comps + size_t(component)]) -
                         scan.values[size_t(unit - scan.unitsWide) * comps + size_t(component)];
    return int32_t(std::clamp(step, -kLargestSeamStep, kLargestSeamStep));
}

struct Part {
    int64_t from;
    int64_t to;
    int64_t Units() const { return to - from; }
};

// Per component, the sums of the steps from the unit above (none in the
// first row) and of their squares before each unit, taken as far as they
// are asked for and held for the last kHeldRows rows' length of units: this
// runs over every unit of every picture, and what it holds stays in the
// processor's cache.
class SeamSums {
public:
    explicit SeamSums(const ScanDc& scan)
        : scan_(scan),
          comps_(size_t(scan.components)),
          held_(std::bit_ceil(size_t(kHeldRows) * size_t(scan.unitsWide))),
          sums_(held_ * comps_) {}

    // The sums before each unit up to `unit` (the scan's units at most) are
    // taken; those before `unit` less held_ are let go.
    void TakeTo(int64_t unit) {
        const auto wide = int64_t(scan_.unitsWide);
        const int32_t* values = scan_.values.data();
        for (; taken_ < unit; ++taken_) {
            const Sums* before = &At(taken_, 0);
            Sums* after = &At(taken_ + 1, 0);
            const int32_t* value = values + size_t(taken_) * comps_;
            // The unit above's values, none in the first row.
            const int32_t* above = taken_ < wide ? nullptr : value - size_t(wide) * comps_;
            for (size_t c = 0; c < comps_; ++c) {
                const int64_t step = above == nullptr
                                         ? 0
                                         : std::clamp(int64_t(value[c]) - above[c],
                                                      -kLargestSeamStep, kLargestSeamStep);
                after[c] = {before[c].steps + step, before[c].squares + step * step};
            }
        }
    }

    // Of a part taken and held.
    double Steps(const Part& part, int component) const {
        return double(At(part.to, component).steps - At(part.from, component).steps);
    }
    double Squares(const Part& part, int component) const {
        return double(At(part.to, component).squares - At(part.from, component).squares);
    }

private:
    static constexpr size_t kHeldRows = 3;  // the parts of a boundary span two
    struct Sums {
        int64_t steps;
        int64_t squares;
    };
    Sums& At(int64_t unit, int component) {
        return sums_[(size_t(unit) & (held_ - 1)) * comps_ + size_t(component)];
    }
    const Sums& At(int64_t unit, int component) const {
        return sums_[(size_t(unit) & (held_ - 1)) * comps_ + size_t(component)];
    }

    const ScanDc& scan_;
    size_t comps_;
    size_t held_;  // units, a power of two
    std::vector<Sums> sums_;
    int64_t taken_ = 0;  // the sums before it are taken
};

// The median of `values` (the upper one of an even count).
int32_t Median(std::vector<int32_t>& values) {
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

class Seams {
public:
    Seams(const ScanDc& scan, int32_t standsOut, const std::array<int, 4>& quantizers)
        : scan_(scan), standsOut_(standsOut), sums_(scan) {
        for (size_t c = 0; c < least_.size(); ++c)
            least_[c] = LeastSeamSpread(quantizers[c]);
    }

    // Readies the seams whose parts end by `unit`.
    void TakeTo(int64_t unit) { sums_.TakeTo(unit); }

    // Whether the component's seam parts step far more unevenly than its
    // ordinary ones.
    bool At(const Part (&seam)[2], const Part (&ordinary)[2], int component) {
        if (!SumsMayShow(seam, ordinary, component))
            return false;
        taken_.clear();
        for (const Part& part : ordinary) {
            for (int64_t unit = part.from; unit < part.to; ++unit)
                taken_.push_back(SeamStepAt(scan_, unit, component));
        }
        const int32_t median = Median(taken_);
        const int32_t usual = std::max(Spread(ordinary[0], median, component),
                                       Spread(ordinary[1], median, component));
        const int32_t uneven =
            std::min(Spread(seam[0], median, component), Spread(seam[1], median, component));
        return uneven >= least_[size_t(component)] && uneven >= standsOut_ * (usual + 1);
    }

private:
    bool SumsMayShow(const Part (&seam)[2], const Part (&ordinary)[2], int component) const {
        const auto count = double(ordinary[0].Units() + ordinary[1].Units());
        const double mean =
            (sums_.Steps(ordinary[0], component) + sums_.Steps(ordinary[1], component)) / count;
        const double variance =
            (sums_.Squares(ordinary[0], component) + sums_.Squares(ordinary[1], component)) /
                count -
            mean * mean;
        const double leastSpread = least_[size_t(component)];
        const double least =
            std::max(kSeamSumsTimes * kSeamSumsTimes * (variance + 1), leastSpread * leastSpread);
        // The mean square distance of each seam part's steps from `mean`.
        for (const Part& part : seam) {
            const auto units = double(part.Units());
            if (sums_.Squares(part, component) / units -
                    2 * mean * sums_.Steps(part, component) / units + mean * mean <
                least)
                return false;
        }
        return true;
    }

    // The median distance of the part's steps from `median`.
    int32_t Spread(const Part& part, int32_t median, int component) {
        distances_.clear();
        for (int64_t unit = part.from; unit < part.to; ++unit)
            distances_.push_back(std::abs(SeamStepAt(scan_, unit, component) - median));
        return Median(distances_);
    }

    const ScanDc& scan_;
    int32_t standsOut_;               // kSeamStandsOut or kNarrowSeamStandsOut
    std::array<int32_t, 4> least_{};  // per component, the least seam spread
    SeamSums sums_;
    std::vector<int32_t> taken_;
    std::vector<int32_t> distances_;
};

}  // namespace

bool DcShowsSeam(const ScanDc& scan, const std::array<int, 4>& quantizers) {
    const int64_t wide = scan.unitsWide;
    const auto units = int64_t(scan.unitStarts.size());
    const bool narrow = wide < 4 * kLeastSeamPart;
    const int64_t least = narrow ? kLeastNarrowSeamPart : kLeastSeamPart;
    if (wide < 2 * least + kSeamSettle || scan.components < 1 || scan.components > 4 ||
        units == 0 || scan.values.size() < size_t(units) * size_t(scan.components))
        return false;
    // The unit each sector boundary lies in.
    std::vector<int64_t> boundaries;
    const std::vector<uint64_t>& starts = scan.unitStarts;
    size_t unit = 0;
    for (uint64_t next = (starts.front() / kSeamSector + 1) * kSeamSector; next < starts.back();
         next += kSeamSector) {
        while (unit + 1 < starts.size() && starts[unit + 1] <= next)
            ++unit;
        boundaries.push_back(int64_t(unit));
    }
    Seams seams(scan, narrow ? kNarrowSeamStandsOut : kSeamStandsOut, quantizers);
    for (const int64_t boundary : boundaries) {
        const int64_t first = boundary + 1;
        const int64_t settled = first + kSeamSettle;
        const int64_t rowStart = settled - settled % wide;
        const int64_t rowEnd = rowStart + wide;
        if (rowStart < wide || rowEnd + wide > units)
            continue;
        const Part seam[2] = {{settled, rowEnd}, {rowEnd, first + wide}};
        const Part ordinary[2] = {{rowStart, first}, {settled + wide, rowEnd + wide}};
        if (std::min({seam[0].Units(), seam[1].Units(), ordinary[0].Units(), ordinary[1].Units()}) <
            least)
            continue;
        seams.TakeTo(rowEnd + wide);
        for (int component = 0; component < scan.components; ++component) {
            if (seams.At(seam, ordinary, component))
                return true;
        }
    }
    return false;
}

}  // namespace JpegEntropy
