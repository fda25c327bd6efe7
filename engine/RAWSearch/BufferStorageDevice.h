#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RawBlockMemory.h"
#include "StorageDevice.h"
#include "UnreadableRuns.h"

struct RawScanContext;

// The look-back ring of the raw search: the last blocks it analysed, kept in
// memory and offered as a device so that a size walk over a file that started
// a while ago reads from memory. Sector numbers are those of the real device;
// a read that is not wholly inside good blocks of the ring goes to the real
// device. Reads fail once the scan is stopped, unless the ring was told to
// read only from memory.
//
// The raw search analyses each block where the ring holds it: right after the
// block added before it, so a look back from any of its sectors runs on into
// the previous block, and zeros follow it while it is being analysed. The
// oldest block stays readable until the new one is added. A read-ahead cache
// that keeps the blocks itself (IStorageDevice::KeepBlocks) holds them so in
// place of the ring's own memory; otherwise each block is read into the ring
// (the block before the first slot is mirrored ahead of it).
class CBufferStorageDevice : public IStorageDevice {
public:
    CBufferStorageDevice() = default;
    ~CBufferStorageDevice() override = default;
    CBufferStorageDevice(const CBufferStorageDevice&) = delete;
    CBufferStorageDevice& operator=(const CBufferStorageDevice&) = delete;

    // Makes an empty ring of `blockCount` blocks; false without room for it.
    bool InitBufferDevice(IStorageDevice* realDevice, uint32_t sectorSize, uint32_t sectorsPerBlock,
                          uint32_t blockCount, const RawScanContext* context);
    // True when the ring holds as many blocks as it has room for.
    bool IsFullBuffer() const;
    // Appends the block of `count` sectors at device sector `first`, replacing
    // the oldest block once the ring is full. A null `block` records a block
    // that could not be read: reads over it go to the real device.
    void AddBlockToBuffer(const uint8_t* block, int64_t first, int64_t count);
    // The block of `count` sectors at device sector `first`, to be added next,
    // with the newest block's bytes right before it and zeros after it up to
    // a whole block and `TailBytes()` further, until `CloseNextBlock`. Null
    // when it cannot be read or the ring has no room.
    uint8_t* ReadNextBlock(int64_t first, int64_t count);
    // Room for the next block (a whole block of bytes), laid out as above.
    // Null when the ring has no storage of its own.
    uint8_t* OpenNextBlock();
    // Puts back the bytes the zeros after the next block stood in for.
    void CloseNextBlock();
    // Adds what was read into the room of `OpenNextBlock` as the block at
    // `first` (closing it first when still open); `good` false records a
    // block that could not be read.
    void AddNextBlock(int64_t first, int64_t count, bool good);
    // Zeros after an opened block: at least a sector, never less than 4096 bytes.
    size_t TailBytes() const;
    // From now on reads come from the blocks held only, never from the real
    // device, the scan's stop notwithstanding: after a stop the files found
    // before it are sized from what is in memory.
    void ReadOnlyFromMemory() { memoryOnly_ = true; }
    // Where memory holds sectors: `count` of them from `first`.
    struct HeldPiece {
        int64_t first = 0;
        int64_t count = 0;
        const uint8_t* bytes = nullptr;
    };
    // The pieces of memory that hold the sectors from `first` on, in order, up
    // to the newest block's end; empty unless a good block holds `first`, and
    // ending before the first sector no good block holds. Each piece stays as
    // it is while its block is held, but the oldest block's first bytes are
    // covered while the next block is open.
    std::vector<HeldPiece> HeldFrom(int64_t first) const;
    // First sector of the oldest block held, and one past its last sector.
    int64_t GetDeviceStartSector() const;
    int64_t GetOldestBlockEnd() const;
    // Whether `count` blocks or more are held, and the first sector of the
    // oldest of the newest `count` of them and one past its last sector.
    bool HoldsBlocks(size_t count) const { return held_ >= count && count > 0; }
    int64_t NewestBlocksStart(size_t count) const;
    int64_t NewestBlocksFirstEnd(size_t count) const;
    // The sectors of the blocks read so far that could not be read: the
    // blocks hold zeros there, which say nothing of what the disk held.
    const UnreadableRuns& Unreadable() const { return unreadable_; }

    bool Open(char* path) override;
    bool Close() override;
    // Sectors that could not be read come as zeros.
    bool ReadSector(void* buffer, int64_t first, int64_t count) override;
    // Lists the held sectors that could not be read; reading only from
    // memory, the sectors not held are given as unreadable too.
    bool ReadReadableSectors(void* buffer, int64_t first, int64_t count,
                             std::vector<int64_t>& unreadable) override;
    uint32_t GetSectorSize() override { return sectorSize_ == 0 ? 512 : sectorSize_; }
    // The real device's sector count: positions are absolute.
    int64_t GetTotalSectors() override;
    bool IOCtl(uint64_t, void*) override { return false; }
    IStorageDeviceData* GetPrivateData() override { return nullptr; }
    void SetPrivateData(IStorageDeviceData*) override {}
    uint32_t GetType() override { return kStorageDeviceCache; }
    RESULT_CODE GetLastError() override { return kResultSuccess; }

private:
    struct Slot {
        int64_t first = 0;
        int64_t count = 0;
        bool valid = false;
    };

    // Copies the sectors from `sector` on, up to `end`, that one block held
    // with good data has; how many (0 when none).
    int64_t CopyHeld(uint8_t* target, int64_t sector, int64_t end) const;
    // Reads from the blocks held, else from the real device (unless only
    // from memory), listing the sectors that could not be read.
    bool ReadHeldOrDevice(void* buffer, int64_t first, int64_t count,
                          std::vector<int64_t>& unreadable);
    // The slot holding `sector` with good data, or null.
    const Slot* SlotOf(int64_t sector, size_t& index) const;
    size_t BlockBytes() const { return size_t{sectorsPerBlock_} * sectorSize_; }
    uint8_t* SlotBytes(size_t index) const { return storage_.data() + (index + 1) * BlockBytes(); }
    size_t NextSlot() const { return (oldest_ + held_) % slots_.size(); }

    // A mirror of the last slot, the slots, then zeros; empty while the real
    // device keeps the blocks.
    RawBlockMemory storage_;
    bool kept_ = false;  // the real device keeps the blocks
    bool memoryOnly_ = false;
    // One more slot than blocks held: the next block is read into the spare.
    std::vector<Slot> slots_;
    size_t capacity_ = 0;  // blocks held at most
    size_t held_ = 0;      // slots in use
    size_t oldest_ = 0;    // slot of the oldest block
    // What the zeros after an open block cover while it is open.
    std::vector<uint8_t> hidden_;
    uint8_t* hiddenAt_ = nullptr;
    uint32_t sectorsPerBlock_ = 0;
    uint32_t sectorSize_ = 512;
    IStorageDevice* realDevice_ = nullptr;  // not owned
    UnreadableRuns unreadable_;
    const RawScanContext* context_ = nullptr;
};
