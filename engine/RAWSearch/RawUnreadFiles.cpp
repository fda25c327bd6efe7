// The raw search's files over sectors that could not be read.

#include "RAWSearchController.h"

#include <algorithm>

void CRAWSearchController::CountUnreadable(CRawFileInfo* record) const {
    const UnreadableRuns& unread = ring_.Unreadable();
    if (unread.Empty() || record->size <= 0)
        return;
    const int64_t start = record->startSector;
    const int64_t end = EndSector(record);
    // An end nothing proved may be where the walk met zeros that were none.
    const bool after = !record->endProven;
    if (unread.FirstIn(start, after ? end + 1 : end) < 0)
        return;
    int64_t through = 0;
    if (unread.Holds(end - 1))
        through = unread.RunEnd(end - 1);
    else if (after && unread.Holds(end))
        through = unread.RunEnd(end);
    if (through == 0) {
        // The end holds, but no check could cover what those sectors held.
        record->dataUnchecked = true;
        return;
    }
    record->size = std::max(record->size, (through - start) * int64_t{sectorSize_});
    record->endProven = false;
    record->contentFails = false;
}
