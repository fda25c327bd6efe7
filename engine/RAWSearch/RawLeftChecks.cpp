// The raw search's records whose content checks were left out, a file system
// being likely to list an existing file at their starts: when they may stand
// so, and how their checks run where their verdicts come to matter.

#include <algorithm>

#include "RAWSearchController.h"

bool CRAWSearchController::MayLeaveCheck(const CRawFileInfo& record) {
    return laterListing_ != nullptr && laterListing_->MayBeListedAsExisting(record.startSector);
}

bool CRAWSearchController::MayStandUnchecked(const CRawFileInfo& record) const {
    const int64_t start = record.startSector;
    const int64_t end = EndSector(&record);
    if (ending_) {
        // Filed at once: only as a known file's, which no file sized after
        // it and starting before it reads.
        if (!IsKnownFile(start) || (!unsized_.empty() && *unsized_.begin() < start))
            return false;
    } else if (!MayBeListedLater(start)) {
        return false;
    }
    // A whole file held back around its start is settled against it now.
    const int64_t sectorSize = sectorSize_;
    if (std::any_of(held_.begin(), held_.end(), [&](const CRawFileInfo* outer) {
            return outer->startSector < start &&
                   (start - outer->startSector) * sectorSize < outer->size;
        })) {
        return false;
    }
    // Nor may it be cut by, or hold back for, a file starting inside it.
    const auto proven = provenStarts_.upper_bound(start);
    if (proven != provenStarts_.end() && proven->first < end)
        return false;
    const auto unsized = unsized_.upper_bound(start);
    return unsized == unsized_.end() || *unsized >= end;
}

void CRAWSearchController::SettleLeftCheck(CRawFileInfo* record) {
    record->SettleLeftCheck(&ring_);
    record->leftCheckBytes = 0;
    // Kept as whole while unchecked, it counts as proven only where it is.
    if (leftUnchecked_.erase(record->startSector) == 0)
        return;
    const auto proven = provenStarts_.find(record->startSector);
    if (proven == provenStarts_.end())
        return;
    if (record->size > 0 && record->endProven)
        proven->second = record->size;
    else
        provenStarts_.erase(proven);
}

void CRAWSearchController::FileWhereChecksFail(CRawFileInfo* record) {
    if (record->leftCheckBytes != 0 && !IsKnownFile(record->startSector))
        SettleLeftCheck(record);
    if (record->leftCheckBytes == 0 && record->size > 0 && !record->endProven)
        List(record);
}

void CRAWSearchController::DeliverLeftUnchecked(CRawFileInfo* record) {
    if (record->leftCheckBytes != 0 && !IsKnownFile(record->startSector))
        SettleLeftCheck(record);
    const bool twice = enteredTwice_.count(record) != 0;
    if (!twice || (record->leftCheckBytes == 0 && record->size > 0 && record->endProven)) {
        // Filed here: where it was also entered marks nothing now.
        if (twice) {
            for (SizedEntry& entry : sized_) {
                if (entry.record == record && entry.whereChecksFail)
                    entry.record = nullptr;
            }
            enteredTwice_.erase(record);
        }
        ForgetLeftUnchecked(record);
        if (record->leftCheckBytes == 0 && record->size > 0)
            File(record);
        else
            delete record;
        return;
    }
    // Filed, if at all, where it was entered had its check failed.
    if (ending_) {
        enteredTwice_.erase(record);
        ForgetLeftUnchecked(record);
        delete record;
        return;
    }
    sized_.push_back({record, false});
    CountWaiting(record, 1);
}

void CRAWSearchController::ForgetLeftUnchecked(CRawFileInfo* record) {
    const auto left = leftUnchecked_.find(record->startSector);
    if (left == leftUnchecked_.end() || left->second != record)
        return;
    // A file sized later that starts before it may still be settled against it.
    if (record->leftCheckBytes != 0 && !unsized_.empty() &&
        *unsized_.begin() < record->startSector) {
        SettleLeftCheck(record);
        return;
    }
    leftUnchecked_.erase(left);
}
