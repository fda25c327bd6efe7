#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Locks.h"

namespace {

// Entered twice by its owner, the section is held until it is left twice:
// another thread waiting to enter gets in only then.
TEST(Locks, SimpleCsCanBeEnteredAgainByItsOwnerAndIsHeldUntilLeftAsOften) {
    SimpleCs cs;
    std::atomic<bool> otherIn{false};
    std::thread other;
    {
        SimpleLock outer(&cs, "outer");
        {
            SimpleLock inner(&cs, "inner");
            other = std::thread([&] {
                SimpleLock waiting(&cs, "other");
                otherIn = true;
            });
        }
        // Left once of twice: the other thread must still be waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(otherIn);
    }
    other.join();
    EXPECT_TRUE(otherIn);
}

TEST(Locks, AutolockerSerialisesUpdates) {
    mutex_locker lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                autolocker<mutex_locker> hold(lock);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

}  // namespace
