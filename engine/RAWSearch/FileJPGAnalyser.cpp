#include "FileJPGAnalyser.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ExifReader.h"
#include "JpegAnalyzer.h"
#include "JpegEntropyCheck.h"
#include "JpegWalk.h"
#include "RawFileBuffer.h"

uint32_t FileJPGAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    const uint8_t* header = reader.GetRawFileBuffer(0);
    if (header == nullptr || header[0] != 0xFF || header[1] != 0xD8 || header[2] != 0xFF)
        return 0;
    const bool jfif = std::memcmp(header + 6, "JFIF", 4) == 0;
    if (!jfif && BruteForce::HasJpegIdentifier(header) && std::memcmp(header + 6, "Exif", 4) != 0)
        return 0;  // an identifier in the wrong case
    const bool identified = BruteForce::HasJpegIdentifier(header);
    const uint64_t limit = jfif ? kJfifLimit : kLimit;

    JpegWalk walk;
    const auto read = [&reader](uint64_t offset) {
        const uint8_t* bytes = reader.GetRawFileBuffer(offset);
        return bytes == nullptr ? RawSpan{} : RawSpan{bytes, reader.BytesReadableAt(offset)};
    };
    JpegWalk::Step step = walk.Advance(read, limit);
    if (walk.exifAt != 0) {
        const RawSpan block = read(walk.exifAt);
        tag_ExifInfo exif;
        CExifReader exifReader;
        exifReader.SetExitInfo(&exif);
        if (block.bytes != nullptr &&
            exifReader.EXIF_process_EXIF(block.bytes, 0, block.bytes, walk.exifLength,
                                         block.count) == 1) {
            const bool oddModel = std::strchr(exif.cameraModel, '<') != nullptr;
            info.SetRawFileName(oddModel ? exif.cameraMake : exif.cameraModel);
            info.timeText = exif.dateTime;
        }
    }
    // A frame the picture cannot have: 8-bit samples, and without an
    // identifier grey, colour or CMYK.
    if (walk.sofSeen && (walk.precision != 8 || (!identified && !BruteForce::PlainFrame(walk))))
        return 0;

    uint64_t size = 0;
    switch (step) {
        case JpegWalk::Step::kEnd:
            size = walk.end;
            info.endProven = size <= reader.GetBytesToDeviceEnd();
            break;
        case JpegWalk::Step::kLost:
            if (!BruteForce::WalkedPicture(walk))
                return 0;
            size = walk.offset;
            break;
        case JpegWalk::Step::kMore:
            // A bound reached without the end is no picture; the device
            // ending (or failing) inside the data leaves part of one.
            if (walk.offset >= limit || !walk.inScan || !BruteForce::WalkedPicture(walk))
                return 0;
            size = walk.offset;
            break;
    }
    // Where a scan's data does not decode, the picture ends there.
    bool decoded = true;
    const uint64_t held = JpegBytesThatHold(reader, size, &decoded);
    if (held < size) {
        size = held;
        info.endProven = false;
    }
    info.dataUnchecked = !decoded;
    if (size == 0)
        return 0;
    info.size = static_cast<int64_t>(std::min(size, reader.GetBytesToDeviceEnd()));
    info.fileType = BruteForce::JpegAnalyzer::kType;
    return 1;
}
