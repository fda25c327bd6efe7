#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "EngineTypes.h"
#include "FATSearchedPartitionInfo.h"
#include "FATSizeByCopies.h"

class CTempFATDBR;

// The first sector of a FAT16 volume's root folder: after its two FATs.
inline int64_t FAT16RootStart(const CFATSearchedPartitionInfo& volume) {
    return volume.GetStartSector() + volume.GetReservedSector() +
           int64_t{2} * volume.GetSectorPerFAT();
}

// The sectors from a volume's start that its files are listed in: those its
// boot sector gives, or as far as its clusters reach from `dataStart` where
// that is further (a device cut short still lists its files).
inline int64_t FATListedSectors(const CFATSearchedPartitionInfo& volume, int64_t dataStart) {
    return std::max(static_cast<int64_t>(volume.GetTotalSectors()),
                    dataStart - volume.GetStartSector() +
                        int64_t{volume.GetTotalCluster()} * volume.sectorsPerCluster);
}

// The FAT partitions that the evidence of a complete scan suggests: boot
// sectors (and FAT32 backups), first sectors of FATs and first sectors of
// sub-folders, met in ascending sector order. Candidates that more than one
// piece of evidence supports are scored and published at the end.
//
// Memory is bounded: at most kMaxCandidates candidates are held. When full,
// candidates formed from one sub-folder alone and not confirmed by a second
// are dropped first (look-alike sectors make those); if none can go, new
// candidates are refused. Expected FAT starts are two per candidate at most.
class CFATCompleteCandidates {
public:
    static constexpr size_t kMaxCandidates = 65536;

    CFATCompleteCandidates() = default;
    CFATCompleteCandidates(const CFATCompleteCandidates&) = delete;
    CFATCompleteCandidates& operator=(const CFATCompleteCandidates&) = delete;

    void SetDevice(uint32_t sectorSize, int64_t totalSectors);

    // A sector that classifies as a FAT16/FAT32 boot sector: read as a primary
    // boot sector at `sector` and, for FAT32, also as the backup of a partition
    // 6 sectors earlier. True when either reading gave a candidate. One that
    // gives the FAT no size waits for the FAT's copies to show it.
    bool AnalyzeFATDBRSector(int64_t sector, const uint8_t* buffer);
    // A sector that looks like the first sector of a FAT of `type`; `buffer`
    // holds it.
    void UpdateFATTableInfo(int64_t sector, const uint8_t* buffer, enumFILE_SYSTEM_TYPE type);
    // The first sector of a sub-folder whose "." entry names `cluster`.
    void AnalyzeFATSubFolderFirstSector(int64_t sector, uint32_t cluster);
    // A sector the device could not give; boot sectors among them are named
    // where their volume is found without them.
    void NoteUnreadable(int64_t sector);

    // A candidate left out because it is another one seen from a few sectors
    // off: its boot sector lies in the kept one's reserved sectors, and both
    // describe a volume of the same geometry.
    struct DroppedCandidate {
        int64_t droppedStart = 0;
        int64_t keptStart = 0;
        enumFILE_SYSTEM_TYPE type = FILE_SYSTEM_UNKNOWN;
    };

    // Drops the candidates too weakly supported, scores the others and moves
    // them to `published` (partition index = position); empties the lists.
    // Of two that are one volume seen a few sectors apart, the one whose
    // structures check is kept; Dropped() then names the other.
    void Publish(std::vector<CFATSearchedPartitionInfo*>& published);
    const std::vector<DroppedCandidate>& Dropped() const { return dropped_; }

    // The volume that `sector` lies in (its FAT16 root folder or its data
    // area) whose files the scan lists when it ends, going by what was met so
    // far: one with a boot sector and a FAT, which publishing keeps. Null
    // when none holds it.
    const CFATSearchedPartitionInfo* ListedVolumeHolding(int64_t sector) const;

    // Clusters and sectors per FAT a FAT32 (2) or FAT16 (1) volume would have
    // with its data area at `dataStart`; 10 when neither fits.
    enumFILE_SYSTEM_TYPE CalcFileSystemType(int64_t dataStart, uint32_t sectorsPerCluster,
                                            uint32_t& clusters, uint32_t& sectorsPerFat) const;

