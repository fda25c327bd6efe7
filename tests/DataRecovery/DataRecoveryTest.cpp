/*
 * Exercises how the data recovery object copies a selected file node from an in-memory device to a
 * real file. It covers byte-exact reassembly of out-of-order extents, the size limit, and holes
 * left by unreadable sectors or absent extents. It also covers how the result code, failure
 * reason, lost-byte count and unmeasured flag judge each copy. Most tests build CopyFixture,
 * select its node with Select, call RecoverTo and compare the written file with Expected. Content
 * checks set with SetContentCheck settle doubted placements, RecoverBeside reports through a
 * callback until FinishCopies, and FileSizeLimit and /dev/full make writes fail. Later tests cover
 * selection, Initialize's handling of partitions, and ReadSmallJPG.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include "CopyOutFakes.h"
#include "DataRecovery.h"
#include "Progress.h"
#include "TestSupport.h"

namespace {

using namespace harbex::test;
namespace fs = std::filesystem;

constexpr int64_t kMiB = 1 << 20;
constexpr uint32_t kCluster = 4096;  // 8 sectors

// Records each report's done count and result, and stops the copy once Continued has been asked
// more than stopAfter times. With stopAfter = 1, the first ask returns 1 and the second returns 0.
class CountingProgress : public IProgress {
public:
    int UpdateProgress(_PROGRESS_INFO* info) override {
        done.push_back(info->done);
        results.push_back(info->result);
        return 0;
    }
    int Continued() override { return ++asked > stopAfter ? 0 : 1; }
    int shouldBuild() override { return 1; }

    std::vector<uint64_t> done;
    std::vector<RESULT_CODE> results;
    int asked = 0;
    int stopAfter = 1 << 30;
};

// A 10 MiB file in three extents out of disk order, on a 12 MiB device.
struct CopyFixture {
    // 1000 + 900 + 660 = 2560 clusters of 4096 bytes, which is exactly 10 MiB, taken from cluster
    // 2000, then cluster 100, then cluster 1000 of a 3000-cluster device.
    CopyFixture()
        : device(Numbered(3000 * kCluster)),
          node("big.bin", 10 * kMiB, {DataRun(2000, 1000), DataRun(100, 900), DataRun(1000, 660)}),
          searcher({Partition(8)}),
          recovery(CreateDataRecoveryObj()) {
        EXPECT_EQ(recovery->Initialize(&searcher, &device), kResultSuccess);
    }
    // Rebuilds the file from the device in extent order, then cuts or pads it to size. So
    // Expected(1000) is the first 1000 bytes at cluster 2000.
    std::vector<uint8_t> Expected(int64_t size) {
        std::vector<uint8_t> bytes;
        for (auto [cluster, count] : {std::pair{2000, 1000}, {100, 900}, {1000, 660}}) {
            bytes.insert(bytes.end(), device.bytes().begin() + cluster * kCluster,
                         device.bytes().begin() + (cluster + count) * kCluster);
        }
        bytes.resize(size);
        return bytes;
    }
    // True when SetRecoverNode accepted the node. The reader is released at once, and the
    // selection stays for the next copy.
    bool Select(IFileNode* which) {
        IFileReader* reader = recovery->SetRecoverNode(which);
        if (reader != nullptr)
            reader->Release();
        return reader != nullptr;
    }

    MemoryDevice device;
    TestNode node;
    FixedPartitionsSearcher searcher;
    RecoveryPtr recovery;
    TempDir dir;
};

TEST(DataRecovery, CopiesAFragmentedFileByteForByteInFourMiBPieces) {
    CopyFixture f;
    ASSERT_TRUE(f.Select(&f.node));
    CountingProgress progress;
    const std::string path = f.dir / "big.bin";
    EXPECT_EQ(f.recovery->RecoverTo(path.c_str(), &progress, 0), kResultSuccess);
    EXPECT_EQ(ReadFile(path), f.Expected(10 * kMiB));
    // There is one report before any data, then one per piece of at most 4 MiB. 10 MiB gives
    // pieces ending at 4, 8 and 10 MiB.
    EXPECT_EQ(progress.done, (std::vector<uint64_t>{0, 4 * kMiB, 8 * kMiB, 10 * kMiB}));
}

TEST(DataRecovery, ASizeLimitCopiesAtMostThatMany) {
    // A limit below the size copies exactly that many bytes. A limit above it copies the whole 10
    // MiB and no more.
    for (auto [limit, copied] : {std::pair{1000, 1000}, {int(20 * kMiB), int(10 * kMiB)}}) {
        CopyFixture f;
        ASSERT_TRUE(f.Select(&f.node));
        const std::string path = f.dir / "head";
        EXPECT_EQ(f.recovery->RecoverTo(path.c_str(), nullptr, limit), kResultSuccess);
        EXPECT_EQ(ReadFile(path), f.Expected(copied));
    }
}

TEST(DataRecovery, AnUnreadablePieceLeavesAHoleAndSaysPartial) {
    struct Case {
        int64_t badSector;  // on the device
        int64_t holeStart;  // in the file
        int64_t holeLength;
    };
    // Sector 1600 (cluster 200) lies in the file's second piece, cluster 1659 in its last.
    for (const Case& c :
         {Case{1600, 4 * kMiB, 4 * kMiB}, Case{8000 + 659 * 8, 8 * kMiB, 2 * kMiB}}) {
        // Sector 1600 is cluster 200, 100 clusters into the second extent, so its file offset is
        // (1000 + 100) * 4096 = 4505600, inside the piece [4 MiB, 8 MiB) that is zeroed whole.
        // Sector 13272 is cluster 1659, at file offset 2559 * 4096, inside the last 2 MiB piece.
        SCOPED_TRACE(c.badSector);
        CopyFixture f;
        f.device.badSectors.insert(c.badSector);
        ASSERT_TRUE(f.Select(&f.node));
        const std::string path = f.dir / "holed";
        const RESULT_CODE result = f.recovery->RecoverTo(path.c_str(), nullptr, 0);
        // A hole keeps the file but makes the result a failure of kind short read.
        EXPECT_TRUE(IsFailure(result));
        EXPECT_EQ(ResultKindOf(result), kResultShortRead);
        EXPECT_EQ(f.recovery->GetLastFailureReason(),
                  "parts could not be read from the source (left as zeros)");
        std::vector<uint8_t> expected = f.Expected(10 * kMiB);
        std::fill_n(expected.begin() + c.holeStart, c.holeLength, 0);
        EXPECT_EQ(ReadFile(path), expected);
    }
}

// Extents that do not give a file all its bytes: ranges newer data took are
// zeros, nothing past the last extent is read (the copy keeps the file's
// length with zeros there), and the copy is partial (or not made when nothing
// of the file is left) with the reason and the bytes lost, where anything
// measures them.
TEST(DataRecovery, WhatTheExtentsDoNotGiveIsLostAndNamed) {
    // The loop below expects zeros for any run whose first cluster is negative, and device bytes
    // otherwise, so these three runs all read as zero clusters.
    const int64_t overwritten = kOverwrittenDataRun;
    const int64_t unknown = kUnknownDataRun;
    const int64_t hole = kHoleDataRun;
    const std::string kOverwrittenWords = "overwritten by newer data";
    const std::string kUnlocatedWords = "parts the file system no longer locates (not written)";
    struct Case {
        const char* what;
        int64_t size;
        std::vector<DataRun> runs;
        int64_t written;             // bytes in the destination; -1: no file
        std::vector<int64_t> zeros;  // clusters of the destination left as zeros
        std::string reason;
        size_t progressReports;  // the first one, then one per piece copied
        int64_t lost = 0;
        bool unmeasured = false;  // the file lost more than anything measures
    } cases[] = {
        {"a cluster in the middle taken",
         3 * kCluster - 5,
         {{10, 1}, {overwritten, 1}, {12, 1}},
         3 * kCluster - 5,
         {1},
         kOverwrittenWords,
         2,
         kCluster},
        {"every cluster taken", 3 * kCluster, {{overwritten, 3}}, -1, {}, kOverwrittenWords, 2},
        {"a sparse hole is the file's own",
         3 * kCluster,
         {{10, 1}, {hole, 1}, {12, 1}},
         3 * kCluster,
         {1},
         "",
         2},
        {"extents end 9 MiB before a 10 MiB size",
         10 * kMiB,
         {{2000, 256}},
         10 * kMiB,
         {},
         kUnlocatedWords,
         2,
         9 * kMiB},
        {"a size cut to the extents on listing",
         2 * kCluster,
         {{10, 2}, {unknown, 1ull << 40}},
         2 * kCluster,
         {},
         kUnlocatedWords,
         2,
         0,
         true},
        {"no extent at all", 3 * kCluster, {}, -1, {}, kUnlocatedWords, 1},
        {"a range no extent locates, with data after it",
         3 * kCluster,
         {{10, 1}, {unknown, 1}, {12, 1}},
         3 * kCluster,
         {1},
         kUnlocatedWords,
         2,
         kCluster},
        {"every extent unknown", 3 * kCluster, {{unknown, 3}}, -1, {}, kUnlocatedWords, 2},
    };
    // In the first case the copy keeps all 3 * 4096 - 5 = 12283 bytes with its cluster 1 zeroed,
    // gets one progress report after the first for its single piece, and loses 4096 bytes. In the
    // size-cut case, the 2^40-cluster unknown run loses 0 measured bytes but is flagged
    // unmeasured.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyFixture f;
        TestNode node("n", c.size, c.runs);
        ASSERT_TRUE(f.Select(&node));
        CountingProgress progress;
        const std::string path = f.dir / "n";
        const RESULT_CODE result = f.recovery->RecoverTo(path.c_str(), &progress, 0);
        EXPECT_EQ(f.recovery->GetLastFailureReason(), c.reason);
        EXPECT_EQ(progress.done.size(), c.progressReports);
        // Where nothing of the file is left, the copy fails outright and no file is made, whatever
        // the reason.
        if (c.written < 0) {
            EXPECT_EQ(ResultKindOf(result), kResultFailed);
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        // Only a copy with no reason is plain success (kind 0), such as one whose zero range is
        // its own sparse hole.
        EXPECT_EQ(ResultKindOf(result), c.reason.empty() ? 0u : kResultShortRead);
        EXPECT_EQ(f.recovery->GetLastLostBytes(), c.lost);
        EXPECT_EQ(f.recovery->GetLastLossUnmeasured(), c.unmeasured);
        std::vector<uint8_t> expected;
        for (const DataRun& run : c.runs) {
            // Stopping at written keeps the 2^40-cluster unknown run from being expanded. The
            // resize then pads with zeros, as when 1 MiB of extents stands for a 10 MiB file.
            for (uint64_t i = 0; i < run.clusterCount && int64_t(expected.size()) < c.written;
                 ++i) {
                const auto at =
                    f.device.bytes().begin() + (run.firstCluster + int64_t(i)) * kCluster;
                if (run.firstCluster >= 0)
                    expected.insert(expected.end(), at, at + kCluster);
                else
                    expected.resize(expected.size() + kCluster, 0);
            }
        }
        expected.resize(static_cast<size_t>(c.written));
        EXPECT_EQ(ReadFile(path), expected);
    }
}

// A carved file whose structures place its end, where its content does not
// check, lost nothing: its copy says so, not that its end was not found.
TEST(DataRecovery, AFileWhoseContentFailsAtItsFoundEndIsCountedPartly) {
    CopyFixture f;
    // With contentFails set, the copy is still written whole, but is counted short read with a
    // measured loss of zero.
    f.node.contentFails = true;
    ASSERT_TRUE(f.Select(&f.node));
    const std::string path = f.dir / "unchecked";
    EXPECT_EQ(ResultKindOf(f.recovery->RecoverTo(path.c_str(), nullptr, 0)), kResultShortRead);
    EXPECT_EQ(f.recovery->GetLastFailureReason(), "its content does not check");
    EXPECT_EQ(f.recovery->GetLastLostBytes(), 0);
    EXPECT_FALSE(f.recovery->GetLastLossUnmeasured());
    EXPECT_EQ(ReadFile(path), f.Expected(10 * kMiB));
}

TEST(DataRecovery, AFileKnownToBeCutIsCopiedWholeAndCountedPartly) {
    CopyFixture f;
    // With endNotFound set, every found byte is written. Unlike a content failure, the loss is
    // flagged unmeasured.
    f.node.endNotFound = true;
    ASSERT_TRUE(f.Select(&f.node));
    const std::string path = f.dir / "cut";
    const RESULT_CODE result = f.recovery->RecoverTo(path.c_str(), nullptr, 0);
    EXPECT_EQ(ResultKindOf(result), kResultShortRead);
    EXPECT_EQ(f.recovery->GetLastFailureReason(), "end not found");
    // How much is missing past what was found, nothing says.
    EXPECT_EQ(f.recovery->GetLastLostBytes(), 0);
    EXPECT_TRUE(f.recovery->GetLastLossUnmeasured());
    EXPECT_EQ(ReadFile(path), f.Expected(10 * kMiB));
    // A preview of its first bytes is no copy of the file.
    EXPECT_EQ(f.recovery->RecoverTo((f.dir / "head").c_str(), nullptr, 1000), kResultSuccess);
}

// Bytes read from where a file was guessed to lie, or from clusters whose
// allocation could not be read, are written whole but never counted whole.
TEST(DataRecovery, AFileWhosePlacementIsInDoubtIsCopiedWholeAndCountedPartly) {
    const struct {
        PlacementDoubt doubt;
        const char* reason;
    } cases[] = {
        {PlacementDoubt::kGuessed, "placement guessed"},
        {PlacementDoubt::kUnchecked, "could not be checked against the allocation map"},
    };
    for (const auto& c : cases) {
        CopyFixture f;
        f.node.AddPlacementDoubt(c.doubt);
        ASSERT_TRUE(f.Select(&f.node));
        const std::string path = f.dir / "doubted";
        EXPECT_EQ(ResultKindOf(f.recovery->RecoverTo(path.c_str(), nullptr, 0)), kResultShortRead);
        EXPECT_EQ(f.recovery->GetLastFailureReason(), c.reason);
        // Nothing of it is lost: every byte is where the guess put it.
        EXPECT_EQ(f.recovery->GetLastLostBytes(), 0);
        EXPECT_EQ(ReadFile(path), f.Expected(10 * kMiB));
    }
}

ContentVerdict Proven(IStorageDevice&, int64_t, const char*) {
    return {ContentVerdict::kProven, 0};
}
ContentVerdict Unchecked(IStorageDevice&, int64_t, const char*) {
    return {ContentVerdict::kNoCheck, 0};
}
// Fails at byte 4096 only if the copy is the full 10 MiB and its last sector (20479) can be read
// back; otherwise it reports no check. An outcome that depends on it therefore shows the check ran
// on the finished copy.
ContentVerdict BreaksAt4096(IStorageDevice& copy, int64_t size, const char*) {
    // The check reads the copy as written, all of it.
    std::vector<uint8_t> last(512);
    const bool read = size == 10 * kMiB && copy.ReadSector(last.data(), size / 512 - 1, 1);
    return {read ? ContentVerdict::kFails : ContentVerdict::kNoCheck, 4096};
}
ContentVerdict BreaksAtStart(IStorageDevice&, int64_t, const char*) {
    return {ContentVerdict::kFails, 0};
}
ContentVerdict StartsOtherwise(IStorageDevice&, int64_t, const char*) {
    // Reports no check with the third field set, which the cases below treat as a copy that does
    // not begin as its format's files do.
    return {ContentVerdict::kNoCheck, 0, true};
}

// What the copy's own content says settles a guessed placement or one whose
// clusters' use could not be read, and takes "whole" from a deleted file
// placed by its records only where a walk of its format measured a part that
// checks and then broke, or where the copy does not begin as every file of its
// named format does; a live file's bytes are its own whatever they hold.
TEST(DataRecovery, TheCopysContentJudgesItsPlacement) {
    const struct {
        PlacementDoubt doubt;
        bool deleted;
        ContentCheck check;
        const char* reason;  // empty when whole
    } cases[] = {
        {PlacementDoubt::kGuessed, true, &Proven, ""},
        {PlacementDoubt::kGuessed, true, &Unchecked, "its content cannot confirm where it lies"},
        {PlacementDoubt::kGuessed, true, &BreaksAt4096, "placement guessed"},
        {PlacementDoubt::kGuessed, false, &Proven, ""},
        {PlacementDoubt::kUnchecked, true, &Proven, ""},
        {PlacementDoubt::kUnchecked, true, &Unchecked,
         "could not be checked against the allocation map"},
        {PlacementDoubt::kUnchecked, true, &BreaksAt4096,
         "could not be checked against the allocation map"},
        {PlacementDoubt::kNone, true, &BreaksAt4096, "its content does not check (from byte 4096)"},
        {PlacementDoubt::kNone, true, &BreaksAtStart, ""},
        {PlacementDoubt::kNone, true, &StartsOtherwise, "its content does not check (from byte 0)"},
        {PlacementDoubt::kNone, false, &StartsOtherwise, ""},
        {PlacementDoubt::kGuessed, true, &StartsOtherwise,
         "its content cannot confirm where it lies"},
        {PlacementDoubt::kNone, true, &Unchecked, ""},
        {PlacementDoubt::kNone, false, &BreaksAt4096, ""},
        {PlacementDoubt::kGuessed, true, nullptr, "placement guessed"},
    };
    // Across the table: a live file is always whole. On a deleted file, a guess or an unchecked
    // map is lifted only by a proven verdict. A doubt-free deleted file loses whole when its check
    // fails after byte 0 or its start does not match, but not when the check fails at byte 0 or
    // cannot run. With no check set, a guess stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + (c.deleted ? ", deleted" : ", live"));
        CopyFixture f;
        f.node.AddPlacementDoubt(c.doubt);
        f.node.deleted = c.deleted;
        f.recovery->SetContentCheck(c.check);
        ASSERT_TRUE(f.Select(&f.node));
        const std::string path = f.dir / "judged";
        const RESULT_CODE result = f.recovery->RecoverTo(path.c_str(), nullptr, 0);
        // Success exactly when the case expects no reason. In every case the bytes are written
        // whole and nothing is counted lost.
        EXPECT_EQ(result == kResultSuccess, *c.reason == '\0');
        EXPECT_EQ(f.recovery->GetLastFailureReason(), c.reason);
        EXPECT_EQ(f.recovery->GetLastLostBytes(), 0);
        EXPECT_EQ(ReadFile(path), f.Expected(10 * kMiB));
    }
}

// Picks a verdict by the prefix of the node's name, so one check serves the mixed batch below.
ContentVerdict ByName(IStorageDevice& copy, int64_t size, const char* name) {
    const std::string named = name;
    if (named.starts_with("proven"))
        return Proven(copy, size, name);
    if (named.starts_with("breaks"))
        return BreaksAt4096(copy, size, name);
    return Unchecked(copy, size, name);
}

// Copies whose content is checked while the next ones are written are
// counted as copies checked at once, in the order they were copied, hold the
// same bytes, and take their node's times; one with an unreadable sector
// among them is counted partly, as it is alone.
TEST(DataRecovery, CopiesCheckedBesideTheNextOnesAreCountedAsIfCheckedAtOnce) {
    CopyFixture f;
    f.recovery->SetContentCheck(&ByName);
    // The cluster that ends the unreadable file in place of the others' last,
    // and the sector in it that cannot be read.
    constexpr int64_t kOwnCluster = 1700;
    // This is sector 3 of cluster 1700. That cluster replaces the third extent's last cluster, so
    // the copy's final 2 MiB piece reads as zeros and 2 MiB is lost.
    f.device.badSectors.insert(kOwnCluster * 8 + 3);
    const struct {
        const char* name;
        PlacementDoubt doubt;
        bool deleted;
        bool unreadable = false;
    } files[] = {
        {"proven-guessed", PlacementDoubt::kGuessed, true},
        {"breaks-placed", PlacementDoubt::kNone, true},
        {"unchecked-guessed", PlacementDoubt::kGuessed, true},
        {"proven-unchecked", PlacementDoubt::kUnchecked, true},
        {"proven-unreadable", PlacementDoubt::kNone, true, true},
        {"breaks-live", PlacementDoubt::kNone, false},
        {"breaks-guessed", PlacementDoubt::kGuessed, true},
        {"proven-placed", PlacementDoubt::kNone, true},
    };
    std::vector<std::unique_ptr<TestNode>> nodes;
    for (const auto& file : files) {
        // Every node spans the fixture's 2560 clusters. The unreadable one ends with cluster 1700
        // instead of 1659.
        std::vector<DataRun> runs{DataRun(2000, 1000), DataRun(100, 900), DataRun(1000, 660)};
        if (file.unreadable) {
            runs.back() = DataRun(1000, 659);
            runs.push_back(DataRun(kOwnCluster, 1));
        }
        nodes.push_back(std::make_unique<TestNode>(file.name, 10 * kMiB, runs));
        nodes.back()->AddPlacementDoubt(file.doubt);
        nodes.back()->deleted = file.deleted;
        nodes.back()->modification = _FILETIME(116444736000000000LL + 1300000000LL * 10000000LL);
    }
    const auto words = [](const CopyReport& outcome) {
        return std::to_string(ResultKindOf(outcome.result)) + " " + outcome.reason + " " +
               std::to_string(outcome.lostBytes);
    };
    std::vector<std::string> atOnce;
    std::vector<std::string> beside;
    fs::create_directories(f.dir / "once");
    fs::create_directories(f.dir / "beside");
    // First pass: each file is copied at once with RecoverTo, and its outcome is built into the
    // same kind, reason and lost-bytes text that RecoverBeside reports.
    for (const auto& node : nodes) {
        ASSERT_TRUE(f.Select(node.get()));
        const std::string path = f.dir / "once" / node->GetFileName();
        const RESULT_CODE result = f.recovery->RecoverTo(path.c_str(), nullptr, 0);
        atOnce.push_back(words(
            {result, f.recovery->GetLastFailureReason(), f.recovery->GetLastLostBytes(), false}));
    }
    // Second pass: the same copies are queued with RecoverBeside. Their reports arrive through the
    // callback and must match the first pass, in order.
    for (const auto& node : nodes) {
        ASSERT_TRUE(f.Select(node.get()));
        const std::string path = f.dir / "beside" / node->GetFileName();
        f.recovery->RecoverBeside(path.c_str(), nullptr, [&](const CopyReport& outcome) {
            beside.push_back(words(outcome));
        });
    }
    // The outcomes are compared only after FinishCopies, once every queued copy has reported.
    f.recovery->FinishCopies();
    EXPECT_EQ(beside, atOnce);
    EXPECT_EQ(atOnce[4], std::to_string(kResultShortRead) +
                             " parts could not be read from the source (left as zeros) " +
                             std::to_string(2 * kMiB));
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        const fs::path copy = f.dir / "beside" / nodes[i]->GetFileName();
        EXPECT_EQ(ReadFile(copy), ReadFile(f.dir / "once" / nodes[i]->GetFileName()));
        if (!files[i].unreadable) {
            EXPECT_EQ(ReadFile(copy), f.Expected(10 * kMiB));
        }
        struct stat status {};
        ASSERT_EQ(stat(copy.c_str(), &status), 0);
        // 1300000000 s comes from the modification time every node carries.
        EXPECT_EQ(status.st_mtim.tv_sec, 1300000000);
    }
}

TEST(DataRecovery, AGuessOutweighsAnUncheckedMapWhicheverComesFirst) {
    for (const bool guessFirst : {false, true}) {
        TestNode node("n", 1);
        // The two doubts are added in both orders and then followed by kNone. The guess must win,
        // and kNone must not clear it.
        node.AddPlacementDoubt(guessFirst ? PlacementDoubt::kGuessed : PlacementDoubt::kUnchecked);
        node.AddPlacementDoubt(guessFirst ? PlacementDoubt::kUnchecked : PlacementDoubt::kGuessed);
        node.AddPlacementDoubt(PlacementDoubt::kNone);
        EXPECT_EQ(node.GetPlacementDoubt(), PlacementDoubt::kGuessed);
    }
}

TEST(DataRecovery, AStopSaysStoppedAndLeavesNoHalfFile) {
    CopyFixture f;
    ASSERT_TRUE(f.Select(&f.node));
    CountingProgress progress;
    // With one ask allowed, the copy is told to stop at the second call to Continued.
    progress.stopAfter = 1;
    const std::string path = f.dir / "stopped";
    const RESULT_CODE result = f.recovery->RecoverTo(path.c_str(), &progress, 0);
    EXPECT_EQ(ResultKindOf(result), kResultStopped);
    EXPECT_TRUE(IsFailure(result));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(f.recovery->GetLastFailureReason().empty());
}

// The destination takes only `limit` bytes per file, as a full disk or a
// quota would: a write past it fails with "File too large".
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the soft limit is lowered, so a write past the limit fails with
    // EFBIG instead of ending the process. The hard limit is kept, so the destructor can raise the
    // soft limit back.
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{limit, saved_.rlim_max};
        set_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Restores the saved limit first, then the old signal handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }
    bool set() const { return set_; }

private:
    rlimit saved_{};
    sighandler_t oldHandler_ = SIG_DFL;
    bool set_ = false;
};

TEST(DataRecovery, AFailingWriterLeavesNothingAndSaysWhy) {
    struct Case {
        const char* what;
        rlim_t limit;
        int progressReports;  // the first one, then the pieces written before the failure
    };
    // Limits of 0, 6 MiB and 9 MiB make the write fail in the first, second and third 4 MiB piece,
    // after 0, 1 and 2 good pieces.
    for (const Case& c : {Case{"nothing fits", 0, 1}, Case{"a short write part-way", 6 * kMiB, 2},
                          Case{"the last piece does not fit", 9 * kMiB, 3}}) {
        SCOPED_TRACE(c.what);
        CopyFixture f;
        ASSERT_TRUE(f.Select(&f.node));
        CountingProgress progress;
        const std::string path = f.dir / "big.bin";
        RESULT_CODE result = kResultSuccess;
        {
            // The scope lowers the limit only for the copy, and restores it before the checks or
            // anything after them writes.
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.set());
            result = f.recovery->RecoverTo(path.c_str(), &progress, 0);
        }
        EXPECT_EQ(ResultKindOf(result), kResultWriteFailed);
        EXPECT_FALSE(fs::exists(path)) << "a file that was not written whole stayed";
        EXPECT_EQ(f.recovery->GetLastFailureReason(), std::strerror(EFBIG));
        // Each failed attempt reports the failure; the good pieces count as done.
        const auto failures = std::count_if(progress.results.begin(), progress.results.end(),
                                            [](RESULT_CODE r) { return IsFailure(r); });
        // Three reported failures mean the failing write gets three attempts before the copy gives
        // up. For the 9 MiB case that is 3 + 3 = 6 reports in all.
        EXPECT_EQ(failures, 3);
        EXPECT_EQ(progress.done.size(), size_t(c.progressReports + failures));
    }
}

TEST(DataRecovery, AFileUnderTheLimitIsWholeAndHasNoReason) {
    CopyFixture f;
    ASSERT_TRUE(f.Select(&f.node));
    const std::string path = f.dir / "big.bin";
    // A limit equal to the file's 10 MiB is enough, since the last byte lands exactly at the
    // limit.
    FileSizeLimit limit(10 * kMiB);
    ASSERT_TRUE(limit.set());
    EXPECT_EQ(f.recovery->RecoverTo(path.c_str(), nullptr, 0), kResultSuccess);
    EXPECT_EQ(ReadFile(path), f.Expected(10 * kMiB));
    EXPECT_EQ(f.recovery->GetLastFailureReason(), "");
}

TEST(DataRecovery, AFileNoByteOfWhichCanBeReadIsNotWrittenAtAll) {
    CopyFixture f;
    // Sector 16000 is cluster 2000, where the first extent starts. Sector 1600 is cluster 200 in
    // the second extent. Sector 9192 is cluster 1149, at file offset 2049 clusters, just past 8
    // MiB.
    for (int64_t sector : {16000, 1600, 9192})  // one sector in each 4 MiB piece
        f.device.badSectors.insert(sector);
    ASSERT_TRUE(f.Select(&f.node));
    const std::string path = f.dir / "unreadable";
    // With every piece unreadable, no byte is known, so the result is a plain failure and no
    // zero-filled file is left.
    EXPECT_EQ(ResultKindOf(f.recovery->RecoverTo(path.c_str(), nullptr, 0)), kResultFailed);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(f.recovery->GetLastFailureReason(), "could not be read from the source");
}

TEST(DataRecovery, AWriteThatKeepsFailingIsRetriedABoundedNumberOfTimes) {
    CopyFixture f;
    ASSERT_TRUE(f.Select(&f.node));
    CountingProgress progress;
    // /dev/full fails every write with ENOSPC, so the copy keeps failing until the retry bound.
    // Removing the partial output must spare a destination that is a device.
    const RESULT_CODE result = f.recovery->RecoverTo("/dev/full", &progress, 0);
    EXPECT_EQ(ResultKindOf(result), kResultWriteFailed);
    const auto failures = std::count_if(progress.results.begin(), progress.results.end(),
                                        [](RESULT_CODE r) { return IsFailure(r); });
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(f.recovery->GetLastFailureReason(), std::strerror(ENOSPC));
    EXPECT_TRUE(fs::exists("/dev/full")) << "a device given as the destination was removed";
}

TEST(DataRecovery, WithoutSelectedFileNothingIsMade) {
    CopyFixture f;
    const std::string path = f.dir / "none";
    // Without a selection no file is created, and a null path is rejected as a bad argument.
    EXPECT_EQ(ResultKindOf(f.recovery->RecoverTo(path.c_str(), nullptr, 0)), kResultNoFileSelected);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ResultKindOf(f.recovery->RecoverTo(nullptr, nullptr, 0)), kResultBadArgument);
    ASSERT_TRUE(f.Select(&f.node));
    // With a file selected, a destination inside a folder that does not exist cannot be created,
    // and the reason is the system's ENOENT text.
    EXPECT_EQ(ResultKindOf(f.recovery->RecoverTo((f.dir / "no/such/dir").c_str(), nullptr, 0)),
              kResultCannotCreateDestination);
    EXPECT_EQ(f.recovery->GetLastFailureReason(), std::strerror(ENOENT));
}

TEST(DataRecovery, SelectingAFolderKeepsThePreviousFile) {
    CopyFixture f;
    TestNode folder("dir", 0, {}, true);
    ASSERT_TRUE(f.Select(&f.node));
    // A folder or a null node yields no reader and leaves the big file selected, as the 100-byte
    // copy after it shows.
    EXPECT_FALSE(f.Select(&folder));
    EXPECT_FALSE(f.Select(nullptr));
    const std::string path = f.dir / "still";
    EXPECT_EQ(f.recovery->RecoverTo(path.c_str(), nullptr, 100), kResultSuccess);
    EXPECT_EQ(ReadFile(path), f.Expected(100));
}

TEST(DataRecovery, InitializeWantsASearcherWithPartitions) {
    MemoryDevice device(Numbered(4096));
    RecoveryPtr recovery(CreateDataRecoveryObj());
    FixedPartitionsSearcher none({});
    // A searcher with no partitions, a null searcher and a null device each fail. For the null
    // device, only the module of the code is checked.
    EXPECT_EQ(ResultKindOf(recovery->Initialize(&none, &device)), kResultNoPartitionReported);
    EXPECT_EQ(ResultKindOf(recovery->Initialize(nullptr, &device)), kResultBadArgument);
    EXPECT_EQ(ResultModuleOf(recovery->Initialize(&none, nullptr)), kModuleDataRecovery);
}

TEST(DataRecovery, EveryPartitionIsTakenWhateverTheSearcherAnswersAShortArray) {
    struct Case {
        const char* what;
        int partitions;
        bool shortArrayAnswersZero;
        bool countsForNullArray;
    } cases[] = {
        {"answers the count to a short array", 300, false, true},
        {"answers 0 to a short array", 300, true, true},
        {"cannot count, few partitions", 3, true, false},
    };
    // Each case has 300 or 3 partitions with scores repeating from 0 to 6. The searcher answers a
    // short array with the full count or with 0, or gives no count for a null array. In every case
    // all partitions must be kept, highest score first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CSearchedPartitionInfo> found;
        for (int i = 0; i < c.partitions; ++i) {
            found.push_back(Partition(8));
            found.back().score = i % 7;
            found.back().partitionIndex = uint16_t(i);
        }
        FixedPartitionsSearcher searcher(found);
        searcher.shortArrayAnswersZero = c.shortArrayAnswersZero;
        searcher.countsForNullArray = c.countsForNullArray;
        MemoryDevice device(Numbered(4096));
        RecoveryPtr recovery(CreateDataRecoveryObj());
        ASSERT_EQ(recovery->Initialize(&searcher, &device), kResultSuccess);
        const auto& kept = recovery->GetSearchedPartition();
        ASSERT_EQ(kept.size(), size_t(c.partitions));
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(),
                                   [](auto* a, auto* b) { return a->score > b->score; }));
    }
}

TEST(DataRecovery, SavedPartitionsAreCopied) {
    std::vector<CSearchedPartitionInfo*> saved = {new CSearchedPartitionInfo(Partition(8))};
    MemoryDevice device(Numbered(4096));
    RecoveryPtr recovery(CreateDataRecoveryObj());
    ASSERT_EQ(recovery->Initialize(saved, &device), kResultSuccess);
    ASSERT_EQ(recovery->GetSearchedPartition().size(), 1u);
    // The recovery holds its own copy, not the caller's pointer, so the caller's object deleted
    // below is not the one it keeps.
    EXPECT_NE(recovery->GetSearchedPartition()[0], saved[0]);
    EXPECT_EQ(recovery->GetSearchedPartition()[0]->sectorsPerCluster, 8u);
    delete saved[0];
}

// A JPEG start marker at `start` and an end marker at `end` in a file of `size` bytes.
TEST(DataRecovery, ReadSmallJPGFindsAnEmbeddedPicture) {
    struct Case {
        int64_t size;
        int start;
        int end;
        uint32_t expected;
    };
    // Only the first case, a 64 KiB file with both markers, yields a 4904-byte picture beginning
    // with 0xFF. A 60 KiB file, an end marker at 1500, or no end marker each give 0.
    for (const Case& c : {Case{64 * 1024, 100, 5000, 4904}, Case{60 * 1024, 100, 5000, 0},
                          Case{64 * 1024, 100, 1500, 0}, Case{64 * 1024, 100, -1, 0}}) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> bytes(128 * 1024, 0x11);
        bytes[c.start] = 0xFF;
        bytes[c.start + 1] = 0xD8;
        bytes[c.start + 2] = 0xFF;
        if (c.end >= 0) {
            bytes[c.end] = 0xFF;
            bytes[c.end + 1] = 0xD9;
        }
        MemoryDevice device(bytes);
        // The 32 clusters of 4096 bytes cover the whole 128 KiB buffer, so the node's size alone
        // sets how much of it the file claims.
        TestNode node("p.raw", c.size, {DataRun(0, 32)});
        const RecoveryPtr recovery = RecoveryOf(device, node);
        ASSERT_NE(recovery, nullptr);
        std::vector<char> preview(64 * 1024);
        EXPECT_EQ(recovery->ReadSmallJPG(preview.data(), uint32_t(preview.size())), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(uint8_t(preview[0]), 0xFF);
        }
        // A 1000-byte buffer gets nothing in every case.
        EXPECT_EQ(recovery->ReadSmallJPG(preview.data(), 1000), 0u);
    }
}

}  // namespace
