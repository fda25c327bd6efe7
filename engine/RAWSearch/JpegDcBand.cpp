#include "JpegDcBand.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace JpegEntropy {

namespace {

// Where runs of sectors are swapped and the data between them decodes a
// few units along, the step from a row's last unit to the next row's first
// (the edges' step) lies at one column in every row of the band, and
// column 0 takes an ordinary step. Per row, the step into the unit at the
// column less the edges' step then has one sign in the band and the other
// before and after it, each side by about as much, and the two columns'
// steps each move by that much.

// The least rows of the band, and of the rows before and after it.
constexpr int64_t kLeastBandRows = 8;
constexpr int64_t kLeastRowsBeside = 4;
// How many standard errors the band's mean must lie from zero, and each
// side's mean and each column's move.
constexpr double kBandStands = 5;
constexpr double kBesideStands = 2;
// The components that must show the band at the same column.
constexpr int kLeastBandComponents = 2;
// How many times closer than shifted the band's edge rows must line up
// with their neighbours as they stand to be taken as the picture's own.
constexpr int64_t kInLineTimes = 2;

// Steps are taken as at most this large, so that a column's sums over the
// rows of the tallest frame (8,192 rows of units) fit 32 bits with room to
// spare. The DC values of 8-bit samples step by far less.
constexpr int64_t kLargestBandStep = int64_t{1} << 16;

int32_t ClampedStep(int64_t to, int64_t from) {
    return int32_t(std::clamp(to - from, -kLargestBandStep, kLargestBandStep));
}

struct BandStats {
    int64_t rows = 0;
    int64_t sum = 0;
    int64_t squares = 0;

    void Add(int64_t value) {
        ++rows;
        sum += value;
        squares += value * value;
    }
    double Mean() const { return double(sum) / double(rows); }
    // The variance of the mean, raised to that of steps of one level in
    // half the rows: DC values that barely change have some spread.
    double MeanVariance() const {
        const double mean = Mean();
        return std::max(double(squares) / double(rows) - mean * mean, 0.25) / double(rows);
    }
    // How many standard errors the mean lies from zero, `sign`'s way.
    double Stands(int sign) const { return sign * Mean() / std::sqrt(MeanVariance()); }
};

// How many standard errors the mean of `a` lies above that of `b`.
double MeansApart(const BandStats& a, const BandStats& b) {
    return (a.Mean() - b.Mean()) / std::sqrt(a.MeanVariance() + b.MeanVariance());
}

struct BandRows {
    int64_t from = 0;
    int64_t to = 0;
};

// The rows whose differences sum furthest to one side.
struct Furthest {
    int64_t most = 0;
    BandRows band;
};

// Per column of a component, what one pass over its rows gathers: the sum
// of the differences and the rows whose differences sum furthest each way.
struct ColumnSums {
    int64_t total = 0;
    Furthest below;  // of the differences negated
    Furthest above;
};

// The rows whose differences sum furthest to one side, for every column at
// once, found row by row: a column's run of rows restarts where its sum
// fell to zero or below. Kept in arrays, eight columns at a time and
// without a branch, so that the compiler takes them side by side in vector
// registers: this runs over every unit of every picture.
class FurthestRuns {
public:
    static constexpr size_t kLanes = 8;
    static size_t Padded(size_t columns) { return (columns + kLanes - 1) / kLanes * kLanes; }

    explicit FurthestRuns(size_t columns)
        : run_(Padded(columns)),
          runFrom_(Padded(columns), 1),
          most_(Padded(columns)),
          from_(Padded(columns)),
          to_(Padded(columns)) {}

    // Row `r`'s differences (Padded() of them), negated where `negate`.
    void Take(int32_t r, const std::vector<int32_t>& differences, bool negate) {
        TakeRow(r, negate ? -1 : 0, run_.size(), differences.data(), run_.data(), runFrom_.data(),
                most_.data(), from_.data(), to_.data());
    }
    Furthest Of(size_t column) const { return {most_[column], {from_[column], to_[column]}}; }

private:
    // All ones where `value` is negative, else zero.
    static int32_t SignMask(int32_t value) { return value >> 31; }

    // The arrays given apart, so that the compiler knows they do not overlap.
    [[gnu::noinline]] static void TakeRow(int32_t r, int32_t flip, size_t columns,
                                          const int32_t* __restrict taken, int32_t* __restrict runs,
                                          int32_t* __restrict runsFrom, int32_t* __restrict most,
                                          int32_t* __restrict from, int32_t* __restrict to) {
        for (size_t first = 0; first < columns; first += kLanes) {
            for (size_t c = first; c < first + kLanes; ++c) {
                const int32_t goesOn = ~SignMask(runs[c] - 1);  // the run so far is above zero
                const int32_t run = (runs[c] & goesOn) + ((taken[c] ^ flip) - flip);
                const int32_t runFrom = (runsFrom[c] & goesOn) | (r & ~goesOn);
                const int32_t further = SignMask(most[c] - run);
                runs[c] = run;
                runsFrom[c] = runFrom;
                most[c] = (run & further) | (most[c] & ~further);
                from[c] = (runFrom & further) | (from[c] & ~further);
                to[c] = ((r + 1) & further) | (to[c] & ~further);
            }
        }
    }

