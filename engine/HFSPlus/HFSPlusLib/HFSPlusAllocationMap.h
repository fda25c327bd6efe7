#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "HFSPlusReadGaps.h"

class CHFSPlusRawfile;
class CHFSPlusVolume;

// The allocation file of a volume: one bit per block, the first block's the
// highest of the first byte. It is read a piece at a time as blocks are
// asked for; a bit that could not be read, or that the file does not reach,
// is unknown, never free. So are the bits of a sector of the file that reads
// but contradicts the volume's records: blocks marked free that a file or the
// volume's own structures hold.
class CHFSPlusAllocationMap {
public:
    enum class Use { kFree, kInUse, kUnknown };

    explicit CHFSPlusAllocationMap(CHFSPlusVolume* volume);
    ~CHFSPlusAllocationMap();
    CHFSPlusAllocationMap(const CHFSPlusAllocationMap&) = delete;
    CHFSPlusAllocationMap& operator=(const CHFSPlusAllocationMap&) = delete;

    Use At(uint64_t block);
    // Whether the use of any block of [first, first + count) is unknown.
    bool AnyUnknown(uint64_t first, uint64_t count);

private:
    // Bytes of the map read at once: 2 Gi blocks of 4 KiB each per 64 KiB.
    static constexpr uint64_t kPieceBytes = 64 * 1024;

    struct Piece {
        std::vector<uint8_t> bits;
        HFSPlusReadGaps gaps;  // bytes of `bits` that could not be read
    };
    Piece& PieceAt(uint64_t index);
    // Makes unknown, once, each sector of the file that contradicts the
    // volume's records, and tells of it.
    void CheckAgainstRecords();

    CHFSPlusVolume* volume_;
    std::unique_ptr<CHFSPlusRawfile> file_;
    uint64_t blocks_ = 0;    // of the volume
    uint64_t mapBytes_ = 0;  // of the map the file's extents hold
    std::map<uint64_t, Piece> pieces_;
    bool checked_ = false;
};
