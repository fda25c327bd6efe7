#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "APFSStructures.h"

class IStorageDevice;

namespace apfs {

// What a read is for, named when it fails: "<structure> at block N (sector S)
// could not be read; <cost>".
struct ReadPurpose {
    const char* structure;
    const char* cost;
};

// What could not be read of the container's own structures is looked for
// where else it is kept.
inline constexpr const char* kLookedForElsewhere =
    "what it held there is looked for in older checkpoints and in the tree nodes the scan meets";
inline constexpr ReadPurpose kContainerMapRead{"APFS container object map", kLookedForElsewhere};
inline constexpr ReadPurpose kVolumeMapRead{"APFS volume object map", kLookedForElsewhere};
inline constexpr ReadPurpose kMapNodeRead{"APFS object map node", kLookedForElsewhere};
inline constexpr ReadPurpose kVolumeSuperblockRead{"APFS volume superblock", kLookedForElsewhere};
inline constexpr ReadPurpose kTreeNodeRead{"APFS file-system tree node", kLookedForElsewhere};

// How an object whose header was read is named: a node of a file-system
// tree or of an object map; null for any other.
const ReadPurpose* PurposeOfNode(const uint8_t* object);

// Reads `length` bytes at byte `offset` of the device through the whole
// sectors that hold them, whatever the sector size; false when any of them
// cannot be read or the range overflows. The sectors that could not be read
// are zeros in `out` and put in `unreadable` when it is given.
bool ReadDeviceBytes(IStorageDevice* device, uint64_t offset, size_t length, uint8_t* out,
                     std::vector<uint8_t>& scratch, std::vector<int64_t>* unreadable = nullptr);

// The sectors of the 4096-byte block at byte `offset` that lie in
// `unreadable` (device sectors of `sectorSize` bytes).
LostSectors LostSectorsOf(uint64_t offset, uint32_t sectorSize,
                          const std::vector<int64_t>& unreadable);

// Reads one 4096-byte block of the container that begins at `startSector`.
bool ReadContainerBlock(IStorageDevice* device, uint64_t startSector, uint64_t block, uint8_t* out,
                        std::vector<uint8_t>& scratch);

// The object maps of the container's checkpoints, newest first: the one of
// the superblock in hand, then those of the other container superblocks kept
// in the checkpoint-descriptor area (valid checksum, older transaction), by
// descending transaction; at most 32, each once. `readBlock` reads a
// container-relative block into a 4096-byte buffer.
using BlockReader = std::function<bool(uint64_t block, uint8_t* out)>;
std::vector<uint64_t> CheckpointObjectMaps(const uint8_t* superblock, const BlockReader& readBlock);

}  // namespace apfs
