#include "FoundFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_map>

#include "DataRecovery.h"
#include "FileNode.h"
#include "FileReader.h"
#include "FileTimeStamps.h"
#include "Progress.h"
#include "RecoveredFileNames.h"
#include "RecoveryController.h"

namespace fs = std::filesystem;

namespace {

// Deeper than any real tree; guards against a parent loop.
constexpr int kMostLevels = 4096;

// For each of `nodes`, whether the same node stood earlier in the list.
std::vector<bool> RepeatedNodes(const std::vector<IFileNode*>& nodes) {
    std::vector<size_t> order(nodes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&nodes](size_t a, size_t b) { return nodes[a] < nodes[b]; });
    std::vector<bool> repeated(nodes.size(), false);
    for (size_t i = 1; i < order.size(); ++i)
        repeated[order[i]] = nodes[order[i]] == nodes[order[i - 1]];
    return repeated;
}

// Paths in the order of their names, name by name: the '/' between two
// names comes before any byte of a name.
bool PathBefore(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    size_t at = 0;
    // Most paths share a long start: it is passed eight bytes at a time.
    for (uint64_t x = 0, y = 0; at + 8 <= common; at += 8) {
        std::memcpy(&x, a.data() + at, 8);
        std::memcpy(&y, b.data() + at, 8);
        if (x != y)
            break;
    }
    while (at < common && a[at] == b[at])
        ++at;
    if (at == common)
        return a.size() < b.size();
    if (a[at] == '/' || b[at] == '/')
        return a[at] == '/';
    return static_cast<unsigned char>(a[at]) < static_cast<unsigned char>(b[at]);
}

// Appends `value`'s last `digits` decimal digits.
void AppendDigits(std::string& text, int value, int digits) {
    char reversed[4];
    for (int i = 0; i < digits; ++i, value /= 10)
        reversed[i] = static_cast<char>('0' + value % 10);
    for (int i = digits; i-- > 0;)
        text += reversed[i];
}

// FormatFileTime's words at the end of `text`.
void AppendFileTime(std::string& text, _FILETIME time) {
    constexpr int64_t kUnixEpoch = 116444736000000000LL;
    if (time == 0 || time > static_cast<_FILETIME>(INT64_MAX)) {
        text += '-';
        return;
    }
    const int64_t units = static_cast<int64_t>(time) - kUnixEpoch;
    time_t seconds = static_cast<time_t>(units / 10000000 - (units % 10000000 < 0 ? 1 : 0));
    struct tm utc {};
    if (gmtime_r(&seconds, &utc) == nullptr) {
        text += '-';
        return;
    }
    const int year = utc.tm_year + 1900;
    if (year < 1000 || year > 9999) {
        char words[32];
        std::strftime(words, sizeof(words), "%Y-%m-%dT%H:%M:%SZ", &utc);
        text += words;
        return;
    }
    AppendDigits(text, year, 4);
    text += '-';
    AppendDigits(text, utc.tm_mon + 1, 2);
    text += '-';
    AppendDigits(text, utc.tm_mday, 2);
    text += 'T';
    AppendDigits(text, utc.tm_hour, 2);
    text += ':';
    AppendDigits(text, utc.tm_min, 2);
    text += ':';
    AppendDigits(text, utc.tm_sec, 2);
    text += 'Z';
}

}  // namespace

std::vector<FoundEntry> ListFound(const std::vector<IFileNode*>& nodes) {
    // The path above each folder is made once for all the files in it.
    struct Above {
        std::string path;
        _tagSearcherType type = SEARCHER_NONE;
    };
    std::unordered_map<IFileNode*, Above> above;
    auto pathTo = [&above](IFileNode* folder) -> const Above& {
        auto [at, added] = above.try_emplace(folder);
        if (!added)
            return at->second;
        std::vector<IFileNode*> levels;
        // One level below is the entry's own.
        for (IFileNode* level = folder; level != nullptr && levels.size() + 1 < size_t{kMostLevels};
             level = level->GetParent()) {
            levels.push_back(level);
            if (level->GetParent() == nullptr)
                at->second.type = level->GetSearcheType();
        }
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            at->second.path += SingleComponentName((*level)->GetFileName());
            at->second.path += '/';
        }
        return at->second;
    };
    std::vector<FoundEntry> found;
    found.reserve(nodes.size());
    const std::vector<bool> repeated = RepeatedNodes(nodes);
    for (size_t i = 0; i < nodes.size(); ++i) {
        IFileNode* node = nodes[i];
        // A top folder itself was not found on the device.
        if (node == nullptr || node->IsNodeShow() == 0 || repeated[i] ||
            node->GetParent() == nullptr)
            continue;
        const Above& folder = pathTo(node->GetParent());
        found.push_back(
            {node, folder.type, folder.path + SingleComponentName(node->GetFileName())});
    }
    std::stable_sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) {
        return a.type != b.type ? a.type < b.type : PathBefore(a.path, b.path);
    });
    return found;
}

