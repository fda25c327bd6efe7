#include "FATCompleteCandidates.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <tuple>

#include "FATBootSector.h"
#include "FATTableAnalyser.h"
#include "LittleEndian.h"

namespace {

struct ClusterRange {
    uint32_t halfBytesPerEntry;
    uint32_t minClusters;  // inclusive
    uint32_t maxClusters;  // exclusive
};

constexpr ClusterRange kFAT32Range{8, 65524, 0x0FFFFFF4};
constexpr ClusterRange kFAT16Range{4, 4085, 65524};

const ClusterRange& RangeOf(enumFILE_SYSTEM_TYPE type) {
    return type == FILE_SYSTEM_FAT32 ? kFAT32Range : kFAT16Range;
}

bool InRange(uint64_t clusters, const ClusterRange& range) {
    return clusters >= range.minClusters && clusters < range.maxClusters;
}

uint64_t SectorsPerFatFor(uint64_t clusters, const ClusterRange& range, uint32_t sectorSize) {
    const uint64_t bytes2 = uint64_t{2} * sectorSize;
    return (clusters * range.halfBytesPerEntry + bytes2 - 1) / bytes2;
}

constexpr uint32_t kSectorsPerClusterValues[] = {1, 2, 4, 8, 16, 32, 64, 128};

// 512 root entries of 32 bytes, the size mkfs tools give a FAT16 root.
constexpr uint32_t kDefaultFAT16RootBytes = 16384;
// The most a FAT16 root folder holds: 65535 entries of 32 bytes.
constexpr int64_t kLargestFAT16RootBytes = 65535 * 32;

// Sectors before the first FAT where a volume's own count is lost: what
// mkfs.fat and Windows give FAT32 (room for the backup boot sector) and FAT16.
constexpr int64_t kUsualFAT32Reserved = 32;
constexpr int64_t kUsualFAT16Reserved = 1;
// A FAT this near the device's start leaves no room for a partition table
// and a volume before it: its volume starts at sector 0.
constexpr int64_t kFirstPartitionSector = 63;

// Most FAT first sectors and unreadable sectors remembered.
constexpr size_t kMaxFATFirstSectors = 65536;
constexpr size_t kMaxUnreadable = 65536;

}  // namespace

void CFATCompleteCandidates::SetDevice(uint32_t sectorSize, int64_t totalSectors) {
    sectorSize_ = sectorSize;
    totalSectors_ = totalSectors;
}

std::unique_ptr<CFATSearchedPartitionInfo>
CFATCompleteCandidates::BuildPartitionInfoAccordingFATDBR(int64_t start, const CTempFATDBR& dbr,
                                                          bool backup) const {
    const enumFILE_SYSTEM_TYPE type = dbr.GetFileSystemType();
    if (type != FILE_SYSTEM_FAT32 && type != FILE_SYSTEM_FAT16) {
        return nullptr;
    }
    // The volume is what its boot sector describes, even where the device ends
    // sooner (an image cut short): what lies past the end is unreadable, not
    // missing, so the cluster count comes from the boot sector alone.
    const int64_t total = dbr.GetTotalSectors();
    const uint32_t spc = dbr.GetSectorsperCluster();
    const uint64_t fatSectors = uint64_t{dbr.GetNumberOfFat()} * dbr.GetSectorsPerFat();
    int64_t dataStart = start + dbr.GetReservedSector() + static_cast<int64_t>(fatSectors);
    uint32_t flag = 0;
    uint32_t rootInfo = 0;
    if (type == FILE_SYSTEM_FAT32) {
        flag = backup ? kFATEvidenceFAT32BackupBootSector : kFATEvidenceFAT32BootSector;
        rootInfo = dbr.GetRootDirStartCluster();
    } else {
        const uint32_t rootSectors = uint32_t{dbr.GetRootEntries()} * 32 / sectorSize_;
        dataStart += rootSectors;
        flag = backup ? 0 : 0x2;
        rootInfo = rootSectors;
    }
    const int64_t dataSectors = total - (dataStart - start);
    if (dataSectors < 1 || spc == 0) {
        return nullptr;
    }
    const uint64_t clusters = static_cast<uint64_t>(dataSectors) / spc;
    const ClusterRange& range = RangeOf(type);
    if (!InRange(clusters, range) ||
        SectorsPerFatFor(clusters, range, sectorSize_) > dbr.GetSectorsPerFat()) {
        return nullptr;
    }
    // A root field outside the volume is damage the scan works around: the
    // root folder is then found by its entries.
    auto record = std::make_unique<CFATSearchedPartitionInfo>(sectorSize_);
    record->firstDataSector = static_cast<uint64_t>(dataStart);
    record->sectorsPerCluster = spc;
    record->fileSystemType = type;
    record->SetTotalSectors(static_cast<uint64_t>(std::min(total, totalSectors_ - start)));
    record->SetSectorPerFAT(dbr.GetSectorsPerFat());
    record->SetReservedSector(dbr.GetReservedSector());
    record->SetTotalCluster(static_cast<uint32_t>(clusters));
    record->SetStartSector(start);
    record->SetRootInfo(rootInfo);
    record->MergeFlag(flag);
    return record;
}

