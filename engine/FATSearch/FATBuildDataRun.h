#pragma once

#include <cstdint>

#include "FileNode.h"

class IDataRunList;
class IFATTable;

// The extents of a FAT file, as cluster indexes of the data area (cluster - 2).
class CFATBuildDataRun {
public:
    // `clusterEnd`: the first cluster number past the volume.
    CFATBuildDataRun(IFATTable* table, uint32_t clusterBytes, uint64_t clusterEnd);

    // Existing files follow their FAT chain, which ends where no copy of the
    // FAT could be read; deleted ones are guessed (see the .cpp). `doubt` is
    // raised for a guess over entries that could not be read, and for
    // clusters taken to follow on where no chain leads (a chain cut short,
    // no FAT at all, any deleted file past its first cluster). Null when
    // nothing can be given (no table, empty, past the volume).
    IDataRunList* BuildDataRunList(uint32_t firstCluster, int64_t size, int deleted,
                                   PlacementDoubt* doubt = nullptr);

    // Deleted files: one run per cluster, over the clusters the FAT marks free
    // from the first one on; a first cluster in use is overwritten. True when
    // the guess took clusters whose entries could not be read.
    static bool BuildDeleteFileDataRunList(IDataRunList* list, uint32_t firstCluster, int64_t size,
                                           IFATTable* table, uint64_t clusterEnd,
                                           int64_t clusterBytes);

    // A deleted file whose first cluster newer data took: the free clusters
    // it would lie on after it. None of them is copied as its own, but they
    // were the file's if anything's, so no older file's guess may take them.
    // Null when there are none.
    IDataRunList* BuildClaimPastTakenStart(uint32_t firstCluster, int64_t size) const;

    // The FAT still holds a chain from `firstCluster` of the clusters a file
    // of `size` bytes takes, ending there (or reaching entries no copy could
    // read on the way): a chain that an entry left in a lost or deleted
    // folder, itself never erased, may call its own.
    bool ChainFits(uint32_t firstCluster, int64_t size) const;
    // The FAT gives `cluster` to some file: its entry is neither free nor unread.
    bool InUse(uint32_t cluster) const;

private:
    // True in `guessed` when clusters past the chain were taken to follow on.
    IDataRunList* BuildExistingFileDataRunList(uint32_t firstCluster, int64_t size, bool& guessed);

    IFATTable* table_;
    int64_t clusterBytes_;
    uint64_t clusterEnd_;
};
