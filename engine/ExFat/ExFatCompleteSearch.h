#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ExFatExpectedFiles.h"
#include "ExFatPartitionBuilder.h"
#include "ExFatPreAnalyze.h"
#include "ExFatUnreadableSectors.h"
#include "FileSystemSearcher.h"

// The exFAT block searcher of a complete scan: recognises boot sectors, FAT
// and up-case table first sectors and directory sectors anywhere on a device,
// rebuilds the lost partitions from them and lists their files under
// searcher type 33.
class CExFatCompleteSearch : public ICompleteFileSystemSearchController {
public:
    void SetDevice(IStorageDevice* device) override { device_ = device; }
    void SetBlockSize(int sectorsPerBlock) override { sectorsPerBlock_ = sectorsPerBlock; }
    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder) override { builder_ = builder; }
    void PreparetoSearch() override { expectedFiles_ = {}; }
    // Where the search tells which structures of the partitions it found
    // could not be read.
    void SetIProgressSink(IProgress* progress) override { progress_ = progress; }
    // Each call analyses the block's sectors shifted back by two, so that a
    // sector is always looked at with the two after it in memory.
    void AnalyzeBlock(long long firstSector, long long sectorCount) override;
    void EndSearch(int build) override;
    // The number of partitions found; the records are stored when they all fit.
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override;
    // The caller has said why neither boot region of the volume at `start`
    // serves: the search does not say it again.
    void SetBootRegionsTold(int64_t start) { bootRegionsTold_ = start; }

private:
    // The block's bytes preceded by the carried sectors; null when unread.
    const uint8_t* PrepareAnalyzeBlock(long long firstSector, long long sectorCount);
    void AnalyzeSector(int64_t sector, const uint8_t* bytes, uint32_t available,
                       bool unreadableNext);
    // Hands the pre-analyser's file set to the builder when it ends there and
    // holds files, else drops it.
    void HandOver(bool setEnds);
    bool HeadsUsableBootRegion(int64_t sector, const uint8_t* bytes, uint32_t available);
    // Whether analysing the sector would change nothing but the builder's
    // pace: it is no boot sector, FAT or up-case table start, and holds no
    // directory entries where no file set is under way.
    bool FindsNothingIn(const uint8_t* bytes) const;
    // Passes over the zero sectors from `first` on that follow an analysed
    // zero sector, at most `left` of them; returns how many it passed.
    int64_t PassOverZeros(int64_t first, int64_t zeroRun, int64_t left);
    void BuildeFileNode();
    // Whether a partition known only from its folders lies on the volume's sectors.
    bool LiesOverAVolumeFormattedOver(const CExFatPartitionEx& newer) const;
    // Opens the partition's FAT where it was seen, or where its boot sector
    // puts it when its first sector could not be read.
    void OpenFat(CExFatPartitionEx& partition);
    // Says which boot region a volume found by its boot sector is read
    // through, where its main one does not serve, or that neither could be
    // read for one found without them.
    void NoteBootRegion(const CExFatPartitionEx& partition);
    // Where the boot region of a volume found without one lay: a sector
    // before its FAT that could not be read, as could not one of its
    // backup's, where neither region serves; -1 when none.
    int64_t UnreadBootRegionBefore(const CExFatPartitionEx& partition);
    // Reads the allocation bitmap its root folder names, through its open FAT;
    // a root whose first cluster could not be read leaves the bitmap unknown.
    void LoadAllocationBitmap(CExFatPartitionEx& partition);
    void MarkClustersTakenByNewerVolumes(const CExFatPartitionEx& partition, CExFatFileNode& node);
    // Names the folder sectors of the partition that could not be read: in
    // the clusters its folders fill, by the folder among `nodes` that fills
    // them, or among the sectors its file sets span.
    void ReportUnreadableFolders(const CExFatPartitionEx& partition,
                                 const std::unordered_map<uint32_t, int64_t>& folderClusters,
                                 const std::vector<CExFatFileNode*>& nodes);

    IStorageDevice* device_ = nullptr;
    int sectorsPerBlock_ = 0;
    IDirecotryTreeBuilder* builder_ = nullptr;
    IProgress* progress_ = nullptr;
    uint32_t sectorSize_ = 0;
    uint64_t totalSectors_ = 0;
    std::vector<uint8_t> buffer_;           // a copy of the block the device does not hold
    std::vector<uint8_t> tail_;             // the last sectors of the block analysed before
    int64_t expectedFirst_ = 0;             // where the block after the last one read begins
    bool carried_ = false;                  // the last block read ends where the next begins
    std::vector<int64_t> blockUnreadable_;  // the sectors of the block that could not be read
    std::vector<int64_t> tailUnreadable_;   // those of the carried sectors
    UnreadableSectors unreadable_;
    int64_t bootRegionsTold_ = -1;
    CFDTPreAnaylze preAnalyze_;
    CPartitionBuilder partitionBuilder_;
    // The files of the sets met, counted as found as they are met.
    CExFatExpectedFiles expectedFiles_;
    std::vector<std::unique_ptr<CExFatPartitionEx>> partitions_;
};

// A new complete searcher, never null; the caller deletes it.
ICompleteFileSystemSearchController* CreateEXFatSearcher();
