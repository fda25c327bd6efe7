// The raw search's size walks over files its stream left to their analysers'
// walks, run on the check threads while the walk goes on: each reads the
// file's sectors where the look-back ring holds them, or a copy of them where
// the walk costs far more than the copy (within a bound), and its answer is
// taken when the file's turn to be sized comes, as the walk over the ring
// would have answered then; a walk still running then is waited for in the
// filing line, as a check handed over is, and the search walks on meanwhile.
// A walk over a copy holds up neither the ring nor, within bounds, the filing
// of what follows.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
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
        // Only over the blocks the file is sized over: the ring's older
        // blocks are there for the walks already handed over to run on.
        if (record->startSector < ring_.NewestBlocksStart(kRingBlocks))
            continue;
        std::vector<CBufferStorageDevice::HeldPiece> pieces = ring_.HeldFrom(record->startSector);
        HandedWalk& walk = handedWalks_[record];
        if (pieces.empty() || pieces.back().first + pieces.back().count < needed)
            continue;  // walked here, over the ring and the device
        auto answer = std::make_shared<WalkAnswer>();
        answer->sized = record->CopyForWalk();
        std::shared_ptr<uint8_t[]> copy;
        if (record->WalkWorthACopy())
            copy = CopyHeld(pieces, needed, walk.copiedBytes);
        if (copy)
            pieces = {{record->startSector, needed - record->startSector, copy.get()}};
        auto held = std::make_shared<CHeldSectorsDevice>(std::move(pieces), sectorSize_, total);
        auto walkIt = [answer, held, copy, analyser = record->analyser] {
            try {
                analyser->GetRawFileSize(*answer->sized, held.get());
                answer->usable = !held->ReadPastHeld();
            } catch (...) {
                // Walked again here, where it throws as it would have.
            }
        };
        // A walk worth a copy costs far more than the checks in line: begun
        // first, it runs beside them rather than after them.
        walk.check =
            checks_.Add(std::move(walkIt), record->WalkWorthACopy() ? CheckWorkers::Place::kFirst
                                                                    : CheckWorkers::Place::kLast);
        walk.answer = std::move(answer);
    }
}

std::shared_ptr<uint8_t[]> CRAWSearchController::CopyHeld(
    const std::vector<CBufferStorageDevice::HeldPiece>& pieces, int64_t end, uint64_t& copied) {
    const int64_t first = pieces.front().first;
    const uint64_t bytes = static_cast<uint64_t>(end - first) * sectorSize_;
    if (copiedWalkBytes_ + bytes > kMostCopiedWalkBytes)
        return nullptr;
    std::shared_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes]);
    if (!copy)
        return nullptr;
    for (const CBufferStorageDevice::HeldPiece& piece : pieces) {
        const int64_t count = std::min(end, piece.first + piece.count) - piece.first;
        if (count <= 0)
            break;
        std::memcpy(copy.get() + static_cast<size_t>(piece.first - first) * sectorSize_,
                    piece.bytes, static_cast<size_t>(count) * sectorSize_);
    }
    copied = bytes;
    copiedWalkBytes_ += bytes;
    return copy;
}

void CRAWSearchController::SettleWalksBefore(int64_t sector) {
    for (const auto& [record, walk] : handedWalks_) {
        if (walk.answer && walk.copiedBytes == 0 && record->startSector < sector)
            checks_.Wait(walk.check);
    }
    // And the checks in line, walks handed over among them. Their answers
    // are taken now: a walk that read past the sectors held for it is made
    // again over the ring, which still holds the file's first block.
    for (WaitingBlock& block : waiting_) {
        for (FilingStep& step : block.steps) {
            if (!step.checked || !step.readsRing || step.start >= sector)
                continue;
            checks_.Wait(step.check);
            step.finish();
            step.finished = true;
            step.readsRing = false;
        }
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
    copiedWalkBytes_ -= walk.copiedBytes;
    if (!walk.answer->usable)
        return false;
    static_cast<CRawFileInfo&>(*record) = *walk.answer->sized;
    return true;
}

bool CRAWSearchController::KeepBehindHandedWalk(CRawFileInfo* record) {
    const auto found = handedWalks_.find(record);
    if (found == handedWalks_.end() || !found->second.answer || checks_.Done(found->second.check) ||
        GetFileManager(record->fileType) == nullptr)
        return false;
    HandedWalk walk = std::move(found->second);
    handedWalks_.erase(found);
    FilingStep step;
    step.record = record;
    step.start = record->startSector;
    step.checked = true;
    step.readsRing = walk.copiedBytes == 0;
    step.check = walk.check;
    step.finish = [this, record, answer = std::move(walk.answer), copied = walk.copiedBytes] {
        copiedWalkBytes_ -= copied;
        if (answer->usable) {
            static_cast<CRawFileInfo&>(*record) = *answer->sized;
            return;
        }
        // Walked here, over the ring and the device, as it would have been
        // when its turn came.
        try {
            if (record->analyser != nullptr)
                record->analyser->GetRawFileSize(*record, &ring_);
        } catch (...) {
            // A walk that throws leaves the record unsized.
        }
    };
    WalkedBlockFiling().steps.push_back(std::move(step));
    CountWaiting(record, 1);
    return true;
}

void CRAWSearchController::DropHandedWalks() {
    for (const auto& [record, walk] : handedWalks_) {
        if (walk.answer)
            checks_.Wait(walk.check);
        copiedWalkBytes_ -= walk.copiedBytes;
    }
    handedWalks_.clear();
}
