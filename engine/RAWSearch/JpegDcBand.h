#pragma once

#include "JpegDcSplice.h"

namespace JpegEntropy {

// Whether a band of the scan's rows, many rows long, has its units shifted
// along the row by the same few places, as runs of sectors swapped leave the
// data between them. In a picture whose DC values change little from unit to
// unit no row shows it, but the step from the right edge into the next row's
// first unit moves to one column throughout the band.
bool DcShowsShiftedBand(const ScanDc& scan);

}  // namespace JpegEntropy
