/*
 * Finds the files of one NTFS volume. It reads the boot sector, then the $MFT record (or $MFTMirr
 * when that fails), then walks every record of the table in buffered pieces. QuickSearchFiles
 * resets all state, sets the geometry and the table, starts the log reader and, when the volume
 * bitmap loads, a tracker of the clusters each record holds. Each record that describes a file
 * becomes a waiting node. Only after the walk does CheckBitmapAndHandOn set the bitmap against the
 * records and pass the nodes to the tree builder or hold them; records that could not be read are
 * then placed from the folders' indexes.
 */
#include "NTFSQuickSearch.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "DirectoryTreeBuilder.h"
#include "NTFSDBR.h"
#include "NTFSFileNode.h"
#include "NTFSFileProperties.h"
#include "NTFSFileRecord.h"
#include "NTFSMetaFile.h"
#include "NTFSMultiFileRecord.h"
#include "NTFSPartitionCandidates.h"
#include "NTFSRecordSalvage.h"
#include "Progress.h"
#include "ResultCode.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

// The table is read in pieces of about this many sectors.
constexpr size_t kPieceSectors = 128;

// Packs the module, the caller's source line and the kind into one result code.
RESULT_CODE Failure(uint16_t line, uint32_t kind) {
    return MakeFailure(kModuleNTFSQuickSearch, line, kind);
}

}  // namespace

// Until a search runs, the volume counts as unknown with one sector per cluster.
CNTFSQuickSearch::CNTFSQuickSearch() {
    partition_.fileSystemType = FILE_SYSTEM_UNKNOWN;
    partition_.sectorsPerCluster = 1;
}

CNTFSQuickSearch::~CNTFSQuickSearch() = default;

int CNTFSQuickSearch::GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) {
    if (records == nullptr || capacity < 1) {
        return 1;
    }
    // Before any search there is no device, so the sector size of the stored record is used.
    const uint32_t sectorSize = device_ ? device_->GetSectorSize() : partition_.sectorSize;
    // If the allocation fails, 0 is returned and nothing is written.
    auto* record = new (std::nothrow) CSearchedPartitionInfo(sectorSize);
    if (record == nullptr) {
        return 0;
    }
    record->fileSystemType = FILE_SYSTEM_NTFS;
    record->startSector = 0;
    record->firstDataSector = 0;
    record->totalSectors = device_ ? static_cast<uint64_t>(device_->GetTotalSectors()) : 0;
    record->sectorsPerCluster = partition_.sectorsPerCluster;
    record->reservedValue = partition_.reservedValue;
    records[0] = record;
    return 1;
}

// progress_ must already be set, so this is only called once QuickSearchFiles has stored it.
void CNTFSQuickSearch::Report(uint32_t state, uint64_t total, uint64_t done, RESULT_CODE result) {
    _PROGRESS_INFO info{};
    info.state = state;
    info.total = total;
    info.done = done;
    info.result = result;
    progress_->UpdateProgress(&info);
}

