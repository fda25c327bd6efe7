#include "FilePNGAnalyser.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ByteOrder.h"
#include "PNGAnalyser.h"
#include "RawFileBuffer.h"

namespace {

// Whether the chunk at `offset` with `length` data bytes holds its CRC (over
// its type and data).
bool ChunkCrcHolds(RawFileBuffer& reader, int64_t offset, uint32_t length) {
    uLong crc = crc32(0, Z_NULL, 0);
    const bool read = reader.ForEachPiece(
        static_cast<uint64_t>(offset) + 4, uint64_t{length} + 4,
        [&crc](const uint8_t* bytes, uint64_t count) {
            crc = crc32(crc, bytes, static_cast<uInt>(count));
            return true;
        });
    const uint8_t* stored = reader.GetRawFileBuffer(static_cast<uint64_t>(offset) + 8 + length);
    return read && stored != nullptr && ReadBE32(stored) == crc;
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
        // A chunk whose CRC fails is where other data took the picture's place.
        if (!ChunkCrcHolds(reader, offset, length))
            break;
        idatHeld = idatHeld || idat;
        offset += int64_t{length} + 12;
        if (end) {
            info.size = offset;
            info.endProven = true;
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
