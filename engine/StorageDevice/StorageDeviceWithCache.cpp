#include "StorageDeviceWithCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

#include "AsyncRead.h"
#include "DeviceRead.h"
#include "UsableProcessors.h"

CStorageDeviceWithCache::CStorageDeviceWithCache(IStorageDevice* inner) : inner_(inner) {
    SetBlockSize(1000);
}

CStorageDeviceWithCache::~CStorageDeviceWithCache() {
    StopReader();
}

void CStorageDeviceWithCache::ReadBufferDelete::operator()(uint8_t* data) const {
    FreeReadBuffer(data);
}

CStorageDeviceWithCache::Buffer CStorageDeviceWithCache::AllocateBuffer(size_t bytes) {
    return Buffer(static_cast<uint8_t*>(AllocateReadBuffer(bytes)));
}

size_t CStorageDeviceWithCache::BlocksAhead() {
    const size_t bytes = BlockBytes();
    const size_t ahead = keptBlocks_ > 0 ? kKeptLookAheadBytes : kLookAheadBytes;
    const size_t fitting = bytes == 0 ? kBlocksAhead : ahead / bytes;
    return std::clamp<size_t>(fitting, kMinBlocksAhead, kBlocksAhead);
}

size_t CStorageDeviceWithCache::BlockBytes() {
    return static_cast<size_t>(blockSize_) * GetSectorSize();
}

size_t CStorageDeviceWithCache::MarginBytes() {
    return static_cast<size_t>(marginSectors_) * GetSectorSize();
}

int64_t CStorageDeviceWithCache::BlockCount(int64_t totalSectors) const {
    return blockSize_ == 0 ? 0 : (totalSectors + blockSize_ - 1) / blockSize_;
}

bool CStorageDeviceWithCache::SetBlockSize(uint32_t sectors) {
    currentBlock_ = -1;
    JoinPrefault();
    ring_.reset();
    heads_.reset();
    blockSize_ = 0;
    marginSectors_ = 0;
    if (static_cast<size_t>(sectors) * GetSectorSize() > kMaxBlockBytes) {
        return false;
    }
    blockSize_ = sectors;
    marginSectors_ = std::min<int64_t>(kMarginBytes / GetSectorSize(), sectors);
    if (BlockBytes() > 0) {
        MakeRing(0, 0);
    }
    return true;
}

bool CStorageDeviceWithCache::MakeRing(uint32_t kept, size_t headBytes) {
    JoinPrefault();
    ring_.reset();
    heads_.reset();
    slotBlocks_.clear();
    keptBlocks_ = kept;
    headBytes_ = headBytes;
    slotBytes_ = BlockBytes();
    // The block before the current one stays in its slot for the margin
    // before the current block, even when no block is kept.
    slotCount_ = std::max<size_t>(kept, 1) + 1 + BlocksAhead();
    leadBytes_ = kept > 0 ? slotBytes_ : MarginBytes();
    const size_t trailBytes = std::max(MarginBytes(), headBytes_);
    ring_ = AllocateBuffer(leadBytes_ + slotCount_ * slotBytes_ + trailBytes);
    if (headBytes_ > 0 && ring_) {
        heads_ = AllocateBuffer(slotCount_ * headBytes_);
    }
    if (!ring_ || (headBytes_ > 0 && !heads_)) {
        ring_.reset();
        keptBlocks_ = 0;
        headBytes_ = 0;
        return false;
    }
    slotBlocks_.assign(slotCount_, SlotBlock());
    zeroWordsPerSlot_ = (static_cast<size_t>(blockSize_) + 63) / 64;
    zeroWords_.assign(slotCount_ * zeroWordsPerSlot_, 0);
    unreadableWords_.assign(slotCount_ * zeroWordsPerSlot_, 0);
    slotUnreadable_.assign(slotCount_, false);
    slotZeros_.assign(slotCount_, 0);
    return true;
}

