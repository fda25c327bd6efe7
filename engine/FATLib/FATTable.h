#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "EngineTypes.h"

class IStorageDevice;

// Next-cluster values that end a chain or mark a bad cluster, as every reader answers them.
constexpr uint32_t kFATEndOfChain = 0x0FFFFFF8;
constexpr uint32_t kFATBadCluster = 0x0FFFFFF7;
// The answer for an entry no copy of the FAT could read: what it holds is
// unknown. It lies above the end mark, so that a walk knowing only that mark
// ends there rather than taking the cluster for free or in use.
constexpr uint32_t kFATUnknownEntry = 0xFFFFFFFE;

// The FAT gives the cluster of this entry to some file (or marks it bad):
// the entry is neither free nor unread.
constexpr bool IsEntryInUse(uint32_t entry) {
    return entry != 0 && entry != kFATUnknownEntry;
}

class IFATTable {
public:
    virtual ~IFATTable() = default;
    // The entry of `cluster`; 0 when the cluster lies outside the table,
    // kFATUnknownEntry when its sector could not be read.
    virtual uint32_t GetNextCluster(uint32_t cluster) = 0;
    // The sectors of the table in use that no copy could read or that failed
    // their checks in every copy, in order.
    virtual std::vector<int64_t> UnknownSectors() const { return {}; }
    // The sectors of either copy that read but failed their checks (a first
    // sector without a FAT's media and end marks), in order.
    virtual std::vector<int64_t> FailingSectors() const { return {}; }
    // Some copy of the FAT was read, so that its chains and free entries say
    // something; without one every entry answers free.
    virtual bool HasTable() const { return true; }
};

// One copy of the FAT, read whole into memory when it is constructed.
class IRealFATTable : public IFATTable {
public:
    ~IRealFATTable() override = default;
    virtual bool IsValidFATTable() = 0;
    // The first entries carry the media and end marks of a FAT.
    virtual bool HasValidHeader() = 0;
    // How many entries break the table tests: values that name no cluster,
    // second links into one cluster, and loops.
    virtual uint64_t CountDamagedEntries() = 0;

    uint32_t GetEntryCount() const { return entryCount_; }
    bool IsLoaded() const { return !table_.empty(); }
    std::vector<int64_t> UnknownSectors() const override { return unreadable_; }
    std::vector<int64_t> FailingSectors() const override { return failing_; }
    // A first sector that reads without a FAT's media and end marks is taken
    // for unknown, as one that cannot be read: its entries are never trusted,
    // and the rest of the copy is judged without it.
    void TakeFailingFirstSectorAsUnknown();
    // Takes the sectors this copy could not read from the other copy of the
    // FAT, which begins at `copySector`, where that one reads (its first
    // sector only where it holds a FAT's marks).
    void FillFromCopy(int64_t copySector);

protected:
    // Loads the table when `length` lies in [minLength, maxLength] and the device
    // reads some of it (the entries of sectors it cannot read are unknown);
    // otherwise the reader stays empty (and invalid).
    IRealFATTable(IStorageDevice* device, int64_t firstSector, uint32_t length, uint32_t entryWidth,
                  uint32_t minLength, uint32_t maxLength);

    uint32_t RawEntry32(uint32_t index) const;
    uint16_t RawEntry16(uint32_t index) const;
    // The first entries of `sector`, a table's first sector, hold the media
    // and end marks of this type's FAT.
    virtual bool HeaderHolds(const uint8_t* sector) const = 0;
    // Entry `index` lies in a sector no copy could read.
    bool IsEntryUnknown(uint32_t index) const;
    // The header lies in the table's first sector; unread, nothing faults it.
    bool IsHeaderUnknown() const { return IsEntryUnknown(0); }
    // The chain tests shared by FAT16 and FAT32; `raw(i)` answers entry i with
    // its reserved bits removed, `badMark` is that type's bad-cluster value.
    template <typename Entry>
    bool CheckFATBodyAndChains(Entry raw, uint32_t badMark) const;
    template <typename Entry>
    uint64_t CountDamage(Entry raw, uint32_t badMark) const;

    IStorageDevice* device_;
    int64_t firstSector_;
    uint32_t length_;
    uint32_t entryCount_ = 0;
    uint32_t entryWidth_;
    std::vector<uint8_t> table_;
    uint32_t sectorSize_;
    std::vector<int64_t> unreadable_;  // sectors of this copy, in order
    std::vector<int64_t> failing_;     // of this copy or the other, in order
};

class CFAT12Table : public IRealFATTable {
public:
    CFAT12Table(IStorageDevice* device, int64_t firstSector, uint32_t length);
    uint32_t GetNextCluster(uint32_t cluster) override;
    bool IsValidFATTable() override;
    bool HasValidHeader() override;
    uint64_t CountDamagedEntries() override;

private:
    bool HeaderHolds(const uint8_t* sector) const override;
};

