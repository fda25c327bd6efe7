#pragma once

#include <cstdint>

// Whether the `length` bytes at byte `offset` of `fd` lie in a hole of a
// sparse file, so that they read as zeros without being read. False when they
// hold data, when the file system keeps no holes (then everything is data, as
// on a block device) or when it cannot be told.
bool IsFileHole(int fd, int64_t offset, int64_t length);
