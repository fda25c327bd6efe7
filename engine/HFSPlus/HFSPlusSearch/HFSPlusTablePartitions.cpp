#include "HFSPlusTablePartitions.h"

#include <list>
#include <string>

#include "PartitionTableAnalyze.h"
#include "PartitionTableLayout.h"

std::vector<CHFSPlusLostVolume::Span> TablePartitionsOf(IStorageDevice* device) {
    enumDiskPartitionScheme scheme = kPartitionSchemeNone;
    if (device == nullptr || IsFailure(CPartitionTableAnalyze().GetDiskType(device, scheme)))
        return {};
    std::list<PartitionEntry> entries;
    RESULT_CODE code = kResultSuccess;
    switch (scheme) {
        case kPartitionSchemeGPT: {
            std::string note;  // the catalog's partition is all this asks of the table
            code = CBaseGPTAnalyzer().AnalyzeBaseGPT(device, nullptr, entries, note);
            break;
        }
        case kPartitionSchemeAPM:
            code = CAPMAnaly().AnalyzePartition(device, entries);
            break;
        case kPartitionSchemeMBR:
            code = CPartitionTableChainAnalyzer().AnalyzePartitionTableChain(device, entries);
            break;
        case kPartitionSchemeNone:
            break;
    }
    std::vector<CHFSPlusLostVolume::Span> partitions;
    if (IsFailure(code))
        return partitions;
    for (const PartitionEntry& entry : entries) {
        if (entry.startSector > 0 && entry.sectorCount > 0)
            partitions.push_back({entry.startSector, entry.sectorCount});
    }
    return partitions;
}
