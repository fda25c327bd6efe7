#pragma once

// Whether a carved file keeps as its own the bytes where another file starts
// inside it: only where its own checks place that file there.

#include <cstdint>

#include "RawFileAnalyser.h"

class IStorageDevice;

// True when `outer` holds the file proven whole at `innerStart` (sectors of
// `sectorSize` bytes), `innerSize` bytes long, as its own: the file lies
// within it and its checks cover those bytes, or it is the data of one of a
// TAR's members (its header right before it states room for it).
bool KeepsInnerFile(const CRawFileInfo& outer, int64_t innerStart, int64_t innerSize,
                    IStorageDevice* device, uint32_t sectorSize);
