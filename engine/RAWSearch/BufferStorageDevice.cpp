#include "BufferStorageDevice.h"

#include <algorithm>
#include <cstring>

#include "RawScanContext.h"

bool CBufferStorageDevice::InitBufferDevice(IStorageDevice* realDevice, uint32_t sectorSize,
                                            uint32_t sectorsPerBlock, uint32_t blockCount,
                                            const RawScanContext* context) {
    realDevice_ = realDevice;
    context_ = context;
    sectorSize_ = sectorSize == 0 ? 512 : sectorSize;
    sectorsPerBlock_ = sectorsPerBlock;
    capacity_ = 0;
    held_ = 0;
    oldest_ = 0;
    hiddenAt_ = nullptr;
    storage_.Free();
    slots_.clear();
    kept_ = false;
    memoryOnly_ = false;
    unreadable_.Clear();
    if (sectorsPerBlock == 0 || blockCount == 0)
        return false;
    const size_t slots = size_t{blockCount} + 1;
    if (realDevice != nullptr && realDevice->GetSectorSize() == sectorSize_ &&
        realDevice->KeepBlocks(blockCount, sectorsPerBlock, TailBytes())) {
        kept_ = true;
        slots_.assign(slots, Slot());
        capacity_ = blockCount;
        return true;
    }
    if (!storage_.Allocate((slots + 1) * BlockBytes() + TailBytes()))
        return false;
    // Only the mirror ahead of the first block and the zeros at the end are
    // read before they are written.
    std::memset(storage_.data(), 0, BlockBytes());
    std::memset(storage_.data() + storage_.size() - TailBytes(), 0, TailBytes());
    slots_.assign(slots, Slot());
    capacity_ = blockCount;
    return true;
}

bool CBufferStorageDevice::IsFullBuffer() const {
    return capacity_ != 0 && held_ == capacity_;
}

size_t CBufferStorageDevice::TailBytes() const {
    return std::max<size_t>(4096, sectorSize_);
}

uint8_t* CBufferStorageDevice::ReadNextBlock(int64_t first, int64_t count) {
    // Sectors that cannot be read are zeros, noted as unknown.
    if (kept_) {
        uint8_t* block = slots_.empty() ? nullptr : realDevice_->LookBackBlock(first, count);
        if (block != nullptr) {
            const UnreadableSectorMap map = realDevice_->HeldUnreadableSectors(first, count);
            for (int64_t i = 0; i < count; ++i) {
                if (map.IsUnreadable(i))
                    unreadable_.Add(first + i);
            }
        }
        return block;
    }
    uint8_t* room = OpenNextBlock();
    std::vector<int64_t> unreadable;
    if (room == nullptr || realDevice_ == nullptr ||
        !realDevice_->ReadReadableSectors(room, first, count, unreadable))
        return nullptr;
    for (const int64_t sector : unreadable)
        unreadable_.Add(sector);
    // A short last block: what follows it reads as zeros, not as older data.
    const size_t used = static_cast<size_t>(count) * sectorSize_;
    std::memset(room + used, 0, BlockBytes() - used);
    return room;
}

uint8_t* CBufferStorageDevice::OpenNextBlock() {
    if (slots_.empty() || storage_.empty())
        return nullptr;
    CloseNextBlock();
    const size_t next = NextSlot();
    uint8_t* room = SlotBytes(next);
    if (next == 0 && held_ != 0)
        std::memcpy(storage_.data(), SlotBytes(slots_.size() - 1), BlockBytes());
    hiddenAt_ = room + BlockBytes();
    hidden_.assign(hiddenAt_, hiddenAt_ + TailBytes());
    std::memset(hiddenAt_, 0, TailBytes());
    return room;
}

void CBufferStorageDevice::CloseNextBlock() {
    if (hiddenAt_ == nullptr)
        return;
    std::memcpy(hiddenAt_, hidden_.data(), hidden_.size());
    hiddenAt_ = nullptr;
}

void CBufferStorageDevice::AddNextBlock(int64_t first, int64_t count, bool good) {
    if (slots_.empty())
        return;
    CloseNextBlock();
    const size_t index = NextSlot();
    if (held_ < capacity_)
        ++held_;
    else
        oldest_ = (oldest_ + 1) % slots_.size();
    Slot& slot = slots_[index];
    slot.first = first;
    slot.count = std::clamp<int64_t>(count, 0, sectorsPerBlock_);
    slot.valid = good;
    // A block that could not be read looks back as zeros, not as older data
    // (the real device clears its own).
    if (!good && !kept_)
        std::memset(SlotBytes(index), 0, BlockBytes());
}

void CBufferStorageDevice::AddBlockToBuffer(const uint8_t* block, int64_t first, int64_t count) {
    uint8_t* room = OpenNextBlock();
    if (room == nullptr)
        return;
    if (block != nullptr) {
        std::memcpy(
            room, block,
            static_cast<size_t>(std::clamp<int64_t>(count, 0, sectorsPerBlock_)) * sectorSize_);
    }
    AddNextBlock(first, count, block != nullptr);
}

int64_t CBufferStorageDevice::GetDeviceStartSector() const {
    return held_ == 0 ? 0 : slots_[oldest_].first;
}

int64_t CBufferStorageDevice::GetOldestBlockEnd() const {
    return held_ == 0 ? 0 : slots_[oldest_].first + slots_[oldest_].count;
}

