#include "HFSPlusAllocationPlacement.h"

#include <algorithm>
#include <new>

namespace HFSPlusAllocationPlacement {

namespace {

// Boot blocks and volume header, and the alternate header: no allocation file there.
constexpr uint64_t kHeadBytes = 1536;
constexpr uint64_t kTailBytes = 1024;
constexpr uint64_t kPiece = 512;

bool IsMarked(const std::vector<uint8_t>& bitmap, uint64_t block) {
    return (bitmap[block / 8] & (0x80u >> (block % 8))) != 0;
}

// Sorted, overlapping extents joined.
std::vector<Extent> Joined(std::vector<Extent> used) {
    std::sort(used.begin(), used.end(),
              [](const Extent& a, const Extent& b) { return a.startBlock < b.startBlock; });
    std::vector<Extent> joined;
    for (const Extent& extent : used) {
        if (extent.blockCount == 0)
            continue;
        if (!joined.empty() &&
            extent.startBlock <= joined.back().startBlock + joined.back().blockCount) {
            const uint64_t end = std::max(joined.back().startBlock + joined.back().blockCount,
                                          extent.startBlock + extent.blockCount);
            joined.back().blockCount = end - joined.back().startBlock;
        } else {
            joined.push_back(extent);
        }
    }
    return joined;
}

// The extent holding `block`, or none.
const Extent* ExtentHolding(const std::vector<Extent>& used, uint64_t block) {
    auto after = std::upper_bound(used.begin(), used.end(), block,
                                  [](uint64_t b, const Extent& e) { return b < e.startBlock; });
    if (after == used.begin())
        return nullptr;
    const Extent& extent = *std::prev(after);
    return block < extent.startBlock + extent.blockCount ? &extent : nullptr;
}

// Whether `bitmap` marks every block of `used` it covers.
bool MarksUsed(const std::vector<uint8_t>& bitmap, const std::vector<Extent>& used) {
    const uint64_t covered = uint64_t{bitmap.size()} * 8;
    for (const Extent& extent : used) {
        const uint64_t end = std::min(extent.startBlock + extent.blockCount, covered);
        for (uint64_t b = extent.startBlock; b < end; ++b) {
            if (!IsMarked(bitmap, b))
                return false;
        }
    }
    return true;
}

// Whether the bytes at `at` are the allocation file of a volume of `totalBlocks`.
bool MarksAsAllocationFile(const ByteReader& read, uint64_t at, uint64_t totalBlocks,
                           const std::vector<Extent>& used) {
    const uint64_t bytes = (totalBlocks + 7) / 8;
    // Its first bytes rule out nearly all other data before the whole is read.
    std::vector<uint8_t> bitmap(std::min<uint64_t>(bytes, kPiece));
    // Block 0 holds the volume header: always in use.
    if (!read(at, bitmap.data(), bitmap.size()) || !IsMarked(bitmap, 0) || !MarksUsed(bitmap, used))
        return false;
    // Read to the end of its last 512 bytes: past the volume's last block
    // the file holds zeros, which a run of other data seldom does.
    try {
        bitmap.resize((bytes + kPiece - 1) / kPiece * kPiece);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!read(at, bitmap.data(), bitmap.size()) || !MarksUsed(bitmap, used))
        return false;
    for (uint64_t past = totalBlocks; past < bytes * 8; ++past) {
        if (IsMarked(bitmap, past))
            return false;
    }
    return std::all_of(bitmap.begin() + static_cast<std::ptrdiff_t>(bytes), bitmap.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<uint64_t> FindAllocationFile(const ByteReader& read, uint64_t startByte,
                                           uint64_t volumeBytes, uint32_t blockSize,
                                           std::vector<Extent> files,
                                           const std::vector<uint64_t>& leaves) {
    if (blockSize == 0 || volumeBytes < kHeadBytes + kTailBytes)
        return std::nullopt;
    const uint64_t totalBlocks = volumeBytes / blockSize;
    const std::vector<Extent> fileBlocks = Joined(std::move(files));
    std::vector<Extent> withLeaves = fileBlocks;
    for (const uint64_t leaf : leaves) {
        if (ExtentHolding(fileBlocks, leaf) != nullptr)
            return std::nullopt;
        withLeaves.push_back({leaf, 1});
    }
    const std::vector<Extent> used = Joined(std::move(withLeaves));
    if (totalBlocks < 2 || used.empty() ||
        used.back().startBlock + used.back().blockCount > totalBlocks ||
        (totalBlocks + 7) / 8 > kMostBitmapBytes) {
        return std::nullopt;
    }
    const uint64_t first = (kHeadBytes + blockSize - 1) / blockSize;
    const uint64_t last = (volumeBytes - kTailBytes) / blockSize;  // holds the alternate header
    auto marks = [&](uint64_t block) {
        return MarksAsAllocationFile(read, startByte + block * blockSize, totalBlocks, used);
    };
    // Blocks no extent uses, from the front, then from the end, where some
    // makers put it.
    uint64_t block = first;
    for (size_t tries = 0; block < last && tries < kMostTries; ++tries, ++block) {
        for (const Extent* in = ExtentHolding(used, block); in != nullptr;
             in = ExtentHolding(used, block))
            block = in->startBlock + in->blockCount;
        if (block < last && marks(block))
            return block;
    }
    const uint64_t lowest = block;
    uint64_t down = last;
    for (size_t tries = 0; down > lowest && tries < kMostTries; ++tries) {
        --down;
        for (const Extent* in = ExtentHolding(used, down); in != nullptr && down > lowest;
             in = ExtentHolding(used, down))
            down = in->startBlock > lowest ? in->startBlock - 1 : lowest;
        if (down > lowest && marks(down))
            return down;
    }
    return std::nullopt;
}

}  // namespace HFSPlusAllocationPlacement
