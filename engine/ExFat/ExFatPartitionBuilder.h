#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ExFatFileSet.h"
#include "ExFatOverlappingFiles.h"
#include "ExFatPartition.h"

class CExFatDBR;
class CExFatFileNode;
class UnreadableSectors;

// A lost exFAT partition a complete scan rebuilt: a data start sector and a
// cluster size with the evidence for them.
class CExFatPartitionEx : public CExFatPartition {
public:
    static constexpr uint32_t kMainBoot = 0x80000000;
    static constexpr uint32_t kBackupBoot = 0x40000000;
    static constexpr uint32_t kFromRoot = 0x10000000;
    static constexpr uint32_t kFromTree = 0x08000000;
    static constexpr uint32_t kFromBackward = 0x02000000;
    static constexpr uint32_t kFirstFat = 0x00000001;
    static constexpr uint32_t kSecondFat = 0x00000002;

    bool HasBootSector() const { return flags >= kBackupBoot; }
    // Nothing on the disk placed it: no boot sector, root or folder tree, only
    // where its folders were guessed to lie.
    bool IsPlacedByGuess() const {
        return (flags & (kMainBoot | kBackupBoot | kFromRoot | kFromTree)) == 0;
    }
    // A boot sector or the first sector of a FAT was seen where it belongs.
    bool HasOnDiskEvidence() const {
        return HasBootSector() || (flags & (kFirstFat | kSecondFat)) != 0;
    }
    // The first and last sector a file set of the partition may occupy.
    bool Holds(const CFileSet& set) const;

    uint32_t flags = 0;
    uint32_t numberOfFats = 0;
    uint32_t fatLength = 0;
    int64_t fatOffset = 0;  // from the partition's start
    std::set<CFileSet*> matched;
    std::vector<int64_t> clusterStartSectors;  // file sets that begin a cluster
    std::vector<int64_t> otherDataSectors;
    std::map<int64_t, uint32_t> evidence;  // file set's first sector -> weight
    // Allocation bitmap sectors found to disagree with the files in use, not
    // yet told of.
    std::vector<int64_t> bitmapSectorsFailingChecks;
};

// Forms lost exFAT partitions from what a complete scan meets: boot sectors,
// FAT and up-case table first sectors, and file sets whose sub-folders lie
// exactly where a geometry puts them. One builder per scan.
class CPartitionBuilder {
public:
    CPartitionBuilder();
    ~CPartitionBuilder();
    CPartitionBuilder(const CPartitionBuilder&) = delete;
    CPartitionBuilder& operator=(const CPartitionBuilder&) = delete;

    void PrepareBuild(uint32_t sectorSize, uint64_t totalSectors);
    void Build(int64_t sector, const CExFatDBR& boot);
    void RecordFAT(int64_t sector);
    void RecordUpCaseTable(int64_t sector);
    void PushFileSet(std::unique_ptr<CFileSet> set, int64_t previous, int64_t following);
    // After every analysed sector: works off a waiting file set when many
    // wait or the last one pushed lies far behind.
    void Build(int64_t sector) {
        if (WorkDue(sector))
            BuildFromTree();
    }
    // As Build for each of the `count` sectors from `first` on.
    void BuildOver(int64_t first, int64_t count);
    // The partitions found, strongest first; the caller owns them.
    void FinishBuid(std::vector<std::unique_ptr<CExFatPartitionEx>>& found);
    // Where the allocation bitmap of a found partition lies, from its root
    // folder; false when its root was not found.
    // The root folder's set, where it lies at the partition's root cluster
    // and was matched to it: the boot sector's geometry holds.
    CFileSet* MatchedRoot(const CExFatPartitionEx& partition) const;
    bool FindAllocationBitmap(const CExFatPartitionEx& partition, uint32_t& cluster,
                              uint64_t& length) const;
    // The up-case table's first cluster as the volume's root folder places
    // it ([first, end)), when the root was found.
    std::vector<std::pair<uint64_t, uint64_t>> UpCaseClusters(
        const CExFatPartitionEx& partition) const;
    // The nodes of a found partition's files and folders, linked by sector ids,
    // and the clusters of its deleted folders that their entries were read
    // from; `folderClusters`, when given, receives every cluster its folders
    // are known to fill, the root's among them, with the id of the folder
    // that fills it (-1 for the root). The partition's allocation bitmap is
    // checked against the folders reached from the root through live
    // entries and, where `unreadable` (the sectors that could not be read)
    // leaves every live folder read whole, against their files too: a
    // cluster in use that none of them holds fails it.
    void BuildFileTree(CExFatPartitionEx& partition, std::vector<CExFatFileNode*>& nodes,
                       std::vector<DeletedFolderClusters>& deletedFolders,
                       std::unordered_map<uint32_t, int64_t>* folderClusters = nullptr,
                       const UnreadableSectors* unreadable = nullptr);
    void Clear();
    // The volume met so far whose listing at the scan's end is sure to take
    // `set`, a set just pushed: one whose boot sector and first FAT were seen,
    // whose geometry puts the set at a cluster's start, as it matches every
    // such set its files fit. Null when none is.
    const CExFatPartitionEx* ListingVolumeOf(const CFileSet& set) const;

private:
    using Geometry = std::pair<int64_t, uint32_t>;  // data start, sectors per cluster
    using Candidates = std::vector<CExFatPartitionEx*>;

