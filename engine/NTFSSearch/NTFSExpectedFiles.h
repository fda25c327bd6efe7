#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "NTFSName.h"
#include "NTFSPartitionCandidates.h"

class CMFTInfo;
class IDirecotryTreeBuilder;
class IStorageDevice;

// Counts the files of the FILE records a complete scan's walk reads, as it
// reads them, where an NTFS volume it has met lists them when the scan ends:
// so they count as found long before that. Only what that listing is sure to
// take is counted, each file once, so the count never runs ahead of it: the
// records of a table whose group of system records placed it in a volume
// whose boot sector was seen, a volume the scan keeps; records the listing
// builds with their extension records are left to it. Positions count
// 512-byte units, as the search's do.
class CNTFSExpectedFiles {
public:
    // Tables whose groups were just analysed: each one placed in a volume of
    // `partitions` that is sure to be listed is kept.
    void TablesAnalysed(const std::vector<const CMFTInfo*>& tables,
                        const NTFSPartitionSet& partitions);
    // The ordinary record of `length` bytes, as read, at `unit`, that the
    // listing reads again; its file is told to `builder`.
    void Record(uint8_t* bytes, int length, int64_t unit, IStorageDevice& device,
                uint32_t unitsPerSector, IDirecotryTreeBuilder* builder);

private:
    struct Table {
        const CMFTInfo* table = nullptr;
        int64_t start = 0;
        uint32_t sectorsPerCluster = 0;
    };

    std::vector<Table> tables_;
    // The files counted, by volume, record number, folder and name: the
    // listing keeps one file of a folder under each.
    std::unordered_set<uint64_t> counted_;
    NTFSNameConverter names_;
};
