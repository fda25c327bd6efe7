#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "HFSPlusBTree.h"
#include "HFSPlusFormat.h"
#include "HFSPlusReadDamage.h"
#include "HFSPlusReadGaps.h"
#include "ResultCode.h"

class CHFSPlusAllocationMap;
class CHFSPlusAttribute;
class CHFSPlusCatalog;
class CHFSPlusExtents;
class CHFSPlusFileCache;
class CHFSPlusFileNode;
class CHFSPlusJournal;
class CHFSPlusQuickFileSystemSearchProgress;
class CHFSPlusRawfile;
class IDirecotryTreeBuilder;
class IStorageDevice;

// A record that the live tree no longer holds, with its key; both owned.
struct HFSPlusDeletedRecord {
    std::unique_ptr<unsigned char[]> key;
    std::unique_ptr<unsigned char[]> record;
    const BTKey* Key() const { return reinterpret_cast<const BTKey*>(key.get()); }
};
// Newest first: a later journal copy is put in front (or replaces an equal key).
using HFSPlusDeletedRecords = std::list<HFSPlusDeletedRecord>;

// One open HFS+ volume: its header, journal, the extents, attributes and
// catalog trees, and the records the journal still holds of deleted files.
// It must outlive every node and reader made from it.
class CHFSPlusVolume {
public:
    static constexpr int kCatalogTree = 4;
    static constexpr int kExtentsTree = 3;
    static constexpr int kAttributesTree = 8;

    static constexpr uint64_t kHeaderOffset = 1024;

    // `noCatalog`: header, journal, extents and attributes only (reading
    // compressed files of restored nodes); the result then stays a failure.
    // `headerOffset`: where the header is read, the alternate header's place
    // (1024 bytes before the volume's end) when the first one is damaged.
    CHFSPlusVolume(IStorageDevice* device, bool noCatalog, uint64_t headerOffset = kHeaderOffset);
    // A volume whose headers are lost, placed by its own records: only its
    // block size and blocks are known, and `attributes` (in key order), the
    // attribute records found of it, answer for its attributes tree. Its
    // files' data is read through it; it has no trees, nor a journal.
    CHFSPlusVolume(IStorageDevice* device, uint32_t blockSize, uint32_t totalBlocks,
                   std::vector<HFSPlusDeletedRecord> attributes);
    ~CHFSPlusVolume();
    CHFSPlusVolume(const CHFSPlusVolume&) = delete;
    CHFSPlusVolume& operator=(const CHFSPlusVolume&) = delete;

    static bool IsValidVolumeHeader(const unsigned char* buffer, unsigned short length);

    // Bytes read at `offset` of the volume; fewer on a failed device read.
    uint64_t Read(uint64_t offset, void* buffer, uint64_t length);
    // Reads every sector of the range that the device gives; the bytes of
    // the others are zeros, listed in `gaps`, as is what lies past the device.
    void ReadReadable(uint64_t offset, void* buffer, uint64_t length, HFSPlusReadGaps& gaps);
    // What of the volume's structures could not be read.
    HFSPlusReadDamage& Damage() { return damage_; }
    // Tells the user, once, of each structure that could not be read since
    // the last telling, its sectors counted from where the volume starts on
    // the scanned device.
    void TellDamage(CHFSPlusQuickFileSystemSearchProgress* progress);
    void SetStartOnDevice(uint64_t sector) { startOnDevice_ = sector; }
    // Why the catalog gives nothing of the volume, in words: it could not be
    // read, or it is damaged, and could not be rebuilt from its nodes.
    std::string WhyCatalogUnlisted() const;
    // What is said of a volume listed from its journal's copies of catalog
    // leaves, `listed` files and folders of them.
    std::string ListedFromJournalNote(size_t listed) const;
    // Tree 8 attributes, 4 catalog, 3 extents. With `record`, a found record's
    // data is copied there (array delete).
    RESULT_CODE Search(int tree, const BTKey* key, HFSPlusSearchResult& result,
                       unsigned char** record);
    // The inline data of attribute `name` of file `fileId` (new array in `data`);
    // answers its size, 0 when there is none.
    uint64_t getAttribute(uint32_t fileId, const char* name, unsigned char** data);
    RESULT_CODE FindDeleteExtent(const BTKey* key, HFSPlusSearchResult& result,
                                 unsigned char** record);
    RESULT_CODE FindDeleteAttribute(const BTKey* key, HFSPlusSearchResult& result,
                                    unsigned char** record);
    RESULT_CODE FindDeleteCatalog(const BTKey* key, HFSPlusSearchResult& result,
                                  unsigned char** record);
    // Journal-deleted files first, then the live catalog, into the builder.
    RESULT_CODE QuickSearchFiles(IDirecotryTreeBuilder* builder,
                                 CHFSPlusQuickFileSystemSearchProgress* progress);
    // With no catalog to list, the files and folders the journal's copies of
    // catalog leaves hold: whether they still exist is not known, so they
    // are made existing, and a file whose blocks the allocation file does
    // not all give out is counted as placed by guess.
    std::vector<std::unique_ptr<CHFSPlusFileNode>> JournalledCatalogNodes(
        CHFSPlusQuickFileSystemSearchProgress* progress);
    bool HasCatalog() const { return catalogTree_ != nullptr; }
    bool HasJournal() const;
    // Does the live catalog still hold a folder or file with this id? A
    // catalog that cannot be searched, or was rebuilt with nodes lost,
    // answers unknown: nothing is deleted on its word.
    enum class CatalogAnswer { kLive, kGone, kUnknown };
    CatalogAnswer FindCatalogId(uint32_t id);

