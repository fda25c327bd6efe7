#include "SectorReads.h"

#include <cstring>

#include "StorageDevice.h"

namespace {

void ReadHalves(IStorageDevice& device, uint8_t* buffer, int64_t first, int64_t count,
                uint32_t sectorSize, std::vector<int64_t>& unreadable) {
    if (device.ReadSector(buffer, first, count))
        return;
    if (count == 1) {
        std::memset(buffer, 0, sectorSize);
        unreadable.push_back(first);
        return;
    }
    const int64_t half = count / 2;
    ReadHalves(device, buffer, first, half, sectorSize, unreadable);
    ReadHalves(device, buffer + size_t(half) * sectorSize, first + half, count - half, sectorSize,
               unreadable);
}

}  // namespace

std::vector<int64_t> ReadKeepingReadableSectors(IStorageDevice& device, uint8_t* buffer,
                                                int64_t first, int64_t count) {
    std::vector<int64_t> unreadable;
    // A device that keeps what it reads splits a failed read itself and asks
    // the disk for no sector it already knows to be unreadable.
    if (count > 0 && !device.ReadReadableSectors(buffer, first, count, unreadable))
        ReadHalves(device, buffer, first, count, device.GetSectorSize(), unreadable);
    return unreadable;
}
