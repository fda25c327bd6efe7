/*
 * Builds the file tree of one NTFS partition found by the whole-device search and hands its nodes
 * to the tree builder. SetPartition fixes the volume start and cluster size;
 * OrganizeMatchedMFTInfo then picks the MFT tables the search found that belong to the partition,
 * optionally analysing their $LogFile. After that the allocation bitmap is loaded and the noted
 * record positions are read block by block into per-table or loose record lists, with base records
 * that have attribute lists held back until all extension records are noted. Each table is walked
 * breadth-first from the root, and what no walk reaches is offered among the lost files. Deleted
 * nodes that name clusters are held and offered last. The tables, loose records, extensions,
 * deferred records, bitmap and held nodes are shared by these steps and are reset at the end of
 * each build, so one builder can serve partition after partition.
 */
#include "NTFSCompleteTreeBuilder.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "DirectoryTreeBuilder.h"
#include "FindFileFromLogFile.h"
#include "NTFSAttribute.h"
#include "NTFSFileNode.h"
#include "NTFSFileProperties.h"
#include "NTFSFileRecord.h"
#include "NTFSMetaFile.h"
#include "NTFSMetaFileGroupAnalyzer.h"
#include "NTFSMultiFileRecord.h"
#include "NTFSPartitionCandidates.h"
#include "NTFSRecordAnalyzer.h"
#include "NTFSRecordSalvage.h"
#include "SearchedNTFSPartitionInfo.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

// Bytes a record may need past the read block's end.
constexpr int64_t kRecordTailSectors = 8;
// Base records with attribute lists kept back at most; later ones are built
// with the extension records noted so far.
constexpr size_t kMostDeferredRecords = 16384;

// Whether the runs of `table` lie inside a volume of `totalSectors`.
bool RunsLieInside(const CMFTInfo& table, uint32_t sectorsPerCluster, int64_t totalSectors) {
    // Stays -1 when no run is usable, which makes the table count as lying outside.
    int64_t highest = -1;
    for (const CDataRun& run : table.GetDataRunList().Runs()) {
        // Skips sparse runs (negative LCN), empty runs and runs whose last cluster would overflow.
        if (run.lcn >= 0 && run.count > 0 && run.lcn <= INT64_MAX - run.count) {
            highest = std::max(highest, run.lcn + run.count - 1);
        }
    }
    // The last cluster must fall below the volume's cluster count: 2048000 sectors at 8 per
    // cluster gives 256000 clusters, so the highest LCN allowed is 255999.
    return highest >= 0 && highest < totalSectors / static_cast<int64_t>(sectorsPerCluster);
}

}  // namespace

bool CNTFSDirectoryTreeBuilder::HasAttributeList(uint8_t* record, int length) {
    const CNTFSFileRecord view(record, length, false);
    // True only for a record whose header parses and which carries an attribute of the
    // attribute-list type.
    return view.IsValid() && view.FindAttibute(kNTFSAttributeList, 0) != nullptr;
}

bool CNTFSDirectoryTreeBuilder::ListsChildrenOf(int64_t parent) {
    // Records below this number belong to the file system itself.
    constexpr int64_t kFirstUserRecord = 25;
    // -1 (parent unknown) and user records pass; the system records below 25 are refused, except
    // the root.
    return parent == -1 || parent >= kFirstUserRecord || parent == CNTFSFileNode::kRootRecord;
}

CNTFSDirectoryTreeBuilder::CNTFSDirectoryTreeBuilder(IStorageDevice* device,
                                                     uint32_t unitsPerSector, NTFSScanNotes* notes)
    : device_(device), unitsPerSector_(std::max<uint32_t>(unitsPerSector, 1)), notes_(notes) {
    // The device size in units: 4096-byte sectors holding 8 units each turn 1000 sectors into 8000
    // units.
    deviceUnits_ = device_->GetTotalSectors() * unitsPerSector_;
}

// Maps a unit address to its record number: offset from the volume start, cluster to VCN through
// the run list, then the virtual sector divided by the record stride. With start 2048, 8 per
// cluster, stride 2 and LCN 100 mapped to VCN 0, unit 2852 gives virtual sector 4 and record 2,
// while unit 2853 gives 5, which is not aligned, so -1.
int64_t CNTFSDirectoryTreeBuilder::GetMFTNumber(int64_t sector, const CMFTInfo& table,
                                                int64_t start, uint32_t sectorsPerCluster) {
    // A stride of 0 is raised to 1 so the modulo below is defined.
    const uint32_t stride = std::max<uint32_t>(table.GetSectorsPerFileRecord(), 1);
    if (sectorsPerCluster == 0 || sector < start || table.GetDataRunList().IsEmpty()) {
        return -1;
    }
    const int64_t relative = sector - start;
    const int64_t vcn = table.GetDataRunList().GetVCN(relative / sectorsPerCluster);
    // Bounds the VCN so that multiplying by the cluster size and adding the in-cluster offset
    // cannot overflow.
    if (vcn < 0 || vcn > INT64_MAX / sectorsPerCluster / 2) {
        return -1;
    }
    const int64_t virtualSector = vcn * sectorsPerCluster + relative % sectorsPerCluster;
    return virtualSector % stride == 0 ? virtualSector / stride : -1;
}