bool CFATCompleteCandidates::AnalyzeFATDBRSector(int64_t sector, const uint8_t* buffer) {
    assert(buffer != nullptr && "pSectorBuffer != NULL");
    const CTempFATDBR dbr(buffer, sectorSize_);
    if (!dbr.IsValidDBR()) {
        // Read as the backup first: the reading whose FATs are met first wins.
        const bool backup = sector >= kFAT32BackupBootSector &&
                            ReadLE16(buffer + kFAT32BackupFieldOffset) == kFAT32BackupBootSector &&
                            WaitForFATSize(sector - kFAT32BackupBootSector, buffer, true);
        const bool keptBackup = KeepsBackupAt(sector);
        const bool primary = !keptBackup && WaitForFATSize(sector, buffer, false);
        return keptBackup || primary || backup;
    }
    // A boot sector where a volume found already keeps its backup is that
    // backup: read as a volume of its own, it would be the same volume seen
    // 6 sectors late, its FAT and files made up of the real ones' sectors.
    const bool fat32 = dbr.GetFileSystemType() == FILE_SYSTEM_FAT32;
    const bool keptBackup = fat32 && KeepsBackupAt(sector);
    bool accepted = keptBackup;
    if (!keptBackup) {
        if (auto record = BuildPartitionInfoAccordingFATDBR(sector, dbr, false)) {
            InsertWithFATStarts(std::move(record));
            accepted = true;
        }
    }
    if (fat32 && sector - 6 >= 0) {
        if (auto record = BuildPartitionInfoAccordingFATDBR(sector - 6, dbr, true)) {
            Candidate* match = FindMatchedPartitionInfo(
                static_cast<int64_t>(record->firstDataSector), record->sectorsPerCluster);
            if (match) {
                match->record->MergeFlag(kFATEvidenceFAT32BackupBootSector);
            } else {
                InsertWithFATStarts(std::move(record));
            }
            accepted = true;
        }
    }
    return accepted;
}

bool CFATCompleteCandidates::WaitForFATSize(int64_t start, const uint8_t* buffer, bool backup) {
    SizelessBootSector waiting;
    if (!DescribeSizelessFAT(buffer, sectorSize_, waiting.fat) ||
        (backup && waiting.fat.type != FILE_SYSTEM_FAT32)) {
        return false;
    }
    for (const SizelessBootSector& other : sizeless_) {
        if (other.start == start)
            return true;
    }
    if (sizeless_.size() >= kMaxSizeless)
        return false;
    waiting.start = start;
    waiting.backup = backup;
    waiting.sector.assign(buffer, buffer + sectorSize_);
    sizeless_.push_back(std::move(waiting));
    return true;
}

