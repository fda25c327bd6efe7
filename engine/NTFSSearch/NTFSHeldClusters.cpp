#include "NTFSHeldClusters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "MFTInfo.h"
#include "NTFSAttribute.h"
#include "NTFSFileRecord.h"
#include "NTFSRunList.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

constexpr size_t kPieceRecords = 256;
constexpr int64_t kBadClustersRecord = 8;

// Marks what the attributes of an in-use record (its update sequence undone)
// hold; false when an attribute's runs do not decode. The stream of record 8
// ($BadClus) spans the volume: its size gives `volumeClusters`.
bool HoldRecordClusters(const uint8_t* record, int size, int64_t number, uint32_t clusterBytes,
                        HeldClusters& held, uint64_t& volumeClusters) {
    const uint32_t end =
        std::min<uint32_t>(CNTFSFileRecord::GetLength(record), static_cast<uint32_t>(size));
    std::vector<CDataRun> runs;
    for (uint32_t offset = CNTFSFileRecord::GetFirstAttibuteOffset(record); offset + 8 <= end;) {
        const uint8_t* attribute = record + offset;
        const uint32_t length = ReadLE32(attribute + 4);
        if (ReadLE32(attribute) == kNTFSAttributeEnd || length == 0 || length > end - offset)
            break;
        offset += length;
        if (CNTFSFileRecordAttribute::IsResident(attribute))
            continue;
        const int64_t startVCN = CNTFSFileRecordAttribute::GetStartVCN(attribute);
        if (number == kBadClustersRecord && ReadLE32(attribute) == kNTFSData && startVCN == 0 &&
            CNTFSFileRecordAttribute::IsNamed(attribute) && clusterBytes != 0) {
            const int64_t bytes = CNTFSFileRecordAttribute::GetRealSizeOfAttribute(attribute);
            volumeClusters = bytes > 0 ? static_cast<uint64_t>(bytes) / clusterBytes : 0;
        }
        const uint16_t at = CNTFSFileRecordAttribute::GetDataRunsOffset(attribute);
        runs.clear();
        if (at >= length ||
            !NTFSRunBytes::Decode(attribute + at, static_cast<int>(length - at), startVCN, runs))
            return false;
        for (const CDataRun& run : runs) {
            if (run.lcn >= 0 && run.count > 0)
                held.Hold(static_cast<uint64_t>(run.lcn), static_cast<uint64_t>(run.count));
        }
    }
    return true;
}

}  // namespace

bool MarkClustersRecordsHold(IStorageDevice& device, const NTFSGeometry& geometry,
                             const CMFTInfo& table, HeldClusters& held, uint64_t& volumeClusters) {
    volumeClusters = 0;
    const uint32_t sectorSize = geometry.deviceSectorSize;
    const uint32_t perRecord = std::max<uint32_t>(geometry.sectorsPerRecord, 1);
    const size_t capacity = kPieceRecords * perRecord;
    std::vector<uint8_t> bytes(capacity * sectorSize);
    std::vector<bool> readable(capacity);
    size_t filled = 0;  // sectors in the buffer
    int64_t number = 0;
    bool past = false;  // past the records the table holds
    NTFSRecordHolds holds(geometry, table, held);
    // Takes the whole records of the buffer; a record cut by a run's end
    // waits for the next run's sectors.
    auto take = [&] {
        size_t at = 0;
        for (; at + perRecord <= filled && !past; at += perRecord, ++number) {
            past = !table.HoldsRecord(number);
            const auto first = readable.begin() + static_cast<long>(at);
            holds.Take(bytes.data() + at * sectorSize,
                       std::find(first, first + perRecord, false) == first + perRecord, number);
        }
        std::memmove(bytes.data(), bytes.data() + at * sectorSize, (filled - at) * sectorSize);
        std::copy(readable.begin() + static_cast<long>(at),
                  readable.begin() + static_cast<long>(filled), readable.begin());
        filled -= at;
    };
    for (const CDataRun& run : table.GetDataRunList().Runs()) {
        const int64_t first = geometry.ClusterSector(run.lcn);
        const int64_t spc = geometry.sectorsPerCluster;
        if (run.count <= 0 || first < 0 || run.count > (device.GetTotalSectors() - first) / spc) {
            // Records the table places beyond the device are not there to read.
            return false;
        }
        int64_t sector = first;
        for (int64_t left = run.count * spc; left > 0 && !past;) {
            const auto piece = static_cast<int64_t>(
                std::min<uint64_t>(capacity - filled, static_cast<uint64_t>(left)));
            const std::vector<int64_t> unreadable = ReadKeepingReadableSectors(
                device, bytes.data() + filled * sectorSize, sector, piece);
            for (int64_t i = 0; i < piece; ++i) {
                readable[filled + static_cast<size_t>(i)] =
                    !std::binary_search(unreadable.begin(), unreadable.end(), sector + i);
            }
            filled += static_cast<size_t>(piece);
            sector += piece;
            left -= piece;
            take();
        }
        if (past)
            break;
    }
    volumeClusters = holds.VolumeClusters();
    return holds.EveryRecord();
}

bool NTFSRecordHolds::Past(int64_t number) {
    past_ = past_ || !table_.HoldsRecord(number);
    return past_;
}

void NTFSRecordHolds::Take(uint8_t* record, bool readable, int64_t number) {
    const int size = static_cast<int>(geometry_.recordBytes);
    if (Past(number))
        return;
    if (!readable || !CNTFSFileRecord::IsValid(record, size)) {
        everyRecord_ = false;
    } else if (CNTFSFileRecord::IsinUse(record)) {
        undone_.assign(record, record + size);
        CNTFSFileRecord::UnfixupFileRecord(undone_.data(), size);
        everyRecord_ &= HoldRecordClusters(undone_.data(), size, number, geometry_.clusterBytes,
                                           held_, volumeClusters_);
    }
}

void NTFSRecordHolds::TakeUndone(const uint8_t* undone, int64_t number) {
    if (!Past(number) && CNTFSFileRecord::IsinUse(undone)) {
        everyRecord_ &= HoldRecordClusters(undone, static_cast<int>(geometry_.recordBytes), number,
                                           geometry_.clusterBytes, held_, volumeClusters_);
    }
}
