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

    // Whether deleted FAT32 entries get their first cluster revised.
    bool IsRevising() const { return revise_; }
    // Nothing of the root folder could be read.
    bool IsRootUnreadable() const { return rootUnreadable_; }

private:
    void ReleaseUnlisted();
    // A deleted folder's cluster after `after`, guessed (see BuildChildren);
    // 0 when none holds folder entries.
    uint32_t GuessNextFolderCluster(uint32_t after, const CFATClusterRanges& placed);
    // Some file entry of the folder sector names a first cluster in (after, reach].
    // A live folder or file whose `cluster` the FAT marks free: the FAT is
    // damaged, said once.
    void NoteLiveClusterFree(const char* name, uint64_t cluster);
    bool FirstClusterWithin(const uint8_t* sector, uint64_t after, uint64_t reach) const;
    struct FolderSectors {
        std::vector<int64_t> unreadable;  // in order
        bool holdsEnd = false;            // a sector read holds an entry never used
    };
    // Reads `count` folder sectors from `first`; those that cannot be read are
    // zeros, which hold no entry. `afterUnread`: the sector before could not
    // be read.
    FolderSectors ReadFolderSectors(uint8_t* buffer, int64_t first, uint32_t count,
                                    bool afterUnread);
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
    // Deleted files listed with their clusters guessed, and deleted folders,
    // each with the clusters it claims when those are not its extents (a
    // folder's first cluster; the clusters after a file's taken start), owned.
    std::vector<std::pair<CFATFileNode*, IDataRunList*>> guessed_;
    std::vector<CFATFileNode*> unlisted_;  // those of guessed_ the builder refused
};
