#include "FileHoles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool IsFileHole(int fd, int64_t offset, int64_t length) {
    struct stat status {};
    if (fd < 0 || offset < 0 || length <= 0 || fstat(fd, &status) != 0 ||
        !S_ISREG(status.st_mode) || offset + length > status.st_size) {
        return false;
    }
    // Only the file offset moves, which the positioned reads never use.
    const off_t data = lseek(fd, offset, SEEK_DATA);
    if (data < 0) {
        // No data from the offset to the end of the file.
        return errno == ENXIO;
    }
    return data >= offset + length;
}
