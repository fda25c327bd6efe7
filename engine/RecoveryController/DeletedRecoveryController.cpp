#include "DeletedRecoveryController.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "BoundDataRecovery.h"
#include "ControllerFailure.h"
#include "DirectoryTreeBuilder.h"
#include "FileSystemSearcher.h"
#include "Progress.h"
#include "RestoreScanSink.h"
#include "ScanProgress.h"
#include "SearcherFactories.h"
#include "SectorReads.h"
#include "StorageDevice.h"
#include "StorageDeviceData.h"

namespace {

// The file system volume recognition recorded for the device, if any.
bool VolumeFileSystem(IStorageDevice* device, enumFILE_SYSTEM_TYPE& type) {
    const CCollectedVolumeDeviceInfoStruct* volume = VolumeRecordOf(device->GetPrivateData());
    if (volume == nullptr)
        return false;
    type = static_cast<enumFILE_SYSTEM_TYPE>(volume->fileSystemType);
    return true;
}

// Where the volume starts on its disk; 0 for a whole medium.
int64_t VolumeStart(IStorageDevice* device) {
    if (const CCollectedVolumeDeviceInfoStruct* volume = VolumeRecordOf(device->GetPrivateData()))
        return volume->startSector;
    if (const auto* partition = PartitionRecordOf(device->GetPrivateData()))
        return partition->startSector;
    return 0;
}

// Where the file systems keep what names them: boot sectors and the
// backups near them, the HFS+ volume header, and at the volume's end the NTFS
// backup boot sector and the HFS+ alternate header.
constexpr int64_t kLeadingBootSectors = 24;
constexpr int64_t kTrailingBootBytes = 1024;

// No file system was recognised: the first sector of the volume's boot area
// that could not be read, -1 when all of it reads and names none.
int64_t FirstUnreadableBootSector(IStorageDevice* device) {
    const uint32_t sectorSize = device->GetSectorSize();
    const int64_t total = device->GetTotalSectors();
    if (!IsValidSectorSize(sectorSize) || total <= 0)
        return -1;
    const int64_t leading = std::min(kLeadingBootSectors, total);
    const int64_t trailing =
        std::min(total - leading, std::max<int64_t>(1, kTrailingBootBytes / sectorSize));
    std::vector<uint8_t> sectors(size_t(std::max(leading, trailing)) * sectorSize);
    for (const auto& [first, count] :
         {std::pair{int64_t{0}, leading}, std::pair{total - trailing, trailing}}) {
        if (count <= 0)
            continue;
        const std::vector<int64_t> unreadable =
            ReadKeepingReadableSectors(*device, sectors.data(), first, count);
        if (!unreadable.empty())
            return unreadable.front();
    }
    return -1;
}

}  // namespace

CDeletedRecoveryController::~CDeletedRecoveryController() {
    if (m_pBuilder != nullptr)
        m_pBuilder->Release();
    delete m_pSearcher;
}

bool CDeletedRecoveryController::Initialize(IRecoveryFilter* filter) {
    if (filter == nullptr)
        return false;
    m_pFilter = filter;
    return true;
}

RESULT_CODE CDeletedRecoveryController::StartDataRecovery(IStorageDevice* device, IProgress* sink,
                                                          IDrirectoryTree* tree) {
    if (sink == nullptr)
        return ControllerFailure(__LINE__, kResultFailed);
    CScanProgress progress(sink, device != nullptr ? VolumeStart(device) : 0);
    // Whatever happens, the caller learns that the scan is over.
    auto fail = [&progress](RESULT_CODE code) {
        progress.FinishUnlessFinished(code);
        return code;
    };
    if (device == nullptr || tree == nullptr)
        return fail(ControllerFailure(__LINE__, kResultFailed));

    progress.Report(PROGRESS_STATE_RUNNING, 1, 0);
    if (device->GetType() == kStorageDeviceDisk) {
        return fail(ControllerFailure(__LINE__, kResultQuickScanOfWholeDisk));
    }

    m_pDevice = device;
    if (m_pBuilder != nullptr)
        m_pBuilder->Release();
    delete m_pSearcher;
    m_pSearcher = nullptr;
    m_pBuilder = CreateTreeBuilder(false, m_treeSetupPause);
    if (m_pBuilder == nullptr)
        return fail(ControllerFailure(__LINE__, kResultOutOfMemory));
    if (!m_pBuilder->Initialize(GetDeviceDescription(device).c_str(), tree, m_pFilter)) {
        return fail(ControllerFailure(__LINE__, kResultFailed));
    }

    enumFILE_SYSTEM_TYPE fileSystem = FILE_SYSTEM_UNKNOWN;
    if (VolumeFileSystem(device, fileSystem)) {
        const auto& quick = RegisteredSearcherFactories().quick;
        const auto factory = quick.find(fileSystem);
        if (factory != quick.end() && factory->second)
            m_pSearcher = factory->second();
    }
    if (m_pSearcher == nullptr) {
        // What could not be read may be what names the file system.
        if (const int64_t unreadable = FirstUnreadableBootSector(device); unreadable >= 0) {
            ReportScanNote(&progress, 1, 0, ScanNote::kNotRead,
                           "the volume's boot region could not be read (read error at sector " +
                               std::to_string(unreadable) +
                               "): what file system it holds is not known");
            return fail(ControllerFailure(__LINE__, kResultVolumeUnreadable));
        }
        return fail(ControllerFailure(__LINE__, kResultFileSystemNotSupported));
    }

    m_pSearcher->SetDirecotryTreeBuilder(m_pBuilder);
    RESULT_CODE result = kResultSuccess;
    if (m_pRestore != nullptr) {
        m_pRestore->SetDirecotryTreeBuilder(m_pBuilder, &progress, device);
    } else {
        result = m_pSearcher->QuickSearchFiles(device, &progress);
    }
    progress.FinishUnlessFinished(result);
    return IsFailure(result) ? result : kResultSuccess;
}

IDataRecovery* CDeletedRecoveryController::GetDataRecovery(_tagSearcherType type) const {
    return CreateBoundDataRecovery(m_pRestore, type, m_pSearcher, m_pDevice);
}