bool CNTFSDirectoryTreeBuilder::IsTableOf(const CMFTInfo& table, int64_t start,
                                          uint32_t sectorsPerCluster, int64_t totalSectors) {
    // A table belongs to the volume when its own address agrees with its first cluster for this
    // start and cluster size, and all its runs fit inside the volume.
    return sectorsPerCluster != 0 &&
           NTFSPublicFunction::IsClusterNOMatch(table.GetSectorAddress(), table.GetFirstClusterNO(),
                                                start, sectorsPerCluster) &&
           RunsLieInside(table, sectorsPerCluster, totalSectors);
}

bool CNTFSDirectoryTreeBuilder::TableHolds(const CMFTInfo& table, int64_t sector, int64_t start,
                                           uint32_t sectorsPerCluster) {
    // The sector's cluster must lie in one of the table's runs, and the record number it maps to
    // must be one the table holds.
    return sectorsPerCluster != 0 &&
           table.GetDataRunList().IsLCNContained((sector - start) / sectorsPerCluster) &&
           table.HoldsRecord(GetMFTNumber(sector, table, start, sectorsPerCluster));
}

void CNTFSDirectoryTreeBuilder::SetPartition(const CSearchedNTFSPartitionInfo& partition) {
    // Only a pointer is kept, so the partition must outlive every later call that reads it.
    partition_ = &partition;
    start_ = static_cast<int64_t>(partition.firstDataSector);
    sectorsPerCluster_ = partition.sectorsPerCluster;
}

// Reads just the allocation bitmap of a partition, so that another build can be given it as the
// newer volume's. Logs are not analysed, and the tables are dropped afterwards so they cannot leak
// into the next build.
NTFSVolumeBitmap CNTFSDirectoryTreeBuilder::ReadVolumeBitmap(
    const CNTFSIntelligentSearchInfo& info, const CSearchedNTFSPartitionInfo& partition) {
    if (partition.fileSystemType != FILE_SYSTEM_NTFS || partition.sectorsPerCluster == 0) {
        return {};
    }
    SetPartition(partition);
    OrganizeMatchedMFTInfo(info, false);
    LoadVolumeBitmap();
    tables_.clear();
    NTFSVolumeBitmap read = std::move(bitmap_);
    // Reassigned after the move so the member is left in a known empty state.
    bitmap_ = NTFSVolumeBitmap();
    return read;
}

// The steps run in a fixed order: tables first, because the table-record notes, the bitmap load
// and every record lookup go through tables_. When `newer` is given, this partition is read as an
// older volume lying under that one.
void CNTFSDirectoryTreeBuilder::BuildDirectoryTree(const CNTFSIntelligentSearchInfo& info,
                                                   const CSearchedNTFSPartitionInfo& partition,
                                                   int index, IDirecotryTreeBuilder* builder,
                                                   const NTFSVolumeBitmap* newer) {
    if (partition.fileSystemType != FILE_SYSTEM_NTFS || partition.sectorsPerCluster == 0) {
        return;
    }
    SetPartition(partition);
    index_ = index;
    builder_ = builder;
    newer_ = newer;
    OrganizeMatchedMFTInfo(info, true);
    NoteUnreadTableRecord(info);
    LoadVolumeBitmap();
    ReadFileProperties(info);
    // Base records with attribute lists once every extension record is noted.
    for (DeferredRecord& record : deferred_) {
        BuildRecord(record.bytes.data(), static_cast<int>(record.bytes.size()), record.sector,
                    record.table, record.partly ? &record.salvaged : nullptr);
    }
    deferred_.clear();
    for (Table& table : tables_) {
        // Runs before BuildTable, because BuildTable moves the records out of table.records, and
        // the child counts are taken from them.
        PlaceUnreadRecords(table);
        BuildTable(table);
    }
    // Records of no table: a partition whose table was never located lists
    // them all; one with tables lists those no table of the search holds.
    if (tables_.empty() || !partition.mftLocated) {
        std::multimap<int64_t, RecordInfo> loose;
        for (RecordInfo& record : loose_) {
            // The newer volume lists its own records itself.
            if (newer_ != nullptr && IsAccountedFor(record->GetSectorAddress(), info))
                continue;
            const int64_t parent = record->GetFileRecordNumberofParentDirectory();
            loose.emplace(parent, std::move(record));
        }
        OfferLostFiles(loose);
    } else {
        OfferUnaccountedRecords(info);
    }
    // Held deleted nodes are offered only after every other node of the partition has been added.
    held_.Offer(builder_);
    // Per-partition state is cleared so the next partition starts empty.
    tables_.clear();
    loose_.clear();
    extensions_.clear();
    bitmap_ = NTFSVolumeBitmap();
    newer_ = nullptr;
    if (std::list<FindFileMFTAndLog>* finders = info.GetFindFileContainer()) {
        for (FindFileMFTAndLog& finder : *finders) {
            // Log finders analysed in this build get a fresh finder and lose their mark, so a
            // later build that takes the same table analyses its log again from scratch.
            if (finder.analysed) {
                finder.finder = std::make_unique<CFindFileFromLogFile>();
                finder.analysed = false;
            }
        }
    }
}

