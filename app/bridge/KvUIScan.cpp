/*
 * Runs scans of a storage device through recovery controllers and, as their sink, collects what
 * they find: files are indexed by type and by creation and modification month, while directories,
 * file-system roots, scan notes and one copy-out object per root are kept beside them. A quick
 * scan of a disk walks its supported volumes with one controller each; any other scan reads the
 * device whole. `scanLock_` keeps whole scans, listings and `ForgetResults` from overlapping, and
 * `lock_` guards the shared fields. Each run resets the controller and clears the data first, and
 * ends in `FinishScan`, which sets the status idle. Interface callers read copies, and
 * `AcquireResults` holds off new scans while results are in use.
 */
#include "KvUIScan.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>

#include "DataRecovery.h"
#include "DescriptorDevice.h"
#include "DirectoryTreeBuilder.h"
#include "EngineLog.h"
#include "FileNode.h"
#include "KvCPPPublic.h"
#include "KvScanUpdates.h"
#include "KvUIDeviceData.h"
#include "KvUIFilter.h"
#include "KvUIPublic.h"
#include "PartitionTableAnalyze.h"
#include "RecoveryFilter.h"
#include "RestoreScanSink.h"
#include "ScanFailure.h"
#include "StorageDevice.h"

namespace {

// Files into a date index by the local year and month of one of their times;
// a missing (0) time files nothing.
void FileByDate(KvUIScan::DateIndex& index, IFileNode* file, _FILETIME time) {
    int year = 0;
    int month = 0;
    if (KvCPPPublic::instance().GetYearMonthByFileTime(&year, &month, time))
        index[year][month].push_back(file);
}

// The top folder of the tree the node lies in.
IFileNode* TopOf(IFileNode* node) {
    // Deeper than any real tree; guards against a parent loop.
    constexpr int kMostLevels = 4096;
    for (int level = 0; node != nullptr && level < kMostLevels; ++level) {
        IFileNode* parent = node->GetParent();
        if (parent == nullptr)
            return node;
        node = parent;
    }
    // Reached only for a null node or a parent chain longer than `kMostLevels`; callers take null
    // as "no top folder".
    return nullptr;
}

}  // namespace

KvUIScan* KvUIScan::instance() {
    // A function-local static, so there is one scan object for the process, built on first use and
    // destroyed at exit.
    static KvUIScan scan;
    return &scan;
}

KvUIScan::~KvUIScan() {
    std::lock_guard hold(lock_);
    // Releases the copy-out objects, the current and earlier controllers, and then the listing
    // builders, all under `lock_`.
    for (auto& [root, recovery] : dataRecoveries_)
        recovery->Release();
    if (controller_ != nullptr)
        controller_->Release();
    for (IRecoveryController* earlier : earlierControllers_)
        earlier->Release();
    ReleaseListingBuilders();
}

