#include "NTFSFoundVolumeNotes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "NTFSDBR.h"
#include "NTFSGeometry.h"
#include "NTFSScanNotes.h"
#include "NTFSUnreadRecords.h"
#include "SearchedNTFSPartitionInfo.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

// The first sector of the record at `cluster` that could not be read; -1
// when it all reads or lies outside the device.
int64_t FirstUnreadRecordSector(IStorageDevice& device, const NTFSGeometry& geometry,
                                int64_t cluster) {
    const int64_t sector = geometry.ClusterSector(cluster);
    if (sector < 0 || sector > device.GetTotalSectors() - geometry.sectorsPerRecord)
        return -1;
    std::vector<uint8_t> record(geometry.RecordReadBytes());
    const std::vector<int64_t> unread =
        ReadKeepingReadableSectors(device, record.data(), sector, geometry.sectorsPerRecord);
    return unread.empty() ? -1 : unread.front();
}

// Names the table's own record where neither it nor its mirror could be
// read, as the boot sector `dbr` places them.
void NoteUnreadTable(IStorageDevice& device, const CNTFSDBR& dbr, int64_t start,
                     NTFSScanNotes& notes) {
    NTFSGeometry geometry;
    if (!geometry.Init(dbr, device.GetSectorSize(), static_cast<uint64_t>(start)))
        return;
    const int64_t table = FirstUnreadRecordSector(device, geometry, geometry.mftCluster);
    if (table < 0)
        return;
    const int64_t mirror = FirstUnreadRecordSector(device, geometry, geometry.mftMirrCluster);
    notes.NotRead(NTFSUnreadRecords::TableRecordUnread(table, mirror) +
                      "; the files are listed from the records the scan found",
                  table);
}

// The backup boot sector that could not be read at the end of a volume of
// `sectors` sectors from `start`, in its last cluster or the one after
// (what its clusters reach rounds the declared length); -1 when none there.
int64_t UnreadBackupNear(IStorageDevice& device, int64_t start, int64_t sectors,
                         int64_t sectorsPerCluster) {
    if (sectors <= 0)
        return -1;
    const int64_t first = std::max(start, start + sectors - 8 * sectorsPerCluster);
    const int64_t end = std::min(device.GetTotalSectors(), start + sectors + sectorsPerCluster);
    if (end <= first)
        return -1;
    std::vector<uint8_t> bytes(static_cast<size_t>(end - first) * device.GetSectorSize());
    const std::vector<int64_t> unread =
        ReadKeepingReadableSectors(device, bytes.data(), first, end - first);
    return unread.empty() ? -1 : unread.back();
}

}  // namespace

void NoteFoundVolumeStructures(IStorageDevice& device, const NTFSFoundVolume& volume,
                               NTFSScanNotes& notes) {
    CNTFSDBR dbr;
    if ((volume.evidence & kNTFSEvidenceBootSector) != 0) {
        if (!volume.tableLocated && NTFSBootSectorProblem(device, volume.start, dbr).empty())
            NoteUnreadTable(device, dbr, volume.start, notes);
        return;
    }
    bool unreadable = false;
    const std::string problem = NTFSBootSectorProblem(device, volume.start, dbr, &unreadable);
    if ((volume.evidence & kNTFSEvidenceBackupBootSector) != 0 && volume.backupBoot >= 0) {
        if (!problem.empty())
            notes.ReadThroughBackup(NTFSReadThroughBackupWords(problem, volume.backupBoot));
        if (!volume.tableLocated && NTFSBootSectorProblem(device, volume.backupBoot, dbr).empty())
            NoteUnreadTable(device, dbr, volume.start, notes);
        return;
    }
    // Found by its records alone.
    if (!unreadable)
        return;
    const int64_t backup =
        UnreadBackupNear(device, volume.start, volume.sectors, volume.sectorsPerCluster);
    notes.NotRead("the NTFS boot sector " + problem +
                  (backup >= 0 ? ", nor its backup at the volume's end (read error at sector " +
                                     std::to_string(backup) + ")"
                               : ", and no backup of it was found at the volume's end") +
                  (volume.tableLocated
                       ? "; the volume is placed by its master file table"
                       : "; the volume is placed by the file records and folder indexes "
                         "the scan found"));
}
