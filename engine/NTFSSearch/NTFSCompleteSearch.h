#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "FileRecordPositionInfo.h"
#include "FileSystemSearcher.h"
#include "FolderIndexAllocationInfo.h"
#include "MFTInfo.h"
#include "NTFSContentAnalyzers.h"
#include "NTFSLogFileAnalyzer.h"
#include "NTFSMetaFileGroupAnalyzer.h"
#include "NTFSPartitionCandidates.h"
#include "NTFSScanNotes.h"
#include "NTFSVolumeBitmap.h"
#include "ZeroSectorMap.h"

class CNTFSDirectoryTreeBuilder;
class CNTFSIntelligentSearchInfo;
class CNTFSDBR;

// One index block met: where it lies, its VCN and the folder it indexes.
struct CIndexRecordInfo {
    int64_t sector = 0;
    int64_t vcn = 0;
    uint64_t lsn = 0;
    int64_t parent = -1;
};

// The whole-device NTFS search: finds NTFS volumes no partition table
// describes any more from boot sectors, $LogFile pages, index blocks, FILE
// records and the standard $AttrDef and $UpCase contents; scores the
// candidates, and lists the files of those it keeps under searcher type 35.
class CNTFSSearchController : public ICompleteFileSystemSearchController {
public:
    CNTFSSearchController();
    ~CNTFSSearchController() override;
    CNTFSSearchController(const CNTFSSearchController&) = delete;
    CNTFSSearchController& operator=(const CNTFSSearchController&) = delete;

    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder) override { builder_ = builder; }
    void SetIProgressSink(IProgress* progress) override { notes_.SetSink(progress); }
    // Copies of the partitions kept, in device sectors (the caller owns them);
    // nothing is copied when `capacity` is below their number.
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override;
    void SetDevice(IStorageDevice* device) override;
    void SetBlockSize(int sectorsPerBlock) override;
    void PreparetoSearch() override;
    void EndSearch(int build) override;
    void AnalyzeBlock(long long firstSector, long long sectorCount) override;

    // The reliability score of a candidate from its evidence and match counts.
    static uint64_t CalcFileSystemReliabilityScore(const CSearchedNTFSPartitionInfo& partition);

private:
    // Everything found during one search.
    struct Evidence;

    // The units from `start` to the end of the block at `firstSector`, in
    // the read-ahead cache's memory; null when it does not hold them all.
    const uint8_t* HeldUnits(int64_t start, long long firstSector, long long sectorCount);
    // Which units of the current block hold only zeros: the block's map of
    // device sectors, the block's first unit and a sector's units as a shift.
    struct ZeroUnits {
        ZeroSectorMap map;
        int64_t first = 0;
        int sectorShift = 0;

        // How many units from `unit` on are known to hold only zeros.
        int64_t RunFrom(int64_t unit) const;
    };

    // The block's bytes are read only: a record's update sequence is undone
    // in a copy of it. Known zero units are passed over unread.
    void AnalyzeSectors(const uint8_t* bytes, int64_t first, int64_t count, bool complete,
                        const ZeroUnits& zeros);
    // What `count` units from `first` that hold no structure would do,
    // analysed one by one.
    void PassUnitsWithoutStructure(int64_t first, int64_t count);
    // False when the unit's first line rules out every structure looked for.
    bool MayHoldStructure(const uint8_t* unit) const;
    void AnalyzeSector(const uint8_t* bytes, int64_t sector, int available);
    void AnalyzeFileRecord(const uint8_t* bytes, int64_t sector, int available);
    void AnalyzeIndexRecord(const uint8_t* bytes, int64_t sector, int available);
    void AnalyzeFolder(uint8_t* record, int length, int64_t sector);
    // False when the record's place could not be noted.
    bool NoteFileRecord(int64_t sector, uint32_t stride);
    void PairIndexRecordWithFolder(const CIndexRecordInfo& index,
                                   const CFolderIndexAllocationInfo& folder);

    void AnalyzeNTFSDBRSector(int64_t sector, const uint8_t* bytes);
    NTFSCandidate BuildPartitionInfoFromDBR(const CNTFSDBR& dbr, int64_t start,
                                            uint32_t flag) const;
    void ScoreAndWinnow();
    void CompleteTableRuns();
    void SetSearchedNTFSPartitionBelongCtrl();
    // That the volume at `start` (in units) has its backup boot sector at
    // `sector`; bounded.
    void RememberBackupBootSector(int64_t start, int64_t sector);
    // Says which of the partition's boot sectors and table record did not
    // serve, and how the volume is read instead.
    void NoteStructures(const CSearchedNTFSPartitionInfo& partition);
    using NewerBitmaps = std::map<const CSearchedNTFSPartitionInfo*, NTFSVolumeBitmap>;
    const NTFSVolumeBitmap* NewerVolumeBitmap(CNTFSDirectoryTreeBuilder& trees,
                                              const CNTFSIntelligentSearchInfo& info,
                                              const CSearchedNTFSPartitionInfo& older,
                                              NewerBitmaps& read) const;
    CSearchedNTFSPartitionInfo* HandOut(const CSearchedNTFSPartitionInfo& partition) const;

    IDirecotryTreeBuilder* builder_ = nullptr;
    IStorageDevice* device_ = nullptr;
    int sectorsPerBlock_ = 0;
    uint32_t unitsPerSector_ = 1;
    int64_t totalUnits_ = 0;
    // A copy of the block when the device cannot hand it out in place.
    std::vector<uint8_t> block_;
    // The record whose update sequence is undone (the largest is 4096 bytes).
    std::vector<uint8_t> record_;
    // The last sectors of the previous block, whose structures may reach into
    // the next one: analysed once that block is joined to them.
    int64_t heldFirst_ = -1;
    int64_t heldCount_ = 0;
    // Record pages and index blocks are not looked for inside the page or
    // block that began before this sector.
    int64_t pageEnd_ = 0;

    NTFSPartitionSet partitions_;
    std::vector<std::unique_ptr<CSearchedNTFSPartitionInfo>> kept_;
    std::list<std::unique_ptr<CMFTInfo>> mftRecords_;
    std::vector<CCommonFileRecordPositionInfo> positions_;
    std::list<FindFileMFTAndLog> finders_;
    std::unique_ptr<Evidence> evidence_;
    NTFSScanNotes notes_;
};

// A new complete NTFS searcher; the caller deletes it.
ICompleteFileSystemSearchController* CreateNTFSSearcher();