RESULT_CODE CNTFSQuickSearch::QuickSearchFiles(IStorageDevice* device, IProgress* progress) {
    if (device == nullptr || progress == nullptr) {
        return Failure(__LINE__, kResultBadArgument);
    }
    device_ = device;
    progress_ = progress;
    // Every piece of per-search state is cleared, so a second call on the same object starts
    // afresh.
    notes_.Clear();
    notes_.SetSink(progress);
    unread_.Clear();
    children_.clear();
    partition_ = CSearchedPartitionInfo(device->GetSectorSize());
    partition_.fileSystemType = FILE_SYSTEM_NTFS;
    // A 1000-sector device gives 999; an empty device gives 0, not a negative value.
    partition_.totalSectors =
        static_cast<uint64_t>(std::max<int64_t>(device->GetTotalSectors() - 1, 0));
    partition_.sectorsPerCluster = 1;

    CNTFSDBR dbr;
    std::string mainProblem;
    if (!ReadNTFSBootSector(*device, 0, dbr, &mainProblem) ||
        !geometry_.Init(dbr, device->GetSectorSize(), 0)) {
        return Failure(__LINE__, kResultNoNTFSBootSector);
    }
    // A non-empty problem means the boot sector came from its backup, so that is noted.
    if (!mainProblem.empty()) {
        ReportScanNote(progress_, 1, 0, ScanNote::kReadThroughBackup,
                       NTFSReadThroughBackupWords(mainProblem, device->GetTotalSectors() - 1));
    }
    partition_.sectorsPerCluster = geometry_.sectorsPerCluster;
    if (!GetMFTInfo()) {
        return Failure(__LINE__, kResultNoNTFSMft);
    }
    if (builder_ != nullptr) {
        builder_->AddSearcherInfo(SEARCHER_NTFS, CNTFSFileNode::kRootRecord);
    }
    // The log reader gets the table's runs; it is only analysed when it initialises, and it is
    // used later for deleted files whose size is 0.
    if (log_.Init(device_, &mft_.GetDataRunList(), geometry_, &notes_)) {
        log_.Analyzer();
    }
    // Where it cannot be read, deleted files are copied unchecked. It is set
    // against the records as the walk reads them; its notes come first.
    recordsHold_.reset();
    holds_.reset();
    waiting_.clear();
    // When the bitmap loads, the walk records which clusters every record holds. notes_.Hold keeps
    // the notes back until CheckBitmapAndHandOn releases them, and holdsEveryRecord_ stays true
    // only if no record is skipped.
    if (bitmap_.LoadUnchecked(*device_, geometry_, mft_, &notes_)) {
        recordsHold_ =
            std::make_unique<HeldClusters>(bitmap_.MappedClusters(), MapBitOrder::kLowestFirst);
        holds_ = std::make_unique<NTFSRecordHolds>(geometry_, mft_, *recordsHold_);
        holdsEveryRecord_ = true;
        notes_.Hold();
    }
    return BuildFileNodeFromMFTFileRecord();
}

bool CNTFSQuickSearch::GetMFTInfo() {
    // Both locations are cluster numbers from the boot sector, turned into sectors.
    const int64_t table = geometry_.ClusterSector(geometry_.mftCluster);
    const int64_t mirror = geometry_.ClusterSector(geometry_.mftMirrCluster);
    std::vector<int64_t> tableUnread;
    if (ReadMFTInfoFromFileRecord(table, geometry_.sectorsPerRecord, tableUnread)) {
        return true;
    }
    std::vector<int64_t> mirrorUnread;
    const bool fromMirror =
        ReadMFTInfoFromFileRecord(mirror, geometry_.sectorsPerRecord, mirrorUnread);
    // Whether the message names a read failure or a failed check depends on whether any sector of
    // the table's record went unread.
    if (fromMirror) {
        // Read but failing its checks, it was wiped or overwritten.
        ReportScanNote(
            progress_, 1, 0, ScanNote::kReadThroughBackup,
            (tableUnread.empty() ? NTFSUnreadRecords::TableRecordFailsChecks(table)
                                 : NTFSUnreadRecords::TableRecordUnread(tableUnread.front())) +
                NTFSUnreadRecords::ReadThroughMirrorWords(mirror));
    } else if (!tableUnread.empty()) {
        notes_.NotRead(NTFSUnreadRecords::TableRecordUnread(
            tableUnread.front(), mirrorUnread.empty() ? -1 : mirrorUnread.front()));
    }
    return fromMirror;
}