void CNTFSDirectoryTreeBuilder::OrganizeMatchedMFTInfo(const CNTFSIntelligentSearchInfo& info,
                                                       bool analyseLogs) {
    std::list<FindFileMFTAndLog>* finders = info.GetFindFileContainer();
    if (finders == nullptr) {
        return;
    }
    const auto totalSectors = static_cast<int64_t>(partition_->totalSectors);
    // Several tables can match the same volume; each one that does is added.
    for (FindFileMFTAndLog& finder : *finders) {
        if (IsTableOf(*finder.mft, start_, sectorsPerCluster_, totalSectors))
            AddTable(finder, analyseLogs);
    }
    if (!tables_.empty())
        return;
    // The table's own record lost (unreadable, or wiped: no FILE record
    // there), the copy $MFTMirr keeps places the table: the copy the
    // partition was found by.
    for (FindFileMFTAndLog& finder : *finders) {
        const CMFTInfo& copy = *finder.mft;
        if (copy.GetSectorAddress() != partition_->mftSector ||
            !RunsLieInside(copy, sectorsPerCluster_, totalSectors))
            continue;
        const TableRecordBehindCopy behind = ReadTableRecordBehindCopy(copy);
        if (behind.unit >= 0 && !behind.sound) {
            AddTable(finder, analyseLogs);
            return;
        }
    }
}

void CNTFSDirectoryTreeBuilder::AddTable(FindFileMFTAndLog& finder, bool analyseLogs) {
    const CMFTInfo& mft = *finder.mft;
    Table table;
    table.log = &finder;
    NTFSGeometry& g = table.geometry;
    // Sectors per record is taken as at least 2, so with 512-byte units a record is never below
    // 1024 bytes.
    g = PartitionGeometry(std::max<uint32_t>(mft.GetSectorsPerFileRecord(), 2) * kNTFSUnitBytes);
    g.mftCluster = mft.GetFirstClusterNO();
    // A finder's log is analysed only once, even when several partitions take its table.
    if (analyseLogs && !finder.analysed) {
        finder.analysed = true;
        if (finder.finder->Init(device_, &mft.GetDataRunList(), g, notes_)) {
            finder.finder->Analyzer();
        }
    }
    tables_.push_back(std::move(table));
}

void CNTFSDirectoryTreeBuilder::LoadVolumeBitmap() {
    std::vector<const Table*> order;
    for (const Table& table : tables_) {
        // The table at the partition's own MFT sector goes to the front of the list; the others
        // follow in tables_ order.
        const bool named = table.log->mft->GetSectorAddress() == partition_->mftSector;
        order.insert(named ? order.begin() : order.end(), &table);
    }
    bitmap_ = NTFSVolumeBitmap();
    for (const Table* table : order) {
        // The first table whose bitmap loads wins; if none loads, the bitmap stays empty.
        if (bitmap_.Load(*device_, table->geometry, *table->log->mft, notes_))
            return;
    }
}

void CNTFSDirectoryTreeBuilder::ReadFileProperties(const CNTFSIntelligentSearchInfo& info) {
    const std::vector<CCommonFileRecordPositionInfo>* positions =
        info.GetCommonFileRecordPositionInfoList();
    if (positions == nullptr) {
        return;
    }
    const int64_t end = start_ + static_cast<int64_t>(partition_->totalSectors);
    // Positions are in ascending order; the first record at or after `from`.
    auto next = [&](size_t& entry, int64_t& record, int64_t from) {
        for (; entry < positions->size(); ++entry, record = 0) {
            const CCommonFileRecordPositionInfo& run = (*positions)[entry];
            const int64_t stride = run.GetStride();
            int64_t skip =
                std::max<int64_t>(0, (from - run.GetFileRecordStartSector() + stride - 1) / stride);
            record = std::max(record, skip);
            if (record < run.GetFileRecordCount()) {
                return true;
            }
        }
        return false;
    };
    size_t entry = 0;
    int64_t record = 0;
    if (!next(entry, record, start_)) {
        return;
    }
    while (true) {
        const int64_t first = (*positions)[entry].GetRecordSector(record);
        // Positions past the partition end stop the walk; one exactly at the end gets a count of 0
        // and is not read.
        if (first > end) {
            return;
        }
        const int64_t count = std::min(kBlockSectors, end - first);
        if (count > 0 && first < deviceUnits_) {
            // Reads kBlockSectors units starting at the next noted record, clipped to the
            // partition and the device.
            ReadFilePropertiesfromBlock(first, count);
        }
        const int64_t after = first + kBlockSectors;
        if (!next(entry, record, after)) {
            return;
        }
        // Records that could not be read left no position: the table's own
        // sectors up to the next position are read for them too.
        const int64_t following = std::min((*positions)[entry].GetRecordSector(record), end);
        for (int64_t gap = after; gap < following && gap < deviceUnits_ && FindMatchedMFT(gap);
             gap += kBlockSectors) {
            ReadFilePropertiesfromBlock(gap, std::min(kBlockSectors, following - gap));
        }
    }
}

