#include "PartitionTableAnalyze.h"

#include "PartitionTableLayout.h"
#include "StorageDevice.h"
#include "StorageDeviceData.h"

#define PT_FAILURE(kind) ENGINE_FAILURE(kModulePartitionTable, kind)

IPartitionTableAnalyze* CreatePartitionTableAnalyze() {
    return new CPartitionTableAnalyze();
}

RESULT_CODE CPartitionTableAnalyze::AnalyzePartitionTable(IStorageDevice* device,
                                                          std::list<PartitionEntry>& partitions) {
    partitions.clear();
    note_.clear();
    if (device == nullptr) {
        return PT_FAILURE(kResultBadArgument);
    }
    if (device->GetType() != kStorageDeviceDisk) {
        return PT_FAILURE(kResultNotSupported);
    }
    const CCollectDiskDeviceInfoStruct* disk = DiskRecordOf(device->GetPrivateData());
    if (disk == nullptr) {
        return PT_FAILURE(kResultMissingObject);
    }
    if (disk->kind != 0) {
        return PT_FAILURE(kResultNotSupported);
    }
    return ReadPartitionTable(device, partitions);
}

RESULT_CODE CPartitionTableAnalyze::ReadPartitionTable(IStorageDevice* device,
                                                       std::list<PartitionEntry>& partitions) {
    partitions.clear();
    note_.clear();
    RESULT_CODE code = CheckSectorSize(device);
    if (IsFailure(code)) {
        return code;
    }
    std::vector<uint8_t> first;
    code = ReadDeviceSectors(device, 0, 1, first);
    if (IsFailure(code)) {
        // Without sector 0 a GPT still serves, its headers being elsewhere;
        // no other table does.
        const std::string unread = "sector 0 could not be read";
        if (IsSuccess(CBaseGPTAnalyzer().AnalyzeBaseGPT(device, nullptr, partitions, note_))) {
            note_ = unread + "; " +
                    (note_.empty() ? "the partitions are read from the GPT at sector 1" : note_);
            return kResultSuccess;
        }
        partitions.clear();
        note_ = unread + ", and no GPT stands in for it: no partition table can be used";
        return code;
    }
    switch (SchemeOf(first.data(), first.size(), device->GetTotalSectors())) {
        case kPartitionSchemeGPT:
            code = CBaseGPTAnalyzer().AnalyzeBaseGPT(device, first.data(), partitions, note_);
            break;
        case kPartitionSchemeAPM:
            code = CAPMAnaly().AnalyzePartition(device, partitions);
            break;
        case kPartitionSchemeMBR:
            code = CPartitionTableChainAnalyzer().AnalyzePartitionTableChain(device, partitions,
                                                                             note_);
            break;
        case kPartitionSchemeNone:
            break;
    }
    if (IsFailure(code) && note_.empty()) {
        note_ = ResultKindOf(code) == kResultNotSupported
                    ? "the disk's partition table is of a kind that is not read"
                    : "the partition table could not be read or fails its checks";
    }
    return code;
}

RESULT_CODE CPartitionTableAnalyze::CheckSectorSize(IStorageDevice* device) {
    if (device == nullptr) {
        return PT_FAILURE(kResultBadArgument);
    }
    uint32_t sectorSize = device->GetSectorSize();
    if (sectorSize < 512) {
        return PT_FAILURE(kResultSectorTooSmall);
    }
    if (!IsValidSectorSize(sectorSize)) {
        return PT_FAILURE(kResultNotSupported);
    }
    return kResultSuccess;
}

RESULT_CODE CPartitionTableAnalyze::GetDiskType(IStorageDevice* device,
                                                enumDiskPartitionScheme& scheme) {
    scheme = kPartitionSchemeNone;
    RESULT_CODE code = CheckSectorSize(device);
    std::vector<uint8_t> sector;
    if (IsSuccess(code)) {
        code = ReadDeviceSectors(device, 0, 1, sector);
    }
    if (IsFailure(code)) {
        return code;
    }
    scheme = SchemeOf(sector.data(), sector.size(), device->GetTotalSectors());
    return kResultSuccess;
}

enumDiskPartitionScheme SchemeOf(const uint8_t* bytes, size_t length, int64_t diskSectors) {
    if (mbr::HasSignature(bytes) && mbr::ReadEntry(bytes, 0).type == mbr::kTypeGptProtective) {
        return kPartitionSchemeGPT;
    }
    if (bytes[0] == 'E' && bytes[1] == 'R') {
        return kPartitionSchemeAPM;
    }
    // A volume written straight onto the disk: its boot sector carries the
    // 0x55AA signature too, but no partition table.
    if (IsVolumeBootSector(bytes, length) && !HoldsPartitionTable(bytes, diskSectors)) {
        return kPartitionSchemeNone;
    }
    return mbr::HasSignature(bytes) ? kPartitionSchemeMBR : kPartitionSchemeNone;
}
