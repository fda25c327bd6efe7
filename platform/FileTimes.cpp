/*
 * Sets a file's access and modification stamps through futimens or utimensat, and its creation
 * time through an extended attribute holding a little-endian count of 100-ns units since 1601. An
 * unset stamp becomes UTIME_OMIT, so the kernel leaves that time as it is. SetCreationTime tries
 * each attribute name in order on every call. CreationTimeWriter keeps, for each device number,
 * which names that file system takes or lacks, so later calls skip the names it lacks. Only
 * XATTR_REPLACE is used, so an attribute the file does not already have is never created.
 */
#include "FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <tuple>

namespace {

// With UTIME_OMIT in tv_nsec, futimens and utimensat ignore tv_sec and keep that stamp.
timespec ToTimespec(const FileTimeStamp& stamp) {
    if (!stamp.set)
        return timespec{0, UTIME_OMIT};
    return stamp.time;
}

// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochIn1601Units = 116444736000000000LL;

// The extended attributes that carry a creation time, in the order tried:
// ntfs-3g's, then the SMB client's.
constexpr const char* kCreationTimeAttributes[] = {"system.ntfs_crtime", "user.cifs.creationtime"};

// Both attributes take the little-endian count of 100-ns units since 1601.
struct CreationTimeValue {
    // Example: a time of 0 s and 0 ns gives the epoch constant itself, and each further second
    // adds 10,000,000. The integer division drops nanoseconds below 100.
    explicit CreationTimeValue(const timespec& time) {
        const int64_t units =
            kUnixEpochIn1601Units + int64_t{time.tv_sec} * 10000000 + int64_t{time.tv_nsec} / 100;
        // Byte i takes bits 8i to 8i+7, so bytes[0] is the least significant on any host. The
        // unsigned cast makes the shift well defined for negative counts.
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(uint64_t(units) >> (8 * i));
    }
    uint8_t bytes[8];
};

// Whether a failure to replace the attribute says the file system keeps no
// such attribute at all, rather than something of this one file.
bool FileSystemLacksIt(int error) {
    // With XATTR_REPLACE, ENODATA means the file has no such attribute, and that is counted here
    // as the file system lacking it.
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENODATA;
}

}  // namespace

bool SetOpenFileTimes(int fd, const FileTimeStamp& access, const FileTimeStamp& modification) {
    const timespec times[2] = {ToTimespec(access), ToTimespec(modification)};
    return futimens(fd, times) == 0;
}

bool SetPathTimes(const char* path, const FileTimeStamp& access,
                  const FileTimeStamp& modification) {
    if (path == nullptr)
        return false;
    const timespec times[2] = {ToTimespec(access), ToTimespec(modification)};
    // AT_SYMLINK_NOFOLLOW gives a symbolic link its own times rather than its target's. A relative
    // path is taken from the current directory.
    return utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SetCreationTime(const char* path, const timespec& time) {
    if (path == nullptr)
        return false;
    const CreationTimeValue value(time);
    // The first name that is accepted wins. When every name fails, errno is left from the last
    // attempt.
    for (const char* name : kCreationTimeAttributes) {
        if (lsetxattr(path, name, value.bytes, sizeof(value.bytes), XATTR_REPLACE) == 0)
            return true;
    }
    return false;
}

// The device's record is found by a linear search or appended. A name moves from kUnknown to
// kTakes on success, or to kLacks on a lacking errno. Once kTakes it is never demoted. Example:
// the first name fails with ENOTSUP and the second succeeds, so the answers become {kLacks,
// kTakes} and later calls try only the second name.
template <typename SetAttribute>
bool CreationTimeWriter::Set(dev_t device, const SetAttribute& set) {
    static_assert(std::tuple_size_v<decltype(FileSystem::answers)> ==
                  std::size(kCreationTimeAttributes));
    auto known = std::find_if(fileSystems_.begin(), fileSystems_.end(),
                              [device](const FileSystem& seen) { return seen.device == device; });
    if (known == fileSystems_.end())
        known = fileSystems_.insert(fileSystems_.end(), FileSystem{device, {}});
    for (size_t way = 0; way < known->answers.size(); ++way) {
        Answer& answer = known->answers[way];
        if (answer == Answer::kLacks)
            continue;
        if (set(kCreationTimeAttributes[way])) {
            answer = Answer::kTakes;
            return true;
        }
        // errno is read straight after the failed call, so `set` must leave that call's errno in
        // place.
        if (answer == Answer::kUnknown && FileSystemLacksIt(errno))
            answer = Answer::kLacks;
    }
    return false;
}

bool CreationTimeWriter::SetOnOpenFile(int fd, dev_t device, const timespec& time) {
    const CreationTimeValue value(time);
    // `value` is captured by reference and outlives the whole Set call.
    return Set(device, [fd, &value](const char* name) {
        return fsetxattr(fd, name, value.bytes, sizeof(value.bytes), XATTR_REPLACE) == 0;
    });
}

bool CreationTimeWriter::SetOnPath(const char* path, dev_t device, const timespec& time) {
    if (path == nullptr)
        return false;
    const CreationTimeValue value(time);
    return Set(device, [path, &value](const char* name) {
        return lsetxattr(path, name, value.bytes, sizeof(value.bytes), XATTR_REPLACE) == 0;
    });
}
