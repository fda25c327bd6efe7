#pragma once

#include <cstdint>

#include "RawFileAnalyser.h"

// Measures a TIFF, camera-raw or RAF file on the device by following its
// image file directories, types it by its camera maker, and names and tags
// it after the camera. A TIFF is whole only as far as its directories and
// the image data they name prove it (TiffLayout); the rest of a size found
// otherwise is counted partly.
class FileTIFAnalyser : public IRawFileAnalyser {
public:
    static constexpr RAW_FILE_TYPE kRafType = 89;

    FileTIFAnalyser() { analyserType = 64; }
    // 1 with the record's size set (0 when nothing could be measured).
    uint32_t GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) override;
    // The walk: the file's size in bytes (up to the device's end), 0 when it
    // cannot be read.
    uint64_t GetTiffSize(CRawFileInfo& info, IStorageDevice* device);

private:
    // Sets the record's size from the file's layout, `measured` being the
    // size the stream or the walk found.
    static void ProveSize(CRawFileInfo& info, IStorageDevice* device, uint64_t measured);
    static uint64_t StripsBeforeLostDirectory(CRawFileInfo& info, IStorageDevice* device);
};