bool CNTFSQuickSearch::ReadMFTInfoFromFileRecord(int64_t sector, uint32_t sectorsPerRecord,
                                                 std::vector<int64_t>& unreadable) {
    // The whole record must lie on the device.
    if (sector < 0 || sector + sectorsPerRecord > device_->GetTotalSectors()) {
        return false;
    }
    std::vector<uint8_t> record(geometry_.RecordReadBytes());
    const int size = static_cast<int>(geometry_.recordBytes);
    // A single unreadable sector rejects the record.
    unreadable = ReadKeepingReadableSectors(*device_, record.data(), sector, sectorsPerRecord);
    if (!unreadable.empty() || !CNTFSFileRecord::IsValid(record.data(), size) ||
        !mft_.InitFromBuffer(record.data(), size, sector)) {
        return false;
    }
    // Counted in 512-byte units and capped to fit a byte, so 1024-byte records give 2 and
    // 4096-byte records give 8.
    mft_.SetSectorsPerFileRecord(
        static_cast<uint8_t>(std::min<uint32_t>(geometry_.recordBytes / kNTFSUnitBytes, 255)));
    // The attribute-list test needs the fixups undone, while the name check and the run extension
    // take the record as it was read, so a copy is undone.
    std::vector<uint8_t> undone = record;
    CNTFSFileRecord::UnfixupFileRecord(undone.data(), size);
    const bool hasList = CNTFSFileRecord::HasAttributeList(undone.data(), size);
    const bool named = CMetaFileRecordTypeAnalyzer::IsValidMFTFileRecord(record.data(), size);
    if (!named && !hasList) {
        return false;
    }
    if (hasList) {
        // The runs kept in extension records are added before any lookup that goes through the
        // table.
        mft_.AddDataRunsFromExtensionRecords(record.data(), *device_, geometry_, &notes_);
    }
    // A heavily fragmented table may keep its own name in an extension record.
    if (!named) {
        // The record is rebuilt with its extensions so that the name can be checked across them.
        NTFSMFTLocation location{device_, geometry_, &mft_.GetDataRunList()};
        CNTFSMultiFileRecord whole(
            record.data(), size, sector, device_,
            CNTFSMultiFileRecord::InitExtendFileRecord(record.data(), size, sector, location));
        return CMetaFileRecordTypeAnalyzer::IsValidMFTFileRecord(whole);
    }
    return true;
}

// Sectors are appended after the buffer.count already filled, and each one keeps its device number
// and whether it read.
void CNTFSQuickSearch::ReadIntoBuffer(Buffered& buffer, int64_t sector, size_t count) {
    const uint32_t sectorSize = geometry_.deviceSectorSize;
    uint8_t* at = buffer.bytes.data() + buffer.count * sectorSize;
    // One bad sector costs only what it holds.
    const std::vector<int64_t> unreadable =
        ReadKeepingReadableSectors(*device_, at, sector, static_cast<int64_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const int64_t here = sector + static_cast<int64_t>(i);
        buffer.sectors[buffer.count + i] = here;
        buffer.readable[buffer.count + i] =
            !std::binary_search(unreadable.begin(), unreadable.end(), here);
    }
    buffer.count += count;
}

