#include <gtest/gtest.h>

#include "SectorRunWords.h"

namespace {

struct ListCase {
    std::vector<int64_t> sectors;
    const char* spans;  // each span's words, joined by "; "
    const char* list;
};

TEST(SectorRunWordsTest, NamesRunsOfConsecutiveSectors) {
    const ListCase cases[] = {
        {{12}, "sector 12", "sector 12"},
        {{12, 13, 14}, "sectors 12 to 14", "sectors 12 to 14"},
        {{12, 20}, "sector 12; sector 20", "sectors 12 and 20"},
        {{12, 13, 14, 20}, "sectors 12 to 14; sector 20", "sectors 12 to 14 and 20"},
        {{3, 12, 13, 14, 20, 21},
         "sector 3; sectors 12 to 14; sectors 20 to 21",
         "sectors 3, 12 to 14 and 20 to 21"},
    };
    for (const ListCase& c : cases) {
        std::string spans;
        for (const SectorSpan& span : SectorSpans(c.sectors))
            spans += (spans.empty() ? "" : "; ") + SectorSpanWords(span);
        EXPECT_EQ(spans, c.spans);
        EXPECT_EQ(SectorListWords(c.sectors), c.list);
    }
}

}  // namespace