void CNTFSDirectoryTreeBuilder::ReadFilePropertiesfromBlock(int64_t first, int64_t count) {
    // Whole device sectors around the block, and the tail of a record that
    // starts in its last sectors.
    const int64_t firstSector = first / unitsPerSector_;
    // The read reaches kRecordTailSectors units past the block, so that a record starting near the
    // block's end is whole; it is clipped to the device.
    const int64_t endUnit = std::min(first + count + kRecordTailSectors, deviceUnits_);
    const int64_t lastSector = (endUnit - 1) / unitsPerSector_;
    const int64_t sectors = lastSector - firstSector + 1;
    const uint32_t sectorSize = device_->GetSectorSize();
    buffer_.resize(static_cast<size_t>(sectors) * sectorSize);
    // The unreadable device sectors are searched below with lower_bound, which needs them in
    // ascending order.
    const std::vector<int64_t> unreadable =
        ReadKeepingReadableSectors(*device_, buffer_.data(), firstSector, sectors);
    // The units from `unit` on that were read, up to the first that was not.
    auto readableFrom = [&](int64_t unit) {
        const auto bad =
            std::lower_bound(unreadable.begin(), unreadable.end(), unit / unitsPerSector_);
        return bad == unreadable.end() ? endUnit - unit : *bad * unitsPerSector_ - unit;
    };
    const int64_t base = firstSector * unitsPerSector_;
    for (int64_t unit = first; unit < first + count; ++unit) {
        uint8_t* bytes = buffer_.data() + (unit - base) * kNTFSUnitBytes;
        // Bytes from this unit to the end of the read span, the tail included.
        const int available = static_cast<int>((endUnit - unit) * kNTFSUnitBytes);
        const int64_t readableUnits = readableFrom(unit);
        if (readableUnits <= 0) {
            NoteUnreadRecord(unit, unit / unitsPerSector_);
            continue;
        }
        // Only the header is checked first, on a single unit, so that the record's allocated size
        // can be trusted.
        if (available < CNTFSFileRecord::kMinimumSize ||
            !CNTFSFileRecordHeader::IsValid(bytes, kNTFSUnitBytes)) {
            continue;
        }
        const int length = static_cast<int>(CNTFSFileRecord::GetAllocatedSize(bytes));
        // A record that runs past the read span is skipped.
        if (length > available) {
            continue;
        }
        // Part of the record lies in unreadable sectors: it is salvaged, and if salvage fails the
        // first unreadable sector is noted against its record number.
        if (readableUnits * kNTFSUnitBytes < length) {
            if (!BuildPartOfRecord(bytes, length, static_cast<int>(readableUnits * kNTFSUnitBytes),
                                   unit, FindMatchedMFT(unit))) {
                NoteUnreadRecord(unit, (unit + readableUnits) / unitsPerSector_);
            }
            continue;
        }
        // The full record checks run only once every byte of the record was read.
        if (!CNTFSFileRecord::IsValid(bytes, length)) {
            continue;
        }
        if (CNTFSFileRecord::IsExtendFileRecord(bytes)) {
            // Extension records are read through device sectors.
            if (unit % unitsPerSector_ == 0 && extensions_.size() < kNTFSMostEvidence) {
                NotedExtension noted;
                noted.sector = unit / unitsPerSector_;
                if (CNTFSFileRecord::HasXPNumberOfthisMFTRecord(bytes)) {
                    noted.number = CNTFSFileRecord::GetXPNumberOfthisMFTRecord(bytes);
                }
                extensions_.emplace(CNTFSFileRecord::GetBaseFileRecordNumber(bytes), noted);
            }
            continue;
        }
        Table* table = FindMatchedMFT(unit);
        // A partition limited to its tables drops records that no table holds.
        if (table == nullptr && partition_->restrictToTables) {
            continue;
        }
        // Base records with attribute lists are copied and deferred, up to kMostDeferredRecords;
        // beyond that they are built at once with the extensions noted so far.
        if (deferred_.size() < kMostDeferredRecords && HasAttributeList(bytes, length)) {
            deferred_.push_back({std::vector<uint8_t>(bytes, bytes + length), unit, table,
                                 SalvagedRecord(), false});
            continue;
        }
        BuildRecord(bytes, length, unit, table);
    }
}

// Returns false when salvage fails, or when the record is an extension or file-system record, so
// the caller notes it unread. A record dropped because no table holds it counts as handled.
bool CNTFSDirectoryTreeBuilder::BuildPartOfRecord(const uint8_t* bytes, int length, int readable,
                                                  int64_t unit, Table* table) {
    std::vector<uint8_t> record(bytes, bytes + length);
    SalvagedRecord salvaged;
    if (!SalvageFileRecord(record.data(), length, readable, &salvaged) ||
        CNTFSFileRecord::IsExtendFileRecord(record.data()) ||
        CIsMetaFileRecord::IsMetaFileRecord(record.data(), length)) {
        return false;
    }
    if (table == nullptr && partition_->restrictToTables) {
        return true;
    }
    // The first unreadable device sector: unit 16 with 3072 readable bytes and 4096-byte sectors
    // gives (8192 + 3072) / 4096 = 2.
    const int64_t unreadable = (unit * kNTFSUnitBytes + readable) / device_->GetSectorSize();
    if (deferred_.size() < kMostDeferredRecords && HasAttributeList(record.data(), length)) {
        // Deferred with the salvage result and marked partly read, so the later build still
        // applies it.
        deferred_.push_back({std::move(record), unit, table, salvaged, true});
    } else if (!BuildRecord(record.data(), length, unit, table, &salvaged)) {
        return false;
    }
    if (notes_ != nullptr) {
        // The record number is known only through a table; otherwise -1 is noted.
        const int64_t number =
            table ? GetMFTNumber(unit, *table->log->mft, start_, sectorsPerCluster_) : -1;
        NTFSUnreadRecords::NotePartlyRead(*notes_, number, unreadable, salvaged.lost);
    }
    return true;
}

