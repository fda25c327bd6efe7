#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EngineTypes.h"
#include "FileTimes.h"

class IFileNode;

// A node time (100-ns units since 1601, UTC) as a file time stamp; 0 and
// values beyond the signed range are "unknown" and leave the stamp unset.
FileTimeStamp FileTimeToStamp(_FILETIME time);

// Gives the file or folder at `path` the node's modification, access and,
// where the file system keeps one, creation time. Unknown times are skipped.
void ApplyNodeTimes(const char* path, IFileNode* node);

// The times one recovery gives its copies and the folders above them, as
// ApplyNodeTimes would, in as few calls as that takes: a copy still open takes
// its own through its descriptor, each file system is asked only once which
// way it keeps creation times, and of the folders above a copy only those that
// may have changed since the copy before's are set again.
class CopyTimes {
public:
    // The node's times on the copy open as `fd` on the file system `device`,
    // once nothing more is written to it.
    void SetOnOpenCopy(int fd, dev_t device, IFileNode* node);
    // The node's times on the copy at `path`, unless SetOnOpenCopy gave them
    // (`copySet`), then on the folders above it that are copies of the node's
    // parents: the destination chosen by the caller and everything above it
    // keep their own. `device` is the copy's file system where known. Copies
    // are to be given their times in the order they were made.
    // With `ownFolderLater` the folder the copy lies in takes its times once
    // a copy goes into another folder, or at SetPendingFolder: the copies
    // made into one folder one after another set its times once, not once
    // each.
    void SetOnCopyAndFolders(const char* path, IFileNode* node, bool copySet,
                             std::optional<dev_t> device, bool ownFolderLater = false);
    // Gives the folder left waiting by SetOnCopyAndFolders its times.
    void SetPendingFolder();

private:
    void SetPendingFolderLocked();
    void SetOnPath(const char* path, IFileNode* node, bool withCreation,
                   std::optional<dev_t> device);

    std::mutex lock_;
    CreationTimeWriter creation_;
    // The folders above the copy given its times last, nearest first, with
    // the nodes they are copies of.
    std::vector<std::pair<std::string, IFileNode*>> folders_;
    // The folder whose times wait for the copies after the last one, and them.
    std::string pendingFolder_;
    FileTimeStamp pendingAccess_;
    FileTimeStamp pendingModification_;
};
