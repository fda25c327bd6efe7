#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DataRunList.h"
#include "OverlappingGuesses.h"

namespace {

struct ListDeleter {
    void operator()(IDataRunList* list) const { list->Release(); }
};
using ListPtr = std::unique_ptr<IDataRunList, ListDeleter>;

ListPtr MakeList(const std::vector<DataRun>& runs) {
    ListPtr list(CreateDataRunList());
    for (const DataRun& run : runs)
        list->AddDataRun(&run);
    return list;
}

std::vector<std::pair<int64_t, uint64_t>> Walk(IDataRunList& list) {
    std::vector<std::pair<int64_t, uint64_t>> runs;
    for (DataRun* run = list.GetFirst(); run; run = list.GetNext())
        runs.emplace_back(run->firstCluster, run->clusterCount);
    return runs;
}

TEST(DataRunList, ContiguousRunsMergeAndHolesStaySeparate) {
    using Runs = std::vector<std::pair<int64_t, uint64_t>>;
    struct Case {
        const char* what;
        std::vector<DataRun> added;
        Runs expected;
    };
    const Case cases[] = {
        {"contiguous", {{100, 8}, {108, 4}}, {{100, 12}}},
        {"gap", {{100, 8}, {200, 4}}, {{100, 8}, {200, 4}}},
        {"hole after hole", {{-9, 8}, {-1, 8}}, {{-9, 8}, {-1, 8}}},
        {"data after hole", {{-8, 8}, {0, 4}}, {{-8, 8}, {0, 4}}},
        {"hole after data", {{0, 8}, {-1, 2}}, {{0, 8}, {-1, 2}}},
        {"three in a row", {{0, 1}, {1, 1}, {2, 1}}, {{0, 3}}},
        // Counts from a damaged record must not wrap into a match.
        {"count wrapping below its start",
         {{100, UINT64_MAX}, {99, 4}},
         {{100, UINT64_MAX}, {99, 4}}},
        {"count past the last cluster number",
         {{INT64_MAX - 5, 10}, {4, 1}},
         {{INT64_MAX - 5, 10}, {4, 1}}},
    };
    for (const Case& c : cases) {
        ListPtr list = MakeList(c.added);
        EXPECT_EQ(Walk(*list), c.expected) << c.what;
    }
}

TEST(DataRunList, EmptyListIsDoneAtOnce) {
    ListPtr list(CreateDataRunList());
    EXPECT_TRUE(list->IsDone());
    EXPECT_EQ(list->GetFirst(), nullptr);
    EXPECT_EQ(list->GetNext(), nullptr);
    list->AddDataRun(nullptr);
    EXPECT_EQ(list->GetFirst(), nullptr);
}

TEST(DataRunList, CursorWalksToTheEnd) {
    ListPtr list = MakeList({{100, 8}, {200, 4}});
    EXPECT_TRUE(list->IsDone());  // before the first GetFirst
    ASSERT_NE(list->GetFirst(), nullptr);
    EXPECT_FALSE(list->IsDone());
    ASSERT_NE(list->GetNext(), nullptr);
    EXPECT_EQ(list->GetNext(), nullptr);
    EXPECT_TRUE(list->IsDone());
    EXPECT_EQ(list->GetNext(), nullptr);
}

TEST(DataRunList, CloneHasItsOwnExtentsAndCursor) {
    ListPtr list = MakeList({{100, 8}, {200, 4}});
    list->GetFirst();
    list->GetNext();
    ListPtr clone(list->Clone());
    EXPECT_TRUE(clone->IsDone());
    EXPECT_EQ(Walk(*clone), Walk(*list));
    EXPECT_EQ(clone->IsResident(), 0u);
    EXPECT_EQ(clone->GetDataRunListType(), 5);
    EXPECT_EQ(clone->GetOffset(), 0);

    DataRun more(204, 1);
    clone->AddDataRun(&more);
    EXPECT_EQ(Walk(*list).back(), (std::pair<int64_t, uint64_t>(200, 4)));
    EXPECT_EQ(Walk(*clone).back(), (std::pair<int64_t, uint64_t>(200, 5)));
}

}  // namespace

