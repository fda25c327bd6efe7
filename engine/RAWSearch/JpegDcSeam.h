#pragma once

#include <array>

#include "JpegDcSplice.h"

namespace JpegEntropy {

// Whether the units of a row's length after a sector boundary step from the
// units above them far more unevenly than the units before and after them
// do, in the boundary's row and in the next, as data moved from elsewhere
// leaves it: a run of sectors moved in is a part of the picture unrelated
// to the rows above it, and the data after the run, the picture's own again,
// lies under the run's units. `quantizers` holds the DC quantizer of each of
// the scan's components (0 where it is not known).
bool DcShowsSeam(const ScanDc& scan, const std::array<int, 4>& quantizers);

}  // namespace JpegEntropy
