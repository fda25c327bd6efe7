#include <gtest/gtest.h>

#include "CopyLosses.h"

namespace {

// The doubts a copy's content settles are named, and none counts as bytes lost.
TEST(CopyLossesTest, ContentVerdictsAreNamedAndLoseNothing) {
    CopyLosses unconfirmed;
    unconfirmed.Add(CopyLosses::kUnconfirmed, 9000);
    EXPECT_EQ(unconfirmed.Text(), "its content cannot confirm where it lies");
    EXPECT_EQ(unconfirmed.Total(), 0);

    CopyLosses fails;
    fails.AddContentFails(381000, 500);
    fails.AddContentFails(4096, 0);  // nothing from there on: no failure
    EXPECT_EQ(fails.Text(), "its content does not check (from byte 381000)");
    EXPECT_EQ(fails.ContentFailsAt(), 381000);
    EXPECT_EQ(fails.Total(), 0);

    // Bytes known lost are named before what the content says of the rest.
    fails.Add(CopyLosses::kUnreadable, 512);
    EXPECT_EQ(fails.Text(), "parts could not be read from the source (left as zeros)");
    EXPECT_EQ(fails.Total(), 512);
}

}  // namespace