bool CStorageDeviceWithCache::KeepBlocks(uint32_t blocks, uint32_t sectorsPerBlock,
                                         size_t zerosAfter) {
    const size_t sectorSize = GetSectorSize();
    if (blocks == 0 || sectorsPerBlock != blockSize_ || blockSize_ == 0 ||
        zerosAfter % sectorSize != 0 || zerosAfter == 0 || zerosAfter > BlockBytes()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(queueLock_);
    if (reader_.joinable()) {
        return false;
    }
    if (MakeRing(blocks, zerosAfter)) {
        return true;
    }
    MakeRing(0, 0);
    return false;
}

void CStorageDeviceWithCache::BeginCache() {
    bool clearLead = false;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (reader_.joinable()) {
            return;
        }
        running_ = true;
        nextSector_ = 0;
        if (inner_ == nullptr || blockSize_ == 0 || !ring_) {
            return;
        }
        nextSlot_ = 0;
        currentBlock_ = -1;
        slotBlocks_.assign(slotCount_, SlotBlock());
        totalSectors_ = inner_->GetTotalSectors();
        const auto usedSlots = static_cast<size_t>(
            std::clamp<int64_t>(BlockCount(totalSectors_), 0, static_cast<int64_t>(slotCount_)));
        JoinPrefault();
        {
            std::lock_guard<std::mutex> backed(backedLock_);
            slotBackedFlags_.assign(usedSlots, 0);
            backedSlots_ = 0;
            slotsToBack_ = usedSlots;
        }
        try {
            prefault_ = std::thread(&CStorageDeviceWithCache::PrefaultSlots, this, usedSlots);
        } catch (const std::system_error&) {
            // The pages are had as they are touched.
            std::lock_guard<std::mutex> backed(backedLock_);
            slotsToBack_ = 0;
        }
        blocksAhead_ = BlocksAhead();
        innerFailing_ = false;
        failingWindow_ = FailingWindow();
        readerDone_ = false;
        reader_ = std::thread(&CStorageDeviceWithCache::ReadAhead, this);
        clearLead = keptBlocks_ > 0;
    }
    // Otherwise no byte is handed out before a block is read into it: kept
    // blocks are looked back on from the first block on, with zeros before
    // it. Cleared while the reader reads the first blocks, which it never
    // writes there: a fresh ring's pages cost their first touch.
    if (clearLead) {
        std::memset(ring_.get(), 0, leadBytes_);
    }
}

// Keeps up to blocksAhead_ blocks queued in device order until the last block
// of the device has been read or read-ahead is stopped.
void CStorageDeviceWithCache::ReadAhead() {
    std::unique_lock<std::mutex> lock(queueLock_);
    while (true) {
        needMore_.wait(lock, [this] { return !running_ || queue_.size() < blocksAhead_; });
        if (!running_ || nextSector_ >= totalSectors_) {
            break;
        }
        const int64_t first = nextSector_;
        const int64_t count = std::min<int64_t>(blockSize_, totalSectors_ - first);
        // Free: the blocks queued, current and kept leave it alone.
        const size_t slot = nextSlot_;
        lock.unlock();
        WaitForBackedSlots(slot + 2);
        const bool readOk = ReadBlock(slot, first, count);
        lock.lock();
        nextSector_ = first + count;
        nextSlot_ = (slot + 1) % slotCount_;
        queue_.push_back({slot, count, readOk, slotUnreadable_[slot] != 0});
        blockReady_.notify_one();
    }
    running_ = false;
    readerDone_ = true;
    blockReady_.notify_all();
}

bool CStorageDeviceWithCache::SetCurCacheBlock(int64_t block) {
    if (inner_ == nullptr || blockSize_ == 0 || block < 0 ||
        block >= BlockCount(inner_->GetTotalSectors())) {
        return false;
    }
    if (!ring_) {
        return true;
    }
    std::unique_lock<std::mutex> lock(queueLock_);
    blockReady_.wait(lock, [this] { return !queue_.empty() || readerDone_; });
    if (queue_.empty()) {
        return false;
    }
    // Blocks are handed out strictly in device order, whatever index is given.
    // The oldest kept block's slot goes back to the reader.
    const QueuedBlock next = queue_.front();
    queue_.pop_front();
    lock.unlock();
    // Blocks follow each other in the ring, so the end of the block handed
    // out before (never the short last one) is the margin before this one.
    // Unreadable sectors are marked for the sectors of their own block only.
    precedingHeld_ = currentBlock_ >= 0 && currentReadOk_ && MarginBytes() > 0 &&
                     slotUnreadable_[currentSlot_] == 0;
    if (next.slot == 0 && currentBlock_ >= 0) {
        std::memcpy(ring_.get(), SlotBytes(slotCount_ - 1) + slotBytes_ - leadBytes_, leadBytes_);
    }
    const size_t bytes = static_cast<size_t>(next.count) * GetSectorSize();
    if (headBytes_ > 0 && next.readOk) {
        std::memcpy(SlotBytes(next.slot), HeadBytes(next.slot), std::min(headBytes_, bytes));
    }
    following_ = Margin::kUnknown;
    currentSlot_ = next.slot;
    currentCount_ = next.count;
    currentReadOk_ = next.readOk;
    currentRetried_ = false;
    currentBlock_ = block;
    slotBlocks_[next.slot] = {block, next.readOk};
    needMore_.notify_one();
    return true;
}

