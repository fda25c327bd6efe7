#pragma once

#include <cstdint>

// After a failed read the kernel may keep a block of many pages of the
// medium that failed as one, and read ahead into such blocks again: every
// later read of a good sector there fails too, however small. These let a
// sector be asked of the medium alone.

// Drops what the kernel keeps of the `length` bytes at byte `offset` of `fd`
// and the largest blocks around them, and reads no more than is asked for
// until ReadWithCache.
void ReadWithoutCache(int fd, int64_t offset, int64_t length);

// Reads ahead again as the kernel sees fit.
void ReadWithCache(int fd);
