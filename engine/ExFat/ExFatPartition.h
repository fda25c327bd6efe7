#pragma once

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ExFatEntrySetParser.h"
#include "ExFatFatTable.h"
#include "FileNode.h"

class CExFatFileNode;
class IDataRunList;
class IStorageDevice;

// Sorts [first, end) ranges and joins those that touch or overlap; empty
// ones go.
void MergeClusterRanges(std::vector<std::pair<uint64_t, uint64_t>>& ranges);

// The geometry of one exFAT volume with its FAT reader: cluster arithmetic,
// chain following and the extents and nodes of found files.
class CExFatPartition : public CFatTable {
public:
    static constexpr uint32_t kChainEnd = 0xFFFFFFFF;

    // 0 for clusters below 2.
    int64_t ConvertClusterNumToSector(uint32_t cluster) const;
    // A sector inside a cluster maps to the next cluster.
    uint32_t ConvertSectorToClusterNum(int64_t sector) const;
    // The FAT entry of `cluster`; with `noTable` and no FAT held, the cluster
    // itself. Answers at or above the cluster bound become kChainEnd.
    uint32_t GetNextCluster(uint32_t cluster, int noTable);
    // The file's extents. Where they end before its length, the rest is
    // unlocated (a copy keeps the length, with zeros there). `doubt`, when
    // given, receives what is not known of the placement: a guess nothing on
    // the volume confirms, or clusters whose allocation could not be read.
    IDataRunList* BuildFileDataRun(const _tagFileBaseInfo& file, PlacementDoubt* doubt = nullptr);
    CExFatFileNode* BuildFile(const _tagFileBaseInfo& file);
    // The file's length, cut to what `runs` cover when the heap cannot hold it
    // (and `runs` then marked so that a copy is partial).
    int64_t BoundFileSize(IDataRunList* runs, const _tagFileBaseInfo& file) const;

    // Reads the allocation bitmap (one bit per cluster from cluster 2) from
    // `firstCluster` on. Bits whose sectors, or whose place in the bitmap's
    // chain, could not be read are unknown; a bitmap that cannot be read at
    // all (or lies where none can) leaves every bit unknown. False then.
    bool LoadAllocationBitmap(IStorageDevice* device, uint32_t firstCluster, uint64_t length);
    // The bitmap's sectors that could not be read.
    const std::vector<int64_t>& UnreadableBitmapSectors() const { return unreadableMap_; }
    // Checks the loaded bitmap against clusters the volume is known to give
    // out: `inUse` ([first, end) cluster ranges: live files and folders), the
    // bitmap's own clusters and the root folder's first. A bitmap sector that
    // marks one of them free fails its checks (zeroed or overwritten): all its
    // bits are unknown, as if it could not be read. Where `holders` is given
    // (every cluster a live file, folder or the volume's own tables may hold,
    // `inUse` among them), a sector that marks in use a cluster none of them
    // holds fails too, and deleted chains are then checked against the
    // holders rather than the bitmap. Answers the device sectors so set aside.
    std::vector<int64_t> CheckBitmapAgainst(
        std::vector<std::pair<uint64_t, uint64_t>> inUse,
        const std::vector<std::pair<uint64_t, uint64_t>>* holders = nullptr);
    // Whether a bitmap was asked for and none of it could be read.
    bool BitmapUnreadable() const { return mapUnreadable_; }
    // What the clusters of deleted files are guessed against: where every
    // file found begins (`starts`), and the deleted files (those in one piece
    // need no guess). A file's first cluster that another deleted file's
    // guess runs into is contested: that file gets its first cluster only.
    void PrepareGuesses(std::vector<uint32_t> starts,
                        const std::vector<const _tagFileBaseInfo*>& deleted);
    // Whether the device sector lies in a cluster the allocation bitmap
    // marks free; false without a bitmap, past its end or where it is unknown.
    bool LiesInFreeCluster(int64_t sector) const;
    // Frees the bitmap and what the guesses were prepared with.
    void ClearGuessData();
    // Whether `newer`, a volume formatted over this one, took the clusters of
    // `runs` (extents on this volume): those lying on its boot region and
    // FATs, or on clusters its allocation bitmap marks in use, are marked
    // overwritten. Nothing is marked when `newer` has no bitmap. True when
    // some of them lie where the newer bitmap could not be read.
    bool MarkClustersTakenBy(IDataRunList*& runs, const CExFatPartition& newer) const;