// Only records inside a table's runs with a valid number can be noted unread; the others are
// dropped silently.
void CNTFSDirectoryTreeBuilder::NoteUnreadRecord(int64_t unit, int64_t unreadable) {
    Table* table = FindMatchedMFT(unit);
    if (table == nullptr) {
        return;
    }
    const int64_t number = GetMFTNumber(unit, *table->log->mft, start_, sectorsPerCluster_);
    if (number >= 0) {
        table->unread.Unread(number, unreadable);
    }
}

CNTFSDirectoryTreeBuilder::TableRecordBehindCopy
CNTFSDirectoryTreeBuilder::ReadTableRecordBehindCopy(const CMFTInfo& mft) const {
    TableRecordBehindCopy behind;
    const auto end = static_cast<int64_t>(partition_->totalSectors);
    const int64_t cluster = mft.GetFirstClusterNO();
    // A copy inside the partition of a record that places the table in it.
    if (cluster < 0 || cluster >= end / sectorsPerCluster_ || mft.GetSectorAddress() < start_ ||
        mft.GetSectorAddress() >= start_ + end) {
        return behind;
    }
    const int64_t table = start_ + cluster * sectorsPerCluster_;
    const int64_t sector = table / unitsPerSector_;
    const uint32_t sectorSize = device_->GetSectorSize();
    const uint32_t size = std::max<uint32_t>(mft.GetSectorsPerFileRecord(), 2) * kNTFSUnitBytes;
    // With 4096-byte sectors, a 1024-byte record takes one sector.
    const int64_t sectors = (size + sectorSize - 1) / sectorSize;
    if (table == mft.GetSectorAddress() || table % unitsPerSector_ != 0 ||
        sector > device_->GetTotalSectors() - sectors) {
        return behind;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(sectors) * sectorSize);
    const RecordRead read = ReadFileRecord(*device_, bytes.data(), static_cast<int>(size), sector);
    behind.unit = table;
    behind.unreadable = read.unreadable;
    // Sound only when every sector was read and the record passes its checks.
    behind.sound =
        read.unreadable < 0 && CNTFSFileRecord::IsValid(bytes.data(), static_cast<int>(size));
    return behind;
}

void CNTFSDirectoryTreeBuilder::NoteUnreadTableRecord(const CNTFSIntelligentSearchInfo& info) {
    const std::list<FindFileMFTAndLog>* finders = info.GetFindFileContainer();
    if (finders == nullptr || notes_ == nullptr) {
        return;
    }
    for (const FindFileMFTAndLog& finder : *finders) {
        const TableRecordBehindCopy behind = ReadTableRecordBehindCopy(*finder.mft);
        const bool taken = std::any_of(tables_.begin(), tables_.end(),
                                       [&](const Table& table) { return table.log == &finder; });
        // Noted for taken tables whether their record was unread or failed its checks; for untaken
        // ones only when it was unread.
        if (behind.unit < 0 || behind.sound || (!taken && behind.unreadable < 0))
            continue;
        const int64_t copy = finder.mft->GetSectorAddress() / unitsPerSector_;
        const std::string lost =
            behind.unreadable >= 0
                ? NTFSUnreadRecords::TableRecordUnread(behind.unreadable)
                : NTFSUnreadRecords::TableRecordFailsChecks(behind.unit / unitsPerSector_);
        const std::string words =
            taken ? lost + NTFSUnreadRecords::ReadThroughMirrorWords(copy)
                  : lost + "; its copy was found (sector " + std::to_string(copy) +
                        "), and the files are listed from the records the scan found";
        // Read but failing its checks, it is said as the quick scan says it.
        if (behind.unreadable >= 0)
            notes_->NotRead(words, behind.unreadable);
        else
            notes_->ReadThroughBackup(words);
    }
}

void CNTFSDirectoryTreeBuilder::PlaceUnreadRecords(Table& table) {
    if (table.unread.Empty() || notes_ == nullptr) {
        return;
    }
    // Counted once for all the unread records: the table may list millions of files.
    std::unordered_map<int64_t, int> children;
    for (const auto& info : table.records)
        ++children[info->GetFileRecordNumberofParentDirectory()];
    const NTFSMFTLocation location{device_, table.geometry, &table.log->mft->GetDataRunList()};
    table.unread.Place(
        location, *notes_, &names_,
        [this](int64_t number, int64_t parent, CNTFSFileProperties* properties) {
            auto* node = new CNTFSFileNode();
            node->SetFileProperties(properties);
            node->SetCurrentNodeID(number);
            node->SetParentNodeID(parent);
            node->SetBelongedPartition(static_cast<uint16_t>(index_));
            if (builder_ == nullptr || !builder_->AddNode(node, SEARCHER_NTFS))
                node->Release();
        },
        [&children](int64_t number) {
            const auto found = children.find(number);
            return found == children.end() ? 0 : found->second;
        });
}

