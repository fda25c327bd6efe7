#include "FATQuickSearcher.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryTreeBuilder.h"
#include "FATBootSector.h"
#include "FATBuildWorker.h"
#include "FATSearchedPartitionInfo.h"
#include "FATSizeByCopies.h"
#include "FATTable.h"
#include "FATTableNotes.h"
#include "Progress.h"
#include "StorageDevice.h"
#include "StorageDeviceData.h"

namespace {

// Where a boot sector and FATs may be taken from (partition evidence flags).
constexpr uint32_t kFAT32SearchFlags = 0x3CC;
constexpr uint32_t kFAT16SearchFlags = 0x3C3;
constexpr uint32_t kBootSectorFlags = 0x7;

// What a boot sector that classifies places where nothing can be read: the
// structure, and what the boot sector says of it (a phrase after "it").
struct FATPlacementDamage {
    std::string structure;
    std::string reason;  // empty: nothing found wrong
};

FATPlacementDamage RootFolderDamage(const CTempFATDBR& dbr) {
    if (dbr.GetFileSystemType() != FILE_SYSTEM_FAT32)
        return {};
    const uint32_t root = dbr.GetRootDirStartCluster();
    const uint64_t lastCluster = uint64_t{dbr.GetClusterCount()} + 1;
    if (root >= 2 && root <= lastCluster)
        return {};
    return {"the FAT32 root folder", "puts the root folder at cluster " + std::to_string(root) +
                                         ", outside the volume's clusters 2 to " +
                                         std::to_string(lastCluster)};
}

// Why neither copy of the FAT the boot sector places could be read.
FATPlacementDamage FATDamage(const CTempFATDBR& dbr, uint32_t sectorSize) {
    const uint64_t entryBytes = dbr.GetFileSystemType() == FILE_SYSTEM_FAT32 ? 4 : 2;
    const uint64_t clusters = dbr.GetClusterCount();
    const uint64_t needed = (clusters * entryBytes + sectorSize - 1) / sectorSize;
    const uint32_t perFat = dbr.GetSectorsPerFat();
    if (perFat < needed) {
        return {"the FAT", "gives " + std::to_string(perFat) +
                               " sectors per FAT where the volume's " + std::to_string(clusters) +
                               " clusters need at least " + std::to_string(needed)};
    }
    const uint64_t first = dbr.GetReservedSector();
    if (dbr.GetNumberOfFat() == 1)
        return {"the FAT", "places it at sector " + std::to_string(first) +
                               ", where it does not read as a FAT"};
    return {"the FAT", "places its copies at sectors " + std::to_string(first) + " and " +
                           std::to_string(first + perFat) + ", where neither reads as a FAT"};
}

// Every copy of the FAT is zeros where it reads, its first entries too, which
// always hold a FAT's marks: the tables were wiped, not misplaced by the boot
// sector (a wrong placement meets a FAT's nonzero entries on the way).
bool FATsReadAsZeros(IStorageDevice* device, const CTempFATDBR& dbr, uint32_t sectorSize) {
    constexpr int64_t kPieceSectors = 64;
    std::vector<uint8_t> piece(size_t{kPieceSectors} * sectorSize);
    bool anyRead = false;
    const int64_t perFat = dbr.GetSectorsPerFat();
    for (int64_t copy = 0; copy < dbr.GetNumberOfFat(); ++copy) {
        const int64_t first = dbr.GetReservedSector() + copy * perFat;
        // A damaged size may reach past the volume, where nothing reads.
        const int64_t last = std::min(first + perFat, device->GetTotalSectors());
        for (int64_t at = first; at < last; at += kPieceSectors) {
            const int64_t count = std::min(kPieceSectors, last - at);
            const auto end = piece.begin() + count * sectorSize;
            if (!device->ReadSector(piece.data(), at, count))
                continue;
            anyRead = true;
            if (std::any_of(piece.begin(), end, [](uint8_t b) { return b != 0; }))
                return false;
        }
    }
    return anyRead;
}

}  // namespace

CFATQuickSearcher::~CFATQuickSearcher() {
    for (CFATSearchedPartitionInfo* record : partitions_) {
        CFATSearchedPartitionInfo::DestroyFATSearchedPartitionInfo(record);
    }
}

int CFATQuickSearcher::GetSearchedPartitionInfo(CSearchedPartitionInfo** records,
                                                int /*capacity*/) {
    if (partitions_.empty()) {
        return 0;
    }
    if (!records) {
        return 1;  // asked for the count
    }
    records[0] = partitions_.front()->Clone();
    return 1;
}