RESULT_CODE KvUIScan::DoScan(IStorageDevice* device, RestoreScanSink* sink) {
    CatchExeception::WriteLog("%s:%d started!\n", "DoScan", __LINE__);
    // Scans never overlap: a second one waits for the first.
    std::lock_guard scan(scanLock_);
    {
        std::lock_guard hold(lock_);
        restoreSink_ = sink;
        endReported_ = false;
        withoutDevice_ = false;
    }
    // Only `Continued` sets `stopSeen_`, when it answers 0; clearing it here lets this scan's
    // failures be noted again.
    stopSeen_ = false;
    // Returned unchanged when `device` is null, after which the scan still ends through
    // `FinishScan`.
    RESULT_CODE result = kNoScanResult;
    if (device != nullptr) {
        SaveScanSorage(device);
        SetNeedUIUpdate(0);
        // `GetScanControllerType` calls `IsDeepScan`, which reads `savedDevice_`, so the device
        // must be saved first. A volume whose file system is unknown turns a quick scan into a
        // deep one here.
        const _RECOVERY_CONTROLLER_TYPE type = GetScanControllerType(device);
        const int deep = IsDeepScan();
        ResetRecoveryController(type);
        // `ClearData` empties `scanNotes_`, so it runs before `NotePartitionTable` and the
        // per-volume notes, which would otherwise be wiped.
        ClearData();
        SetSearchKey("");
        // A quick scan reads the volumes the disk's table lists.
        if (!deep)
            NotePartitionTable(device);
        IRecoveryFilter* filter = KvUIFilter::instance()->GetFilter();
        KvUIDeviceData* model = KvUIDeviceData::instance();
        if (!deep && model->IsDiskStorage(device)) {
            std::list<IStorageDevice*> volumes;
            model->GetDiskVolumeStorage(device, volumes);
            {
                std::lock_guard hold(lock_);
                // Counts volumes not yet started. `UpdateProgress` sets the status idle at a
                // controller's finish only when this reaches 0. With three volumes, taking the
                // first leaves 2, so that volume's finish keeps the status running; the third
                // leaves 0 and its finish ends the scan.
                remainingVolumes_ = static_cast<int>(volumes.size());
            }
            bool first = true;
            bool scanned = false;
            for (IStorageDevice* volume : volumes) {
                {
                    std::lock_guard hold(lock_);
                    // `ClearData`, `FinishScan` or a stop seen at a controller's finish may zero
                    // the count from elsewhere, which ends the loop early.
                    if (remainingVolumes_ < 1)
                        break;
                    --remainingVolumes_;
                }
                if (!model->IsVolumeStorageSupported(volume))
                    continue;
                // Every supported volume after the first gets a new controller of the same type;
                // the previous one is kept in `earlierControllers_`, not released.
                if (!first)
                    NextVolumeController();
                first = false;
                filter->SetScanType(SCAN_TYPE_DELETED_ONLY);
                result = DoVolumeStorageScan(volume);
                scanned = true;
                NoteFailure(result, volume);
                // A failure together with a stop request ends the walk; a failure without one
                // moves on to the next volume.
                if (IsFailure(result) && GetStatus() == KV_STATUS_STOP_REQUESTED)
                    break;
            }
            // Unsupported volumes are skipped silently, so one note covers a drive where none
            // could be read, unless a stop explains it.
            if (!scanned && !stopSeen_)
                AddScanNote("no volume of the drive holds a file system a quick scan reads");
        } else {
            filter->SetScanType(deep ? SCAN_TYPE_DEEP : SCAN_TYPE_DELETED_ONLY);
            result = DoVolumeStorageScan(device);
            NoteFailure(result, device);
        }
        // Runs for a whole device and for a disk walk alike, including after a stop.
        NoteSourceLoss(device);
    }
    {
        std::lock_guard hold(lock_);
        // Cleared under `lock_` so that a later `ResetRecoveryController` or
        // `NextVolumeController` attaches no stale sink.
        restoreSink_ = nullptr;
    }
    FinishScan();
    CatchExeception::WriteLog("%s:%d end!\n", "DoScan", __LINE__);
    return result;
}

void KvUIScan::NoteFailure(RESULT_CODE result, IStorageDevice* volume) {
    // No note for success, for a volume never started, once a stop has been seen, or for a result
    // of the stopped kind. Since `AddScanNote` drops duplicates, the same failure on two volumes
    // yields one note.
    if (!IsFailure(result) || result == kVolumeNotStarted || stopSeen_ ||
        ResultKindOf(result) == kResultStopped)
        return;
    const CCollectedVolumeDeviceInfoStruct* info = KvUIDeviceData::GetStorageVolumeInfo(volume);
    AddScanNote(
        DescribeScanFailure(result, info != nullptr ? info->fileSystemType : FILE_SYSTEM_UNKNOWN)
            .words);
}

void KvUIScan::NotePartitionTable(IStorageDevice* device) {
    KvUIDeviceData* model = KvUIDeviceData::instance();
    // `device` may be a disk or one of its volumes; only a device of type `kStorageDeviceDisk` has
    // its table analysed.
    IStorageDevice* disk =
        model->IsDiskStorage(device) ? device : model->GetDiskStorageByVolumeStorage(device);
    if (disk == nullptr || disk->GetType() != kStorageDeviceDisk)
        return;
    std::list<PartitionEntry> entries;
    std::unique_ptr<IPartitionTableAnalyze> table(CreatePartitionTableAnalyze());
    table->AnalyzePartitionTable(disk, entries);
    if (const std::string note = table->Note(); !note.empty())
        AddScanNote(note);
}

