#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "MFTInfo.h"
#include "NTFSGeometry.h"
#include "NTFSHeldNodes.h"
#include "NTFSIntelligentSearchInfo.h"
#include "NTFSMultiFileRecord.h"
#include "NTFSName.h"
#include "NTFSRecordSalvage.h"
#include "NTFSScanNotes.h"
#include "NTFSUnreadRecords.h"
#include "NTFSVolumeBitmap.h"

class CSearchedNTFSPartitionInfo;
class IDirecotryTreeBuilder;
class IStorageDevice;
struct FindFileMFTAndLog;

// Lists the files of one partition the complete search kept: reads again the
// FILE records noted inside it, sorts them to the master file tables that lie
// in it and walks each table's folders from the root down. Positions count
// 512-byte sectors; the nodes carry device sectors.
class CNTFSDirectoryTreeBuilder {
public:
    // The most sectors one read covers.
    static constexpr int64_t kBlockSectors = 128;

    // `notes` tells what could not be read.
    CNTFSDirectoryTreeBuilder(IStorageDevice* device, uint32_t unitsPerSector,
                              NTFSScanNotes* notes);

    // Offers the partition's files to `builder` under searcher type 35 with
    // `index` as their partition index. `newer` is the allocation of a volume
    // formatted over this one, when there is one: its files are then deleted
    // files whose clusters that volume gives out are overwritten, and the
    // records that volume's tables hold are not among them.
    void BuildDirectoryTree(const CNTFSIntelligentSearchInfo& info,
                            const CSearchedNTFSPartitionInfo& partition, int index,
                            IDirecotryTreeBuilder* builder,
                            const NTFSVolumeBitmap* newer = nullptr);
    // What the partition's $Bitmap marks in use; nothing when it has no
    // table, or none whose $Bitmap reads.
    NTFSVolumeBitmap ReadVolumeBitmap(const CNTFSIntelligentSearchInfo& info,
                                      const CSearchedNTFSPartitionInfo& partition);

    // The number of the record at `sector` in `table`, or -1 when the sector
    // is no record boundary of it.
    static int64_t GetMFTNumber(int64_t sector, const CMFTInfo& table, int64_t start,
                                uint32_t sectorsPerCluster);
    // Whether `table` is one of the partition's at `start`, of
    // `sectorsPerCluster` and `totalSectors`: its volume starts there and
    // its runs lie inside it.
    static bool IsTableOf(const CMFTInfo& table, int64_t start, uint32_t sectorsPerCluster,
                          int64_t totalSectors);
    // Whether the record of `length` bytes, as read, keeps an attribute list:
    // it is built once the extension records it names are met.
    static bool HasAttributeList(uint8_t* record, int length);
    // Whether the files of the folder at record `parent` are listed where the
    // walk from the root does not reach them: the file system's own folders'
    // are not.
    static bool ListsChildrenOf(int64_t parent);
    // Whether `table` of the partition at `start` holds a record at `sector`.
    static bool TableHolds(const CMFTInfo& table, int64_t sector, int64_t start,
                           uint32_t sectorsPerCluster);

private:
    using RecordInfo = std::unique_ptr<CCommonFileRecordInfo>;
    struct Table {
        FindFileMFTAndLog* log = nullptr;
        NTFSGeometry geometry;
        std::vector<RecordInfo> records;
        NTFSUnreadRecords unread;
    };
    // An extension record met in the partition, noted by the number of its base record.
    struct NotedExtension {
        int64_t number = -1;  // its own, when its header carries it
        int64_t sector = -1;  // device sector
    };
    // A base record with an attribute list, built once every extension is noted.
    struct DeferredRecord {
        std::vector<uint8_t> bytes;
        int64_t sector = -1;
        Table* table = nullptr;
        SalvagedRecord salvaged;
        bool partly = false;
    };