class CFAT16Table : public IRealFATTable {
public:
    CFAT16Table(IStorageDevice* device, int64_t firstSector, uint32_t length);
    uint32_t GetNextCluster(uint32_t cluster) override;
    bool IsValidFATTable() override;
    bool HasValidHeader() override;
    uint64_t CountDamagedEntries() override;

private:
    bool HeaderHolds(const uint8_t* sector) const override;
};

// FAT32 entries carry 28 bits of cluster number; the top four bits are
// reserved and never part of the answer.
class CFAT32Table : public IRealFATTable {
public:
    CFAT32Table(IStorageDevice* device, int64_t firstSector, uint32_t length);
    uint32_t GetNextCluster(uint32_t cluster) override;
    bool IsValidFATTable() override;
    bool HasValidHeader() override;
    uint64_t CountDamagedEntries() override;

private:
    bool HeaderHolds(const uint8_t* sector) const override;
};

// The two copies of the FAT: the first answers while it exists, else the second.
class CDoubleFATTable : public IFATTable {
public:
    CDoubleFATTable(IRealFATTable* first, IRealFATTable* second);
    uint32_t GetNextCluster(uint32_t cluster) override;
    std::vector<int64_t> UnknownSectors() const override;
    std::vector<int64_t> FailingSectors() const override;
    bool HasTable() const override { return first_ || second_; }
    bool UsesSecondCopy() const { return !first_ && second_; }

private:
    std::unique_ptr<IRealFATTable> first_;
    std::unique_ptr<IRealFATTable> second_;
};

// A copy of the FAT that fails the table tests, read all the same: it is still
// the best map of the files when only a few entries are bad. A value that
// names no cluster of the table, or the cluster itself, ends the chain.
class CDamagedFATTable : public IFATTable {
public:
    explicit CDamagedFATTable(IRealFATTable* table) : table_(table) {}
    uint32_t GetNextCluster(uint32_t cluster) override;
    std::vector<int64_t> UnknownSectors() const override { return table_->UnknownSectors(); }
    std::vector<int64_t> FailingSectors() const override { return table_->FailingSectors(); }

private:
    std::unique_ptr<IRealFATTable> table_;
};

class IFATTableFactory {
public:
    // FAT 1 is tried when useFirst is set or useSecond is not; FAT 2 (right after
    // FAT 1) only when useSecond is set and FAT 1 gave no valid table. Always a
    // new CDoubleFATTable, possibly without any table.
    static CDoubleFATTable* CreateFATTable(IStorageDevice* device, int64_t fat1Sector,
                                           enumFILE_SYSTEM_TYPE type, uint32_t sectorsPerFat,
                                           int useFirst, int useSecond);
    // The reader of that type when it loads and passes its validity tests; else
    // null. Sectors it cannot read are taken from the copy at `copySector`
    // when there is one (not -1).
    static IRealFATTable* CreateRealFATTable(IStorageDevice* device, enumFILE_SYSTEM_TYPE type,
                                             int64_t firstSector, uint32_t sectors,
                                             int64_t copySector = -1);
    // For a volume whose boot sector is sound but whose FAT copies begin
    // without a FAT's marks (zeroed or overwritten there): the first copy that
    // passes the table tests with such a first sector taken for unknown, as
    // one that cannot be read, and filled from the other copy where that one
    // reads and holds the marks. Null when neither copy passes, or when the
    // FAT's own first sector lies near, not at, `fat1Sector` (a boot sector
    // that misplaces its FAT).
    static CDoubleFATTable* CreateFATTableOverFailingFirstSectors(IStorageDevice* device,
                                                                  int64_t fat1Sector,
                                                                  enumFILE_SYSTEM_TYPE type,
                                                                  uint32_t sectorsPerFat);
    // For a volume whose copies both fail the table tests: the copy, of those
    // CreateFATTable would try, that loads and has a valid header, with the
    // fewest damaged entries (the first copy on a tie), read leniently. Null
    // when no copy loads.
    static CDamagedFATTable* CreateDamagedFATTable(IStorageDevice* device, int64_t fat1Sector,
                                                   enumFILE_SYSTEM_TYPE type,
                                                   uint32_t sectorsPerFat, int useFirst,
                                                   int useSecond);
    // The copy CreateFATTable gives; where both copies fail the table tests (one
    // cross-link is enough), the less damaged one, still a far better map of the
    // files than none. Null when no copy loads with a FAT's header.
    static IFATTable* CreateUsableFATTable(IStorageDevice* device, int64_t fat1Sector,
                                           enumFILE_SYSTEM_TYPE type, uint32_t sectorsPerFat,
                                           int useFirst, int useSecond);
    static void DestroyFATTable(IFATTable* table) { delete table; }
};
