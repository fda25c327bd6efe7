#pragma once

#include <cstddef>
#include <cstdint>

// Damage lays whole sectors: a run of a sector's length of zeros inside data
// whose structure cannot show it tells where one was laid.
inline bool HasSectorOfZeros(const uint8_t* from, const uint8_t* to) {
    constexpr size_t kSector = 512;
    size_t run = 0;
    for (const uint8_t* q = from; q < to; ++q) {
        run = *q == 0 ? run + 1 : 0;
        if (run == kSector)
            return true;
    }
    return false;
}
