/*
 * Recovers an exFAT volume's file tree from its boot region. PrepareSearch reads the boot sector
 * into volume_ and registers the root, then QuickSearch walks folders breadth first: each
 * cluster's sectors go through parser_, and each file it yields becomes a node for builder_.
 * Folders whose FAT chain cannot be read wait in broken_ until every reachable folder is listed;
 * then the allocation bitmap and the clusters held in following_ point to a likely next cluster.
 * Deleted files are placed last, once live clusters are known. clustersRead_ is shared by every
 * walk, so a cluster already read ends any later walk that reaches it.
 */
#include "ExFatQuickSearch.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "DataRunList.h"
#include "DirectoryTreeBuilder.h"
#include "ExFatBootRegion.h"
#include "ExFatBootSector.h"
#include "ExFatCompleteSearch.h"
#include "ExFatEntries.h"
#include "ExFatFileNode.h"
#include "ExFatNotes.h"
#include "Progress.h"
#include "SearchedPartitionInfo.h"
#include "SectorReads.h"
#include "StorageDevice.h"

RESULT_CODE CExFatQuickSearch::PrepareSearch(IStorageDevice* device, IProgress* progress) {
    if (!device || !builder_)
        return ENGINE_FAILURE(kModuleExFat, kResultBadArgument);
    const uint32_t sectorSize = device->GetSectorSize();
    if (!IsValidSectorSize(sectorSize))
        return ENGINE_FAILURE(kModuleExFat, kResultFileSystemNotSupported);
    const ExFatBootRead boot = ReadExFatBootRegion(device, 0);
    // An empty boot sector means either no exFAT boot region or one that could not be read; only
    // the second, marked by `lost`, returns kResultVolumeUnreadable, which QuickSearchFiles
    // answers with a search of the whole device.
    if (boot.bootSector.empty()) {
        if (!boot.lost)
            return ENGINE_FAILURE(kModuleExFat, kResultFileSystemNotSupported);
        ReportExFatBootRegion(progress, boot, 0);
        return ENGINE_FAILURE(kModuleExFat, kResultVolumeUnreadable);
    }
    ReportExFatBootRegion(progress, boot, 0);
    const CExFatDBR dbr(boot.bootSector.data());

    parser_.PrepareAnayze();
    volume_.bytesPerSector = sectorSize;
    volume_.dataStartSector = dbr.GetClusterHeapOffset();
    volume_.sectorsPerCluster = dbr.GetSectorsPerCluster();
    volume_.rootCluster = dbr.GetRootCluster();
    volume_.clusterBound = dbr.GetClusterCount();
    volume_.heapClusters = dbr.GetClusterCount();
    // Each FAT entry takes 4 bytes; for example, a FAT of 8 sectors of 512 bytes holds 1024
    // entries.
    const uint64_t fatEntries = uint64_t{dbr.GetFatLength()} * sectorSize / 4;
    // A FAT longer than the cluster count raises the bound on cluster numbers that walks accept,
    // capped at 32 bits; heapClusters keeps the boot sector's count.
    if (fatEntries > volume_.clusterBound) {
        volume_.clusterBound = static_cast<uint32_t>(std::min<uint64_t>(fatEntries, 0xFFFFFFFF));
        std::printf("chang totalClustur = %d\n", static_cast<int>(volume_.clusterBound));
    }
    volume_.totalSectors = device->GetTotalSectors();
    volume_.CreateFatTable(device, dbr.GetFatOffset(), dbr.GetFatLength());
    volume_.bytesPerCluster = sectorSize * volume_.sectorsPerCluster;
    // One cluster's buffer is reused by AnalyzeCluster for every cluster read.
    clusterBuffer_.assign(volume_.bytesPerCluster, 0);
    if (!builder_->AddSearcherInfo(SEARCHER_EXFAT,
                                   volume_.ConvertClusterNumToSector(volume_.rootCluster))) {
        return ENGINE_FAILURE(kModuleExFat, kResultFailed);
    }
    return kResultSuccess;
}