    std::vector<int32_t> run_;
    std::vector<int32_t> runFrom_;
    std::vector<int32_t> most_;
    std::vector<int32_t> from_;
    std::vector<int32_t> to_;
};

// The component's steps of rows [1, rows) at `column`, against the edges'.
class ComponentRows {
public:
    ComponentRows(const ScanDc& scan, int64_t component)
        : scan_(scan),
          wide_(scan.unitsWide),
          comps_(scan.components),
          component_(component),
          rows_(int64_t(scan.unitStarts.size()) / wide_) {}

    int64_t Rows() const { return rows_; }
    int32_t Edge(int64_t r) const { return ClampedStep(Value(r, 0), Value(r - 1, wide_ - 1)); }
    int32_t At(int64_t r, int64_t column) const {
        return ClampedStep(Value(r, column), Value(r, column - 1));
    }

    // Every column's sums, row by row.
    std::vector<ColumnSums> Sums() const {
        const auto wide = size_t(wide_);
        std::vector<int32_t> differences(FurthestRuns::Padded(wide));
        std::vector<int64_t> totals(wide);
        FurthestRuns below(wide);
        FurthestRuns above(wide);
        for (int64_t r = 1; r < rows_; ++r) {
            const int32_t edge = Edge(r);
            for (size_t column = 1; column < wide; ++column) {
                differences[column] = At(r, int64_t(column)) - edge;
                totals[column] += differences[column];
            }
            below.Take(int32_t(r), differences, true);
            above.Take(int32_t(r), differences, false);
        }
        std::vector<ColumnSums> sums(wide);
        for (size_t column = 1; column < wide; ++column)
            sums[column] = {totals[column], below.Of(column), above.Of(column)};
        return sums;
    }

private:
    int64_t Value(int64_t r, int64_t column) const {
        return scan_.values[size_t((r * wide_ + column) * comps_ + component_)];
    }

