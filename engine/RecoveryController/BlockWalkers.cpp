#include "BlockWalkers.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "FileSystemSearcher.h"

CBlockWalkers::CBlockWalkers(const std::vector<SearcherPhase>& phases, size_t processors) {
    size_t widest = 0;
    for (const SearcherPhase& phase : phases)
        widest = std::max(widest, phase.onAnyThread.size());
    // The scan's thread walks too, and the read-ahead has a thread of its own.
    const size_t helpers = std::min(widest, std::max<size_t>(processors, 1) - 1);
    for (size_t i = 0; i < helpers; ++i) {
        // Without a thread to spare the scan's own thread walks for the rest.
        try {
            helpers_.emplace_back(&CBlockWalkers::Help, this);
        } catch (const std::system_error&) {
            break;
        }
    }
}

CBlockWalkers::~CBlockWalkers() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void CBlockWalkers::Walk(const SearcherPhase& phase, long long first, long long count) {
    if (phase.onAnyThread.empty()) {
        if (phase.onScanThread != nullptr)
            phase.onScanThread->AnalyzeBlock(first, count);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        phase_ = &phase;
        first_ = first;
        count_ = count;
        next_ = 0;
        unfinished_ = phase.onAnyThread.size();
        failure_ = nullptr;
    }
    // The scan's thread takes what no helper is woken for.
    for (size_t i = 0; i < std::min(helpers_.size(), phase.onAnyThread.size()); ++i)
        work_.notify_one();
    std::exception_ptr ownFailure;
    if (phase.onScanThread != nullptr) {
        try {
            phase.onScanThread->AnalyzeBlock(first, count);
        } catch (...) {
            ownFailure = std::current_exception();
        }
    }
    std::unique_lock<std::mutex> lock(lock_);
    while (HasWork())
        WalkNext(lock);
    done_.wait(lock, [this] { return unfinished_ == 0; });
    phase_ = nullptr;
    if (ownFailure)
        std::rethrow_exception(ownFailure);
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void CBlockWalkers::Help() {
    std::unique_lock<std::mutex> lock(lock_);
    while (true) {
        work_.wait(lock, [this] { return stopping_ || HasWork(); });
        if (stopping_)
            return;
        WalkNext(lock);
    }
}

void CBlockWalkers::WalkNext(std::unique_lock<std::mutex>& lock) {
    ICompleteFileSystemSearchController* searcher = phase_->onAnyThread[next_++];
    const long long first = first_;
    const long long count = count_;
    lock.unlock();
    std::exception_ptr failure;
    try {
        searcher->AnalyzeBlock(first, count);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_)
        failure_ = failure;
    if (--unfinished_ == 0)
        done_.notify_all();
}
