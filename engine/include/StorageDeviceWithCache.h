#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "StorageDevice.h"

// Wraps the device a complete scan walks block by block: the current block is
// kept in memory and one reader thread reads the following blocks ahead. The
// current block also holds a margin of the sectors on either side of it, so
// that searchers looking a little past its edges still read memory.
//
// Blocks are read into one ring of slots that follow each other in memory, so
// the block before the current one lies right before it (a mirror ahead of the
// first slot holds the last slot's end). A search that asks to keep earlier
// blocks (KeepBlocks) finds them there, and may see the current block with
// zeros after it (LookBackBlock): the reader then reads the first bytes of
// each block aside, so that it never writes where those zeros lie, at the
// start of the slot after the current one.
// A block with unreadable sectors is held with every sector that could be
// read; the others are zeros, marked in a map of their own and never as zeros.
// Calling order: SetBlockSize, BeginCache, SetCurCacheBlock(0), (1), ... each
// followed by any ReadSector calls, then EndCache. The inner device is not owned.
class CStorageDeviceWithCache : public IStorageDevice {
public:
    explicit CStorageDeviceWithCache(IStorageDevice* inner);
    ~CStorageDeviceWithCache() override;
    CStorageDeviceWithCache(const CStorageDeviceWithCache&) = delete;
    CStorageDeviceWithCache& operator=(const CStorageDeviceWithCache&) = delete;

    // Sectors per block; false when a block would exceed kMaxBlockBytes.
    bool SetBlockSize(uint32_t sectors);
    void BeginCache();
    // Makes the next block in device order current, recorded as `block`; false
    // when `block` lies past the device or no block is left.
    bool SetCurCacheBlock(int64_t block);
    void EndCache();

    bool Open(char* path) override;
    bool Close() override;
    // Fails for sectors the current block holds as unreadable, as the inner
    // device would, yet hands back the rest.
    bool ReadSector(void* buffer, int64_t first, int64_t count) override;
    bool ReadReadableSectors(void* buffer, int64_t first, int64_t count,
                             std::vector<int64_t>& unreadable) override;
    uint32_t GetSectorSize() override;
    int64_t GetTotalSectors() override;
    bool IOCtl(uint64_t code, void* data) override;
    IStorageDeviceData* GetPrivateData() override { return holder_; }
    void SetPrivateData(IStorageDeviceData* data) override { holder_ = data; }
    uint32_t GetType() override { return kStorageDeviceCache; }
    RESULT_CODE GetLastError() override { return kResultSuccess; }
    // Sectors of the current block and its margins; the bytes stay valid
    // until the next SetCurCacheBlock.
    const uint8_t* HeldSectors(int64_t first, int64_t count) override;
    ZeroSectorMap HeldZeroSectors(int64_t first, int64_t count) override;
    UnreadableSectorMap HeldUnreadableSectors(int64_t first, int64_t count) override;
    // Call before BeginCache; false when the blocks are not of that size,
    // too small for the zeros, or the memory cannot be had.
    bool KeepBlocks(uint32_t blocks, uint32_t sectorsPerBlock, size_t zerosAfter) override;
    uint8_t* LookBackBlock(int64_t first, int64_t count) override;
    const uint8_t* KeptSectors(int64_t first, int64_t count) override;

    static constexpr size_t kMaxBlockBytes = 64 << 20;
    static constexpr uint32_t kBlocksAhead = 10;
    // Large blocks are read fewer blocks ahead: the blocks in flight should
    // stay in the processor's last-level cache between the reader's write and
    // the scan's read, or every byte makes an extra round trip to memory.
    static constexpr size_t kLookAheadBytes = 8 << 20;
    // Blocks kept to be looked back on leave that cache long before the scan
    // looks back, so the ring is read back from memory anyway; there more
    // blocks ahead only let the reader and the scan each keep their own pace.
    static constexpr size_t kKeptLookAheadBytes = 32 << 20;
    static constexpr uint32_t kMinBlocksAhead = 2;
    // Bytes held on either side of the current block (at most a block).
    static constexpr size_t kMarginBytes = 64 << 10;
    // Once a block has had unreadable sectors, the reader reads this far
    // ahead in one go (at least a block) and hands the blocks out from there.
    static constexpr size_t kFailingReadAheadBytes = 32 << 20;

private:
    // The ring comes from the read layer's allocator.
    struct ReadBufferDelete {
        void operator()(uint8_t* data) const;
    };
    using Buffer = std::unique_ptr<uint8_t[], ReadBufferDelete>;
    struct QueuedBlock {
        size_t slot;
        int64_t count;
        bool readOk;
        bool unreadable;  // read with sectors that could not be read
    };
    // What the scan thread knows of a slot's block.
    struct SlotBlock {
        int64_t block = -1;
        bool good = false;  // read whole, by the reader or once again
    };

