#include "HFSPlusQuickSearcher.h"

#include <algorithm>
#include <new>
#include <string>

#include "DirectoryTreeBuilder.h"
#include "HFSPlusBTreeOptions.h"
#include "HFSPlusFormat.h"
#include "HFSPlusProgress.h"
#include "HFSPlusResult.h"
#include "HFSPlusVolume.h"
#include "Progress.h"
#include "StorageDevice.h"

namespace {

bool CatalogRebuilt(CHFSPlusVolume& volume) {
    return volume.GetCatalogTree() != nullptr && volume.GetCatalogTree()->IsPartial();
}

// The volume as its alternate header, 1024 bytes before the device's end,
// describes it; none when that header is no HFS+ header or opens no catalog.
std::shared_ptr<CHFSPlusVolume> OpenThroughAlternateHeader(IStorageDevice* device,
                                                           IProgress* progress) {
    const uint64_t sectorSize = device->GetSectorSize() != 0 ? device->GetSectorSize() : 512;
    const uint64_t bytes =
        static_cast<uint64_t>(std::max<int64_t>(device->GetTotalSectors(), 0)) * sectorSize;
    if (bytes < 2 * CHFSPlusVolume::kHeaderOffset + sizeof(HFSPlusVolumeHeader))
        return nullptr;
    const uint64_t at = bytes - CHFSPlusVolume::kHeaderOffset;
    std::shared_ptr<CHFSPlusVolume> alternate(new (std::nothrow) CHFSPlusVolume(device, false, at));
    if (!alternate || IsFailure(alternate->GetLastError()) || alternate->GetHeader() == nullptr ||
        CatalogRebuilt(*alternate)) {
        return nullptr;
    }
    const uint16_t signature = alternate->GetHeader()->signature;
    if (signature != kHFSPlusSigWord && signature != kHFSXSigWord)
        return nullptr;
    ReportScanNote(progress, 100, 0, ScanNote::kReadThroughBackup,
                   "the HFS+ volume header does not place a sound catalog; the volume is read "
                   "through its alternate header at sector " +
                       std::to_string(at / sectorSize));
    return alternate;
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
    // A header that opens no catalog, or only one rebuilt from what nodes
    // are left, gives way to the alternate header where that opens a sound one.
    if ((IsFailure(volume->GetLastError()) &&
         ResultKindOf(volume->GetLastError()) != kResultOutOfMemory) ||
        CatalogRebuilt(*volume)) {
        if (auto alternate = OpenThroughAlternateHeader(device, progress))
            volume = std::move(alternate);
    }
    if (IsFailure(volume->GetLastError()))
        return volume->GetLastError();
    holder_ = CHFSPlusPrivateData(volume);
    blockSize_ = volume->GetBlockSize();

    builder_->AddSearcherInfo(SEARCHER_HFSPLUS, kHFSRootFolderID);
    const RESULT_CODE listed = volume->QuickSearchFiles(builder_, &adapter);
    builder_->FlashBuild(SEARCHER_HFSPLUS);
    // A listing that failed or was stopped is not a finished search.
    if (IsFailure(listed) && adapter.GetRecord() != nullptr)
        adapter.GetRecord()->result = listed;
    return listed;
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