RESULT_CODE CExFatQuickSearch::QuickSearchFiles(IStorageDevice* volume, IProgress* progress) {
    if (!progress)
        return ENGINE_FAILURE(kModuleExFat, kResultBadArgument);
    const RESULT_CODE prepared = PrepareSearch(volume, progress);
    // Only an unreadable boot region falls back to the complete search; any other failure is
    // returned as it is.
    if (ResultKindOf(prepared) == kResultVolumeUnreadable)
        return SearchWithoutBootRegion(volume, progress);
    return IsFailure(prepared) ? prepared : QuickSearch(volume, progress);
}

RESULT_CODE CExFatQuickSearch::SearchWithoutBootRegion(IStorageDevice* device,
                                                       IProgress* progress) {
    constexpr int64_t kBlockSectors = 2048;
    withoutBootRegion_ = std::make_unique<CExFatCompleteSearch>();
    // Said when the boot region was read.
    withoutBootRegion_->SetBootRegionsTold(0);
    withoutBootRegion_->SetDevice(device);
    withoutBootRegion_->SetBlockSize(kBlockSectors);
    withoutBootRegion_->SetDirecotryTreeBuilder(builder_);
    withoutBootRegion_->SetIProgressSink(progress);
    withoutBootRegion_->PreparetoSearch();
    const int64_t total = device->GetTotalSectors();
    _PROGRESS_INFO info{};
    info.state = PROGRESS_STATE_RUNNING;
    info.total = static_cast<uint64_t>(total);
    // The device is searched in blocks of 2048 sectors, the last one shorter; a cancel through
    // Continued stops after the current block. `done` reports the start of the block just
    // searched.
    for (int64_t first = 0; first < total && progress->Continued(); first += kBlockSectors) {
        withoutBootRegion_->AnalyzeBlock(first, std::min(kBlockSectors, total - first));
        info.done = static_cast<uint64_t>(first);
        progress->UpdateProgress(&info);
    }
    withoutBootRegion_->EndSearch(1);
    // Called with no buffer, it returns how many partitions were found; with none, the fallback
    // object is dropped, so GetSearchedPartitionInfo answers from volume_ again.
    if (withoutBootRegion_->GetSearchedPartitionInfo(nullptr, 0) == 0) {
        withoutBootRegion_.reset();
        return ENGINE_FAILURE(kModuleExFat, kResultVolumeUnreadable);
    }
    info.state = PROGRESS_STATE_FINISHED;
    info.total = 1;
    info.done = 1;
    progress->UpdateProgress(&info);
    return kResultSuccess;
}