bool CNTFSDirectoryTreeBuilder::BuildRecord(uint8_t* record, int length, int64_t sector,
                                            Table* table, const SalvagedRecord* salvaged) {
    // Taken before the record info is built: a live folder is noted in the table's unread tracker
    // with its number and device sector.
    const bool liveFolder = CNTFSFileRecord::IsFolder(record) && CNTFSFileRecord::IsinUse(record);
    RecordInfo info =
        BuildCommonFileRecordInfoandFileProperties(record, length, sector, table, salvaged);
    if (info == nullptr) {
        return false;
    }
    if (table != nullptr && liveFolder && info->GetMFTFileRecordNumber() >= 0) {
        table->unread.Folder(info->GetMFTFileRecordNumber(), sector / unitsPerSector_);
    }
    // Records go to the table only when the partition's table was located; otherwise they join the
    // loose records, which are bounded, and any excess is dropped while still counting as built.
    if (table != nullptr && partition_->mftLocated) {
        table->records.push_back(std::move(info));
    } else if (loose_.size() < kNTFSMostEvidence) {
        loose_.push_back(std::move(info));
    }
    return true;
}

// Converts the partition's units into device terms: with 4096-byte sectors, 8 units per sector and
// 8 units per cluster, a cluster is 4096 bytes, one sector per cluster, and a 1024-byte record
// takes one sector.
NTFSGeometry CNTFSDirectoryTreeBuilder::PartitionGeometry(uint32_t recordBytes) const {
    const uint32_t sectorSize = device_->GetSectorSize();
    NTFSGeometry g;
    g.volumeStart = static_cast<uint64_t>(start_ / unitsPerSector_);
    g.deviceSectorSize = sectorSize;
    g.clusterBytes = sectorsPerCluster_ * kNTFSUnitBytes;
    g.recordBytes = recordBytes;
    g.sectorsPerCluster = sectorsPerCluster_ / unitsPerSector_;
    g.sectorsPerRecord = (recordBytes + sectorSize - 1) / sectorSize;
    return g;
}

// The extension records a base record's attribute list names: first those met
// in the partition that name it as their base, so that a table of another
// volume at the same place, or none at all, still finds them; then those the
// table locates.
ExtendFileRecordInfoList CNTFSDirectoryTreeBuilder::FindExtensionRecords(const uint8_t* record,
                                                                         int length, int64_t sector,
                                                                         int64_t number,
                                                                         const Table* table) const {
    const NTFSGeometry geometry =
        table != nullptr ? table->geometry : PartitionGeometry(static_cast<uint32_t>(length));
    const NTFSMFTLocation location{
        device_, geometry, table != nullptr ? &table->log->mft->GetDataRunList() : nullptr, notes_};
    ExtendFileRecordInfoList list =
        CNTFSMultiFileRecord::GetExtendFileRecordInfoList(record, length, location);
    for (CAttributeListExtendFileRecordInfo& entry : list) {
        // Cleared first, so that only a found match or a table lookup can set it.
        entry.startSector = -1;
        if (number >= 0) {
            // An extension record noted in this partition matches when it names this base and its
            // own number equals the list entry's.
            const auto [first, last] = extensions_.equal_range(number);
            for (auto it = first; it != last && entry.startSector < 0; ++it) {
                if (it->second.number == entry.recordNumber) {
                    entry.startSector = it->second.sector;
                }
            }
        }
        if (entry.startSector < 0 && table != nullptr) {
            entry.startSector = location.GetFileRecordStartSectorfromMFTNumber(entry.recordNumber);
        }
    }
    // Entries that stay unplaced are dropped, as are those at the base record's own sector.
    std::erase_if(list, [&](const CAttributeListExtendFileRecordInfo& entry) {
        return entry.startSector < 0 || entry.startSector == sector;
    });
    return list;
}

bool CNTFSDirectoryTreeBuilder::IsAccountedFor(int64_t sector,
                                               const CNTFSIntelligentSearchInfo& info) const {
    const std::list<FindFileMFTAndLog>* finders = info.GetFindFileContainer();
    if (finders == nullptr) {
        return false;
    }
    // Each table's volume starts where its first run puts cluster 0.
    for (const FindFileMFTAndLog& finder : *finders) {
        const CMFTInfo& mft = *finder.mft;
        const int64_t spc = mft.GetSectorsPerCluster();
        const int64_t lcn = mft.GetFirstClusterNO();
        if (spc == 0 || lcn < 0 || lcn > mft.GetSectorAddress() / spc) {
            continue;
        }
        const int64_t origin = mft.GetSectorAddress() - lcn * spc;
        // Any table of the search counts, not only those of this partition.
        if (sector >= origin && mft.GetDataRunList().IsLCNContained((sector - origin) / spc) &&
            mft.HoldsRecord(GetMFTNumber(sector, mft, origin, static_cast<uint32_t>(spc)))) {
            return true;
        }
    }
    return false;
}

// Records that no table of the search holds, in a partition whose table was
// located: an older volume's, quick-formatted over with the same cluster size.
// They go under their folders, apart from the table's numbers, or among the
// lost files.
void CNTFSDirectoryTreeBuilder::OfferUnaccountedRecords(const CNTFSIntelligentSearchInfo& info) {
    std::multimap<int64_t, RecordInfo> unaccounted;
    for (RecordInfo& record : loose_) {
        // Accounted records are left in loose_ and are not listed by this partition.
        if (!IsAccountedFor(record->GetSectorAddress(), info)) {
            const int64_t parent = record->GetFileRecordNumberofParentDirectory();
            unaccounted.emplace(parent, std::move(record));
        }
    }
    OfferLostFiles(unaccounted, true);
}

