/*
 * Tests what the tree builder does when FlashBuild finishes a searcher's tree, driven through the
 * Harness of TreeFakes: a searcher is opened with its top folder id, nodes are offered with an id
 * and parent id, and the RecordingTree sink records every batch handed over and which nodes are
 * shown. The tests cover how deletion spreads down a tree, which folders and files are shown for
 * each scan and filter, lost files, duplicate records, parents shared by partitions, trash and
 * recycle-bin folders, APFS trees, and that every taken node is released. FlashBuild for one
 * searcher type leaves another searcher's held-back nodes alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FileTypeManager.h"
#include "TestSupport.h"
#include "TreeFakes.h"

namespace {

using namespace trees_test;

// A deleted folder holding a live folder holding a live file, in every arrival
// order, in a deleted-file scan and in a deep scan.
TEST(TreeBuilderFinishTest, WhatLiesBelowADeletedFolderIsDeleted) {
    // Only the top folder is offered as deleted; the folder and file below it are live.
    const std::vector<FakeNode::Fields> nodes = {
        {.id = 10, .parentId = kTop, .name = "Gone", .folder = true, .deleted = true},
        {.id = 11, .parentId = 10, .name = "Inner", .folder = true, .deleted = false},
        {.id = 12, .parentId = 11, .name = "kept.txt", .deleted = false},
    };
    for (bool showNormal : {false, true}) {
        // next_permutation from the sorted {0, 1, 2} visits all 6 orders, so the result must not
        // depend on whether parents arrive before or after their children.
        std::vector<size_t> order = {0, 1, 2};
        do {
            Harness h;
            h.filter.showNormal = showNormal;
            h.Open(SEARCHER_FAT, kTop);
            for (size_t i : order) {
                ASSERT_TRUE(h.Offer(nodes[i]));
            }
            h.builder->FlashBuild(SEARCHER_FAT);
            IFileNode* file = h.sink.Shown("kept.txt");
            ASSERT_NE(file, nullptr) << "order " << order[0] << order[1] << order[2];
            EXPECT_EQ(PathOf(file), "Gone/Inner/kept.txt");
            // kept.txt and Inner were offered live, so their deleted state can only come from Gone
            // above them.
            EXPECT_TRUE(file->IsDeleted());
            EXPECT_TRUE(h.sink.Shown("Inner")->IsDeleted());
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(TreeBuilderFinishTest, FoldersAreShownOnlyWithAFileBelowThem) {
    // For FAT, a folder with no file anywhere below it is not shown; APFS trees show empty folders
    // too.
    for (_tagSearcherType type : {SEARCHER_FAT, SEARCHER_APFS}) {
        Harness h;
        h.Open(type, kTop);
        ASSERT_TRUE(h.Offer({.id = 10, .parentId = kTop, .name = "Empty", .folder = true}, type));
        ASSERT_TRUE(h.Offer({.id = 11, .parentId = 10, .name = "AlsoEmpty", .folder = true}, type));
        ASSERT_TRUE(h.Offer({.id = 20, .parentId = kTop, .name = "Full", .folder = true}, type));
        ASSERT_TRUE(h.Offer({.id = 21, .parentId = 20, .name = "Deep", .folder = true}, type));
        ASSERT_TRUE(h.Offer({.id = 22, .parentId = 21, .name = "a.txt"}, type));
        h.builder->FlashBuild(type);
        EXPECT_EQ(PathOf(h.sink.Shown("a.txt")), "Full/Deep/a.txt");
        const bool apfs = type == SEARCHER_APFS;
        // Empty and AlsoEmpty hold no file, so they appear only for APFS.
        EXPECT_EQ(h.sink.Shown("Empty") != nullptr, apfs);
        EXPECT_EQ(h.sink.Shown("AlsoEmpty") != nullptr, apfs);
    }
}

TEST(TreeBuilderFinishTest, ADeletedFileScanListsOnlyDeletedFiles) {
    // With showNormal false only deleted files are listed, plus the live folders leading to them.
    for (bool showNormal : {false, true}) {
        Harness h;
        h.filter.showNormal = showNormal;
        h.Open(SEARCHER_FAT, kTop);
        ASSERT_TRUE(h.Offer(
            {.id = 10, .parentId = kTop, .name = "Live", .folder = true, .deleted = false}));
        ASSERT_TRUE(h.Offer({.id = 11, .parentId = 10, .name = "erased.txt", .deleted = true}));
        ASSERT_TRUE(h.Offer({.id = 12, .parentId = 10, .name = "present.txt", .deleted = false}));
        ASSERT_TRUE(h.Offer(
            {.id = 20, .parentId = kTop, .name = "OnlyLive", .folder = true, .deleted = false}));
        ASSERT_TRUE(h.Offer({.id = 21, .parentId = 20, .name = "here.txt", .deleted = false}));
        ASSERT_TRUE(h.Offer({.id = 30, .parentId = 99, .name = "orphan.txt", .deleted = false}));
        h.builder->FlashBuild(SEARCHER_FAT);
        EXPECT_NE(h.sink.Shown("erased.txt"), nullptr);
        // Live is itself live but is shown because erased.txt lies below it.
        EXPECT_NE(h.sink.Shown("Live"), nullptr);
        // orphan.txt has a parent id 99 that no node carries, yet it too is only listed when
        // showNormal is true.
        for (const char* name : {"present.txt", "OnlyLive", "here.txt", "orphan.txt"}) {
            EXPECT_EQ(h.sink.Shown(name) != nullptr, showNormal) << name;
        }
    }
}

TEST(TreeBuilderFinishTest, TheFileTypeFilterDecidesWhichFilesAreTaken) {
    // Masks 1 to 32 map to semicolon-separated extension lists; the picture filter takes cat.JPG,
    // so a name matches the jpg list whatever its case.
    std::map<int, std::string> lists = {{1, "doc;pdf"}, {2, "jpg;png"}, {4, "mov"},
                                        {8, "mp3"},     {16, "zip"},    {32, "eml"}};
    CFileTypeManager::Initialze(lists);
    IRecoveryFilter* filter = CreateFilter();
    filter->SetScanType(SCAN_TYPE_DEEP);
    filter->SetFilterTypes(FILE_MASK_PICTURE);

    FakeClock clock;
    RecordingTree sink;
    BuilderPtr builder(CreateTreeBuilder(false, &clock));
    ASSERT_TRUE(builder->Initialize("Disk1", &sink, filter));
    builder->AddSearcherInfo(SEARCHER_FAT, kTop);
    FakeNode letter({.id = 10, .parentId = kTop, .name = "letter.DOC"});
    FakeNode noExtension({.id = 11, .parentId = kTop, .name = "README"});
    // The refused nodes live on the stack, so the builder must not keep them after returning
    // false.
    EXPECT_FALSE(builder->AddNode(&letter, SEARCHER_FAT));
    EXPECT_FALSE(builder->AddNode(&noExtension, SEARCHER_FAT));
    // cat.JPG is taken before its parent Photos exists; FlashBuild still links it below Photos.
    EXPECT_TRUE(builder->AddNode(new FakeNode({.id = 12, .parentId = 13, .name = "cat.JPG"}),
                                 SEARCHER_FAT));
    EXPECT_TRUE(builder->AddNode(
        new FakeNode({.id = 13, .parentId = kTop, .name = "Photos", .folder = true}),
        SEARCHER_FAT));
    builder->FlashBuild(SEARCHER_FAT);
    EXPECT_EQ(PathOf(sink.Shown("cat.JPG")), "Photos/cat.JPG");
    filter->SetFilterTypes(FILE_MASK_ALL);
}

TEST(TreeBuilderFinishTest, UnconnectedFilesAreHandedOverLastAsLostFiles) {
    Harness h;
    h.filter.showNormal = false;
    // In this deleted-file scan, live.txt is left out, and so are files of size 0.
    h.Open(SEARCHER_FAT, kTop);
    ASSERT_TRUE(h.Offer({.id = 10, .parentId = kTop, .name = "linked.txt"}));
    ASSERT_TRUE(h.Offer({.id = 20, .parentId = 99, .name = "orphan.txt"}));
    ASSERT_TRUE(h.Offer({.id = 21, .parentId = 99, .name = "empty.txt", .size = 0}));
    ASSERT_TRUE(h.Offer({.id = 22, .parentId = 99, .name = "live.txt", .deleted = false}));
    // Lost has an unknown parent, so it and in-lost.txt end up below the lost-files folder, while
    // empty-in-lost.txt, of size 0, is left out.
    ASSERT_TRUE(h.Offer({.id = 30, .parentId = 98, .name = "Lost", .folder = true}));
    ASSERT_TRUE(h.Offer({.id = 31, .parentId = 30, .name = "in-lost.txt"}));
    ASSERT_TRUE(h.Offer({.id = 32, .parentId = 30, .name = "empty-in-lost.txt", .size = 0}));
    // OnlyEmpty holds only a file of size 0, so it is left out along with it.
    ASSERT_TRUE(h.Offer({.id = 40, .parentId = 97, .name = "OnlyEmpty", .folder = true}));
    ASSERT_TRUE(h.Offer({.id = 41, .parentId = 40, .name = "zero.txt", .size = 0}));
    h.builder->FlashBuild(SEARCHER_FAT);

    // The first batch is the connected tree; the second and last holds the lost files.
    ASSERT_EQ(h.sink.batches.size(), 2u);
    const RecordingTree::Batch& lost = h.sink.batches.back();
    EXPECT_EQ(lost.lost, 1);
    std::vector<std::string> names;
    for (IFileNode* node : lost.nodes) {
        names.push_back(node->GetFileName());
    }
    // Arrival order, the lost-files folder last.
    EXPECT_EQ(names,
              (std::vector<std::string>{"orphan.txt", "Lost", "in-lost.txt", "Other lost files"}));
    // The lost-files folder is made by the builder, hangs from the first root and carries the
    // searcher's type.
    IFileNode* folder = lost.nodes.back();
    EXPECT_EQ(folder->GetParent(), h.sink.roots[0]);
    EXPECT_EQ(folder->GetSearcheType(), SEARCHER_FAT);
    EXPECT_EQ(PathOf(h.sink.Shown("in-lost.txt")), "Other lost files/Lost/in-lost.txt");
}

TEST(TreeBuilderFinishTest, NoLostFilesFolderWithoutLostFiles) {
    Harness h;
    h.Open(SEARCHER_FAT, kTop);
    ASSERT_TRUE(h.Offer({.id = 10, .parentId = kTop, .name = "a.txt"}));
    // An unconnected folder with no file below it does not make a lost-files folder.
    ASSERT_TRUE(h.Offer({.id = 11, .parentId = 99, .name = "Empty orphan", .folder = true}));
    h.builder->FlashBuild(SEARCHER_FAT);
    ASSERT_EQ(h.sink.batches.size(), 1u);
    EXPECT_EQ(h.sink.Shown("Other lost files"), nullptr);
    // The root's only child is a.txt.
    EXPECT_EQ(h.sink.roots[0]->GetFirstChild()->GetNextNode(), nullptr);
}

TEST(TreeBuilderFinishTest, ARecordReportedTwiceIsKeptOnce) {
    struct Case {
        const char* what;
        FakeNode::Fields second;
        bool restoring;
        bool accepted;
        int64_t firstSize;
        int64_t firstCluster;
    };
    const FakeNode::Fields first = {
        .id = 10, .parentId = kTop, .name = "a.txt", .size = 100, .modified = 5000};
    // Copies the first record and changes only its size, time and partition.
    auto variant = [&](int64_t size, _FILETIME modified, uint16_t partition) {
        FakeNode::Fields fields = first;
        fields.size = size;
        fields.modified = modified;
        fields.partition = partition;
        return fields;
    };
    // A second record with the same id and parent: an empty copy is refused; an older copy that is
    // larger is refused but lends its size 300 and first cluster 7 to the original; a newer or
    // equally old copy is refused and changes nothing; a copy on another partition, or any copy in
    // a restored result, is kept beside the original.
    const std::vector<Case> cases = {
        {"empty copy", variant(0, 1000, 0), false, false, 100, 1},
        {"older copy lends its extents", variant(300, 1000, 0), false, false, 300, 7},
        {"newer copy", variant(300, 9000, 0), false, false, 100, 1},
        {"same time", variant(300, 5000, 0), false, false, 100, 1},
        {"other partition", variant(300, 1000, 1), false, true, 100, 1},
        {"restored result keeps both", variant(300, 1000, 0), true, true, 100, 1},
    };
    for (const Case& c : cases) {
        Harness h(c.restoring);
        h.Open(SEARCHER_FAT, kTop);
        auto* original = new FakeNode(first);
        // The original's extent starts at cluster 1 and the copy's at cluster 7, so FirstCluster
        // shows whose extents the kept record ended with.
        original->GiveExtent(1, 1);
        ASSERT_TRUE(h.Offer(original));
        auto* copy = new FakeNode(c.second);
        copy->GiveExtent(7, 3);
        EXPECT_EQ(h.Offer(copy), c.accepted) << c.what;
        EXPECT_EQ(original->GetFileSize(), c.firstSize) << c.what;
        EXPECT_EQ(original->FirstCluster(), c.firstCluster) << c.what;
        h.builder->FlashBuild(SEARCHER_FAT);
        // Two nodes are shown only when the copy was accepted as a record of its own.
        EXPECT_EQ(h.sink.AllShown().size(), c.accepted ? 2u : 1u) << c.what;
    }
}

TEST(TreeBuilderFinishTest, AParentSharedByTwoPartitionsIsChosenByPartition) {
    Harness h;
    h.Open(SEARCHER_NTFS, kTop);
    // Two folders share id 10 on partitions 0 and 1; a child's partition picks which one it goes
    // under.
    ASSERT_TRUE(
        h.Offer({.id = 10, .parentId = kTop, .name = "OnFirst", .folder = true, .partition = 0},
                SEARCHER_NTFS));
    ASSERT_TRUE(
        h.Offer({.id = 10, .parentId = kTop, .name = "OnSecond", .folder = true, .partition = 1},
                SEARCHER_NTFS));
    ASSERT_TRUE(
        h.Offer({.id = 11, .parentId = 10, .name = "b.txt", .partition = 1}, SEARCHER_NTFS));
    // c.txt is on partition 7, which neither folder has, and still lands under OnFirst.
    ASSERT_TRUE(
        h.Offer({.id = 12, .parentId = 10, .name = "c.txt", .partition = 7}, SEARCHER_NTFS));
    h.builder->FlashBuild(SEARCHER_NTFS);
    EXPECT_EQ(PathOf(h.sink.Shown("b.txt")), "OnSecond/b.txt");
    EXPECT_EQ(PathOf(h.sink.Shown("c.txt")), "OnFirst/c.txt");
}

TEST(TreeBuilderFinishTest, TheUsersTrashIsFoundThroughHome) {
    // With HOME set to /Users/alice, Users/alice/.Trash is this user's trash.
    harbex::test::ScopedEnv home("HOME", "/Users/alice");
    const std::vector<FakeNode::Fields> ancestors = {
        {.id = 10, .parentId = kTop, .name = "Users", .folder = true, .deleted = false},
        {.id = 11, .parentId = 10, .name = "alice", .folder = true, .deleted = false},
    };
    const FakeNode::Fields trash = {
        .id = 12, .parentId = 11, .name = ".Trash", .folder = true, .deleted = false};
    const FakeNode::Fields thrown = {.id = 13, .parentId = 12, .name = "old.txt", .deleted = false};
    {
        // Its folders known first: the trash moves right below the top folder.
        Harness h;
        h.Open(SEARCHER_HFSPLUS, kTop);
        for (const auto& fields : ancestors) {
            ASSERT_TRUE(h.Offer(fields, SEARCHER_HFSPLUS));
        }
        ASSERT_TRUE(h.Offer(trash, SEARCHER_HFSPLUS));
        ASSERT_TRUE(h.Offer(thrown, SEARCHER_HFSPLUS));
        h.builder->FlashBuild(SEARCHER_HFSPLUS);
        EXPECT_EQ(PathOf(h.sink.Shown("old.txt")), ".Trash/old.txt");
        EXPECT_TRUE(h.sink.Shown("old.txt")->IsDeleted());
        EXPECT_TRUE(h.sink.Shown(".Trash")->IsDeleted());
    }
    {
        // Found only when the tree is finished: it stays where it is.
        Harness h;
        h.Open(SEARCHER_HFSPLUS, kTop);
        // Offered before its ancestors, the trash is only recognized at FlashBuild; it keeps its
        // path, but its file is still marked deleted.
        ASSERT_TRUE(h.Offer(trash, SEARCHER_HFSPLUS));
        ASSERT_TRUE(h.Offer(thrown, SEARCHER_HFSPLUS));
        for (const auto& fields : ancestors) {
            ASSERT_TRUE(h.Offer(fields, SEARCHER_HFSPLUS));
        }
        h.builder->FlashBuild(SEARCHER_HFSPLUS);
        EXPECT_EQ(PathOf(h.sink.Shown("old.txt")), "Users/alice/.Trash/old.txt");
        EXPECT_TRUE(h.sink.Shown("old.txt")->IsDeleted());
    }
    {
        // Someone else's trash is just a folder.
        harbex::test::ScopedEnv other("HOME", "/Users/bob/");
        Harness h;
        h.Open(SEARCHER_HFSPLUS, kTop);
        for (const auto& fields : ancestors) {
            ASSERT_TRUE(h.Offer(fields, SEARCHER_HFSPLUS));
        }
        ASSERT_TRUE(h.Offer(trash, SEARCHER_HFSPLUS));
        ASSERT_TRUE(h.Offer(thrown, SEARCHER_HFSPLUS));
        h.builder->FlashBuild(SEARCHER_HFSPLUS);
        EXPECT_EQ(PathOf(h.sink.Shown("old.txt")), "Users/alice/.Trash/old.txt");
        EXPECT_FALSE(h.sink.Shown("old.txt")->IsDeleted());
    }
}

TEST(TreeBuilderFinishTest, ATrashAtTheTopOfTheVolumeIsDeleted) {
    Harness h;
    h.Open(SEARCHER_HFSPLUS, kTop);
    // .Trashes right below the top folder is taken as deleted without any HOME being set.
    ASSERT_TRUE(
        h.Offer({.id = 10, .parentId = kTop, .name = ".Trashes", .folder = true, .deleted = false},
                SEARCHER_HFSPLUS));
    ASSERT_TRUE(
        h.Offer({.id = 11, .parentId = 10, .name = "x.txt", .deleted = false}, SEARCHER_HFSPLUS));
    h.builder->FlashBuild(SEARCHER_HFSPLUS);
    EXPECT_EQ(PathOf(h.sink.Shown("x.txt")), ".Trashes/x.txt");
    EXPECT_TRUE(h.sink.Shown(".Trashes")->IsDeleted());
    EXPECT_TRUE(h.sink.Shown("x.txt")->IsDeleted());
}

TEST(TreeBuilderFinishTest, RecycleBinNodesWaitForTheFinishedTree) {
    Harness h;
    h.Open(SEARCHER_NTFS, kTop);
    // Two searchers are open, so the bin nodes offered for NTFS can be checked against finishing
    // FAT.
    h.Open(SEARCHER_FAT, kTop);
    const std::vector<FakeNode::Fields> bin = {
        {.id = 10, .parentId = kTop, .name = "$Recycle.Bin", .folder = true, .deleted = false},
        {.id = 11, .parentId = 10, .name = "S-1-5-21", .folder = true, .deleted = false},
        {.id = 12, .parentId = 11, .name = "$RAB12CD.txt", .deleted = false},
        {.id = 13, .parentId = 11, .name = "$IAB12CD.txt", .deleted = false},
        {.id = 14, .parentId = 11, .name = "desktop.ini", .deleted = false},
    };
    for (const auto& fields : bin) {
        ASSERT_TRUE(h.Offer(fields, SEARCHER_NTFS));
    }
    // 1100 more files make the builder hand over batches before any FlashBuild, yet the bin nodes
    // are held back.
    for (long long id = 100; id < 1200; ++id) {
        ASSERT_TRUE(
            h.Offer({.id = id, .parentId = kTop, .name = Numbered("f", id)}, SEARCHER_NTFS));
    }
    ASSERT_FALSE(h.sink.batches.empty());
    EXPECT_EQ(h.sink.Shown("$RAB12CD.txt"), nullptr);
    // Finishing another searcher's tree leaves them where they are.
    h.builder->FlashBuild(SEARCHER_FAT);
    EXPECT_EQ(h.sink.Shown("$RAB12CD.txt"), nullptr);
    // Only finishing NTFS shows the bin, its per-user folder, the $R file and desktop.ini, all
    // marked deleted.
    h.builder->FlashBuild(SEARCHER_NTFS);
    for (const char* name : {"$Recycle.Bin", "S-1-5-21", "$RAB12CD.txt", "desktop.ini"}) {
        ASSERT_NE(h.sink.Shown(name), nullptr) << name;
        EXPECT_TRUE(h.sink.Shown(name)->IsDeleted()) << name;
    }
    EXPECT_EQ(PathOf(h.sink.Shown("$RAB12CD.txt")), "$Recycle.Bin/S-1-5-21/$RAB12CD.txt");
    IFileNode* top = h.sink.Shown("$Recycle.Bin")->GetParent();
    EXPECT_EQ(top->GetSearcheType(), SEARCHER_NTFS);
    EXPECT_EQ(h.sink.Shown("$IAB12CD.txt"), nullptr);
}

// Names that only look recycled are ordinary files outside a bin, whichever
// arrives first; inside a bin's per-user folder they are recycled.
TEST(TreeBuilderFinishTest, OnlyFilesInARecycleBinAreTakenForRecycled) {
    // Names starting with $ or # outside a bin, and files in a folder whose name starts with $,
    // stay live; only $RAB12CD.txt inside RECYCLER's per-user folder is taken as recycled.
    const std::vector<FakeNode::Fields> nodes = {
        {.id = 10, .parentId = kTop, .name = "$Invoice.pdf", .deleted = false},
        {.id = 11, .parentId = kTop, .name = "docs", .folder = true, .deleted = false},
        {.id = 12, .parentId = 11, .name = "$INDEX.html", .deleted = false},
        {.id = 13, .parentId = kTop, .name = "#Ideas.txt", .deleted = false},
        {.id = 14, .parentId = kTop, .name = "$Resume.doc", .deleted = false},
        {.id = 15, .parentId = kTop, .name = "$Reports", .folder = true, .deleted = false},
        {.id = 16, .parentId = 15, .name = "q1.txt", .deleted = false},
        {.id = 20, .parentId = kTop, .name = "RECYCLER", .folder = true, .deleted = false},
        {.id = 21, .parentId = 20, .name = "S-1-5-21", .folder = true, .deleted = false},
        {.id = 22, .parentId = 21, .name = "$RAB12CD.txt", .deleted = false},
        {.id = 23, .parentId = 21, .name = "$IAB12CD.txt", .deleted = false},
    };
    for (bool binFirst : {false, true}) {
        SCOPED_TRACE(binFirst);
        Harness h;
        h.Open(SEARCHER_NTFS, kTop);
        std::vector<FakeNode::Fields> order = nodes;
        if (binFirst) {
            // Reversing puts the bin's nodes first, so being recognized must not depend on what
            // arrived before.
            std::reverse(order.begin(), order.end());
        }
        for (const auto& fields : order) {
            ASSERT_TRUE(h.Offer(fields, SEARCHER_NTFS));
        }
        h.builder->FlashBuild(SEARCHER_NTFS);
        const std::map<std::string, std::string> live = {
            {"$Invoice.pdf", "$Invoice.pdf"}, {"$INDEX.html", "docs/$INDEX.html"},
            {"#Ideas.txt", "#Ideas.txt"},     {"$Resume.doc", "$Resume.doc"},
            {"q1.txt", "$Reports/q1.txt"},
        };
        for (const auto& [name, path] : live) {
            ASSERT_NE(h.sink.Shown(name), nullptr) << name;
            EXPECT_FALSE(h.sink.Shown(name)->IsDeleted()) << name;
            EXPECT_EQ(PathOf(h.sink.Shown(name)), path);
        }
        ASSERT_NE(h.sink.Shown("$RAB12CD.txt"), nullptr);
        EXPECT_TRUE(h.sink.Shown("$RAB12CD.txt")->IsDeleted());
        EXPECT_EQ(h.sink.Shown("$IAB12CD.txt"), nullptr);
    }
}

TEST(TreeBuilderFinishTest, ApfsTreesHoldNothingBack) {
    Harness h;
    h.Open(SEARCHER_APFS, kTop);
    ASSERT_TRUE(h.Offer({.id = 10, .parentId = kTop, .name = "$RAB12CD.txt", .deleted = false},
                        SEARCHER_APFS));
    // With the clock moved three seconds on before the next offer, the recycled-looking name is
    // already shown and live before FlashBuild: APFS holds nothing back.
    h.clock.now += std::chrono::seconds(3);
    ASSERT_TRUE(h.Offer({.id = 11, .parentId = kTop, .name = "b.txt"}, SEARCHER_APFS));
    ASSERT_NE(h.sink.Shown("$RAB12CD.txt"), nullptr);
    EXPECT_FALSE(h.sink.Shown("$RAB12CD.txt")->IsDeleted());
    h.builder->FlashBuild(SEARCHER_APFS);
}

TEST(TreeBuilderFinishTest, TheBuilderReleasesEverythingItTook) {
    for (bool finish : {false, true}) {
        // FakeNode::live counts the fake nodes alive, so it must be back to this value once the
        // harness and builder are gone.
        const int liveBefore = FakeNode::live;
        {
            Harness h;
            h.Open(SEARCHER_NTFS, kTop);
            h.Open(SEARCHER_FAT, kTop);
            ASSERT_TRUE(h.Offer({.id = 10, .parentId = kTop, .name = "shown.txt"}));
            ASSERT_TRUE(h.Offer({.id = 11, .parentId = 50, .name = "orphan.txt", .size = 0}));
            ASSERT_TRUE(h.Offer({.id = 12, .parentId = kTop, .name = "Empty", .folder = true}));
            ASSERT_TRUE(h.Offer({.id = 13, .parentId = kTop, .name = "$IAB.txt"}, SEARCHER_NTFS));
            ASSERT_TRUE(h.Offer({.id = 14, .parentId = kTop, .name = "$RAB.txt"}, SEARCHER_NTFS));
            // Held back twice, refused as a copy when offered again: still the builder's.
            ASSERT_TRUE(h.Offer({.id = 14, .parentId = kTop, .name = "$RAB.txt"}, SEARCHER_NTFS));
            h.clock.now += std::chrono::seconds(3);
            ASSERT_TRUE(h.Offer({.id = 16, .parentId = kTop, .name = "b.txt"}));
            // The count must balance whether or not the trees were finished before the harness is
            // destroyed.
            if (finish) {
                h.builder->FlashBuild(SEARCHER_FAT);
                h.builder->FlashBuild(SEARCHER_NTFS);
            }
        }
        EXPECT_EQ(FakeNode::live, liveBefore) << (finish ? "finished" : "not finished");
    }
}

}  // namespace

namespace {

using namespace trees_test;

// A restored result keeps what it could not show; a later file can still
// bring such a folder into the tree.
TEST(TreeBuilderFinishTest, ARestoredResultKeepsUnshownFoldersForLaterFiles) {
    // The count of live fake nodes must be back to this value once the restored harness is
    // destroyed, including the folder it kept unshown.
    const int liveBefore = FakeNode::live;
    {
        // The true argument makes the harness a restored result.
        Harness h(true);
        h.Open(SEARCHER_FAT, 2);
        ASSERT_TRUE(h.Offer({.id = 10, .parentId = 2, .name = "Kept", .folder = true}));
        h.builder->FlashBuild(SEARCHER_FAT);
        // Kept holds no file yet, so nothing is handed over, but the builder keeps it.
        EXPECT_TRUE(h.sink.batches.empty());
        ASSERT_TRUE(h.Offer({.id = 11, .parentId = 10, .name = "late.txt"}));
        h.builder->FlashBuild(SEARCHER_FAT);
        // The file offered after the first FlashBuild still finds the folder kept from before and
        // brings it into the tree.
        EXPECT_EQ(PathOf(h.sink.Shown("late.txt")), "Kept/late.txt");
        ASSERT_NE(h.sink.Shown("Kept"), nullptr);
    }
    EXPECT_EQ(FakeNode::live, liveBefore);
}

}  // namespace