void KvUIScan::NoteSourceLoss(IStorageDevice* device) {
    // A volume is a window on its disk, which remembers what failed.
    auto* base = dynamic_cast<CDescriptorDevice*>(device);
    if (base == nullptr) {
        base = dynamic_cast<CDescriptorDevice*>(
            KvUIDeviceData::instance()->GetDiskStorageByVolumeStorage(device));
    }
    if (base == nullptr)
        return;
    const int64_t gone = base->SectorsGoneAtEnd();
    if (gone > 0)
        AddScanNote(DescribeSectorsGone(base->GetTotalSectors(), gone));
    if (const size_t unreadable = base->Unreadable().Count(); unreadable > 0)
        AddScanNote(DescribeUnreadableSectors(unreadable));
}

void KvUIScan::AddScanNote(const std::string& note) {
    std::lock_guard hold(lock_);
    // A linear search keeps each note once, in order of first appearance.
    if (std::find(scanNotes_.begin(), scanNotes_.end(), note) == scanNotes_.end())
        scanNotes_.push_back(note);
}

std::vector<std::string> KvUIScan::GetScanNotes() {
    std::lock_guard hold(lock_);
    return scanNotes_;
}

// A 0 answer records `stopSeen_`, which `NoteFailure` and the no-volume note in `DoScan` check, so
// failures caused by a stop are not reported as faults.
int KvUIScan::Continued() {
    const int go = KvUIOperation::Continued();
    if (go == 0)
        stopSeen_ = true;
    return go;
}

// Builds the result listing from `replay` instead of a device. The callback makes one builder per
// volume name, cached in `byVolume`. A builder whose `Initialize` fails is still kept in
// `listingBuilders_` for release, but the callback answers null and leaves the slot empty, so a
// later call for that volume makes another.
void KvUIScan::ListWithoutDevice(bool restoring,
                                 const std::function<void(const BuilderFor&, IProgress*)>& replay) {
    std::lock_guard scan(scanLock_);
    ResetRecoveryController(RECOVERY_CONTROLLER_NONE);
    {
        std::lock_guard hold(lock_);
        // No device backs this listing, so `IsDeepScan` cannot switch to deep on its own.
        savedDevice_ = nullptr;
        endReported_ = false;
        withoutDevice_ = true;
    }
    SetNeedUIUpdate(0);
    ClearData();
    SetSearchKey("");
    // Running while the replay feeds nodes; `FinishScan` sets it back to idle.
    SetStatus(KV_STATUS_RUNNING);
    IRecoveryFilter* filter = KvUIFilter::instance()->GetFilter();
    // The files are let through as the scan that made the result let them,
    // whatever the last scan of this run was.
    filter->SetScanType(restoring ? SCAN_TYPE_DEEP : SCAN_TYPE_DELETED_ONLY);
    std::map<std::string, IDirecotryTreeBuilder*> byVolume;
    replay(
        [&](const std::string& volumeName) -> IDirecotryTreeBuilder* {
            // A reference into the map, so the assignment below caches the builder for later
            // calls.
            IDirecotryTreeBuilder*& builder = byVolume[volumeName];
            if (builder != nullptr)
                return builder;
            IDirecotryTreeBuilder* made = CreateTreeBuilder(restoring);
            if (made == nullptr)
                return nullptr;
            {
                std::lock_guard hold(lock_);
                listingBuilders_.push_back(made);
            }
            if (made->Initialize(volumeName.c_str(), this, filter))
                builder = made;
            return builder;
        },
        this);
    FinishScan();
}

bool KvUIScan::IsWithoutDevice() {
    std::lock_guard hold(lock_);
    return withoutDevice_;
}

void KvUIScan::ReleaseListingBuilders() {
    // Takes no lock itself; the destructor, `ResetRecoveryController` and `ForgetResults` call it
    // with `lock_` held.
    for (IDirecotryTreeBuilder* builder : listingBuilders_)
        builder->Release();
    listingBuilders_.clear();
}

