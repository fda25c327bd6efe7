#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

// The sectors of one device that could not be read, kept for as long as the
// device object lives, so that a failing disk is never asked for one twice
// (each failed read may take seconds and wears the disk further).
class CUnreadableSectors {
public:
    // Reads `count` whole sectors from `first` sector by sector as the disk
    // allows: `read` is the device's own read of a run of sectors. A failed
    // run is read again one sector at a time, so every sector that reads is
    // kept; the others are zeros in `buffer` and listed in `unreadable` in
    // order. Sectors already known to be unreadable are not read again.
    // Answers how many unreadable sectors were found by this call.
    using RunRead = std::function<bool(uint8_t* buffer, int64_t first, int64_t count)>;
    size_t Read(const RunRead& read, uint32_t sectorSize, uint8_t* buffer, int64_t first,
                int64_t count, std::vector<int64_t>& unreadable);

    bool Contains(int64_t sector) const;
    size_t Count() const;

    // Beyond this many sectors no more are remembered (they are still
    // reported), so that a dead disk cannot take all memory.
    static constexpr size_t kMostRemembered = size_t{1} << 20;

private:
    // The first known unreadable sector in [first, end), or `end`.
    int64_t NextKnown(int64_t first, int64_t end) const;
    void Remember(int64_t sector);

    mutable std::mutex lock_;
    std::set<int64_t> sectors_;
};
