#include "FATBuildChildren.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "DataRunList.h"
#include "DirectoryTreeBuilder.h"
#include "FATCompleteFolderAnalyser.h"
#include "FATDirEntry.h"
#include "FATFileNode.h"
#include "FATGuessesOverStarts.h"
#include "FATListedEntry.h"
#include "FATSearchedPartitionInfo.h"
#include "FATTable.h"
#include "IniFile.h"
#include "OverlappingGuesses.h"
#include "Progress.h"
#include "SectorReads.h"
#include "SectorRunWords.h"
#include "StorageDevice.h"

namespace {

constexpr uint32_t kRunSectors = 128;
constexpr uint32_t kBufferSectors = 130;
constexpr uint32_t kMaxCarriedBytes = 1024;
// A longer folder chain is a damaged FAT and would otherwise be followed
// across the whole volume.
constexpr uint64_t kMaxFolderBytes = uint64_t{kFATMaxFolderEntries} * kFATDirEntrySize;
// How far past a deleted folder's cluster its next one is looked for, and
// how many free clusters on the way are read to find it.
constexpr uint64_t kMaxGuessedGap = uint64_t{1} << 20;
constexpr uint32_t kMaxGuessedReads = 1024;

// A root folder has neither a "." nor a ".." entry.
bool HasAnyDotEntry(uint8_t* buffer) {
    return CTempFATDirEntry(buffer).IsSelfEntry() ||
           CTempFATDirEntry(buffer + kFATDirEntrySize).IsParentEntry();
}

// The long-name pieces at the head of a folder sector whose sector before
// could not be read (or holds no entry), unless they begin a name (the last
// piece comes first): the name's head is lost, so its short name stands.
void DropPiecesOfUnreadName(uint8_t* sector, uint32_t sectorSize) {
    if (sector[0] != kFATErasedMark && (sector[0] & kFATLastLongNamePiece) != 0)
        return;
    for (uint32_t offset = 0;
         offset + kFATDirEntrySize <= sectorSize && sector[offset + 11] == kFATAttributeLongName;
         offset += kFATDirEntrySize) {
        std::memset(sector + offset, 0, kFATDirEntrySize);
    }
}

// An entry never used ends a folder: nothing after it is.
bool HoldsEndOfFolder(const uint8_t* entries, uint32_t length) {
    for (uint32_t offset = 0; offset + kFATDirEntrySize <= length; offset += kFATDirEntrySize) {
        if (entries[offset] == 0)
            return true;
    }
    return false;
}

// The clusters a listed file's extents (a folder: its first cluster) take.
void AddPlacement(CFATClusterRanges& placed, CFATFileNode* node) {
    if (node->IsDirectory()) {
        placed.Add(static_cast<uint64_t>(node->GetFileProperties()->GetFirstClusterNum()), 1);
        return;
    }
    IDataRunList* runs = node->GetDataRunList();
    for (DataRun* run = runs ? runs->GetFirst() : nullptr; run; run = runs->GetNext()) {
        if (run->firstCluster >= 0)
            placed.Add(static_cast<uint64_t>(run->firstCluster) + 2, run->clusterCount);
    }
}

bool IsMadeUp(CFATFileNode* folder) {
    CFATFileProperties* properties = folder->GetFileProperties();
    return properties != nullptr && (properties->GetState() & kFATStateMadeUpFolder) != 0;
}

}  // namespace

CFATBuildChildren::CFATBuildChildren(const FATVolumeLayout& layout, IDirecotryTreeBuilder* builder,
                                     IProgress* progress, CFATSearchedPartitionInfo* partition,
                                     IFATTable* table, std::set<uint32_t>& readClusters,
                                     std::map<uint32_t, CFATFileNode*>& folderMap)
    : layout_(layout),
      builder_(builder),
      progress_(progress),
      partition_(partition),
      table_(table),
      readClusters_(readClusters),
      folderMap_(folderMap),
      dataRuns_(table, layout.ClusterBytes(), layout.ClusterEnd()) {
    if (layout_.type == FILE_SYSTEM_FAT32) {
        revise_ = ReadFATReviseSwitch();
    }
}

CFATBuildChildren::~CFATBuildChildren() {
    for (const auto& [node, claim] : guessed_) {
        if (claim)
            claim->Release();
    }
    ReleaseUnlisted();
}

void CFATBuildChildren::ReleaseUnlisted() {
    for (CFATFileNode* node : unlisted_)
        node->Release();
    unlisted_.clear();
}