void KvUIScan::FinishScan() {
    bool reported = false;
    {
        std::lock_guard hold(lock_);
        remainingVolumes_ = 0;
        // True when `UpdateProgress` already set idle and notified at a controller's finish, and
        // the status is still idle; only then is the second notification skipped.
        reported = endReported_ && GetStatus() == KV_STATUS_IDLE;
        SetStatus(KV_STATUS_IDLE);
        SetNeedUIUpdate(1);
    }
    if (!reported)
        KvNotifyUIUpdateData(1);
}

RESULT_CODE KvUIScan::DoVolumeStorageScan(IStorageDevice* device) {
    IRecoveryController* controller = GetRecoveryController();
    // `kVolumeNotStarted` is returned when there is no device or controller, or when a stop was
    // already asked; `NoteFailure` ignores that code.
    if (device == nullptr || controller == nullptr || !Continued())
        return kVolumeNotStarted;
    SetStatus(KV_STATUS_RUNNING);
    // The controller is initialised with the shared filter, whose scan type the caller set just
    // before.
    controller->Initialize(KvUIFilter::instance()->GetFilter());
    if (CCollectedVolumeDeviceInfoStruct* info =
            KvUIDeviceData::instance()->GetVolumeInfo(device)) {
        int remaining = 0;
        {
            std::lock_guard hold(lock_);
            // Copied under `lock_` so the log line is written without holding it.
            remaining = remainingVolumes_;
        }
        CatchExeception::WriteLog("scanning volume %s (%d more to scan)\n", info->volumeName,
                                  remaining);
    }
    // This object serves as two of the controller's callback targets: progress and found nodes.
    return controller->StartDataRecovery(device, this, this);
}

// Releases the current and earlier controllers and the listing builders, and drops the loaded
// sink, before making the controller for `type`. The restore sink is attached only to types up to
// `RECOVERY_CONTROLLER_PARTITION`.
void KvUIScan::ResetRecoveryController(_RECOVERY_CONTROLLER_TYPE type) {
    std::lock_guard hold(lock_);
    if (controller_ != nullptr)
        controller_->Release();
    controller_ = nullptr;
    for (IRecoveryController* earlier : earlierControllers_)
        earlier->Release();
    earlierControllers_.clear();
    // The listed nodes go before the saved partitions, as a controller's do.
    ReleaseListingBuilders();
    withoutDevice_ = false;
    loadedSink_.reset();
    // A new scan of the loaded image keeps it.
    if (loadedDevice_.get() != savedDevice_)
        loadedDevice_.reset();
    controller_ = CreateRecoveryController(type, treeSetupPause_);
    if (controller_ != nullptr && restoreSink_ != nullptr && type <= RECOVERY_CONTROLLER_PARTITION)
        controller_->SetRestoreScanSink(restoreSink_);
}

void KvUIScan::NextVolumeController() {
    std::lock_guard hold(lock_);
    if (controller_ == nullptr)
        return;
    IRecoveryController* next = CreateRecoveryController(controller_->thisType(), treeSetupPause_);
    // When no new controller can be made, the current one is reused for the next volume.
    if (next == nullptr)
        return;
    if (restoreSink_ != nullptr)
        next->SetRestoreScanSink(restoreSink_);
    earlierControllers_.push_back(controller_);
    controller_ = next;
}

void KvUIScan::SetTreeSetupPause(std::chrono::milliseconds pause) {
    std::lock_guard hold(lock_);
    treeSetupPause_ = pause;
}

void KvUIScan::SetDeepScan(int deep) {
    std::lock_guard hold(lock_);
    deepScan_ = deep;
}

int KvUIScan::IsDeepScan() {
    std::lock_guard hold(lock_);
    // Only a quick scan of a volume (not a disk) is checked. An unknown file system sets
    // `deepScan_` to 1, and it stays 1 until `SetDeepScan` changes it.
    if (deepScan_ == 0 && savedDevice_ != nullptr &&
        !KvUIDeviceData::instance()->IsDiskStorage(savedDevice_)) {
        const CCollectedVolumeDeviceInfoStruct* info =
            KvUIDeviceData::GetStorageVolumeInfo(savedDevice_);
        deepScan_ = info != nullptr && info->fileSystemType == FILE_SYSTEM_UNKNOWN ? 1 : 0;
    }
    return deepScan_;
}

