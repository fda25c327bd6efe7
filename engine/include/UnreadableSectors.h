#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "ResultCode.h"

// A run of sectors asked of the disk with one request, and how it ended.
struct SectorRun {
    uint8_t* buffer = nullptr;
    int64_t first = 0;
    int64_t count = 0;
    int64_t readWhole = 0;  // sectors read from `first` before the read failed
    bool pastEnd = false;   // the medium ends where the read stopped
    // A sector of a run whose read failed, asked for on its own: what the
    // system keeps in memory of that run is no answer for it.
    bool retry = false;
    RESULT_CODE result = kResultSuccess;
};

// The sectors of one device that could not be read, kept for as long as the
// device object lives, so that a failing disk is asked for each bad sector at
// most twice (each failed read may take seconds and wears the disk further):
// once in the read that meets it, once alone. A sector known to be bad is
// never asked for again.
class CUnreadableSectors {
public:
    // Asks the disk for each run with one request of its own, any number
    // of them at once; fills in how each ended.
    using RunsRead = std::function<void(std::span<SectorRun> runs)>;

    // Reads `count` whole sectors from `first`, keeping every sector that
    // reads; the others are zeros in `buffer` and listed in `unreadable` in
    // order. Around the sectors known to be bad the rest is read in large
    // runs. A run whose read fails is read again from where the read
    // stopped, one sector at a time: each of those sectors may have been
    // asked for once already, and a bad one asked along with others a second
    // time could not be told from them without a third. So that this costs
    // little, a disk that has failed once is asked for small pieces from then
    // on, the smaller the more often it fails. Sectors past the medium's end
    // are unreadable too, known as such once met, but no bad sectors (Count
    // leaves them out). Answers how many unreadable sectors
    // this call found, and in `failure` why the first of them could not be read.
    size_t Read(const RunsRead& read, uint32_t sectorSize, uint8_t* buffer, int64_t first,
                int64_t count, std::vector<int64_t>& unreadable, RESULT_CODE& failure);

    bool Contains(int64_t sector) const;
    // Takes `sector` as found unreadable by a read made elsewhere.
    void MarkUnreadable(int64_t sector);
    // The bad sectors met.
    size_t Count() const;
    // The first sector a read found past the medium's end; INT64_MAX until
    // one did.
    int64_t MediumEnd() const { return mediumEnd_.load(); }

    // Beyond this many sectors no more are remembered (they are still
    // reported), so that a dead disk cannot take all memory.
    static constexpr size_t kMostRemembered = size_t{1} << 20;
    // The most one request asks for.
    static constexpr size_t kMostPieceBytes = size_t{4} << 20;
    // What one request of a disk that has failed asks for, at least and at most.
    static constexpr size_t kFewestPieceBytes = size_t{8} << 10;
    static constexpr size_t kFailingPieceBytes = size_t{1} << 20;

private:
    // Sectors per request of a disk that has failed.
    int64_t FailingPieceSectors(uint32_t sectorSize) const;
    // The first known unreadable sector in [first, end), or `end`.
    int64_t NextKnown(int64_t first, int64_t end) const;
    void Remember(int64_t sector);
    // The medium has no sector from `sector` on.
    void MediumEndsBy(int64_t sector);

    mutable std::mutex lock_;
    std::set<int64_t> sectors_;
    std::atomic<int64_t> mediumEnd_{INT64_MAX};
    std::atomic<bool> failing_{false};
    std::atomic<int64_t> sectorsAsked_{0};
};
