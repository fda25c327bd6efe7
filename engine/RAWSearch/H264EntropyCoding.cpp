#include "H264EntropyCoding.h"

namespace {

// Reads the bits of a unit's payload, dropping the emulation bytes (a 3
// after two zeros) its writer put in.
class RbspBits {
public:
    RbspBits(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    std::optional<uint32_t> Bit() {
        if (bit_ == 0) {
            if (zeros_ >= 2 && at_ < size_ && bytes_[at_] == 3) {
                ++at_;
                zeros_ = 0;
            }
            if (at_ >= size_)
                return std::nullopt;
            current_ = bytes_[at_++];
            zeros_ = current_ == 0 ? zeros_ + 1 : 0;
            bit_ = 8;
        }
        --bit_;
        return (current_ >> bit_) & 1u;
    }

    // An unsigned Exp-Golomb code; nothing past 31 leading zeros.
    std::optional<uint32_t> Unsigned() {
        int zeros = 0;
        for (;;) {
            const auto bit = Bit();
            if (!bit)
                return std::nullopt;
            if (*bit == 1)
                break;
            if (++zeros > 31)
                return std::nullopt;
        }
        uint64_t value = 1;
        for (int i = 0; i < zeros; ++i) {
            const auto bit = Bit();
            if (!bit)
                return std::nullopt;
            value = (value << 1) | *bit;
        }
        return static_cast<uint32_t>(value - 1);
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    int zeros_ = 0;
    uint8_t current_ = 0;
    int bit_ = 0;
};

}  // namespace

std::optional<bool> PictureSetUsesCabac(const uint8_t* nal, size_t size) {
    if (size < 2)
        return std::nullopt;
    RbspBits bits(nal + 1, size - 1);
    if (!bits.Unsigned() || !bits.Unsigned())  // its own and its sequence set's numbers
        return std::nullopt;
    const auto cabac = bits.Bit();
    if (!cabac)
        return std::nullopt;
    return *cabac == 1;
}

bool ConfigUsesOnlyCavlc(const uint8_t* config, size_t size) {
    // version, profile, compatibility, level, length size, then the
    // sequence sets and the picture sets, each with a 16-bit length
    if (size < 6)
        return false;
    size_t at = 5;
    const int sequenceSets = config[at++] & 0x1F;
    for (int i = 0; i < sequenceSets; ++i) {
        if (size - at < 2)
            return false;
        const size_t length = (config[at] << 8) | config[at + 1];
        if (size - at - 2 < length)
            return false;
        at += 2 + length;
    }
    if (at >= size)
        return false;
    const int pictureSets = config[at++];
    if (pictureSets == 0)
        return false;
    for (int i = 0; i < pictureSets; ++i) {
        if (size - at < 2)
            return false;
        const size_t length = (config[at] << 8) | config[at + 1];
        if (size - at - 2 < length)
            return false;
        const auto cabac = PictureSetUsesCabac(config + at + 2, length);
        if (!cabac || *cabac)
            return false;
        at += 2 + length;
    }
    return true;
}
