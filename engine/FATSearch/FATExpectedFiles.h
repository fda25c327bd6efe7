#pragma once

#include <cstdint>
#include <vector>

class CFATCompleteCandidates;
class CFATFolderAnalyser;
class CFATSearchedPartitionInfo;
class IDirecotryTreeBuilder;

// Counts the files of the folder sectors a complete scan's walk reads, as it
// reads them, where the FAT volume holding them lists them when the scan
// ends: so they count as found long before that. Only what the listing is
// sure to take is counted, so the count never runs ahead of it: a FAT16
// root folder's entries; a sub-folder's first cluster, from the sector whose
// "." entry names it; a cluster of entries without one (the listing reads it
// as a lost folder, or as part of a folder it reaches), from its first
// sector up to an entry that ends such a reading or a sector the walk did
// not take for a folder's.
class CFATExpectedFiles {
public:
    // The folder sector at `sector`, `folder` its analysis; each file is told
    // to `builder`.
    void FolderSector(int64_t sector, const uint8_t* bytes, uint32_t sectorSize,
                      const CFATFolderAnalyser& folder, const CFATCompleteCandidates& candidates,
                      IDirecotryTreeBuilder* builder);

private:
    // Sectors whose entries the listing reads as one.
    struct Run {
        int64_t end = 0;   // the first sector past it
        int64_t next = 0;  // the sector after the last one counted
        // The folder's own cluster, which no entry of it is listed at; 0 when unknown.
        uint64_t ownCluster = 0;
        int64_t volumeSectors = 0;
        uint32_t sectorsPerCluster = 0;
        // A lost folder's reading ends at its first entry that is not one.
        bool endsAtInvalid = false;
        bool ended = false;
        int dotEntries = 0;
        // Long-name entries waiting for the entry they name.
        std::vector<uint8_t> longName;
    };

    // A run that starts at `sector`, when the listing reads one from there.
    bool Start(int64_t sector, const CFATFolderAnalyser& folder,
               const CFATCompleteCandidates& candidates);
    void CountEntries(const uint8_t* bytes, uint32_t sectorSize, IDirecotryTreeBuilder* builder);

    Run run_;
};
