#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "APFSContainerParser.h"
#include "FileSystemSearcher.h"

// The APFS block searcher of a complete scan. It reads each piece of the
// device itself, starts a container parser for every new container
// superblock it meets at any sector (or for a volume superblock met before
// any container), offers every other object to the parsers as a possible
// file-system tree node, and hands the nodes they report to the tree builder
// under searcher type 37. The nodes belong to the parsers: the result tree
// must not outlive this searcher.
class APFSDeepScan : public ICompleteFileSystemSearchController, public APFSDelegate {
public:
    APFSDeepScan();
    ~APFSDeepScan() override;
    APFSDeepScan(const APFSDeepScan&) = delete;
    APFSDeepScan& operator=(const APFSDeepScan&) = delete;

    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder) override { builder_ = builder; }
    // One record per container found, at most `capacity`.
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override;
    void SetDevice(IStorageDevice* device) override;
    void SetBlockSize(int) override {}
    void PreparetoSearch() override {}
    void EndSearch(int build) override;
    void AnalyzeBlock(long long firstSector, long long sectorCount) override;
    void SetIProgressSink(IProgress* progress) override { progress_ = progress; }

    bool IsContinue() override;
    void OnFileFound(APFSFileNode* node) override;
    int ReadBlocks(APFSContainerParser* parser, uint64_t block, int32_t byteCount, uint8_t* buffer,
                   apfs::LostSectors* lost = nullptr,
                   const apfs::ReadPurpose* purpose = nullptr) override;

    size_t ParserCount() const { return parsers_.size(); }
    const APFSContainerParser* ParserAt(size_t position) const;

private:
    // Tells the user that the object at `block` could not be read, or
    // (`inPart`) only in part, the rest of it kept.
    void NoteUnreadable(uint64_t block, uint64_t sector, const apfs::ReadPurpose* purpose = nullptr,
                        bool inPart = false);
    // As NoteUnreadable, for an object the block walk met at `sector`,
    // whose header `object` holds; what read of it is kept.
    void NoteUnreadableBlockOf(uint64_t sector, uint64_t bad, const uint8_t* object);
    void NoteDamaged(APFSContainerParser* parser, uint64_t block,
                     const apfs::ReadPurpose& purpose) override;
    void TellUnnamedNotes();
    // Names the trees whose unread parts leave files of unknown state, and
    // the containers whose space manager could not be read.
    void TellUnknownStates();
    void AnalyzeAt(uint64_t sector, const uint8_t* data, const apfs::LostSectors& lost);
    bool TryContainerSuperblock(uint64_t sector, const uint8_t* data);
    bool TryVolumeSuperblock(uint64_t sector, const uint8_t* data);
    APFSContainerParser* AddParser(uint64_t key, uint64_t startSector);
    // A physical object map met before any parser: its id is its own block,
    // so it tells where a container without a superblock begins.
    void NoteObjectMap(uint64_t sector, const uint8_t* data);
    // The start of the container in which `block` begins at device `sector`.
    bool ContainerStartOf(uint64_t sector, uint64_t block, uint64_t& start) const;
    // Where the container of a superblock met at `sector` begins, when its
    // object map or its checkpoint copy confirms it.
    bool ConfirmedStart(uint64_t sector, const apfs::ContainerInfo& info, uint64_t& start);
    // kLost: the block cannot be read, or reads but fails its checksum
    // (wiped or overwritten); kElsewhere: a whole object of another identity.
    enum class MapAnswer { kResolves, kElsewhere, kLost };
    MapAnswer ObjectMapAt(uint64_t start, uint64_t map);
    // The superblock's own copy lies in the checkpoint area of a container
    // that begins at `sector`.
    bool HoldsOwnCopy(uint64_t sector, const apfs::ContainerInfo& info);
    void StartLoneVolume(uint64_t volumeSector, uint64_t startSector);
    // A pending volume whose container start never showed keeps the 4096-byte
    // alignment of its superblock.
    void StartPendingVolumeAligned();

    struct PendingVolume {
        uint64_t sector;
        uint64_t objectMap;
    };

    IDirecotryTreeBuilder* builder_ = nullptr;
    IStorageDevice* device_ = nullptr;
    IProgress* progress_ = nullptr;
    // Sectors of objects that could not be read, each named once; past the
    // first few they are only counted.
    static constexpr size_t kMostNotes = 32;
    std::set<uint64_t> notedSectors_;
    uint64_t unnamedNotes_ = 0;
    // By the device sector of the superblock that started each.
    std::map<uint64_t, std::unique_ptr<APFSContainerParser>> parsers_;
    std::optional<PendingVolume> pendingVolume_;
    std::map<uint64_t, uint64_t> objectMapSectors_;  // by object id
    uint32_t sectorSize_ = 512;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> scratch_;
};
