#include <gtest/gtest.h>

#include <string>

#include "Utf8Cut.h"

namespace {

TEST(Utf8Cut, CutsOnlyBetweenCharacters) {
    struct Case {
        const char* text;
        size_t bytes;
        const char* cut;
    };
    const Case cases[] = {
        {"name.txt", 20, "name.txt"},
        {"name.txt", 8, "name.txt"},
        {"name.txt", 4, "name"},
        {"name.txt", 0, ""},
        // "é" is two bytes, "名" three, "😀" four: none is cut in two.
        {"ab\xC3\xA9", 3, "ab"},
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"a\xE5\x90\x8D"
         "b",
         3, "a"},
        {"a\xE5\x90\x8D"
         "b",
         4, "a\xE5\x90\x8D"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutUtf8(c.text, c.bytes), c.cut) << c.text << " to " << c.bytes;
}

}  // namespace
