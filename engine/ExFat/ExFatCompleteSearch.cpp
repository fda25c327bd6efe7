#include "ExFatCompleteSearch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "DirectoryTreeBuilder.h"
#include "ExFatBootRegion.h"
#include "ExFatBootSector.h"
#include "ExFatEntries.h"
#include "ExFatFileNode.h"
#include "ExFatNotes.h"
#include "ExFatOverlappingFiles.h"
#include "Progress.h"
#include "SearchedPartitionInfo.h"
#include "SectorPrefetch.h"
#include "StorageDevice.h"

namespace {

constexpr uint8_t kUpCaseStart[16] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0};
constexpr uint32_t kLargestClusterShift = 25;
constexpr int64_t kLookBehind = 2;

// The record handed out for the partition at `index`.
CSearchedPartitionInfo* MakeRecord(const CExFatPartitionEx& partition, int index) {
    auto* record = new CSearchedPartitionInfo(partition.bytesPerSector);
    record->firstDataSector = static_cast<uint64_t>(partition.dataStartSector);
    record->startSector = static_cast<uint64_t>(partition.startSector);
    record->SetTotalSectors(static_cast<uint64_t>(partition.totalSectors));
    record->fileSystemType = FILE_SYSTEM_EXFAT;
    record->sectorsPerCluster = partition.sectorsPerCluster;
    record->partitionIndex = static_cast<uint16_t>(index);
    return record;
}

}  // namespace

const uint8_t* CExFatCompleteSearch::PrepareAnalyzeBlock(long long firstSector,
                                                         long long sectorCount) {
    if (!device_ || !builder_ || sectorsPerBlock_ <= 0 || sectorCount <= 0 ||
        sectorCount > sectorsPerBlock_) {
        return nullptr;
    }
    if (tail_.empty()) {
        sectorSize_ = device_->GetSectorSize();
        totalSectors_ = static_cast<uint64_t>(device_->GetTotalSectors());
        if (!IsValidSectorSize(sectorSize_))
            return nullptr;
        const auto shift = static_cast<uint32_t>(std::countr_zero(sectorSize_));
        preAnalyze_.PrepareAnayze(shift, kLargestClusterShift, totalSectors_);
        partitionBuilder_.PrepareBuild(sectorSize_, totalSectors_);
        tail_.assign(size_t(kLookBehind) * sectorSize_, 0);
    }
    const size_t carry = tail_.size();
    const bool follows = carried_ && firstSector == expectedFirst_;
    carried_ = false;
    // The carried sectors that could not be read stay so; after a gap they
    // are zeros that say nothing.
    std::vector<int64_t> unreadable;
    if (follows)
        unreadable = tailUnreadable_;
    // A block following the last one that the device holds in memory, with
    // the sectors before it, is analysed where it lies.
    const uint8_t* held =
        follows ? device_->HeldSectors(firstSector - kLookBehind, sectorCount + kLookBehind)
                : nullptr;
    if (held != nullptr) {
        const UnreadableSectorMap map = device_->HeldUnreadableSectors(firstSector, sectorCount);
        for (int64_t i = 0; i < sectorCount; ++i) {
            if (map.IsUnreadable(i))
                unreadable.push_back(firstSector + i);
        }
    } else {
        // Made only when first needed: fresh memory costs as much as the read.
        buffer_.resize((size_t(sectorsPerBlock_) + 4) * sectorSize_);
        // The two sectors that ended the previous block go first; after a gap
        // or a failed read they are zero.
        if (follows) {
            std::memcpy(buffer_.data(), tail_.data(), carry);
        } else {
            std::memset(buffer_.data(), 0, carry);
        }
        // A sector that cannot be read costs only itself, not the block.
        std::vector<int64_t> own;
        if (!device_->ReadReadableSectors(buffer_.data() + carry, firstSector, sectorCount, own))
            return nullptr;
        unreadable.insert(unreadable.end(), own.begin(), own.end());
        held = buffer_.data();
    }
    blockUnreadable_ = std::move(unreadable);
    tailUnreadable_.clear();
    for (int64_t sector : blockUnreadable_) {
        if (sector >= firstSector)
            unreadable_.Add(sector);
        if (sector >= firstSector + sectorCount - kLookBehind)
            tailUnreadable_.push_back(sector);
    }
    // The block's last sectors are kept in case the next block has to be read.
    std::memcpy(tail_.data(), held + size_t(sectorCount) * sectorSize_, carry);
    carried_ = true;
    expectedFirst_ = firstSector + sectorCount;
    return held;
}

