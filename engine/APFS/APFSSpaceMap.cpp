#include "APFSSpaceMap.h"

#include <algorithm>

namespace {

constexpr uint16_t kTypeSpaceManager = 5;
constexpr uint16_t kTypeChunkRecords = 7;
constexpr uint16_t kTypeChunkRecordAddresses = 8;
constexpr uint16_t kTypeCheckpointMap = 12;
constexpr size_t kNxSpaceManagerOid = 152;
// The main device's counts and where the space manager lists its blocks of
// chunk records (or of their addresses).
constexpr size_t kSmRecordBlocks = 64;
constexpr size_t kSmAddressBlocks = 68;
constexpr size_t kSmAddressOffset = 80;
constexpr size_t kRecordsCount = 36;
constexpr size_t kRecordsStart = 40;
constexpr size_t kChunkRecordSize = 32;
constexpr size_t kMapEntrySize = 40;
// A container of more blocks than this many chunks hold (32 TiB of 4 KiB
// blocks) keeps the rest unknown.
constexpr size_t kMostChunks = size_t{1} << 18;
// Blocks of chunk records read at the most, whatever a damaged list repeats.
constexpr size_t kMostRecordBlocks = 4096;
// Bitmaps read stay at hand up to this many; past it they are read again.
constexpr size_t kMostBitmapsKept = 256;

uint16_t TypeOf(const uint8_t* block) {
    return apfs::ObjectHeader::Of(block).type;
}

bool IsWhole(const uint8_t* block, uint16_t type) {
    return TypeOf(block) == type && apfs::HasValidChecksum(block, apfs::kBlockSize);
}

// The block the checkpoint map of `superblock` gives the ephemeral object `oid`.
bool MapEphemeral(const uint8_t* superblock, uint64_t oid, const apfs::BlockReader& readBlock,
                  std::vector<uint8_t>& block, uint64_t& address) {
    const apfs::ContainerInfo info = apfs::ContainerInfo::Of(superblock);
    if (!info.descContiguous || info.descBlocks == 0 || info.descLength == 0 ||
        info.descLength > info.descBlocks || info.descIndex >= info.descBlocks) {
        return false;
    }
    // The checkpoint's map blocks come before its superblock copy.
    for (uint32_t k = 0; k + 1 < info.descLength; ++k) {
        const uint64_t at = info.descBase + (uint64_t{info.descIndex} + k) % info.descBlocks;
        if (!readBlock(at, block.data()) || !IsWhole(block.data(), kTypeCheckpointMap))
            continue;
        const uint32_t count =
            std::min<uint32_t>(apfs::Read32(block.data() + kRecordsCount),
                               (apfs::kBlockSize - kRecordsStart) / kMapEntrySize);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = block.data() + kRecordsStart + i * kMapEntrySize;
            if (apfs::Read64(entry + 24) == oid) {
                address = apfs::Read64(entry + 32);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool APFSSpaceMap::Load(const uint8_t* superblock, const apfs::BlockReader& readBlock) {
    chunks_.clear();
    bitmaps_.clear();
    bitmapUnread_.clear();
    block_.assign(apfs::kBlockSize, 0);
    uint64_t address = 0;
    if (!MapEphemeral(superblock, apfs::Read64(superblock + kNxSpaceManagerOid), readBlock, block_,
                      address) ||
        !readBlock(address, block_.data()) || !IsWhole(block_.data(), kTypeSpaceManager)) {
        return false;
    }
    const std::vector<uint8_t> manager = block_;
    const uint32_t addressBlocks = apfs::Read32(manager.data() + kSmAddressBlocks);
    const uint32_t listed =
        addressBlocks != 0 ? addressBlocks : apfs::Read32(manager.data() + kSmRecordBlocks);
    const uint32_t offset = apfs::Read32(manager.data() + kSmAddressOffset);
    if (offset >= apfs::kBlockSize)
        return false;
    const uint32_t count = std::min<uint32_t>(listed, (apfs::kBlockSize - offset) / 8);
    size_t recordBlocks = 0;
    const auto more = [&] {
        return chunks_.size() < kMostChunks && recordBlocks < kMostRecordBlocks;
    };
    for (uint32_t i = 0; i < count && more(); ++i) {
        const uint64_t at = apfs::Read64(manager.data() + offset + 8 * i);
        if (addressBlocks == 0) {
            ++recordBlocks;
            ReadChunkRecords(at, readBlock);
            continue;
        }
        if (!readBlock(at, block_.data()) || !IsWhole(block_.data(), kTypeChunkRecordAddresses))
            continue;
        const std::vector<uint8_t> addresses = block_;
        const uint32_t inside = std::min<uint32_t>(apfs::Read32(addresses.data() + kRecordsCount),
                                                   (apfs::kBlockSize - kRecordsStart) / 8);
        for (uint32_t j = 0; j < inside && more(); ++j) {
            ++recordBlocks;
            ReadChunkRecords(apfs::Read64(addresses.data() + kRecordsStart + 8 * j), readBlock);
        }
    }
    std::sort(chunks_.begin(), chunks_.end(),
              [](const Chunk& a, const Chunk& b) { return a.first < b.first; });
    bitmapUnread_.assign(chunks_.size(), false);
    return !chunks_.empty();
}

void APFSSpaceMap::ReadChunkRecords(uint64_t block, const apfs::BlockReader& readBlock) {
    if (!readBlock(block, block_.data()) || !IsWhole(block_.data(), kTypeChunkRecords))
        return;
    const uint32_t count =
        std::min<uint32_t>(apfs::Read32(block_.data() + kRecordsCount),
                           (apfs::kBlockSize - kRecordsStart) / kChunkRecordSize);
    for (uint32_t i = 0; i < count && chunks_.size() < kMostChunks; ++i) {
        const uint8_t* record = block_.data() + kRecordsStart + i * kChunkRecordSize;
        Chunk chunk;
        chunk.first = apfs::Read64(record + 8);
        chunk.count = apfs::Read32(record + 16);
        chunk.freeCount = apfs::Read32(record + 20);
        chunk.bitmap = apfs::Read64(record + 24);
        // A chunk covers at least one block, no more than one bitmap block
        // has bits for, and ends within the block numbers.
        if (chunk.count != 0 && chunk.count <= uint64_t{apfs::kBlockSize} * 8 &&
            chunk.first <= UINT64_MAX - chunk.count) {
            chunks_.push_back(chunk);
        }
    }
}

const std::vector<uint8_t>* APFSSpaceMap::Bitmap(size_t index, const apfs::BlockReader& readBlock) {
    // A bitmap that could not be read stays unknown for the scan, cached or
    // not: asked again, a failing disk may answer, and the same blocks would
    // then be judged two ways.
    if (bitmapUnread_[index])
        return nullptr;
    if (bitmaps_.size() >= kMostBitmapsKept && bitmaps_.count(index) == 0)
        bitmaps_.clear();
    auto [at, added] = bitmaps_.try_emplace(index);
    if (added) {
        at->second.assign(apfs::kBlockSize, 0);
        if (!readBlock(chunks_[index].bitmap, at->second.data())) {
            bitmaps_.erase(at);
            bitmapUnread_[index] = true;
            return nullptr;
        }
    }
    return &at->second;
}

bool APFSSpaceMap::IsFree(uint64_t first, uint64_t count, const apfs::BlockReader& readBlock) {
    uint64_t block = first;
    const uint64_t end = count > UINT64_MAX - first ? UINT64_MAX : first + count;
    while (block < end) {
        const auto after = std::upper_bound(
            chunks_.begin(), chunks_.end(), block,
            [](uint64_t value, const Chunk& chunk) { return value < chunk.first; });
        if (after == chunks_.begin())
            return false;
        const size_t index = static_cast<size_t>(after - chunks_.begin()) - 1;
        const Chunk& chunk = chunks_[index];
        if (block - chunk.first >= chunk.count)
            return false;  // no record covers it
        const uint64_t stop = std::min(end, chunk.first + chunk.count);
        if (chunk.freeCount != chunk.count) {
            const std::vector<uint8_t>* bits =
                chunk.bitmap != 0 ? Bitmap(index, readBlock) : nullptr;
            if (bits == nullptr)
                return false;
            for (uint64_t b = block; b < stop; ++b) {
                const uint64_t bit = b - chunk.first;
                if (((*bits)[bit / 8] >> (bit % 8)) & 1)
                    return false;
            }
        }
        block = stop;
    }
    return true;
}
