#include "FATCompleteSearcher.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <string>

#include "DirectoryTreeBuilder.h"
#include "FATBootSector.h"
#include "FATBuildWorker.h"
#include "FATCompleteFolderAnalyser.h"
#include "FATDirEntry.h"
#include "FATRootByContent.h"
#include "FATSearchedPartitionInfo.h"
#include "FATTable.h"
#include "FATTableAnalyser.h"
#include "FATTableNotes.h"
#include "LittleEndian.h"
#include "Progress.h"
#include "SectorPrefetch.h"
#include "SectorRunWords.h"
#include "StorageDevice.h"

namespace {

// Every structure the search looks for is told apart from data by bytes of
// the sector's first line: a boot sector's one or two FATs and sector size (its
// geometry test), a FAT's first entry (bytes 1 and 2 are 0xFF for FAT16 and
// FAT32 alike), a folder sector's first entry (a long-name piece, or an
// attribute byte below 0x40 with plausible dates and times). A sector
// failing them all holds none. Three in four sectors of data fail at the
// attribute byte; the dates and times, toss-ups each, are told without a
// branch.
// A boot sector's geometry: one or two FATs and the device's sector size.
bool MayBeBootSector(const uint8_t* bytes, uint32_t sectorSize) {
    return (uint8_t(bytes[16] - 1) <= 1) & (ReadLE16(bytes + 11) == sectorSize);
}

bool FirstLineMayMatch(const uint8_t* bytes, uint32_t sectorSize) {
    const uint8_t attribute = bytes[11];
    const bool boot = MayBeBootSector(bytes, sectorSize);
    const bool table = ReadLE16(bytes + 1) == 0xFFFF;
    if (boot | table | (attribute == kFATAttributeLongName)) {
        return true;
    }
    if (attribute > 0x3F) {
        return false;
    }
    const bool dates = CTempFATDirEntry::IsValidDate(ReadLE16(bytes + 16)) &
                       CTempFATDirEntry::IsValidDate(ReadLE16(bytes + 18)) &
                       CTempFATDirEntry::IsValidDate(ReadLE16(bytes + 24));
    const bool times = CTempFATDirEntry::IsValidTime(ReadLE16(bytes + 14)) &
                       CTempFATDirEntry::IsValidTime(ReadLE16(bytes + 22));
    return dates & times;
}

}  // namespace

ICompleteFileSystemSearchController* CreateFATSearcher() {
    return new CFATCompleteFSearcher();
}

CFATCompleteFSearcher::~CFATCompleteFSearcher() {
    DestroyPublished();
}

void CFATCompleteFSearcher::DestroyPublished() {
    for (CFATSearchedPartitionInfo* record : published_) {
        CFATSearchedPartitionInfo::DestroyFATSearchedPartitionInfo(record);
    }
    published_.clear();
}

void CFATCompleteFSearcher::SetDevice(IStorageDevice* device) {
    device_ = device;
    if (device_) {
        sectorSize_ = device_->GetSectorSize();
        candidates_.SetDevice(sectorSize_, device_->GetTotalSectors());
    }
}

void CFATCompleteFSearcher::PreparetoSearch() {
    DestroyPublished();
    expectedFiles_ = {};
}

