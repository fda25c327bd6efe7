#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "FATCompleteCandidates.h"
#include "FATCompleteFolderSectors.h"
#include "FATExpectedFiles.h"
#include "FATVolumeLayout.h"
#include "FileSystemSearcher.h"
#include "ZeroSectorMap.h"

class IFATTable;

class CFATSearchedPartitionInfo;
class IDirecotryTreeBuilder;
class IStorageDevice;

// The block searcher of a complete scan for FAT16 and FAT32: it is fed every
// sector of a whole device in ascending order, forms candidate partitions
// from boot sectors, FAT starts and sub-folder sectors met anywhere, keeps
// those that more than one piece of evidence supports and, at the end, lists
// each kept partition's files under searcher type 32.
class CFATCompleteFSearcher : public ICompleteFileSystemSearchController {
public:
    CFATCompleteFSearcher() = default;
    ~CFATCompleteFSearcher() override;
    CFATCompleteFSearcher(const CFATCompleteFSearcher&) = delete;
    CFATCompleteFSearcher& operator=(const CFATCompleteFSearcher&) = delete;

    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder) override { builder_ = builder; }
    // With a null array: the number of partitions. Otherwise copies (owned by
    // the caller) when `capacity` holds them all, else 0.
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override;
    void SetDevice(IStorageDevice* device) override;
    void SetBlockSize(int sectorsPerBlock) override { sectorsPerBlock_ = sectorsPerBlock; }
    void PreparetoSearch() override;
    void EndSearch(int build) override;
    void AnalyzeBlock(long long firstSector, long long sectorCount) override;
    // Files the raw search meets during the same scan; deleted FAT32 entries
    // are revised against them.
    void SetFileSectorMap(std::map<long long, unsigned int>* map) override { fileSectorMap_ = map; }
    // Where the FAT sectors no copy could read are named.
    void SetIProgressSink(IProgress* sink) override { progress_ = sink; }
    // A partition's files lie in its data area: a sector below every
    // candidate's is listed by none. Candidates met later from boot sectors
    // have their data areas later still.
    bool MayListAtEnd(long long sector) override { return sector >= candidates_.LowestDataStart(); }

    // Filters and scores the candidates and appends them to `published`.
    virtual void AddSearchedPartitionInfoList2(std::vector<CFATSearchedPartitionInfo*>& published);

    const CFATFolderSectorList& GetFolderSectors() const { return folderSectors_; }

private:
    // The `count` sectors from `first` that the device holds at `held`; the
    // block's zero map tells of sector `first` at its index `zerosFrom`.
    void AnalyzeHeldSectors(int64_t first, const uint8_t* held, int64_t count,
                            const ZeroSectorMap& zeros, int64_t zerosFrom);
    void AnalyzeSector(int64_t sector, const uint8_t* buffer);
    // The tests of a sector whose first line may belong to a structure.
    [[gnu::noinline]] void AnalyzeStructures(int64_t sector, const uint8_t* buffer);
    // Lists one published partition; a failure code when its FAT reader cannot be made.
    RESULT_CODE CompleteBulidDirectoryTree(CFATSearchedPartitionInfo* partition);
    // The root cluster of a volume whose boot sector puts it outside the
    // volume, found by its entries (0 when not found), the damage said.
    uint32_t FindRootByContent(const FATVolumeLayout& layout, IFATTable& table);
    // Says that the volume was found without a boot sector, naming those of
    // its boot sectors that could not be read, and how it is read.
    void NoteFoundWithoutBootSectors(const FATVolumeLayout& layout,
                                     const CFATSearchedPartitionInfo& partition);
    // Says that a FAT32 volume found by its backup boot sector alone is read
    // through it, and whether its boot sector could not be read or is damaged.
    void NoteReadThroughBackup(const FATVolumeLayout& layout, uint32_t flags);
    // Names each candidate left out as another volume seen a few sectors off.
    void NoteDroppedCandidates();
    void DestroyPublished();

    int sectorsPerBlock_ = -1;
    IStorageDevice* device_ = nullptr;
    IDirecotryTreeBuilder* builder_ = nullptr;
    std::vector<CFATSearchedPartitionInfo*> published_;  // owned
    CFATCompleteCandidates candidates_;
    CFATFolderSectorList folderSectors_;
    // The files of the folder sectors met, counted as found as they are met.
    CFATExpectedFiles expectedFiles_;
    uint32_t sectorSize_ = 512;
    const std::map<long long, unsigned int>* fileSectorMap_ = nullptr;  // not owned
    IProgress* progress_ = nullptr;                                     // not owned
    // The made-up folders "DIR%d" of this scan, numbered on across its partitions.
    int madeUpFolderNumber_ = 0;
    // Sized from the device's sectors and the block size, never fixed.
    std::vector<uint8_t> buffer_;
};

// A new complete FAT searcher, never null; freed through its virtual destructor.
ICompleteFileSystemSearchController* CreateFATSearcher();
