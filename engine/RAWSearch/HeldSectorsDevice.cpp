/*
 * Serves sector reads from held pieces of memory without touching a real device. ReadSector copies
 * across adjoining pieces and records any request outside them, while LastingSectors hands out a
 * pointer only within a single piece. Both find their starting piece through PieceHolding's binary
 * search.
 */
#include "HeldSectorsDevice.h"

#include <algorithm>
#include <cstring>

bool CHeldSectorsDevice::ReadSector(void* buffer, int64_t first, int64_t count) {
    if (buffer == nullptr || count <= 0)
        return false;
    const int64_t end = first + count;
    if (pieces_.empty() || first < pieces_.front().first ||
        end > pieces_.back().first + pieces_.back().count) {
        readPastHeld_ = true;
        return false;
    }
    // The pieces adjoin: the first holding `first` and those after it hold the rest.
    auto piece = PieceHolding(first);
    auto* target = static_cast<uint8_t*>(buffer);
    // Example: with pieces at 10 (4 sectors) and 14 (8 sectors), reading 5 sectors from 12 copies
    // 2 from the first piece's third sector, then 3 from the second piece.
    for (int64_t sector = first; sector < end; ++piece) {
        const int64_t take = std::min(end, piece->first + piece->count) - sector;
        std::memcpy(target, piece->bytes + static_cast<size_t>(sector - piece->first) * sectorSize_,
                    static_cast<size_t>(take) * sectorSize_);
        target += static_cast<size_t>(take) * sectorSize_;
        sector += take;
    }
    return true;
}

const uint8_t* CHeldSectorsDevice::LastingSectors(int64_t first, int64_t count) {
    if (count <= 0 || pieces_.empty() || first < pieces_.front().first)
        return nullptr;
    const auto piece = PieceHolding(first);
    // A span crossing into the next piece gets null, and unlike ReadSector this does not set
    // readPastHeld_.
    if (first + count > piece->first + piece->count)
        return nullptr;
    return piece->bytes + static_cast<size_t>(first - piece->first) * sectorSize_;
}

// upper_bound finds the first piece starting after `sector`, and the one before it holds it;
// stepping back is valid only when `sector` is at or past the first piece's start.
CHeldSectorsDevice::Pieces::const_iterator CHeldSectorsDevice::PieceHolding(int64_t sector) const {
    auto piece = std::upper_bound(
        pieces_.begin(), pieces_.end(), sector,
        [](int64_t at, const CBufferStorageDevice::HeldPiece& held) { return at < held.first; });
    return --piece;
}
