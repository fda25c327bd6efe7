/*
 * Reads a disk's partition table and makes an opened partition device for each entry. Each device
 * carries a record built from the disk's record and the entry, plus the file system and label that
 * volume recognition finds on it. GetPartEntryList supplies the entries, or a single whole-disk
 * entry when the table lists none. ExecEnum needs the disk's record attached beforehand, and sorts
 * its output with CDevListSortAlgorithm.
 */
#include <cstring>
#include <memory>

#include "DevListSortAlgorithm.h"
#include "EngineTypes.h"
#include "EnumWalkers.h"
#include "StorageDevice.h"
#include "StorageDeviceData.h"

#define ENUM_FAILURE(kind) ENGINE_FAILURE(kModuleEnumDevice, kind)

namespace {

CCollectedPartitionDeviceInfoStruct* MakePartitionRecord(IStorageDevice* disk,
                                                         const CCollectDiskDeviceInfoStruct& info,
                                                         const PartitionEntry& entry) {
    auto* record = new CCollectedPartitionDeviceInfoStruct;
    // Fields the code below leaves alone, such as the label and the type identifiers of other
    // schemes, stay zero.
    std::memset(record, 0, sizeof *record);
    record->kind = info.kind;
    // A placeholder: ExecEnum overwrites it with what RecognizeVolume finds.
    record->fileSystemType = FILE_SYSTEM_UNKNOWN;
    record->sectorSize = disk->GetSectorSize();
    record->sectorCount = entry.sectorCount;
    record->deviceId = info.deviceId;
    record->parentDisk = disk;
    record->partitionEntryNumber = entry.number;
    // Only GPT and APM entries have their type identifiers copied; under any other scheme those
    // fields stay zero.
    if (info.partitionScheme == kPartitionSchemeGPT) {
        std::memcpy(record->gptTypeGuid, entry.typeGuid, sizeof record->gptTypeGuid);
        std::memcpy(record->gptPartitionGuid, entry.partitionGuid, sizeof record->gptPartitionGuid);
    } else if (info.partitionScheme == kPartitionSchemeAPM) {
        std::memcpy(record->applePartitionType, entry.appleType, sizeof record->applePartitionType);
    }
    record->startSector = entry.startSector;
    return record;
}

}  // namespace

RESULT_CODE CEnumPartition::GetPartEntryList(IStorageDevice* disk,
                                             std::list<PartitionEntry>& entries,
                                             std::string* tableNote) {
    std::unique_ptr<IPartitionTableAnalyze> analyze(CreatePartitionTableAnalyze());
    RESULT_CODE code = analyze->AnalyzePartitionTable(disk, entries);
    // The note is written even when the analysis fails, so the caller learns what the table
    // reading met.
    if (tableNote != nullptr) {
        *tableNote = analyze->Note();
    }
    if (IsFailure(code)) {
        return code;
    }
    // A disk with no table entries gets one entry over all its sectors. Its start sector is 0 from
    // the value-initialisation, and its number is -1, stored in a uint32_t as 0xFFFFFFFF.
    if (entries.empty()) {
        PartitionEntry whole{};
        whole.number = static_cast<uint32_t>(-1);
        whole.sectorCount = disk->GetTotalSectors();
        entries.push_back(whole);
    }
    return kResultSuccess;
}

RESULT_CODE CEnumPartition::ExecEnum(IStorageDevice* disk, std::list<IStorageDevice*>& partitions,
                                     std::string* tableNote) {
    if (disk == nullptr) {
        return ENUM_FAILURE(kResultMissingObject);
    }
    std::list<PartitionEntry> entries;
    RESULT_CODE code = GetPartEntryList(disk, entries, tableNote);
    if (IsFailure(code)) {
        return code;
    }
    // If the disk has no record, the call returns before any device is made, so partitions stays
    // as it was.
    CCollectDiskDeviceInfoStruct* info = DiskRecordOf(disk->GetPrivateData());
    if (info == nullptr) {
        return ENUM_FAILURE(kResultMissingObject);
    }
    for (const PartitionEntry& entry : entries) {
        IStorageDevice* partition =
            CreatePartitionDevice(disk, entry.startSector, entry.sectorCount);
        // Returning here leaves the devices already pushed in the list, and the caller must delete
        // them.
        if (partition == nullptr) {
            return ENUM_FAILURE(kResultNotInitialised);
        }
        if (!partition->Open(nullptr)) {
            code = partition->GetLastError();
            delete partition;
            return code;
        }
        // The record is attached to the device before recognition, and the recognised file system
        // and label are written into it after.
        CCollectedPartitionDeviceInfoStruct* record = MakePartitionRecord(disk, *info, entry);
        partition->SetPrivateData(CreatePartitionDeviceData(record));
        RecognizedVolume found = RecognizeVolume(partition);
        record->fileSystemType = found.fileSystemType;
        std::memcpy(record->label, found.label, sizeof record->label);
        partitions.push_back(partition);
    }
    // The list is sorted only when every entry produced a device.
    partitions.sort(CDevListSortAlgorithm());
    return kResultSuccess;
}