RESULT_CODE CExFatQuickSearch::QuickSearch(IStorageDevice* device, IProgress* progress) {
    std::deque<CExFatFileNode*> waiting;
    const int64_t rootId = volume_.ConvertClusterNumToSector(volume_.rootCluster);
    // Kept so that a second reading of the root can clear the clusters the first one marked as
    // read; IsClusterProssed would otherwise end that walk at its first cluster.
    const std::set<uint32_t> readBefore = clustersRead_;
    FolderRead root =
        BuildChildren(device,
                      {volume_.rootCluster, int64_t{volume_.clusterBound} * volume_.bytesPerCluster,
                       false, false, rootId, ""},
                      waiting);
    // A root read whole with no bitmap entry and no entry set may have only its first sector
    // wiped; it is read again with that sector treated as unreadable, and that reading is kept
    // only if it finds something.
    if (parser_.BitmapCluster() == 0 && root.entrySets == 0 && root.unreadable.empty()) {
        clustersRead_ = readBefore;
        FolderRead past = ReadRootPastFirstSector(device, waiting);
        if (past.entrySets > 0 || parser_.BitmapCluster() != 0) {
            // The set-aside sector was readable, so it leaves the unreadable list and is reported
            // by the note below instead.
            std::erase(past.unreadable, rootId);
            ReportScanNote(progress, 1, 0, ScanNote::kNotRead,
                           "the exFAT root folder's first sector (sector " +
                               std::to_string(rootId) +
                               ") holds no entry a root begins with: it was wiped or "
                               "overwritten, and the entries there are lost");
            root = std::move(past);
            // Live files of the wiped sector are lost, so the clusters held by live files are not
            // all known.
            liveUnplaced_ = true;
        }
    }
    ReportUnreadableFatSectors(volume_, progress);
    if (root.nothingRead) {
        ReportScanNote(progress, 1, 0, ScanNote::kNotRead,
                       "the exFAT root folder could not be read (read error at sector " +
                           std::to_string(root.unreadable.front()) + ")");
        return ENGINE_FAILURE(kModuleExFat, kResultVolumeUnreadable);
    }
    // Every root folder holds the allocation bitmap's entry: a root read
    // whole with neither it nor any file is not the root, and the boot
    // sector's root field is what is damaged.
    if (parser_.BitmapCluster() == 0 && root.entrySets == 0 && root.unreadable.empty()) {
        ReportScanNote(progress, 1, 0, ScanNote::kNotRead,
                       "the exFAT root folder the boot sector places at cluster " +
                           std::to_string(volume_.rootCluster) +
                           " holds neither the allocation bitmap's entry, as every root does, "
                           "nor any file: the boot sector's root field is damaged");
        return ENGINE_FAILURE(kModuleExFat, kResultMalformed);
    }
    SettleFolderRead(root, "", false, progress, 1, 0);
    uint64_t done = 0;
    uint64_t lastPercent = 0;
    // Folders are taken from the front and their subfolders appended by AddFiles, so the tree is
    // read level by level.
    while (progress->Continued()) {
        // A folder whose chain broke is read on once every folder that can
        // be reached is listed: the clusters their files claim are known then.
        if (waiting.empty()) {
            if (broken_.empty())
                break;
            const BrokenChain broken = std::move(broken_.front());
            broken_.pop_front();
            ReadOnBrokenChain(device, progress, broken, waiting);
            continue;
        }
        CExFatFileNode* folder = waiting.front();
        waiting.pop_front();
        const FolderRead read = BuildChildren(
            device,
            {folder->GetFirstCluster(), folder->GetFileSize(), folder->IsContiguous(),
             folder->IsDeleted() != 0, folder->GetCurrentNodeID(), folder->GetFileName()},
            waiting);
        if (folder->IsDeleted())
            deletedFolders_.push_back({folder, read.clusters});
        ++done;
        ReportUnreadableFatSectors(volume_, progress);
        // A deleted folder's clusters may hold anything now; only a live
        // folder that cannot be read is worth the user's notice.
        SettleFolderRead(read, folder->GetFileName(), folder->IsDeleted() != 0, progress,
                         done + waiting.size(), done);
        // done has just been raised, so the divisor is at least 1; updates are sent only when the
        // whole percentage rises.
        const uint64_t percent = done * 100 / (done + waiting.size());
        if (percent > lastPercent) {
            _PROGRESS_INFO info{};
            info.state = PROGRESS_STATE_RUNNING;
            info.total = done + waiting.size();
            info.done = done;
            progress->UpdateProgress(&info);
            lastPercent = percent;
        }
    }
    // A cancel can leave broken chains queued; they are dropped unread.
    broken_.clear();
    PlaceDeletedFiles(device, progress);
    if (builder_) {
        // The volume's cluster origin serves the reading of its recycle bin.
        CSearchedPartitionInfo* handedOut = nullptr;
        // The record is newly allocated by GetSearchedPartitionInfo and owned here; the builder
        // gets the device only while FlashBuild runs.
        GetSearchedPartitionInfo(&handedOut, 1);
        const std::unique_ptr<CSearchedPartitionInfo> record(handedOut);
        builder_->SetPartitonDevice(record.get(), device);
        builder_->FlashBuild(SEARCHER_EXFAT);
        builder_->SetPartitonDevice(nullptr, device);
    }
    _PROGRESS_INFO info{};
    info.state = PROGRESS_STATE_FINISHED;
    info.total = 1;
    info.done = 1;
    progress->UpdateProgress(&info);
    return kResultSuccess;
}