int CFATBuildChildren::BuildRoot(FATFolderQueue& folders, int n, int rootIsValid) {
    if (!rootIsValid) {
        return 0;
    }
    if (layout_.type == FILE_SYSTEM_FAT32) {
        return BuildChildren(nullptr, layout_.rootCluster, folders, 1, n);
    }
    if (layout_.rootSectorCount == 0 || !layout_.device) {
        return 0;
    }
    std::vector<uint8_t> buffer(size_t{layout_.rootSectorCount} * layout_.sectorSize);
    EntrylessSectors entryless;
    const std::vector<int64_t> unreadable =
        ReadFolderSectors(buffer.data(), layout_.rootStartSector, layout_.rootSectorCount, false,
                          entryless)
            .unreadable;
    const bool nothingRead = unreadable.size() == layout_.rootSectorCount;
    if (!unreadable.empty())
        NoteUnreadableFolder(nullptr, unreadable, nothingRead);
    if (!entryless.wiped.empty())
        NoteWipedFolderSectors(nullptr, entryless.wiped);
    if (!entryless.pending.empty() && entryless.pending.front() == layout_.rootStartSector)
        rootHeadWithoutEntry_ = layout_.rootStartSector;
    if (nothingRead)
        return 0;
    const uint32_t used = BuildChildrenFromBuffer(
        buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, folders, 0, n);
    return used == kNotAFolder ? 0 : 1;
}

int CFATBuildChildren::BuildChildren(CFATFileNode* folder, uint32_t firstCluster,
                                     FATFolderQueue& folders, int isRoot, int n) {
    if (!layout_.device || !table_ || layout_.sectorsPerCluster == 0) {
        return 0;
    }
    FolderWalk walk;
    walk.folder = folder;
    walk.isRoot = isRoot;
    return WalkFolder(walk, firstCluster, true, folders, n);
}