    // Which special file covers a byte of the volume: 4 catalog, 3 extents,
    // 8 attributes, 6 allocation, 7 startup, 0 none.
    int GetNodeBelongToFile(uint64_t offset);
    int IsBelongToFile(uint32_t fileId, const HFSPlusForkData& fork, uint64_t offset);

    // What the allocation file says of the volume's blocks, read as asked.
    CHFSPlusAllocationMap& AllocationMap();
    // The most bytes a file of the volume can hold: its blocks, within the device.
    uint64_t CapacityBytes() const;

    RESULT_CODE GetLastError() const { return result_; }
    // The volume header's sectors could not be read (not merely damaged).
    bool HeaderUnreadable() const { return headerUnreadable_; }
    // Trees whose header could not be read: files needing them read short.
    static constexpr uint32_t kExtentsTreeDamaged = 1;
    static constexpr uint32_t kAttributesTreeDamaged = 2;
    uint32_t GetDamagedTrees() const { return damagedTrees_; }
    const HFSPlusVolumeHeader* GetHeader() const { return header_.get(); }
    // Placed without its headers: its attributes come from leaves found in place.
    bool PlacedWithoutHeaders() const { return placedWithoutHeaders_; }
    uint32_t GetBlockSize() const { return header_ ? header_->blockSize : 0; }
    uint32_t GetSectorSize() const { return sectorSize_; }
    IStorageDevice* GetDevice() const { return device_; }
    uint8_t GetKeyCompareType() const { return keyCompareType_; }
    CHFSPlusExtents* GetExtentsTree() const { return extentsTree_; }
    CHFSPlusAttribute* GetAttributesTree() const { return attributesTree_; }
    CHFSPlusCatalog* GetCatalogTree() const { return catalogTree_; }
    CHFSPlusJournal* GetJournal() const { return journal_; }
    HFSPlusDeletedRecords& DeletedCatalog() { return deletedCatalog_; }
    HFSPlusDeletedRecords& DeletedExtents() { return deletedExtents_; }
    HFSPlusDeletedRecords& DeletedAttributes() { return deletedAttributes_; }

private:
    // A copy of the record of the placed volume's attributes with this key (array delete).
    unsigned char* PlacedAttribute(const BTKey* key) const;
    // Which catalog is lost and how, in words.
    std::string CatalogLoss() const;
    bool ReadSectors(uint64_t firstSector, uint64_t count, unsigned char* into);
    // False only when memory fails; a damaged tree is left out and noted.
    bool OpenExtentsTree();
    bool OpenAttributesTree();
    void SetProgressTotal(CHFSPlusQuickFileSystemSearchProgress* progress);

    uint32_t sectorSize_ = 512;
    IStorageDevice* device_ = nullptr;
    RESULT_CODE result_;
    std::unique_ptr<HFSPlusVolumeHeader> header_;
    CHFSPlusRawfile* extentsFile_ = nullptr;
    CHFSPlusExtents* extentsTree_ = nullptr;
    CHFSPlusRawfile* attributesFile_ = nullptr;
    CHFSPlusAttribute* attributesTree_ = nullptr;
    CHFSPlusFileCache* catalogFile_ = nullptr;
    CHFSPlusCatalog* catalogTree_ = nullptr;
    CHFSPlusJournal* journal_ = nullptr;
    HFSPlusDeletedRecords deletedCatalog_;
    HFSPlusDeletedRecords deletedExtents_;
    HFSPlusDeletedRecords deletedAttributes_;
    std::vector<HFSPlusDeletedRecord> placedAttributes_;  // in key order
    bool placedWithoutHeaders_ = false;
    uint8_t keyCompareType_ = 0;
    uint32_t damagedTrees_ = 0;
    bool headerUnreadable_ = false;
    std::vector<unsigned char> bounce_;  // one device sector
    std::unique_ptr<CHFSPlusAllocationMap> allocation_;
    HFSPlusReadDamage damage_;
    uint64_t startOnDevice_ = 0;
};
