#include "HFSPlusQuickSearcher.h"

#include <algorithm>
#include <new>
#include <string>

#include "DirectoryTreeBuilder.h"
#include "HFSPlusBTreeOptions.h"
#include "HFSPlusFileNode.h"
#include "HFSPlusFormat.h"
#include "HFSPlusProgress.h"
#include "HFSPlusResult.h"
#include "HFSPlusVolume.h"
#include "HFSPlusVolumeHeader.h"
#include "Progress.h"
#include "StorageDevice.h"

namespace {

bool CatalogRebuilt(CHFSPlusVolume& volume) {
    return volume.GetCatalogTree() != nullptr && volume.GetCatalogTree()->IsPartial();
}

uint64_t SectorSizeOf(IStorageDevice* device) {
    return device->GetSectorSize() != 0 ? device->GetSectorSize() : 512;
}

// Where the alternate header lies: 1024 bytes before the device's end; 0
// when the device is too small to hold two.
uint64_t AlternateHeaderOffset(IStorageDevice* device) {
    const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(device->GetTotalSectors(), 0)) *
                           SectorSizeOf(device);
    if (bytes < 2 * CHFSPlusVolume::kHeaderOffset + sizeof(HFSPlusVolumeHeader))
        return 0;
    return bytes - CHFSPlusVolume::kHeaderOffset;
}

// The volume as its alternate header describes it; none when that header
// is no HFS+ header, opens no catalog, or (`sound`) only one rebuilt.
std::shared_ptr<CHFSPlusVolume> OpenThroughAlternateHeader(IStorageDevice* device, bool sound) {
    const uint64_t at = AlternateHeaderOffset(device);
    if (at == 0)
        return nullptr;
    std::shared_ptr<CHFSPlusVolume> alternate(new (std::nothrow) CHFSPlusVolume(device, false, at));
    if (!alternate || IsFailure(alternate->GetLastError()) || alternate->GetHeader() == nullptr ||
        (sound && CatalogRebuilt(*alternate))) {
        return nullptr;
    }
    if (!IsSoundHFSPlusVolumeHeader(*alternate->GetHeader()))
        return nullptr;
    return alternate;
}

// Why nothing of the volume can be listed, in words.
std::string WhyUnlisted(CHFSPlusVolume& volume, IStorageDevice* device) {
    const uint64_t sectorSize = SectorSizeOf(device);
    const std::string alternate = std::to_string(AlternateHeaderOffset(device) / sectorSize);
    if (volume.HeaderUnreadable()) {
        return "HFS+ volume header (sector " +
               std::to_string(CHFSPlusVolume::kHeaderOffset / sectorSize) +
               ") could not be read, nor its alternate header (sector " + alternate +
               "); nothing of the volume can be listed";
    }
    return volume.WhyCatalogUnlisted();
}

}  // namespace

