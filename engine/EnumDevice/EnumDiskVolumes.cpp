/*
 * Turns a disk into its list of volumes. A disk with no disk record first gets one built from the
 * device itself, because CEnumPartition::ExecEnum fails without it. Its partitions are then
 * enumerated and converted to volumes, and the intermediate partition devices are deleted.
 */
#include <cstring>
#include <memory>

#include "EnumDevice.h"
#include "EnumWalkers.h"
#include "MergeVolumeAndPartition.h"
#include "StorageDevice.h"
#include "StorageDeviceData.h"

#define ENUM_FAILURE(kind) ENGINE_FAILURE(kModuleEnumDevice, kind)

namespace {

// A disk record for a device no enumeration described, from the device itself.
void AttachDiskRecord(IStorageDevice* disk, const char* name) {
    auto* record = new CCollectDiskDeviceInfoStruct;
    // Zeroing the whole record leaves every field not set below at zero.
    std::memset(record, 0, sizeof *record);
    if (name != nullptr) {
        CopyText(record->bsdName, sizeof record->bsdName, name);
        CopyText(record->modelName, sizeof record->modelName, name);
    }
    record->sectorSize = disk->GetSectorSize();
    record->sectorCount = disk->GetTotalSectors();
    // This must follow the sector count, which it divides: a 1,000,000-sector disk gets 1,000,000
    // / 16065 = 62 cylinders.
    SetTranslatedGeometry(*record);
    disk->SetPrivateData(CreateDiskDeviceData(record));
    enumDiskPartitionScheme scheme = kPartitionSchemeNone;
    // When the scheme cannot be read, partitionScheme keeps the zero the memset left.
    if (IsSuccess(CPartitionTableAnalyze().GetDiskType(disk, scheme))) {
        record->partitionScheme = scheme;
    }
}

}  // namespace

RESULT_CODE EnumDiskVolumes(IStorageDevice* disk, const char* name,
                            std::list<IStorageDevice*>& volumes, std::string* tableNote) {
    // Cleared first, so the argument failure returns an empty list.
    volumes.clear();
    if (disk == nullptr || disk->GetType() != kStorageDeviceDisk) {
        return ENUM_FAILURE(kResultBadArgument);
    }
    if (DiskRecordOf(disk->GetPrivateData()) == nullptr) {
        AttachDiskRecord(disk, name);
    }
    std::list<IStorageDevice*> partitions;
    RESULT_CODE code = CEnumPartition().ExecEnum(disk, partitions, tableNote);
    if (IsSuccess(code)) {
        code = CVolumePartitionConverter().ConvertPartitions2Volumes(volumes, partitions);
    }
    // The partition devices belong to this call and are deleted whether the enumeration or
    // conversion succeeded or not.
    for (IStorageDevice* partition : partitions) {
        delete partition;
    }
    return code;
}
