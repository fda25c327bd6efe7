#include "RandomSamples.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ErasedTail.h"
#include "RawFileBuffer.h"

namespace {

// Lags at which neighbouring frames are compared: a tone shows at one of
// them at least, whatever its pitch.
constexpr uint32_t kLags = 4;

// Fewer samples than this in a sector tell nothing either way.
constexpr int64_t kFewestJudged = 64;

// Samples are summed in runs of this many, zeros making up the last, so
// that the loops run on vector units.
constexpr size_t kRun = 16;

// A span's samples, each its most significant byte as a signed number
// (random bytes make that byte uniform over its 256 values), after as many
// zeros as the lags reach back and before zeros up to a whole run.
class TopBytes {
public:
    void Take(const uint8_t* bytes, uint64_t length, const RawSamples& samples) {
        const uint64_t frameBytes = uint64_t{samples.channels} * samples.sampleBytes;
        count_ = length / frameBytes * samples.channels;
        lead_ = size_t{kLags} * samples.channels;
        values_.assign(lead_ + (count_ + kRun - 1) / kRun * kRun, 0);
        const uint8_t flip = samples.isUnsigned ? 0x80 : 0;
        const uint8_t* top = bytes + samples.topByte;
        int16_t* out = values_.data() + lead_;
        // A stride known here lets the copy run on vector units.
        switch (samples.sampleBytes) {
            case 1:
                return Gather<1>(top, flip, out);
            case 2:
                return Gather<2>(top, flip, out);
            case 3:
                return Gather<3>(top, flip, out);
            default:
                return Gather<4>(top, flip, out);
        }
    }
    const int16_t* Values() const { return values_.data() + lead_; }
    size_t Count() const { return count_; }

private:
    template <size_t kStride>
    void Gather(const uint8_t* top, uint8_t flip, int16_t* out) const {
        for (size_t i = 0; i < count_; ++i)
            out[i] = int8_t(top[i * kStride] ^ flip);
    }

    std::vector<int16_t> values_;
    size_t lead_ = 0;
    size_t count_ = 0;
};

// Sums over a sector's samples. A span is at most 64 KiB of top bytes, whose
// sums and products fit 32 bits.
struct SectorSums {
    int64_t count = 0;
    int64_t sum = 0;
    int64_t squares = 0;
    std::array<int64_t, kLags + 1> products{};
    std::array<int64_t, kLags + 1> pairs{};

    void Add(const TopBytes& span, uint32_t channels) {
        const int16_t* values = span.Values();
        const size_t n = span.Count();
        int32_t spanSum = 0;
        int32_t spanSquares = 0;
        std::array<int32_t, kLags + 1> spanProducts{};
        for (size_t run = 0; run < n; run += kRun) {
            const int16_t* x = values + run;
            for (size_t i = 0; i < kRun; ++i) {
                spanSum += x[i];
                spanSquares += x[i] * x[i];
            }
            for (uint32_t lag = 1; lag <= kLags; ++lag) {
                const int16_t* y = x - size_t{lag} * channels;
                int32_t product = 0;
                for (size_t i = 0; i < kRun; ++i)
                    product += x[i] * y[i];
                spanProducts[lag] += product;
            }
        }
        count += int64_t(n);
        sum += spanSum;
        squares += spanSquares;
        for (uint32_t lag = 1; lag <= kLags; ++lag) {
            const size_t apart = size_t{lag} * channels;
            products[lag] += spanProducts[lag];
            pairs[lag] += n > apart ? int64_t(n - apart) : 0;
        }
    }

