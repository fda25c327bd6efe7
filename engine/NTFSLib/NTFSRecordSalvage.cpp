#include "NTFSRecordSalvage.h"

#include <cstring>

#include "ByteOrder.h"
#include "NTFSAttribute.h"
#include "NTFSFileRecord.h"
#include "NTFSUpdateSequence.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

constexpr int kStride = 512;

void WriteLE32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Where the run list that starts at `runs` ends in its last mapping pair that
// lies whole before `limit`.
uint32_t EndOfWholePairs(const uint8_t* record, uint32_t runs, uint32_t limit) {
    uint32_t at = runs;
    while (at < limit && record[at] != 0) {
        const uint32_t countBytes = record[at] & 0x0F;
        const uint32_t deltaBytes = record[at] >> 4;
        const uint32_t pair = 1 + countBytes + deltaBytes;
        if (countBytes == 0 || countBytes > 8 || deltaBytes > 8 || pair > limit - at)
            break;
        at += pair;
    }
    return at;
}

}  // namespace

bool SalvageFileRecord(uint8_t* record, int size, int readable, SalvagedRecord* salvaged) {
    SalvagedRecord result;
    if (record == nullptr || size < CNTFSFileRecord::kMinimumSize || size % kStride != 0 ||
        readable < kStride || readable % kStride != 0 || readable > size) {
        return false;
    }
    std::memset(record + readable, 0, static_cast<size_t>(size - readable));
    if (!CNTFSFileRecordHeader::IsValid(record, kStride) ||
        !NTFSUpdateSequence::IsValid(record, readable))
        return false;
    NTFSUpdateSequence::Undo(record, readable);

    // The attributes the readable strides hold whole; the first that reaches
    // past them is cut or left out, and the record ends there.
    const auto limit = static_cast<uint32_t>(readable);
    uint32_t end = ReadLE16(record + 20);
    bool ended = false;  // the end marker was read
    while (end + 8 <= limit) {
        const uint32_t type = ReadLE32(record + end);
        const uint32_t length = ReadLE32(record + end + 4);
        if (type == kNTFSAttributeEnd) {
            ended = true;
            break;
        }
        if (length == 0 || length % 8 != 0 || length > static_cast<uint32_t>(size) - end)
            break;
        if (length <= limit - end) {
            end += length;
            continue;
        }
        // The header of a stream kept inside the record still says how long it is.
        if (type == kNTFSData && record[end + 8] == 0 && record[end + 9] == 0 &&
            end + CNTFSFileRecordAttribute::kResidentHeader <= limit) {
            result.leftOutDataBytes = ReadLE32(record + end + 16);
        }
        const uint32_t runs = ReadLE16(record + end + 32);
        if (record[end + 8] != 0 && runs >= CNTFSFileRecordAttribute::kNonResidentHeader &&
            runs < length && runs < limit - end) {
            const uint32_t stop = EndOfWholePairs(record, end + runs, limit);
            std::memset(record + stop, 0, limit - stop);
            const uint32_t kept = (stop + 1 - end + 7) / 8 * 8;
            WriteLE32(record + end + 4, kept);
            end += kept;
        }
        break;
    }
    ended = ended || (end + 4 <= limit && ReadLE32(record + end) == kNTFSAttributeEnd);
    if (end > static_cast<uint32_t>(size) - 8)
        return false;
    std::memset(record + end, 0, static_cast<size_t>(size) - end);
    WriteLE32(record + end, kNTFSAttributeEnd);
    WriteLE32(record + 24, end + 8);
    result.lost = !ended;
    if (salvaged != nullptr)
        *salvaged = result;
    NTFSUpdateSequence::Redo(record, size);
    return CNTFSFileRecord::IsValid(record, size);
}

RecordRead ReadFileRecord(IStorageDevice& device, uint8_t* record, int size, int64_t first) {
    RecordRead read;
    const uint32_t sectorSize = device.GetSectorSize();
    if (sectorSize == 0 || size <= 0)
        return read;
    const int64_t sectors = (size + sectorSize - 1) / sectorSize;
    const std::vector<int64_t> unreadable =
        ReadKeepingReadableSectors(device, record, first, sectors);
    if (unreadable.empty()) {
        read.kept = true;
        return read;
    }
    read.unreadable = unreadable.front();
    const auto readable = static_cast<int>((read.unreadable - first) * sectorSize);
    read.kept = SalvageFileRecord(record, size, readable, &read.salvaged);
    return read;
}
