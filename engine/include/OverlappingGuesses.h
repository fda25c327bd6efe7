#pragma once

#include <cstdint>
#include <vector>

class IDataRunList;

// A deleted file whose clusters are guessed, the file system no longer
// recording them past the first.
struct GuessedFile {
    IDataRunList* runs = nullptr;  // the guess; not owned
    uint64_t writtenAt = 0;        // the latest time the file was written; 0 unknown
    int64_t size = 0;
};

// Space freed by one deleted file may have been written by a newer one that
// was deleted in turn; both guesses then cover the same clusters, which hold
// the bytes of the file written last. Answers, for each file, a new list (the
// caller releases it) with the clusters a newer file's guess covers marked
// overwritten, or null when the file keeps its whole guess. Files sharing a
// cluster whose order is not known (equal or unknown times) all lose it. The
// same entry listed twice (same first cluster, size and time) is one file.
std::vector<IDataRunList*> SettleOverlappingGuesses(const std::vector<GuessedFile>& files);
