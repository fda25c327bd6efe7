#pragma once

#include <cstdint>
#include <vector>

#include "OverlappingGuesses.h"

class IDataRunList;

// A deleted file whose guess runs on over the first cluster an older deleted
// file's entry states may have been written after that file was deleted, over
// its bytes, or before, when those clusters were still in use and the newer
// file went on elsewhere. Nothing on the volume tells which: neither file
// takes the other's clusters, and both are guesses.
struct GuessesOverStarts {
    // Per file: its guess meets another's in that way (a claim's file, of
    // which nothing is copied, is left as it is).
    std::vector<bool> doubtful;
    // Per file: what it claims against the other guesses, its own clusters
    // without those of the older files whose starts it runs over (owned);
    // null where that is its whole guess.
    std::vector<IDataRunList*> claims;
};

// `starts[i]`: the first cluster (as a data-run index) file i's entry states
// where that cluster is free and leads its guess, else -1. `copied[i]`: the
// guess in `files[i]` is what is copied of the file (not a claim).
GuessesOverStarts FindGuessesOverStarts(const std::vector<GuessedFile>& files,
                                        const std::vector<int64_t>& starts,
                                        const std::vector<bool>& copied);

// `runs` with the clusters marked overwritten that `settledClaim` marks so of
// `claim` (a part of `runs`): a new list the caller releases, or null when
// none is.
IDataRunList* CarrySettledClaim(IDataRunList& runs, IDataRunList& claim,
                                IDataRunList& settledClaim);