_RECOVERY_CONTROLLER_TYPE KvUIScan::GetScanControllerType(IStorageDevice* device) {
    if (device == nullptr)
        return RECOVERY_CONTROLLER_NONE;
    if (IsDeepScan() == 1) {
        // Deep scans use the partition controller for disks and the complete one for volumes;
        // quick scans always use the deleted-file controller.
        return KvUIDeviceData::instance()->IsDiskStorage(device) ? RECOVERY_CONTROLLER_PARTITION
                                                                 : RECOVERY_CONTROLLER_COMPLETE;
    }
    return RECOVERY_CONTROLLER_DELETED;
}

void KvUIScan::SaveScanSorage(IStorageDevice* device) {
    std::lock_guard hold(lock_);
    savedDevice_ = device;
}

IStorageDevice* KvUIScan::GetSavedStorage() {
    std::lock_guard hold(lock_);
    return savedDevice_;
}

IRecoveryController* KvUIScan::GetRecoveryController() {
    std::lock_guard hold(lock_);
    return controller_;
}

// Resets the counters and indexes, releases the copy-out objects, clears the notes and restarts
// the working clock; controllers and builders are left alone.
void KvUIScan::ClearData() {
    std::lock_guard hold(lock_);
    remainingVolumes_ = 0;
    StartWorkingClock();
    fileCount_ = 0;
    foundCount_ = 0;
    totalSize_ = 0;
    recoveryCount_ = 0;
    for (auto& [root, recovery] : dataRecoveries_)
        recovery->Release();
    dataRecoveries_.clear();
    fileSystemRoots_.clear();
    created_.clear();
    modified_.clear();
    types_.clear();
    newPathNodes_.clear();
    allDirectories_.clear();
    nodeObjects_.clear();
    scanNotes_.clear();
    SetProgressInfo(_PROGRESS_INFO{});
}

void KvUIScan::ForgetResults() {
    // Waits for a running scan or listing through `scanLock_`. `ClearData` takes `lock_` itself,
    // so `lock_` is taken only after it returns.
    std::lock_guard scan(scanLock_);
    ClearData();
    std::lock_guard hold(lock_);
    if (controller_ != nullptr)
        controller_->Release();
    controller_ = nullptr;
    for (IRecoveryController* earlier : earlierControllers_)
        earlier->Release();
    earlierControllers_.clear();
    ReleaseListingBuilders();
    withoutDevice_ = false;
    loadedSink_.reset();
    loadedDevice_.reset();
    savedDevice_ = nullptr;
}

// Takes ownership of a loaded result's sink and device. `ResetRecoveryController` drops the sink
// and keeps the device only while it is the saved device.
void KvUIScan::KeepLoadedResult(std::unique_ptr<RestoreScanSink> sink,
                                std::unique_ptr<IStorageDevice> device) {
    std::lock_guard hold(lock_);
    loadedSink_ = std::move(sink);
    loadedDevice_ = std::move(device);
}

void KvUIScan::ReCalTotalSize() {
    std::lock_guard hold(lock_);
    uint64_t total = 0;
    // Sums only nodes currently shown; `types_` holds files alone, since `ShowNodes` files
    // directories elsewhere.
    for (const auto& [category, nodes] : types_) {
        for (IFileNode* node : nodes) {
            if (node->IsNodeShow())
                total += static_cast<uint64_t>(node->GetFileSize());
        }
    }
    totalSize_ = total;
}

void KvUIScan::ReleaseDataRecovery() {
    std::lock_guard hold(lock_);
    for (auto& [root, recovery] : dataRecoveries_)
        recovery->Release();
    dataRecoveries_.clear();
}

void KvUIScan::SetOztRsf(int flag) {
    std::lock_guard hold(lock_);
    oztResult_ = flag;
}