    // Random bytes spread the top byte evenly over its 256 values (a
    // variance of 65,535 / 12) and leave neighbours uncorrelated. White noise
    // near full scale does much the same, so only a sector of clear sound or
    // picture tells the file's own data apart: far quieter than random bytes,
    // or correlated as a tone is at one of the first lags, whatever its pitch.
    enum class Reading { kUntold, kRandom, kHeard };
    Reading Read() const {
        constexpr double kUniform = 65535.0 / 12;
        if (count < kFewestJudged)
            return Reading::kUntold;
        const double mean = double(sum) / double(count);
        const double spread = (double(squares) / double(count) - mean * mean) / kUniform;
        if (spread < 0.25)
            return Reading::kHeard;
        double correlation = 0;
        for (uint32_t lag = 1; lag <= kLags; ++lag) {
            if (pairs[lag] == 0)
                return Reading::kUntold;
            const double r =
                (double(products[lag]) / double(pairs[lag]) - mean * mean) / (spread * kUniform);
            correlation += r * r;
        }
        if (correlation >= 0.5)
            return Reading::kHeard;
        const bool even = spread >= 0.75 && spread <= 1.25;
        return even && correlation <= 1.0 / 16 ? Reading::kRandom : Reading::kUntold;
    }
};

}  // namespace

bool JudgesSamples(const RawSamples& samples) {
    // More channels than this leave too few frames in a sector to judge.
    constexpr uint32_t kMostChannels = 256;
    return samples.channels > 0 && samples.channels <= kMostChannels && samples.sampleBytes > 0 &&
           samples.sampleBytes <= 4 && samples.topByte < samples.sampleBytes &&
           (samples.rowBytes == 0 ||
            (samples.usedBytes > 0 && samples.usedBytes <= samples.rowBytes));
}

uint64_t EndBeforeRandomSamples(RawFileBuffer& reader, const RawSamples& samples,
                                uint64_t copyEnd) {
    const uint64_t end = std::min(copyEnd, samples.to);
    if (!JudgesSamples(samples) || end <= samples.from)
        return copyEnd;
    // Sectors, or 64 KiB of larger ones.
    const uint64_t sector = std::clamp<uint64_t>(reader.GetSectorSize(), 1, 1 << 16);
    const uint64_t frameBytes = uint64_t{samples.channels} * samples.sampleBytes;
    const uint64_t rowBytes = samples.rowBytes != 0 ? samples.rowBytes : end - samples.from;
    const uint64_t usedBytes = samples.rowBytes != 0 ? samples.usedBytes : rowBytes;
    TopBytes span;
    bool heard = false;
    for (uint64_t at = samples.from / sector * sector; at < end; at += sector) {
        const uint64_t low = std::max(at, samples.from);
        const uint64_t high = std::min(at + sector, end);
        const uint8_t* bytes = reader.GetRawFileBuffer(low);
        if (bytes == nullptr)
            return copyEnd;
        SectorSums sums;
        for (uint64_t row = (low - samples.from) / rowBytes; samples.from + row * rowBytes < high;
             ++row) {
            const uint64_t rowAt = samples.from + row * rowBytes;
            // Frames count from the row's start; a frame across the sector's
            // edges is left out.
            const uint64_t first =
                low > rowAt ? rowAt + (low - rowAt + frameBytes - 1) / frameBytes * frameBytes
                            : rowAt;
            const uint64_t last = std::min(high, rowAt + usedBytes);
            if (last <= first)
                continue;
            span.Take(bytes + (first - low), last - first, samples);
            sums.Add(span, samples.channels);
        }
        switch (sums.Read()) {
            case SectorSums::Reading::kRandom:
                if (heard)
                    return at;
                break;
            case SectorSums::Reading::kHeard:
                heard = true;
                break;
            case SectorSums::Reading::kUntold:
                break;
        }
    }
    return copyEnd;
}

uint64_t EndOfUncheckedSamples(RawFileBuffer& reader, uint64_t from, const RawSamples& samples,
                               uint64_t end) {
    const uint64_t erased = EndBeforeErasedTail(reader, from, end);
    const uint64_t heard = EndBeforeRandomSamples(reader, samples, erased);
    return heard < erased ? EndBeforeErasedTail(reader, from, heard) : erased;
}
