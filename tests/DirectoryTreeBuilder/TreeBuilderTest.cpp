/*
 * Tests the tree builder returned by CreateTreeBuilder, driving it through fakes: a FakeClock for
 * time and pauses, a RecordingTree sink that records roots, batches and counts, and a FakeFilter
 * that refuses kinds and hides existing files. Each test follows the same order of calls:
 * Initialize with a device name, sink and filter, then AddSearcherInfo with a type and its top
 * node id, then offer nodes, then FlashBuild to push out whatever still waits. Harness bundles the
 * clock, sink, filter and builder for most tests. The checks cover root naming, counting, refusal
 * and ownership, orphans under "Other lost files", batching by size and time, arrival order and
 * the HFS+ private data folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TreeFakes.h"

namespace {

using namespace trees_test;
using namespace std::chrono_literals;

// For each searcher type, with both an empty and a named device, the top folder is named after the
// device followed by the type's suffix. For example, "USB Stick" with SEARCHER_FAT gives "USB
// Stick(FAT/FAT32)", and SEARCHER_NONE adds nothing. The root's volume name is the bare device,
// its id is kTop, and the offered file hangs under it.
TEST(TreeBuilderTest, TopFoldersAreNamedAfterTheDeviceAndTheSearcher) {
    const std::map<_tagSearcherType, std::string> suffixes = {
        {SEARCHER_HFSPLUS, "(HFS+)"}, {SEARCHER_FAT, "(FAT/FAT32)"},
        {SEARCHER_EXFAT, "(ExFat)"},  {SEARCHER_RAW_BY_TYPE, "(RAW Files)"},
        {SEARCHER_NTFS, "(NTFS)"},    {SEARCHER_RAW_BY_TAG, "(Label RAW Files)"},
        {SEARCHER_APFS, "(APFS)"},    {SEARCHER_NONE, ""}};
    for (const char* root : {"", "USB Stick"}) {
        for (const auto& [type, suffix] : suffixes) {
            FakeClock clock;
            RecordingTree sink;
            FakeFilter filter;
            // Each case gets a fresh builder and sink, so sink.roots holds only this case's root.
            BuilderPtr builder(CreateTreeBuilder(false, &clock));
            ASSERT_TRUE(builder->Initialize(root, &sink, &filter));
            ASSERT_TRUE(builder->AddSearcherInfo(type, kTop));
            // The node is made with new and never deleted here, because the builder keeps nodes it
            // accepts.
            auto* file = new FakeNode({.id = 7, .parentId = kTop, .name = "a.txt"});
            ASSERT_TRUE(builder->AddNode(file, type));
            builder->FlashBuild(type);
            ASSERT_EQ(sink.roots.size(), 1u);
            IFilesystemNode* top = sink.roots[0];
            // An empty device name fails the *root test, so that case expects the name "Disk".
            const std::string device = *root ? root : "Disk";
            EXPECT_EQ(top->GetFileName(), device + suffix);
            EXPECT_STREQ(top->GetVolumeName(), device.c_str());
            EXPECT_EQ(top->GetSearcheType(), type);
            EXPECT_EQ(top->GetCurrentNodeID(), kTop);
            EXPECT_EQ(file->GetParent(), top);
        }
    }
}

// Registering a second FAT tree with top id 9 still reports success, but only the first root is
// kept. A file under id 9 then has no known parent and is filed under "Other lost files".
TEST(TreeBuilderTest, ASecondTreeOfTheSameTypeKeepsTheFirst) {
    Harness h;
    h.Open(SEARCHER_FAT, kTop);
    EXPECT_TRUE(h.builder->AddSearcherInfo(SEARCHER_FAT, 9));
    ASSERT_TRUE(h.Offer({.id = 7, .parentId = kTop, .name = "under-first.txt"}));
    ASSERT_TRUE(h.Offer({.id = 8, .parentId = 9, .name = "under-second.txt"}));
    h.builder->FlashBuild(SEARCHER_FAT);
    ASSERT_EQ(h.sink.roots.size(), 1u);
    EXPECT_EQ(PathOf(h.sink.Shown("under-first.txt")), "under-first.txt");
    EXPECT_EQ(PathOf(h.sink.Shown("under-second.txt")), "Other lost files/under-second.txt");
}

// Each file the builder takes counts as found at once, though its batch
// waits: not a folder, nor a file refused, reported twice or one the scan
// will not show (an existing file in a scan for deleted ones); files offered
// later count while they wait if the scan lists their kind.
TEST(TreeBuilderTest, CountsTheFilesItTakesAsItTakesThem) {
    Harness h;
    // With showNormal false the scan shows deleted files only, so live.jpg (deleted = false) is
    // never counted.
    h.filter.showNormal = false;
    h.filter.refusedExtensions = {"tmp"};
    h.Open(SEARCHER_FAT, kTop);
    // Each offer is paired with the found count expected after it. The folder leaves the count at
    // 0 and a.jpg raises it to 1. The orphan lost.jpg is still counted, giving 2. After that, the
    // repeated id 11, the refused b.tmp and the hidden live.jpg leave it at 2.
    const struct {
        FakeNode::Fields fields;
        int64_t found;
    } offers[] = {
        {{.id = 10, .parentId = kTop, .name = "Photos", .folder = true}, 0},
        {{.id = 11, .parentId = 10, .name = "a.jpg"}, 1},
        {{.id = 12, .parentId = 99, .name = "lost.jpg"}, 2},
        {{.id = 11, .parentId = 10, .name = "a.jpg"}, 2},
        {{.id = 13, .parentId = 10, .name = "b.tmp"}, 2},
        {{.id = 14, .parentId = 10, .name = "live.jpg", .deleted = false}, 2},
    };
    for (const auto& offer : offers) {
        h.Offer(offer.fields);
        EXPECT_EQ(h.sink.found, offer.found) << offer.fields.name;
    }
    // The counts rose while every accepted node still waits, since no batch has gone out.
    EXPECT_TRUE(h.sink.batches.empty());
    // CountFoundLater adds its delta only for kinds the filter lets through: "jpg" takes 2 to 3,
    // "tmp" is refused and changes nothing, and -1 brings the count back to 2.
    h.builder->CountFoundLater("jpg", 1);
    h.builder->CountFoundLater("tmp", 1);
    EXPECT_EQ(h.sink.found, 3);
    h.builder->CountFoundLater("jpg", -1);
    EXPECT_EQ(h.sink.found, 2);
}

// A file a volume will list when the scan ends counts as found once met,
// where the scan lists its kind in its state, for the volume that met it.
TEST(TreeBuilderTest, CountsTheFilesAVolumeWillListOfTheKindsAndStateTheScanShows) {
    Harness h;
    h.filter.showNormal = false;
    // The empty extension is refused too, so README is not counted.
    h.filter.refusedExtensions = {"tmp", ""};
    const struct {
        const char* name;
        bool deleted;
        bool showNormal;
        int64_t expected;
    } met[] = {
        {"a.jpg", true, false, 1},  {"live.jpg", false, false, 1}, {"b.tmp", true, false, 1},
        {"README", true, false, 1}, {"live.jpg", false, true, 2},  {"notes.v2.txt", true, true, 3},
    };
    for (const auto& file : met) {
        // The filter is read on each call, so switching showNormal makes the second live.jpg
        // count.
        h.filter.showNormal = file.showNormal;
        // Trace through the table: a.jpg gives 1, then live.jpg (hidden), b.tmp and README
        // (refused) leave 1. The visible live.jpg gives 2 and notes.v2.txt gives 3.
        h.builder->CountFoundAhead(SEARCHER_FAT, file.name, file.deleted);
        EXPECT_EQ(h.sink.expected[SEARCHER_FAT], file.expected) << file.name;
    }
    // These counts go only to the expected total of the volume that met the file, never to found,
    // so the map holds just the FAT entry.
    EXPECT_EQ(h.sink.found, 0);
    EXPECT_EQ(h.sink.expected.size(), 1u);
}

// Initialize fails whenever any of its three arguments is null.
TEST(TreeBuilderTest, InitializeNeedsEveryArgument) {
    FakeClock clock;
    RecordingTree sink;
    FakeFilter filter;
    BuilderPtr builder(CreateTreeBuilder(false, &clock));
    EXPECT_FALSE(builder->Initialize(nullptr, &sink, &filter));
    EXPECT_FALSE(builder->Initialize("Disk1", nullptr, &filter));
    EXPECT_FALSE(builder->Initialize("Disk1", &sink, nullptr));
    builder->AddSearcherInfo(SEARCHER_FAT, kTop);
    FakeNode node({.id = 7, .parentId = kTop, .name = "a.txt"});
    // Since every Initialize call failed, the builder has no filter, and it refuses nodes even for
    // a registered type.
    EXPECT_FALSE(builder->AddNode(&node, SEARCHER_FAT));  // no filter yet
}

// Each refused node comes back false and stays owned by the caller, here on the stack, and even
// FlashBuild sends nothing. The cases are a node that names itself as parent, a type with no
// registered tree, and an extension the filter refuses.
TEST(TreeBuilderTest, RefusedNodesStayWithTheCaller) {
    struct Case {
        const char* what;
        FakeNode::Fields fields;
        _tagSearcherType type;
    };
    const std::vector<Case> cases = {
        {"own parent", {.id = 7, .parentId = 7, .name = "a.txt"}, SEARCHER_FAT},
        {"no tree of the type", {.id = 7, .parentId = kTop, .name = "a.txt"}, SEARCHER_NTFS},
        {"excluded category", {.id = 7, .parentId = kTop, .name = "a.doc"}, SEARCHER_FAT},
    };
    for (const Case& c : cases) {
        Harness h;
        h.filter.refusedExtensions = {"doc"};
        h.Open(SEARCHER_FAT, kTop);
        FakeNode node(c.fields);
        EXPECT_FALSE(h.builder->AddNode(&node, c.type)) << c.what;
        // A null node is refused the same way.
        EXPECT_FALSE(h.builder->AddNode(nullptr, SEARCHER_FAT));
        h.builder->FlashBuild(SEARCHER_FAT);
        EXPECT_TRUE(h.sink.batches.empty()) << c.what;
    }
}

// Names starting with a dot, or a dot and a space, are accepted and appear unchanged in the shown
// paths, whether they are folders or files.
TEST(TreeBuilderTest, NamesBeginningWithADotAreKeptAsTheyAre) {
    Harness h;
    h.Open(SEARCHER_FAT, kTop);
    ASSERT_TRUE(h.Offer({.id = 10, .parentId = kTop, .name = ".config", .folder = true}));
    ASSERT_TRUE(h.Offer({.id = 11, .parentId = 10, .name = "settings.ini"}));
    ASSERT_TRUE(h.Offer({.id = 12, .parentId = kTop, .name = ".gitignore"}));
    ASSERT_TRUE(h.Offer({.id = 13, .parentId = kTop, .name = ". .odd", .folder = true}));
    ASSERT_TRUE(h.Offer({.id = 14, .parentId = 13, .name = ".DS_Store"}));
    h.builder->FlashBuild(SEARCHER_FAT);
    EXPECT_EQ(PathOf(h.sink.Shown("settings.ini")), ".config/settings.ini");
    EXPECT_EQ(PathOf(h.sink.Shown(".gitignore")), ".gitignore");
    EXPECT_EQ(PathOf(h.sink.Shown(".DS_Store")), ". .odd/.DS_Store");
}

// A small volume: folders three levels deep, files at every level.
std::vector<FakeNode::Fields> SampleVolume() {
    return {
        {.id = 10, .parentId = kTop, .name = "Documents", .folder = true},
        {.id = 11, .parentId = 10, .name = "Letters", .folder = true},
        {.id = 12, .parentId = 11, .name = "2024", .folder = true},
        {.id = 13, .parentId = 12, .name = "bank.pdf"},
        {.id = 14, .parentId = 11, .name = "note.txt"},
        {.id = 15, .parentId = 10, .name = "cv.odt"},
        {.id = 20, .parentId = kTop, .name = "Pictures", .folder = true},
        {.id = 21, .parentId = 20, .name = "cat.jpg"},
        {.id = 22, .parentId = 20, .name = "dog.jpg"},
        {.id = 30, .parentId = kTop, .name = "readme.txt"},
    };
}

// These are the paths expected for every name shown from SampleVolume plus the orphans. Both
// orphans sit under "Other lost files", and inside.txt stays under its own Lost folder there. The
// lost-files folder itself is also expected as a shown node.
const std::map<std::string, std::string> kSamplePaths = {
    {"Documents", "Documents"},
    {"Letters", "Documents/Letters"},
    {"2024", "Documents/Letters/2024"},
    {"bank.pdf", "Documents/Letters/2024/bank.pdf"},
    {"note.txt", "Documents/Letters/note.txt"},
    {"cv.odt", "Documents/cv.odt"},
    {"Pictures", "Pictures"},
    {"cat.jpg", "Pictures/cat.jpg"},
    {"dog.jpg", "Pictures/dog.jpg"},
    {"readme.txt", "readme.txt"},
    {"stray.txt", "Other lost files/stray.txt"},
    {"Lost folder", "Other lost files/Lost folder"},
    {"inside.txt", "Other lost files/Lost folder/inside.txt"},
    {"Other lost files", "Other lost files"},
};

// The stream holds 15 records: 10 from SampleVolume, 3 orphans and 2 repeats. Only the repeats are
// refused, so 13 are accepted whatever the order. Lost folder (id 41) has no parent, but its child
// inside.txt (parent 41) still links to it.
TEST(TreeBuilderTest, ShuffledDuplicatedAndOrphanedNodesGiveTheSameTree) {
    std::vector<FakeNode::Fields> stream = SampleVolume();
    // Orphans whose parents never arrive.
    stream.push_back({.id = 40, .parentId = 99, .name = "stray.txt"});
    stream.push_back({.id = 41, .parentId = 98, .name = "Lost folder", .folder = true});
    stream.push_back({.id = 42, .parentId = 41, .name = "inside.txt"});
    // The same records reported a second time.
    stream.push_back(stream[0]);
    stream.push_back(stream[3]);

    for (unsigned seed = 0; seed < 30; ++seed) {
        std::vector<FakeNode::Fields> order = stream;
        // A fixed seed per pass keeps every failing order reproducible.
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        // FakeNode::live counts the fakes that still exist; comparing it after the harness scope
        // closes shows that no node outlives the builder for any order.
        const int liveBefore = FakeNode::live;
        {
            Harness h;
            h.Open(SEARCHER_FAT, kTop);
            int accepted = 0;
            for (const FakeNode::Fields& fields : order) {
                accepted += h.Offer(fields);
            }
            EXPECT_EQ(accepted, static_cast<int>(stream.size()) - 2);
            h.builder->FlashBuild(SEARCHER_FAT);

            ASSERT_EQ(h.sink.roots.size(), 1u);
            EXPECT_EQ(h.sink.rootsBeforeBatch.front(), 1u);  // announced before the first batch
            std::map<std::string, std::string> paths;
            for (IFileNode* node : h.sink.AllShown()) {
                // emplace fails on a repeated name, which catches a node shown twice.
                EXPECT_TRUE(paths.emplace(node->GetFileName(), PathOf(node)).second)
                    << node->GetFileName() << " shown twice, seed " << seed;
            }
            EXPECT_EQ(paths, kSamplePaths) << "seed " << seed;
            // The lost files come last, in a batch of their own that ends with their folder.
            const RecordingTree::Batch& last = h.sink.batches.back();
            EXPECT_EQ(last.lost, 1);
            EXPECT_STREQ(last.nodes.back()->GetFileName(), "Other lost files");
            EXPECT_STREQ(last.nodes.back()->GetVolumeName(), "LostFiles");
            // The lost-files folder has id -1 and volume name "LostFiles", so it matches no real
            // node id.
            EXPECT_EQ(last.nodes.back()->GetCurrentNodeID(), -1);
            for (size_t i = 0; i + 1 < h.sink.batches.size(); ++i) {
                EXPECT_EQ(h.sink.batches[i].lost, 0);
            }
        }
        EXPECT_EQ(FakeNode::live, liveBefore) << "seed " << seed;
    }
}

// 1023 files stay queued, and the 1024th flushes all of them at once. Then 50 files arrive, the
// clock moves exactly 2s, and one more file does not flush. One more millisecond and another file
// does flush, giving 50 + 1 + 1 = 52 nodes. So the wait must exceed two seconds, counted from the
// previous batch.
TEST(TreeBuilderTest, BatchesGoOutEvery1024NodesOrAfterTwoSeconds) {
    Harness h;
    h.Open(SEARCHER_FAT, kTop);
    long long id = 100;
    auto offerFiles = [&](int count) {
        for (int i = 0; i < count; ++i, ++id) {
            ASSERT_TRUE(h.Offer({.id = id, .parentId = kTop, .name = Numbered("f", id)}));
        }
    };
    offerFiles(1023);
    EXPECT_TRUE(h.sink.batches.empty());
    offerFiles(1);
    ASSERT_EQ(h.sink.batches.size(), 1u);
    EXPECT_EQ(h.sink.batches[0].nodes.size(), 1024u);
    EXPECT_EQ(h.clock.waited, 1s);  // the pause after announcing the new tree

    offerFiles(50);
    h.clock.now += 2s;
    offerFiles(1);
    EXPECT_EQ(h.sink.batches.size(), 1u);  // exactly two seconds is not yet enough
    h.clock.now += 1ms;
    offerFiles(1);
    ASSERT_EQ(h.sink.batches.size(), 2u);
    EXPECT_EQ(h.sink.batches[1].nodes.size(), 52u);

    offerFiles(3);
    h.builder->FlashBuild(SEARCHER_FAT);
    ASSERT_EQ(h.sink.batches.size(), 3u);
    EXPECT_EQ(h.sink.batches[2].nodes.size(), 3u);
    // No orphans were offered, so FlashBuild's final batch has no lost part, and the pause is not
    // repeated.
    EXPECT_EQ(h.sink.batches[2].lost, 0);
    EXPECT_EQ(h.sink.roots.size(), 1u);
    EXPECT_EQ(h.clock.waited, 1s);
}

// The pause given to CreateTreeBuilder is waited once for each new tree: kTreeSetupPause, none at
// all, or 250ms. Each tree's root is announced before its own first batch, so rootsBeforeBatch
// reads 1 and then 2.
TEST(TreeBuilderTest, ThePauseAfterAnnouncingATreeIsTheCreatorsChoice) {
    for (const std::chrono::milliseconds pause : {kTreeSetupPause, 0ms, 250ms}) {
        SCOPED_TRACE(pause.count());
        FakeClock clock;
        RecordingTree sink;
        FakeFilter filter;
        BuilderPtr builder(CreateTreeBuilder(false, &clock, pause));
        ASSERT_TRUE(builder->Initialize("Disk1", &sink, &filter));
        for (_tagSearcherType type : {SEARCHER_FAT, SEARCHER_NTFS}) {
            ASSERT_TRUE(builder->AddSearcherInfo(type, kTop));
            ASSERT_TRUE(
                builder->AddNode(new FakeNode({.id = 7, .parentId = kTop, .name = "a.txt"}), type));
            builder->FlashBuild(type);
        }
        EXPECT_EQ(sink.rootsBeforeBatch, (std::vector<size_t>{1, 2}));
        EXPECT_EQ(clock.waited, 2 * pause);  // once per tree
    }
}

// early.txt names folder 10, which has not come yet. When other.txt arrives after 3s, it goes out
// alone. When folder 10 arrives 3s later, it goes out together with early.txt, so that second
// batch holds 2 nodes.
TEST(TreeBuilderTest, AFolderArrivingLateBringsItsWaitingChildrenAlong) {
    Harness h;
    h.Open(SEARCHER_FAT, kTop);
    ASSERT_TRUE(h.Offer({.id = 50, .parentId = 10, .name = "early.txt"}));
    h.clock.now += 3s;
    ASSERT_TRUE(h.Offer({.id = 51, .parentId = kTop, .name = "other.txt"}));
    ASSERT_EQ(h.sink.AllShown().size(), 1u);  // the early file still waits for its folder
    h.clock.now += 3s;
    ASSERT_TRUE(h.Offer({.id = 10, .parentId = kTop, .name = "Late", .folder = true}));
    ASSERT_EQ(h.sink.batches.size(), 2u);
    EXPECT_EQ(h.sink.batches[1].nodes.size(), 2u);
    EXPECT_EQ(PathOf(h.sink.Shown("early.txt")), "Late/early.txt");
    h.builder->FlashBuild(SEARCHER_FAT);
}

TEST(TreeBuilderTest, ABatchKeepsTheOrderTheNodesArrivedIn) {
    // Children arrive before their folders; the folder arriving last connects
    // them all in one batch, which still lists them as they came.
    const std::vector<FakeNode::Fields> stream = {
        {.id = 50, .parentId = 10, .name = "a.txt"},
        {.id = 11, .parentId = 10, .name = "Inner", .folder = true},
        {.id = 51, .parentId = 11, .name = "b.txt"},
        {.id = 52, .parentId = 10, .name = "c.txt"},
        {.id = 10, .parentId = kTop, .name = "Outer", .folder = true},
    };
    for (const bool duringTheScan : {true, false}) {
        SCOPED_TRACE(duringTheScan ? "linked while nodes arrive" : "linked when finishing");
        Harness h;
        h.Open(SEARCHER_FAT, kTop);
        for (const FakeNode::Fields& fields : stream) {
            // In the first pass, the 3s jump makes Outer's arrival flush the batch. In the second
            // pass, only FlashBuild flushes it. Both passes must give the same single batch in
            // arrival order.
            if (duringTheScan && fields.id == 10)
                h.clock.now += 3s;
            ASSERT_TRUE(h.Offer(fields));
        }
        h.builder->FlashBuild(SEARCHER_FAT);
        ASSERT_EQ(h.sink.batches.size(), 1u);
        std::vector<std::string> names;
        for (IFileNode* node : h.sink.batches[0].nodes)
            names.push_back(node->GetFileName());
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "Inner", "b.txt", "c.txt", "Outer"}));
    }
}

// On an HFS+ tree, 1100 files stay queued, past the usual 1024 limit, until the private data
// folder arrives. That folder is refused and stays with the caller, and dir_5, already taken below
// it, is released.
TEST(TreeBuilderTest, HfsTreesWaitForThePrivateDataFolder) {
    Harness h;
    h.Open(SEARCHER_HFSPLUS, kTop);
    for (long long id = 100; id < 1200; ++id) {
        ASSERT_TRUE(
            h.Offer({.id = id, .parentId = kTop, .name = Numbered("f", id)}, SEARCHER_HFSPLUS));
    }
    EXPECT_TRUE(h.sink.batches.empty());
    // Hard-link targets live below it; folders there are never shown.
    ASSERT_TRUE(
        h.Offer({.id = 21, .parentId = 20, .name = "dir_5", .folder = true}, SEARCHER_HFSPLUS));
    FakeNode privateData({.id = 20, .parentId = kTop, .name = "HFS+ Private Data", .folder = true});
    const int liveBefore = FakeNode::live;
    EXPECT_FALSE(h.builder->AddNode(&privateData, SEARCHER_HFSPLUS));
    EXPECT_EQ(FakeNode::live, liveBefore - 1);  // dir_5 was released
    // After the private data folder is met, further folders under it are refused, but files under
    // it are accepted.
    EXPECT_FALSE(
        h.Offer({.id = 22, .parentId = 20, .name = "dir_6", .folder = true}, SEARCHER_HFSPLUS));
    ASSERT_TRUE(h.Offer({.id = 23, .parentId = 20, .name = "iNode23"}, SEARCHER_HFSPLUS));
    ASSERT_EQ(h.sink.batches.size(), 1u);
    // The batch holds exactly the 1100 numbered files (ids 100 to 1199). iNode23 is shown only
    // after FlashBuild, under "Other lost files", and dir_5 never appears.
    EXPECT_EQ(h.sink.batches[0].nodes.size(), 1100u);
    h.builder->FlashBuild(SEARCHER_HFSPLUS);
    EXPECT_EQ(PathOf(h.sink.Shown("iNode23")), "Other lost files/iNode23");
    EXPECT_EQ(h.sink.Shown("dir_5"), nullptr);
}

}  // namespace