    // The tables of the partition; `analyseLogs` reads their logs too.
    void OrganizeMatchedMFTInfo(const CNTFSIntelligentSearchInfo& info, bool analyseLogs);
    void AddTable(FindFileMFTAndLog& finder, bool analyseLogs);
    // Where the partition's own $MFT record lies by a copy of it found
    // elsewhere in the partition, and how it reads there.
    struct TableRecordBehindCopy {
        int64_t unit = -1;        // -1: the record is no such copy
        int64_t unreadable = -1;  // the first device sector that could not be read
        bool sound = false;       // it reads as a FILE record
    };
    TableRecordBehindCopy ReadTableRecordBehindCopy(const CMFTInfo& mft) const;
    void SetPartition(const CSearchedNTFSPartitionInfo& partition);
    void LoadVolumeBitmap();
    void ReadFileProperties(const CNTFSIntelligentSearchInfo& info);
    void ReadFilePropertiesfromBlock(int64_t first, int64_t count);
    Table* FindMatchedMFT(int64_t sector);
    // `salvaged` tells of a record read in part. False when the record tells
    // of no file.
    bool BuildRecord(uint8_t* record, int length, int64_t sector, Table* table,
                     const SalvagedRecord* salvaged = nullptr);
    RecordInfo BuildCommonFileRecordInfoandFileProperties(uint8_t* record, int length,
                                                          int64_t sector, Table* table,
                                                          const SalvagedRecord* salvaged);
    // A record of `length` bytes at `unit` whose first `readable` bytes could
    // be read; false when they tell of no file.
    bool BuildPartOfRecord(const uint8_t* bytes, int length, int readable, int64_t unit,
                           Table* table);
    // Notes the record of a table at `unit` as unread, for want of its
    // device sector `unreadable`, when one starts there.
    void NoteUnreadRecord(int64_t unit, int64_t unreadable);
    // Lists what the folders' indexes tell of the table's unread records.
    void PlaceUnreadRecords(Table& table);
    // Names the $MFT record of the partition when only a copy of it was
    // found because it could not be read, or read as no FILE record: no
    // walk meets it. Says so where the table is read through that copy.
    void NoteUnreadTableRecord(const CNTFSIntelligentSearchInfo& info);
    ExtendFileRecordInfoList FindExtensionRecords(const uint8_t* record, int length, int64_t sector,
                                                  int64_t number, const Table* table) const;
    NTFSGeometry PartitionGeometry(uint32_t recordBytes) const;
    // Whether a table of the search, of this partition or another, holds the sector.
    bool IsAccountedFor(int64_t sector, const CNTFSIntelligentSearchInfo& info) const;
    void OfferUnaccountedRecords(const CNTFSIntelligentSearchInfo& info);
    void BuildTable(Table& table);
    void OfferLostFiles(std::multimap<int64_t, RecordInfo>& records, bool unaccounted = false);
    // `guessed`: where the record's clusters lie is a guess nothing confirms.
    bool Offer(CCommonFileRecordInfo& info, int64_t parent, bool unaccounted = false,
               bool guessed = false);
    // Whether a record no table holds lies where a table of the partition,
    // continued past its last run, puts the number it carries: the table it
    // came from lay where that one does, its clusters numbered alike.
    bool LinesUpWithATable(const CCommonFileRecordInfo& info) const;

    IStorageDevice* device_;
    uint32_t unitsPerSector_;
    NTFSScanNotes* notes_;
    int64_t deviceUnits_ = 0;
    const CSearchedNTFSPartitionInfo* partition_ = nullptr;
    int64_t start_ = -1;
    uint32_t sectorsPerCluster_ = 0;
    int index_ = -1;
    IDirecotryTreeBuilder* builder_ = nullptr;
    std::vector<Table> tables_;
    std::vector<RecordInfo> loose_;
    std::unordered_multimap<int64_t, NotedExtension> extensions_;
    std::vector<DeferredRecord> deferred_;
    std::vector<uint8_t> buffer_;
    NTFSNameConverter names_;
    // What the volume gives out now, from the table its boot sector names
    // (else the first table that holds a readable $Bitmap).
    NTFSVolumeBitmap bitmap_;
    const NTFSVolumeBitmap* newer_ = nullptr;
    NTFSHeldNodes held_;
};
