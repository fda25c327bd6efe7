#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileNode.h"

class IDataRunList;

// What a copy of one file leaves out of the file's own bytes, and what it
// wrote without knowing them to be the file's, by why. Such a copy is a copy
// in part, named by the first reason (in the order below) that has bytes.
class CopyLosses {
public:
    enum Reason {
        kOverwritten,  // the live volume gives the clusters to newer data: zeros
        kUnreadable,   // the source could not be read there: zeros
        kUnlocated,    // no extent says where the bytes lie: not written
        // Written from where the volume's records place the file, but from
        // ContentFailsAt() on the bytes break the checks of the file's format.
        kContentFails,
        kGuessed,  // written from a placement nothing on the volume confirms
        // Written from a guessed placement, in a format whose content carries
        // no check that could confirm it.
        kUnconfirmed,
        kUnchecked,    // written, but what holds the clusters could not be read
        kEndNotFound,  // the data stops before the file's own end
        kReasonCount,
    };

    void Add(Reason reason, int64_t bytes);
    // Some of the file's bytes are lost for `reason`, but not how many: the
    // file is longer than anything on the volume says. For kContentFails:
    // the content does not check, from where is not known.
    void AddUnmeasured(Reason reason);
    // Counts `bytes` written under the node's doubt, if it has one.
    void AddDoubt(PlacementDoubt doubt, int64_t bytes);
    // The copy's bytes break their format's checks at `offset`: the `bytes`
    // from there on are counted under kContentFails.
    void AddContentFails(int64_t offset, int64_t bytes);
    int64_t ContentFailsAt() const { return contentFailsAt_; }
    int64_t Of(Reason reason) const { return bytes_[reason]; }
    // The bytes known to be lost; those written under a doubt, or whose
    // content does not check, are not among them.
    int64_t Total() const;
    // Whether more was lost than Total() says.
    bool Unmeasured() const;
    // The words the totals print for the first reason that has losses; empty
    // when the copy is whole.
    std::string Text() const;

private:
    std::array<int64_t, kReasonCount> bytes_{};
    std::array<bool, kReasonCount> unmeasured_{};
    int64_t contentFailsAt_ = -1;
};

// How far a file's extents reach, in bytes of `clusterBytes` clusters.
struct ExtentReach {
    int64_t end = 0;                 // the end of the last extent up to the file's size
    int64_t overwritten = 0;         // bytes of overwritten extents below `end`
    bool unlocatedPastSize = false;  // a range the listed size left out is unknown
    // The byte ranges [first, second) below `end` whose extents are unknown.
    std::vector<std::pair<int64_t, int64_t>> unlocated;

    // The bytes from `from` on, up to `to`, of the unknown range `from` lies
    // in; 0 when it lies in none.
    int64_t UnlocatedAt(int64_t from, int64_t to) const;
};

// Walks the extents of a file of `size` bytes; extents past the size only
// tell whether the size was cut short of what the file claimed.
ExtentReach MeasureExtents(IDataRunList& runs, uint32_t clusterBytes, int64_t size);
