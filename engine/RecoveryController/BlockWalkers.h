#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "SearcherPhases.h"
#include "UsableProcessors.h"

// Helper threads that walk a block for some searchers of a phase while the
// scan's thread walks it for the rest. Made for one scan and gone with it.
class CBlockWalkers {
public:
    // Enough helpers for the widest phase, as far as the processors the scan
    // may run on go: the scan's own thread takes one of them.
    explicit CBlockWalkers(const std::vector<SearcherPhase>& phases,
                           size_t processors = UsableProcessors());
    ~CBlockWalkers();
    CBlockWalkers(const CBlockWalkers&) = delete;
    CBlockWalkers& operator=(const CBlockWalkers&) = delete;

    // Returns once every searcher of the phase has analysed the block; what
    // one of them threw is thrown here then.
    void Walk(const SearcherPhase& phase, long long first, long long count);

private:
    void Help();
    // Analyses the block for the next searcher not taken yet; called locked.
    void WalkNext(std::unique_lock<std::mutex>& lock);
    bool HasWork() const { return phase_ != nullptr && next_ < phase_->onAnyThread.size(); }

    std::mutex lock_;
    std::condition_variable work_;
    std::condition_variable done_;
    const SearcherPhase* phase_ = nullptr;
    long long first_ = 0;
    long long count_ = 0;
    size_t next_ = 0;
    size_t unfinished_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};