void CExFatCompleteSearch::AnalyzeBlock(long long firstSector, long long sectorCount) {
    const uint8_t* bytes = PrepareAnalyzeBlock(firstSector, sectorCount);
    if (bytes == nullptr)
        return;
    // The map tells of the block's own sectors, which begin kLookBehind in.
    const ZeroSectorMap zeros = device_->HeldZeroSectors(firstSector, sectorCount);
    auto nextUnreadable = blockUnreadable_.begin();
    for (long long i = 0; i < sectorCount; ++i) {
        const int64_t sector = firstSector - kLookBehind + i;
        if (sector < 0)
            continue;
        while (nextUnreadable != blockUnreadable_.end() && *nextUnreadable < sector)
            ++nextUnreadable;
        if (nextUnreadable != blockUnreadable_.end() && *nextUnreadable == sector) {
            HandOver(preAnalyze_.PassUnreadable(sector));
            partitionBuilder_.Build(sector);
            continue;
        }
        const uint8_t* sectorBytes = bytes + size_t(i) * sectorSize_;
        // A directory sector's first four entries: a walk over a sector of
        // other data rarely gets past them.
        PrefetchFirstLinesAhead(sectorBytes, sectorSize_, 4 * kExFatEntrySize / kCacheLineBytes);
        if (FindsNothingIn(sectorBytes)) {
            partitionBuilder_.Build(sector);
        } else {
            // What follows in memory up to the next sector that could not be read.
            const int64_t inMemory = sectorCount + kLookBehind - i;
            const bool unreadableNext =
                nextUnreadable != blockUnreadable_.end() && *nextUnreadable - sector < inMemory;
            const int64_t available = unreadableNext ? *nextUnreadable - sector : inMemory;
            AnalyzeSector(sector, sectorBytes, static_cast<uint32_t>(available * sectorSize_),
                          unreadableNext);
        }
        // A zero sector begins with a zero byte: only then is the map asked.
        if (sectorBytes[0] == 0 && zeros.IsZero(i - kLookBehind))
            i += PassOverZeros(sector + 1, zeros.ZeroRun(i - kLookBehind + 1), sectorCount - 1 - i);
    }
}

// A zero sector ends the file set in progress (its first entry marks the end
// of a folder) and leaves the entry being read as it was; the zero sectors
// after it find no set to end, so of them only the builder's pace is left.
int64_t CExFatCompleteSearch::PassOverZeros(int64_t first, int64_t zeroRun, int64_t left) {
    const int64_t count = std::min(zeroRun, left);
    partitionBuilder_.BuildOver(first, count);
    return count;
}

bool CExFatCompleteSearch::FindsNothingIn(const uint8_t* bytes) const {
    // A boot sector is told by its name before its signature at the sector's
    // end is looked at: only the first line is read of a sector without it.
    const bool bootName = CExFatDBR::HasName(bytes);
    const bool upCaseStart = std::memcmp(bytes, kUpCaseStart, sizeof(kUpCaseStart)) == 0;
    const bool fatStart =
        std::memcmp(bytes, CFatTable::kFatStart, sizeof(CFatTable::kFatStart)) == 0;
    return !bootName && !upCaseStart && !fatStart && preAnalyze_.FindsNothingIn(bytes);
}

// A boot sector counts only with the region it heads when that is sound, or
// when a sector its checksum needs could not be read: the damage of a region
// whose checksum fails may lie in the very geometry it declares, but a
// checksum that could not be read is unknown, not wrong.
bool CExFatCompleteSearch::HeadsUsableBootRegion(int64_t sector, const uint8_t* bytes,
                                                 uint32_t available) {
    const size_t regionBytes = size_t(sectorSize_) * kExFatBootRegionSectors;
    if (available >= regionBytes && IsSoundExFatBootRegion(bytes, sectorSize_))
        return true;
    return ReadExFatRegion(device_, sector).check != ExFatRegionCheck::kUnusable;
}

