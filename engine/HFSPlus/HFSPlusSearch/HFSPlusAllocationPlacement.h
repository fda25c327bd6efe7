#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Confirms where a volume whose headers are lost lies by its allocation file:
// a run of bytes inside the volume, starting on a block, whose bit per block
// marks block 0, the block the run starts in, every block the catalog's
// extents and leaves use, and the volume's last block, and no block past it.
// A placement a block off, or of another block size, moves the last block's
// bit, so what passes is the volume's own record of where it lies.
namespace HFSPlusAllocationPlacement {

// Reads `length` bytes at a device byte; false when they cannot be read.
using ByteReader = std::function<bool(uint64_t byte, uint8_t* into, size_t length)>;

// Blocks tried as the allocation file's first, from each end of the volume.
constexpr size_t kMostTries = 1024;
// The allocation file read at most: that of a volume of 2^29 blocks.
constexpr uint64_t kMostBitmapBytes = uint64_t{1} << 26;

struct Extent {
    uint64_t startBlock;
    uint64_t blockCount;
};

// The block where the allocation file of a volume at device byte
// `startByte`, `volumeBytes` long with blocks of `blockSize`, starts,
// marking every block of `used`; none when no block within the tries does.
std::optional<uint64_t> FindAllocationFile(const ByteReader& read, uint64_t startByte,
                                           uint64_t volumeBytes, uint32_t blockSize,
                                           std::vector<Extent> used);

}  // namespace HFSPlusAllocationPlacement