namespace {

// True when at least one file the parser read passed its entry-set checksum.
bool HoldsSoundSet(const std::vector<_tagFileBaseInfo>& files) {
    return std::any_of(files.begin(), files.end(),
                       [](const _tagFileBaseInfo& file) { return !file.checksumFails; });
}

}  // namespace

void CExFatQuickSearch::SettleFolderRead(const FolderRead& read, const std::string& name,
                                         bool deleted, IProgress* progress, uint64_t total,
                                         uint64_t done) {
    // Nothing about a deleted folder is reported or resumed.
    if (deleted)
        return;
    // A live folder with unreadable sectors or a broken chain may hold files whose clusters stay
    // unknown, so no cluster outside the known ones can be called free.
    liveUnplaced_ = liveUnplaced_ || !read.unreadable.empty() || read.broken.has_value();
    if (!read.unreadable.empty()) {
        ReportScanNote(progress, total, done, ScanNote::kNotRead,
                       ExFatFolderWords(name) + " could not be read at " +
                           SectorsText(read.unreadable) + "; the entries there are lost");
    }
    if (read.broken)
        broken_.push_back(*read.broken);
}

void CExFatQuickSearch::ReadOnBrokenChain(IStorageDevice* device, IProgress* progress,
                                          const BrokenChain& broken,
                                          std::deque<CExFatFileNode*>& waiting) {
    // following_ needs the bitmap and the clusters it occupies before it can name a next cluster.
    LoadBitmap(device, progress);
    // The file of a set cut at the break has its clusters too: its stream
    // entry, when read, places them.
    if (broken.pendingSet.size() >= 2 * kExFatEntrySize) {
        const ExFatStream stream = ReadStreamEntry(broken.pendingSet.data() + kExFatEntrySize);
        // Rounded up: for example, 5000 bytes in 4096-byte clusters take 2 clusters. A file with a
        // FAT chain claims only its first cluster, since the rest are not known without the FAT.
        const uint64_t clusters =
            (stream.dataLength + volume_.bytesPerCluster - 1) / volume_.bytesPerCluster;
        if (stream.firstCluster >= 2 && clusters > 0)
            following_.Claim(stream.firstCluster, stream.NoFatChain() ? clusters : 1);
    }
    const std::optional<uint32_t> next =
        following_.After(broken.lastCluster, volume_, clustersRead_);
    if (next) {
        // The set cut at the break is restored so the first cluster read can complete it.
        parser_.Resume(broken.pendingSet, broken.pendingSector);
        const FolderRead read = WalkFolder(
            device, {*next, broken.remaining, false, false, broken.folderId, broken.name}, true,
            waiting);
        ReportUnreadableFatSectors(volume_, progress);
        if (!read.refused) {
            SettleFolderRead(read, broken.name, false, progress, 1, 0);
            return;
        }
    }
    ReportScanNote(progress, 1, 0, ScanNote::kNotRead,
                   ExFatFolderWords(broken.name) + " could not be followed past cluster " +
                       std::to_string(broken.lastCluster) +
                       ": its FAT entry could not be read and no cluster in use is known to "
                       "follow; the entries of its further clusters are lost");
}

void CExFatQuickSearch::LoadBitmap(IStorageDevice* device, IProgress* progress) {
    if (bitmapLoaded_)
        return;
    // Set before loading, so a failed load is not tried again.
    bitmapLoaded_ = true;
    volume_.LoadAllocationBitmap(device, parser_.BitmapCluster(), parser_.BitmapLength());
    ReportUnreadableBitmap(volume_, progress);
    // The bitmap's own clusters are in use and cannot continue a folder.
    if (parser_.BitmapCluster() >= 2) {
        following_.Claim(
            parser_.BitmapCluster(),
            (parser_.BitmapLength() + volume_.bytesPerCluster - 1) / volume_.bytesPerCluster);
    }
}