int CFATBuildChildren::WalkFolder(FolderWalk& walk, uint32_t cluster, bool firstRun,
                                  FATFolderQueue& folders, int n) {
    CFATFileNode* folder = walk.folder;
    // A deleted folder's clusters may hold anything now: only its "." and
    // ".." entries say it is a folder, so it is not read without them.
    const bool deleted = folder != nullptr && folder->IsDeleted();
    // A deleted folder's chain is cleared. Where its clusters listed so far
    // end full, it went on in the first free cluster after them that the
    // files it lists were not placed on (the allocator handed the folder its
    // next cluster after their data), when that one holds folder entries.
    const bool guessChain = deleted && !IsMadeUp(folder);
    struct Placements {
        CFATClusterRanges*& target;
        bool& guessed;
        ~Placements() {
            target = nullptr;
            guessed = false;
        }
    } placements{listedPlacements_, entriesGuessed_};
    listedPlacements_ = &walk.placed;
    entriesGuessed_ = walk.entriesGuessed;
    const uint32_t sectorSize = layout_.sectorSize;
    std::vector<uint8_t> buffer(size_t{kBufferSectors} * sectorSize);
    auto carried = static_cast<uint32_t>(walk.carried.size());
    std::copy(walk.carried.begin(), walk.carried.end(), buffer.begin());
    bool anyRead = !firstRun;
    bool lastSectorUnread = false;
    std::vector<int64_t> unreadable;
    EntrylessSectors entryless{std::move(walk.entrylessPending), {}};
    while (cluster != 0 && cluster < kFATEndOfChain && walk.folderBytes < kMaxFolderBytes) {
        // A run of consecutive clusters, read at once.
        const uint32_t runStart = cluster;
        uint32_t runClusters = 1;
        uint32_t next = table_->GetNextCluster(cluster);
        while (next == runStart + runClusters &&
               (runClusters + 1) * layout_.sectorsPerCluster <= kRunSectors) {
            ++runClusters;
            next = table_->GetNextCluster(next);
        }
        // The set of clusters read ends loops and folders listed twice.
        if (readClusters_.count(runStart)) {
            return 0;
        }
        for (uint32_t i = 0; i < runClusters; ++i) {
            readClusters_.insert(runStart + i);
        }
        const uint32_t runSectors = runClusters * layout_.sectorsPerCluster;
        const uint32_t runBytes = runSectors * sectorSize;
        walk.folderBytes += runBytes;
        const int64_t runSector = layout_.ClusterToSector(runStart);
        const FolderSectors read = ReadFolderSectors(buffer.data() + carried, runSector, runSectors,
                                                     lastSectorUnread, entryless);
        const std::vector<int64_t>& unread = read.unreadable;
        unreadable.insert(unreadable.end(), unread.begin(), unread.end());
        const int64_t runLast = runSector + runSectors - 1;
        lastSectorUnread = (!unread.empty() && unread.back() == runLast) ||
                           (!entryless.pending.empty() && entryless.pending.back() == runLast);
        const bool headUnread = !unread.empty() && unread.front() == runSector;
        if (firstRun && headUnread && deleted) {
            NoteUnreadableFolder(folder, unreadable, true);
            return 0;
        }
        // A live folder's cluster the FAT marks free: its chain is lost, and
        // it goes on as a deleted one's would. One whose entry no copy of the
        // FAT gives is no end of it either: its next cluster is unknown.
        const bool chainLost = !deleted && next == 0;
        const bool chainUnknown = !deleted && next == kFATUnknownEntry;
        const uint32_t lastCluster = runStart + runClusters - 1;
        if (chainLost)
            NoteLiveClusterFree(folder ? folder->GetFileName() : nullptr, lastCluster);
        // What could not be read is no end of the folder: a deleted one's
        // guess reads on past it.
        const bool guessOn =
            (guessChain || chainLost || chainUnknown) && !IsEntryInUse(next) && !read.holdsEnd;
        // The next cluster to read; 0 at the folder's end, or where its walk
        // waits for another folder's.
        auto nextCluster = [&]() -> uint32_t {
            if (!guessOn)
                return next;
            entriesGuessed_ = entriesGuessed_ || chainLost || chainUnknown;
            if (!chainUnknown)
                return GuessNextFolderCluster(lastCluster, walk.placed, FolderGuess::kFreeClusters);
            walk.after = lastCluster;
            const uint32_t guessed = GuessPastUnknownEntry(walk, true);
            if (guessed != kGuessWaits)
                return guessed;
            walk.carried.assign(buffer.begin(), buffer.begin() + carried);
            walk.entriesGuessed = true;
            walk.entrylessPending = entryless.pending;
            waiting_.push_back(std::move(walk));
            return 0;
        };
        if (unread.size() == runSectors) {
            // The dot entries were in this run: the next one cannot show them.
            firstRun = false;
            carried = 0;
            cluster = nextCluster();
            continue;
        }
        anyRead = true;
        if (firstRun) {
            firstRun = false;
            // The dot entries lie in the first sector; unread, they say nothing,
            // nor does a live folder's sector without entries, which no
            // folder begins with.
            const bool headLost = !deleted && HoldsNoEntry(buffer.data());
            if (!headUnread && !headLost &&
                (walk.isRoot ? HasAnyDotEntry(buffer.data())
                             : !CTempFATDirEntry::StartsWithDotEntries(buffer.data()))) {
                return 0;
            }
        }
        const uint32_t length = carried + runBytes;
        const uint32_t used = BuildChildrenFromBuffer(buffer.data(), length, folder, folders, 0, n);
        if (used == kNotAFolder) {
            return 0;
        }
        const uint32_t left = length - used;
        if (left > 0 && left < kMaxCarriedBytes) {
            std::memmove(buffer.data(), buffer.data() + used, left);
            carried = left;
        } else {
            carried = 0;
        }
        cluster = nextCluster();
    }
    if (!unreadable.empty())
        NoteUnreadableFolder(folder, unreadable, !anyRead);
    // A deleted folder's entries past its end may be any folder's stale ones.
    if (!deleted && !entryless.wiped.empty())
        NoteWipedFolderSectors(folder, entryless.wiped);
    if (walk.isRoot) {
        const int64_t head = layout_.ClusterToSector(layout_.rootCluster);
        rootHeadWithoutEntry_ =
            !entryless.pending.empty() && entryless.pending.front() == head ? head : -1;
    }
    return anyRead ? 1 : 0;
}

uint32_t CFATBuildChildren::GuessPastUnknownEntry(FolderWalk& walk, bool mayWait) {
    const uint32_t guessed =
        GuessNextFolderCluster(walk.after, walk.placed, FolderGuess::kPastUnknownEntry,
                               mayWait ? &walk.waitsFor : nullptr);
    if (guessed != 0 && guessed != kGuessWaits)
        NoteFolderPastUnknownEntry(walk.folder, walk.after, guessed);
    return guessed;
}

bool CFATBuildChildren::IsPending(uint32_t firstCluster) const {
    return !readClusters_.count(firstCluster) ||
           std::any_of(waiting_.begin(), waiting_.end(), [&](const FolderWalk& walk) {
               return walk.folder != nullptr &&
                      static_cast<uint32_t>(
                          walk.folder->GetFileProperties()->GetFirstClusterNum()) == firstCluster;
           });
}

uint32_t CFATBuildChildren::PendingFolderBetween(uint32_t after, uint32_t cluster) const {
    for (auto it = folderMap_.upper_bound(after); it != folderMap_.end() && it->first < cluster;
         ++it) {
        if (!it->second->IsDeleted() && IsPending(it->first))
            return it->first;
    }
    return 0;
}