void CExFatCompleteSearch::AnalyzeSector(int64_t sector, const uint8_t* bytes, uint32_t available,
                                         bool unreadableNext) {
    bool setEnds = true;
    if (bytes[0] == 0 && std::memcmp(bytes, kUpCaseStart, sizeof(kUpCaseStart)) == 0) {
        partitionBuilder_.RecordUpCaseTable(sector);
    } else if (CExFatDBR::HasName(bytes) && CExFatDBR(bytes).IsValid(sectorSize_) &&
               HeadsUsableBootRegion(sector, bytes, available)) {
        partitionBuilder_.Build(sector, CExFatDBR(bytes));
    } else if (std::memcmp(bytes, CFatTable::kFatStart, sizeof(CFatTable::kFatStart)) == 0) {
        partitionBuilder_.RecordFAT(sector);
    } else {
        setEnds = preAnalyze_.Analyze(sector, bytes, available, unreadableNext);
    }
    HandOver(setEnds);
    partitionBuilder_.Build(sector);
}

void CExFatCompleteSearch::HandOver(bool setEnds) {
    const CFileSet* ending = setEnds ? preAnalyze_.CurrentFileSet() : nullptr;
    if (ending != nullptr && ending->firstSector >= 0 && (ending->HasFile() || ending->IsRoot())) {
        std::unique_ptr<CFileSet> set = preAnalyze_.GetFileSet();
        set->CalculateClusterSize(static_cast<uint32_t>(std::countr_zero(sectorSize_)));
        const int64_t following = set->IsNotEnded() ? preAnalyze_.GetNext(set->firstSector) : -1;
        const int64_t previous = set->IsAbridged() ? preAnalyze_.GetLast(set->firstSector) : -1;
        const CFileSet& pushed = *set;
        partitionBuilder_.PushFileSet(std::move(set), previous, following);
        expectedFiles_.FileSet(pushed, partitionBuilder_, builder_);
    } else if (setEnds) {
        // Nothing worth keeping ended here: the set is reused for the next sector.
        preAnalyze_.DropFileSet();
    }
}

void CExFatCompleteSearch::EndSearch(int build) {
    if (!build)
        return;
    preAnalyze_.FinisAnayze();
    partitionBuilder_.FinishBuid(partitions_);
    BuildeFileNode();
    if (builder_) {
        // Each partition's cluster origin serves the reading of its recycle bin.
        for (int i = 0; i < static_cast<int>(partitions_.size()); ++i) {
            std::unique_ptr<CSearchedPartitionInfo> record(MakeRecord(*partitions_[size_t(i)], i));
            builder_->SetPartitonDevice(record.get(), device_);
        }
        builder_->SetPartitonDevice(nullptr, device_);
        builder_->FlashBuild(SEARCHER_EXFAT);
    }
    partitionBuilder_.Clear();
}

void CExFatCompleteSearch::BuildeFileNode() {
    if (partitions_.empty() || !builder_)
        return;
    builder_->AddSearcherInfo(SEARCHER_EXFAT, -1);
    // The bitmap of a volume lying over one formatted over is kept until the
    // files of every partition are built; any other only while its own are.
    std::vector<bool> kept(partitions_.size());
    for (size_t i = 0; i < partitions_.size(); ++i) {
        kept[i] = LiesOverAVolumeFormattedOver(*partitions_[i]);
        if (kept[i]) {
            OpenFat(*partitions_[i]);
            LoadAllocationBitmap(*partitions_[i]);
            partitions_[i]->ClearFatData();
        }
    }
    for (size_t i = 0; i < partitions_.size(); ++i) {
        CExFatPartitionEx& partition = *partitions_[i];
        NoteBootRegion(partition);
        OpenFat(partition);
        if (!kept[i])
            LoadAllocationBitmap(partition);
        std::vector<CExFatFileNode*> nodes;
        std::vector<DeletedFolderClusters> deletedFolders;
        std::unordered_map<uint32_t, int64_t> folderClusters;
        partitionBuilder_.BuildFileTree(partition, nodes, deletedFolders, &folderClusters,
                                        &unreadable_);
        ReportBitmapFailingChecks(std::exchange(partition.bitmapSectorsFailingChecks, {}),
                                  progress_);
        ReportUnreadableFatSectors(partition, progress_);
        ReportUnreadableFolders(partition, folderClusters, nodes);
        for (CExFatFileNode* node : nodes) {
            node->SetBelongedPartition(static_cast<uint16_t>(i));
            if (!partition.HasBootSector())
                MarkClustersTakenByNewerVolumes(partition, *node);
            // Where nothing on the disk says the partition lay, none of its
            // files' places is known for sure.
            if (partition.IsPlacedByGuess() && !node->IsDirectory())
                node->AddPlacementDoubt(PlacementDoubt::kGuessed);
        }
        SettleOverlappingDeletedFiles(nodes, deletedFolders);
        for (CExFatFileNode* node : nodes) {
            if (!builder_->AddNode(node, SEARCHER_EXFAT))
                node->Release();
        }
        partition.ClearFatData();
        if (!kept[i])
            partition.ClearGuessData();
    }
    for (size_t i = 0; i < partitions_.size(); ++i) {
        if (kept[i])
            partitions_[i]->ClearGuessData();
    }
}