void CFATCompleteCandidates::SizeFATsByCopies(int64_t sector, const uint8_t* buffer) {
    // A boot sector and its backup are one volume read at two places: once
    // one reading meets its FAT, the other goes.
    auto dropOtherReadings = [this](size_t kept) {
        const std::vector<uint8_t> bytes = sizeless_[kept].sector;
        for (size_t i = sizeless_.size(); i-- > 0;) {
            if (i != kept && sizeless_[i].sector == bytes) {
                sizeless_.erase(sizeless_.begin() + static_cast<std::ptrdiff_t>(i));
                kept -= i < kept;
            }
        }
        return kept;
    };
    for (size_t i = 0; i < sizeless_.size();) {
        SizelessBootSector& waiting = sizeless_[i];
        const int64_t fat1 = waiting.start + waiting.fat.reservedSectors;
        const int64_t size = sector - fat1;
        if (!OpensSizelessFAT(buffer, sectorSize_, waiting.fat) || size < 0) {
            ++i;
            continue;
        }
        if (size == 0) {
            waiting.firstFATSector.assign(buffer, buffer + sectorSize_);
            i = dropOtherReadings(i) + 1;
            continue;
        }
        if (size > waiting.fat.most) {
            sizeless_.erase(sizeless_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;  // no second copy where one could be
        }
        const bool repeats =
            waiting.firstFATSector.empty() ||
            std::equal(waiting.firstFATSector.begin(), waiting.firstFATSector.end(), buffer);
        if (size < waiting.fat.fewest || !repeats) {
            ++i;
            continue;
        }
        i = dropOtherReadings(i);
        SizelessBootSector found = std::move(sizeless_[i]);
        sizeless_.erase(sizeless_.begin() + static_cast<std::ptrdiff_t>(i));
        MakeSizedCandidate(found, static_cast<uint32_t>(size));
    }
}

void CFATCompleteCandidates::MakeSizedCandidate(SizelessBootSector& waiting, uint32_t size) {
    SetSectorsPerFAT(waiting.sector.data(), waiting.fat.type, size);
    const CTempFATDBR dbr(waiting.sector.data(), sectorSize_);
    if (auto record = BuildPartitionInfoAccordingFATDBR(waiting.start, dbr, waiting.backup)) {
        record->MergeFlag(kFATEvidenceFATSizeFromCopies | kFATEvidenceFAT2FirstSector |
                          kFATEvidenceFAT2Usable);
        if (!waiting.firstFATSector.empty())
            record->MergeFlag(kFATEvidenceFAT1FirstSector | kFATEvidenceFAT1Usable);
        // A FAT32 boot sector and its backup size the same FAT.
        if (Candidate* match = FindMatchedPartitionInfo(
                static_cast<int64_t>(record->firstDataSector), record->sectorsPerCluster)) {
            match->record->MergeFlag(record->GetFlag());
            NotePrimaryFAT32(match);
        } else {
            Insert(std::move(record));
        }
    }
}

void CFATCompleteCandidates::UpdateFATTableInfo(int64_t sector, const uint8_t* buffer,
                                                enumFILE_SYSTEM_TYPE type) {
    SizeFATsByCopies(sector, buffer);
    // Erased flash would fill the list before the volume's own FATs are met.
    if (fatFirstSectors_.size() < kMaxFATFirstSectors &&
        CFATTableAnalyser::BeginsWithMediaByte(buffer))
        fatFirstSectors_.emplace(sector, type);
    // A FAT begins with its media byte: a sector of end marks alone (as many
    // one-cluster files leave them) is the middle of a FAT, not its start.
    auto [first, last] = fatStarts_.equal_range(sector);
    if (!CFATTableAnalyser::BeginsWithMediaByte(buffer))
        first = last;
    for (auto it = first; it != last; ++it) {
        CFATSearchedPartitionInfo* record = it->second->record.get();
        const int64_t fat1 = record->GetStartSector() + record->GetReservedSector();
        if (sector == fat1) {
            record->MergeFlag(kFATEvidenceFAT1FirstSector | kFATEvidenceFAT1Usable);
        } else if (sector == fat1 + record->GetSectorPerFAT()) {
            record->MergeFlag(kFATEvidenceFAT2FirstSector | kFATEvidenceFAT2Usable);
        }
    }
    fatStarts_.erase(fatStarts_.begin(), fatStarts_.upper_bound(sector));
}

void CFATCompleteCandidates::NoteUnreadable(int64_t sector) {
    if (unreadable_.size() < kMaxUnreadable && (unreadable_.empty() || unreadable_.back() < sector))
        unreadable_.push_back(sector);
}

std::vector<int64_t> CFATCompleteCandidates::UnreadableAmong(std::vector<int64_t> sectors) const {
    std::sort(sectors.begin(), sectors.end());
    std::erase_if(sectors, [this](int64_t sector) {
        return !std::binary_search(unreadable_.begin(), unreadable_.end(), sector);
    });
    return sectors;
}

bool CFATCompleteCandidates::PlaceFATsByCopies(CFATSearchedPartitionInfo& record) const {
    const auto type = static_cast<enumFILE_SYSTEM_TYPE>(record.fileSystemType);
    if (type != FILE_SYSTEM_FAT32 && type != FILE_SYSTEM_FAT16)
        return false;
    const ClusterRange& range = RangeOf(type);
    const int64_t entryBytes = range.halfBytesPerEntry / 2;
    const int64_t largestFAT = (int64_t{range.maxClusters} + 2) * entryBytes / sectorSize_ + 1;
    const int64_t largestRoot =
        type == FILE_SYSTEM_FAT16 ? kLargestFAT16RootBytes / sectorSize_ : 0;
    const auto dataStart = static_cast<int64_t>(record.firstDataSector);
    // The second copy nearest the data area first; the first copy lies its
    // size before it, and the root folder (FAT16) between it and the data.
    for (auto second = fatFirstSectors_.lower_bound(dataStart);
         second != fatFirstSectors_.begin();) {
        --second;
        const int64_t fat2 = second->first;
        if (dataStart - fat2 > largestFAT + largestRoot)
            break;
        if (second->second != type)
            continue;
        // The root folder between the second copy and the data area, empty
        // (FAT32) or not (FAT16), bounds where the first copy can lie: only
        // those sectors are walked, from the nearest down.
        const int64_t nearest = std::min(fat2 - 1, 2 * fat2 - dataStart + largestRoot);
        const int64_t farthest =
            std::max(fat2 - largestFAT, 2 * fat2 - dataStart + (type == FILE_SYSTEM_FAT16 ? 1 : 0));
        for (auto first = fatFirstSectors_.upper_bound(nearest);
             first != fatFirstSectors_.begin();) {
            --first;
            if (first->first < farthest)
                break;
            const int64_t size = fat2 - first->first;
            const int64_t root = dataStart - fat2 - size;
            if (first->second != type)
                continue;
            const uint64_t clusters =
                std::min<uint64_t>(record.GetTotalCluster(),
                                   static_cast<uint64_t>(size * sectorSize_ / entryBytes - 2));
            if (!InRange(clusters, range))
                continue;
            const int64_t fat1 = first->first;
            const int64_t usual =
                type == FILE_SYSTEM_FAT32 ? kUsualFAT32Reserved : kUsualFAT16Reserved;
            const int64_t start =
                fat1 <= kFirstPartitionSector ? 0 : std::max<int64_t>(0, fat1 - usual);
            record.SetStartSector(start);
            record.SetReservedSector(static_cast<uint16_t>(fat1 - start));
            record.SetSectorPerFAT(static_cast<uint32_t>(size));
            record.SetTotalCluster(static_cast<uint32_t>(clusters));
            record.SetTotalSectors(static_cast<uint64_t>(dataStart - start) +
                                   clusters * record.sectorsPerCluster);
            if (type == FILE_SYSTEM_FAT16)
                record.SetRootInfo(static_cast<uint32_t>(root));
            record.MergeFlag(kFATEvidenceFAT1FirstSector | kFATEvidenceFAT1Usable |
                             kFATEvidenceFAT2FirstSector | kFATEvidenceFAT2Usable);
            return true;
        }
    }
    return false;
}

void CFATCompleteCandidates::AnalyzeFATSubFolderFirstSector(int64_t sector, uint32_t cluster) {
    if (cluster < 2) {
        return;  // no sub-folder starts below the data area
    }
    const int64_t clusterIndex = int64_t{cluster} - 2;
    for (uint32_t spc : kSectorsPerClusterValues) {
        const int64_t dataStart = sector - clusterIndex * spc;
        if (dataStart < 0 || dataStart > sector) {
            continue;
        }
        if (Candidate* match = FindMatchedPartitionInfo(dataStart, spc)) {
            match->record->MergeFlag(kFATEvidenceSubFolder);
            ++match->subFolderHits;
            return;
        }
    }
    for (uint32_t spc : kSectorsPerClusterValues) {
        if (auto record = BuildPartitionInfoAccordingtoSubFolder(sector, cluster, spc)) {
            Insert(std::move(record));
        }
    }
}

std::unique_ptr<CFATSearchedPartitionInfo>
CFATCompleteCandidates::BuildPartitionInfoAccordingtoSubFolder(int64_t sector, uint32_t cluster,
                                                               uint32_t spc) const {
    const int64_t dataStart = sector - (int64_t{cluster} - 2) * spc;
    if (cluster < 2 || dataStart < 0 || dataStart > sector) {
        return nullptr;
    }
    uint32_t clusters = 0;
    uint32_t sectorsPerFat = 0;
    const enumFILE_SYSTEM_TYPE type = CalcFileSystemType(dataStart, spc, clusters, sectorsPerFat);
    if (type == FILE_SYSTEM_UNKNOWN) {
        return nullptr;
    }
    int64_t start = dataStart - int64_t{2} * sectorsPerFat - 1;
    if (start < 0) {
        return nullptr;
    }
    uint32_t rootSectors = 0;
    uint32_t rootInfo = 2;  // FAT32: the root folder at cluster 2
    if (type == FILE_SYSTEM_FAT16) {
        rootSectors =
            static_cast<uint32_t>(std::min<int64_t>(start, kDefaultFAT16RootBytes / sectorSize_));
        start -= rootSectors;
        rootInfo = rootSectors;
    }
    const uint64_t total = uint64_t{clusters} * spc + rootSectors + uint64_t{2} * sectorsPerFat + 1;
    auto record = std::make_unique<CFATSearchedPartitionInfo>(sectorSize_);
    record->firstDataSector = static_cast<uint64_t>(dataStart);
    record->sectorsPerCluster = spc;
    record->fileSystemType = type;
    record->SetTotalSectors(total);
    record->SetSectorPerFAT(sectorsPerFat);
    record->SetReservedSector(1);
    record->SetTotalCluster(clusters);
    record->SetStartSector(start);
    record->SetRootInfo(rootInfo);
    record->MergeFlag(kFATEvidenceSubFolder);
    return record;
}

enumFILE_SYSTEM_TYPE CFATCompleteCandidates::CalcFileSystemType(int64_t dataStart, uint32_t spc,
                                                                uint32_t& clusters,
                                                                uint32_t& sectorsPerFat) const {
    for (enumFILE_SYSTEM_TYPE type : {FILE_SYSTEM_FAT32, FILE_SYSTEM_FAT16}) {
        if (IsValidFileSystem(type, dataStart, spc, clusters, sectorsPerFat)) {
            return type;
        }
    }
    return FILE_SYSTEM_UNKNOWN;
}

bool CFATCompleteCandidates::IsValidFileSystem(enumFILE_SYSTEM_TYPE type, int64_t dataStart,
                                               uint32_t spc, uint32_t& clusters,
                                               uint32_t& sectorsPerFat) const {
    const ClusterRange& range = RangeOf(type);
    if (spc == 0 || dataStart >= totalSectors_) {
        return false;
    }
    const uint64_t count = static_cast<uint64_t>(totalSectors_ - dataStart) / spc;
    if (!InRange(count, range)) {
        return false;
    }
    const uint64_t fatSectors = SectorsPerFatFor(count, range, sectorSize_);
    // The most sectors one of two FATs can take when the partition starts at sector 0.
    const uint64_t room = static_cast<uint64_t>(dataStart) / 2;
    uint64_t usable = count;
    if (room < fatSectors) {
        usable = room * 2 * sectorSize_ / range.halfBytesPerEntry;
        if (!InRange(usable, range)) {
            return false;
        }
    }
    clusters = static_cast<uint32_t>(usable);
    sectorsPerFat = static_cast<uint32_t>(fatSectors);
    return true;
}

bool CFATCompleteCandidates::KeepsBackupAt(int64_t sector) const {
    const int64_t start = sector - kFAT32BackupBootSector;
    if (start < 0)
        return false;
    if (primaryFAT32Starts_.count(start) != 0)
        return true;
    return std::any_of(sizeless_.begin(), sizeless_.end(), [start](const SizelessBootSector& w) {
        return !w.backup && w.start == start && w.fat.type == FILE_SYSTEM_FAT32;
    });
}

void CFATCompleteCandidates::NotePrimaryFAT32(Candidate* candidate) {
    const CFATSearchedPartitionInfo& record = *candidate->record;
    if (record.fileSystemType == FILE_SYSTEM_FAT32 &&
        (record.GetFlag() & kFATEvidenceFAT32BootSector) != 0)
        primaryFAT32Starts_.emplace(record.GetStartSector(), candidate);
}

CFATCompleteCandidates::Candidate* CFATCompleteCandidates::FindMatchedPartitionInfo(
    int64_t firstDataSector, uint32_t sectorsPerCluster) {
    auto [first, last] = candidates_.equal_range(firstDataSector);
    for (auto it = first; it != last; ++it) {
        if (it->second->record->sectorsPerCluster == sectorsPerCluster) {
            return it->second.get();
        }
    }
    return nullptr;
}

bool CFATCompleteCandidates::MakeRoom() {
    if (candidates_.size() < kMaxCandidates) {
        return true;
    }
    // Candidates of one unconfirmed sub-folder are the cheapest to lose.
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        const Candidate& candidate = *it->second;
        const bool fromBootSector = (candidate.record->GetFlag() & kFATEvidenceBootSectors) != 0;
        if (!fromBootSector && candidate.subFolderHits < 1) {
            it = candidates_.erase(it);
        } else {
            ++it;
        }
    }
    // Expected FAT starts only ever point at boot-sector candidates, which stay.
    if (candidates_.size() < kMaxCandidates) {
        return true;
    }
    if (refused_++ == 0) {
        std::printf("FAT complete search: more than %zu partition candidates, refusing more\n",
                    kMaxCandidates);
    }
    return false;
}