void CFATBuildChildren::ResumeWalk(FolderWalk walk, bool mayWait, FATFolderQueue& folders, int n) {
    const uint32_t guessed = GuessPastUnknownEntry(walk, mayWait);
    if (guessed == kGuessWaits)
        waiting_.push_back(std::move(walk));
    else if (guessed != 0)
        WalkFolder(walk, guessed, false, folders, n);
}

void CFATBuildChildren::ResumeReadyFolders(FATFolderQueue& folders, int n) {
    for (;;) {
        const auto ready = std::find_if(waiting_.begin(), waiting_.end(), [&](const FolderWalk& w) {
            return !IsPending(w.waitsFor);
        });
        if (ready == waiting_.end())
            return;
        FolderWalk walk = std::move(*ready);
        waiting_.erase(ready);
        ResumeWalk(std::move(walk), true, folders, n);
    }
}

bool CFATBuildChildren::ResumeLatestWaitingFolder(FATFolderQueue& folders, int n) {
    if (waiting_.empty())
        return false;
    // What lies past the latest cluster a walk waits at is more likely that
    // folder's than an earlier one's.
    const auto latest = std::max_element(
        waiting_.begin(), waiting_.end(),
        [](const FolderWalk& a, const FolderWalk& b) { return a.after < b.after; });
    FolderWalk walk = std::move(*latest);
    waiting_.erase(latest);
    ResumeWalk(std::move(walk), false, folders, n);
    return true;
}

void CFATBuildChildren::NoteLiveClusterFree(const char* name, uint64_t cluster) {
    // A FAT with no copy read was said to be lost where it was read.
    if (liveClustersFreeNoted_ || !table_->HasTable())
        return;
    liveClustersFreeNoted_ = true;
    const std::string holder =
        name == nullptr ? std::string("the FAT root folder") : "\"" + std::string(name) + "\"";
    ReportScanNote(progress_, 0, 0, ScanNote::kNotRead,
                   "the FAT is damaged: it marks free cluster " + std::to_string(cluster) +
                       ", which " + holder +
                       " holds, and may so mark other live folders and files; where their chains "
                       "went is guessed, and what lies past their first cluster is copied "
                       "counted partly");
}

void CFATBuildChildren::NoteFolderPastUnknownEntry(CFATFileNode* folder, uint32_t cluster,
                                                   uint32_t guessed) {
    if (pastUnknownEntryNoted_)
        return;
    pastUnknownEntryNoted_ = true;
    const std::string what = folder == nullptr
                                 ? std::string("the FAT root folder")
                                 : "the FAT folder \"" + std::string(folder->GetFileName()) + "\"";
    ReportScanNote(progress_, 0, 0, ScanNote::kNotRead,
                   what + " goes on past cluster " + std::to_string(cluster) +
                       ", whose FAT entry is unknown, at cluster " + std::to_string(guessed) +
                       " by guess; folders are so read on past every unknown entry, and the "
                       "files listed past it copied counted partly");
}

bool CFATBuildChildren::IsLinkedFromKnownEntry(uint32_t cluster) {
    if (linkedFromKnownEntry_.empty()) {
        const uint64_t end = layout_.ClusterEnd();
        linkedFromKnownEntry_.assign(end, false);
        for (uint64_t at = 2; at < end; ++at) {
            const uint32_t next = table_->GetNextCluster(static_cast<uint32_t>(at));
            if (next >= 2 && next < end)
                linkedFromKnownEntry_[next] = true;
        }
    }
    return cluster < linkedFromKnownEntry_.size() && linkedFromKnownEntry_[cluster];
}

bool CFATBuildChildren::MayGoOnAt(uint32_t cluster, FolderGuess guess) {
    const uint32_t entry = table_->GetNextCluster(cluster);
    if (guess == FolderGuess::kFreeClusters)
        return !IsEntryInUse(entry);
    // Past an unknown entry the folder goes on at a cluster the FAT gives to
    // some chain that no known entry leads into, or at one whose entry is
    // unknown too; a free cluster is none of its.
    if (entry == kFATUnknownEntry)
        return true;
    return IsEntryInUse(entry) && entry != kFATBadCluster && !IsLinkedFromKnownEntry(cluster);
}

