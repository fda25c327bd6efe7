#include "ExFatFatTable.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "LittleEndian.h"
#include "SectorReads.h"
#include "StorageDevice.h"

void CFatTable::CreateFatTable(IStorageDevice* device, int64_t firstSector, uint32_t length,
                               uint32_t /*unused*/) {
    ClearFatData();
    if (!device || length == 0 || firstSector < 0 ||
        firstSector + int64_t{length} >= device->GetTotalSectors()) {
        return;
    }
    const uint32_t sectorSize = device->GetSectorSize();
    if (sectorSize == 0 || sectorSize > kWindowBytes || (sectorSize & (sectorSize - 1)) != 0)
        return;
    device_ = device;
    firstSector_ = firstSector;
    length_ = length;
    sectorSize_ = sectorSize;
    sectorsPerWindow_ = kWindowBytes / sectorSize;
    Window window;
    if (ReadWindow(firstSector, window))
        windows_.emplace(firstSector, std::move(window));
}

// Reads the window's sectors that belong to the FAT; the rest stays zero, so
// a short FAT near the device's end is read whole.
bool CFatTable::ReadWindow(int64_t key, Window& window) {
    const int64_t fatEnd = firstSector_ + length_;
    const int64_t count = std::min<int64_t>(sectorsPerWindow_, fatEnd - key);
    if (count <= 0)
        return false;
    if (!window.entries) {
        window.entries.reset(new (std::nothrow) uint32_t[kEntriesPerWindow]);
        if (!window.entries)
            return false;
    }
    uint32_t* entries = window.entries.get();
    std::memset(entries, 0, kWindowBytes);
    auto* bytes = reinterpret_cast<uint8_t*>(entries);
    window.unreadable = ReadKeepingReadableSectors(*device_, bytes, key, count);
    if (key == firstSector_ &&
        !std::binary_search(window.unreadable.begin(), window.unreadable.end(), firstSector_)) {
        firstSectorWiped_ = std::memcmp(bytes, kFatStart, sizeof(kFatStart)) != 0;
    }
    for (uint32_t i = 0; i < kEntriesPerWindow; ++i)
        entries[i] = ReadLE32(bytes + 4 * size_t{i});
    for (int64_t sector : window.unreadable) {
        if (unreadableKnown_.insert(sector).second)
            unreadableMet_.push_back(sector);
    }
    return true;
}

std::optional<uint32_t> CFatTable::ReadEntry(uint32_t cluster) {
    if (windows_.empty())
        return std::nullopt;
    const uint64_t sectorInFat = uint64_t{cluster} * 4 / sectorSize_;
    if (sectorInFat >= length_)
        return std::nullopt;
    const int64_t key =
        firstSector_ + static_cast<int64_t>(sectorInFat - sectorInFat % sectorsPerWindow_);
    auto found = windows_.find(key);
    if (found == windows_.end()) {
        Window window;
        if (windows_.size() >= kMaxWindows) {
            window = std::move(windows_.begin()->second);
            windows_.erase(windows_.begin());
        }
        if (!ReadWindow(key, window))
            return std::nullopt;
        found = windows_.emplace(key, std::move(window)).first;
    }
    const Window& window = found->second;
    const int64_t sector = firstSector_ + static_cast<int64_t>(sectorInFat);
    if ((sector == firstSector_ && firstSectorWiped_) ||
        std::binary_search(window.unreadable.begin(), window.unreadable.end(), sector)) {
        return std::nullopt;
    }
    return window.entries[cluster % kEntriesPerWindow];
}

std::vector<int64_t> CFatTable::TakeUnreadableSectors() {
    return std::exchange(unreadableMet_, {});
}

std::optional<int64_t> CFatTable::TakeWipedFirstSector() {
    if (!firstSectorWiped_ || std::exchange(wipedFirstToldOf_, true))
        return std::nullopt;
    return firstSector_;
}

void CFatTable::ClearFatData() {
    windows_.clear();
    firstSectorWiped_ = false;
    device_ = nullptr;
    firstSector_ = 0;
    length_ = 0;
    sectorsPerWindow_ = 0;
    sectorSize_ = 0;
}
