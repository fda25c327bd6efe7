#include "DeletedRecoveryController.h"

#include <unistd.h>

#include <vector>

#include "BoundDataRecovery.h"
#include "ControllerFailure.h"
#include "DirectoryTreeBuilder.h"
#include "FileSystemSearcher.h"
#include "Progress.h"
#include "RestoreScanSink.h"
#include "ScanProgress.h"
#include "SearcherFactories.h"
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

// No file system was recognised: is that because nothing could be read?
bool BootSectorUnreadable(IStorageDevice* device) {
    const uint32_t sectorSize = device->GetSectorSize();
    if (!IsValidSectorSize(sectorSize))
        return false;
    std::vector<uint8_t> sector(sectorSize);
    return !device->ReadSector(sector.data(), 0, 1);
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
    CScanProgress progress(sink);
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
        if (BootSectorUnreadable(device)) {
            ReportScanNote(&progress, 1, 0, ScanNote::kNotRead,
                           "the volume's boot sector could not be read (read error at sector 0), "
                           "nor a backup boot sector");
            return fail(ControllerFailure(__LINE__, kResultVolumeUnreadable));
        }
        return fail(ControllerFailure(__LINE__, kResultFileSystemNotSupported));
    }

    m_pSearcher->SetDirecotryTreeBuilder(m_pBuilder);
    RESULT_CODE result = kResultSuccess;
    if (m_pRestore != nullptr) {
        m_pRestore->SetDirecotryTreeBuilder(m_pBuilder, &progress, device);
    } else {
        sync();
        result = m_pSearcher->QuickSearchFiles(device, &progress);
    }
    progress.FinishUnlessFinished(result);
    return IsFailure(result) ? result : kResultSuccess;
}

IDataRecovery* CDeletedRecoveryController::GetDataRecovery(_tagSearcherType type) const {
    return CreateBoundDataRecovery(m_pRestore, type, m_pSearcher, m_pDevice);
}
