#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FileSystemSearcher.h"
#include "HFSPlusDirectoryTreeBuilder.h"
#include "HFSPlusFileNode.h"
#include "HFSPlusFormat.h"
#include "HFSPlusLostVolume.h"

class CHFSPlusBTNode;
class CHFSPlusVolume;
class IStorageDevice;

// One HFS+ volume found on the scanned device: where it lies, its header,
// and the volume opened over a window of the device at its start (for a
// volume whose headers are lost, opened where its records place it, without
// a header sector; none where they do not).
struct CompleteSearchPatition {
    int64_t startSector = 0;
    int64_t sectorCount = 0;
    uint32_t blockSize = 4096;
    uint32_t filesFound = 0;
    uint32_t foldersFound = 0;
    HFSPlusVolumeHeader volumeHeader{};  // converted
    int64_t volumeHeaderSector = -1;
    // The window device goes with the last share of the volume that reads through it.
    std::shared_ptr<CHFSPlusVolume> volume;
    uint32_t partitionIndex = 0;
};

// The HFS+ block searcher of a complete scan: finds volume headers (the first
// or, when it is damaged, the alternate one) anywhere on the device, opens and
// lists each volume whole as it is found, marking its existing files' sectors
// in the scan's bit map, and brings back the catalog records of B-tree leaf
// nodes that the volume's live catalog no longer holds as deleted files.
// Catalog leaves outside every opened volume make the files of a volume whose
// headers are lost.
class CHFSPlusCompleteFileSystemSearchController : public ICompleteFileSystemSearchController {
public:
    // More volumes than this on one device are not believed.
    static constexpr size_t kMostPartitions = 256;
    // Deleted files taken from stray nodes, per scan.
    static constexpr uint32_t kMostFoundNodes = 1u << 20;
    // Stray extents and attributes records kept per volume.
    static constexpr size_t kMostFoundRecords = 4096;

    CHFSPlusCompleteFileSystemSearchController() = default;
    ~CHFSPlusCompleteFileSystemSearchController() override = default;

    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder) override { builder_ = builder; }
    // The number of volumes found; the records are made when they all fit.
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override;
    void SetDevice(IStorageDevice* device) override;
    void SetBlockSize(int sectorsPerBlock) override { (void)sectorsPerBlock; }
    void PreparetoSearch() override;
    void EndSearch(int build) override;
    void AnalyzeBlock(long long firstSector, long long sectorCount) override;
    void SetIProgressSink(IProgress* progress) override { progress_ = progress; }
    void SetBitmap(TBitmap* bitmap) override { bitmap_ = bitmap; }
    TBitmap* GetBitmap() override { return bitmap_; }
    // Volumes known from their alternate header are listed when the search
    // ends; stray catalog leaves may be theirs.
    bool MayListAtEnd(long long sector) override;

    const std::vector<std::unique_ptr<CompleteSearchPatition>>& Partitions() const {
        return partitions_;
    }