// Checks whether a record lies exactly where a table of this build would put its number. Record 10
// with 1024-byte records and 4096-byte clusters is at byte 10240, VCN 2, 4 units into the cluster;
// a run of VCN 0 at LCN 100 puts it at start + 816 + 4.
bool CNTFSDirectoryTreeBuilder::LinesUpWithATable(const CCommonFileRecordInfo& info) const {
    const int64_t number = info.GetMFTFileRecordNumber();
    const int64_t clusterBytes = int64_t{sectorsPerCluster_} * kNTFSUnitBytes;
    if (number < 0 || clusterBytes == 0) {
        return false;
    }
    for (const Table& table : tables_) {
        const int64_t byte = number * table.geometry.recordBytes;
        const int64_t vcn = byte / clusterBytes;
        const CDataRun* last = nullptr;
        int64_t lcn = -1;
        for (const CDataRun& run : table.log->mft->GetDataRunList().Runs()) {
            // A sparse run holding the VCN gives no location, and there is no extrapolation
            // either.
            if (run.vcn <= vcn && vcn - run.vcn < run.count) {
                lcn = run.lcn < 0 ? -1 : run.lcn + (vcn - run.vcn);
                last = nullptr;
                break;
            }
            if (last == nullptr || run.vcn > last->vcn) {
                last = &run;
            }
        }
        // A VCN past the end of the highest run is extrapolated from that run's LCN.
        if (last != nullptr && last->lcn >= 0 && vcn >= last->vcn + last->count) {
            lcn = last->lcn + (vcn - last->vcn);
        }
        if (lcn >= 0 && start_ + lcn * sectorsPerCluster_ + byte % clusterBytes / kNTFSUnitBytes ==
                            info.GetSectorAddress()) {
            return true;
        }
    }
    return false;
}

CNTFSDirectoryTreeBuilder::Table* CNTFSDirectoryTreeBuilder::FindMatchedMFT(int64_t sector) {
    // The first table in tables_ order that holds the sector is the one returned.
    for (Table& table : tables_) {
        if (TableHolds(*table.log->mft, sector, start_, sectorsPerCluster_)) {
            return &table;
        }
    }
    return nullptr;
}

CNTFSDirectoryTreeBuilder::RecordInfo
CNTFSDirectoryTreeBuilder::BuildCommonFileRecordInfoandFileProperties(
    uint8_t* record, int length, int64_t sector, Table* table, const SalvagedRecord* salvaged) {
    // Returns null for records that fail to parse, for the file system's own records, and for
    // records from which no properties can be built.
    auto info = std::make_unique<CCommonFileRecordInfo>();
    if (!info->InitFromBuffer(record, length, sector) ||
        CIsMetaFileRecord::IsMetaFileRecord(record, length)) {
        return nullptr;
    }
    // A record that states no number of its own takes the number its place in the table gives.
    if (table != nullptr && info->GetMFTFileRecordNumber() == -1) {
        info->SetMFTFileRecordNumber(
            GetMFTNumber(sector, *table->log->mft, start_, sectorsPerCluster_));
    }
    const int64_t deviceSector = sector / unitsPerSector_;
    ExtendFileRecordInfoList extensions =
        FindExtensionRecords(record, length, deviceSector, info->GetMFTFileRecordNumber(), table);
    CNTFSMultiFileRecord view(record, length, deviceSector, device_, extensions, notes_);
    int64_t parent = -1;
    const uint32_t clusterBytes = sectorsPerCluster_ * kNTFSUnitBytes;
    CNTFSFileProperties* properties = CNTFSFilePropertiesBuilder::BuildFileProperties(
        deviceSector, view, clusterBytes, &parent, &names_);
    if (properties == nullptr) {
        // Its folder's index may still name it.
        if (table != nullptr && salvaged == nullptr && view.MissedAnExtension())
            table->unread.Nameless(info->GetMFTFileRecordNumber(), deviceSector);
        return nullptr;
    }
    // The parent found while building properties fills in a parent the record did not state.
    if (info->GetFileRecordNumberofParentDirectory() == -1 && parent != -1) {
        info->SetFileRecordNumberofParentDirectory(parent);
    }
    CNTFSFilePropertiesBuilder::AdjustFileSizeAccordinttoDataRunsWhenFileSizeLessThanZero(
        properties, clusterBytes);
    if (salvaged != nullptr) {
        CNTFSFilePropertiesBuilder::MarkDataUnknownWhenLost(properties, clusterBytes, *salvaged);
    }
    // Deleting often cuts the data attribute to nothing first; a log may
    // still know it. Live empty files are left as they are.
    if ((properties->GetState() & kNTFSStateDeleted) &&
        !(properties->GetAttribute() & kNTFSAttributeDirectory) && properties->GetFileSize() == 0) {
        // Only zero-size deleted files are offered to the analysed logs, table by table, until one
        // of them replaces the record's information.
        for (const Table& other : tables_) {
            if (other.log->analysed &&
                other.log->finder->ReplaceFileRecordInfo(
                    record, *properties, info->GetFileRecordNumberofParentDirectory(),
                    extensions)) {
                break;
            }
        }
    }
    properties->SetExtendFileRecordInfoList(std::move(extensions));
    info->SetNTFSFileProperties(properties);
    return info;
}