void CFATCompleteFSearcher::AnalyzeBlock(long long firstSector, long long sectorCount) {
    assert(device_ != nullptr && "m_pDevice != NULL");
    assert(sectorsPerBlock_ > 0 && "m_iSectorsperBlock > 0");
    if (!device_ || sectorsPerBlock_ <= 0) {
        return;
    }
    // Boot sectors and folder entries need at least 512 bytes a sector.
    if (!IsValidSectorSize(sectorSize_) || sectorCount <= 0 || firstSector < 0) {
        return;
    }
    const ZeroSectorMap zeros = device_->HeldZeroSectors(firstSector, sectorCount);
    const int64_t chunk = std::min<int64_t>(sectorCount, sectorsPerBlock_);
    for (int64_t done = 0; done < sectorCount; done += chunk) {
        const int64_t first = firstSector + done;
        const int64_t count = std::min<int64_t>(chunk, sectorCount - done);
        // A block the device holds in memory is analysed where it lies.
        if (const uint8_t* held = device_->HeldSectors(first, count)) {
            const UnreadableSectorMap unread = device_->HeldUnreadableSectors(first, count);
            for (int64_t i = 0; i < count; ++i) {
                if (unread.IsUnreadable(i))
                    candidates_.NoteUnreadable(first + i);
            }
            AnalyzeHeldSectors(first, held, count, zeros, done);
            continue;
        }
        // Only now is the buffer wanted: memory touched for the first time
        // costs about as much as reading the block.
        if (buffer_.size() < static_cast<size_t>(chunk) * sectorSize_) {
            buffer_.resize(static_cast<size_t>(chunk) * sectorSize_);
        }
        // Sectors that cannot be read are left zeros, which hold nothing to find.
        std::vector<int64_t> unreadable;
        if (device_->ReadReadableSectors(buffer_.data(), first, count, unreadable)) {
            for (const int64_t sector : unreadable)
                candidates_.NoteUnreadable(sector);
            for (int64_t i = 0; i < count; ++i) {
                AnalyzeSector(first + i, buffer_.data() + static_cast<size_t>(i) * sectorSize_);
            }
            continue;
        }
        // One bad sector must not hide the rest of the run: read one at a
        // time, and a sector that cannot be read is skipped, never analysed
        // with what the buffer held before.
        for (int64_t i = 0; i < count; ++i) {
            if (device_->ReadSector(buffer_.data(), first + i, 1))
                AnalyzeSector(first + i, buffer_.data());
            else
                candidates_.NoteUnreadable(first + i);
        }
    }
}

void CFATCompleteFSearcher::AnalyzeHeldSectors(int64_t first, const uint8_t* held, int64_t count,
                                               const ZeroSectorMap& zeros, int64_t zerosFrom) {
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* sector = held + static_cast<size_t>(i) * sectorSize_;
        // AnalyzeSector passes over a sector that starts with a zero byte at
        // once. From one, a run the device knows to hold only zeros is passed
        // unread; the map is asked of no other sector.
        if (sector[0] == 0) {
            i += std::max<int64_t>(zeros.ZeroRun(zerosFrom + i), 1) - 1;
            continue;
        }
        PrefetchFirstLinesAhead(sector, sectorSize_);
        AnalyzeSector(first + i, sector);
    }
}

void CFATCompleteFSearcher::AnalyzeSector(int64_t sector, const uint8_t* buffer) {
    if (buffer[0] != 0 && FirstLineMayMatch(buffer, sectorSize_)) {
        AnalyzeStructures(sector, buffer);
    }
}

void CFATCompleteFSearcher::AnalyzeStructures(int64_t sector, const uint8_t* buffer) {
    // The signature at the sector's end is read only when the first line
    // holds a boot sector's geometry, which the boot sector test requires.
    if (MayBeBootSector(buffer, sectorSize_) && CTempFATDBR::SimpleCheck(buffer) &&
        candidates_.AnalyzeFATDBRSector(sector, buffer)) {
        return;
    }
    enumFILE_SYSTEM_TYPE type = FILE_SYSTEM_UNKNOWN;
    if (CFATTableAnalyser::IsValidFATTableFirstSector(buffer, static_cast<int>(sectorSize_),
                                                      type)) {
        candidates_.UpdateFATTableInfo(sector, buffer, type);
        return;
    }
    CFATFolderAnalyser folder(sectorSize_);
    if (!folder.AnalyseSector(buffer)) {
        return;
    }
    if (folder.GetKind() == CFATFolderAnalyser::kSubFolderFirstSector) {
        candidates_.AnalyzeFATSubFolderFirstSector(sector, folder.GetDotCluster());
        folderSectors_.Add({sector, folder.GetDotCluster(), folder.GetDotDotCluster()});
    } else {
        folderSectors_.Add({sector, kFATNoFolderCluster, kFATNoFolderCluster});
    }
    expectedFiles_.FolderSector(sector, buffer, sectorSize_, folder, candidates_, builder_);
}

void CFATCompleteFSearcher::AddSearchedPartitionInfoList2(
    std::vector<CFATSearchedPartitionInfo*>& published) {
    candidates_.Publish(published);
}

void CFATCompleteFSearcher::EndSearch(int build) {
    if (!build) {
        return;
    }
    AddSearchedPartitionInfoList2(published_);
    NoteDroppedCandidates();
    if (published_.empty()) {
        return;
    }
    if (builder_) {
        builder_->AddSearcherInfo(SEARCHER_FAT, 0);
    }
    for (CFATSearchedPartitionInfo* partition : published_) {
        CompleteBulidDirectoryTree(partition);
    }
    if (builder_) {
        // Each partition's cluster origin serves the reading of its recycle bin.
        for (CFATSearchedPartitionInfo* partition : published_) {
            builder_->SetPartitonDevice(partition, device_);
        }
        builder_->SetPartitonDevice(nullptr, device_);
        builder_->FlashBuild(SEARCHER_FAT);
    }
}