CExFatQuickSearch::FolderRead CExFatQuickSearch::BuildChildren(
    IStorageDevice* device, const FolderWalk& walk, std::deque<CExFatFileNode*>& waiting) {
    // The parser starts empty, so no cut set of an earlier folder joins this one.
    parser_.Reset();
    return WalkFolder(device, walk, false, waiting);
}

CExFatQuickSearch::FolderRead CExFatQuickSearch::WalkFolder(IStorageDevice* device,
                                                            const FolderWalk& walk,
                                                            bool confirmFirst,
                                                            std::deque<CExFatFileNode*>& waiting) {
    FolderRead read;
    bool anyRead = false;
    uint32_t cluster = walk.cluster;
    for (int64_t remaining = walk.length; remaining > 0; remaining -= volume_.bytesPerCluster) {
        // IsClusterProssed also marks the cluster as read, which ends chains that loop back or
        // reach another folder's clusters.
        if (cluster < 2 || cluster > kExFatLastCluster || IsClusterProssed(cluster))
            break;
        if (walk.deleted)
            read.clusters.push_back(cluster);
        const int64_t sector = volume_.ConvertClusterNumToSector(cluster);
        const ClusterRead cut = AnalyzeCluster(device, sector, read.unreadable);
        // Only the first cluster is checked; std::exchange clears the flag for the rest of the
        // walk.
        if (std::exchange(confirmFirst, false) && !HoldsSoundSet(parser_.Files())) {
            // A refused cluster is unmarked and its files dropped, so it can still be read as part
            // of another folder.
            clustersRead_.erase(cluster);
            parser_.Files().clear();
            parser_.Reset();
            read.unreadable.clear();
            read.refused = true;
            return read;
        }
        if (!walk.deleted)
            liveClusters_.emplace_back(cluster, uint64_t{cluster} + 1);
        anyRead = anyRead || cut.anyRead;
        // The last cluster of the folder's length is not followed further in the FAT.
        if (cut.folderEnds || remaining <= int64_t{volume_.bytesPerCluster})
            break;
        // A contiguous folder has no chain in the FAT: its clusters follow on.
        const std::optional<uint32_t> next =
            walk.contiguous ? std::optional<uint32_t>(cluster + 1) : volume_.ReadEntry(cluster);
        if (!next) {
            // Where the FAT cannot say which cluster follows, a live folder
            // is read on later where the allocation bitmap leads.
            if (!walk.deleted) {
                // The chain is resumed later from this cluster with the length still to read, one
                // cluster less, and the entry set the parser holds unfinished.
                read.broken = BrokenChain{walk.name,
                                          walk.folderId,
                                          cluster,
                                          remaining - volume_.bytesPerCluster,
                                          parser_.PendingSet(),
                                          parser_.PendingSector()};
            }
            break;
        }
        if (*next >= volume_.clusterBound)
            break;
        cluster = *next;
    }
    // Only a walk that met unreadable sectors and read none counts as reading nothing; an empty
    // but readable folder does not.
    read.nothingRead = !anyRead && !read.unreadable.empty();
    // Counted before AddFiles clears the parser's files.
    read.entrySets = parser_.Files().size();
    AddFiles(walk.deleted, walk.folderId, waiting);
    return read;
}

