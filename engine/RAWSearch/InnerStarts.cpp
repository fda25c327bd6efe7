/*
 * Decides whether a file found starting inside a carved file belongs to it. The inner file must
 * start past the outer's first byte and end within its size, and the outer's format must either
 * check its own data or be a TAR whose member header ends right before the inner start.
 */
#include "InnerStarts.h"

#include <vector>

#include "ArchiveMembers.h"
#include "CopyContentCheck.h"
#include "StorageDevice.h"

namespace {

constexpr int64_t kTarBlock = 512;

// The TAR header block that ends right where `start` begins states an entry
// of at least `size` bytes.
bool FollowsTarHeader(IStorageDevice* device, int64_t start, int64_t size, uint32_t sectorSize) {
    // The header is the last 512 bytes of the sector before `start`, so a sector smaller than a
    // block cannot hold it.
    if (device == nullptr || start <= 0 || sectorSize < kTarBlock)
        return false;
    std::vector<unsigned char> sector(sectorSize);
    if (!device->ReadSector(sector.data(), start - 1, 1))
        return false;
    const unsigned char* header = sector.data() + sectorSize - kTarBlock;
    return TarHeader::IsHeader(header) && TarHeader::EntrySize(header) >= uint64_t(size);
}

}  // namespace

bool KeepsInnerFile(const CRawFileInfo& outer, int64_t innerStart, int64_t innerSize,
                    IStorageDevice* device, uint32_t sectorSize) {
    // Outer at sector 100, inner at 103, 512-byte sectors: offset 1536; zero means both start
    // together.
    const int64_t offset = (innerStart - outer.startSector) * int64_t{sectorSize};
    if (offset <= 0 || offset + innerSize > outer.size)
        return false;
    if (FormatChecksItsData(outer.fileType))
        return true;
    return outer.fileType == ZizEdoza::TARAnalyser::kType &&
           FollowsTarHeader(device, innerStart, innerSize, sectorSize);
}
