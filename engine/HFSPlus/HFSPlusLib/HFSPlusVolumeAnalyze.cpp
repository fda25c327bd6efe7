#include "HFSPlusVolumeAnalyze.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "HFSPlusEndian.h"
#include "HFSPlusVolumeHeader.h"
#include "StorageDevice.h"

namespace {

constexpr uint32_t kHeaderOffset = 1024;

// The 1024 bytes before the header: zeros, or boot blocks ("LK"). Other file
// systems keep a boot sector there; a sector holding the header too tells nothing.
bool BootBlocksLookUnused(IStorageDevice* device, uint64_t startSector, uint32_t sectorSize) {
    if (sectorSize > kHeaderOffset)
        return false;
    std::vector<unsigned char> blocks(kHeaderOffset);
    if (!device->ReadSector(blocks.data(), static_cast<int64_t>(startSector),
                            kHeaderOffset / sectorSize))
        return false;
    return (blocks[0] == 'L' && blocks[1] == 'K') ||
           std::all_of(blocks.begin(), blocks.end(), [](unsigned char b) { return b == 0; });
}

// A 512-byte sector holds the header whole; a larger one from its offset on.
bool ReadSoundHeader(const unsigned char* bytes, HFSPlusVolumeHeader& header) {
    std::memcpy(&header, bytes, sizeof(header));
    flipVolumeHeader(&header);
    return IsSoundHFSPlusVolumeHeader(header);
}

}  // namespace

CHFSPlusVolumeAnalyze::CHFSPlusVolumeAnalyze(IStorageDevice* device,
                                             unsigned long long startSector) {
    if (device == nullptr)
        return;
    const uint32_t sectorSize = device->GetSectorSize();
    if (sectorSize < sizeof(HFSPlusVolumeHeader))
        return;
    std::vector<unsigned char> sector;
    try {
        sector.resize(sectorSize);
    } catch (const std::bad_alloc&) {
        return;
    }
    const uint64_t headerSector = startSector + kHeaderOffset / sectorSize;
    const bool firstRead = device->ReadSector(sector.data(), static_cast<int64_t>(headerSector), 1);
    HFSPlusVolumeHeader header;
    if (firstRead && ReadSoundHeader(sector.data() + kHeaderOffset % sectorSize, header)) {
        type_ = FILE_SYSTEM_HFSPLUS;
        totalSectors_ = uint64_t{header.totalBlocks} * header.blockSize / sectorSize;
        return;
    }
    // A header that cannot be read or fails its checks gives way to the
    // alternate one, 1024 bytes before the volume's end, when that one
    // describes a volume ending there: a sector of another file system
    // where the header would be is not taken for HFS+ by a stray copy.
    const int64_t total = device->GetTotalSectors();
    if (total <= 0 || static_cast<uint64_t>(total) <= startSector)
        return;
    const uint64_t volumeBytes = (static_cast<uint64_t>(total) - startSector) * sectorSize;
    const uint64_t alternate = static_cast<uint64_t>(total) * sectorSize - kHeaderOffset;
    if (alternate < (startSector + 1) * sectorSize + kHeaderOffset)
        return;
    if (!device->ReadSector(sector.data(), static_cast<int64_t>(alternate / sectorSize), 1)) {
        // Neither header reads: a volume whose boot blocks read as HFS+
        // leaves them is taken for HFS+, so that the scan says its headers
        // could not be read rather than that nothing knows it.
        if (!firstRead && BootBlocksLookUnused(device, startSector, sectorSize)) {
            type_ = FILE_SYSTEM_HFSPLUS;
            totalSectors_ = static_cast<uint64_t>(total) - startSector;
        }
        return;
    }
    if (!ReadSoundHeader(sector.data() + alternate % sectorSize, header))
        return;
    const uint64_t described = uint64_t{header.totalBlocks} * header.blockSize;
    if (described > volumeBytes || volumeBytes - described >= header.blockSize)
        return;
    type_ = FILE_SYSTEM_HFSPLUS;
    totalSectors_ = described / sectorSize;
}

void CHFSPlusVolumeAnalyze::GetLabel(char* buffer, int size) {
    if (buffer == nullptr || size < 1)
        return;
    std::memcpy(buffer, label_, static_cast<size_t>(std::min(size, kLabelSize)));
}

IVolumeAnalyze* CreateHFSPlusVolumeAnalyze(IStorageDevice* device, unsigned long long startSector) {
    return new (std::nothrow) CHFSPlusVolumeAnalyze(device, startSector);
}