uint32_t CFATBuildChildren::GuessNextFolderCluster(uint32_t after, const CFATClusterRanges& placed,
                                                   FolderGuess guess, uint32_t* waitsFor) {
    const uint64_t end = std::min<uint64_t>(layout_.ClusterEnd(), uint64_t{after} + kMaxGuessedGap);
    std::vector<uint8_t> sector(layout_.sectorSize);
    CFATFolderAnalyser analyser(layout_.sectorSize);
    uint32_t reads = 0;
    for (uint64_t cluster = uint64_t{after} + 1; cluster < end && reads < kMaxGuessedReads;
         ++cluster) {
        if (placed.Contains(cluster) || readClusters_.count(static_cast<uint32_t>(cluster)) ||
            !MayGoOnAt(static_cast<uint32_t>(cluster), guess)) {
            continue;
        }
        ++reads;
        if (!ReadKeepingReadableSectors(*layout_.device, sector.data(),
                                        layout_.ClusterToSector(cluster), 1)
                 .empty() ||
            !analyser.AnalyseSector(sector.data()) ||
            analyser.GetKind() != CFATFolderAnalyser::kFolderSector) {
            continue;  // the data of a file whose entry lies further on
        }
        // Its files were placed around it, one side or the other, as the
        // allocator handed out entries and data.
        const uint64_t reach = 2 * cluster - after;
        if (!FirstClusterWithin(sector.data(), after, reach))
            continue;
        // A live folder begun on the way whose clusters are not all known
        // yet may own this one: that folder is read first.
        if (waitsFor != nullptr) {
            *waitsFor = PendingFolderBetween(after, static_cast<uint32_t>(cluster));
            if (*waitsFor != 0)
                return kGuessWaits;
        }
        return static_cast<uint32_t>(cluster);
    }
    return 0;
}

bool CFATBuildChildren::FirstClusterWithin(const uint8_t* sector, uint64_t after,
                                           uint64_t reach) const {
    for (uint32_t offset = 0; offset + kFATDirEntrySize <= layout_.sectorSize;
         offset += kFATDirEntrySize) {
        CTempFATDirEntry entry(const_cast<uint8_t*>(sector) + offset);
        if (entry.IsLongFileNameEntry() || entry.IsVolumeLabel() || !entry.IsValidFATDirEntry(0)) {
            continue;
        }
        const uint64_t first = entry.GetFirstClusterNO();
        if (first > after && first <= reach)
            return true;
    }
    return false;
}

CFATBuildChildren::FolderSectors CFATBuildChildren::ReadFolderSectors(uint8_t* buffer,
                                                                      int64_t first, uint32_t count,
                                                                      bool afterUnread,
                                                                      EntrylessSectors& entryless) {
    const uint32_t sectorSize = layout_.sectorSize;
    FolderSectors read;
    read.unreadable = ReadKeepingReadableSectors(*layout_.device, buffer, first, count);
    // Unread sectors are zeros, which hold no entry and end nothing. A sector
    // after one, or after one read without entries, is read without the head
    // of a long name begun there.
    auto next = read.unreadable.begin();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* sector = buffer + size_t{i} * sectorSize;
        const bool unread = next != read.unreadable.end() && *next == first + i;
        const bool noEntry = !unread && HoldsNoEntry(sector);
        if (!unread)
            read.holdsEnd = read.holdsEnd || HoldsEndOfFolder(sector, sectorSize);
        if (noEntry) {
            // What passes among overwritten bytes is no entry to list.
            std::memset(sector, 0, sectorSize);
            entryless.pending.push_back(first + i);
        } else if (!unread && HoldsEntryInUse(sector)) {
            entryless.wiped.insert(entryless.wiped.end(), entryless.pending.begin(),
                                   entryless.pending.end());
            entryless.pending.clear();
        }
        if (!unread && afterUnread)
            DropPiecesOfUnreadName(sector, sectorSize);
        if (unread)
            ++next;
        afterUnread = unread || noEntry;
    }
    return read;
}

bool CFATBuildChildren::HoldsNoEntry(const uint8_t* sector) const {
    bool anyEntry = false;
    bool ended = false;
    uint32_t passing = 0;  // before the slot that ends the folder
    uint32_t failing = 0;
    for (uint32_t offset = 0; offset + kFATDirEntrySize <= layout_.sectorSize;
         offset += kFATDirEntrySize) {
        auto* bytes = const_cast<uint8_t*>(sector) + offset;
        const bool entry =
            ListedEntryKind(CTempFATDirEntry(bytes), bytes, layout_.totalSectors,
                            layout_.sectorsPerCluster) != FATListedEntry::kNotAnEntry;
        anyEntry = anyEntry || entry;
        ended = ended || bytes[0] == 0;
        if (!ended)
            ++(entry ? passing : failing);
    }
    return !anyEntry || (passing > 0 && failing > passing);
}

