#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "HFSPlusVolume.h"

class CHFSPlusBTNode;

// The compression attributes ("com.apple.decmpfs") of attribute-tree leaves
// the complete search meets outside every volume it could open. Once the
// volume whose headers are lost is placed, those of its leaves are what its
// compressed files are read with, as its attributes tree would give them.
class CHFSPlusLostAttributes {
public:
    // Kept per scan, in count and in bytes.
    static constexpr size_t kMostRecords = 1u << 16;
    static constexpr size_t kMostBytes = 32u << 20;

    void Reset();
    // Keeps the leaf's compression attributes (inline data under that name)
    // while the bounds allow; a leaf of another tree holds none.
    void KeepLeaf(int64_t sector, CHFSPlusBTNode& node);
    // Drops the records of the leaves `drop` answers true for.
    void Forget(const std::function<bool(int64_t sector)>& drop);
    // Marks the records of leaves in sectors [first, end): old copies the
    // journal keeps.
    void MarkInJournal(int64_t first, int64_t end);

    // Takes the attributes of the volume at `start` of `sectors` sectors,
    // blocks of `blockSize`, and forgets the rest: from the leaves lying inside it where a node of
    // its tree can begin, of the node size most of them have. One record per attribute, in key
    // order; a journal copy serves only an attribute no leaf in place holds, and one whose copies
    // differ is left out.
    std::vector<HFSPlusDeletedRecord> Take(int64_t start, int64_t sectors, uint32_t blockSize,
                                           uint32_t sectorSize);

private:
    struct Record {
        int64_t sector;     // of the leaf holding it
        uint16_t nodeSize;  // of that leaf
        bool inJournal;
        HFSPlusDeletedRecord attribute;
    };

    std::vector<Record> records_;
    size_t bytes_ = 0;
};