int KeepDeletedOnly(std::vector<FoundEntry>& found) {
    std::set<IFileNode*> onPath;  // folders above a deleted file
    int existing = 0;
    for (const FoundEntry& entry : found) {
        if (entry.node->IsDirectory())
            continue;
        if (!entry.node->IsDeleted()) {
            ++existing;
            continue;
        }
        IFileNode* level = entry.node->GetParent();
        for (int depth = 0; level != nullptr && depth < kMostLevels && onPath.insert(level).second;
             ++depth) {
            level = level->GetParent();
        }
    }
    std::erase_if(found, [&onPath](const FoundEntry& entry) {
        return entry.node->IsDirectory() ? onPath.count(entry.node) == 0 : !entry.node->IsDeleted();
    });
    return existing;
}

FoundCounts CountFound(const std::vector<FoundEntry>& found) {
    FoundCounts counts;
    for (const FoundEntry& entry : found) {
        const bool deleted = entry.node->IsDeleted() != 0;
        if (entry.node->IsDirectory()) {
            ++counts.folders;
            counts.deletedFolders += deleted ? 1 : 0;
        } else {
            ++counts.files;
            counts.deletedFiles += deleted ? 1 : 0;
        }
    }
    return counts;
}

std::string FormatCounts(const FoundCounts& counts) {
    return std::to_string(counts.files) + (counts.files == 1 ? " file (" : " files (") +
           std::to_string(counts.deletedFiles) + " deleted) and " + std::to_string(counts.folders) +
           (counts.folders == 1 ? " folder (" : " folders (") +
           std::to_string(counts.deletedFolders) + " deleted)";
}

std::string FormatFileTime(_FILETIME time) {
    std::string text;
    AppendFileTime(text, time);
    return text;
}

std::string FormatFound(const FoundEntry& entry) {
    IFileNode* node = entry.node;
    std::string line;
    line.reserve(entry.path.size() + 80);
    line += std::to_string(entry.type);
    line += '\t';
    line += entry.path;
    line += '\t';
    line += std::to_string(node->GetFileSize());
    line += node->IsDeleted() ? "\t1" : "\t0";
    line += node->IsDirectory() ? "\t1\t" : "\t0\t";
    AppendFileTime(line, node->GetModificationTime());
    line += '\t';
    AppendFileTime(line, node->GetCreationTime());
    return line;
}

std::string DestinationWords(int error) {
    switch (error) {
        case EROFS:
            return "the destination is read-only";
        case EACCES:
        case EPERM:
            return "no permission to write in the destination";
        case ENOENT:
        case ENOTDIR:
            return "the destination folder is missing";
        default:
            return std::strerror(error);
    }
}

namespace {

// A copy-out's reason as DestinationWords says it, when it is a system's
// error text that names the destination's state.
std::string DestinationReason(const std::string& reason) {
    for (const int error : {EROFS, EACCES, EPERM, ENOENT, ENOTDIR}) {
        if (reason == std::strerror(error))
            return DestinationWords(error);
    }
    return reason;
}

// The folder copies go into, made once for the files that go into it one
// after another and held open: a name is looked for in it, not walked to
// from the root each time.
class CopyFolder {
public:
    CopyFolder() = default;
    ~CopyFolder() { Close(); }
    CopyFolder(const CopyFolder&) = delete;
    CopyFolder& operator=(const CopyFolder&) = delete;

    // Makes `folder` and those above it, unless it is the one made last.
    bool Make(const fs::path& folder, std::error_code& error) {
        if (made_ && folder == path_)
            return true;
        Close();
        if (fs::create_directories(folder, error); error)
            return false;
        path_ = folder;
        made_ = true;
        fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return true;
    }
    // As FreeFileName, `target` itself looked for in the folder held.
    fs::path FreeName(const fs::path& target) const {
        struct stat status {};
        if (fd_ >= 0 && target.parent_path() == path_ &&
            fstatat(fd_, target.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return target;
        }
        return FreeFileName(target);
    }

private:
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        made_ = false;
    }

    fs::path path_;
    bool made_ = false;
    int fd_ = -1;
};

}  // namespace