bool CFATBuildChildren::HoldsEntryInUse(const uint8_t* sector) const {
    for (uint32_t offset = 0; offset + kFATDirEntrySize <= layout_.sectorSize;
         offset += kFATDirEntrySize) {
        auto* bytes = const_cast<uint8_t*>(sector) + offset;
        const CTempFATDirEntry entry(bytes);
        const FATListedEntry kind =
            ListedEntryKind(entry, bytes, layout_.totalSectors, layout_.sectorsPerCluster);
        if ((kind == FATListedEntry::kListed || kind == FATListedEntry::kLabel) &&
            !entry.IsErased())
            return true;
    }
    return false;
}

std::string CFATBuildChildren::FolderWords(CFATFileNode* folder) {
    // A folder found without its entry is listed under a name the scan made up.
    const char* kind = folder == nullptr     ? "the FAT root folder"
                       : IsMadeUp(folder)    ? "the lost FAT folder \""
                       : folder->IsDeleted() ? "the deleted FAT folder \""
                                             : "the FAT folder \"";
    return folder == nullptr ? std::string(kind) : kind + std::string(folder->GetFileName()) + "\"";
}

void CFATBuildChildren::NoteWipedFolderSectors(CFATFileNode* folder,
                                               const std::vector<int64_t>& sectors) {
    entriesLost_ = true;
    ReportScanNote(progress_, 0, 0, ScanNote::kNotRead,
                   FolderWords(folder) + " holds no entries at " + SectorListWords(sectors) +
                       " (zeros, or bytes that fail the entries' checks), where entries in use "
                       "follow: " +
                       (sectors.size() == 1 ? "it was wiped or overwritten, and the entries it "
                                              "held are lost"
                                            : "they were wiped or overwritten, and the entries "
                                              "they held are lost"));
}

void CFATBuildChildren::NoteRootWipedWhereChainsUnclaimed() {
    if (rootHeadWithoutEntry_ < 0 || !table_ || !table_->HasTable())
        return;
    const uint64_t end = layout_.ClusterEnd();
    for (uint64_t cluster = 2; cluster < end; ++cluster) {
        const uint32_t entry = table_->GetNextCluster(static_cast<uint32_t>(cluster));
        // The head of a chain in use that no listed entry begins.
        if (!IsEntryInUse(entry) || entry == kFATBadCluster ||
            (layout_.type == FILE_SYSTEM_FAT32 && cluster == layout_.rootCluster) ||
            IsLinkedFromKnownEntry(static_cast<uint32_t>(cluster)) || listedStarts_.count(cluster))
            continue;
        entriesLost_ = true;
        ReportScanNote(progress_, 0, 0, ScanNote::kNotRead,
                       "the FAT root folder holds no entries at its first sector (sector " +
                           std::to_string(rootHeadWithoutEntry_) +
                           ": zeros, or bytes that fail the entries' checks), where the FAT holds "
                           "chains that no listed entry begins (the first at cluster " +
                           std::to_string(cluster) +
                           "): it was wiped or overwritten, and the entries it held are lost");
        return;
    }
}

void CFATBuildChildren::NoteUnreadableFolder(CFATFileNode* folder,
                                             const std::vector<int64_t>& sectors,
                                             bool nothingRead) {
    if (folder == nullptr)
        rootUnreadable_ = rootUnreadable_ || nothingRead;
    entriesLost_ = true;
    const std::string what = FolderWords(folder);
    ReportScanNote(
        progress_, 0, 0, ScanNote::kNotRead,
        what + " could not be read " +
            (nothingRead
                 ? "(read error at " + SectorListWords(sectors) + "); its entries are lost"
                 : "at " + SectorListWords(sectors) + "; the entries it held there are lost"));
}

