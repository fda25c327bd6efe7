/*
 * Counts files ahead of the final listing as a complete scan reads FILE records. TablesAnalysed
 * must run first: up to a cap, it keeps each table whose group placed it in a volume backed by a
 * boot sector and a located table. Record then matches each read record to the first kept table
 * that holds it and builds the file's properties as the listing would. It tells the builder of
 * each new file, with duplicates removed by a hash of name, record number, folder and volume
 * start.
 */
#include "NTFSExpectedFiles.h"

#include <functional>
#include <memory>
#include <string_view>

#include "DirectoryTreeBuilder.h"
#include "MFTInfo.h"
#include "NTFSCompleteTreeBuilder.h"
#include "NTFSFileProperties.h"
#include "NTFSMetaFile.h"
#include "NTFSMultiFileRecord.h"
#include "RecycleBin.h"
#include "StorageDevice.h"

namespace {

// Tables kept at most: a disk full of copies of system records adds no more.
constexpr size_t kMostTables = 64;

}  // namespace

void CNTFSExpectedFiles::TablesAnalysed(const std::vector<const CMFTInfo*>& tables,
                                        const NTFSPartitionSet& partitions) {
    for (const CMFTInfo* table : tables) {
        const int64_t spc = table->GetSectorsPerCluster();
        const int64_t lcn = table->GetFirstClusterNO();
        const int64_t sector = table->GetSectorAddress();
        // A zero cluster size would divide by zero, and an LCN past sector / spc would put the
        // volume before sector 0. Example: a table at sector 788,480 with LCN 98,304 and 8 sectors
        // per cluster gives a volume start of 2,048.
        if (tables_.size() >= kMostTables || spc == 0 || lcn < 0 || lcn > sector / spc)
            continue;
        // The volume the group's evidence was given to.
        const NTFSCandidateKey key{static_cast<uint64_t>(sector - lcn * spc),
                                   static_cast<uint32_t>(spc)};
        // Several candidates may share a start and cluster size. The first that qualifies keeps
        // the table, so each table is kept at most once.
        auto [it, end] = partitions.equal_range(key);
        for (; it != end; ++it) {
            const CSearchedNTFSPartitionInfo& volume = *it->second;
            // A boot sector and a located table keep a volume through the
            // scan's winnowing of candidates.
            const auto start = static_cast<int64_t>(volume.firstDataSector);
            if ((volume.GetPartitionBuildFromFlags() & kNTFSEvidenceBootSector) &&
                volume.mftSector != -1 &&
                CNTFSDirectoryTreeBuilder::IsTableOf(*table, start, volume.sectorsPerCluster,
                                                     static_cast<int64_t>(volume.totalSectors))) {
                tables_.push_back({table, start, volume.sectorsPerCluster});
                break;
            }
        }
    }
}

void CNTFSExpectedFiles::Record(uint8_t* bytes, int length, int64_t unit, IStorageDevice& device,
                                uint32_t unitsPerSector, IDirecotryTreeBuilder* builder) {
    const Table* holding = nullptr;
    for (const Table& table : tables_) {
        // The first kept table that holds the unit wins; units before a table's volume start are
        // not tried against it.
        if (unit >= table.start && CNTFSDirectoryTreeBuilder::TableHolds(
                                       *table.table, unit, table.start, table.sectorsPerCluster)) {
            holding = &table;
            break;
        }
    }
    // A record with an attribute list needs its extension records, which this walk does not read,
    // so it is left to the listing.
    if (holding == nullptr || builder == nullptr ||
        CNTFSDirectoryTreeBuilder::HasAttributeList(bytes, length)) {
        return;
    }
    CCommonFileRecordInfo info;
    if (!info.InitFromBuffer(bytes, length, unit) ||
        CIsMetaFileRecord::IsMetaFileRecord(bytes, length)) {
        return;
    }
    int64_t number = info.GetMFTFileRecordNumber();
    // -1 means the record does not state its number, so the number is worked out from the unit's
    // position in the table.
    if (number == -1) {
        number = CNTFSDirectoryTreeBuilder::GetMFTNumber(unit, *holding->table, holding->start,
                                                         holding->sectorsPerCluster);
    }
    // As the listing builds the record, with no extension records to read.
    const int64_t deviceSector = unit / unitsPerSector;
    CNTFSMultiFileRecord view(bytes, length, deviceSector, &device, {});
    int64_t parent = -1;
    const std::unique_ptr<CNTFSFileProperties> properties(
        CNTFSFilePropertiesBuilder::BuildFileProperties(
            deviceSector, view, int64_t{holding->sectorsPerCluster} * kNTFSUnitBytes, &parent,
            &names_));
    // Folders are not counted.
    if (properties == nullptr || (properties->GetAttribute() & kNTFSAttributeDirectory))
        return;
    // The record's own parent number, when present, overrides the one the builder reported.
    if (info.GetFileRecordNumberofParentDirectory() != -1)
        parent = info.GetFileRecordNumberofParentDirectory();
    // A record naming itself its folder is listed as nothing; a file named
    // like a recycled one is left to the listing.
    const char* name = properties->GetFileName();
    if (!CNTFSDirectoryTreeBuilder::ListsChildrenOf(parent) || number == parent ||
        CRecyclerFilter::MayBeRecycledName(name))
        return;
    const uint64_t key =
        std::hash<std::string_view>{}(name) ^ (static_cast<uint64_t>(number) << 1) ^
        (static_cast<uint64_t>(parent) << 21) ^ (static_cast<uint64_t>(holding->start) << 41);
    // Only the first insert of a key counts. Two files whose keys collide are counted once, which
    // keeps the count at or below the listing's.
    if (counted_.insert(key).second) {
        builder->CountFoundAhead(SEARCHER_NTFS, name,
                                 (properties->GetState() & kNTFSStateDeleted) != 0);
    }
}
