#include "UnreadableSectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

size_t CUnreadableSectors::Read(const RunsRead& read, uint32_t sectorSize, uint8_t* buffer,
                                int64_t first, int64_t count, std::vector<int64_t>& unreadable,
                                RESULT_CODE& failure) {
    unreadable.clear();
    failure = kResultSuccess;
    size_t found = 0;
    auto at = [&](int64_t sector) {
        return buffer + static_cast<size_t>(sector - first) * sectorSize;
    };
    enum class Loss { kKnown, kBad, kPastEnd };
    auto lost = [&](int64_t sector, Loss loss) {
        std::memset(at(sector), 0, sectorSize);
        unreadable.push_back(sector);
        if (loss == Loss::kKnown)
            return;
        ++found;
        if (loss == Loss::kPastEnd) {
            MediumEndsBy(sector);
            return;
        }
        Remember(sector);
        failing_ = true;
    };
    // Why the first sector found unreadable could not be read.
    auto noteFailure = [&](const SectorRun& run) {
        if (IsSuccess(failure))
            failure = run.result;
    };

    const int64_t pieceSectors =
        failing_ ? FailingPieceSectors(sectorSize)
                 : std::max<int64_t>(1, static_cast<int64_t>(kMostPieceBytes / sectorSize));
    sectorsAsked_ += count;
    std::vector<SectorRun> pieces;
    const int64_t end = first + count;
    for (int64_t sector = first; sector < end;) {
        const int64_t runEnd = NextKnown(sector, end);
        if (runEnd == sector) {
            if (IsSuccess(failure) && sector >= mediumEnd_)
                failure = ENGINE_FAILURE(kModuleStorageDevice, kResultShortRead);
            lost(sector, Loss::kKnown);
            ++sector;
            continue;
        }
        while (sector < runEnd) {
            SectorRun piece;
            piece.buffer = at(sector);
            piece.first = sector;
            piece.count = std::min(pieceSectors, runEnd - sector);
            pieces.push_back(piece);
            sector += piece.count;
        }
    }
    read(pieces);

    std::vector<SectorRun> alone;
    for (const SectorRun& piece : pieces) {
        if (piece.readWhole >= piece.count)
            continue;
        const int64_t stopped = piece.first + std::max<int64_t>(piece.readWhole, 0);
        if (piece.pastEnd || piece.count == 1) {
            noteFailure(piece);
            for (int64_t sector = stopped; sector < piece.first + piece.count; ++sector)
                lost(sector, piece.pastEnd ? Loss::kPastEnd : Loss::kBad);
            continue;
        }
        for (int64_t sector = stopped; sector < piece.first + piece.count; ++sector) {
            SectorRun one;
            one.buffer = at(sector);
            one.first = sector;
            one.count = 1;
            one.retry = true;
            alone.push_back(one);
        }
    }
    if (!alone.empty()) {
        read(alone);
        for (const SectorRun& one : alone) {
            if (one.readWhole < 1) {
                noteFailure(one);
                lost(one.first, one.pastEnd ? Loss::kPastEnd : Loss::kBad);
            }
        }
    }
    std::sort(unreadable.begin(), unreadable.end());
    return found;
}

// Each piece is one request, and each bad sector costs the sectors of its
// piece asked for alone: with S sectors read per bad sector found, pieces of
// P sectors cost S / P piece requests and P lone ones per bad sector, least
// at P = sqrt(3 S) as a piece, carrying data, costs about three lone sectors.
int64_t CUnreadableSectors::FailingPieceSectors(uint32_t sectorSize) const {
    const double perBad =
        static_cast<double>(sectorsAsked_) / static_cast<double>(std::max<size_t>(Count(), 1));
    const double best = std::sqrt(3 * perBad) * sectorSize;
    size_t bytes = kFewestPieceBytes;
    while (bytes < kFailingPieceBytes && 2 * bytes <= best)
        bytes *= 2;
    return std::max<int64_t>(1, static_cast<int64_t>(bytes / sectorSize));
}

void CUnreadableSectors::MarkUnreadable(int64_t sector) {
    Remember(sector);
    failing_ = true;
}

bool CUnreadableSectors::Contains(int64_t sector) const {
    std::lock_guard<std::mutex> guard(lock_);
    return sector >= mediumEnd_ || sectors_.count(sector) != 0;
}

size_t CUnreadableSectors::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sectors_.size();
}

int64_t CUnreadableSectors::NextKnown(int64_t first, int64_t end) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto next = sectors_.lower_bound(first);
    const int64_t bad = next == sectors_.end() || *next >= end ? end : *next;
    return std::min(bad, std::max(first, mediumEnd_.load()));
}

void CUnreadableSectors::MediumEndsBy(int64_t sector) {
    int64_t end = mediumEnd_;
    while (sector < end && !mediumEnd_.compare_exchange_weak(end, sector)) {
    }
}

void CUnreadableSectors::Remember(int64_t sector) {
    std::lock_guard<std::mutex> guard(lock_);
    if (sectors_.size() < kMostRemembered)
        sectors_.insert(sector);
}