    const ScanDc& scan_;
    int64_t wide_;
    int64_t comps_;
    int64_t component_;
    int64_t rows_;
};

// Whether the rows whose differences at `column` sum furthest to `sign`'s
// side, `furthest`, form a band (see above).
bool IsBand(const ComponentRows& rows, int64_t column, const ColumnSums& sums, int sign,
            const Furthest& furthest) {
    const BandRows& band = furthest.band;
    const int64_t inside = band.to - band.from;
    const int64_t outside = rows.Rows() - 1 - inside;
    if (inside < kLeastBandRows || band.from - 1 < kLeastRowsBeside ||
        rows.Rows() - band.to < kLeastRowsBeside)
        return false;
    // What the sums alone tell first, as most columns fail there: the band's
    // mean stands out of a spread of at least half a level, and the rows
    // outside it are off the other way by about as much.
    if (2 * double(furthest.most) < kBandStands * std::sqrt(double(inside)))
        return false;
    const double outsideMean = double(sums.total - sign * furthest.most) / double(outside);
    const double ratio = -double(sign * furthest.most) / double(inside) / outsideMean;
    if (!(ratio >= 0.5 && ratio <= 2))
        return false;
    BandStats before;
    BandStats in;
    BandStats after;
    BandStats edgeIn;
    BandStats edgeOut;
    BandStats atIn;
    BandStats atOut;
    for (int64_t r = 1; r < rows.Rows(); ++r) {
        const bool within = r >= band.from && r < band.to;
        const int32_t edge = rows.Edge(r);
        const int32_t at = rows.At(r, column);
        (r < band.from ? before : within ? in : after).Add(at - edge);
        (within ? edgeIn : edgeOut).Add(edge);
        (within ? atIn : atOut).Add(at);
    }
    if (in.Stands(sign) < kBandStands || before.Stands(-sign) < kBesideStands ||
        after.Stands(-sign) < kBesideStands)
        return false;
    // The edges' step leaves column 0 by about what the column takes.
    const double edgeLeaves = edgeOut.Mean() - edgeIn.Mean();
    const double atTakes = atIn.Mean() - atOut.Mean();
    return edgeLeaves * atTakes > 0 && std::abs(edgeLeaves) <= 2 * std::abs(atTakes) &&
           std::abs(atTakes) <= 2 * std::abs(edgeLeaves) &&
           std::abs(MeansApart(edgeOut, edgeIn)) >= kBesideStands &&
           std::abs(MeansApart(atIn, atOut)) >= kBesideStands;
}

// How far row `inside`'s units lie from those of the row beside it,
// `outside`, taken `shift` units along: per component, the differences'
// distances from their median, which a band's own offset of DC values
// does not move.
int64_t RowsApart(const ScanDc& scan, int64_t inside, int64_t outside, int64_t shift) {
    const int64_t wide = scan.unitsWide;
    const auto comps = int64_t(scan.components);
    const auto units = int64_t(scan.unitStarts.size());
    int64_t apart = 0;
    std::vector<int64_t> differences;
    for (int64_t c = 0; c < comps; ++c) {
        differences.clear();
        for (int64_t column = 0; column < wide; ++column) {
            const int64_t beside = outside * wide + column - shift;
            if (beside < 0 || beside >= units)
                continue;
            differences.push_back(
                int64_t(scan.values[size_t((inside * wide + column) * comps + c)]) -
                scan.values[size_t(beside * comps + c)]);
        }
        if (differences.empty())
            continue;
        const auto middle = differences.begin() + ptrdiff_t(differences.size() / 2);
        std::nth_element(differences.begin(), middle, differences.end());
        const int64_t median = *middle;
        for (const int64_t difference : differences)
            apart += std::abs(difference - median);
    }
    return apart;
}

// Of the pair of rows at one end of the band and the pairs a row either
// way, the one whose rows line up worst as they stand: the steps can put
// the band's end a row off the rows whose units moved (units taken back
// leave a row at each end whose column and edges' steps are both its own).
std::pair<int64_t, int64_t> EndRows(const ScanDc& scan, int64_t inside, int64_t outside) {
    std::pair<int64_t, int64_t> worst{inside, outside};
    int64_t worstApart = -1;
    for (int64_t off = -1; off <= 1; ++off) {
        const int64_t apart = RowsApart(scan, inside + off, outside + off, 0);
        if (apart > worstApart) {
            worstApart = apart;
            worst = {inside + off, outside + off};
        }
    }
    return worst;
}

// Whether the rows at the band's two ends (IsBand leaves rows beside both)
// line up as they stand by far closer than taken along by the units the
// band's column says they moved (that column or a row less): a picture's
// own rows, where its edges' colours happen to change over the band as a
// column's step does.
bool BandRowsStandInLine(const ScanDc& scan, const BandRows& band, int64_t column) {
    const int64_t wide = scan.unitsWide;
    int64_t still = 0;
    int64_t along = 0;
    int64_t alongLess = 0;
    for (const auto& [inside, outside] :
         {EndRows(scan, band.from, band.from - 1), EndRows(scan, band.to - 1, band.to)}) {
        still += RowsApart(scan, inside, outside, 0);
        along += RowsApart(scan, inside, outside, column);
        alongLess += RowsApart(scan, inside, outside, column - wide);
    }
    return kInLineTimes * still < std::min(along, alongLess);
}

}  // namespace

bool DcShowsShiftedBand(const ScanDc& scan) {
    const int64_t wide = scan.unitsWide;
    const auto comps = int64_t(scan.components);
    if (wide < 2 || comps < kLeastBandComponents ||
        scan.values.size() < scan.unitStarts.size() * size_t(comps))
        return false;
    if (int64_t(scan.unitStarts.size()) / wide < 1 + kLeastBandRows + 2 * kLeastRowsBeside)
        return false;
    std::vector<ComponentRows> components;
    std::vector<std::vector<ColumnSums>> sums;
    for (int64_t c = 0; c < comps; ++c) {
        components.emplace_back(scan, c);
        sums.push_back(components.back().Sums());
    }
    for (int64_t column = 1; column < wide; ++column) {
        int found = 0;
        BandRows first;
        for (int64_t c = 0; c < comps; ++c) {
            const ColumnSums& columnSums = sums[size_t(c)][size_t(column)];
            // Each component's band must overlap the first one's by half.
            for (int sign = -1; sign <= 1; sign += 2) {
                const Furthest& furthest = sign < 0 ? columnSums.below : columnSums.above;
                if (!IsBand(components[size_t(c)], column, columnSums, sign, furthest))
                    continue;
                const BandRows& band = furthest.band;
                if (found == 0)
                    first = band;
                const int64_t overlap =
                    std::min(band.to, first.to) - std::max(band.from, first.from);
                if (2 * overlap >= band.to - band.from) {
                    ++found;
                    break;
                }
            }
        }
        if (found >= kLeastBandComponents && !BandRowsStandInLine(scan, first, column))
            return true;
    }
    return false;
}

}  // namespace JpegEntropy