private:
    struct FoundHeader {
        uint64_t startByte;   // of the volume on the device
        uint64_t headerByte;  // of the header on the device
        HFSPlusVolumeHeader header;
    };

    // Registers the volume of every valid header in the sector's 512-byte pieces.
    bool CheckVolumeHeader(int64_t sector, const uint8_t* bytes);
    void RegisterVolume(uint64_t headerByte, const HFSPlusVolumeHeader& header);
    // Opens the volume at its start and (with `list`) lists it whole.
    // False when the volume was not added (already known, or unusable).
    bool AddVolume(const FoundHeader& found, bool list);
    // A stale alternate header inside a grown volume; said when it is.
    bool IsOlderAlternate(const FoundHeader& found);
    // Names the first header of a volume opened through its alternate.
    void TellReadThroughAlternate(const FoundHeader& found);
    void KeepUnreadable(const std::vector<int64_t>& unreadable);
    bool IsKnownStart(int64_t start) const;
    // A volume whose first header was found but whose catalog gave nothing,
    // with what the scan says of it: what could not be read, then why.
    struct UnlistedVolume {
        int64_t headerSector;
        int64_t start;
        int64_t sectors;
        std::vector<std::string> notes;
    };

    // Does the catalog lie where a volume starting at `startByte`, its header
    // at `headerByte`, keeps it? When it does not, `unlisted` (if given)
    // receives what became of it.
    bool HasCatalogAt(uint64_t startByte, uint64_t headerByte, const HFSPlusVolumeHeader& header,
                      UnlistedVolume* unlisted = nullptr);
    // Says why nothing of each unlisted volume is listed, but of those whose
    // headers are copies inside another volume.
    void TellUnlistedVolumes();
    // The builder that lists the partition's files into the scan's tree.
    CHFSPlusDirectoryTreeBuilder BuilderFor(const CompleteSearchPatition& partition);
    void ListVolume(CompleteSearchPatition& partition);
    // A volume whose catalog is lost, listed from its journal's copies of leaves.
    void ListJournalledCatalog(CompleteSearchPatition& partition,
                               std::vector<std::unique_ptr<CHFSPlusFileNode>> nodes);
    // A leaf node from `sector` on: the sectors it covers, 0 when there is none.
    long long CheckBTNodeDescriptor(int64_t sector, const uint8_t* bytes, long long remaining,
                                    long long inBuffer);
    void AnalyzeNode(CompleteSearchPatition& partition, int64_t sector, CHFSPlusBTNode& node);
    // A leaf outside every opened volume: the volume whose headers are lost
    // keeps its catalog records and compression attributes.
    void KeepLostLeaf(int64_t sector, CHFSPlusBTNode& node);
    // The node size of the volume's catalog, 0 when it has none.
    uint16_t FreedCatalogNodeSize(const CompleteSearchPatition& partition) const;
    // Whether the nodes of one of the volume's trees are `size` bytes.
    bool IsTreeNodeSize(const CompleteSearchPatition& partition, uint32_t size) const;
    // A leaf at `sector` of `size` bytes some of whose sectors (`unreadable`,
    // in order) could not be read: the records that lie wholly in sectors
    // that read are taken, as from a whole node (`partition` null: of the
    // volume whose headers are lost), and a freed catalog leaf's loss is
    // named. False when no record of it is left.
    bool AnalyzeReadablePart(CompleteSearchPatition* partition, int64_t sector, const uint8_t* node,
                             uint16_t size, const std::vector<int64_t>& unreadable);
    void AddDeletedCatalogRecords(CompleteSearchPatition& partition, int64_t sector,
                                  CHFSPlusBTNode& node);
    void AddDeletedRecordsMetEarlier();
    // Lists one record of a freed node as a deleted file or folder where the
    // live catalog surely no longer holds it; false when memory fails.
    bool AddDeletedCatalogRecord(CompleteSearchPatition& partition, int64_t sector,
                                 const BTKey* key, const HFSPlusCatalogRecord* record);
    CompleteSearchPatition* ListedPartitionHolding(int64_t sector);
    bool ReadBytes(uint64_t byte, uint8_t* into, size_t length);
    void EnsureBitmap();
    void OpenTree();
    int64_t FallbackStart();
    void AddLostVolume();
    std::shared_ptr<CHFSPlusVolume> PlacedVolume(const CompleteSearchPatition& partition);
    void TellLostVolumePlaced(const CHFSPlusLostVolume::Placement& placement);

    IStorageDevice* device_ = nullptr;
    IDirecotryTreeBuilder* builder_ = nullptr;
    IProgress* progress_ = nullptr;
    TBitmap* bitmap_ = nullptr;
    uint32_t sectorSize_ = 512;
    int64_t totalSectors_ = 0;
    bool treeOpened_ = false;
    uint32_t foundNodes_ = 0;
    std::vector<uint8_t> block_;
    std::vector<uint8_t> nodeBuffer_;
    // The sectors of the block at hand that could not be read, in order.
    std::vector<int64_t> blockUnreadable_;
    std::vector<std::unique_ptr<CompleteSearchPatition>> partitions_;
    std::vector<FoundHeader> pendingAlternates_;
    std::vector<UnlistedVolume> unlistedVolumes_;
    // The volume whose headers are lost, where its journal placed it.
    std::optional<CHFSPlusLostVolume::Span> journalPlaced_;
    // Sectors the scan could not read, so that a volume header among them
    // is named as unread without asking the disk again; at most
    // kMostUnreadableKept, past which a header is named as either.
    static constexpr size_t kMostUnreadableKept = 65536;
    std::set<int64_t> unreadable_;
    CHFSPlusLostVolume lost_;
};

// A new complete searcher (null when memory fails); the caller deletes it.
ICompleteFileSystemSearchController* CreateHFSPlusSearcher();