// The entries of every readable sector of a cluster are kept; an entry set
// cut by an unreadable sector is dropped.
CExFatQuickSearch::ClusterRead CExFatQuickSearch::AnalyzeCluster(IStorageDevice* device,
                                                                 int64_t sector,
                                                                 std::vector<int64_t>& unreadable) {
    ClusterRead read;
    std::vector<int64_t> bad = ReadKeepingReadableSectors(*device, clusterBuffer_.data(), sector,
                                                          volume_.sectorsPerCluster);
    // The sector ReadRootPastFirstSector sets aside joins the sorted bad list, in order, as if it
    // could not be read.
    if (setAside_ >= sector && setAside_ < sector + volume_.sectorsPerCluster &&
        !std::binary_search(bad.begin(), bad.end(), setAside_)) {
        bad.insert(std::upper_bound(bad.begin(), bad.end(), setAside_), setAside_);
    }
    // With every sector read, the parser is given the whole cluster in one call.
    if (bad.empty()) {
        read.anyRead = true;
        read.folderEnds = !parser_.Analyze(clusterBuffer_.data(), volume_.bytesPerCluster, sector);
        return read;
    }
    for (uint32_t i = 0; i < volume_.sectorsPerCluster; ++i) {
        if (std::binary_search(bad.begin(), bad.end(), sector + i)) {
            unreadable.push_back(sector + i);
            // Resetting drops an entry set cut by the unreadable sector; the sectors after it
            // start fresh.
            parser_.Reset();
            continue;
        }
        read.anyRead = true;
        // The parser returns false where the folder ends, and the remaining sectors are not read.
        if (!parser_.Analyze(clusterBuffer_.data() + size_t(i) * volume_.bytesPerSector,
                             volume_.bytesPerSector, sector + i)) {
            read.folderEnds = true;
            break;
        }
    }
    return read;
}

CExFatQuickSearch::FolderRead CExFatQuickSearch::ReadRootPastFirstSector(
    IStorageDevice* device, std::deque<CExFatFileNode*>& waiting) {
    const int64_t rootId = volume_.ConvertClusterNumToSector(volume_.rootCluster);
    // Marks the root's first sector as bad for the AnalyzeCluster calls of this walk only.
    setAside_ = rootId;
    FolderRead read =
        BuildChildren(device,
                      {volume_.rootCluster, int64_t{volume_.clusterBound} * volume_.bytesPerCluster,
                       false, false, rootId, ""},
                      waiting);
    setAside_ = -1;
    return read;
}

void CExFatQuickSearch::ClaimLiveClusters(IDataRunList& runs, bool placed) {
    liveUnplaced_ = liveUnplaced_ || !placed;
    // Extents count clusters from cluster 2.
    for (DataRun* run = runs.GetFirst(); run != nullptr; run = runs.GetNext()) {
        liveUnplaced_ = liveUnplaced_ || run->firstCluster < 0;
        if (run->firstCluster >= 0 && run->clusterCount > 0) {
            const uint64_t first = uint64_t(run->firstCluster) + 2;
            (placed ? liveClusters_ : holders_).emplace_back(first, first + run->clusterCount);
        }
    }
}

void CExFatQuickSearch::AddFiles(bool deleted, int64_t folderId,
                                 std::deque<CExFatFileNode*>& waiting) {
    for (_tagFileBaseInfo& file : parser_.Files()) {
        // Every file found in a deleted folder is treated as deleted, whatever its own in-use bit
        // says.
        if (deleted)
            file.inUse = 0;
        // First clusters of all files, live and deleted, feed PrepareGuesses in PlaceDeletedFiles.
        starts_.push_back(file.firstCluster);
        const bool deletedData =
            !file.inUse && file.dataLength > 0 && !(file.attributes & kExFatDirectoryAttribute);
        CExFatFileNode* node = volume_.BuildFile(file);
        // Only live regular files claim clusters; folders are walked and claim theirs in
        // WalkFolder.
        if (file.inUse && !node->IsDirectory()) {
            following_.Claim(*node->GetDataRunList());
            ClaimLiveClusters(*node->GetDataRunList(),
                              node->GetPlacementDoubt() == PlacementDoubt::kNone);
        }
        node->SetID(volume_.ConvertClusterNumToSector(file.firstCluster));
        node->SetParentID(folderId);
        if (file.noFatChain)
            node->SetContiguous();
        const bool listed = builder_->AddNode(node, SEARCHER_EXFAT);
        // A deleted file the listing leaves out (a kind not asked for) still
        // claims its clusters from the older files it was written over.
        if (deletedData) {
            deleted_.emplace_back(node, file);
            if (!listed)
                unlisted_.push_back(node);
        } else if (!listed) {
            // An unlisted node of any other kind is released at once.
            node->Release();
        } else if (node->IsDirectory()) {
            // Listed folders, live or deleted, are walked later; a deleted one has inUse 0 and is
            // walked as deleted.
            waiting.push_back(node);
        }
    }
    parser_.Files().clear();
}

