#include "JpegDcRange.h"

#include <algorithm>

namespace JpegEntropy {

namespace {

// A block's DC coefficient is its 8-bit samples' mean less 128, times 8:
// from -1024 to 1016. Encoders' rounding passes those ends by a few, and
// deringing may lift a block's samples above 255 by up to 31 (a DC of 1264
// at most); half the range again is past any of them.
constexpr int64_t kMostDc = 1536;

}  // namespace

bool DcLeavesSampleRange(const ScanDc& scan, const std::array<int, 4>& quantizers) {
    const auto comps = size_t(scan.components);
    if (comps == 0 || comps > quantizers.size())
        return false;
    const size_t values = scan.values.size() / comps * comps;
    for (size_t c = 0; c < comps; ++c) {
        if (quantizers[c] <= 0)
            continue;
        // The most a value may be: one more than the quantized limit, for
        // the rounding of a value shifted by a successive approximation.
        const int64_t most = kMostDc / quantizers[c] + 1;
        int32_t least = 0;
        int32_t largest = 0;
        for (size_t at = c; at < values; at += comps) {
            least = std::min(least, scan.values[at]);
            largest = std::max(largest, scan.values[at]);
        }
        if (-int64_t(least) > most || largest > most)
            return true;
    }
    return false;
}

}  // namespace JpegEntropy
