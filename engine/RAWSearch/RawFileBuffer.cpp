/*
 * Serves a carved file's bytes window by window. GetRawFileBuffer maps an offset from the start
 * sector to a window of 128 sectors plus one spare sector. It takes that window from device memory
 * that lasts (LastingSectors) or reads it into the reader's own buffer, and it records which
 * sectors of the window could not be read. IsReadable, MeetsUnreadable and CopyBytes call
 * GetRawFileBuffer before anything else, so the unreadable list they check belongs to the window
 * that holds their offset.
 */
#include "RawFileBuffer.h"

#include <algorithm>
#include <cstring>

#include "StorageDevice.h"

RawFileBuffer::RawFileBuffer(IStorageDevice* device, uint64_t startSector)
    : device_(device), startSector_(startSector) {
    // Without a device the defaults stay and bytesToEnd_ stays 0, so every later GetRawFileBuffer
    // call answers null.
    if (device_ == nullptr)
        return;
    const uint32_t sectorSize = device_->GetSectorSize();
    // An invalid reported size falls back to 512. With 512-byte sectors a window is 128 * 512 =
    // 65536 bytes.
    sectorSize_ = IsValidSectorSize(sectorSize) ? sectorSize : 512;
    windowBytes_ = kWindowSectors * sectorSize_;
    const int64_t total = device_->GetTotalSectors();
    totalSectors_ = total > 0 ? static_cast<uint64_t>(total) : 0;
    // A start at or past the device's end leaves bytesToEnd_ at 0, so no offset is served.
    if (startSector_ < totalSectors_)
        bytesToEnd_ = (totalSectors_ - startSector_) * sectorSize_;
}

const uint8_t* RawFileBuffer::GetRawFileBuffer(uint64_t offset) {
    if (device_ == nullptr || offset >= bytesToEnd_)
        return nullptr;
    // With 512-byte sectors, offset 70000 lies in window 1 (70000 / 65536). That window's first
    // sector is startSector_ + 128, and the offset is served at byte 4464 of it.
    const uint64_t window = offset / windowBytes_;
    if (window != window_) {
        // The window is marked as none loaded before the load, so a failed read leaves no stale
        // window for a later call to reuse.
        window_ = UINT64_MAX;
        const uint64_t first = startSector_ + window * kWindowSectors;
        // A whole window in memory that lasts is looked at where it lies.
        if (totalSectors_ - first >= kWindowSectors + 1) {
            windowAt_ = device_->LastingSectors(static_cast<int64_t>(first), kWindowSectors + 1);
            if (windowAt_ != nullptr) {
                // Lasting bytes carry no unreadable list, so the previous window's list is
                // dropped.
                unreadable_.clear();
                window_ = window;
                return windowAt_ + offset % windowBytes_;
            }
        }
        // The buffer is sized once to 129 sectors and reused for every later window.
        if (bytes_.empty())
            bytes_.resize(size_t{kWindowSectors + 1} * sectorSize_);
        // Only sectors before the device's end are read. Because offset < bytesToEnd_, first lies
        // before that end and count is at least 1.
        const uint64_t count = std::min<uint64_t>(kWindowSectors + 1, totalSectors_ - first);
        // Sectors that cannot be read come back as zeros: the rest of the
        // window still tells where the file goes on. Past the device's end
        // the window holds zeros too, not the last window's bytes.
        if (!device_->ReadReadableSectors(bytes_.data(), static_cast<int64_t>(first),
                                          static_cast<int64_t>(count), unreadable_)) {
            return nullptr;
        }
        std::memset(bytes_.data() + count * sectorSize_, 0, bytes_.size() - count * sectorSize_);
        windowAt_ = bytes_.data();
        window_ = window;
    }
    return windowAt_ + offset % windowBytes_;
}

bool RawFileBuffer::IsReadable(uint64_t offset) {
    if (GetRawFileBuffer(offset) == nullptr)
        return false;
    // The sector number is absolute (start sector plus the offset's sector), the form unreadable_
    // keeps.
    const auto sector = static_cast<int64_t>(startSector_ + offset / sectorSize_);
    return std::find(unreadable_.begin(), unreadable_.end(), sector) == unreadable_.end();
}

bool RawFileBuffer::HoldsUnreadable(uint64_t offset, uint64_t length) const {
    const auto first = static_cast<int64_t>(startSector_ + offset / sectorSize_);
    // end is one past the last sector touched. With 512-byte sectors, offset 1000 and length 100
    // cover sectors start+1 and start+2. length must be above zero.
    const auto end = static_cast<int64_t>(startSector_ + (offset + length - 1) / sectorSize_ + 1);
    return std::any_of(unreadable_.begin(), unreadable_.end(),
                       [first, end](int64_t sector) { return sector >= first && sector < end; });
}

bool RawFileBuffer::MeetsUnreadable(uint64_t offset, uint64_t length) {
    while (length > 0) {
        if (GetRawFileBuffer(offset) == nullptr)
            return false;
        // Each piece ends at the loaded window's 129-sector end, so all its sectors are in the
        // list HoldsUnreadable reads. A null answer (device end or failed read) ends the walk with
        // false.
        const uint64_t piece = std::min(length, BytesReadableAt(offset));
        if (HoldsUnreadable(offset, piece))
            return true;
        offset += piece;
        length -= piece;
    }
    return false;
}

bool RawFileBuffer::CopyBytes(uint64_t offset, uint64_t length, std::vector<uint8_t>& out) {
    out.clear();
    while (out.size() < length) {
        const uint64_t at = offset + out.size();
        const uint8_t* bytes = GetRawFileBuffer(at);
        // An unreadable sector's zeros are no bytes of the file.
        if (bytes == nullptr || !IsReadable(at))
            break;
        // Copying one sector at a time lets IsReadable check each sector before its bytes are
        // taken. Each piece is also bounded by the device's end.
        const uint64_t inSector = sectorSize_ - at % sectorSize_;
        const uint64_t take = std::min({inSector, length - out.size(), bytesToEnd_ - at});
        out.insert(out.end(), bytes, bytes + take);
    }
    // A partial copy still answers true; out.size() tells how much was read.
    return !out.empty();
}
