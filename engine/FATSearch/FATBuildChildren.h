#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EmptyFileVirtualClusterNum.h"
#include "FATBuildDataRun.h"
#include "FATClusterRanges.h"
#include "FATVolumeLayout.h"

class CFATFileNode;
class CFATFileProperties;
class CFATSearchedPartitionInfo;
class CTempFATDirEntry;
class IDataRunList;
class IDirecotryTreeBuilder;
class IFATTable;
class IProgress;
class IRawFileAnalyser;

// Folders made and waiting to be listed, in the order they were found.
using FATFolderQueue = std::list<CFATFileNode*>;

// Turns the bytes of one folder into child nodes (existing and deleted entries
// alike), revises the first cluster of deleted FAT32 entries and gives files
// their extents. One object serves one tree build.
class CFATBuildChildren {
public:
    static constexpr uint32_t kNotAFolder = 0xFFFFFFFF;

    CFATBuildChildren(const FATVolumeLayout& layout, IDirecotryTreeBuilder* builder,
                      IProgress* progress, CFATSearchedPartitionInfo* partition, IFATTable* table,
                      std::set<uint32_t>& readClusters,
                      std::map<uint32_t, CFATFileNode*>& folderMap);
    ~CFATBuildChildren();
    CFATBuildChildren(const CFATBuildChildren&) = delete;
    CFATBuildChildren& operator=(const CFATBuildChildren&) = delete;

    // Lists the root folder; 0 when it cannot be read or rootIsValid is 0.
    int BuildRoot(FATFolderQueue& folders, int n, int rootIsValid);
    // Lists a folder's cluster chain; 0 when it is no folder, loops back or
    // nothing of it can be read.
    int BuildChildren(CFATFileNode* folder, uint32_t firstCluster, FATFolderQueue& folders,
                      int isRoot, int n);
    // Lists the entries of a buffer under `parent` (null: the root). Answers the
    // offset of a long-name run still open at the end, else the offset reached;
    // kNotAFolder when the bytes are no folder.
    uint32_t BuildChildrenFromBuffer(uint8_t* buffer, uint32_t length, CFATFileNode* parent,
                                     FATFolderQueue& folders, int stopAtInvalid, int n);
    IDataRunList* BuildDataRunList(uint32_t firstCluster, int64_t size, int deleted,
                                   PlacementDoubt* doubt = nullptr);
    // Once the whole volume is listed: where the guessed clusters of deleted
    // files (or a deleted folder's first cluster) overlap, they are the newest
    // one's, and overwritten in the other files; where none is known to be
    // newest, each file keeps them as a guess.
    void SettleOverlappingGuesses();
    // The most bytes a file of this volume can hold.
    uint64_t VolumeBytes() const;

    // Set on the complete path: candidate first clusters of deleted files are
    // then tested against the files the raw search met (SetFileSectorMap)
    // instead of by reading their first sector.
    void SetQuickScan(bool completePath) { completePath_ = completePath; }
    // First sector of each file the raw search recognised -> its RAW_FILE_TYPE.
    void SetFileSectorMap(const std::map<long long, unsigned int>* map) { fileSectorMap_ = map; }

    // A live folder whose FAT entry is unknown goes on in a cluster found by
    // guess; where a live folder begun on the way may own the cluster found,
    // its walk waits for that folder to be read. These resume the walks whose
    // folder has been read since, and, once every folder is read, the one
    // waiting past the latest cluster (false when none waits).
    void ResumeReadyFolders(FATFolderQueue& folders, int n);
    bool ResumeLatestWaitingFolder(FATFolderQueue& folders, int n);

