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

// The notes of a volume's scan name the device's sectors when moved on by
// where the volume starts: every sector number, and nothing else.
TEST(SectorRunWordsTest, MovesEverySectorANoteNamesAndNothingElse) {
    const struct {
        const char* note;
        const char* moved;
    } cases[] = {
        {"the exFAT FAT sector 128 could not be read; chains through it end there",
         "the exFAT FAT sector 2176 could not be read; chains through it end there"},
        {"catalog node 4 (sector 39) could not be read",
         "catalog node 4 (sector 2087) could not be read"},
        {"the exFAT root folder could not be read at sector 357 and 2 more; the entries there are "
         "lost",
         "the exFAT root folder could not be read at sector 2405 and 2 more; the entries there are "
         "lost"},
        {"the folder at cluster 9 could not be read at sectors 3, 12 to 14 and 20",
         "the folder at cluster 9 could not be read at sectors 2051, 2060 to 2062 and 2068"},
        {"the FAT places its copies at sectors 32 and 96",
         "the FAT places its copies at sectors 2080 and 2144"},
        {"the sector size of the volume is not one its file system allows",
         "the sector size of the volume is not one its file system allows"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithSectorsFrom(c.note, 2048), c.moved);
        EXPECT_EQ(WithSectorsFrom(c.note, 0), c.note);
    }
}

}  // namespace
