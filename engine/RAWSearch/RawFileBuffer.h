#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class IStorageDevice;

// The byte window through which a size walk reads a file on the device:
// offsets count from the file's first sector, and the reader keeps its own
// window of 128 sectors (plus one, so a structure may run a little past the
// window's end). Each reader has its own bytes, or looks at the device's
// where they last as long as it (LastingSectors); a pointer it hands out stays
// valid until this reader loads another window.
class RawFileBuffer {
public:
    static constexpr uint32_t kWindowSectors = 128;

    RawFileBuffer(IStorageDevice* device, uint64_t startSector);
    RawFileBuffer(const RawFileBuffer&) = delete;
    RawFileBuffer& operator=(const RawFileBuffer&) = delete;

    // The byte at `offset` from the start sector, or null when it cannot be
    // read (past the device's end, a failed read, a stopped scan). At least
    // one sector beyond the returned byte is readable.
    const uint8_t* GetRawFileBuffer(uint64_t offset);

    // Whether the sector holding `offset` was read: false past the device's
    // end and where the device could not read it (its bytes are zeros then).
    bool IsReadable(uint64_t offset);

    // Whether a sector of the `length` bytes at `offset` could not be read,
    // up to the device's end or a failed read.
    bool MeetsUnreadable(uint64_t offset, uint64_t length);

    // Copies up to `length` bytes from `offset` into `out`, stopping at the
    // device's end or the first unreadable sector; false when none was read.
    bool CopyBytes(uint64_t offset, uint64_t length, std::vector<uint8_t>& out);

    // Hands the `length` bytes at `offset` to `take(bytes, count)` in the
    // pieces the window holds; false when some cannot be read or `take`
    // answers false for one.
    template <class Take>
    bool ForEachPiece(uint64_t offset, uint64_t length, Take take) {
        while (length > 0) {
            const uint8_t* bytes = GetRawFileBuffer(offset);
            if (bytes == nullptr)
                return false;
            const uint64_t piece =
                length < BytesReadableAt(offset) ? length : BytesReadableAt(offset);
            if (HoldsUnreadable(offset, piece) || !take(bytes, piece))
                return false;
            offset += piece;
            length -= piece;
        }
        return true;
    }

    // How many bytes GetRawFileBuffer(offset) leaves readable from its answer.
    uint64_t BytesReadableAt(uint64_t offset) const {
        return uint64_t{kWindowSectors + 1} * sectorSize_ - offset % windowBytes_;
    }
    uint32_t GetSectorSize() const { return sectorSize_; }
    // Bytes from the start sector to the device's end.
    uint64_t GetBytesToDeviceEnd() const { return bytesToEnd_; }

private:
    // Whether a sector of the loaded window's `length` bytes at `offset`
    // could not be read (its zeros stand for bytes unknown).
    bool HoldsUnreadable(uint64_t offset, uint64_t length) const;

    IStorageDevice* device_;
    uint64_t startSector_;
    uint64_t window_ = UINT64_MAX;  // none loaded yet
    uint32_t sectorSize_ = 512;
    uint32_t windowBytes_ = 0x10000;
    uint64_t totalSectors_ = 0;
    uint64_t bytesToEnd_ = 0;
    std::vector<uint8_t> bytes_;
    const uint8_t* windowAt_ = nullptr;  // the loaded window's bytes: bytes_ or the device's own
    std::vector<int64_t> unreadable_;    // the loaded window's sectors that could not be read
};