namespace {

using Runs = std::vector<std::pair<int64_t, uint64_t>>;
constexpr int64_t kOverwritten = kOverwrittenDataRun;

struct Guess {
    std::vector<DataRun> runs;
    uint64_t writtenAt;
    int64_t size;
    Runs settled;  // empty: keeps its guess
    bool orderUnknown = false;
};

}  // namespace

TEST(OverlappingGuesses, TheNewestFileKeepsTheClustersGuessesShare) {
    struct Case {
        const char* what;
        std::vector<Guess> files;
        WhenOrderUnknown unordered = WhenOrderUnknown::kAllKeep;
    };
    const Case cases[] = {
        {"apart", {{{{10, 4}}, 100, 2048, {}}, {{{20, 4}}, 200, 2048, {}}}},
        {"newer from the same first cluster",
         {{{{10, 6}}, 100, 3072, {{kOverwritten, 4}, {14, 2}}}, {{{10, 4}}, 200, 2048, {}}}},
        {"newer running over an older one's start",
         {{{{10, 4}}, 100, 2048, {{kOverwritten, 2}, {12, 2}}}, {{{8, 4}}, 200, 2048, {}}}},
        {"older guess running on into a newer file",
         {{{{10, 2}, {14, 3}}, 100, 2560, {{10, 2}, {kOverwritten, 2}, {16, 1}}},
          {{{14, 2}}, 200, 1024, {}}}},
        {"three generations",
         {{{{10, 6}}, 100, 3072, {{kOverwritten, 4}, {14, 2}}},
          {{{10, 4}}, 200, 2048, {{kOverwritten, 3}, {13, 1}}},
          {{{10, 3}}, 300, 1536, {}}}},
        {"same time", {{{{10, 2}}, 100, 1024, {}, true}, {{{10, 1}}, 100, 512, {}, true}}},
        {"same time, both newer than a third",
         {{{{10, 2}}, 100, 1024, {}, true},
          {{{10, 1}}, 100, 512, {}, true},
          {{{10, 3}}, 50, 1536, {{kOverwritten, 2}, {12, 1}}}}},
        {"time unknown", {{{{10, 2}}, 0, 1024, {}, true}, {{{11, 2}}, 200, 1024, {}, true}}},
        {"same time, where such clusters are lost",
         {{{{10, 2}}, 100, 1024, {{kOverwritten, 1}, {11, 1}}},
          {{{10, 1}}, 100, 512, {{kOverwritten, 1}}}},
         WhenOrderUnknown::kAllLose},
        {"time unknown, where such clusters are lost",
         {{{{10, 2}}, 0, 1024, {{10, 1}, {kOverwritten, 1}}},
          {{{11, 2}}, 200, 1024, {{kOverwritten, 1}, {12, 1}}}},
         WhenOrderUnknown::kAllLose},
        {"one entry listed twice", {{{{10, 2}}, 100, 1024, {}}, {{{10, 2}}, 100, 1024, {}}}},
        {"overwritten start is no guess",
         {{{{kOverwritten, 2}}, 300, 1024, {}}, {{{10, 2}}, 100, 1024, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ListPtr> lists;
        std::vector<GuessedFile> files;
        for (const Guess& guess : c.files) {
            lists.push_back(MakeList(guess.runs));
            files.push_back({lists.back().get(), guess.writtenAt, guess.size});
        }
        const std::vector<SettledGuess> settled = SettleOverlappingGuesses(files, c.unordered);
        ASSERT_EQ(settled.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(settled[i].orderUnknown, c.files[i].orderUnknown);
            if (c.files[i].settled.empty()) {
                EXPECT_EQ(settled[i].runs, nullptr);
                continue;
            }
            ASSERT_NE(settled[i].runs, nullptr);
            const ListPtr owned(settled[i].runs);
            EXPECT_EQ(Walk(*owned), c.files[i].settled);
        }
    }
}