CFATCompleteCandidates::Candidate* CFATCompleteCandidates::Insert(
    std::unique_ptr<CFATSearchedPartitionInfo> record) {
    if (!MakeRoom()) {
        return nullptr;
    }
    auto candidate = std::make_unique<Candidate>();
    candidate->record = std::move(record);
    Candidate* raw = candidate.get();
    candidates_.emplace(static_cast<int64_t>(raw->record->firstDataSector), std::move(candidate));
    NotePrimaryFAT32(raw);
    return raw;
}

void CFATCompleteCandidates::InsertWithFATStarts(
    std::unique_ptr<CFATSearchedPartitionInfo> record) {
    Candidate* candidate = Insert(std::move(record));
    if (!candidate) {
        return;
    }
    const CFATSearchedPartitionInfo& info = *candidate->record;
    const int64_t fat1 = info.GetStartSector() + info.GetReservedSector();
    fatStarts_.emplace(fat1, candidate);
    fatStarts_.emplace(fat1 + info.GetSectorPerFAT(), candidate);
}

const CFATSearchedPartitionInfo* CFATCompleteCandidates::ListedVolumeHolding(int64_t sector) const {
    // A FAT16 root folder lies before its data area, 65535 entries at most.
    const int64_t mostRootSectors = int64_t{0xFFFF} * 32 / sectorSize_ + 1;
    const auto last = candidates_.upper_bound(sector + mostRootSectors);
    for (auto it = candidates_.begin(); it != last; ++it) {
        const Candidate& candidate = *it->second;
        const CFATSearchedPartitionInfo& record = *candidate.record;
        const uint32_t flags = record.GetFlag();
        const bool fatSeen =
            (flags & (kFATEvidenceFAT1FirstSector | kFATEvidenceFAT2FirstSector)) != 0;
        if ((flags & kFATEvidenceBootSectors) == 0 || (candidate.subFolderHits <= 0 && !fatSeen))
            continue;
        const int64_t dataStart = it->first;
        const int64_t areaStart =
            record.fileSystemType == FILE_SYSTEM_FAT16 ? FAT16RootStart(record) : dataStart;
        const int64_t areaEnd = record.GetStartSector() + FATListedSectors(record, dataStart);
        if (sector >= std::min(areaStart, dataStart) && sector < areaEnd)
            return &record;
    }
    return nullptr;
}