    // Whether deleted FAT32 entries get their first cluster revised.
    bool IsRevising() const { return revise_; }
    // Nothing of the root folder could be read.
    bool IsRootUnreadable() const { return rootUnreadable_; }
    // Once the whole volume is listed: a root whose first sector holds no
    // entry, nothing in use after it, reads as empty; where the FAT holds
    // chains that no listed entry begins, that sector was wiped or
    // overwritten, and the entries it held are lost. Said so.
    void NoteRootWipedWhereChainsUnclaimed();

private:
    void ReleaseUnlisted();
    // Folder sectors read that hold no entry (zeros, their first entry an end
    // mark, or bytes that fail every entry's checks): the folder's end,
    // unless an entry in use follows them, when they were wiped or
    // overwritten and are as unknown as unreadable ones.
    struct EntrylessSectors {
        std::vector<int64_t> pending;  // no entry in use after them yet
        std::vector<int64_t> wiped;    // an entry in use follows them
    };
    // Where one folder's listing stands between its clusters.
    struct FolderWalk {
        CFATFileNode* folder = nullptr;  // null: the root
        int isRoot = 0;
        CFATClusterRanges placed;      // where the files it lists lie
        std::vector<uint8_t> carried;  // a long name the next cluster ends
        uint64_t folderBytes = 0;
        bool entriesGuessed = false;
        std::vector<int64_t> entrylessPending;  // see EntrylessSectors
        uint32_t after = 0;                     // waiting: the last cluster read, its entry unknown
        uint32_t waitsFor = 0;                  // waiting: the first cluster of the folder awaited
    };
    // The walk's folder from `cluster` on (`firstRun`: its first cluster).
    int WalkFolder(FolderWalk& walk, uint32_t cluster, bool firstRun, FATFolderQueue& folders,
                   int n);
    // The walk's next cluster past `walk.after`, said; kGuessWaits when it
    // waits for walk.waitsFor (only when `mayWait`).
    uint32_t GuessPastUnknownEntry(FolderWalk& walk, bool mayWait);
    void ResumeWalk(FolderWalk walk, bool mayWait, FATFolderQueue& folders, int n);
    // A live folder not yet read to its end: never read, or its walk waiting.
    bool IsPending(uint32_t firstCluster) const;
    // The first cluster of a pending live folder begun in (after, cluster); 0 when none.
    uint32_t PendingFolderBetween(uint32_t after, uint32_t cluster) const;
    // Never a data cluster: a guess that waits for another folder.
    static constexpr uint32_t kGuessWaits = 1;
    // Where a folder's next cluster is looked for when the FAT does not give
    // it: among the clusters the FAT leaves free (a deleted folder's, or a
    // live one's the FAT wrongly frees), or, past an entry no copy gives,
    // among those whose entry is unknown or that no known entry leads into.
    enum class FolderGuess { kFreeClusters, kPastUnknownEntry };
    // A folder's cluster after `after`, guessed (see BuildChildren); 0 when
    // none holds folder entries.
    uint32_t GuessNextFolderCluster(uint32_t after, const CFATClusterRanges& placed,
                                    FolderGuess guess, uint32_t* waitsFor = nullptr);
    bool MayGoOnAt(uint32_t cluster, FolderGuess guess);
    // Some known entry of the FAT gives `cluster` as the next of a chain.
    bool IsLinkedFromKnownEntry(uint32_t cluster);
    // Some file entry of the folder sector names a first cluster in (after, reach].
    bool FirstClusterWithin(const uint8_t* sector, uint64_t after, uint64_t reach) const;
    // A live folder or file whose `cluster` the FAT marks free: the FAT is
    // damaged, said once.
    void NoteLiveClusterFree(const char* name, uint64_t cluster);
    // A folder (null: the root) read on at `guessed` past `cluster`, whose
    // FAT entry is unknown: said once.
    void NoteFolderPastUnknownEntry(CFATFileNode* folder, uint32_t cluster, uint32_t guessed);
    struct FolderSectors {
        std::vector<int64_t> unreadable;  // in order
        bool holdsEnd = false;            // a sector read holds an entry never used
    };
    // Reads `count` folder sectors from `first`; those that cannot be read are
    // zeros, which hold no entry. `afterUnread`: the sector before could not
    // be read. Those that hold no entry go into `entryless`.
    FolderSectors ReadFolderSectors(uint8_t* buffer, int64_t first, uint32_t count,
                                    bool afterUnread, EntrylessSectors& entryless);
    // Some entry of the sector is a file, folder or label in use.
    bool HoldsEntryInUse(const uint8_t* sector) const;
    // No 32 bytes of the sector pass for a folder entry, a long-name piece
    // included, or, before the slot that ends the folder, more of them fail
    // the entries' checks than pass: of bytes written over a folder's
    // sector, some pass by chance (in one random sector in four).
    bool HoldsNoEntry(const uint8_t* sector) const;
    // Tells the user of a folder (null: the root) whose `sectors` hold no
    // entry where entries in use follow them.
    void NoteWipedFolderSectors(CFATFileNode* folder, const std::vector<int64_t>& sectors);
    // The folder's name as notes give it (null: the root).
    static std::string FolderWords(CFATFileNode* folder);
    // Tells the user of a folder (null: the root) whose `sectors` could not
    // be read; `nothingRead`: none of it could.
    void NoteUnreadableFolder(CFATFileNode* folder, const std::vector<int64_t>& sectors,
                              bool nothingRead);
    // Deleted-entry revision of FAT32 first clusters; true when the cluster
    // it gives is a guess nothing on the volume confirms.
    bool ReverseDelFileFirstNum(CTempFATDirEntry& entry, uint64_t parentCluster, uint64_t& hint,
                                CFATFileProperties* properties, bool parentIsMadeUp);
    // A deleted file may begin at `cluster`: it lies in the volume and the
    // FAT does not give it to a live file.
    bool IsPossibleStart(uint64_t cluster) const;
    uint64_t TryGetRealFirstNum(uint64_t cluster, bool& found, int tries, bool isFolder);
    bool bReviseFAT32FileFirstClu(int64_t cluster);
    bool bEffectiveDIRFDT(uint64_t cluster);
    void bInDelFileOrDIRMap(uint64_t& cluster, CTempFATDirEntry& entry,
                            CFATFileProperties* properties, bool& found, uint64_t preRead,
                            int isFolder);
    void IniRawDllValue();
    bool bInAnalyzeMap(uint32_t key) const;
    bool bInAnalyzeMultimap(uint16_t key, uint8_t* sector) const;
    bool bInAnalyzeList(uint8_t* sector) const;
    static bool bWindowsPEFiles(const uint8_t* sector, uint32_t length);
    // Reads a candidate's first sector into the scratch buffer; false when it
    // lies outside the device or cannot be read.
    bool ReadCandidateSector(uint64_t cluster);

