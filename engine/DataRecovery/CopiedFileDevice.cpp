/*
 * Reads a regular file back as a device of 512-byte sectors. OpenCopy checks the file and records
 * how many of its bytes count. ReadSector reads only those bytes and fills the rest of each
 * request with zeros, including the tail sectors past the end. Close resets the state so that a
 * closed device reports no sectors.
 */
#include "CopiedFileDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

bool CopiedFileDevice::OpenCopy(const char* path, int64_t size) {
    Close();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // A negative size, or a file shorter than size, is refused, so reads never reach past the
    // file's real end.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < size || size < 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = size;
    return true;
}

bool CopiedFileDevice::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    // With fd_ at -1, GetTotalSectors answers 0 and every ReadSector fails.
    fd_ = -1;
    size_ = 0;
    return true;
}

bool CopiedFileDevice::ReadSector(void* buffer, int64_t first, int64_t count) {
    // The count is compared with the total minus first, not first plus count with the total, so a
    // huge count cannot overflow the sum.
    if (fd_ < 0 || buffer == nullptr || first < 0 || count <= 0 ||
        count > GetTotalSectors() - first)
        return false;
    auto* bytes = static_cast<char*>(buffer);
    const int64_t from = first * kSectorBytes;
    const int64_t wanted = count * kSectorBytes;
    // For example, with size_ 1000, first 1 and count 2: from is 512, wanted is 1024, and inside
    // is 488. The last 536 bytes become zeros.
    const int64_t inside = std::clamp<int64_t>(size_ - from, 0, wanted);
    int64_t done = 0;
    while (done < inside) {
        const ssize_t got = ::pread(fd_, bytes + done, static_cast<size_t>(inside - done),
                                    static_cast<off_t>(from + done));
        // A short file makes pread return 0, which fails the read rather than looping.
        if (got <= 0)
            return false;
        done += got;
    }
    std::memset(bytes + inside, 0, static_cast<size_t>(wanted - inside));
    return true;
}