namespace {

// The evidence a candidate's own structures give: its FATs' first sectors
// met where it places them, its sub-folders, then its boot sectors.
std::tuple<int, bool, uint64_t> StructuresChecked(const CFATSearchedPartitionInfo& record,
                                                  int64_t subFolderHits) {
    const uint32_t flags = record.GetFlag();
    const int fats = ((flags & kFATEvidenceFAT1FirstSector) != 0 ? 1 : 0) +
                     ((flags & kFATEvidenceFAT2FirstSector) != 0 ? 1 : 0);
    return {fats, subFolderHits > 0, record.integerScore};
}

// Both found by boot sectors describing the same geometry, `later`'s
// within `earlier`'s reserved sectors, where no volume of its own can begin.
bool SeenFewSectorsOff(const CFATSearchedPartitionInfo& earlier,
                       const CFATSearchedPartitionInfo& later) {
    const int64_t apart = later.GetStartSector() - earlier.GetStartSector();
    return apart > 0 && apart < earlier.GetReservedSector() &&
           (earlier.GetFlag() & kFATEvidenceBootSectors) != 0 &&
           (later.GetFlag() & kFATEvidenceBootSectors) != 0 &&
           earlier.fileSystemType == later.fileSystemType &&
           earlier.sectorsPerCluster == later.sectorsPerCluster &&
           earlier.GetSectorPerFAT() == later.GetSectorPerFAT() &&
           earlier.GetReservedSector() == later.GetReservedSector();
}

}  // namespace