    static constexpr size_t kPendingLimit = 2176;
    static constexpr int64_t kPendingDistance = 0x2000000;

    // Whether a waiting file set is worked off at `sector`.
    bool WorkDue(int64_t sector) const {
        const size_t waiting = pending_.size() - nextIndex_;
        return waiting > 0 && (waiting > kPendingLimit || sector > endMark_ + kPendingDistance);
    }
    CExFatPartitionEx* FindPartition(int64_t dataStart, uint32_t sectorsPerCluster) const;
    CExFatPartitionEx* NewCandidate(int64_t dataStart, uint32_t sectorsPerCluster);
    void Destroy(CExFatPartitionEx* candidate);
    void Enlist(CExFatPartitionEx* candidate);
    void SortCandidates();
    CFileSet* SetAt(int64_t sector) const;
    // The set whose cluster may begin at `sector`: the set beginning there, or
    // one the unreadable sectors from `sector` on lead up to.
    CFileSet* SetStartingAt(int64_t sector) const;

    // The folders reached from the root through live entries: their
    // clusters and the file sets lying there.
    struct LiveTree {
        std::vector<std::pair<uint64_t, uint64_t>> folderClusters;
        std::vector<CFileSet*> sets;
        bool whole = true;  // every live folder's clusters are known
    };
    // Checks the bitmap against the tree's folders and live files, their
    // clusters all known, and the up-case table.
    void CheckBitmapAgainstLiveFiles(CExFatPartitionEx& partition, const LiveTree& tree,
                                     const UnreadableSectors& unreadable) const;

    void BuildFromTree();
    void BuildFromTree(CFileSet* a, CFileSet* b, uint32_t threshold);
    void BuildFromUpcaseTable(CFileSet* root);
    void BuildFromRoot(CFileSet* root);
    void BuildPartionByRoot(int64_t dataStart, uint32_t spc, const CFileSet& root,
                            uint32_t rootCluster, Candidates& list);
    bool BuildFromNewerVolume(CFileSet* set);
    void BuildFromAllocBackWard(CFileSet* set);
    void UpdatePartitionList(Candidates& list, CFileSet* set);
    void SpillPartition();
    bool IsBelongExistedPartition(CFileSet* set);
    uint32_t CheckTree(CFileSet* set, int64_t dataStart, uint32_t spc,
                       std::vector<CFileSet*>& visited, uint32_t threshold,
                       const std::set<CFileSet*>* matched) const;
    bool SimpleCheck(const CFileSet& set, uint32_t spc) const;
    void Winnow(Candidates& candidates);
    void DropUnconfirmedBootReadings();
    void Rematch(CExFatPartitionEx& candidate);
    void UpdatePartitionMatched(CExFatPartitionEx& candidate, CFileSet* set);
    void SimpleBuild();
    void RemovePartionBeCoveredByOther(std::vector<std::unique_ptr<CExFatPartitionEx>>& found);
    void CalcPartitionParam(CExFatPartitionEx& partition) const;
    void PlaceFatBeforeHeap(CExFatPartitionEx& partition, const std::set<int64_t>& claimed) const;
    // `set` holds files a format left in a cluster the newer volume (the one
    // with a boot sector) marks free, and nothing placed it.
    bool LeftByFormat(const CExFatPartitionEx& partition, CFileSet* set) const;
    // The sets no other partition claims that nothing joins to a folder's
    // other parts (they begin with what is left of an entry set whose head
    // was not met, or after unreadable sectors), lying in a cluster `owner`
    // gives a folder, or left by a format; each is added to `listed` as it
    // is found.
    std::vector<CFileSet*> UnjoinedPartsIn(const CExFatPartitionEx& partition,
                                           const std::unordered_map<uint32_t, int64_t>& owner,
                                           std::unordered_set<CFileSet*>& listed) const;
    int64_t DeviceEnd() const { return static_cast<int64_t>(totalSectors_); }

    std::vector<std::unique_ptr<CFileSet>> owned_;
    std::vector<CFileSet*> pending_;
    std::vector<CFileSet*> all_;  // in arrival order, which is sector order
    std::set<CFileSet*> claimed_;
    size_t nextIndex_ = 0;
    int64_t endMark_ = 0;
    std::map<Geometry, CExFatPartitionEx*> index_;
    std::set<Geometry> dropped_;
    std::vector<std::unique_ptr<CExFatPartitionEx>> store_;  // every live candidate
    Candidates candidates_;
    Candidates kept_;
    std::vector<int64_t> upcaseSectors_;
    std::vector<int64_t> fatStarts_;  // the first sectors of FATs seen, in order
    uint32_t sectorSize_ = 512;
    uint64_t totalSectors_ = 0;
    int madeUpFolders_ = 0;  // numbers of the DIR<n> folders of lost folders
};
