#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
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

// How many of a phase's three searchers (the listing one and two others) walk
// a block side by side, for the processors the scan may run on: the scan's own
// thread takes one processor, a helper each of the rest.
struct SideBySideCase {
    size_t processors;
    int sideBySide;
};

class BlockWalkersSideBySide : public testing::TestWithParam<SideBySideCase> {};

TEST_P(BlockWalkersSideBySide,
       ThePhaseWalksOnAsManyThreadsAsTheProcessorsAllowTheListingOneOnTheCallers) {
    const SideBySideCase c = GetParam();
    std::vector<std::string> journal;
    Meeting meeting(c.sideBySide);
    std::mutex lock;
    std::vector<bool> met;
    std::set<std::thread::id> threads;
    std::thread::id listingThread;
    auto arrive = [&] {
        const bool all = meeting.Arrive();
        std::lock_guard<std::mutex> guard(lock);
        met.push_back(all);
        threads.insert(std::this_thread::get_id());
    };
    SteppingSearcher first(journal, arrive);
    SteppingSearcher second(journal, arrive);
    SteppingSearcher listing(journal, [&] {
        listingThread = std::this_thread::get_id();
        arrive();
    });
    const std::vector<SearcherPhase> phases = {{&listing, {&first, &second}}};
    CBlockWalkers walkers(phases, c.processors);
    walkers.Walk(phases[0], 0, 8);
    EXPECT_EQ(met, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(threads.size(), static_cast<size_t>(c.sideBySide));
    EXPECT_EQ(listingThread, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Processors, BlockWalkersSideBySide,
                         testing::Values(SideBySideCase{1, 1}, SideBySideCase{2, 2},
                                         SideBySideCase{3, 3}, SideBySideCase{8, 3}));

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
