// Allocation map bytes set against the clusters the records hold, in both
// bit orders.

#include <gtest/gtest.h>

#include "MapAgainstRecords.h"

// Clusters 3 to 10 held, of a volume of 13 clusters in a map of two bytes.
TEST(MapAgainstRecords, ContradictionsInEitherDirectionAndBitOrder) {
    const struct {
        const char* what;
        MapBitOrder order;
        std::vector<uint8_t> map;
        bool everyHolderKnown;
        bool contradicts;
    } cases[] = {
        {"as held, lowest first", MapBitOrder::kLowestFirst, {0xF8, 0x07}, true, false},
        {"as held, highest first", MapBitOrder::kHighestFirst, {0x1F, 0xE0}, true, false},
        {"held marked free", MapBitOrder::kLowestFirst, {0xF8, 0x03}, false, true},
        {"in use, no holder", MapBitOrder::kLowestFirst, {0xF9, 0x07}, true, true},
        {"in use, a holder unread", MapBitOrder::kLowestFirst, {0xF9, 0x07}, false, false},
        {"in use past the volume", MapBitOrder::kLowestFirst, {0xF8, 0xE7}, true, false},
        {"in use past the volume, highest first",
         MapBitOrder::kHighestFirst,
         {0x1F, 0xE7},
         true,
         false},
        {"in use at the last cluster", MapBitOrder::kHighestFirst, {0x1F, 0xE8}, true, true},
        {"the other order's bits", MapBitOrder::kHighestFirst, {0xF8, 0x07}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeldClusters held(16, c.order);
        held.Hold(3, 8);
        held.Hold(20, 4);  // past the map: left out
        EXPECT_TRUE(held.Holds(3) && held.Holds(10) && !held.Holds(2) && !held.Holds(11));
        EXPECT_EQ(MapContradictsRecords(c.map.data(), 0, 2, held, 13, c.everyHolderKnown),
                  c.contradicts);
    }
}

// Only the bytes asked of are compared.
TEST(MapAgainstRecords, ComparesOnlyTheBytesAskedOf) {
    HeldClusters held(24, MapBitOrder::kLowestFirst);
    held.Hold(0, 8);
    const std::vector<uint8_t> map = {0x00, 0x00, 0xFF};
    EXPECT_TRUE(MapContradictsRecords(map.data(), 0, 1, held, 24, true));
    EXPECT_FALSE(MapContradictsRecords(map.data() + 1, 1, 1, held, 24, true));
    EXPECT_TRUE(MapContradictsRecords(map.data() + 1, 1, 2, held, 24, true));
    EXPECT_FALSE(MapContradictsRecords(map.data() + 1, 1, 2, held, 24, false));
}