void CFATCompleteCandidates::DropVolumesSeenOff(std::vector<Candidate*>& kept) {
    std::vector<Candidate*> byStart = kept;
    std::stable_sort(byStart.begin(), byStart.end(), [](const Candidate* a, const Candidate* b) {
        return a->record->GetStartSector() < b->record->GetStartSector();
    });
    std::vector<Candidate*> gone;
    for (size_t i = 0; i < byStart.size(); ++i) {
        for (size_t j = i + 1; j < byStart.size(); ++j) {
            Candidate* earlier = byStart[i];
            Candidate* later = byStart[j];
            const int64_t apart =
                later->record->GetStartSector() - earlier->record->GetStartSector();
            if (apart >= earlier->record->GetReservedSector())
                break;
            if (!SeenFewSectorsOff(*earlier->record, *later->record))
                continue;
            // The earlier one wins a tie: a boot sector's backup lies after it.
            const bool laterChecks = StructuresChecked(*later->record, later->subFolderHits) >
                                     StructuresChecked(*earlier->record, earlier->subFolderHits);
            Candidate* loser = laterChecks ? earlier : later;
            Candidate* winner = laterChecks ? later : earlier;
            if (std::find(gone.begin(), gone.end(), loser) != gone.end() ||
                std::find(gone.begin(), gone.end(), winner) != gone.end())
                continue;
            gone.push_back(loser);
            dropped_.push_back({loser->record->GetStartSector(), winner->record->GetStartSector(),
                                static_cast<enumFILE_SYSTEM_TYPE>(loser->record->fileSystemType)});
        }
    }
    std::erase_if(kept, [&gone](const Candidate* candidate) {
        return std::find(gone.begin(), gone.end(), candidate) != gone.end();
    });
}

