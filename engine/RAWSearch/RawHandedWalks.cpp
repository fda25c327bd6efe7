// The raw search's size walks over files its stream left to their analysers'
// walks, run on the check threads while the walk goes on: each reads the
// file's sectors where the look-back ring holds them, and its answer is taken
// when the file's turn to be sized comes, as the walk over the ring would
// have answered then.

#include <algorithm>
#include <memory>
#include <utility>

#include "HeldSectorsDevice.h"
#include "RAWSearchController.h"
#include "RawFileBuffer.h"

void CRAWSearchController::HandOverWalks() {
    if (!checks_.HasThreads() || device_ == nullptr)
        return;
    const int64_t total = device_->GetTotalSectors();
    for (CRawFileInfo* record : pending_) {
        const uint64_t reach = record->WalkReach();
        if (reach == 0 || record->analyser == nullptr || handedWalks_.count(record) != 0)
            continue;
        // The walk reads a window of sectors at a time: the one holding its
        // last byte may run a window past it.
        const int64_t windows = 2 * int64_t{RawFileBuffer::kWindowSectors + 1};
        const int64_t needed = std::min<int64_t>(
            total, record->startSector + static_cast<int64_t>(reach / sectorSize_) + 1 + windows);
        if (needed > walkedTo_)
            continue;
        std::vector<CBufferStorageDevice::HeldPiece> pieces = ring_.HeldFrom(record->startSector);
        HandedWalk& walk = handedWalks_[record];
        if (pieces.empty() || pieces.back().first + pieces.back().count < needed)
            continue;  // walked here, over the ring and the device
        auto answer = std::make_shared<WalkAnswer>();
        answer->sized = *record;
        auto held = std::make_shared<CHeldSectorsDevice>(std::move(pieces), sectorSize_, total);
        walk.check = checks_.Add([answer, held, analyser = record->analyser] {
            try {
                analyser->GetRawFileSize(answer->sized, held.get());
                answer->usable = !held->ReadPastHeld();
            } catch (...) {
                // Walked again here, where it throws as it would have.
            }
        });
        walk.answer = std::move(answer);
    }
}

void CRAWSearchController::SettleWalksBefore(int64_t sector) {
    for (const auto& [record, walk] : handedWalks_) {
        if (walk.answer && record->startSector < sector)
            checks_.Wait(walk.check);
    }
}

bool CRAWSearchController::TakeHandedWalk(CRawFileInfo* record) {
    const auto found = handedWalks_.find(record);
    if (found == handedWalks_.end())
        return false;
    const HandedWalk walk = std::move(found->second);
    handedWalks_.erase(found);
    if (!walk.answer)
        return false;
    checks_.Wait(walk.check);
    if (!walk.answer->usable)
        return false;
    static_cast<CRawFileInfo&>(*record) = walk.answer->sized;
    return true;
}

void CRAWSearchController::DropHandedWalks() {
    for (const auto& [record, walk] : handedWalks_) {
        if (walk.answer)
            checks_.Wait(walk.check);
    }
    handedWalks_.clear();
}
