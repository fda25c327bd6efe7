#include "HFSPlusTablePartitions.h"

#include <list>

#include "PartitionTableAnalyze.h"

std::vector<CHFSPlusLostVolume::Span> TablePartitionsOf(IStorageDevice* device) {
    std::list<PartitionEntry> entries;
    std::vector<CHFSPlusLostVolume::Span> partitions;
    // The catalog's partition is all this asks of the table, not its note.
    if (device == nullptr ||
        IsFailure(CPartitionTableAnalyze().ReadPartitionTable(device, entries)))
        return partitions;
    for (const PartitionEntry& entry : entries) {
        if (entry.startSector > 0 && entry.sectorCount > 0)
            partitions.push_back({entry.startSector, entry.sectorCount});
    }
    return partitions;
}
