#include "FATSizeByCopies.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FATBootSector.h"
#include "FATTableAnalyser.h"
#include "LittleEndian.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

constexpr size_t kFAT16SizeField = 22;
constexpr size_t kFAT32SizeField = 36;
constexpr size_t kMediaField = 21;

// The smallest FAT with an entry for each cluster the volume keeps after
// `fats` copies of it: more sectors per FAT leave fewer clusters, so the
// first size that holds them all is found by halving.
uint32_t FewestSectorsPerFAT(const CTempFATDBR& dbr, uint32_t sectorSize, uint32_t entryBytes) {
    const uint64_t total = dbr.GetTotalSectors();
    const uint64_t fats = dbr.GetNumberOfFat();
    const uint64_t spc = dbr.GetSectorsperCluster();
    const uint64_t fixed =
        dbr.GetReservedSector() + uint64_t{dbr.GetRootEntries()} * 32 / sectorSize *
                                      (dbr.GetFileSystemType() == FILE_SYSTEM_FAT16);
    auto holds = [&](uint64_t perFat) {
        const uint64_t used = fixed + fats * perFat;
        const uint64_t clusters = total > used ? (total - used) / spc : 0;
        return perFat * sectorSize / entryBytes >= clusters + 2;
    };
    uint64_t low = 1;
    uint64_t high = std::max<uint64_t>(total / std::max<uint64_t>(fats, 1), 1);
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (holds(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(low, UINT32_MAX));
}

}  // namespace

bool DescribeSizelessFAT(const uint8_t* boot, uint32_t sectorSize, SizelessFAT& fat) {
    if (sectorSize < 512 || CTempFATDBR(boot, sectorSize).IsValidDBR())
        return false;
    // With any size in its field the sector would classify: it gives none.
    std::vector<uint8_t> sized(boot, boot + sectorSize);
    const bool fat32 = strncasecmp(reinterpret_cast<const char*>(boot + 82), "FAT32   ", 8) == 0;
    if (fat32 ? ReadLE32(boot + kFAT32SizeField) != 0 : ReadLE16(boot + kFAT16SizeField) != 0)
        return false;
    SetSectorsPerFAT(sized.data(), fat32 ? FILE_SYSTEM_FAT32 : FILE_SYSTEM_FAT16, 1);
    const CTempFATDBR dbr(sized.data(), sectorSize);
    if (!dbr.IsValidDBR())
        return false;
    fat.type = dbr.GetFileSystemType();
    fat.reservedSectors = dbr.GetReservedSector();
    fat.media = boot[kMediaField];
    fat.fewest = FewestSectorsPerFAT(dbr, sectorSize, fat.type == FILE_SYSTEM_FAT32 ? 4 : 2);
    fat.most = fat.fewest + fat.fewest / 16 + 128;
    return true;
}

bool OpensSizelessFAT(const uint8_t* sector, uint32_t sectorSize, const SizelessFAT& fat) {
    enumFILE_SYSTEM_TYPE ignored = FILE_SYSTEM_UNKNOWN;
    return sector[0] == fat.media && CFATTableAnalyser::IsValidFATTableFirstSector(
                                         sector, static_cast<int>(sectorSize), ignored);
}

void SetSectorsPerFAT(uint8_t* boot, enumFILE_SYSTEM_TYPE type, uint32_t sectorsPerFat) {
    uint8_t* field = boot + (type == FILE_SYSTEM_FAT32 ? kFAT32SizeField : kFAT16SizeField);
    const size_t bytes = type == FILE_SYSTEM_FAT32 ? 4 : 2;
    for (size_t i = 0; i < bytes; ++i)
        field[i] = static_cast<uint8_t>(sectorsPerFat >> (8 * i));
}

uint32_t FindSectorsPerFATByCopies(IStorageDevice& device, int64_t volumeStart, uint8_t* boot,
                                   uint32_t sectorSize) {
    SizelessFAT fat;
    if (!DescribeSizelessFAT(boot, sectorSize, fat))
        return 0;
    const int64_t firstFAT = volumeStart + fat.reservedSectors;
    std::vector<uint8_t> first(sectorSize);
    const bool firstRead = ReadKeepingReadableSectors(device, first.data(), firstFAT, 1).empty();
    // What reads at the reserved sectors' end must open the FAT.
    if (firstRead && !OpensSizelessFAT(first.data(), sectorSize, fat))
        return 0;
    constexpr uint32_t kPieceSectors = 64;
    std::vector<uint8_t> piece(size_t{kPieceSectors} * sectorSize);
    for (uint32_t from = fat.fewest; from <= fat.most; from += kPieceSectors) {
        const uint32_t count = std::min(kPieceSectors, fat.most - from + 1);
        const std::vector<int64_t> unreadable =
            ReadKeepingReadableSectors(device, piece.data(), firstFAT + from, count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* sector = piece.data() + size_t{i} * sectorSize;
            const bool read = std::find(unreadable.begin(), unreadable.end(),
                                        firstFAT + from + i) == unreadable.end();
            if (read && OpensSizelessFAT(sector, sectorSize, fat) &&
                (!firstRead || std::memcmp(sector, first.data(), sectorSize) == 0)) {
                SetSectorsPerFAT(boot, fat.type, from + i);
                return from + i;
            }
        }
    }
    return 0;
}
