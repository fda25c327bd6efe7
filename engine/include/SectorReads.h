#pragma once

#include <cstdint>
#include <vector>

class IStorageDevice;

// Reads `count` sectors from `first` into `buffer`. When the read fails the
// range is read again in halves down to single sectors, so that every sector
// that reads is kept and every one that does not is zeroed. Answers the
// sectors that could not be read, in order; empty when all were.
std::vector<int64_t> ReadKeepingReadableSectors(IStorageDevice& device, uint8_t* buffer,
                                                int64_t first, int64_t count);