RESULT_CODE CFATCompleteFSearcher::CompleteBulidDirectoryTree(
    CFATSearchedPartitionInfo* partition) {
    const uint32_t flags = partition->GetFlag();
    const auto type = static_cast<enumFILE_SYSTEM_TYPE>(partition->fileSystemType);
    const int64_t start = partition->GetStartSector();
    const int64_t fat1 = start + partition->GetReservedSector();
    IFATTable* table = IFATTableFactory::CreateUsableFATTable(
        device_, fat1, type, partition->GetSectorPerFAT(), flags & kFATEvidenceFAT1Usable,
        flags & kFATEvidenceFAT2Usable);
    if (!table && (flags & kFATEvidenceBootSectors) != 0) {
        // Neither FAT begins with its marks: read as where those sectors
        // cannot be read, where the boot sector places a FAT that passes
        // its tests without them.
        table = IFATTableFactory::CreateFATTableOverFailingFirstSectors(
            device_, fat1, type, partition->GetSectorPerFAT());
    }
    if (!table) {
        // A volume found by its folders alone may have no FAT left (formatted
        // over): its files are still listed, each taken to lie contiguous.
        table = new CDoubleFATTable(nullptr, nullptr);
    }
    NoteUnknownFATSectors(progress_, *table);
    if ((flags & kFATEvidenceFATSizeFromCopies) != 0) {
        const uint32_t perFat = partition->GetSectorPerFAT();
        ReportScanNote(progress_, 0, 0, ScanNote::kNotRead,
                       "the boot sector at sector " + std::to_string(start) +
                           " gives the FAT no size (its sectors per FAT are 0); the FAT's copies "
                           "were found at sectors " +
                           std::to_string(fat1) + " and " + std::to_string(fat1 + perFat) +
                           ", so it takes " + std::to_string(perFat) +
                           " sectors, and the volume is read with that size");
    }
    FATVolumeLayout layout;
    layout.device = device_;
    layout.type = type;
    layout.startSector = start;
    layout.sectorsPerCluster = partition->sectorsPerCluster;
    layout.firstDataSector = static_cast<int64_t>(partition->firstDataSector);
    // Files past the end of a device cut short are still listed; their
    // copies come out partial.
    layout.totalSectors = FATListedSectors(*partition, layout.firstDataSector);
    layout.sectorSize = sectorSize_;
    uint32_t validBootSector = 0;
    layout.rootStartSector = 0xFFFFFFFF;
    const bool fatsWithoutBootSector = (flags & kFATEvidenceBootSectors) == 0 &&
                                       (flags & kFATEvidenceFAT1FirstSector) != 0 &&
                                       (flags & kFATEvidenceFAT2FirstSector) != 0;
    if (fatsWithoutBootSector) {
        // Placed by its FATs' copies: the root folder lies after them
        // (FAT16), or is found by its entries (FAT32).
        if (type == FILE_SYSTEM_FAT16) {
            layout.rootStartSector = fat1 + int64_t{2} * partition->GetSectorPerFAT();
            layout.rootSectorCount = partition->GetRootInfo();
        } else {
            layout.rootCluster = FindFAT32RootByContent(layout, *table);
        }
        validBootSector = type == FILE_SYSTEM_FAT16 || layout.rootCluster != 0;
        NoteFoundWithoutBootSectors(layout, *partition);
    } else if ((flags & kFATEvidenceBootSectors) != 0) {
        validBootSector = 1;
        NoteReadThroughBackup(layout, flags);
        if (type == FILE_SYSTEM_FAT16) {
            // Just before the data area, after as many FATs as the boot
            // sector gives.
            layout.rootStartSector = layout.firstDataSector - partition->GetRootInfo();
            layout.rootSectorCount = partition->GetRootInfo();
        } else {
            layout.rootCluster = partition->GetRootInfo();
            if (layout.rootCluster < 2 || layout.rootCluster >= layout.ClusterEnd())
                layout.rootCluster = FindRootByContent(layout, *table);
        }
    }
    CFATBuildWorker worker(builder_, progress_, partition, layout, validBootSector, table);
    worker.SetFileSectorMap(fileSectorMap_);
    worker.CompleteBuildDirectoryTree(folderSectors_, madeUpFolderNumber_);
    IFATTableFactory::DestroyFATTable(table);
    return kResultSuccess;
}

