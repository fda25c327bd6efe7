#include "PageCache.h"

#include <fcntl.h>

namespace {

// Past the largest block of pages the kernel keeps as one.
constexpr int64_t kLargestCachedBlock = int64_t{4} << 20;

}  // namespace

// Hints only: where the kernel keeps nothing or refuses, reads go on as before.
void ReadWithoutCache(int fd, int64_t offset, int64_t length) {
    int64_t end = 0;
    if (fd < 0 || offset < 0 || length <= 0 || __builtin_add_overflow(offset, length, &end) ||
        __builtin_add_overflow(end, kLargestCachedBlock - 1, &end))
        return;
    const int64_t first = offset / kLargestCachedBlock * kLargestCachedBlock;
    end = end / kLargestCachedBlock * kLargestCachedBlock;
    posix_fadvise(fd, first, end - first, POSIX_FADV_DONTNEED);
    posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

void ReadWithCache(int fd) {
    if (fd >= 0)
        posix_fadvise(fd, 0, 0, POSIX_FADV_NORMAL);
}
