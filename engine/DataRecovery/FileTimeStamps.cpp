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

void CopyTimes::SetPendingFolder() {
    std::lock_guard<std::mutex> hold(lock_);
    SetPendingFolderLocked();
}

void CopyTimes::SetPendingFolderLocked() {
    if (pendingFolder_.empty())
        return;
    if (pendingAccess_.set || pendingModification_.set)
        SetPathTimes(pendingFolder_.c_str(), pendingAccess_, pendingModification_);
    pendingFolder_.clear();
}

void CopyTimes::SetOnCopyAndFolders(const char* path, IFileNode* node, bool copySet,
                                    std::optional<dev_t> device, bool ownFolderLater) {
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
    // A folder left waiting that this copy does not lie in takes its times
    // now: no copy changes it before the next that goes into it, whose
    // folders are given their times as usual.
    if (!pendingFolder_.empty() &&
        (!ownFolderLater || folders.empty() || folders.front().first != pendingFolder_)) {
        SetPendingFolderLocked();
    }
    bool sharedMet = false;
    for (size_t i = 0; i < folders.size(); ++i) {
        const bool shared =
            std::find(folders_.begin(), folders_.end(), folders[i]) != folders_.end();
        // The copy's own folder, where it was given its times with a copy
        // before, waits for the copies after this one.
        const bool waits = i == 0 && ownFolderLater && shared;
        if (!waits && (i == 0 || !shared || !sharedMet))
            SetOnPath(folders[i].first.c_str(), folders[i].second, !shared, std::nullopt);
        sharedMet = sharedMet || shared;
    }
    if (ownFolderLater && !folders.empty()) {
        pendingFolder_ = folders.front().first;
        pendingAccess_ = FileTimeToStamp(folders.front().second->GetLastAccessTime());
        pendingModification_ = FileTimeToStamp(folders.front().second->GetModificationTime());
    }
    folders_ = std::move(folders);
}
