#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "EngineTypes.h"

class IFileNode;
class IProgress;
class IRecoveryController;

// One found file or folder with where it lies in its result tree.
struct FoundEntry {
    IFileNode* node;
    _tagSearcherType type;  // the type of its tree's top folder
    // Names from the top folder down, joined by '/'; no name holds a '/'.
    std::string path;
};

// The shown nodes of a scan, each once, ordered by searcher type and path.
std::vector<FoundEntry> ListFound(const std::vector<IFileNode*>& nodes);

// Leaves the deleted files and the folders on their paths; answers how many
// existing files it took out.
int KeepDeletedOnly(std::vector<FoundEntry>& found);

// What a listing holds; each deleted count counts among its own kind.
struct FoundCounts {
    int files = 0;
    int deletedFiles = 0;
    int folders = 0;
    int deletedFolders = 0;
};
FoundCounts CountFound(const std::vector<FoundEntry>& found);

// "18 files (17 deleted) and 5 folders (1 deleted)".
std::string FormatCounts(const FoundCounts& counts);

// "type<TAB>path<TAB>size<TAB>deleted<TAB>directory<TAB>modified<TAB>created".
std::string FormatFound(const FoundEntry& entry);

// A node time (100-ns units since 1601) as ISO 8601 UTC; "-" when unknown.
std::string FormatFileTime(_FILETIME time);

// A file not copied whole: where it is (or would be) in the destination, and why.
struct FileVerdict {
    std::string path;
    bool written = false;  // written in part; else not written
    std::string reason;    // in the summary's words
};

struct RecoveryCounts {
    int whole = 0;
    int partly = 0;
    int failed = 0;
    // How many files each reason hit, for the files copied in part and for
    // those not copied at all.
    std::map<std::string, int> partlyReasons;
    std::map<std::string, int> failedReasons;
    // Stopped: the file being copied was removed, and it and the files
    // after it are counted here.
    bool stopped = false;
    int notCopied = 0;
    // Bytes of the files copied in part that were written as zeros, and
    // whether some file lost more than could be counted.
    int64_t lostBytes = 0;
    bool lostUnmeasured = false;
    // Every file counted partly or failed, in the order its outcome was known.
    std::vector<FileVerdict> notWhole;
};

// "24 files not written: No space left on device", one line per reason, then
// the bytes lost in the files written in part ("at least" where some loss
// could not be counted).
std::vector<std::string> FormatReasons(const RecoveryCounts& counts);

// One line a file not copied whole, in the words of the reasons' lines:
// "DIR/Disk/a.wav: written in part: its content cannot confirm where it lies".
std::vector<std::string> FormatFileVerdicts(const RecoveryCounts& counts);

// Why writing into the destination failed, from the system's error: words a
// user can act on for a destination that is read-only, not writable by them
// or missing; the system's own text for any other error.
std::string DestinationWords(int error);

// Copies every found file into `folder` under its tree path, until
// `progress`, when given, says to stop.
RecoveryCounts RecoverFound(IRecoveryController& controller, const std::vector<FoundEntry>& found,
                            const std::string& folder, IProgress* progress = nullptr);