RESULT_CODE CFATQuickSearcher::QuickSearchFiles(IStorageDevice* device, IProgress* progress) {
    RESULT_CODE code = kResultSuccess;
    if (!device || !progress) {
        code = ENGINE_FAILURE(kModuleFAT, kResultBadArgument);
    } else if (!builder_) {
        code = ENGINE_FAILURE(kModuleFAT, kResultMissingObject);
    } else if (device->GetType() != kStorageDeviceVolume) {
        code = ENGINE_FAILURE(kModuleFAT, kResultNotSupported);
    } else {
        device_ = device;
        progress_ = progress;
        auto* data = dynamic_cast<IVolumeDeviceData*>(device->GetPrivateData());
        CCollectedVolumeDeviceInfoStruct* info = data ? data->GetVolumeInfo() : nullptr;
        if (!data || !info) {
            code = ENGINE_FAILURE(kModuleFAT, kResultMissingObject);
        } else if (info->fileSystemType != FILE_SYSTEM_FAT16 &&
                   info->fileSystemType != FILE_SYSTEM_FAT32) {
            code = ENGINE_FAILURE(kModuleFAT, kResultNoFATFileSystem);
        } else {
            code = FatQuickSearchFiles(static_cast<enumFILE_SYSTEM_TYPE>(info->fileSystemType));
        }
    }
    if (progress) {
        _PROGRESS_INFO info{};
        info.state = PROGRESS_STATE_FINISHED;
        info.total = 100;
        info.done = 100;
        info.result = code;
        progress->UpdateProgress(&info);
    }
    return code;
}

RESULT_CODE CFATQuickSearcher::FatQuickSearchFiles(enumFILE_SYSTEM_TYPE type) {
    const uint32_t flags = type == FILE_SYSTEM_FAT32 ? kFAT32SearchFlags : kFAT16SearchFlags;
    const uint32_t sectorSize = device_->GetSectorSize();
    if (sectorSize < 512) {
        return ENGINE_FAILURE(kModuleFAT, kResultSectorTooSmall);
    }
    std::vector<uint8_t> bootSector(sectorSize);
    IFATTable* table = nullptr;
    CFATSearchedPartitionInfo* record = nullptr;
    const RESULT_CODE code = SearchWithBootSector(type, flags, bootSector.data(), table, record);
    builder_->SetPartitonDevice(record, device_);
    builder_->FlashBuild(SEARCHER_FAT);
    IFATTableFactory::DestroyFATTable(table);
    return code;
}

