// Where erased space ends a copy whose data no check covers: sectors that
// could not be read are unknown, never erased.

#include <gtest/gtest.h>

#include "ErasedTail.h"
#include "RawFileBuffer.h"
#include "RawTestSupport.h"

using namespace harbex::test;

TEST(ErasedTail, BeginsWhereZerosRunToTheEndAndNeverAtUnreadableSectors) {
    constexpr uint64_t kEnd = 64 * kSector;
    std::vector<uint8_t> bytes(kEnd, 0x5A);
    std::fill(bytes.begin() + 40 * kSector, bytes.end(), 0);
    struct Case {
        const char* name;
        std::set<int64_t> bad;
        uint64_t tail;
    } cases[] = {
        {"zeros", {}, 40 * kSector},
        {"unreadable sectors where the zeros lie", {40, 41, 42, 50, 63}, kEnd},
        {"a data sector unreadable before the zeros", {20}, kEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectorFailingDevice device(bytes, kSector);
        device.bad = c.bad;
        RawFileBuffer reader(&device, 0);
        EXPECT_EQ(ErasedTailFrom(reader, 0, kEnd), c.tail);
    }
}