int KvUIScan::IsOztRsf() {
    std::lock_guard hold(lock_);
    return oztResult_;
}

void KvUIScan::SetDmgRsf(int flag) {
    std::lock_guard hold(lock_);
    dmgResult_ = flag;
}

uint64_t KvUIScan::GetScanFileCnt() {
    std::lock_guard hold(lock_);
    return fileCount_;
}

uint64_t KvUIScan::GetFoundFileCnt() {
    std::lock_guard hold(lock_);
    // When idle, the indexed count alone. While running, the larger of it and `foundCount_`
    // clamped at 0: for example, 10 indexed and 50 found gives 50, and 10 indexed with −3 found
    // gives 10.
    if (GetStatus() == KV_STATUS_IDLE)
        return fileCount_;
    return std::max<uint64_t>(fileCount_, static_cast<uint64_t>(std::max<int64_t>(0, foundCount_)));
}

void KvUIScan::CountFound(int64_t change) {
    // The change may be negative; this method takes no lock itself.
    foundCount_ += change;
}

uint64_t KvUIScan::GetScanFileSize() {
    std::lock_guard hold(lock_);
    return totalSize_;
}

void KvUIScan::SetCurrentScanRecoveryCnt(int count) {
    std::lock_guard hold(lock_);
    recoveryCount_ = count;
}

int KvUIScan::GetCurrentScanRecoveryCnt() {
    std::lock_guard hold(lock_);
    return recoveryCount_;
}

bool KvUIScan::AcquireResults() {
    std::lock_guard hold(lock_);
    // Refused unless idle. Each success must be paired with `ReleaseResults`, and while any user
    // is held `BeginScanRequest` answers false.
    if (GetStatus() != KV_STATUS_IDLE)
        return false;
    ++resultUsers_;
    return true;
}

bool KvUIScan::BeginScanRequest() {
    std::lock_guard hold(lock_);
    if (resultUsers_ > 0)
        return false;
    // A leftover stop request is turned back to idle first; the move from idle to running then
    // tells whether a scan may start.
    ExchangeStatus(KV_STATUS_STOP_REQUESTED, KV_STATUS_IDLE);
    return ExchangeStatus(KV_STATUS_IDLE, KV_STATUS_RUNNING);
}

void KvUIScan::ReleaseResults() {
    std::lock_guard hold(lock_);
    // Extra releases leave the count at 0 rather than wrapping.
    if (resultUsers_ > 0)
        --resultUsers_;
}

int KvUIScan::ResultUsers() {
    std::lock_guard hold(lock_);
    return resultUsers_;
}

KvUIScan::TypeIndex KvUIScan::GetTypeMap() {
    std::lock_guard hold(lock_);
    return types_;
}

KvUIScan::DateIndex KvUIScan::GetCreateTimeMap() {
    std::lock_guard hold(lock_);
    return created_;
}

KvUIScan::DateIndex KvUIScan::GetModifyTimeMap() {
    std::lock_guard hold(lock_);
    return modified_;
}

KvUIScan::TypeIndex KvUIScan::GetTypeMapFrom(const std::map<unsigned int, size_t>& from) {
    std::lock_guard hold(lock_);
    TypeIndex tails;
    for (const auto& [category, files] : types_) {
        auto start = from.find(category);
        // `from` gives how many files of each category the caller already has. A missing category
        // gives the whole list, and a count past the end gives none. With 10 files and `from`
        // holding 7 for that category, the last 3 are returned.
        const size_t at = start != from.end() ? std::min(start->second, files.size()) : 0;
        tails[category].assign(files.begin() + static_cast<std::ptrdiff_t>(at), files.end());
    }
    return tails;
}

KvUIScan::DateIndex KvUIScan::GetDateMapFrom(bool created, const std::map<int, size_t>& from) {
    std::lock_guard hold(lock_);
    DateIndex tails;
    for (const auto& [year, months] : created ? created_ : modified_) {
        for (const auto& [month, files] : months) {
            // Months are keyed as `year * 100 + month`, so month 7 of year Y is looked up as
            // Y*100+7.
            auto start = from.find(year * 100 + month);
            const size_t at = start != from.end() ? std::min(start->second, files.size()) : 0;
            tails[year][month].assign(files.begin() + static_cast<std::ptrdiff_t>(at), files.end());
        }
    }
    return tails;
}

