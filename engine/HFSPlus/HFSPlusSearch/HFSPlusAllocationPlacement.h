#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Confirms where a volume whose headers are lost lies by its allocation file:
// a run of bytes inside the volume, starting on a block no file uses, whose
// bit per block marks block 0 and every block the catalog's files and leaves
// use, and no block past the volume's end; the catalog's leaves lie in no
// file's blocks. Where the volume starts comes from elsewhere (its
// partition); this tells that its own records agree with it.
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
// `startByte`, `volumeBytes` long with blocks of `blockSize`, starts, marking
// every block of `files` (the files' extents) and of `leaves` (blocks
// holding catalog leaves, which no file may use); none when no block within
// the tries does.
std::optional<uint64_t> FindAllocationFile(const ByteReader& read, uint64_t startByte,
                                           uint64_t volumeBytes, uint32_t blockSize,
                                           std::vector<Extent> files,
                                           const std::vector<uint64_t>& leaves);

}  // namespace HFSPlusAllocationPlacement
