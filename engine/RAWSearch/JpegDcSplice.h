#pragma once

#include <cstdint>
#include <vector>

namespace JpegEntropy {

// The DC values of a scan's units in order, a sequential scan's or a
// progressive picture's first DC scan's.
struct ScanDc {
    int unitsWide = 0;                 // the units of a row
    int components = 0;                // of the scan
    std::vector<int32_t> values;       // per unit, the DC of each component's first block
    std::vector<uint64_t> unitStarts;  // per unit, the byte its bits begin in
};

// Whether a scan whose rows are `unitsWide` units long has room for
// DcShowsSplice to look at: narrower ones never show a splice.
bool RowsMayShowSplice(int unitsWide);

// Whether rows `unitsWide` units long have room for the tests of runs moved
// from elsewhere or swapped (DcShowsShiftedRows).
bool RowsMayShowShift(int unitsWide);

// Whether the DC values show the scan's data spliced where a sector of the
// device begins.
bool DcShowsSplice(const ScanDc& scan);

}  // namespace JpegEntropy