std::vector<IFileNode*> KvUIScan::GetFileSystemNode() {
    std::lock_guard hold(lock_);
    return fileSystemRoots_;
}

std::vector<IFileNode*> KvUIScan::KvGetNewPathNode() {
    std::lock_guard hold(lock_);
    std::vector<IFileNode*> taken;
    // The swap hands over the pending nodes and empties the list, so each node is returned once.
    taken.swap(newPathNodes_);
    return taken;
}

std::vector<IFileNode*> KvUIScan::KvGetAllPathNode() {
    std::lock_guard hold(lock_);
    std::vector<IFileNode*> all = fileSystemRoots_;
    // Roots come first, then directories in the order they arrived.
    all.insert(all.end(), allDirectories_.begin(), allDirectories_.end());
    return all;
}

void* KvUIScan::KvGetFileNode(IFileNode* node) {
    std::lock_guard hold(lock_);
    auto found = nodeObjects_.find(node);
    return found != nodeObjects_.end() ? found->second : nullptr;
}

void KvUIScan::KvSetFileNode(IFileNode* node, void* object) {
    // Null arguments are ignored; a node's earlier object is replaced.
    if (node == nullptr || object == nullptr)
        return;
    std::lock_guard hold(lock_);
    nodeObjects_[node] = object;
}

void KvUIScan::KvResetFileNode() {
    std::lock_guard hold(lock_);
    nodeObjects_.clear();
}

IDataRecovery* KvUIScan::GetFileNodeDataRecover(IFileNode* node) {
    // The copy-out object is keyed by the node's top folder, found before `lock_` is taken.
    IFileNode* root = TopOf(node);
    if (root == nullptr)
        return nullptr;
    std::lock_guard hold(lock_);
    auto found = dataRecoveries_.find(root);
    return found != dataRecoveries_.end() ? found->second : nullptr;
}

int KvUIScan::FindRemoveData(IFileNode* node) {
    return node != nullptr && node->IsDirectory() ? 1 : 0;
}

