#include <set>

#include "PartitionTableLayout.h"
#include "StorageDevice.h"

#define PT_FAILURE(kind) ENGINE_FAILURE(kModulePartitionTable, kind)

namespace {

// More logical partitions than any partitioning tool makes; bounds a chain of
// distinct records as the visited set bounds a looping one.
constexpr size_t kMaxChainRecords = 256;

bool IsTableSector(const uint8_t* sector) {
    return mbr::HasSignature(sector) && mbr::BootIndicatorsValid(sector);
}

bool StartIsListed(const std::list<PartitionEntry>& partitions, int64_t start) {
    for (const PartitionEntry& entry : partitions) {
        if (entry.startSector == start) {
            return true;
        }
    }
    return false;
}

// An entry's count is cut at the disk's end; an entry that starts beyond the
// disk is not a partition of it.
void Insert(std::list<PartitionEntry>& partitions, uint32_t number, int64_t start, int64_t count,
            int64_t diskSectors) {
    if (start >= diskSectors) {
        return;
    }
    if (start + count > diskSectors || count < 1) {
        count = diskSectors - start;
    }
    partitions.push_back(MakePartitionEntry(number, start, count));
}

// A record links to at most one next record.
size_t ExtendedEntryCount(const uint8_t* sector) {
    size_t count = 0;
    for (uint32_t slot = 0; slot < mbr::kEntryCount; ++slot) {
        mbr::Entry entry = mbr::ReadEntry(sector, slot);
        count += !entry.empty && mbr::IsExtended(entry.type) ? 1 : 0;
    }
    return count;
}

}  // namespace

RESULT_CODE CPartitionTableChainAnalyzer::AnalyzePartitionTableChain(
    IStorageDevice* device, std::list<PartitionEntry>& partitions, std::string& note) {
    partitions.clear();
    note.clear();
    std::vector<uint8_t> sector;
    RESULT_CODE code = ReadDeviceSectors(device, 0, 1, sector);
    if (IsFailure(code)) {
        return code;
    }
    if (mbr::IsDynamicDisk(sector.data())) {
        return PT_FAILURE(kResultNotSupported);
    }
    if (!IsTableSector(sector.data())) {
        return PT_FAILURE(kResultMalformed);
    }
    const int64_t diskSectors = device->GetTotalSectors();
    uint32_t lastNumber = mbr::kEntryCount;
    RESULT_CODE chainCode = kResultSuccess;
    for (uint32_t slot = 0; slot < mbr::kEntryCount; ++slot) {
        mbr::Entry entry = mbr::ReadEntry(sector.data(), slot);
        if (entry.empty) {
            continue;
        }
        if (mbr::IsExtended(entry.type)) {
            chainCode = AnalyzeEMBR(device, entry.firstSector, lastNumber, partitions, note);
            continue;
        }
        Insert(partitions, slot + 1, entry.firstSector, entry.sectorCount, diskSectors);
    }
    // A broken record costs only the logical partitions behind it; with
    // nothing else listed the table is of no use.
    if (IsFailure(chainCode) && partitions.empty()) {
        return chainCode;
    }
    return kResultSuccess;
}

RESULT_CODE CPartitionTableChainAnalyzer::AnalyzeEMBR(IStorageDevice* device, int64_t extendedStart,
                                                      uint32_t& lastNumber,
                                                      std::list<PartitionEntry>& partitions,
                                                      std::string& note) {
    const int64_t diskSectors = device->GetTotalSectors();
    std::set<int64_t> visited;
    std::vector<uint8_t> sector;
    int64_t record = extendedStart;
    const auto broken = [&](const std::string& why) {
        note = "the extended boot record at sector " + std::to_string(record) + " " + why +
               ": the logical partitions from there on are not listed, a search for lost "
               "partitions finds them";
    };
    // A record seen before closes a loop; the chain ends there without error.
    while (record >= 0 && visited.size() < kMaxChainRecords && visited.insert(record).second) {
        RESULT_CODE code = ReadDeviceSectors(device, record, 1, sector);
        if (IsFailure(code)) {
            broken("could not be read (read error at sector " + std::to_string(record) + ")");
            return code;
        }
        if (!IsTableSector(sector.data()) || ExtendedEntryCount(sector.data()) > 1) {
            broken("fails its checks");
            return PT_FAILURE(kResultMalformed);
        }
        int64_t next = -1;
        for (uint32_t slot = 0; slot < mbr::kEntryCount; ++slot) {
            mbr::Entry entry = mbr::ReadEntry(sector.data(), slot);
            if (entry.empty) {
                continue;
            }
            if (mbr::IsExtended(entry.type)) {
                next = extendedStart + entry.firstSector;
                continue;
            }
            int64_t start = record + entry.firstSector;
            if (StartIsListed(partitions, start)) {
                break;
            }
            Insert(partitions, ++lastNumber, start, entry.sectorCount, diskSectors);
        }
        record = next;
    }
    return kResultSuccess;
}
