#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "UsableProcessors.h"

namespace {

// A thread narrowed to one processor counts one; the mask, not the machine,
// is what counts.
TEST(UsableProcessors, FollowsTheAffinityMask) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    EXPECT_EQ(UsableProcessors(), static_cast<size_t>(CPU_COUNT(&allowed)));

    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    size_t narrowed = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof(one), &one) == 0)
            narrowed = UsableProcessors();
    }).join();
    EXPECT_EQ(narrowed, 1u);
}

}  // namespace