    FATVolumeLayout layout_;
    IDirecotryTreeBuilder* builder_;
    IProgress* progress_;
    bool rootUnreadable_ = false;
    // Entries of some folder could not be read: a deleted file may have lain there.
    bool entriesLost_ = false;
    // The root's first sector, holding no entry with nothing in use after
    // it; -1 when not so.
    int64_t rootHeadWithoutEntry_ = -1;
    // The first clusters the entries in use listed name.
    std::set<uint64_t> listedStarts_;
    CFATSearchedPartitionInfo* partition_;
    IFATTable* table_;
    std::set<uint32_t>& readClusters_;
    std::map<uint32_t, CFATFileNode*>& folderMap_;
    CFATBuildDataRun dataRuns_;
    CEmptyFileVirtualClusterNum emptyFileNumbers_;
    // The revision's pre-read cluster, carried from entry to entry of one build.
    uint64_t preReadFileCluster_ = 0;

    bool revise_ = false;
    bool completePath_ = false;
    const std::map<long long, unsigned int>* fileSectorMap_ = nullptr;
    std::vector<uint8_t> candidateSector_;
    std::string extension_;
    bool analysersTaken_ = false;
    std::list<IRawFileAnalyser*> analyserList_;
    std::map<unsigned int, IRawFileAnalyser*> analyserMap_;
    std::multimap<unsigned short, IRawFileAnalyser*> analyserMultimap_;
    std::map<uint64_t, std::string> claimedFileClusters_;
    std::map<uint64_t, std::string> claimedFolderClusters_;
    // While a deleted folder, or a live one whose chain the FAT lost, is
    // listed: where the files it lists are placed.
    CFATClusterRanges* listedPlacements_ = nullptr;
    // The entries being listed lie in a cluster taken for a live folder's by
    // guess: so are their files' places.
    bool entriesGuessed_ = false;
    // The FAT was found marking free a live folder's or file's cluster.
    bool liveClustersFreeNoted_ = false;
    bool pastUnknownEntryNoted_ = false;
    // By cluster: a known FAT entry gives it as the next of a chain; made
    // at first need.
    std::vector<bool> linkedFromKnownEntry_;
    std::vector<FolderWalk> waiting_;
    // Deleted files listed with their clusters guessed, and deleted folders,
    // each with the clusters it claims when those are not its extents (a
    // folder's first cluster; the clusters after a file's taken start), owned.
    std::vector<std::pair<CFATFileNode*, IDataRunList*>> guessed_;
    std::vector<CFATFileNode*> unlisted_;  // those of guessed_ the builder refused
};
