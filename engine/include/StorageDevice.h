#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ResultCode.h"
#include "ZeroSectorMap.h"

class IStorageDeviceData;

// Which sectors of a block held in memory could not be read (they hold zeros
// there, which say nothing of what the disk held): bit i % 64 of word i / 64
// stands for the block's sector i. An empty map knows of none.
class UnreadableSectorMap {
public:
    UnreadableSectorMap() = default;
    UnreadableSectorMap(const uint64_t* words, int64_t sectors)
        : words_(words), sectors_(sectors) {}

    bool IsUnreadable(int64_t sector) const {
        return words_ != nullptr && sector >= 0 && sector < sectors_ &&
               ((words_[sector / 64] >> (sector % 64)) & 1) != 0;
    }

private:
    const uint64_t* words_ = nullptr;
    int64_t sectors_ = 0;
};

// What GetType() answers for each device class.
enum StorageDeviceType : uint32_t {
    kStorageDeviceDisk = 0,
    kStorageDevicePartition = 1,
    kStorageDeviceVolume = 2,  // also a partition presented as a volume
    kStorageDeviceCache = 3,
    kStorageDeviceOzt = 4,
    kStorageDeviceDmg = 5,
};

// A read-only run of equal-sized sectors numbered from 0. Devices are deleted
// through this interface; nothing in the engine writes to one.
class IStorageDevice {
public:
    virtual ~IStorageDevice() = default;

    virtual bool Open(char* path) = 0;
    virtual bool Close() = 0;
    // Reads `count` whole sectors starting at sector `first` into `buffer`.
    virtual bool ReadSector(void* buffer, int64_t first, int64_t count) = 0;
    // Reads like ReadSector but keeps every sector that can be read: the
    // sectors that cannot are zeros in `buffer` and listed in `unreadable`.
    // False when the request is refused or, from a device that cannot tell
    // one sector from another, when the read failed (nothing listed then).
    virtual bool ReadReadableSectors(void* buffer, int64_t first, int64_t count,
                                     std::vector<int64_t>& unreadable) {
        unreadable.clear();
        return ReadSector(buffer, first, count);
    }
    virtual uint32_t GetSectorSize() = 0;
    virtual int64_t GetTotalSectors() = 0;
    virtual bool IOCtl(uint64_t code, void* data) = 0;
    virtual IStorageDeviceData* GetPrivateData() = 0;
    // The device takes ownership of `data` and destroys the holder it had before.
    virtual void SetPrivateData(IStorageDeviceData* data) = 0;
    virtual uint32_t GetType() = 0;
    virtual RESULT_CODE GetLastError() = 0;
    virtual bool IsPermitted() { return true; }
    virtual void SetApfsDevicePath(char* /*path*/) {}
    // The bytes of sectors [first, first + count) when the device already
    // holds them in memory, else null (read them with ReadSector). The bytes
    // stay valid until the device moves on; only a read-ahead cache holds any.
    virtual const uint8_t* HeldSectors(int64_t /*first*/, int64_t /*count*/) { return nullptr; }
    // The bytes of sectors [first, first + count), all readable, where the
    // device holds them in memory that stays as it is for as long as the
    // device lives, else null: a reader may look at them there instead of
    // copying them out. Only a device over bytes already read holds any.
    virtual const uint8_t* LastingSectors(int64_t /*first*/, int64_t /*count*/) { return nullptr; }
    // Which of the `count` sectors from `first`, the start of the block the
    // device holds in memory, hold only zeros; an empty map from any other
    // device or for any other range. Valid as long as HeldSectors' bytes.
    virtual ZeroSectorMap HeldZeroSectors(int64_t /*first*/, int64_t /*count*/) { return {}; }
    // Which of those sectors could not be read; an empty map when none or
    // when the device holds no block there. Valid as long as HeldSectors' bytes.
    virtual UnreadableSectorMap HeldUnreadableSectors(int64_t /*first*/, int64_t /*count*/) {
        return {};
    }
    // Whether sectors [first, first + count) are known to read as zeros
    // without being read: a hole of a sparse image file. False when unknown.
    virtual bool KnownZeros(int64_t /*first*/, int64_t /*count*/) { return false; }

    // For a search that analyses each block where a read-ahead cache holds it
    // and looks back over the blocks before: asks the cache to keep the
    // `blocks` blocks handed out before the current one, each of
    // `sectorsPerBlock` sectors. False when the device holds no blocks so (the
    // two calls below then answer null).
    virtual bool KeepBlocks(uint32_t /*blocks*/, uint32_t /*sectorsPerBlock*/,
                            size_t /*zerosAfter*/) {
        return false;
    }
    // The current block, which must start at `first` and hold `count`
    // sectors: the whole block before it lies right before it (zeros before
    // the first block or one that could not be read), and zeros follow its
    // sectors up to a whole block and `zerosAfter` bytes further. A block the
    // read-ahead could not read is read again here once. Valid until the next
    // block or the next HeldSectors or ReadSector call; null when unreadable.
    virtual uint8_t* LookBackBlock(int64_t /*first*/, int64_t /*count*/) { return nullptr; }
    // Sectors within one kept block or the current one, or null.
    virtual const uint8_t* KeptSectors(int64_t /*first*/, int64_t /*count*/) { return nullptr; }
};

// A device that is a window on a parent device (partitions, partition volumes).
class IPartitionStorageDevice : public IStorageDevice {
public:
    virtual int64_t GetStartSector() = 0;
};

// Sector sizes a device accepts from a record or the kernel: powers of two
// from 512 to 65536.
constexpr bool IsValidSectorSize(uint64_t size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// New, unopened devices on a node path (a block device or a regular file).
IStorageDevice* CreateDiskDevice(const char* path);
IStorageDevice* CreateVolumeDevice(const char* path);

// A window of `sectorCount` sectors at `startSector` on `parent` (not owned).
IStorageDevice* CreatePartitionDevice(IStorageDevice* parent, int64_t startSector,
                                      int64_t sectorCount);

// The partition as a volume over its parent disk; null unless `partition`
// carries a partition record of kind 0 with its parent disk set.
IStorageDevice* CreatePartitionVirtualVolumeDevice(IStorageDevice* partition);