    size_t CandidateCount() const { return candidates_.size(); }
    // The lowest first data sector of the candidates held; INT64_MAX with none.
    int64_t LowestDataStart() const {
        return candidates_.empty() ? INT64_MAX : candidates_.begin()->first;
    }
    size_t ExpectedFATStartCount() const { return fatStarts_.size(); }
    // How often the bound refused a candidate.
    size_t RefusedCount() const { return refused_; }
    // Of `sectors`, those the device could not give, in order.
    std::vector<int64_t> UnreadableAmong(std::vector<int64_t> sectors) const;

private:
    struct Candidate {
        std::unique_ptr<CFATSearchedPartitionInfo> record;
        int64_t subFolderHits = 0;
    };
    using CandidateMap = std::multimap<int64_t, std::unique_ptr<Candidate>>;
    // A boot sector that gives the FAT no size, until the FAT's second copy
    // is met where the first one's repeats.
    struct SizelessBootSector {
        int64_t start = 0;
        bool backup = false;
        std::vector<uint8_t> sector;
        SizelessFAT fat;
        std::vector<uint8_t> firstFATSector;  // empty until met
    };
    // Most such boot sectors waited on at once.
    static constexpr size_t kMaxSizeless = 64;

    // Keeps `buffer` as a boot sector at `start` giving the FAT no size;
    // false when it is not one.
    bool WaitForFATSize(int64_t start, const uint8_t* buffer, bool backup);
    // The FAT start at `sector` as the waiting boot sectors see it: the first
    // copy kept, the second sizing the FAT and making the candidate.
    void SizeFATsByCopies(int64_t sector, const uint8_t* buffer);
    // The candidate of a boot sector whose FAT was found `size` sectors long.
    void MakeSizedCandidate(SizelessBootSector& waiting, uint32_t size);
    // A volume found by its folders alone takes its FATs from where two
    // copies of one size were met, the second ending where its data area
    // (FAT32) or the root folder before it (FAT16) begins: their size, place
    // and the volume's start then come from them. False when none fit.
    bool PlaceFATsByCopies(CFATSearchedPartitionInfo& record) const;

    std::unique_ptr<CFATSearchedPartitionInfo> BuildPartitionInfoAccordingFATDBR(
        int64_t start, const CTempFATDBR& dbr, bool backup) const;
    std::unique_ptr<CFATSearchedPartitionInfo> BuildPartitionInfoAccordingtoSubFolder(
        int64_t sector, uint32_t cluster, uint32_t sectorsPerCluster) const;
    bool IsValidFileSystem(enumFILE_SYSTEM_TYPE type, int64_t dataStart, uint32_t sectorsPerCluster,
                           uint32_t& clusters, uint32_t& sectorsPerFat) const;

    Candidate* FindMatchedPartitionInfo(int64_t firstDataSector, uint32_t sectorsPerCluster);
    // A FAT32 volume found by its own boot sector (met or waiting for its
    // FAT's size) that keeps its backup boot sector at `sector`.
    bool KeepsBackupAt(int64_t sector) const;
    // Remembers where `candidate` starts when a FAT32 boot sector of its own formed it.
    void NotePrimaryFAT32(Candidate* candidate);
    // Of candidates that publishing keeps, those that are another one seen
    // from a few sectors off; their places are noted in dropped_.
    void DropVolumesSeenOff(std::vector<Candidate*>& kept);
    // Takes the record; null when the bound refused it.
    Candidate* Insert(std::unique_ptr<CFATSearchedPartitionInfo> record);
    void InsertWithFATStarts(std::unique_ptr<CFATSearchedPartitionInfo> record);
    bool MakeRoom();

    uint32_t sectorSize_ = 512;
    int64_t totalSectors_ = 0;
    CandidateMap candidates_;  // by first data sector
    // Where a FAT of a candidate must begin; entries at or before a FAT start
    // just seen are forgotten (the scan never comes back).
    std::multimap<int64_t, Candidate*> fatStarts_;
    std::vector<SizelessBootSector> sizeless_;
    size_t refused_ = 0;
    // First sectors of FATs met, with the type their marks name; bounded.
    std::map<int64_t, enumFILE_SYSTEM_TYPE> fatFirstSectors_;
    std::vector<int64_t> unreadable_;  // in order; bounded
    // Starts of the FAT32 candidates formed from a primary boot sector; such
    // candidates are never dropped to make room.
    std::map<int64_t, Candidate*> primaryFAT32Starts_;
    std::vector<DroppedCandidate> dropped_;  // by the last Publish
};
