#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BlockWalkers.h"
#include "ControllerFakes.h"

namespace {

using harbex::test::JournalingBlockSearcher;

// A searcher whose block analysis is the given step.
class SteppingSearcher : public JournalingBlockSearcher {
public:
    SteppingSearcher(std::vector<std::string>& journal, std::function<void()> step)
        : JournalingBlockSearcher(SEARCHER_FAT, journal), step_(std::move(step)) {}
    void AnalyzeBlock(long long, long long) override { step_(); }

private:
    std::function<void()> step_;
};

// Holds each arrival until `expected` have arrived or a while has passed;
// tells whether they all met.
class Meeting {
public:
    explicit Meeting(int expected) : expected_(expected) {}
    bool Arrive() {
        std::unique_lock<std::mutex> lock(lock_);
        ++arrived_;
        met_.notify_all();
        return met_.wait_for(lock, std::chrono::seconds(10),
                             [this] { return arrived_ >= expected_; });
    }

private:
    std::mutex lock_;
    std::condition_variable met_;
    int arrived_ = 0;
    const int expected_;
};

TEST(BlockWalkers, ThePhaseWalksSideBySideAndTheListingSearcherOnTheCallersThread) {
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: the searchers walk one after the other";
    std::vector<std::string> journal;
    Meeting meeting(3);
    std::mutex lock;
    std::vector<bool> met;
    std::thread::id listingThread;
    auto arrive = [&] {
        const bool all = meeting.Arrive();
        std::lock_guard<std::mutex> guard(lock);
        met.push_back(all);
    };
    SteppingSearcher first(journal, arrive);
    SteppingSearcher second(journal, arrive);
    SteppingSearcher listing(journal, [&] {
        listingThread = std::this_thread::get_id();
        arrive();
    });
    const std::vector<SearcherPhase> phases = {{&listing, {&first, &second}}};
    CBlockWalkers walkers(phases);
    walkers.Walk(phases[0], 0, 8);
    EXPECT_EQ(met, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(listingThread, std::this_thread::get_id());
}

TEST(BlockWalkers, EverySearcherOfEveryPhaseAnalysesEachBlock) {
    std::vector<std::string> journal;
    std::mutex lock;
    std::vector<std::string> walked;
    auto noting = [&](const std::string& name) {
        return [&, name] {
            std::lock_guard<std::mutex> guard(lock);
            walked.push_back(name);
        };
    };
    SteppingSearcher a(journal, noting("a")), b(journal, noting("b")), c(journal, noting("c"));
    SteppingSearcher d(journal, noting("d"));
    const std::vector<SearcherPhase> phases = {{nullptr, {&a, &b, &c}}, {&d, {}}};
    CBlockWalkers walkers(phases);
    for (int block = 0; block < 50; ++block) {
        for (const SearcherPhase& phase : phases)
            walkers.Walk(phase, block * 8, 8);
        ASSERT_EQ(walked.size(), 4u);
        // The next phase starts only once the one before has ended.
        EXPECT_EQ(walked.back(), "d");
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, (std::vector<std::string>{"a", "b", "c", "d"}));
        walked.clear();
    }
}

TEST(BlockWalkers, WhatASearcherThrowsReachesTheCallerOnceThePhaseHasEnded) {
    std::vector<std::string> journal;
    int walkedBeside = 0;
    SteppingSearcher failing(journal, [] { throw std::runtime_error("unreadable"); });
    SteppingSearcher beside(journal, [&] { ++walkedBeside; });
    SteppingSearcher listing(journal, [] {});
    const std::vector<SearcherPhase> phases = {{&listing, {&failing, &beside}}};
    CBlockWalkers walkers(phases);
    EXPECT_THROW(walkers.Walk(phases[0], 0, 8), std::runtime_error);
    EXPECT_EQ(walkedBeside, 1);
    // The walkers still serve the next block.
    EXPECT_THROW(walkers.Walk(phases[0], 8, 8), std::runtime_error);
    EXPECT_EQ(walkedBeside, 2);
}

}  // namespace