uint32_t CFATBuildChildren::BuildChildrenFromBuffer(uint8_t* buffer, uint32_t length,
                                                    CFATFileNode* parent, FATFolderQueue& folders,
                                                    int stopAtInvalid, int /*n*/) {
    uint64_t parentCluster = 0;
    bool parentDeleted = false;
    bool parentMadeUp = false;
    if (parent) {
        CFATFileProperties* properties = parent->GetFileProperties();
        if (!properties) {
            return kNotAFolder;
        }
        parentCluster = static_cast<uint64_t>(properties->GetFirstClusterNum());
        parentDeleted = (properties->GetState() & kFATStateDeleted) != 0;
        parentMadeUp = parentDeleted && (properties->GetState() & kFATStateMadeUpFolder) != 0;
    }
    uint64_t hint = parentMadeUp ? 0 : parentCluster;
    const uint64_t revisionParent = parentMadeUp ? 0 : parentCluster;
    int64_t runStart = -1;
    int dotEntries = 0;
    uint32_t offset = 0;
    for (; offset + kFATDirEntrySize <= length; offset += kFATDirEntrySize) {
        uint8_t* bytes = buffer + offset;
        CTempFATDirEntry entry(bytes);
        const FATListedEntry kind =
            ListedEntryKind(entry, bytes, layout_.totalSectors, layout_.sectorsPerCluster);
        if (kind == FATListedEntry::kLongName) {
            if (runStart < 0)
                runStart = offset;
            continue;
        }
        const int64_t start = runStart >= 0 ? runStart : offset;
        runStart = -1;
        if (kind == FATListedEntry::kNotAnEntry || kind == FATListedEntry::kOutside) {
            if (stopAtInvalid)
                break;
            continue;
        }
        if (kind == FATListedEntry::kLabel)
            continue;
        if (kind == FATListedEntry::kDot) {
            if (++dotEntries > 2)
                return kNotAFolder;
            continue;
        }
        const uint64_t ownCluster = entry.GetFirstClusterNO();
        if (parentCluster != 0 && ownCluster == parentCluster) {
            continue;
        }
        if (!entry.IsErased())
            listedStarts_.insert(ownCluster);
        CFATFileProperties* properties =
            CFATFilePropertiesBuilder::BuildFATFilePropertyFromDirEntryBuffer(
                buffer + start, static_cast<uint32_t>(offset + kFATDirEntrySize - start));
        if (!properties) {
            continue;
        }
        if (parentDeleted) {
            properties->SetState(properties->GetState() | kFATStateDeleted);
        }
        properties->SetParentFirstClusterNum(static_cast<int64_t>(parentCluster));
        properties->SetMetaDataSector(layout_.ClusterToSector(parentCluster));

        const bool startGuessed =
            ReverseDelFileFirstNum(entry, revisionParent, hint, properties, parentMadeUp);
        if (parentCluster != 0 &&
            static_cast<uint64_t>(properties->GetFirstClusterNum()) == parentCluster) {
            entry.SetFirstClusterNO(ownCluster);
            properties->SetFirstClusterNum(static_cast<int64_t>(ownCluster));
        }

        const bool isFolder = entry.IsDirectory();
        const bool deleted = (properties->GetState() & kFATStateDeleted) != 0;
        IDataRunList* runs = nullptr;
        PlacementDoubt doubt = PlacementDoubt::kNone;
        bool guessed = deleted;
        if (!isFolder && properties->GetFileSize() < 1) {
            properties->SetFirstClusterNum(
                static_cast<int64_t>(emptyFileNumbers_.GetVirtualClusterNum()));
        } else if (!isFolder) {
            const auto first = static_cast<uint32_t>(properties->GetFirstClusterNum());
            // An entry never erased in a folder that is lost or deleted: the
            // FAT chain that still fits it is its own, not newer data.
            guessed = deleted &&
                      !(!entry.IsErased() && dataRuns_.ChainFits(first, properties->GetFileSize()));
            // Such an entry in a folder found without its parent, whose chain
            // does not fit but whose first cluster the FAT gives some file:
            // nothing says the folder was deleted and newer data took the
            // cluster, so the chain is followed, its bytes counted as a guess.
            if (guessed && parentMadeUp && !entry.IsErased() && dataRuns_.InUse(first)) {
                guessed = false;
                doubt = PlacementDoubt::kGuessed;
            }
            runs = BuildDataRunList(first, properties->GetFileSize(), guessed, &doubt);
            properties->SetFileSize(BoundSizeByExtents(runs, layout_.ClusterBytes(),
                                                       properties->GetFileSize(), VolumeBytes()));
        }
        const auto ownFirst = static_cast<uint64_t>(properties->GetFirstClusterNum());
        if (!deleted && !parentMadeUp && (isFolder || properties->GetFileSize() > 0) &&
            ownFirst >= 2 && table_->GetNextCluster(static_cast<uint32_t>(ownFirst)) == 0) {
            NoteLiveClusterFree(properties->GetFileName(), ownFirst);
        }
        if (entriesGuessed_ && !isFolder)
            doubt = PlacementDoubt::kGuessed;
        auto* node = new CFATFileNode();
        node->SetFileProperties(properties);
        node->SetDataRunList(runs);
        node->AddPlacementDoubt(doubt);
        if (startGuessed)
            node->AddPlacementDoubt(PlacementDoubt::kGuessed);
        if (partition_) {
            node->SetBelongedPartition(partition_->partitionIndex);
        }
        const bool listed = builder_ && builder_->AddNode(node, SEARCHER_FAT);
        // A deleted file the listing leaves out (a kind not asked for) still
        // claims its clusters from the older files it was written over.
        if (!listed && !(guessed && runs && !isFolder)) {
            node->Release();
            continue;
        }
        if (!listed)
            unlisted_.push_back(node);
        if (listedPlacements_ != nullptr)
            AddPlacement(*listedPlacements_, node);
        if (guessed && (runs || (isFolder && properties->GetFirstClusterNum() >= 2))) {
            IDataRunList* claim = nullptr;
            if (runs && runs->GetFirst()->firstCluster == kOverwrittenDataRun) {
                claim = dataRuns_.BuildClaimPastTakenStart(
                    static_cast<uint32_t>(properties->GetFirstClusterNum()),
                    properties->GetFileSize());
            }
            guessed_.push_back({node, claim});
        }
        if (isFolder) {
            const auto folderCluster = static_cast<uint32_t>(properties->GetFirstClusterNum());
            if (folderMap_.emplace(folderCluster, node).second) {
                folders.push_back(node);
            }
        }
    }
    return runStart >= 0 ? static_cast<uint32_t>(runStart) : offset;
}

