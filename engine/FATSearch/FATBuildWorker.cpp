/*
 * Drives one directory-tree build of a FAT volume and checks boot sectors. QuickBuildDirectoryTree
 * lists the root through one CFATBuildChildren, then takes folders from the shared queue one at a
 * time; each listing adds the subfolders it finds to the queue. After each listing, walks that
 * waited for a folder now read go on. When the queue runs dry, the latest waiting walk resumes
 * until none is left. Overlapping guesses are settled last, even after a failure.
 */
#include "FATBuildWorker.h"

#include <vector>

#include "FATBootSector.h"
#include "FATBuildChildren.h"
#include "FATFileNode.h"
#include "FATTableAnalyser.h"
#include "Progress.h"
#include "StorageDevice.h"

CFATBuildWorker::CFATBuildWorker(IDirecotryTreeBuilder* builder, IProgress* progress,
                                 CFATSearchedPartitionInfo* partition,
                                 const FATVolumeLayout& layout, uint32_t validBootSector,
                                 IFATTable* table)
    : builder_(builder),
      progress_(progress),
      partition_(partition),
      layout_(layout),
      validBootSector_(validBootSector),
      table_(table) {}

void CFATBuildWorker::SendProgress(uint64_t done) {
    _PROGRESS_INFO info{};
    info.state = PROGRESS_STATE_RUNNING;
    info.total = 100;
    info.done = done;
    progress_->UpdateProgress(&info);
}

RESULT_CODE CFATBuildWorker::QuickBuildDirectoryTree(int n) {
    CFATBuildChildren children(layout_, builder_, progress_, partition_, table_, readClusters_,
                               folderMap_);
    FATFolderQueue folders;
    RESULT_CODE code = kResultSuccess;
    if (!children.BuildRoot(folders, n, static_cast<int>(validBootSector_))) {
        code = ENGINE_FAILURE(
            kModuleFAT, children.IsRootUnreadable() ? kResultVolumeUnreadable : kResultFailed);
    } else {
        uint64_t done = 0;
        uint64_t lastPercent = 0;
        // Waiting walks resume only once the queue is empty and no failure has occurred. A resume
        // that queues nothing loops back to try the next one.
        while (!folders.empty() ||
               (code == kResultSuccess && children.ResumeLatestWaitingFolder(folders, n))) {
            if (folders.empty())
                continue;
            if (progress_) {
                if (!progress_->Continued()) {
                    code = ENGINE_FAILURE(kModuleFAT, kResultStopped);
                    break;
                }
                ++done;
                // The share of folders taken among those taken and still queued: 3 taken with 1
                // queued gives 75. It is sent only when it rises, since the queue can grow.
                const uint64_t percent = done * 100 / (done + folders.size());
                if (percent > lastPercent) {
                    lastPercent = percent;
                    SendProgress(percent);
                }
            }
            CFATFileNode* folder = folders.front();
            folders.pop_front();
            // A folder that already has children was listed before; listing it again would add its
            // entries twice.
            if (folder->GetFirstChild()) {
                continue;
            }
            CFATFileProperties* properties = folder->GetFileProperties();
            children.BuildChildren(folder, static_cast<uint32_t>(properties->GetFirstClusterNum()),
                                   folders, 0, n);
            // Lets walks that waited for this folder go on before the next queued folder is taken.
            children.ResumeReadyFolders(folders, n);
        }
        children.NoteRootWipedWhereChainsUnclaimed();
    }
    // Runs after a failure or a stop too, so files already listed get their guesses settled.
    children.SettleOverlappingGuesses();
    if (progress_) {
        SendProgress(100);
    }
    return code;
}

bool CFATBuildWorker::IsFullValidDBR(const uint8_t* sector, int64_t volumeStart,
                                     IStorageDevice* device) {
    if (!device || !sector) {
        return false;
    }
    const uint32_t sectorSize = device->GetSectorSize();
    if (sectorSize < 512) {
        return false;
    }
    CTempFATDBR dbr(sector, sectorSize);
    if (!dbr.IsValidDBR()) {
        return false;
    }
    const int64_t fat1 = volumeStart + dbr.GetReservedSector();
    const int64_t fat2 = fat1 + dbr.GetSectorsPerFat();
    // FAT copies together larger than the whole volume mean the boot sector's fields are damaged.
    if (uint64_t{dbr.GetSectorsPerFat()} * dbr.GetNumberOfFat() > dbr.GetTotalSectors()) {
        return false;
    }
    // Sized from the device: sectors may be larger than 4096 bytes.
    std::vector<uint8_t> buffer(sectorSize);
    enumFILE_SYSTEM_TYPE type = FILE_SYSTEM_UNKNOWN;
    bool anyRead = false;
    // Either copy whose first sector checks out confirms the boot sector; fat2 starts right after
    // the first copy.
    for (const int64_t fat : {fat1, fat2}) {
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!device->ReadSector(buffer.data(), fat, 1))
            continue;
        anyRead = true;
        if (CFATTableAnalyser::IsValidFATTableFirstSector(buffer.data(),
                                                          static_cast<int>(sectorSize), type)) {
            return true;
        }
    }
    // A FAT start that cannot be read in either copy is unknown: it does not
    // fault a boot sector that classifies.
    return !anyRead;
}