CExFatQuickSearch::~CExFatQuickSearch() {
    // Releases unlisted nodes still held when the search ended before PlaceDeletedFiles.
    ReleaseUnlisted();
}

void CExFatQuickSearch::ReleaseUnlisted() {
    for (CExFatFileNode* node : unlisted_)
        node->Release();
    unlisted_.clear();
}

void CExFatQuickSearch::PlaceDeletedFiles(IStorageDevice* device, IProgress* progress) {
    // With no deleted file to place, the bitmap is not loaded and the cluster lists are only
    // cleared.
    if (deleted_.empty()) {
        deletedFolders_.clear();
        liveClusters_.clear();
        holders_.clear();
        return;
    }
    LoadBitmap(device, progress);
    if (parser_.UpCaseCluster() >= 2 && volume_.bytesPerCluster > 0) {
        const uint64_t first = parser_.UpCaseCluster();
        // The up-case table is in use and takes at least one cluster, even with a length of 0.
        const uint64_t count = std::max<uint64_t>(
            1, (parser_.UpCaseLength() + volume_.bytesPerCluster - 1) / volume_.bytesPerCluster);
        holders_.emplace_back(first, first + count);
    }
    // Only where every live folder was read whole and every live file placed
    // is a cluster none of them holds known to be free.
    ReportBitmapFailingChecks(
        volume_.CheckBitmapAgainst(std::move(liveClusters_), liveUnplaced_ ? nullptr : &holders_),
        progress);
    liveClusters_.clear();
    holders_.clear();
    std::vector<const _tagFileBaseInfo*> deleted;
    for (const auto& [node, file] : deleted_)
        deleted.push_back(&file);
    // The pointers point into deleted_, which is not changed until it is cleared below.
    volume_.PrepareGuesses(std::move(starts_), deleted);
    std::vector<CExFatFileNode*> nodes;
    for (const auto& [node, file] : deleted_) {
        PlacementDoubt doubt = PlacementDoubt::kNone;
        IDataRunList* runs = volume_.BuildFileDataRun(file, &doubt);
        // Each deleted file is built with its runs, a size bounded by them, and how doubtful its
        // placement is; overlaps between files are settled afterwards.
        node->SetFileSize(volume_.BoundFileSize(runs, file));
        node->SetDataRunList(runs);
        node->SetPlacementDoubt(doubt);
        nodes.push_back(node);
    }
    SettleOverlappingDeletedFiles(nodes, deletedFolders_);
    // The guesses may have read FAT sectors no chain of a folder reached.
    ReportUnreadableFatSectors(volume_, progress);
    volume_.ClearGuessData();
    ReleaseUnlisted();
    deleted_.clear();
    deletedFolders_.clear();
    starts_.clear();
}

bool CExFatQuickSearch::IsClusterProssed(uint32_t cluster) {
    // insert fails only for a cluster already in the set, so the first call for a cluster returns
    // false and marks it as read.
    return !clustersRead_.insert(cluster).second;
}

int CExFatQuickSearch::GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) {
    if (withoutBootRegion_)
        return withoutBootRegion_->GetSearchedPartitionInfo(records, capacity);
    // A record is allocated only when there is room, and the caller owns it; 1 is returned either
    // way, so a null buffer asks for the count.
    if (records && capacity >= 1) {
        auto* record = new CSearchedPartitionInfo(volume_.bytesPerSector);
        record->fileSystemType = FILE_SYSTEM_EXFAT;
        record->sectorsPerCluster = volume_.sectorsPerCluster;
        record->firstDataSector = static_cast<uint64_t>(volume_.dataStartSector);
        record->startSector = 0;
        record->SetTotalSectors(0);
        records[0] = record;
    }
    return 1;
}

IQuickFileSystemSearchController* CreateEXFatQuickSearcher() {
    // Returns a new searcher owned by the caller.
    return new CExFatQuickSearch();
}