    enum class Allocation { kFree, kInUse, kUnknown };
    // What the allocation bitmap loaded says of `cluster`: unknown where it
    // could not be read.
    Allocation AllocationOf(uint32_t cluster) const;

    uint32_t bytesPerSector = 512;
    uint32_t sectorsPerCluster = 1;
    uint32_t clusterBound = 0;  // cluster numbers at or above it end a chain
    uint32_t heapClusters = 0;  // the boot sector's cluster count; 0 when unknown
    uint32_t rootCluster = 0xFFFFFFFF;
    uint32_t bytesPerCluster = 512;
    int64_t dataStartSector = 0;  // cluster 2, on the device being read
    int64_t startSector = 0;
    int64_t totalSectors = 0;

private:
    enum class GuessEnd { Covered, AtAnotherFile, Unknown };
    struct DeletedGuess {
        GuessEnd end = GuessEnd::Unknown;
        uint32_t stop = 0;       // the first cluster of the file the guess ran into
        bool guessed = false;    // clusters were taken that nothing on the volume confirms
        bool unchecked = false;  // it went over clusters whose FAT entry or bit is unknown
    };

    void FollowChain(IDataRunList* list, const _tagFileBaseInfo& file);
    void GuessRun(IDataRunList* list, const _tagFileBaseInfo& file);
    // Whether the FAT still holds the deleted file's chain whole: every link
    // inside the heap on a cluster no live file or folder holds, ending on
    // the end mark after exactly the file's clusters. What holds a cluster is
    // known from the records where the bitmap was checked against them, else
    // from the bitmap alone. The volume then states where it lay, no guess;
    // `list` (may be null) gets its clusters.
    bool FollowIntactChain(IDataRunList* list, const _tagFileBaseInfo& file);
    // The clusters of a deleted file; `list` may be null.
    DeletedGuess GuessDeleted(IDataRunList* list, const _tagFileBaseInfo& file);
    // One past the heap's last cluster: the cluster bound, or less where the
    // boot sector gives fewer clusters (a FAT has room for more clusters than
    // the heap holds).
    uint32_t HeapEnd() const;
    // Marks the clusters of `list` past HeapEnd unlocated, in their place.
    void MarkPastHeapUnlocated(IDataRunList*& list) const;
    // Whether the heap can hold the file's length; always when its end is unknown.
    bool FitsHeap(const _tagFileBaseInfo& file) const;
    void MarkRestUnlocated(IDataRunList* list, const _tagFileBaseInfo& file) const;
    // Whether any of bits [first, end) could not be read (bit i is cluster i + 2).
    bool AnyBitUnknown(uint64_t first, uint64_t end) const;
    bool IsInUse(uint32_t cluster) const { return AllocationOf(cluster) == Allocation::kInUse; }
    // Whether a live file, folder or table holds `cluster`, as the holders
    // the bitmap was checked against say.
    bool IsHeld(uint32_t cluster) const;
    bool HasUnknownAllocation(IDataRunList& runs) const;
    void MarkBitsUnknown(uint64_t first, uint64_t end);
    // Whether the volume gives out the device sector now (see MarkClustersTakenBy).
    Allocation AllocationOfSector(int64_t sector) const;
    // A deleted file's clusters that the allocation bitmap gives out now
    // hold newer data: `runs` gets them marked overwritten.
    void MarkReusedClusters(IDataRunList*& runs) const;
    bool IsStartOfAFile(uint32_t cluster) const;

    std::vector<uint8_t> bitmap_;
    std::vector<std::pair<uint64_t, uint64_t>> unknownBits_;  // sorted [first, end) bit ranges
    std::vector<int64_t> unreadableMap_;
    std::vector<uint32_t> bitmapClusters_;  // the bitmap's chain, as read
    bool mapUnreadable_ = false;
    std::vector<std::pair<uint64_t, uint64_t>> held_;  // sorted [first, end) cluster ranges
    bool heldKnown_ = false;
    std::vector<uint32_t> starts_;  // sorted
    std::unordered_set<uint32_t> contested_;
};