RESULT_CODE CNTFSQuickSearch::BuildFileNodeFromMFTFileRecord() {
    const uint32_t spr = std::max<uint32_t>(geometry_.sectorsPerRecord, 1);
    const uint32_t spc = geometry_.sectorsPerCluster;
    // The piece is kept to whole records: with spr 2 it is 128 sectors, with spr 3 it is 42 x 3 =
    // 126.
    const size_t pieceSectors = std::max<size_t>(kPieceSectors / spr, 1) * spr;
    uint64_t total = 0;
    // The progress total counts only runs that are non-empty and no longer than the device.
    for (const CDataRun& run : mft_.GetDataRunList().Runs()) {
        if (run.count > 0 && static_cast<uint64_t>(run.count) <=
                                 static_cast<uint64_t>(device_->GetTotalSectors()) / spc) {
            total += static_cast<uint64_t>(run.count) * spc;
        }
    }
    Report(PROGRESS_STATE_RUNNING, total, 0, kResultSuccess);

    Buffered buffer;
    buffer.bytes.resize(pieceSectors * geometry_.deviceSectorSize);
    buffer.sectors.resize(pieceSectors);
    buffer.readable.resize(pieceSectors);
    // It carries on across pieces and runs, so record numbers keep climbing through the table.
    int64_t tableSector = 0;  // table sectors before the buffer
    bool stopped = false;
    auto flush = [&] {
        BuildFileNodeFromBuffer(buffer, tableSector);
        tableSector += static_cast<int64_t>(buffer.count);
        buffer.count = 0;
        Report(PROGRESS_STATE_RUNNING, total, static_cast<uint64_t>(tableSector), kResultSuccess);
    };
    for (const CDataRun& run : mft_.GetDataRunList().Runs()) {
        // Runs beyond the device are damage; the records they would hold are not there.
        const int64_t sector0 = geometry_.ClusterSector(run.lcn);
        // Dividing rather than multiplying keeps the bound check from overflowing. A skipped run
        // leaves holds_ without some records, so the full-walk check is given up.
        if (stopped || run.count <= 0 || sector0 < 0 ||
            run.count > (device_->GetTotalSectors() - sector0) / spc) {
            holdsEveryRecord_ = false;
            continue;
        }
        int64_t sector = sector0;
        int64_t left = run.count * spc;
        while (left > 0) {
            // Cancellation is checked before each read.
            if (!progress_->Continued()) {
                stopped = true;
                break;
            }
            // The buffer is only flushed when full, so the tail of one run and the head of the
            // next share it, and a record split across two runs is still read whole.
            const size_t piece =
                std::min<size_t>(pieceSectors - buffer.count, static_cast<size_t>(left));
            ReadIntoBuffer(buffer, sector, piece);
            sector += static_cast<int64_t>(piece);
            left -= static_cast<int64_t>(piece);
            if (buffer.count == pieceSectors) {
                flush();
            }
        }
    }
    // A last partial piece is only processed if the search has not been cancelled.
    if (!stopped && buffer.count > 0) {
        if (progress_->Continued())
            flush();
        else
            stopped = true;
    }
    if (stopped)
        holdsEveryRecord_ = false;
    // The order matters: nodes are marked by the bitmap and handed on, then unread records are
    // placed, held nodes are offered, and only then is the tree built.
    CheckBitmapAndHandOn();
    PlaceUnreadRecords();
    held_.Offer(builder_);
    if (builder_ != nullptr) {
        builder_->SetPartitonDevice(&partition_, device_);
        builder_->FlashBuild(SEARCHER_NTFS);
    }
    Report(PROGRESS_STATE_FINISHED, total, total, kResultSuccess);
    // A cancelled walk still finishes and reports success with what it found.
    return kResultSuccess;
}

void CNTFSQuickSearch::BuildFileNodeFromBuffer(Buffered& buffer, int64_t firstTableSector) {
    const uint32_t spr = geometry_.sectorsPerRecord;
    const int size = static_cast<int>(geometry_.recordBytes);
    // Sectors after the last whole record of the buffer are not read as a record.
    for (size_t i = 0; i + spr <= buffer.count; i += spr) {
        // With 512-byte sectors and 1024-byte records, table sector 134 gives record (134 x 512) /
        // 1024 = 67.
        const int64_t number = (firstTableSector + static_cast<int64_t>(i)) *
                               geometry_.deviceSectorSize / geometry_.recordBytes;
        uint8_t* record = buffer.bytes.data() + i * geometry_.deviceSectorSize;
        const auto first = buffer.readable.begin() + static_cast<long>(i);
        // This finds the first sector of the record that could not be read.
        const auto bad = std::find(first, first + spr, false);
        if (bad == first + spr) {
            // Checked and undone once, for the clusters it holds and its file.
            CNTFSMultiFileRecord view(record, size, buffer.sectors[i], device_, {}, &notes_);
            if (holds_ && view.IsValid())
                holds_->TakeUndone(view.GetMainFileRecord(), number);
            else if (holds_)
                holds_->Take(record, true, number);
            BuildFileNodeFromRecord(view, record, number, buffer.sectors[i]);
            continue;
        }
        if (holds_)
            holds_->Take(record, false, number);
        // If the second of two 512-byte sectors fails, the first 512 bytes are readable; a failed
        // first sector leaves nothing to salvage.
        const auto readable = static_cast<int>((bad - first) * geometry_.deviceSectorSize);
        const int64_t unreadable = buffer.sectors[i + static_cast<size_t>(bad - first)];
        if (readable == 0 || !BuildFileNodeFromPartOfRecord(record, readable, number,
                                                            buffer.sectors[i], unreadable)) {
            unread_.Unread(number, unreadable);
        }
    }
}