void CStorageDeviceWithCache::StopReader() {
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        running_ = false;
    }
    needMore_.notify_all();
    blockReady_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
    JoinPrefault();
}

void CStorageDeviceWithCache::PrefaultSlots(size_t slots) {
    std::atomic<size_t> next{0};
    const auto back = [&] {
        for (size_t slot = next++; slot < slots; slot = next++) {
            PrefaultReadBuffer(SlotBytes(slot), slotBytes_);
            MarkSlotBacked(slot);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t helper = 1; helper < std::min(UsableProcessors(), slots); ++helper) {
        try {
            helpers.emplace_back(back);
        } catch (const std::system_error&) {
            break;
        }
    }
    back();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

void CStorageDeviceWithCache::MarkSlotBacked(size_t slot) {
    {
        std::lock_guard<std::mutex> guard(backedLock_);
        slotBackedFlags_[slot] = 1;
        while (backedSlots_ < slotsToBack_ && slotBackedFlags_[backedSlots_] != 0) {
            ++backedSlots_;
        }
    }
    slotBacked_.notify_all();
}

void CStorageDeviceWithCache::WaitForBackedSlots(size_t slots) {
    std::unique_lock<std::mutex> lock(backedLock_);
    slotBacked_.wait(lock, [&] { return backedSlots_ >= std::min(slots, slotsToBack_); });
}

void CStorageDeviceWithCache::JoinPrefault() {
    if (prefault_.joinable()) {
        prefault_.join();
    }
}

void CStorageDeviceWithCache::EndCache() {
    StopReader();
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.clear();
    failingWindow_ = FailingWindow();
}

// With blocks kept, the first bytes go aside: the zeros put after the current
// block, over the start of the slot the reader may be reading into, stay.
// The zero sectors of a block are marked only once all of it was read.
// Unreadable sectors are marked after the zero sectors, whose marks they clear.
bool CStorageDeviceWithCache::ReadBlock(size_t slot, int64_t first, int64_t count) {
    std::fill_n(ZeroWords(slot), zeroWordsPerSlot_, 0);
    if (slotUnreadable_[slot]) {
        std::fill_n(UnreadableWords(slot), zeroWordsPerSlot_, 0);
        slotUnreadable_[slot] = 0;
    }
    if (ReadHole(slot, first, count)) {
        return true;
    }
    slotZeros_[slot] = 0;
    const int64_t headSectors =
        std::min<int64_t>(count, static_cast<int64_t>(headBytes_ / GetSectorSize()));
    std::vector<int64_t> headUnreadable;
    std::vector<int64_t> unreadable;
    if (!innerFailing_ || !CopyFromFailingWindow(slot, first, count, unreadable)) {
        if (headSectors > 0 &&
            !ReadInnerReadable(HeadBytes(slot), first, headSectors, headUnreadable)) {
            return false;
        }
        if (count > headSectors &&
            !ReadInnerReadable(SlotBytes(slot) + headBytes_, first + headSectors,
                               count - headSectors, unreadable)) {
            return false;
        }
    }
    MarkZeroSectors(slot, count);
    MarkUnreadableSectors(slot, first, headUnreadable);
    MarkUnreadableSectors(slot, first, unreadable);
    innerFailing_ = innerFailing_ || slotUnreadable_[slot] != 0;
    return true;
}

bool CStorageDeviceWithCache::FillFailingWindow(int64_t first) {
    FailingWindow& window = failingWindow_;
    window.count = 0;
    const int64_t blocks = static_cast<int64_t>(
        std::max<size_t>(1, kFailingReadAheadBytes / std::max<size_t>(BlockBytes(), 1)));
    const int64_t sectors = blocks * blockSize_;
    if (!window.bytes) {
        window.bytes = AllocateBuffer(static_cast<size_t>(sectors) * GetSectorSize());
    }
    const int64_t count = std::min(sectors, totalSectors_ - first);
    if (!window.bytes || count <= 0 ||
        !ReadInnerReadable(window.bytes.get(), first, count, window.unreadable)) {
        return false;
    }
    window.first = first;
    window.count = count;
    return true;
}

bool CStorageDeviceWithCache::CopyFromFailingWindow(size_t slot, int64_t first, int64_t count,
                                                    std::vector<int64_t>& unreadable) {
    const FailingWindow& window = failingWindow_;
    const auto holds = [&] {
        return window.count > 0 && first >= window.first &&
               first + count <= window.first + window.count;
    };
    if (!holds() && (!FillFailingWindow(first) || !holds())) {
        return false;
    }
    const size_t sectorSize = GetSectorSize();
    const uint8_t* from =
        window.bytes.get() + static_cast<size_t>(first - window.first) * sectorSize;
    const size_t bytes = static_cast<size_t>(count) * sectorSize;
    const size_t head = std::min(headBytes_, bytes);
    if (head > 0) {
        std::memcpy(HeadBytes(slot), from, head);
    }
    std::memcpy(SlotBytes(slot) + head, from + head, bytes - head);
    const auto begin = std::lower_bound(window.unreadable.begin(), window.unreadable.end(), first);
    const auto end = std::lower_bound(begin, window.unreadable.end(), first + count);
    unreadable.assign(begin, end);
    return true;
}

void CStorageDeviceWithCache::MarkUnreadableSectors(size_t slot, int64_t first,
                                                    const std::vector<int64_t>& sectors) {
    uint64_t* zeros = ZeroWords(slot);
    uint64_t* unreadable = UnreadableWords(slot);
    for (const int64_t sector : sectors) {
        const auto index = static_cast<size_t>(sector - first);
        const uint64_t bit = uint64_t{1} << (index % 64);
        zeros[index / 64] &= ~bit;
        unreadable[index / 64] |= bit;
        slotUnreadable_[slot] = 1;
    }
}

// A block in a hole of a sparse image is made zeros in memory, which is
// cheaper than reading the zeros and looking at each sector.
bool CStorageDeviceWithCache::ReadHole(size_t slot, int64_t first, int64_t count) {
    if (inner_ == nullptr) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(innerLock_);
        if (!inner_->KnownZeros(first, count)) {
            return false;
        }
    }
    const size_t bytes = static_cast<size_t>(count) * GetSectorSize();
    if (slotZeros_[slot] == 0) {
        const size_t head = std::min(headBytes_, bytes);
        if (head > 0) {
            std::memset(HeadBytes(slot), 0, head);
        }
        std::memset(SlotBytes(slot) + head, 0, bytes - head);
        slotZeros_[slot] = bytes == slotBytes_ ? 1 : 0;
    }
    uint64_t* words = ZeroWords(slot);
    for (int64_t sector = 0; sector < count; sector += 64) {
        const int64_t run = std::min<int64_t>(64, count - sector);
        words[sector / 64] = run == 64 ? ~uint64_t{0} : (uint64_t{1} << run) - 1;
    }
    return true;
}

void CStorageDeviceWithCache::MarkZeroSectors(size_t slot, int64_t count) {
    const size_t sectorSize = GetSectorSize();
    if (sectorSize % 64 != 0) {
        return;
    }
    // With blocks kept, the first sectors lie aside until the block is handed out.
    const auto headSectors = static_cast<int64_t>(headBytes_ / sectorSize);
    const uint8_t* head = headBytes_ > 0 ? HeadBytes(slot) : nullptr;
    const uint8_t* slotBytes = SlotBytes(slot);
    ZeroSectorMap::Mark(
        [&](int64_t sector) {
            return (sector < headSectors ? head : slotBytes) +
                   static_cast<size_t>(sector) * sectorSize;
        },
        sectorSize, count, ZeroWords(slot));
}

bool CStorageDeviceWithCache::ReadInner(void* buffer, int64_t first, int64_t count) {
    if (inner_ == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(innerLock_);
    return inner_->ReadSector(buffer, first, count);
}

bool CStorageDeviceWithCache::ReadInnerReadable(void* buffer, int64_t first, int64_t count,
                                                std::vector<int64_t>& unreadable) {
    unreadable.clear();
    if (inner_ == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(innerLock_);
    return inner_->ReadReadableSectors(buffer, first, count, unreadable);
}

// Puts the start of the next queued block right after the current one: its
// first bytes back into its slot, or the margin into the trail after the last
// slot. Waits for that block when the reader has not read it yet.
bool CStorageDeviceWithCache::HoldFollowingSectors() {
    std::lock_guard<std::mutex> guard(followingLock_);
    if (following_ == Margin::kUnknown) {
        std::unique_lock<std::mutex> lock(queueLock_);
        blockReady_.wait(lock, [this] { return !queue_.empty() || readerDone_; });
        following_ = Margin::kMissing;
        if (!queue_.empty() && queue_.front().readOk && !queue_.front().unreadable) {
            const QueuedBlock& next = queue_.front();
            const size_t bytes = static_cast<size_t>(next.count) * GetSectorSize();
            const size_t head = std::min(headBytes_, bytes);
            uint8_t* after = SlotBytes(currentSlot_) + slotBytes_;
            if (head > 0) {
                std::memcpy(after, HeadBytes(next.slot), head);
            }
            if (next.slot == 0) {
                const size_t margin = std::min(MarginBytes(), bytes);
                if (margin > head) {
                    std::memcpy(after + head, SlotBytes(0) + head, margin - head);
                }
            }
            following_ = Margin::kHeld;
        }
    }
    return following_ == Margin::kHeld;
}

const uint8_t* CStorageDeviceWithCache::HeldSectors(int64_t first, int64_t count) {
    if (currentBlock_ < 0 || !currentReadOk_ || !ring_ || first < 0 || count <= 0) {
        return nullptr;
    }
    const int64_t total = GetTotalSectors();
    const int64_t start = currentBlock_ * blockSize_;
    const int64_t end = std::min<int64_t>(start + blockSize_, total);
    if (first < (precedingHeld_ ? start - marginSectors_ : start)) {
        return nullptr;
    }
    if (count > end - first) {
        // Only a full block has a block after it.
        const int64_t following =
            end - start < blockSize_ ? 0 : std::min(marginSectors_, total - end);
        if (count > end + following - first || !HoldFollowingSectors()) {
            return nullptr;
        }
    }
    return SlotBytes(currentSlot_) + (first - start) * static_cast<int64_t>(GetSectorSize());
}

ZeroSectorMap CStorageDeviceWithCache::HeldZeroSectors(int64_t first, int64_t count) {
    // A block the reader could not read has no map, even once read again.
    if (currentBlock_ < 0 || !currentReadOk_ || !ring_ || first != currentBlock_ * blockSize_ ||
        count <= 0 || count > currentCount_) {
        return {};
    }
    return ZeroSectorMap(ZeroWords(currentSlot_), count);
}

UnreadableSectorMap CStorageDeviceWithCache::HeldUnreadableSectors(int64_t first, int64_t count) {
    if (currentBlock_ < 0 || !currentReadOk_ || !ring_ || first != currentBlock_ * blockSize_ ||
        count <= 0 || count > currentCount_ || !slotUnreadable_[currentSlot_]) {
        return {};
    }
    return UnreadableSectorMap(UnreadableWords(currentSlot_), count);
}

void CStorageDeviceWithCache::HeldUnreadableIn(int64_t first, int64_t count,
                                               std::vector<int64_t>& unreadable) {
    unreadable.clear();
    if (!slotUnreadable_[currentSlot_]) {
        return;
    }
    const int64_t start = currentBlock_ * blockSize_;
    const UnreadableSectorMap map(UnreadableWords(currentSlot_), currentCount_);
    for (int64_t sector = first; sector < first + count; ++sector) {
        if (map.IsUnreadable(sector - start)) {
            unreadable.push_back(sector);
        }
    }
}

uint8_t* CStorageDeviceWithCache::LookBackBlock(int64_t first, int64_t count) {
    if (keptBlocks_ == 0 || !ring_ || currentBlock_ < 0 || first != currentBlock_ * blockSize_ ||
        count != currentCount_) {
        return nullptr;
    }
    SlotBlock& current = slotBlocks_[currentSlot_];
    uint8_t* block = SlotBytes(currentSlot_);
    if (!current.good && !currentRetried_) {
        currentRetried_ = true;
        slotZeros_[currentSlot_] = 0;
        current.good = ReadInner(block, first, count);
    }
    if (!current.good) {
        // Looked back on as zeros, never as older data.
        std::memset(block, 0, slotBytes_);
        return nullptr;
    }
    const size_t used = static_cast<size_t>(count) * GetSectorSize();
    // Over the first bytes of the next slot (or the trail), which the reader
    // leaves alone.
    std::memset(block + used, 0, slotBytes_ - used + headBytes_);
    following_ = Margin::kUnknown;
    return block;
}

const uint8_t* CStorageDeviceWithCache::KeptSectors(int64_t first, int64_t count) {
    if (keptBlocks_ == 0 || !ring_ || currentBlock_ < 0 || first < 0 || count <= 0) {
        return nullptr;
    }
    const int64_t block = first / blockSize_;
    if (block > currentBlock_ || currentBlock_ - block > static_cast<int64_t>(keptBlocks_)) {
        return nullptr;
    }
    const int64_t start = block * blockSize_;
    if (count > std::min<int64_t>(start + blockSize_, GetTotalSectors()) - first) {
        return nullptr;
    }
    const size_t slot =
        (currentSlot_ + slotCount_ - static_cast<size_t>(currentBlock_ - block)) % slotCount_;
    if (slotBlocks_[slot].block != block || !slotBlocks_[slot].good) {
        return nullptr;
    }
    return SlotBytes(slot) + (first - start) * static_cast<int64_t>(GetSectorSize());
}

bool CStorageDeviceWithCache::ReadSector(void* buffer, int64_t first, int64_t count) {
    return ReadEverySector(*this, buffer, first, count);
}

bool CStorageDeviceWithCache::ReadReadableSectors(void* buffer, int64_t first, int64_t count,
                                                  std::vector<int64_t>& unreadable) {
    unreadable.clear();
    // A block whose read-ahead failed is not served: the inner device reports it.
    if (currentBlock_ < 0 || !currentReadOk_ || buffer == nullptr || first < 0 || count <= 0) {
        return ReadInnerReadable(buffer, first, count, unreadable);
    }
    const int64_t sectorSize = GetSectorSize();
    const int64_t start = currentBlock_ * blockSize_;
    // Sectors past the device's end are never served from the block.
    const int64_t end = std::min<int64_t>(start + blockSize_, GetTotalSectors());
    // Margins are held only from blocks without unreadable sectors.
    if (const uint8_t* held = HeldSectors(first, count)) {
        std::memcpy(buffer, held, static_cast<size_t>(count * sectorSize));
        const int64_t from = std::max(first, start);
        HeldUnreadableIn(from, std::min(first + count, end) - from, unreadable);
        return true;
    }
    auto* target = static_cast<uint8_t*>(buffer);
    std::vector<int64_t> more;
    int64_t delivered = 0;
    bool ok = true;
    if (first >= start && first < end) {
        delivered = std::min(count, end - first);
        std::memcpy(target, SlotBytes(currentSlot_) + (first - start) * sectorSize,
                    static_cast<size_t>(delivered * sectorSize));
        HeldUnreadableIn(first, delivered, unreadable);
    } else if (first < start) {
        delivered = std::min(start - first, count);
        ok = ReadInnerReadable(target, first, delivered, unreadable);
    }
    if (delivered < count) {
        ok = ReadInnerReadable(target + delivered * sectorSize, first + delivered,
                               count - delivered, more) &&
             ok;
        unreadable.insert(unreadable.end(), more.begin(), more.end());
    }
    return ok;
}

bool CStorageDeviceWithCache::Open(char*) {
    return inner_ != nullptr;
}

bool CStorageDeviceWithCache::Close() {
    return inner_ != nullptr;
}

uint32_t CStorageDeviceWithCache::GetSectorSize() {
    return inner_ != nullptr ? inner_->GetSectorSize() : 512;
}

int64_t CStorageDeviceWithCache::GetTotalSectors() {
    return inner_ != nullptr ? inner_->GetTotalSectors() : 0;
}

bool CStorageDeviceWithCache::IOCtl(uint64_t, void*) {
    return false;
}