void CFATCompleteFSearcher::NoteFoundWithoutBootSectors(
    const FATVolumeLayout& layout, const CFATSearchedPartitionInfo& partition) {
    const int64_t start = layout.startSector;
    const int64_t fat1 = start + partition.GetReservedSector();
    const bool fat32 = layout.type == FILE_SYSTEM_FAT32;
    std::vector<int64_t> bootSectors{start};
    if (fat32)
        bootSectors.push_back(start + kFAT32BackupBootSector);
    const std::vector<int64_t> unread = candidates_.UnreadableAmong(bootSectors);
    std::string note = std::string("no boot sector was found for the ") +
                       (fat32 ? "FAT32" : "FAT16") + " volume whose FAT copies are at sectors " +
                       std::to_string(fat1) + " and " +
                       std::to_string(fat1 + partition.GetSectorPerFAT());
    if (!unread.empty())
        note += " (" + SectorListWords(unread) + " could not be read)";
    note += "; it is read by its FATs and folders";
    if (fat32) {
        note += layout.rootCluster != 0
                    ? ", its root folder found by its entries at cluster " +
                          std::to_string(layout.rootCluster)
                    : "; no root folder was found by its entries, its folders are listed as lost";
    }
    ReportScanNote(progress_, 0, 0, ScanNote::kNotRead, note);
}

void CFATCompleteFSearcher::NoteDroppedCandidates() {
    for (const CFATCompleteCandidates::DroppedCandidate& dropped : candidates_.Dropped()) {
        const std::string type = dropped.type == FILE_SYSTEM_FAT32 ? "FAT32" : "FAT16";
        const std::string kept = std::to_string(dropped.keptStart);
        ReportScanNote(progress_, 0, 0, ScanNote::kReadThroughBackup,
                       "the " + type + " volume a boot sector at sector " +
                           std::to_string(dropped.droppedStart) +
                           " describes is the one at sector " + kept + " seen " +
                           std::to_string(std::abs(dropped.droppedStart - dropped.keptStart)) +
                           " sectors off, and is left out: the FATs and folders of the one at "
                           "sector " +
                           kept + " are where it places them");
    }
}

void CFATCompleteFSearcher::NoteReadThroughBackup(const FATVolumeLayout& layout, uint32_t flags) {
    if (layout.type != FILE_SYSTEM_FAT32 || (flags & kFATEvidenceFAT32BootSector) != 0 ||
        (flags & kFATEvidenceFAT32BackupBootSector) == 0)
        return;
    const int64_t start = layout.startSector;
    const std::string problem = candidates_.UnreadableAmong({start}).empty()
                                    ? "it is damaged"
                                    : "read error at sector " + std::to_string(start);
    ReportScanNote(progress_, 0, 0, ScanNote::kReadThroughBackup,
                   FAT32ReadThroughBackupWords(problem, start + kFAT32BackupBootSector));
}

uint32_t CFATCompleteFSearcher::FindRootByContent(const FATVolumeLayout& layout, IFATTable& table) {
    const uint32_t stated = layout.rootCluster;
    const uint32_t found = FindFAT32RootByContent(layout, table);
    const std::string damage =
        "the FAT32 boot sector at sector " + std::to_string(layout.startSector) +
        " puts the root folder at cluster " + std::to_string(stated) +
        ", outside the volume's clusters 2 to " + std::to_string(layout.ClusterEnd() - 1);
    ReportScanNote(progress_, 0, 0, ScanNote::kNotRead,
                   found != 0 ? damage + "; the root folder was found by its entries at cluster " +
                                    std::to_string(found)
                              : damage +
                                    "; no root folder was found by its entries, its folders "
                                    "are listed as lost");
    return found;
}

int CFATCompleteFSearcher::GetSearchedPartitionInfo(CSearchedPartitionInfo** records,
                                                    int capacity) {
    const int count = static_cast<int>(published_.size());
    if (!records) {
        return count;
    }
    if (capacity < count) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        CFATSearchedPartitionInfo* copy = published_[i]->Clone();
        // The score is what tells the partitions apart; the copy keeps it.
        copy->integerScore = published_[i]->integerScore;
        records[i] = copy;
    }
    return count;
}