bool CNTFSDirectoryTreeBuilder::Offer(CCommonFileRecordInfo& info, int64_t parent, bool unaccounted,
                                      bool guessed) {
    // The properties move to the node; on failure the node's Release deals with them.
    auto* properties = static_cast<CNTFSFileProperties*>(info.TakeNTFSFileProperties());
    if (properties == nullptr) {
        return false;
    }
    auto* node = new CNTFSFileNode();
    node->SetFileProperties(properties);
    node->SetParentNodeID(parent);
    node->SetCurrentNodeID(info.GetMFTFileRecordNumber());
    const bool inUse = !node->IsDeleted();
    // Nodes of a volume lying under a newer one, and unaccounted records, are both treated as an
    // earlier volume's.
    const bool earlier = newer_ != nullptr || unaccounted;
    if (newer_ != nullptr) {
        newer_->MarkOlderVolumeNode(*node, static_cast<uint64_t>(start_) * kNTFSUnitBytes,
                                    sectorsPerCluster_ * kNTFSUnitBytes);
    } else if (unaccounted) {
        // The older volume's root is the table's; its files are gone from the volume.
        node->SetParentNodeID(parent == CNTFSFileNode::kRootRecord
                                  ? parent
                                  : CNTFSFileNode::EarlierFormatNumber(parent));
        node->SetCurrentNodeID(CNTFSFileNode::EarlierFormatNumber(info.GetMFTFileRecordNumber()));
        bitmap_.MarkEarlierFormatNode(*node, info.GetStatedClusterBytes(),
                                      sectorsPerCluster_ * kNTFSUnitBytes);
    } else {
        bitmap_.MarkDeletedNode(*node);
    }
    node->SetBelongedPartition(static_cast<uint16_t>(index_));
    if (guessed && node->NamesClusters()) {
        node->AddPlacementDoubt(PlacementDoubt::kGuessed);
    }
    // The earlier volume's records the newer table was written over, and its
    // allocation bitmap, are gone: whether one of them took these clusters
    // after this record fell out of use cannot be checked.
    if (earlier && !inUse && node->NamesClusters()) {
        node->AddPlacementDoubt(PlacementDoubt::kUnchecked);
    }
    // Deleted nodes that name clusters are held for the end and return true, so BuildTable still
    // walks the children of a deleted folder.
    if (node->IsDeleted() && node->NamesClusters()) {
        using Kind = NTFSHeldNodes::Kind;
        held_.Hold(node, !earlier ? Kind::kDeleted
                         : inUse  ? Kind::kEarlierInUse
                                  : Kind::kEarlierUnused);
        return true;
    }
    // Any other node goes to the tree builder at once, and is released when refused.
    if (builder_ != nullptr && builder_->AddNode(node, SEARCHER_NTFS)) {
        return true;
    }
    node->Release();
    return false;
}

void CNTFSDirectoryTreeBuilder::BuildTable(Table& table) {
    std::multimap<int64_t, RecordInfo> byParent;
    for (RecordInfo& record : table.records) {
        const int64_t parent = record->GetFileRecordNumberofParentDirectory();
        byParent.emplace(parent, std::move(record));
    }
    table.records.clear();
    // Breadth first from the root; every record leaves the map when met.
    std::deque<int64_t> folders{CNTFSFileNode::kRootRecord};
    while (!folders.empty()) {
        const int64_t parent = folders.front();
        folders.pop_front();
        auto [it, end] = byParent.equal_range(parent);
        while (it != end) {
            CCommonFileRecordInfo& info = *it->second;
            const bool folder = info.IsDirectory();
            int64_t number = info.GetMFTFileRecordNumber();
            // A record without its own number takes the one its place in the table gives, so its
            // children can be found.
            if (number == -1) {
                number = GetMFTNumber(info.GetSectorAddress(), *table.log->mft, start_,
                                      sectorsPerCluster_);
            }
            if (Offer(info, parent) && folder && number >= 0) {
                folders.push_back(number);
            }
            it = byParent.erase(it);
        }
    }
    // Records that the walk from the root never reached.
    OfferLostFiles(byParent);
}

// What the walk from the root did not reach: deleted files whose folder's
// record is gone, and whole branches under such folders. Each goes under its
// parent's number; the tree builder files those whose parent it never gets
// among the lost files. Children of the file system's own folders stay out.
void CNTFSDirectoryTreeBuilder::OfferLostFiles(std::multimap<int64_t, RecordInfo>& records,
                                               bool unaccounted) {
    for (auto& [parent, info] : records) {
        // Children of the file system's own folders are skipped; -1, the root and user numbers
        // pass.
        if (!ListsChildrenOf(parent)) {
            continue;
        }
        // An older volume's record read in this volume's geometry is placed
        // by a guess unless it lies where this volume's table puts it.
        Offer(*info, parent, unaccounted,
              unaccounted && newer_ == nullptr && !LinesUpWithATable(*info));
    }
    // The entries are moved-from by now, since Offer took their properties, and are dropped.
    records.clear();
}