RESULT_CODE CHFSPlusQuickFileSystemSearchController::QuickSearchFiles(IStorageDevice* device,
                                                                      IProgress* progress) {
    device_ = device;
    progress_ = progress;
    // Its destruction reports the end, whatever the outcome.
    CHFSPlusQuickFileSystemSearchProgress adapter(progress, false);
    if (device == nullptr)
        return HFS_FAILURE(kResultBadArgument);
    if (builder_ == nullptr)
        return HFS_FAILURE(kResultNotInitialised);

    std::shared_ptr<CHFSPlusVolume> volume(new (std::nothrow) CHFSPlusVolume(device, false));
    if (!volume)
        return HFS_FAILURE(kResultOutOfMemory);
    // A header that cannot be read, that fails its checks, that opens no
    // catalog, or only one rebuilt from what nodes are left, gives way to the
    // alternate header where that opens a sound one.
    const bool opened = IsSuccess(volume->GetLastError());
    const bool headerSound =
        volume->GetHeader() != nullptr && IsSoundHFSPlusVolumeHeader(*volume->GetHeader());
    if ((!opened && ResultKindOf(volume->GetLastError()) != kResultOutOfMemory) || !headerSound ||
        CatalogRebuilt(*volume)) {
        if (auto alternate = OpenThroughAlternateHeader(device, opened)) {
            const std::string header =
                "HFS+ volume header (sector " +
                std::to_string(CHFSPlusVolume::kHeaderOffset / SectorSizeOf(device)) + ")";
            const std::string where =
                "the volume is read through its alternate header at sector " +
                std::to_string(AlternateHeaderOffset(device) / SectorSizeOf(device));
            if (volume->HeaderUnreadable()) {
                adapter.NoteNotRead(header + " could not be read; " + where);
            } else if (!headerSound) {
                ReportScanNote(progress, 100, 0, ScanNote::kReadThroughBackup,
                               header + " is damaged; " + where);
            } else {
                ReportScanNote(progress, 100, 0, ScanNote::kReadThroughBackup,
                               "the HFS+ volume header does not place a sound catalog; " + where);
            }
            volume = std::move(alternate);
        }
    }
    if (IsFailure(volume->GetLastError()) && volume->GetHeader() != nullptr) {
        auto nodes = volume->JournalledCatalogNodes(&adapter);
        if (!nodes.empty())
            return ListJournalledCatalog(volume, std::move(nodes), adapter);
    }
    if (IsFailure(volume->GetLastError())) {
        if (ResultKindOf(volume->GetLastError()) == kResultOutOfMemory)
            return volume->GetLastError();
        // What failed is named in words; the complete scan may find more.
        volume->TellDamage(&adapter);
        adapter.NoteNotRead(WhyUnlisted(*volume, device));
        const RESULT_CODE unlisted = HFS_QUIET_FAILURE(kResultVolumeUnreadable);
        if (adapter.GetRecord() != nullptr)
            adapter.GetRecord()->result = unlisted;
        return unlisted;
    }
    holder_ = CHFSPlusPrivateData(volume);
    blockSize_ = volume->GetBlockSize();

    builder_->AddSearcherInfo(SEARCHER_HFSPLUS, kHFSRootFolderID);
    RESULT_CODE listed = volume->QuickSearchFiles(builder_, &adapter);
    builder_->FlashBuild(SEARCHER_HFSPLUS);
    // A catalog that opened but whose leaves could not be read or made no
    // sense: the volume could not be read, in words, not a bare code.
    const uint32_t kind = ResultKindOf(listed);
    if (IsFailure(listed) && kind != kResultStopped && kind != kResultOutOfMemory) {
        adapter.NoteNotRead(WhyUnlisted(*volume, device));
        listed = HFS_QUIET_FAILURE(kResultVolumeUnreadable);
    }
    // A listing that failed or was stopped is not a finished search.
    if (IsFailure(listed) && adapter.GetRecord() != nullptr)
        adapter.GetRecord()->result = listed;
    return listed;
}

// A volume whose catalog is lost past rebuilding, with a journal: what the
// journal's copies of catalog leaves hold is listed, in place of nothing.
RESULT_CODE CHFSPlusQuickFileSystemSearchController::ListJournalledCatalog(
    const std::shared_ptr<CHFSPlusVolume>& volume,
    std::vector<std::unique_ptr<CHFSPlusFileNode>> nodes,
    CHFSPlusQuickFileSystemSearchProgress& adapter) {
    holder_ = CHFSPlusPrivateData(volume);
    blockSize_ = volume->GetBlockSize();
    builder_->AddSearcherInfo(SEARCHER_HFSPLUS, kHFSRootFolderID);
    size_t listed = 0;
    for (auto& node : nodes) {
        if (builder_->AddNode(node.get(), SEARCHER_HFSPLUS)) {
            node.release();  // the builder's now
            ++listed;
        }
    }
    builder_->FlashBuild(SEARCHER_HFSPLUS);
    volume->TellDamage(&adapter);
    adapter.NoteNotRead(volume->ListedFromJournalNote(listed));
    if (adapter.Continued() != 0)
        return kResultSuccess;
    if (adapter.GetRecord() != nullptr)
        adapter.GetRecord()->result = HFS_FAILURE(kResultStopped);
    return HFS_FAILURE(kResultStopped);
}

int CHFSPlusQuickFileSystemSearchController::GetSearchedPartitionInfo(
    CSearchedPartitionInfo** records, int capacity) {
    if (capacity < 1 || records == nullptr)
        return 1;
    if (device_ == nullptr || holder_.GetVolume() == nullptr)
        return 0;
    const uint32_t sectorSize = device_->GetSectorSize();
    auto* record = new (std::nothrow) CHFSPlusSearchedPartitionInfo(sectorSize, holder_);
    if (record == nullptr)
        return 0;
    record->fileSystemType = FILE_SYSTEM_HFSPLUS;
    record->sectorsPerCluster = record->sectorSize != 0 ? blockSize_ / record->sectorSize : 0;
    record->firstDataSector = 0;
    record->startSector = 0;
    record->SetTotalSectors(static_cast<uint64_t>(device_->GetTotalSectors()));
    record->partitionIndex = 0;
    records[0] = record;
    return 1;
}

IQuickFileSystemSearchController* CreateHFSPlusQuickSearcher() {
    return new (std::nothrow) CHFSPlusQuickFileSystemSearchController();
}
