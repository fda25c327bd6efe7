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

// Clusters that files in no known order (equal or unknown times) cover.
enum class WhenOrderUnknown {
    kAllLose,  // none of them is taken to hold its bytes
    kAllKeep,  // each keeps them, as a guess
};

// What a guess keeps where other guesses cover its clusters.
struct SettledGuess {
    // A new list (the caller releases it) with the clusters a newer file's
    // guess covers marked overwritten, or null when the file keeps its guess.
    IDataRunList* runs = nullptr;
    // The file kept clusters another file's guess covers too, neither known
    // newer: whose bytes they hold is a guess.
    bool orderUnknown = false;
};

// Space freed by one deleted file may have been written by a newer one that
// was deleted in turn; both guesses then cover the same clusters, which hold
// the bytes of the file written last. Answers what each file keeps. The same
// entry listed twice (same first cluster, size and time) is one file.
std::vector<SettledGuess> SettleOverlappingGuesses(const std::vector<GuessedFile>& files,
                                                   WhenOrderUnknown unordered);