uint64_t CFATBuildChildren::VolumeBytes() const {
    // A volume found on a device holds no more than the device does.
    int64_t sectors = layout_.totalSectors;
    if (layout_.device != nullptr && layout_.device->GetTotalSectors() > 0)
        sectors = std::min(sectors, layout_.device->GetTotalSectors() - layout_.startSector);
    return static_cast<uint64_t>(std::max<int64_t>(sectors, 0)) * layout_.sectorSize;
}

void CFATBuildChildren::SettleOverlappingGuesses() {
    std::vector<GuessedFile> files;
    std::vector<int64_t> starts;
    std::vector<bool> copied;
    files.reserve(guessed_.size());
    for (auto& [node, claim] : guessed_) {
        CFATFileProperties* properties = node->GetFileProperties();
        if (node->IsDirectory() && !claim) {
            // A deleted folder's first cluster held its entries: it takes part
            // with that cluster, and nothing of it is copied.
            claim = CreateDataRunList();
            const DataRun first(properties->GetFirstClusterNum() - 2, 1);
            claim->AddDataRun(&first);
        }
        IDataRunList* runs = claim ? claim : node->GetDataRunList();
        files.push_back({runs,
                         std::max(properties->GetCreationTime(), properties->GetModificationTime()),
                         properties->GetFileSize()});
        // The first cluster the entry states, where the guess begins there.
        const DataRun* first = runs ? runs->GetFirst() : nullptr;
        const int64_t stated = properties->GetFirstClusterNum() - 2;
        starts.push_back(first != nullptr && first->firstCluster == stated ? stated : -1);
        copied.push_back(claim == nullptr);
    }
    const GuessesOverStarts overStarts = FindGuessesOverStarts(files, starts, copied);
    for (size_t i = 0; i < files.size(); ++i) {
        if (overStarts.claims[i])
            files[i].runs = overStarts.claims[i];
    }
    const std::vector<SettledGuess> settled =
        ::SettleOverlappingGuesses(files, WhenOrderUnknown::kAllKeep);
    for (size_t i = 0; i < settled.size(); ++i) {
        auto& [node, claim] = guessed_[i];
        IDataRunList* startsClaim = overStarts.claims[i];
        IDataRunList* kept = settled[i].runs;
        // What a claim keeps is no copy of the file's: its own list stays.
        if (kept && claim) {
            kept->Release();
        } else if (kept && startsClaim) {
            if (IDataRunList* carried =
                    CarrySettledClaim(*node->GetDataRunList(), *startsClaim, *kept))
                node->SetDataRunList(carried);
            kept->Release();
        } else if (kept) {
            node->SetDataRunList(kept);
        }
        if (settled[i].orderUnknown && !claim && !node->IsDirectory())
            node->AddPlacementDoubt(PlacementDoubt::kGuessed);
        if (startsClaim)
            startsClaim->Release();
        if (claim)
            claim->Release();
        if (overStarts.doubtful[i] && !node->IsDirectory())
            node->AddPlacementDoubt(PlacementDoubt::kGuessed);
        // A newer deleted file whose entry could not be read may have taken
        // these clusters: nothing left shows whether it did.
        if (entriesLost_ && !node->IsDirectory())
            node->AddPlacementDoubt(PlacementDoubt::kUnchecked);
    }
    guessed_.clear();
    ReleaseUnlisted();
}

IDataRunList* CFATBuildChildren::BuildDataRunList(uint32_t firstCluster, int64_t size, int deleted,
                                                  PlacementDoubt* doubt) {
    return dataRuns_.BuildDataRunList(firstCluster, size, deleted, doubt);
}
