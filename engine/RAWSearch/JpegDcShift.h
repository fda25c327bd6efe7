#pragma once

#include "JpegDcSplice.h"

namespace JpegEntropy {

// Whether the DC values show rows of the scan's units shifted along the row,
// as runs of sectors swapped leave the data between them when the runs hold
// different numbers of units.
bool DcShowsShiftedRows(const ScanDc& scan);

}  // namespace JpegEntropy