    static Buffer AllocateBuffer(size_t bytes);
    size_t BlocksAhead();
    // Has the kernel back the first `slots` slots, a slot at a time from the
    // first, on a thread for each processor.
    void PrefaultSlots(size_t slots);
    void MarkSlotBacked(size_t slot);
    // Returns once the first `slots` slots are backed, or all that will be.
    void WaitForBackedSlots(size_t slots);
    void JoinPrefault();
    int64_t BlockCount(int64_t totalSectors) const;
    size_t BlockBytes();
    size_t MarginBytes();
    // Lays out the ring for the blocks kept and read ahead; false without memory.
    bool MakeRing(uint32_t kept, size_t headBytes);
    uint8_t* SlotBytes(size_t slot) const { return ring_.get() + leadBytes_ + slot * slotBytes_; }
    uint8_t* HeadBytes(size_t slot) const { return heads_.get() + slot * headBytes_; }
    uint64_t* ZeroWords(size_t slot) { return zeroWords_.data() + slot * zeroWordsPerSlot_; }
    uint64_t* UnreadableWords(size_t slot) {
        return unreadableWords_.data() + slot * zeroWordsPerSlot_;
    }
    void MarkZeroSectors(size_t slot, int64_t count);
    void MarkUnreadableSectors(size_t slot, int64_t first, const std::vector<int64_t>& sectors);
    // The current block's sectors [first, first + count) unreadable, in order.
    void HeldUnreadableIn(int64_t first, int64_t count, std::vector<int64_t>& unreadable);
    bool ReadHole(size_t slot, int64_t first, int64_t count);
    bool HoldFollowingSectors();
    void ReadAhead();
    bool ReadBlock(size_t slot, int64_t first, int64_t count);
    // Reads the failing disk's next sectors from `first` into the window;
    // false when the memory cannot be had or the read was refused.
    bool FillFailingWindow(int64_t first);
    // Copies the block from the window into its slot (the head aside) and
    // lists its unreadable sectors; false when the window does not hold it.
    bool CopyFromFailingWindow(size_t slot, int64_t first, int64_t count,
                               std::vector<int64_t>& unreadable);
    bool ReadInner(void* buffer, int64_t first, int64_t count);
    bool ReadInnerReadable(void* buffer, int64_t first, int64_t count,
                           std::vector<int64_t>& unreadable);
    void StopReader();

    IStorageDevice* inner_;
    IStorageDeviceData* holder_ = nullptr;  // stored only

    // Laid out as the lead (a mirror of the end of the last slot), the slots,
    // the trail (what follows the last slot). Set up before the reader runs.
    Buffer ring_;
    Buffer heads_;  // each slot's first headBytes_ as read, while kept aside
    size_t slotCount_ = 0;
    size_t slotBytes_ = 0;
    size_t leadBytes_ = 0;
    size_t headBytes_ = 0;  // 0 unless blocks are kept
    // Each slot's zero sectors, marked by the reader as it reads the slot.
    std::vector<uint64_t> zeroWords_;
    size_t zeroWordsPerSlot_ = 0;
    // Each slot's unreadable sectors, as many words a slot as the zero map.
    std::vector<uint64_t> unreadableWords_;
    std::vector<uint8_t> slotUnreadable_;  // whether the slot's block has any
    // Whether the slot, its head aside too, holds a whole block of zeros
    // made for a hole: the next hole read into it need not make them again.
    std::vector<uint8_t> slotZeros_;
    uint32_t keptBlocks_ = 0;

    // Set by the scan thread between blocks; the searchers walking a block
    // side by side only read them.
    enum class Margin { kUnknown, kHeld, kMissing };
    std::vector<SlotBlock> slotBlocks_;
    size_t currentSlot_ = 0;
    int64_t currentCount_ = 0;
    bool currentReadOk_ = false;
    bool currentRetried_ = false;
    uint32_t blockSize_ = 0;
    int64_t marginSectors_ = 0;
    int64_t currentBlock_ = -1;
    bool precedingHeld_ = false;
    // Filled when first asked for, by whichever searcher asks first.
    std::mutex followingLock_;
    Margin following_ = Margin::kMissing;

    // Guarded by queueLock_.
    std::mutex queueLock_;
    bool running_ = false;
    bool readerDone_ = true;
    std::deque<QueuedBlock> queue_;
    size_t nextSlot_ = 0;  // the reader's next slot
    int64_t nextSector_ = 0;
    int64_t totalSectors_ = 0;
    size_t blocksAhead_ = kBlocksAhead;
    std::condition_variable blockReady_;
    std::condition_variable needMore_;

    // The reader's own. A failing disk spends long on each bad sector: read
    // in large windows, the bad sectors of one window are asked for side by
    // side instead of one block after another.
    struct FailingWindow {
        Buffer bytes;
        int64_t first = 0;
        int64_t count = 0;
        std::vector<int64_t> unreadable;  // in order
    };
    FailingWindow failingWindow_;
    bool innerFailing_ = false;

    // Serialises the reader's and the scan thread's reads of the inner device.
    std::mutex innerLock_;
    std::thread reader_;
    // Has the kernel back the ring's slots the reader will fill (PrefaultReadBuffer)
    // beside the reader, which then finds them ready; done before the ring is freed.
    // A slot's bytes are written in place as it is backed: the reader waits
    // for the slot it reads into and the next one, whose first bytes the scan
    // thread may clear once the block is handed out, to be backed first.
    std::thread prefault_;
    std::mutex backedLock_;
    std::condition_variable slotBacked_;
    std::vector<uint8_t> slotBackedFlags_;
    size_t backedSlots_ = 0;  // the first slots, every one backed
    size_t slotsToBack_ = 0;
};