RESULT_CODE CFATQuickSearcher::SearchWithBootSector(enumFILE_SYSTEM_TYPE type, uint32_t flags,
                                                    uint8_t* boot, IFATTable*& table,
                                                    CFATSearchedPartitionInfo*& record) {
    const uint32_t sectorSize = device_->GetSectorSize();
    // What a boot sector that classifies places where nothing can be read:
    // the volume is then unreadable rather than unrecognised.
    std::string unplaced;
    bool fatsZeroed = false;
    // The FAT's size where the boot sector gives none, found by its copies.
    uint32_t foundFATSize = 0;
    // A failed read never leaves earlier bytes to be taken for a boot sector.
    auto serves = [&](int64_t sector, std::string& problem, bool sizeFATByCopies) {
        std::fill(boot, boot + sectorSize, 0);
        if (!device_->ReadSector(boot, sector, 1)) {
            problem = "read error at sector " + std::to_string(sector);
            return false;
        }
        if (sizeFATByCopies) {
            foundFATSize = FindSectorsPerFATByCopies(*device_, 0, boot, sectorSize);
            if (foundFATSize == 0)
                return false;
        }
        CTempFATDBR dbr(boot, sectorSize);
        const bool full = CFATBuildWorker::IsFullValidDBR(boot, 0, device_);
        fatsZeroed = !full && dbr.IsValidDBR() && FATsReadAsZeros(device_, dbr, sectorSize);
        // FATs whose first sectors read but fail their checks (zeroed or
        // overwritten there) are read as where those cannot be read, when
        // the rest of a copy passes the table tests.
        std::unique_ptr<IFATTable> overFailingStart;
        if (!full && !fatsZeroed && dbr.IsValidDBR())
            overFailingStart.reset(IFATTableFactory::CreateFATTableOverFailingFirstSectors(
                device_, dbr.GetReservedSector(), type, dbr.GetSectorsPerFat()));
        if (!full && !fatsZeroed && !overFailingStart) {
            problem = "it is damaged";
            return false;
        }
        FATPlacementDamage damage = RootFolderDamage(dbr);
        if (damage.reason.empty()) {
            // Without a FAT every chain reads free: the folders and files
            // are then followed by guess.
            if (overFailingStart)
                table = overFailingStart.release();
            else if (fatsZeroed)
                table = IFATTableFactory::CreateFATTable(device_, 0, type, 0, 0, 0);
            else
                table = ReadFAT(dbr, type, flags);
            if (!table)
                damage = FATDamage(dbr, sectorSize);
        }
        if (damage.reason.empty())
            return true;
        problem = "it " + damage.reason;
        if (unplaced.empty())
            unplaced = damage.structure + " could not be read: the boot sector " + damage.reason;
        return false;
    };
    std::string problem;
    auto servesFromBackup = [&](bool sizeFATByCopies) {
        std::string backupProblem;
        if (!(flags & kFATEvidenceFAT32BackupBootSector) ||
            !serves(kFAT32BackupBootSector, backupProblem, sizeFATByCopies))
            return false;
        ReportScanNote(progress_, 100, 0, ScanNote::kReadThroughBackup,
                       FAT32ReadThroughBackupWords(problem, kFAT32BackupBootSector));
        return true;
    };
    bool valid =
        ((flags & kBootSectorFlags) && serves(0, problem, false)) || servesFromBackup(false);
    // Neither classifies: a boot sector that gives the FAT no size is read
    // with the size the FAT's copies show.
    if (!valid && unplaced.empty()) {
        std::string ignored;
        valid = ((flags & kBootSectorFlags) && serves(0, ignored, true)) || servesFromBackup(true);
    }
    if (!valid && !unplaced.empty()) {
        ReportScanNote(progress_, 100, 0, ScanNote::kNotRead, unplaced);
        return ENGINE_FAILURE(kModuleFAT, kResultVolumeUnreadable);
    }
    if (!valid) {
        return ENGINE_FAILURE(kModuleFAT, kResultNoFATFileSystem);
    }
    CTempFATDBR dbr(boot, sectorSize);
    if (foundFATSize != 0) {
        const uint64_t first = dbr.GetReservedSector();
        ReportScanNote(progress_, 100, 0, ScanNote::kNotRead,
                       "the boot sector gives the FAT no size (its sectors per FAT are 0); "
                       "the FAT's copies were found at sectors " +
                           std::to_string(first) + " and " + std::to_string(first + foundFATSize) +
                           ", so it takes " + std::to_string(foundFATSize) +
                           " sectors, and the volume is read with that size");
    }
    NoteUnknownFATSectors(progress_, *table);
    if (fatsZeroed) {
        const uint64_t first = dbr.GetReservedSector();
        const std::string where = dbr.GetNumberOfFat() == 1
                                      ? "it is zeros at sector " + std::to_string(first)
                                      : "its copies at sectors " + std::to_string(first) + " and " +
                                            std::to_string(first + dbr.GetSectorsPerFat()) +
                                            " are zeros";
        ReportScanNote(progress_, 100, 0, ScanNote::kNotRead,
                       "the FAT could not be read: " + where +
                           "; where the folders and files went past their first "
                           "cluster is guessed, and copied counted partly");
    }

    FATVolumeLayout layout;
    layout.device = device_;
    layout.type = type;
    layout.startSector = 0;
    layout.sectorSize = sectorSize;
    layout.sectorsPerCluster = dbr.GetSectorsperCluster();
    const uint32_t fatArea =
        dbr.GetReservedSector() + dbr.GetNumberOfFat() * dbr.GetSectorsPerFat();
    const uint32_t rootEntrySectors = dbr.GetRootEntries() * 32u / sectorSize;
    if (type == FILE_SYSTEM_FAT32) {
        layout.firstDataSector = fatArea;
        layout.rootCluster = dbr.GetRootDirStartCluster();
        layout.rootStartSector =
            static_cast<uint32_t>(fatArea + (layout.rootCluster - 2) * layout.sectorsPerCluster);
    } else {
        layout.rootStartSector = fatArea;
        layout.firstDataSector = fatArea + rootEntrySectors;
    }
    layout.rootSectorCount = rootEntrySectors;
    // The record describes what the device holds; the tree build keeps the
    // boot sector's size, so that files past the end of a cut-short image are
    // listed (their copies come out partial).
    layout.totalSectors = dbr.GetTotalSectors();
    int64_t totalSectors = layout.totalSectors;
    if (totalSectors > device_->GetTotalSectors()) {
        totalSectors = device_->GetTotalSectors();
    }
    const uint32_t clusterCount =
        static_cast<uint32_t>(totalSectors - layout.firstDataSector) / layout.sectorsPerCluster;

    record = CFATSearchedPartitionInfo::CreateFATSearchedPartitionInfo(sectorSize);
    record->partitionIndex = 0;
    record->firstDataSector = static_cast<uint64_t>(layout.firstDataSector);
    record->sectorsPerCluster = layout.sectorsPerCluster;
    record->fileSystemType = type;
    record->SetTotalSectors(static_cast<uint64_t>(totalSectors));
    record->SetSectorPerFAT(dbr.GetSectorsPerFat());
    record->SetTotalCluster(clusterCount);
    record->SetStartSector(0);
    record->SetReservedSector(dbr.GetReservedSector());
    record->SetRootInfo(type == FILE_SYSTEM_FAT32 ? layout.rootCluster : rootEntrySectors);
    record->MergeFlag(flags);
    partitions_.push_back(record);

    builder_->AddSearcherInfo(SEARCHER_FAT, 0);
    CFATBuildWorker worker(builder_, progress_, record, layout, 1, table);
    return worker.QuickBuildDirectoryTree(1);
}

IFATTable* CFATQuickSearcher::ReadFAT(CTempFATDBR& dbr, enumFILE_SYSTEM_TYPE type, uint32_t flags) {
    return IFATTableFactory::CreateUsableFATTable(
        device_, dbr.GetReservedSector(), type, dbr.GetSectorsPerFat(),
        flags & kFATEvidenceFAT1Usable, flags & kFATEvidenceFAT2Usable);
}

IQuickFileSystemSearchController* CreateFATQuickSearcher() {
    return new CFATQuickSearcher();
}