bool CNTFSQuickSearch::BuildFileNodeFromPartOfRecord(uint8_t* record, int readable, int64_t number,
                                                     int64_t sector, int64_t unreadable) {
    const int size = static_cast<int>(geometry_.recordBytes);
    SalvagedRecord salvaged;
    // Salvage keeps what the readable prefix shows and records what was lost.
    if (!SalvageFileRecord(record, size, readable, &salvaged)) {
        return false;
    }
    CNTFSMultiFileRecord view(record, size, sector, device_, {}, &notes_);
    if (!BuildFileNodeFromRecord(view, record, number, sector, &salvaged)) {
        return false;
    }
    NTFSUnreadRecords::NotePartlyRead(notes_, number, unreadable, salvaged.lost);
    return true;
}

bool CNTFSQuickSearch::BuildFileNodeFromRecord(CNTFSMultiFileRecord& view, uint8_t* record,
                                               int64_t number, int64_t sector,
                                               const SalvagedRecord* salvaged) {
    const int size = static_cast<int>(geometry_.recordBytes);
    // A record that fails its checks, or is larger than the view holds, tells of no file.
    if (!view.IsValid()) {
        // An invalid full read tells of no file and counts as handled; a salvaged one returns
        // false, so its record is listed as unread.
        return salvaged == nullptr;
    }
    const uint8_t* undone = view.GetMainFileRecord();
    const CNTFSFileRecord fields(undone, size, CNTFSFileRecord::Undone{});
    // Metafile and extension records give no node but count as handled.
    if (CMetaFileRecordTypeAnalyzer::IsValidMetaFileRecord(fields) ||
        CNTFSFileRecord::IsExtendFileRecord(undone)) {
        return true;
    }
    CCommonFileRecordInfo common;
    if (!common.InitFromBuffer(fields, sector)) {
        return salvaged == nullptr;
    }
    // The stored number is compared with the record's place in the table, then overwritten by the
    // place.
    const bool ownPlace = common.GetMFTFileRecordNumber() == number;
    common.SetMFTFileRecordNumber(number);

    const NTFSMFTLocation location{device_, geometry_, &mft_.GetDataRunList(), &notes_};
    ExtendFileRecordInfoList extensions =
        CNTFSMultiFileRecord::InitExtendFileRecordOfUndone(undone, size, sector, location);
    // Extensions are found from the undone base and added to the view before the properties are
    // built from it.
    view.AddExtensions(extensions);
    int64_t parent = -1;
    CNTFSFileProperties* properties = CNTFSFilePropertiesBuilder::BuildFileProperties(
        sector, view, geometry_.clusterBytes, &parent, &names_);
    // The parent found among the properties is used only when the record itself gives none.
    if (common.GetFileRecordNumberofParentDirectory() == -1 && parent != -1) {
        common.SetFileRecordNumberofParentDirectory(parent);
    }
    if (properties == nullptr) {
        // Its folder's index may still name it.
        if (salvaged == nullptr && view.MissedAnExtension())
            unread_.Nameless(number, sector);
        return salvaged == nullptr;
    }
    // The in-use test reads the raw record, and such folders are kept so that unread records can
    // be placed under them.
    if ((properties->GetAttribute() & kNTFSAttributeDirectory) &&
        CNTFSFileRecord::IsinUse(record)) {
        unread_.Folder(number, sector);
    }
    if (salvaged != nullptr) {
        CNTFSFilePropertiesBuilder::MarkDataUnknownWhenLost(properties, geometry_.clusterBytes,
                                                            *salvaged);
    }
    // Deleting often cuts the data attribute to nothing first; the log may still know it.
    if ((properties->GetState() & kNTFSStateDeleted) &&
        !(properties->GetAttribute() & kNTFSAttributeDirectory) && properties->GetFileSize() == 0) {
        log_.ReplaceFileRecordInfo(record, *properties,
                                   common.GetFileRecordNumberofParentDirectory(), extensions);
    }
    CNTFSFilePropertiesBuilder::AdjustFileSizeAccordinttoDataRunsWhenFileSizeLessThanZero(
        properties, geometry_.clusterBytes);
    properties->SetExtendFileRecordInfoList(std::move(extensions));
    CreateFileNode(common, number, ownPlace, properties);
    return true;
}