int64_t CBufferStorageDevice::NewestBlocksStart(size_t count) const {
    if (held_ == 0)
        return 0;
    const size_t back = held_ - std::min(held_, count);
    return slots_[(oldest_ + back) % slots_.size()].first;
}

int64_t CBufferStorageDevice::NewestBlocksFirstEnd(size_t count) const {
    if (held_ == 0)
        return 0;
    const Slot& slot = slots_[(oldest_ + held_ - std::min(held_, count)) % slots_.size()];
    return slot.first + slot.count;
}

const CBufferStorageDevice::Slot* CBufferStorageDevice::SlotOf(int64_t sector,
                                                               size_t& index) const {
    for (size_t k = 0; k < held_; ++k) {
        index = (oldest_ + k) % slots_.size();
        const Slot& slot = slots_[index];
        if (slot.valid && sector >= slot.first && sector < slot.first + slot.count)
            return &slot;
    }
    return nullptr;
}

std::vector<CBufferStorageDevice::HeldPiece> CBufferStorageDevice::HeldFrom(int64_t first) const {
    std::vector<HeldPiece> pieces;
    size_t index = 0;
    for (int64_t sector = first; SlotOf(sector, index) != nullptr;) {
        const Slot& slot = slots_[index];
        const int64_t unread = unreadable_.FirstIn(sector, slot.first + slot.count);
        const int64_t count = (unread >= 0 ? unread : slot.first + slot.count) - sector;
        const uint8_t* bytes =
            count <= 0 ? nullptr
            : kept_    ? realDevice_->KeptSectors(sector, count)
                       : SlotBytes(index) + static_cast<size_t>(sector - slot.first) * sectorSize_;
        if (bytes == nullptr)
            break;
        pieces.push_back({sector, count, bytes});
        if (unread >= 0)
            break;
        sector += count;
    }
    return pieces;
}

bool CBufferStorageDevice::Open(char*) {
    return true;
}

bool CBufferStorageDevice::Close() {
    storage_.Free();
    slots_.clear();
    kept_ = false;
    capacity_ = 0;
    held_ = 0;
    hiddenAt_ = nullptr;
    unreadable_.Clear();
    return true;
}

int64_t CBufferStorageDevice::CopyHeld(uint8_t* target, int64_t sector, int64_t end) const {
    size_t index = 0;
    const Slot* slot = SlotOf(sector, index);
    if (slot == nullptr)
        return 0;
    const int64_t piece = std::min(end, slot->first + slot->count) - sector;
    const uint8_t* source =
        kept_ ? realDevice_->KeptSectors(sector, piece)
              : SlotBytes(index) + static_cast<size_t>(sector - slot->first) * sectorSize_;
    if (source == nullptr)
        return 0;
    std::memcpy(target, source, static_cast<size_t>(piece) * sectorSize_);
    return piece;
}

bool CBufferStorageDevice::ReadSector(void* buffer, int64_t first, int64_t count) {
    // An analyser sizing a file over unreadable sectors still finds it, and
    // its copy-out tells of them.
    std::vector<int64_t> unreadable;
    return ReadHeldOrDevice(buffer, first, count, unreadable);
}

bool CBufferStorageDevice::ReadHeldOrDevice(void* buffer, int64_t first, int64_t count,
                                            std::vector<int64_t>& unreadable) {
    unreadable.clear();
    if (slots_.empty() || buffer == nullptr || first < 0 || count <= 0)
        return false;
    if (!memoryOnly_ && context_ != nullptr && !context_->Continue())
        return false;
    auto* target = static_cast<uint8_t*>(buffer);
    int64_t sector = first;
    const int64_t end = first + count;
    while (sector < end) {
        const int64_t piece =
            CopyHeld(target + static_cast<size_t>(sector - first) * sectorSize_, sector, end);
        if (piece == 0)
            break;
        sector += piece;
    }
    if (sector == end) {
        unreadable_.AppendIn(first, end, unreadable);
        return true;
    }
    return !memoryOnly_ && realDevice_ != nullptr &&
           realDevice_->ReadReadableSectors(buffer, first, count, unreadable);
}

bool CBufferStorageDevice::ReadReadableSectors(void* buffer, int64_t first, int64_t count,
                                               std::vector<int64_t>& unreadable) {
    if (!memoryOnly_)
        return ReadHeldOrDevice(buffer, first, count, unreadable);
    unreadable.clear();
    if (slots_.empty() || buffer == nullptr || first < 0 || count <= 0)
        return false;
    // Sectors the ring does not hold were not read: unknown, as unreadable
    // ones are, so a walk sizes a file by what was read before the stop.
    auto* target = static_cast<uint8_t*>(buffer);
    const int64_t end = first + count;
    for (int64_t sector = first; sector < end;) {
        uint8_t* at = target + static_cast<size_t>(sector - first) * sectorSize_;
        const int64_t piece = CopyHeld(at, sector, end);
        if (piece > 0) {
            unreadable_.AppendIn(sector, sector + piece, unreadable);
            sector += piece;
            continue;
        }
        std::memset(at, 0, sectorSize_);
        unreadable.push_back(sector++);
    }
    return true;
}

int64_t CBufferStorageDevice::GetTotalSectors() {
    if (realDevice_ != nullptr)
        return realDevice_->GetTotalSectors();
    int64_t end = 0;
    for (size_t k = 0; k < held_; ++k) {
        const Slot& slot = slots_[(oldest_ + k) % slots_.size()];
        end = std::max(end, slot.first + slot.count);
    }
    return end;
}
