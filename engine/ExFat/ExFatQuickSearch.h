#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ExFatCompleteSearch.h"
#include "ExFatEntrySetParser.h"
#include "ExFatFollowingCluster.h"
#include "ExFatOverlappingFiles.h"
#include "ExFatPartition.h"
#include "FileSystemSearcher.h"

class CExFatFileNode;

// Lists the existing and deleted files of one exFAT volume by walking its
// folder tree from the root, into the tree builder under searcher type 33.
class CExFatQuickSearch : public IQuickFileSystemSearchController {
public:
    CExFatQuickSearch() = default;
    ~CExFatQuickSearch() override;
    CExFatQuickSearch(const CExFatQuickSearch&) = delete;
    CExFatQuickSearch& operator=(const CExFatQuickSearch&) = delete;
    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder) override { builder_ = builder; }
    // Fails when no usable boot region says the volume is exFAT, or when the
    // root folder cannot be read; a volume neither of whose boot regions can
    // be read is searched for its structures instead; folders read in part
    // are listed as far as they can be read, with a note to the progress sink.
    RESULT_CODE QuickSearchFiles(IStorageDevice* volume, IProgress* progress) override;
    // 1, or the volumes found when no boot region could be read; the records
    // are stored when there is room for them.
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override;
    // Adds the cluster to the clusters read; true when it was there already.
    bool IsClusterProssed(uint32_t cluster);

private:
    // Where a live folder's chain reached a FAT entry that cannot be read
    // before the folder's end: read on once the rest of the tree is listed.
    struct BrokenChain {
        std::string name;  // empty for the root
        int64_t folderId = 0;
        uint32_t lastCluster = 0;
        int64_t remaining = 0;  // bytes after the last cluster
        std::vector<uint8_t> pendingSet;
        int64_t pendingSector = -1;
    };
    struct FolderRead {
        std::vector<int64_t> unreadable;  // the sectors that could not be read
        bool nothingRead = false;
        size_t entrySets = 0;            // the files and folders read from it
        std::vector<uint32_t> clusters;  // those read as a deleted folder's
        std::optional<BrokenChain> broken;
        // Read on from a broken chain: the cluster that was to follow holds
        // no sound entry set, so it is not taken for the folder's.
        bool refused = false;
    };
    struct FolderWalk {
        uint32_t cluster = 0;
        int64_t length = 0;  // bytes from `cluster` on
        bool contiguous = false;
        bool deleted = false;
        int64_t folderId = 0;
        std::string name;
    };
    struct ClusterRead {
        bool anyRead = false;
        bool folderEnds = false;
    };

    // Reads the boot region; fails of kind kResultVolumeUnreadable only where
    // neither boot region could be read.
    RESULT_CODE PrepareSearch(IStorageDevice* device, IProgress* progress);
    // Neither boot region could be read: the volume is searched sector by
    // sector, as a complete scan searches a disk, for its FAT, up-case table
    // and folders, which place its cluster heap and its chains.
    RESULT_CODE SearchWithoutBootRegion(IStorageDevice* device, IProgress* progress);
    RESULT_CODE QuickSearch(IStorageDevice* device, IProgress* progress);
    // Lists one folder. A folder whose chain ends, loops or holds a malformed
    // entry ends there; one whose chain reaches a FAT entry that cannot be
    // read stops there until ReadOnBrokenChain; its unreadable sectors are
    // passed over.
    FolderRead BuildChildren(IStorageDevice* device, const FolderWalk& walk,
                             std::deque<CExFatFileNode*>& waiting);
    // Reads the folder's clusters from `walk.cluster` on into the parser as
    // it stands. With `confirmFirst`, the first cluster must complete an
    // entry set whose checksum holds, else nothing is listed from it.
    FolderRead WalkFolder(IStorageDevice* device, const FolderWalk& walk, bool confirmFirst,
                          std::deque<CExFatFileNode*>& waiting);
    // Reads on the folder of `broken` where the allocation bitmap leads;
    // names what stays unknown of it.
    void ReadOnBrokenChain(IStorageDevice* device, IProgress* progress, const BrokenChain& broken,
                           std::deque<CExFatFileNode*>& waiting);
    // Loads the allocation bitmap once the root named it.
    void LoadBitmap(IStorageDevice* device, IProgress* progress);
    // Names the sectors of a live folder that could not be read and keeps
    // a broken chain for later.
    void SettleFolderRead(const FolderRead& read, const std::string& name, bool deleted,
                          IProgress* progress, uint64_t total, uint64_t done);
    ClusterRead AnalyzeCluster(IStorageDevice* device, int64_t sector,
                               std::vector<int64_t>& unreadable);
    // Reads the root folder again with its first sector passed over as one
    // that cannot be read: a wiped or overwritten first sector ends the root
    // before its first entry or holds nothing a root begins with.
    FolderRead ReadRootPastFirstSector(IStorageDevice* device,
                                       std::deque<CExFatFileNode*>& waiting);
    void AddFiles(bool deleted, int64_t folderId, std::deque<CExFatFileNode*>& waiting);
    // Keeps the clusters of a live file: known in use where `placed` (by its
    // chain or in one piece), else only as clusters it may hold.
    void ClaimLiveClusters(IDataRunList& runs, bool placed);
    // The clusters of deleted files, once every file and the allocation
    // bitmap are known: guessed where the chain is gone, and marked where
    // newer files or deleted folders took them, live or deleted in turn.
    void PlaceDeletedFiles(IStorageDevice* device, IProgress* progress);
    void ReleaseUnlisted();

    IDirecotryTreeBuilder* builder_ = nullptr;
    // The search that found the volume when no boot region could be read.
    std::unique_ptr<CExFatCompleteSearch> withoutBootRegion_;
    CExFatPartition volume_;
    CEFDTAnalyze parser_;
    std::vector<uint8_t> clusterBuffer_;
    int64_t setAside_ = -1;  // a sector read as one that cannot be read
    // [first, end) clusters of live files and folders, known in use: the
    // allocation bitmap is checked against them.
    std::vector<std::pair<uint64_t, uint64_t>> liveClusters_;
    // Those, the up-case table's and the clusters live files are guessed to
    // hold: a cluster the bitmap marks in use outside them is held by nothing
    // found.
    std::vector<std::pair<uint64_t, uint64_t>> holders_;
    // Some live folder was not read whole or some live file not placed.
    bool liveUnplaced_ = false;
    std::set<uint32_t> clustersRead_;
    std::vector<uint32_t> starts_;  // first clusters of the files listed
    // Deleted files with data, listed before their clusters are known.
    std::vector<std::pair<CExFatFileNode*, _tagFileBaseInfo>> deleted_;
    std::vector<CExFatFileNode*> unlisted_;  // those of deleted_ the builder refused
    std::vector<DeletedFolderClusters> deletedFolders_;
    std::deque<BrokenChain> broken_;
    CExFatFollowingCluster following_;
    bool bitmapLoaded_ = false;
};

// A new quick searcher, never null; the caller deletes it.
IQuickFileSystemSearchController* CreateEXFatQuickSearcher();