void CNTFSQuickSearch::PlaceUnreadRecords() {
    const NTFSMFTLocation location{device_, geometry_, &mft_.GetDataRunList()};
    unread_.Place(
        location, notes_, &names_,
        [this](int64_t number, int64_t parent, CNTFSFileProperties* properties) {
            auto* node = new CNTFSFileNode();
            node->SetFileProperties(properties);
            node->SetCurrentNodeID(number);
            node->SetParentNodeID(parent);
            if (builder_ == nullptr || !builder_->AddNode(node, SEARCHER_NTFS))
                node->Release();
        },
        [this](int64_t number) {
            // This gives the count of listed files naming that folder as parent, or 0.
            const auto found = children_.find(number);
            return found == children_.end() ? 0 : found->second;
        });
}

void CNTFSQuickSearch::CreateFileNode(const CCommonFileRecordInfo& record, int64_t number,
                                      bool ownPlace, CNTFSFileProperties* properties) {
    if (properties == nullptr) {
        return;
    }
    // The node takes the properties.
    auto* node = new CNTFSFileNode();
    node->SetFileProperties(properties);
    node->SetCurrentNodeID(number);
    int64_t parent = record.GetFileRecordNumberofParentDirectory();
    const bool inUse = !node->IsDeleted();
    WaitingNode waiting{node, false, inUse, ownPlace, record.GetStatedClusterBytes()};
    // Only records inside what the table has written count as children of their parent; the root
    // keeps its own number even for earlier-format records.
    if (mft_.HoldsRecord(number)) {
        ++children_[parent];
    } else {
        // Past what the table has written: a record an earlier format left,
        // whatever its in-use flag says. Its folders are of that format too.
        node->SetCurrentNodeID(CNTFSFileNode::EarlierFormatNumber(number));
        if (parent != CNTFSFileNode::kRootRecord)
            parent = CNTFSFileNode::EarlierFormatNumber(parent);
        waiting.earlier = true;
    }
    node->SetParentNodeID(parent);
    // The node is handed on later, in CheckBitmapAndHandOn.
    waiting_.push_back(waiting);
}

void CNTFSQuickSearch::CheckBitmapAndHandOn() {
    if (holds_) {
        // After a full walk the bitmap is checked against the clusters the walk collected;
        // otherwise the records are read again to check it.
        if (holdsEveryRecord_) {
            bitmap_.CheckAgainst(*recordsHold_, holds_->VolumeClusters(), holds_->EveryRecord(),
                                 geometry_, &notes_);
        } else {
            bitmap_.CheckAgainstRecords(*device_, geometry_, mft_, &notes_);
        }
        holds_.reset();
        recordsHold_.reset();
    }
    // Notes held back since the bitmap loaded are let out here, after the bitmap notes.
    notes_.Release();
    for (const WaitingNode& waiting : waiting_) {
        CNTFSFileNode* node = waiting.node;
        NTFSHeldNodes::Kind kind = NTFSHeldNodes::Kind::kDeleted;
        if (!waiting.earlier) {
            bitmap_.MarkDeletedNode(*node);
        } else {
            kind = waiting.inUse ? NTFSHeldNodes::Kind::kEarlierInUse
                                 : NTFSHeldNodes::Kind::kEarlierUnused;
            bitmap_.MarkEarlierFormatNode(*node, waiting.statedClusterBytes,
                                          geometry_.clusterBytes);
            // Only the part of the earlier table the new one covers is read
            // here: whether a later record of the earlier volume took these
            // clusters is not known. And only a record that carries the number
            // its place gives shows the earlier table lay where this one does,
            // its clusters numbered from where this volume's are.
            if ((!waiting.inUse || !waiting.ownPlace) && node->NamesClusters())
                node->AddPlacementDoubt(PlacementDoubt::kGuessed);
        }
        // A deleted node that names clusters is held with its kind; every other node goes to the
        // builder or is released.
        if (node->IsDeleted() && node->NamesClusters()) {
            held_.Hold(node, kind);
        } else if (builder_ == nullptr || !builder_->AddNode(node, SEARCHER_NTFS)) {
            node->Release();
        }
    }
    waiting_.clear();
}

IQuickFileSystemSearchController* CreateNTFSQuickSearcher() {
    return new CNTFSQuickSearch();
}
