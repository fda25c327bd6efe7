#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "FileSystemSearcher.h"
#include "FindFileFromLogFile.h"
#include "MFTInfo.h"
#include "MapAgainstRecords.h"
#include "NTFSGeometry.h"
#include "NTFSHeldClusters.h"
#include "NTFSHeldNodes.h"
#include "NTFSName.h"
#include "NTFSRecordSalvage.h"
#include "NTFSScanNotes.h"
#include "NTFSUnreadRecords.h"
#include "NTFSVolumeBitmap.h"
#include "SearchedPartitionInfo.h"

class CNTFSFileProperties;
class CNTFSMultiFileRecord;

// The deleted-file search of one NTFS volume: reads the master file table from
// start to end and reports every user file and folder, in use or not, to the
// tree builder under searcher type 35.
class CNTFSQuickSearch : public IQuickFileSystemSearchController {
public:
    CNTFSQuickSearch();
    ~CNTFSQuickSearch() override;

    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder) override { builder_ = builder; }
    // One record describing the searched volume; nothing is written with a
    // capacity below 1.
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override;
    RESULT_CODE QuickSearchFiles(IStorageDevice* device, IProgress* progress) override;

private:
    // One piece of the table read into the walk buffer.
    struct Buffered {
        std::vector<uint8_t> bytes;
        std::vector<int64_t> sectors;  // the device sector of each buffered sector
        std::vector<bool> readable;
        size_t count = 0;
    };

    bool GetMFTInfo();
    // `unreadable` gets the record's sectors that could not be read.
    bool ReadMFTInfoFromFileRecord(int64_t sector, uint32_t sectorsPerRecord,
                                   std::vector<int64_t>& unreadable);
    RESULT_CODE BuildFileNodeFromMFTFileRecord();
    // Lists what the folders' indexes tell of the files of records that
    // could not be read, and names those records.
    void PlaceUnreadRecords();
    void ReadIntoBuffer(Buffered& buffer, int64_t sector, size_t count);
    void BuildFileNodeFromBuffer(Buffered& buffer, int64_t firstTableSector);
    // A record whose sector `unreadable` could not be read keeps what the
    // sectors before it say; false when they tell of no file.
    bool BuildFileNodeFromPartOfRecord(uint8_t* record, int readable, int64_t number,
                                       int64_t sector, int64_t unreadable);
    // False when the record is a user file's whose properties cannot be
    // built; `salvaged` tells of a record read in part. `view` holds the
    // record checked and undone, `record` as it was read.
    bool BuildFileNodeFromRecord(CNTFSMultiFileRecord& view, uint8_t* record, int64_t number,
                                 int64_t sector, const SalvagedRecord* salvaged = nullptr);
    // `ownPlace`: the record carries the number its place in the table gives.
    void CreateFileNode(const CCommonFileRecordInfo& record, int64_t number, bool ownPlace,
                        CNTFSFileProperties* properties);
    // Sets the bitmap against what the walk found the records hold, then
    // marks the walk's nodes by it and hands them on in the order found.
    void CheckBitmapAndHandOn();
    void Report(uint32_t state, uint64_t total, uint64_t done, RESULT_CODE result);

    IDirecotryTreeBuilder* builder_ = nullptr;
    IStorageDevice* device_ = nullptr;
    IProgress* progress_ = nullptr;
    CSearchedPartitionInfo partition_;
    NTFSGeometry geometry_;
    CMFTInfo mft_;
    NTFSNameConverter names_;
    CFindFileFromLogFile log_;
    // A node of the walk waits for the bitmap to be set against the records
    // the walk reads: whether its clusters were given out again is not known before.
    struct WaitingNode {
        CNTFSFileNode* node;
        bool earlier;   // of a record an earlier format left
        bool inUse;     // as its record says
        bool ownPlace;  // its record carries the number its place gives
        uint32_t statedClusterBytes;
    };

    NTFSVolumeBitmap bitmap_;
    std::unique_ptr<HeldClusters> recordsHold_;
    std::unique_ptr<NTFSRecordHolds> holds_;
    bool holdsEveryRecord_ = false;  // the walk gave `holds_` each record in order
    std::vector<WaitingNode> waiting_;
    NTFSHeldNodes held_;
    NTFSScanNotes notes_;
    NTFSUnreadRecords unread_;
    // How many files listed name each folder number as theirs.
    std::unordered_map<int64_t, int> children_;
};

// A new quick searcher; the caller deletes it.
IQuickFileSystemSearchController* CreateNTFSQuickSearcher();
