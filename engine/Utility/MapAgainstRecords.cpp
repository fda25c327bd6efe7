#include "MapAgainstRecords.h"

#include <algorithm>

HeldClusters::HeldClusters(uint64_t clusters, MapBitOrder order)
    : bits_((clusters + 7) / 8), clusters_(clusters), order_(order) {}

uint8_t HeldClusters::Mask(uint64_t cluster) const {
    const unsigned shift = static_cast<unsigned>(cluster % 8);
    return static_cast<uint8_t>(order_ == MapBitOrder::kLowestFirst ? 1u << shift : 0x80u >> shift);
}

void HeldClusters::Hold(uint64_t first, uint64_t count) {
    if (first >= clusters_)
        return;
    const uint64_t end = first + std::min(count, clusters_ - first);
    uint64_t cluster = first;
    for (; cluster < end && cluster % 8 != 0; ++cluster)
        bits_[cluster / 8] |= Mask(cluster);
    for (; cluster + 8 <= end; cluster += 8)
        bits_[cluster / 8] = 0xFF;
    for (; cluster < end; ++cluster)
        bits_[cluster / 8] |= Mask(cluster);
}

bool HeldClusters::Holds(uint64_t cluster) const {
    return cluster < clusters_ && (bits_[cluster / 8] & Mask(cluster)) != 0;
}

uint8_t HeldClusters::BitsBelow(uint64_t byte, uint64_t end) const {
    uint8_t bits = 0;
    for (uint64_t cluster = byte * 8; cluster < end && cluster < byte * 8 + 8; ++cluster)
        bits |= Mask(cluster);
    return bits;
}

bool MapContradictsRecords(const uint8_t* bytes, uint64_t first, uint64_t count,
                           const HeldClusters& held, uint64_t clusters, bool everyHolderKnown) {
    const std::vector<uint8_t>& holders = held.Bits();
    const uint64_t end = std::min<uint64_t>({first + count, holders.size(), (clusters + 7) / 8});
    for (uint64_t byte = first; byte < end; ++byte) {
        const uint8_t compared =
            (byte + 1) * 8 <= clusters ? uint8_t{0xFF} : held.BitsBelow(byte, clusters);
        const uint8_t map = bytes[byte - first];
        const auto differ = static_cast<uint8_t>((map ^ holders[byte]) & compared);
        if ((differ & holders[byte]) != 0 || (everyHolderKnown && (differ & map) != 0))
            return true;
    }
    return false;
}
