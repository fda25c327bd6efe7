#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "APFSBlockReader.h"

// Which blocks of a container are in use, as the space manager of one
// checkpoint records it: per chunk of blocks, a bitmap block whose set bits
// are the blocks in use. The chunk records are read at once, a bitmap when
// first asked for. Whatever could not be read (the checkpoint map, the space
// manager, a block of chunk records, a bitmap) leaves its blocks unknown,
// never free.
class APFSSpaceMap {
public:
    // Reads the chunk records of the space manager the checkpoint of
    // `superblock` names; false when none could be read.
    bool Load(const uint8_t* superblock, const apfs::BlockReader& readBlock);
    // Every block of [first, first + count) is known to be free.
    bool IsFree(uint64_t first, uint64_t count, const apfs::BlockReader& readBlock);

private:
    struct Chunk {
        uint64_t first = 0;
        uint64_t count = 0;
        uint64_t freeCount = 0;
        uint64_t bitmap = 0;  // 0: none
    };

    void ReadChunkRecords(uint64_t block, const apfs::BlockReader& readBlock);
    // The bitmap of chunk `index`; null when it could not be read.
    const std::vector<uint8_t>* Bitmap(size_t index, const apfs::BlockReader& readBlock);

    std::vector<Chunk> chunks_;                       // by first block
    std::map<size_t, std::vector<uint8_t>> bitmaps_;  // by chunk, as many as kept
    std::vector<bool> bitmapUnread_;                  // by chunk
    std::vector<uint8_t> block_;
};