bool CExFatCompleteSearch::LiesOverAVolumeFormattedOver(const CExFatPartitionEx& newer) const {
    if (!newer.HasBootSector())
        return false;
    const int64_t end = newer.startSector + newer.totalSectors;
    return std::any_of(partitions_.begin(), partitions_.end(), [&](const auto& older) {
        return !older->HasBootSector() && older->dataStartSector < end &&
               older->startSector + older->totalSectors > newer.startSector;
    });
}

void CExFatCompleteSearch::LoadAllocationBitmap(CExFatPartitionEx& partition) {
    uint32_t cluster = 0;
    uint64_t length = 0;
    if (partitionBuilder_.FindAllocationBitmap(partition, cluster, length)) {
        partition.LoadAllocationBitmap(device_, cluster, length);
        // Before the volume's folders are joined only what holds the volume
        // together is known to be in use.
        ReportBitmapFailingChecks(
            partition.CheckBitmapAgainst(partitionBuilder_.UpCaseClusters(partition)), progress_);
    } else if (partition.HasBootSector() && partition.rootCluster >= 2 &&
               partition.rootCluster <= kExFatLastCluster) {
        // The entry that places the bitmap stood in a part of the root that
        // could not be read, or was wiped or overwritten: what is free is
        // not known.
        partition.LoadAllocationBitmap(device_, 0, 0);
    }
    ReportUnreadableBitmap(partition, progress_);
}

void CExFatCompleteSearch::NoteBootRegion(const CExFatPartitionEx& partition) {
    const int64_t start =
        partition.HasBootSector() ? partition.startSector : UnreadBootRegionBefore(partition);
    if (start >= 0 && start != bootRegionsTold_)
        ReportExFatBootRegion(progress_, ReadExFatBootRegion(device_, start), start);
}

int64_t CExFatCompleteSearch::UnreadBootRegionBefore(const CExFatPartitionEx& partition) {
    // Both regions and the sectors a FAT is aligned to come before it.
    constexpr int64_t kRegions = 2 * kExFatBackupBootRegion;
    constexpr int64_t kFarthestFat = 1 << 16;
    const int64_t fat = (partition.flags & CExFatPartitionEx::kFirstFat)
                            ? partition.startSector + partition.fatOffset
                            : partition.dataStartSector;
    const std::vector<int64_t> unread =
        unreadable_.Within(std::max<int64_t>(0, fat - kFarthestFat), fat - kRegions + 1);
    // The nearest to its FAT first.
    for (auto at = unread.rbegin(); at != unread.rend(); ++at) {
        const int64_t backup = *at + kExFatBackupBootRegion;
        if (unreadable_.Within(backup, backup + kExFatBackupBootRegion).empty())
            continue;
        const ExFatBootRead boot = ReadExFatBootRegion(device_, *at);
        if (boot.bootSector.empty() && boot.unreadable)
            return *at;
    }
    return -1;
}

