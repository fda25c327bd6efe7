#pragma once

#include <cstdint>
#include <vector>

// An allocation map set against what the volume's own records hold. A piece
// of the map (a sector or block of the map file) whose bits say free where a
// record holds the cluster, or in use where no record does, reads but lies:
// it is as unknown as one that cannot be read.

// The bit order of a map: NTFS and exFAT keep cluster 0 in the lowest bit of
// byte 0, HFS+ in the highest.
enum class MapBitOrder { kLowestFirst, kHighestFirst };

// The clusters (or blocks) the records hold, one bit each in the map's order,
// for as many clusters as the map has bits.
class HeldClusters {
public:
    HeldClusters(uint64_t clusters, MapBitOrder order);
    // Marks `count` clusters from `first`; those past the map are left out.
    void Hold(uint64_t first, uint64_t count);
    bool Holds(uint64_t cluster) const;
    // The bits of byte `byte` that stand for clusters below `end`.
    uint8_t BitsBelow(uint64_t byte, uint64_t end) const;
    const std::vector<uint8_t>& Bits() const { return bits_; }

private:
    uint8_t Mask(uint64_t cluster) const;

    std::vector<uint8_t> bits_;
    uint64_t clusters_;
    MapBitOrder order_;
};

// Whether `count` bytes of a map, its bytes from `first` (at `bytes`),
// contradict `held`: a cluster held marked free, or, when `everyHolderKnown`
// (every record could be read), a cluster marked in use that no record holds.
// Bits past the volume's `clusters` (a map rounds its length up, and
// formatting tools mark those bits in use) are set against nothing.
bool MapContradictsRecords(const uint8_t* bytes, uint64_t first, uint64_t count,
                           const HeldClusters& held, uint64_t clusters, bool everyHolderKnown);
