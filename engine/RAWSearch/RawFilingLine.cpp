// The raw search's filing while checks of content run beside its walk: the
// steps that follow a check wait in line, block by block, and are taken as
// they would have been had the check answered at once.

#include "RAWSearchController.h"

#include <algorithm>
#include <exception>
#include <utility>

bool CRAWSearchController::Takes(const CRawFileInfo& record, uint64_t bytes) {
    // A check reads its file where the ring holds it, which the ring keeps
    // only while it walks the blocks whose filing waits and one more: a file
    // spanning more of its blocks than are left is checked at once.
    const uint64_t keptBytes = uint64_t(kHeldRingBlocks - kMostWaitingBlocks - 3) *
                               uint64_t(sectorsPerBlock_) * sectorSize_;
    // A record whose type has no category stays open where it is sized:
    // it waits for no check.
    if (bytes < kLeastHandedBytes || bytes > keptBytes ||
        GetFileManager(record.fileType) == nullptr)
        return false;
    // The checks that have run hold no bytes, though their filing may still
    // wait in line behind a walk.
    if (handedBytes_ + bytes > kMostHandedBytes)
        ForgetAnsweredBytes();
    return handedBytes_ + bytes <= kMostHandedBytes;
}

void CRAWSearchController::HandOver(CRawFileInfo& record, uint64_t bytes,
                                    std::function<void()> check, std::function<void()> finish) {
    FilingStep step;
    step.record = &record;
    step.start = record.startSector;
    step.checked = true;
    step.check = checks_.Add(std::move(check));
    step.finish = std::move(finish);
    step.handedBytes = bytes;
    WalkedBlockFiling().steps.push_back(std::move(step));
    handedBytes_ += bytes;
    handedOver_ = &record;
    CountWaiting(&record, 1);
}

CRAWSearchController::WaitingBlock& CRAWSearchController::WalkedBlockFiling() {
    if (waiting_.empty() || waiting_.back().walked)
        waiting_.emplace_back();
    return waiting_.back();
}

bool CRAWSearchController::KeepInOrder(CRawFileInfo* record) {
    if (waiting_.empty())
        return Keep(record);
    if (GetFileManager(record->fileType) == nullptr)
        return false;
    FilingStep step;
    step.record = record;
    WalkedBlockFiling().steps.push_back(std::move(step));
    CountWaiting(record, 1);
    return true;
}

void CRAWSearchController::AddUnsized(const CRawFileInfo* record) {
    if (waiting_.empty()) {
        unsized_.insert(record->startSector);
        return;
    }
    FilingStep step;
    step.kind = FilingStep::kUnsized;
    step.start = record->startSector;
    WalkedBlockFiling().steps.push_back(std::move(step));
}

void CRAWSearchController::DropUnsized(int64_t start) {
    if (!waiting_.empty()) {
        FilingStep step;
        step.kind = FilingStep::kSized;
        step.start = start;
        WalkedBlockFiling().steps.push_back(std::move(step));
        return;
    }
    EraseUnsized(start);
}

void CRAWSearchController::EraseUnsized(int64_t start) {
    if (const auto found = unsized_.find(start); found != unsized_.end())
        unsized_.erase(found);
}

void CRAWSearchController::EndBlock(int64_t walkedTo) {
    if (waiting_.empty()) {
        scannedTo_ = walkedTo;
        ReleaseHeld();
        return;
    }
    WaitingBlock& block = WalkedBlockFiling();
    block.walked = true;
    block.scannedTo = walkedTo;
    // Every file this or an earlier waiting block may file is held now or
    // kept by a step in line: what the file systems say of it now is what
    // they said when the block was walked.
    const auto note = [this, &block](const CRawFileInfo* record) {
        const int64_t start = record->startSector;
        block.listings[start] = {laterListing_ == nullptr || laterListing_->MayBeListedLater(start),
                                 IsKnownFileNow(start)};
    };
    std::for_each(held_.begin(), held_.end(), note);
    for (const WaitingBlock& waiting : waiting_) {
        for (const FilingStep& step : waiting.steps) {
            if (step.kind == FilingStep::kKeep)
                note(step.record);
        }
    }
    FileWaitingBlocks(false);
}

bool CRAWSearchController::ChecksAnswered(const WaitingBlock& block) {
    return std::all_of(block.steps.begin(), block.steps.end(), [this](const FilingStep& step) {
        return !step.checked || checks_.Done(step.check);
    });
}

void CRAWSearchController::ForgetAnsweredBytes() {
    for (WaitingBlock& block : waiting_) {
        for (FilingStep& step : block.steps) {
            if (step.handedBytes != 0 && checks_.Done(step.check)) {
                handedBytes_ -= step.handedBytes;
                step.handedBytes = 0;
            }
        }
    }
}

bool CRAWSearchController::WaitsOnTheRing(const WaitingBlock& block) {
    return std::any_of(block.steps.begin(), block.steps.end(), [this](const FilingStep& step) {
        return step.checked && step.readsRing && !checks_.Done(step.check);
    });
}

void CRAWSearchController::FileWaitingBlocks(bool all) {
    while (!waiting_.empty()) {
        WaitingBlock& block = waiting_.front();
        // A block still being walked waits; a walked one for its checks,
        // unless too many blocks wait: more where those checks are walks
        // over copies, which hold no bytes of the ring.
        if (!all && !block.walked)
            return;
        if (!all && !ChecksAnswered(block) &&
            (waiting_.size() <= kMostWaitingBlocks ||
             (waiting_.size() <= kMostBlocksBehindCopiedWalks && !WaitsOnTheRing(block))))
            return;
        WaitingBlock taken = std::move(block);
        waiting_.pop_front();
        for (const FilingStep& step : taken.steps)
            handedBytes_ -= step.handedBytes;
        FileBlock(taken);
    }
}

void CRAWSearchController::FileBlock(WaitingBlock& block) {
    filing_ = block.walked ? &block : nullptr;
    std::exception_ptr failure;
    for (FilingStep& step : block.steps) {
        switch (step.kind) {
            case FilingStep::kUnsized:
                unsized_.insert(step.start);
                continue;
            case FilingStep::kSized:
                EraseUnsized(step.start);
                continue;
            case FilingStep::kKeep:
                break;
        }
        CRawFileInfo* record = std::exchange(step.record, nullptr);
        CountWaiting(record, -1);
        if (step.checked) {
            try {
                checks_.Wait(step.check);
            } catch (...) {
                // The search fails as it would have had the check run at once.
                if (!failure)
                    failure = std::current_exception();
                delete record;
                continue;
            }
            step.finish();
            if (record->size <= 0) {
                delete record;
                continue;
            }
        }
        if (!Keep(record))
            delete record;
    }
    if (block.walked) {
        scannedTo_ = block.scannedTo;
        ReleaseHeld();
    }
    filing_ = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

bool CRAWSearchController::MayBeListedLater(int64_t startSector) const {
    if (filing_ != nullptr) {
        const auto found = filing_->listings.find(startSector);
        if (found != filing_->listings.end())
            return found->second.mayBeListedLater;
    }
    return laterListing_ == nullptr || laterListing_->MayBeListedLater(startSector);
}

bool CRAWSearchController::IsKnownFile(int64_t startSector) const {
    if (filing_ != nullptr) {
        const auto found = filing_->listings.find(startSector);
        if (found != filing_->listings.end())
            return found->second.known;
    }
    return IsKnownFileNow(startSector);
}
