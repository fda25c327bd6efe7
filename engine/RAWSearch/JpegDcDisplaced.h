#pragma once

#include "JpegDcSplice.h"

namespace JpegEntropy {

// Whether the DC values show a run of sectors in the scan's last rows swapped
// with the run right before it: the units after both runs' data are the
// picture's own, but decoded as many places along as the run moved ahead of
// them holds.
bool DcShowsDisplacedUnits(const ScanDc& scan);

}  // namespace JpegEntropy