void CExFatCompleteSearch::OpenFat(CExFatPartitionEx& partition) {
    const int64_t first = partition.startSector + partition.fatOffset;
    // A FAT whose first sector could not be read, or was wiped or
    // overwritten, lies where a boot sector whose root was found puts it.
    const bool placed = partition.HasBootSector() &&
                        (unreadable_.Contains(first) || partitionBuilder_.MatchedRoot(partition));
    if ((partition.flags & CExFatPartitionEx::kFirstFat) || placed) {
        partition.CreateFatTable(device_, first, partition.fatLength);
    }
}

void CExFatCompleteSearch::ReportUnreadableFolders(
    const CExFatPartitionEx& partition, const std::unordered_map<uint32_t, int64_t>& folderClusters,
    const std::vector<CExFatFileNode*>& nodes) {
    std::map<int64_t, std::vector<int64_t>> byFolder;  // folder id -> its unreadable sectors
    for (const auto& [cluster, folder] : folderClusters) {
        const int64_t first = partition.ConvertClusterNumToSector(cluster);
        const std::vector<int64_t> within =
            unreadable_.Within(first, first + partition.sectorsPerCluster);
        byFolder[folder].insert(byFolder[folder].end(), within.begin(), within.end());
    }
    std::map<int64_t, std::string> names;
    for (CExFatFileNode* node : nodes) {
        if (node->IsDirectory() && byFolder.count(node->GetCurrentNodeID()))
            names.emplace(node->GetCurrentNodeID(), node->GetFileName());
    }
    std::vector<int64_t> named;
    for (auto& [folder, sectors] : byFolder) {
        const auto name = names.find(folder);
        if (sectors.empty() || (folder != -1 && name == names.end()))
            continue;
        std::sort(sectors.begin(), sectors.end());
        ReportScanNote(progress_, 1, 0, ScanNote::kNotRead,
                       ExFatFolderWords(folder == -1 ? "" : name->second) +
                           " could not be read at " + SectorsText(sectors) +
                           "; the entries there are lost");
        named.insert(named.end(), sectors.begin(), sectors.end());
    }
    // Folders no entry names, and those whose clusters no known folder leads
    // to: what their sets span.
    std::vector<int64_t> sectors;
    for (const auto& [folder, within] : byFolder)
        sectors.insert(sectors.end(), within.begin(), within.end());
    for (const CFileSet* set : partition.matched) {
        const std::vector<int64_t> within =
            unreadable_.Within(set->firstSector - set->unknownBefore, set->LastSector() + 1);
        sectors.insert(sectors.end(), within.begin(), within.end());
    }
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    std::sort(named.begin(), named.end());
    std::vector<int64_t> unnamed;
    std::set_difference(sectors.begin(), sectors.end(), named.begin(), named.end(),
                        std::back_inserter(unnamed));
    if (unnamed.empty())
        return;
    ReportScanNote(progress_, 1, 0, ScanNote::kNotRead,
                   "the exFAT folders of the volume at sector " +
                       std::to_string(partition.startSector) + " could not be read at " +
                       SectorsText(unnamed) + "; the entries there are lost");
}

// A partition known only from its folders was formatted over when a volume
// that kept its boot sector lies on the same sectors: what that volume gives
// out now is newer data, and where its bitmap could not be read the copy is
// unchecked.
void CExFatCompleteSearch::MarkClustersTakenByNewerVolumes(const CExFatPartitionEx& partition,
                                                           CExFatFileNode& node) {
    IDataRunList* runs = node.GetDataRunList();
    if (!runs)
        return;
    IDataRunList* marked = runs->Clone();
    bool unchecked = false;
    for (const auto& newer : partitions_) {
        if (newer.get() != &partition && newer->HasBootSector())
            unchecked = partition.MarkClustersTakenBy(marked, *newer) || unchecked;
    }
    node.SetDataRunList(marked);
    if (unchecked)
        node.AddPlacementDoubt(PlacementDoubt::kUnchecked);
}

int CExFatCompleteSearch::GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) {
    const int count = static_cast<int>(partitions_.size());
    if (!records || count == 0 || capacity < count)
        return count;
    for (int i = 0; i < count; ++i) {
        records[i] = MakeRecord(*partitions_[size_t(i)], i);
    }
    return count;
}

ICompleteFileSystemSearchController* CreateEXFatSearcher() {
    return new CExFatCompleteSearch();
}
