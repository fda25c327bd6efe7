/*
 * Writes a recovered copy to a path. Create opens it with any old contents truncated, WriteAt
 * places each block at its offset with pwrite, and Finish or Discard ends the copy. WriteAt
 * records the furthest byte written so that Finish can skip a truncate the writes have made
 * needless.
 */
#include "DestinationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

DestinationFile::~DestinationFile() {
    if (fd_ >= 0)
        close(fd_);
}

void DestinationFile::Fail(const std::string& text) {
    if (error_.empty())
        error_ = text;
}

void DestinationFile::FailWithErrno(int code) {
    Fail(std::strerror(code));
}

bool DestinationFile::Create(const char* path) {
    path_ = path;
    do {
        fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        FailWithErrno(errno);
        return false;
    }
    struct stat status {};
    // status is zeroed first, so a failed fstat leaves the file counted as not regular and device_
    // at zero.
    regular_ = fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
    device_ = status.st_dev;
    writtenEnd_ = 0;
    return true;
}

bool DestinationFile::WriteAt(const char* data, size_t length, int64_t offset) {
    // The end is taken before the loop moves offset and length.
    const int64_t end = offset + static_cast<int64_t>(length);
    while (length > 0) {
        const ssize_t written = pwrite(fd_, data, length, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            FailWithErrno(errno);
            return false;
        }
        if (written == 0) {
            Fail("the destination took no more bytes");
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
        offset += written;
    }
    // Writes may come in any order, so only the furthest end is kept.
    writtenEnd_ = std::max(writtenEnd_, end);
    return true;
}

bool DestinationFile::Finish(int64_t length, const BeforeClose& beforeClose) {
    bool ok = true;
    // A regular file emptied when made and written up to `length` has it.
    const bool sized = regular_ && writtenEnd_ == length;
    // A file whose last part is a hole still needs ftruncate: for example, length 100 after writes
    // that reached only 80.
    if (!sized && ftruncate(fd_, length) != 0) {
        FailWithErrno(errno);
        ok = false;
    }
    if (ok && beforeClose)
        beforeClose(fd_, device_);
    // The close is where some file systems first report that data did not fit.
    if (close(fd_) != 0) {
        FailWithErrno(errno);
        ok = false;
    }
    // Cleared even when close fails, so the destructor never closes the number again.
    fd_ = -1;
    return ok;
}

void DestinationFile::Discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (regular_)
        unlink(path_.c_str());
    // A second Discard then unlinks nothing.
    regular_ = false;
}
