#pragma once

#include <array>
#include <cstdint>

#include "JpegDcSplice.h"

namespace JpegEntropy {

// Whether a DC value of the scan lies far outside what 8-bit samples can
// give, where `quantizers` holds the DC quantizer of each of the scan's
// components (0 where it is not known). Swapped runs of a picture's own
// sectors may leave codes that decode and DC steps too small to stand out,
// while the values after a splice, each off by one amount, pass the range
// that an intact picture's values keep by their nature.
bool DcLeavesSampleRange(const ScanDc& scan, const std::array<int, 4>& quantizers);

}  // namespace JpegEntropy
