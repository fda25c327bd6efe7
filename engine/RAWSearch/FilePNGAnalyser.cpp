#include "FilePNGAnalyser.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ByteOrder.h"
#include "PNGAnalyser.h"
#include "RawFileBuffer.h"

namespace {

enum class Crc { kHolds, kFails, kUnknown };

// Whether the chunk at `offset` with `length` data bytes holds its CRC (over
// its type and data); unknown where a sector of it could not be read.
Crc ChunkCrc(RawFileBuffer& reader, int64_t offset, uint32_t length) {
    uLong crc = crc32(0, Z_NULL, 0);
    const auto from = static_cast<uint64_t>(offset) + 4;
    uint64_t taken = 0;
    const bool read = reader.ForEachPiece(from, uint64_t{length} + 4,
                                          [&crc, &taken](const uint8_t* bytes, uint64_t count) {
                                              crc = crc32(crc, bytes, static_cast<uInt>(count));
                                              taken += count;
                                              return true;
                                          });
    if (!read)
        return reader.MeetsUnreadable(from + taken, uint64_t{length} + 4 - taken) ? Crc::kUnknown
                                                                                  : Crc::kFails;
    const uint64_t at = from + length + 4;
    if (reader.MeetsUnreadable(at, 4))
        return Crc::kUnknown;
    const uint8_t* stored = reader.GetRawFileBuffer(at);
    return stored != nullptr && ReadBE32(stored) == crc ? Crc::kHolds : Crc::kFails;
}

}  // namespace

uint32_t FilePNGAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    const uint8_t* header = reader.GetRawFileBuffer(0);
    if (header == nullptr || std::memcmp(header + 12, "IHDR", 4) != 0 ||
        ReadBE32(header + 16) < 1 || ReadBE32(header + 20) < 1) {
        return 0;
    }
    int64_t offset = 8;
    bool idatHeld = false;  // an image data chunk held its CRC
    bool unknown = false;   // a chunk's CRC could not be checked
    while (offset <= kCap) {
        const uint8_t* chunk = reader.GetRawFileBuffer(static_cast<uint64_t>(offset));
        if (chunk == nullptr || !IsPngChunkHeader(chunk))
            break;
        const uint32_t length = ReadBE32(chunk);
        const bool idat = std::memcmp(chunk + 4, "IDAT", 4) == 0;
        const bool end = std::memcmp(chunk + 4, "IEND", 4) == 0;
        if (offset + int64_t{length} + 12 > kCap)
            break;
        const auto deviceEnd = static_cast<int64_t>(reader.GetBytesToDeviceEnd());
        if (end && offset + 12 > deviceEnd) {
            // A picture cut by the device's end keeps what the device holds.
            info.size = std::min<int64_t>(offset + 12, deviceEnd);
            return 1;
        }
        // A chunk whose CRC fails is where other data took the picture's
        // place; one a sector of which could not be read is stepped over.
        const Crc crc = ChunkCrc(reader, offset, length);
        if (crc == Crc::kFails)
            break;
        unknown = unknown || crc == Crc::kUnknown;
        idatHeld = idatHeld || (idat && crc == Crc::kHolds);
        offset += int64_t{length} + 12;
        if (end) {
            info.size = offset;
            info.endProven = !unknown;
            return 1;
        }
    }
    // Lost, cut by the device's end, or the bound reached: the chunks that
    // held are part of a picture when image data was among them, else none.
    if (!idatHeld)
        return 0;
    info.size = offset;
    return 1;
}
