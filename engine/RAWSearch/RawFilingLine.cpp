// The raw search's filing while checks of content run beside its walk: the
// steps that follow a check wait in line, block by block, and are taken as
// they would have been had the check answered at once.

#include "RAWSearchController.h"

#include <algorithm>
#include <exception>
#include <utility>

bool CRAWSearchController::Takes(const CRawFileInfo& record, uint64_t bytes) {
    // A check reads its file where the ring holds it, and the walk waits for
    // it before the ring drops the file's first block: a file spanning more
    // than the blocks a file is sized over is checked at once rather than
    // holding up the walk as soon as it is handed over. A record whose type
    // has no category stays open where it is sized: it waits for no check.
    const uint64_t keptBytes = uint64_t(kRingBlocks) * uint64_t(sectorsPerBlock_) * sectorSize_;
    return bytes >= kLeastHandedBytes && bytes <= keptBytes &&
           GetFileManager(record.fileType) != nullptr;
}

void CRAWSearchController::HandOver(CRawFileInfo& record, uint64_t /*bytes*/,
                                    std::function<void()> check, std::function<void()> finish) {
    FilingStep step;
    step.record = &record;
    step.start = record.startSector;
    step.checked = true;
    step.check = checks_.Add(std::move(check));
    step.finish = std::move(finish);
    WalkedBlockFiling().steps.push_back(std::move(step));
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

void CRAWSearchController::FileWaitingBlocks(bool all) {
    while (!waiting_.empty()) {
        WaitingBlock& block = waiting_.front();
        // A block still being walked waits; a walked one for its checks,
        // unless too many blocks wait.
        if (!all && !block.walked)
            return;
        if (!all && !ChecksAnswered(block) && waiting_.size() <= kMostWaitingBlocks)
            return;
        WaitingBlock taken = std::move(block);
        waiting_.pop_front();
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
            if (!step.finished)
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
