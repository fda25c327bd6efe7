#pragma once

#include <sys/types.h>

#include <array>
#include <ctime>
#include <vector>

// One time stamp of a file; a stamp that is not set leaves the file's own alone.
struct FileTimeStamp {
    bool set = false;
    timespec time{};  // since 1970-01-01 UTC
};

// Access and modification times of an open file (futimens).
bool SetOpenFileTimes(int fd, const FileTimeStamp& access, const FileTimeStamp& modification);

// Access and modification times of a file or folder by path (utimensat).
bool SetPathTimes(const char* path, const FileTimeStamp& access, const FileTimeStamp& modification);

// Creation time, where the file system of `path` can store one (NTFS through
// ntfs-3g, SMB shares); false when it cannot, and then nothing is changed.
bool SetCreationTime(const char* path, const timespec& time);

// Sets creation times as SetCreationTime does, but asks each file system
// (told apart by its device number) only until it has answered which way it
// takes them, if any: copying many files to a file system that keeps no
// creation time then costs no failing call per file.
class CreationTimeWriter {
public:
    // The file open as `fd`, on the file system `device`.
    bool SetOnOpenFile(int fd, dev_t device, const timespec& time);
    // The file or folder at `path`, on the file system `device`.
    bool SetOnPath(const char* path, dev_t device, const timespec& time);

private:
    enum class Answer { kUnknown, kTakes, kLacks };
    struct FileSystem {
        dev_t device = 0;
        std::array<Answer, 2> answers{};  // one for each way, in the order tried
    };
    template <typename SetAttribute>
    bool Set(dev_t device, const SetAttribute& set);

    std::vector<FileSystem> fileSystems_;
};