RecoveryCounts RecoverFound(IRecoveryController& controller, const std::vector<FoundEntry>& found,
                            const std::string& folder, IProgress* progress) {
    RecoveryCounts counts;
    // Each stored name as a name the destination takes, as the desktop
    // program names it.
    auto target = [&folder](const FoundEntry& entry) {
        fs::path path = folder;
        for (size_t from = 0; from <= entry.path.size();) {
            const size_t to = std::min(entry.path.find('/', from), entry.path.size());
            path /= SafeFileName(entry.path.substr(from, to - from).c_str());
            from = to + 1;
        }
        return path;
    };
    // Folders first, so that copying files does not disturb folder times set later.
    std::error_code error;
    for (const FoundEntry& entry : found) {
        if (entry.node->IsDirectory())
            fs::create_directories(target(entry), error);
    }

    std::map<_tagSearcherType, std::unique_ptr<IDataRecovery, DataRecoveryRelease>> copiers;
    auto fail = [&counts](const fs::path& path, const std::string& reason) {
        ++counts.failed;
        ++counts.failedReasons[reason];
        counts.notWhole.push_back({path.string(), false, reason});
    };
    CopyFolder copyFolder;
    for (const FoundEntry& entry : found) {
        if (entry.node->IsDirectory())
            continue;
        if (counts.stopped || (progress != nullptr && progress->Continued() == 0)) {
            counts.stopped = true;
            ++counts.notCopied;
            continue;
        }
        auto copier = copiers.find(entry.type);
        if (copier == copiers.end()) {
            copier = copiers.emplace(entry.type, controller.GetDataRecovery(entry.type)).first;
        }
        const fs::path wanted = target(entry);
        if (!copyFolder.Make(wanted.parent_path(), error)) {
            fail(wanted, DestinationWords(error.value()));
            continue;
        }
        const fs::path path = copyFolder.FreeName(wanted);
        if (path.empty()) {
            fail(wanted, "every free name beside it is taken");
            continue;
        }
        if (!copier->second) {
            fail(path, "no copy-out for its file system");
            continue;
        }
        IFileReader* reader = copier->second->SetRecoverNode(entry.node);
        if (reader == nullptr) {
            if (entry.node->GetFileSize() != 0) {
                fail(path, "no data to copy");
                continue;
            }
            // Nothing to read: an empty file is copied whole by creating it.
            std::FILE* file = std::fopen(path.c_str(), "wbe");
            if (file == nullptr || std::fclose(file) != 0) {
                fail(path, DestinationWords(errno));
                continue;
            }
            ApplyNodeTimes(path.c_str(), entry.node);
            ++counts.whole;
            continue;
        }
        reader->Release();
        // The copy's content is checked while the next files are copied, so
        // its outcome may come later: the callback keeps its own path.
        copier->second->RecoverBeside(
            path.c_str(), progress, [&counts, &fail, path](const CopyReport& outcome) {
                if (IsSuccess(outcome.result)) {
                    ++counts.whole;
                } else if (ResultKindOf(outcome.result) == kResultStopped) {
                    // The copy removed what it had written.
                    counts.stopped = true;
                    ++counts.notCopied;
                } else if (ResultKindOf(outcome.result) == kResultShortRead) {
                    ++counts.partly;
                    ++counts.partlyReasons[outcome.reason];
                    counts.notWhole.push_back({path.string(), true, outcome.reason});
                    counts.lostBytes += outcome.lostBytes;
                    counts.lostUnmeasured |= outcome.lossUnmeasured;
                } else {
                    fail(path, DestinationReason(outcome.reason));
                }
            });
    }
    for (auto& [type, copier] : copiers) {
        if (copier)
            copier->FinishCopies();
    }
    return counts;
}

namespace {

constexpr const char* kNotWritten = "not written";
constexpr const char* kWrittenInPart = "written in part";

std::string ReasonText(const std::string& reason) {
    return reason.empty() ? "no reason given" : reason;
}

}  // namespace

std::vector<std::string> FormatReasons(const RecoveryCounts& counts) {
    std::vector<std::string> lines;
    auto add = [&lines](const std::map<std::string, int>& reasons, const char* outcome) {
        for (const auto& [reason, files] : reasons) {
            lines.push_back(std::to_string(files) + (files == 1 ? " file " : " files ") + outcome +
                            ": " + ReasonText(reason));
        }
    };
    add(counts.failedReasons, kNotWritten);
    add(counts.partlyReasons, kWrittenInPart);
    if (counts.lostBytes > 0) {
        lines.push_back((counts.lostUnmeasured ? "at least " : "") +
                        std::to_string(counts.lostBytes) +
                        (counts.lostBytes == 1 ? " byte of the files written in part was lost"
                                               : " bytes of the files written in part were lost"));
    }
    return lines;
}

std::vector<std::string> FormatFileVerdicts(const RecoveryCounts& counts) {
    std::vector<std::string> lines;
    for (const FileVerdict& file : counts.notWhole) {
        lines.push_back(file.path + ": " + (file.written ? kWrittenInPart : kNotWritten) + ": " +
                        ReasonText(file.reason));
    }
    return lines;
}