void CFATCompleteCandidates::Publish(std::vector<CFATSearchedPartitionInfo*>& published) {
    dropped_.clear();
    std::vector<Candidate*> kept;
    for (auto& [dataStart, candidate] : candidates_) {
        CFATSearchedPartitionInfo& record = *candidate->record;
        const uint32_t flags = record.GetFlag();
        const bool fat1 = (flags & kFATEvidenceFAT1FirstSector) != 0;
        const bool fat2 = (flags & kFATEvidenceFAT2FirstSector) != 0;
        if ((flags & kFATEvidenceBootSectors) != 0) {
            if (candidate->subFolderHits <= 0 && !fat1 && !fat2) {
                continue;
            }
        } else if (candidate->subFolderHits < 1) {
            continue;
        } else {
            PlaceFATsByCopies(record);
        }
        const uint32_t placed = record.GetFlag();
        const bool fat1Seen = (placed & kFATEvidenceFAT1FirstSector) != 0;
        const bool fat2Seen = (placed & kFATEvidenceFAT2FirstSector) != 0;
        const uint64_t fatScore = (fat1Seen && fat2Seen) ? 50 : (fat1Seen || fat2Seen) ? 45 : 10;
        uint64_t bootScore = 10;
        if (record.fileSystemType == FILE_SYSTEM_FAT32) {
            const bool primary = (flags & kFATEvidenceFAT32BootSector) != 0;
            const bool backup = (flags & kFATEvidenceFAT32BackupBootSector) != 0;
            bootScore = (primary && backup) ? 50 : (primary || backup) ? 45 : 10;
        } else if ((flags & kFATEvidenceFAT16BootSector) != 0) {
            bootScore = 50;
        }
        record.integerScore = fatScore + bootScore;
        kept.push_back(candidate.get());
    }
    DropVolumesSeenOff(kept);
    for (Candidate* candidate : kept) {
        candidate->record->partitionIndex = static_cast<uint16_t>(published.size());
        published.push_back(candidate->record.release());
    }
    fatStarts_.clear();
    primaryFAT32Starts_.clear();
    candidates_.clear();
    sizeless_.clear();
    fatFirstSectors_.clear();
}
