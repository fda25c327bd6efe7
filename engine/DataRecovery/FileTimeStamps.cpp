#include "FileTimeStamps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "FileNode.h"

namespace {

// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochIn1601Units = 116444736000000000LL;
constexpr int64_t kUnitsPerSecond = 10000000;

}  // namespace

FileTimeStamp FileTimeToStamp(_FILETIME time) {
    if (time == 0 || time > static_cast<_FILETIME>(INT64_MAX))
        return FileTimeStamp{};
    const int64_t sinceEpoch = static_cast<int64_t>(time) - kUnixEpochIn1601Units;
    int64_t seconds = sinceEpoch / kUnitsPerSecond;
    int64_t rest = sinceEpoch % kUnitsPerSecond;
    if (rest < 0) {
        rest += kUnitsPerSecond;
        --seconds;
    }
    FileTimeStamp stamp;
    stamp.set = true;
    stamp.time.tv_sec = static_cast<time_t>(seconds);
    stamp.time.tv_nsec = static_cast<long>(rest * 100);
    return stamp;
}

void ApplyNodeTimes(const char* path, IFileNode* node) {
    const FileTimeStamp modification = FileTimeToStamp(node->GetModificationTime());
    const FileTimeStamp access = FileTimeToStamp(node->GetLastAccessTime());
    if (modification.set || access.set)
        SetPathTimes(path, access, modification);
    const FileTimeStamp creation = FileTimeToStamp(node->GetCreationTime());
    if (creation.set)
        SetCreationTime(path, creation.time);
}

void CopyTimes::SetOnOpenCopy(int fd, dev_t device, IFileNode* node) {
    const FileTimeStamp modification = FileTimeToStamp(node->GetModificationTime());
    const FileTimeStamp access = FileTimeToStamp(node->GetLastAccessTime());
    if (modification.set || access.set)
        SetOpenFileTimes(fd, access, modification);
    const FileTimeStamp creation = FileTimeToStamp(node->GetCreationTime());
    if (creation.set) {
        std::lock_guard<std::mutex> hold(lock_);
        creation_.SetOnOpenFile(fd, device, creation.time);
    }
}

void CopyTimes::SetOnPath(const char* path, IFileNode* node, bool withCreation,
                          std::optional<dev_t> device) {
    const FileTimeStamp modification = FileTimeToStamp(node->GetModificationTime());
    const FileTimeStamp access = FileTimeToStamp(node->GetLastAccessTime());
    if (modification.set || access.set)
        SetPathTimes(path, access, modification);
    const FileTimeStamp creation = FileTimeToStamp(node->GetCreationTime());
    if (!withCreation || !creation.set)
        return;
    struct stat status {};
    if (!device && lstat(path, &status) == 0)
        device = status.st_dev;
    if (device)
        creation_.SetOnPath(path, *device, creation.time);
}

void CopyTimes::SetOnCopyAndFolders(const char* path, IFileNode* node, bool copySet,
                                    std::optional<dev_t> device) {
    if (node == nullptr)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    if (!copySet)
        SetOnPath(path, node, true, device);
    // The folders above that are each the copy of that parent.
    std::vector<std::pair<std::string, IFileNode*>> folders;
    std::string folder = path;
    for (IFileNode* parent = node->GetParent(); parent != nullptr; parent = parent->GetParent()) {
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            break;
        folder.resize(slash);
        const char* name = parent->GetFileName();
        if (name == nullptr || folder.substr(folder.find_last_of('/') + 1) != name)
            break;
        folders.emplace_back(folder, parent);
    }
    // Making the copy changed the folder it lies in; making the folders it
    // needed changed the nearest one that the last copy's folders share with
    // it. The folders above that one kept the times given with the last copy,
    // and no folder's creation time changes once given.
    bool sharedMet = false;
    for (size_t i = 0; i < folders.size(); ++i) {
        const bool shared =
            std::find(folders_.begin(), folders_.end(), folders[i]) != folders_.end();
        if (i == 0 || !shared || !sharedMet)
            SetOnPath(folders[i].first.c_str(), folders[i].second, !shared, std::nullopt);
        sharedMet = sharedMet || shared;
    }
    folders_ = std::move(folders);
}