std::string KvUIScan::GetNodeExt(IFileNode* node) {
    const char* name = node != nullptr ? node->GetFileName() : nullptr;
    if (name == nullptr)
        return {};
    const std::string text(name);
    // Uses the last dot, so "archive.tar.gz" gives "gz" and "Photo.JPG" gives "jpg"; no dot or a
    // trailing dot gives an empty string. Only ASCII capitals are lowered.
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = text.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

void KvUIScan::UnselectAllNodes() {
    for (IFileNode* root : GetFileSystemNode())
        root->SetCheck(CHECK_STATUS_UNCHECKED);
}

void KvUIScan::DoSearch(std::vector<IFileNode*>& result) {
    result.clear();
    const std::string key = GetSearchKey();
    const bool desktopMode = KvUIPublic::IsDesktopMode();
    // Works on a copy of the type index. Every indexed node is shown or hidden by the match, and
    // matching files are returned.
    for (const auto& [category, nodes] : GetTypeMap()) {
        for (IFileNode* node : nodes) {
            const bool match = KvUIPublic::IsStringInFileNode(key.c_str(), node, desktopMode);
            node->ShowNode(match ? 1 : 0);
            if (match && !node->IsDirectory())
                result.push_back(node);
        }
    }
}

void KvUIScan::SetSearchKey(const char* key) {
    // A null key leaves the previous key in place.
    if (key == nullptr)
        return;
    std::lock_guard hold(lock_);
    searchKey_ = key;
}

std::string KvUIScan::GetSearchKey() {
    std::lock_guard hold(lock_);
    return searchKey_;
}

void KvUIScan::SetSearching(int searching) {
    std::lock_guard hold(lock_);
    searching_ = searching;
}

int KvUIScan::IsSearching() {
    std::lock_guard hold(lock_);
    return searching_;
}

void KvUIScan::SetScanType(int view) {
    std::lock_guard hold(lock_);
    viewType_ = view;
}

int KvUIScan::GetScanType() {
    std::lock_guard hold(lock_);
    return viewType_;
}

int KvUIScan::UpdateProgress(_PROGRESS_INFO* info) {
    if (info == nullptr)
        return 0;
    // The remaining time follows the rate of the counted walk from its start.
    if (info->state == PROGRESS_STATE_FIRST)
        StartWorkingClock();
    SetProgressInfo(*info);
    // The text is copied up to the buffer's size, so a missing terminator cannot run past it.
    if (info->text[0] != '\0')
        AddScanNote(std::string(info->text, strnlen(info->text, sizeof(info->text))));
    if (info->state == PROGRESS_STATE_FINISHED) {
        {
            std::lock_guard hold(lock_);
            // At a controller's finish, the status goes idle only when no volumes remain or a stop
            // was asked; `endReported_` then lets `FinishScan` skip a second notification.
            if (remainingVolumes_ <= 0 || GetStatus() == KV_STATUS_STOP_REQUESTED) {
                remainingVolumes_ = 0;
                SetStatus(KV_STATUS_IDLE);
                endReported_ = true;
            }
        }
        KvNotifyUIUpdateData(1);
    }
    MarkReport();
    SetNeedUIUpdate(1);
    return 0;
}

int KvUIScan::IsOpTreeFinished() {
    std::lock_guard hold(lock_);
    return treeFinished_;
}

void KvUIScan::SetOpTreeFinished(int finished) {
    {
        std::lock_guard hold(lock_);
        treeFinished_ = finished;
    }
    // The tree-finished notice is sent only for a non-zero value, outside `lock_`.
    if (finished)
        KvScanUpdates::instance()->TreeFinished();
}

// Directories go to `allDirectories_` and the pending path list. Files go into both date indexes
// and the type index, and their sizes are added to the total. The file count is added once per
// batch, and null entries are skipped.
void KvUIScan::ShowNodes(IFileNode** nodes, unsigned int count, int /*lost*/) {
    if (nodes == nullptr || count == 0)
        return;
    IRecoveryFilter* filter = KvUIFilter::instance()->GetFilter();
    uint64_t files = 0;
    for (unsigned int i = 0; i < count; ++i) {
        IFileNode* node = nodes[i];
        if (node == nullptr)
            continue;
        // Taken per node, so that the interface's queries interleave with a long batch.
        std::lock_guard hold(lock_);
        if (node->IsDirectory()) {
            allDirectories_.push_back(node);
            newPathNodes_.push_back(node);
            continue;
        }
        FileByDate(created_, node, node->GetCreationTime());
        FileByDate(modified_, node, node->GetModificationTime());
        types_[filter->GetNodeFileType(node)].push_back(node);
        totalSize_ += static_cast<uint64_t>(node->GetFileSize());
        ++files;
    }
    {
        std::lock_guard hold(lock_);
        fileCount_ += files;
    }
    SetNeedUIUpdate(1);
    // Each batch notifies with 0; the end of a scan notifies with 1.
    KvNotifyUIUpdateData(0);
}

void KvUIScan::ShowFilesystemNode(IFilesystemNode* root) {
    if (root == nullptr)
        return;
    // Only directory roots are kept.
    if (!root->IsDirectory())
        return;
    {
        std::lock_guard hold(lock_);
        // Only the deleted-file controller hands out copy-out objects here; one for this root's
        // searcher type replaces and releases any object stored earlier for the same root.
        if (controller_ != nullptr && controller_->thisType() == RECOVERY_CONTROLLER_DELETED) {
            IDataRecovery* recovery = controller_->GetDataRecovery(root->GetSearcheType());
            auto found = dataRecoveries_.find(root);
            if (found != dataRecoveries_.end()) {
                found->second->Release();
                dataRecoveries_.erase(found);
            }
            if (recovery != nullptr)
                dataRecoveries_[root] = recovery;
        }
        // Roots are appended on every call, even when the same root arrives again.
        fileSystemRoots_.push_back(root);
        newPathNodes_.push_back(root);
    }
    SetNeedUIUpdate(1);
}
