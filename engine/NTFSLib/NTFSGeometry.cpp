/*
 * Turns a parsed boot sector into device-sector geometry, and finds a boot sector the volume can
 * be read through. Init tests the cluster and record sizes against the device's sector size before
 * it stores any field, so a failed call leaves the geometry as it was. ReadNTFSBootSector first
 * tries the sector at the volume's start through NTFSBootSectorProblem. When that fails, it tries
 * the device's last sector, and takes it only when the length that sector declares ends the volume
 * right before it.
 */
#include "NTFSGeometry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "NTFSDBR.h"
#include "SectorReads.h"
#include "StorageDevice.h"

bool NTFSGeometry::Init(const CNTFSDBR& dbr, uint32_t sectorSize, uint64_t start) {
    if (!IsValidSectorSize(sectorSize)) {
        return false;
    }
    // Cluster bytes come from the boot sector's own sector size. For example, 4096-byte sectors
    // with 1 sector per cluster on a 512-byte device sector give 4096 bytes, which is 8 device
    // sectors.
    const uint64_t cluster = uint64_t{dbr.GetBytesPerSector()} * dbr.GetSectorsperCluster();
    const uint64_t record = dbr.GetFileRecordSizeByByte();
    // A cluster must be whole device sectors and at most 16 MiB. A record must be between 1 KiB
    // and 64 KiB.
    if (cluster == 0 || cluster % sectorSize != 0 || cluster > (1u << 24) || record < 1024 ||
        record > 65536) {
        return false;
    }
    volumeStart = start;
    deviceSectorSize = sectorSize;
    clusterBytes = static_cast<uint32_t>(cluster);
    recordBytes = static_cast<uint32_t>(record);
    sectorsPerCluster = static_cast<uint32_t>(cluster / sectorSize);
    // Records round up to whole device sectors: a 1024-byte record takes 1 sector of 4096 bytes,
    // or 2 sectors of 512 bytes.
    sectorsPerRecord = static_cast<uint32_t>((record + sectorSize - 1) / sectorSize);
    mftCluster = dbr.GetMFTStartCluster();
    mftMirrCluster = dbr.GetMFTMirrorStartCluster();
    const int64_t sectors = dbr.GetTotalSectors();
    // Divides the boot sector's own sector count by its sectors per cluster. A non-positive count
    // leaves the cluster count at 0, meaning unknown.
    clusters = sectors > 0 ? static_cast<uint64_t>(sectors) / dbr.GetSectorsperCluster() : 0;
    return true;
}

void ReadSectorsOrZeros(IStorageDevice& device, uint8_t* buffer, int64_t first, int64_t count) {
    ReadKeepingReadableSectors(device, buffer, first, count);
}

namespace {

// A boot sector the volume can be read through: it passes its own checks and
// gives a geometry the device's sectors serve.
bool TakeBootSector(const std::vector<uint8_t>& sector, uint32_t sectorSize, CNTFSDBR& dbr) {
    // This geometry is thrown away; it serves only to test the sizes against the device's sector
    // size.
    NTFSGeometry geometry;
    return dbr.InitFromBuffer(sector.data()) && geometry.Init(dbr, sectorSize, 0);
}

bool AllZero(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

std::string NTFSBootSectorProblem(IStorageDevice& device, int64_t start, CNTFSDBR& dbr,
                                  bool* unreadable) {
    if (unreadable != nullptr) {
        *unreadable = false;
    }
    const uint32_t sectorSize = device.GetSectorSize();
    if (!IsValidSectorSize(sectorSize)) {
        return "could not be read (its sectors are of no size a volume has)";
    }
    std::vector<uint8_t> sector(sectorSize);
    // A non-empty list of unreadable sectors means the one sector did not read.
    if (!ReadKeepingReadableSectors(device, sector.data(), start, 1).empty()) {
        if (unreadable != nullptr) {
            *unreadable = true;
        }
        return "could not be read (read error at sector " + std::to_string(start) + ")";
    }
    if (TakeBootSector(sector, sectorSize, dbr)) {
        return {};
    }
    return "fails its checks (sector " + std::to_string(start) +
           (AllZero(sector) ? " is zeros)" : " holds no NTFS boot sector)");
}

std::string NTFSReadThroughBackupWords(const std::string& problem, int64_t backupSector) {
    return "the NTFS boot sector " + problem +
           "; the volume is read through its backup at sector " + std::to_string(backupSector);
}

bool ReadNTFSBootSector(IStorageDevice& device, uint64_t volumeStart, CNTFSDBR& dbr,
                        std::string* mainProblem) {
    if (mainProblem != nullptr) {
        mainProblem->clear();
    }
    const uint32_t sectorSize = device.GetSectorSize();
    if (!IsValidSectorSize(sectorSize)) {
        return false;
    }
    const auto start = static_cast<int64_t>(volumeStart);
    std::string problem = NTFSBootSectorProblem(device, start, dbr);
    if (problem.empty()) {
        return true;
    }
    std::vector<uint8_t> sector(sectorSize);
    auto read = [&](int64_t at) {
        return ReadKeepingReadableSectors(device, sector.data(), at, 1).empty();
    };
    const int64_t last = device.GetTotalSectors() - 1;
    // The backup must lie past the boot sector, read whole and pass the same checks.
    if (last <= start || !read(last) || !TakeBootSector(sector, sectorSize, dbr)) {
        return false;
    }
    // The declared length counts the volume's sectors but the backup's own.
    const uint64_t declaredBytes =
        static_cast<uint64_t>(dbr.GetTotalSectors()) * dbr.GetBytesPerSector();
    // Example: with start 0 and last sector 1000 on 512-byte sectors, the backup must declare 1000
    // sectors of 512 bytes, so that it sits just past the declared length.
    if (declaredBytes != static_cast<uint64_t>(last - start) * sectorSize) {
        return false;
    }
    // The problem is handed out only when the backup is taken. On every false return, mainProblem
    // stays cleared.
    if (mainProblem != nullptr) {
        *mainProblem = std::move(problem);
    }
    return true;
}
