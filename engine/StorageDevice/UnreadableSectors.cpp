#include "UnreadableSectors.h"

#include <cstring>

size_t CUnreadableSectors::Read(const RunRead& read, uint32_t sectorSize, uint8_t* buffer,
                                int64_t first, int64_t count, std::vector<int64_t>& unreadable) {
    unreadable.clear();
    size_t found = 0;
    auto at = [&](int64_t sector) {
        return buffer + static_cast<size_t>(sector - first) * sectorSize;
    };
    auto lost = [&](int64_t sector, bool known) {
        std::memset(at(sector), 0, sectorSize);
        unreadable.push_back(sector);
        if (!known) {
            Remember(sector);
            ++found;
        }
    };
    const int64_t end = first + count;
    for (int64_t sector = first; sector < end;) {
        const int64_t runEnd = NextKnown(sector, end);
        if (runEnd == sector) {
            lost(sector, true);
            ++sector;
            continue;
        }
        // One try of the whole run; when it fails, each of its sectors alone,
        // so that an unreadable sector is asked for at most twice.
        if (!read(at(sector), sector, runEnd - sector)) {
            for (int64_t one = sector; one < runEnd; ++one) {
                if (runEnd - sector == 1 || !read(at(one), one, 1))
                    lost(one, false);
            }
        }
        sector = runEnd;
    }
    return found;
}

bool CUnreadableSectors::Contains(int64_t sector) const {
    std::lock_guard<std::mutex> guard(lock_);
    return sectors_.count(sector) != 0;
}

size_t CUnreadableSectors::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sectors_.size();
}

int64_t CUnreadableSectors::NextKnown(int64_t first, int64_t end) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto next = sectors_.lower_bound(first);
    return next == sectors_.end() || *next >= end ? end : *next;
}

void CUnreadableSectors::Remember(int64_t sector) {
    std::lock_guard<std::mutex> guard(lock_);
    if (sectors_.size() < kMostRemembered)
        sectors_.insert(sector);
}
