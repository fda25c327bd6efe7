/*
 * Checks that a copy made by the data recovery object takes its file-system node's modification
 * and access times, and that so does each enclosing folder whose name matches an ancestor node,
 * whatever the local time zone. FileTimeToStamp turns a count of 100-ns units since 1601 into UTC
 * seconds and nanoseconds, and leaves zero and all-ones counts unset. Each test builds a small
 * node tree over an in-memory device and selects a file with SetRecoverNode. It copies the file
 * with RecoverTo, or with RecoverBeside followed by FinishCopies, then reads the times back with
 * stat. Nodes are linked with AddChild and unlinked in reverse order before they go out of scope.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "CopyOutFakes.h"
#include "DataRecovery.h"
#include "FileTimeStamps.h"
#include "TestSupport.h"

namespace {

using namespace harbex::test;
namespace fs = std::filesystem;

// 100-ns units since 1601 of a moment given in seconds (and 100-ns units) since 1970.
constexpr _FILETIME At(int64_t unixSeconds, int64_t units = 0) {
    // 116444736000000000 is the gap from 1601 to 1970 in 100-ns units. For example, At(1234567890,
    // 1234567) lands 1234567 units, or 123456700 ns, past second 1234567890.
    return _FILETIME(116444736000000000LL + unixSeconds * 10000000LL + units);
}

// A failed stat is recorded as a test failure naming the path, but the zero-filled struct is still
// returned, so later comparisons fail instead of reading garbage.
struct stat StatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(FileTimeToStamp, ConvertsStraightToUtc) {
    struct Case {
        _FILETIME time;
        bool set;
        time_t seconds;
        long nanoseconds;
    };
    // Zero and the all-ones count both come back unset. At(-1, 5) shows that a moment before 1970
    // keeps its seconds at -1 with a positive 500 ns remainder.
    for (const Case& c : {Case{0, false, 0, 0}, Case{At(0), true, 0, 0},
                          Case{At(1234567890, 1234567), true, 1234567890, 123456700},
                          Case{At(-1, 5), true, -1, 500}, Case{~_FILETIME{0}, false, 0, 0}}) {
        const FileTimeStamp stamp = FileTimeToStamp(c.time);
        EXPECT_EQ(stamp.set, c.set) << c.time;
        if (c.set) {
            EXPECT_EQ(stamp.time.tv_sec, c.seconds);
            EXPECT_EQ(stamp.time.tv_nsec, c.nanoseconds);
        }
    }
}

// dest/Top/dir/file.txt recovered from a tree Top > dir > file.txt.
struct TimesFixture {
    // Folders get size 0 and no runs. The file's 5000 bytes lie in the two clusters starting at
    // cluster 1, which is 8 KiB of the 64 KiB device at 8 sectors per cluster.
    TimesFixture()
        : device(std::vector<uint8_t>(64 * 1024, 0x42)),
          top("Top", 0, {}, true),
          folder("dir", 0, {}, true),
          file("file.txt", 5000, {DataRun(1, 2)}),
          searcher({Partition(8)}),
          recovery(CreateDataRecoveryObj()) {
        top.AddChild(&folder);
        folder.AddChild(&file);
        // Each level gets a different time, and the folder and file times carry sub-second units,
        // so a stamp put on the wrong path component or rounded to whole seconds shows up.
        top.modification = At(1000000000);
        folder.modification = At(1100000000, 5);
        folder.access = At(1150000000);
        file.creation = At(1200000000);
        file.modification = At(1300000000, 1234567);
        file.access = At(1400000000);
        // The reader only confirms the selection. Releasing it leaves the file selected for the
        // RecoverTo calls the tests make.
        EXPECT_EQ(recovery->Initialize(&searcher, &device), kResultSuccess);
        IFileReader* reader = recovery->SetRecoverNode(&file);
        EXPECT_NE(reader, nullptr);
        if (reader != nullptr)
            reader->Release();
    }
    // Unlinks the children innermost first, before the members that hold them are destroyed.
    ~TimesFixture() {
        folder.RemoveChild(&file);
        top.RemoveChild(&folder);
    }

    MemoryDevice device;
    TestNode top;
    TestNode folder;
    TestNode file;
    FixedPartitionsSearcher searcher;
    RecoveryPtr recovery;
};

TEST(CopyOutTimes, ReadBackExactlyWhateverTheTimeZone) {
    // Converting through local time would shift the seconds by each zone's offset, including a
    // half-hour one. Equal results in all three zones show the stamps are applied as UTC.
    for (const char* zone : {"UTC0", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        TempDir dir;
        TimesFixture f;
        const fs::path path = dir.path() / "Top" / "dir" / "file.txt";
        fs::create_directories(path.parent_path());
        // A null progress and a zero limit copy the whole file.
        ASSERT_EQ(f.recovery->RecoverTo(path.c_str(), nullptr, 0), kResultSuccess);

        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
        // 1234567 units of 100 ns read back as 123456700 ns, so no sub-second precision is lost on
        // the way to the file.
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
        EXPECT_EQ(st.st_atim.tv_sec, 1400000000);
        // The creation time does not stand in for the modification time.
        EXPECT_NE(st.st_mtim.tv_sec, 1200000000);

        // Walking up the destination path gives each folder whose name matches an ancestor node
        // that node's times, including the 500 ns that At(1100000000, 5) adds.
        const struct stat folder = StatOf(dir.path() / "Top" / "dir");
        EXPECT_EQ(folder.st_mtim.tv_sec, 1100000000);
        EXPECT_EQ(folder.st_mtim.tv_nsec, 500);
        EXPECT_EQ(folder.st_atim.tv_sec, 1150000000);
        EXPECT_EQ(StatOf(dir.path() / "Top").st_mtim.tv_sec, 1000000000);
    }
}

TEST(CopyOutTimes, TheDestinationFolderKeepsItsOwnTimes) {
    TempDir dir;
    TimesFixture f;
    // No folder for Top here: the walk must stop at the destination.
    const fs::path destination = dir.path() / "restore";
    const fs::path path = destination / "dir" / "file.txt";
    fs::create_directories(path.parent_path());
    const struct stat before = StatOf(destination);
    ASSERT_EQ(f.recovery->RecoverTo(path.c_str(), nullptr, 0), kResultSuccess);
    EXPECT_EQ(StatOf(destination / "dir").st_mtim.tv_sec, 1100000000);
    // Under this destination only dir matches a node's name, so the restore folder's time must
    // equal what it was before the copy.
    EXPECT_EQ(StatOf(destination).st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(CopyOutTimes, UnknownTimesLeaveTheFileAndFoldersAlone) {
    TempDir dir;
    TimesFixture f;
    // Zero times count as unknown, so nothing is stamped. The file and its folder keep the times
    // of their own making, within a minute of now.
    f.file.creation = f.file.modification = f.file.access = 0;
    f.folder.modification = f.folder.access = 0;
    const fs::path path = dir.path() / "Top" / "dir" / "file.txt";
    fs::create_directories(path.parent_path());
    ASSERT_EQ(f.recovery->RecoverTo(path.c_str(), nullptr, 0), kResultSuccess);
    const time_t now = time(nullptr);
    EXPECT_GE(StatOf(path).st_mtim.tv_sec, now - 60);
    EXPECT_GE(StatOf(dir.path() / "Top" / "dir").st_mtim.tv_sec, now - 60);
}

// Reads the whole copy, as a check of its content does.
ContentVerdict ReadsItAll(IStorageDevice& copy, int64_t size, const char*) {
    // The 512 spare bytes let the read round up to whole sectors. For a 3000-byte copy that is
    // (3000 + 511) / 512 = 6 sectors, or 3072 bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(size) + 512);
    copy.ReadSector(bytes.data(), 0, (size + 511) / 512);
    // Only the read matters here, because it touches the copy after it is written and before its
    // times are checked below; the default verdict is returned.
    return {};
}

// A run of copies through one recovery, live and deleted files (whose copies
// are read back for a check of their content), into folders made before the
// run and between its copies: every copy and every folder that is a copy of
// a node ends with that node's times.
TEST(CopyOutTimes, ARunOfCopiesLeavesEachFileAndFolderItsNodesTimes) {
    // Both ways of copying are run: RecoverTo one copy at a time, and RecoverBeside, which reports
    // each outcome through the callback and is ended by FinishCopies before anything is checked.
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside" : "at once");
        TempDir dir;
        MemoryDevice device(std::vector<uint8_t>(64 * 1024, 0x42));
        FixedPartitionsSearcher searcher({Partition(8)});
        RecoveryPtr recovery(CreateDataRecoveryObj());
        ASSERT_EQ(recovery->Initialize(&searcher, &device), kResultSuccess);
        recovery->SetContentCheck(&ReadsItAll);

        TestNode top("Top", 0, {}, true);
        TestNode a("a", 0, {}, true);
        TestNode b("b", 0, {}, true);
        TestNode c("c", 0, {}, true);
        TestNode first("first", 3000, {DataRun(1, 1)});
        TestNode deleted("deleted", 5000, {DataRun(2, 2)});
        TestNode inB("inB", 100, {DataRun(4, 1)});
        TestNode inC("inC", 4096, {DataRun(5, 1)});
        TestNode last("last", 10, {DataRun(6, 1)});
        deleted.deleted = true;
        top.AddChild(&a);
        top.AddChild(&b);
        a.AddChild(&c);
        a.AddChild(&first);
        a.AddChild(&deleted);
        b.AddChild(&inB);
        c.AddChild(&inC);
        a.AddChild(&last);
        std::vector<TestNode*> nodes = {&top, &a, &b, &c, &first, &deleted, &inB, &inC, &last};
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Each node's times differ by 1000 s and carry 70 and 30 units. For example, first
            // (index 4) must end with modification 1000004000 s plus 7000 ns, and access
            // 1100004000 s plus 3000 ns.
            nodes[i]->modification = At(1000000000 + 1000 * static_cast<int64_t>(i), 70);
            nodes[i]->access = At(1100000000 + 1000 * static_cast<int64_t>(i), 30);
        }
        // Each copy with the folders made just before it; "a" before the run.
        const fs::path root = dir.path() / "Top";
        // Folders b and c are made only just before the copies that need them, so Top and a gain
        // new entries after earlier copies were stamped. The checks below show the folder times
        // still end as the nodes' times.
        fs::create_directories(root / "a");
        const std::vector<std::pair<TestNode*, fs::path>> copies = {
            {&first, root / "a" / "first"}, {&deleted, root / "a" / "deleted"},
            {&inB, root / "b" / "inB"},     {&inC, root / "a" / "c" / "inC"},
            {&last, root / "a" / "last"},
        };
        int whole = 0;
        for (const auto& [node, path] : copies) {
            fs::create_directories(path.parent_path());
            IFileReader* reader = recovery->SetRecoverNode(node);
            ASSERT_NE(reader, nullptr);
            reader->Release();
            if (beside) {
                recovery->RecoverBeside(path.c_str(), nullptr, [&whole](const CopyReport& outcome) {
                    whole += IsSuccess(outcome.result) ? 1 : 0;
                });
            } else {
                whole += IsSuccess(recovery->RecoverTo(path.c_str(), nullptr, 0)) ? 1 : 0;
            }
        }
        recovery->FinishCopies();
        // Each of the five copies must succeed, whichever way it was made.
        EXPECT_EQ(whole, 5);

        const std::vector<std::pair<TestNode*, fs::path>> copied = {
            {&top, root},
            {&a, root / "a"},
            {&b, root / "b"},
            {&c, root / "a" / "c"},
            {&first, root / "a" / "first"},
            {&deleted, root / "a" / "deleted"},
            {&inB, root / "b" / "inB"},
            {&inC, root / "a" / "c" / "inC"},
            {&last, root / "a" / "last"},
        };
        // Top, a, b and c have no copy of their own, yet each must carry its node's times as well.
        for (const auto& [node, path] : copied) {
            SCOPED_TRACE(path.string());
            const struct stat st = StatOf(path);
            const FileTimeStamp modification = FileTimeToStamp(node->modification);
            const FileTimeStamp access = FileTimeToStamp(node->access);
            EXPECT_EQ(st.st_mtim.tv_sec, modification.time.tv_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, modification.time.tv_nsec);
            EXPECT_EQ(st.st_atim.tv_sec, access.time.tv_sec);
            EXPECT_EQ(st.st_atim.tv_nsec, access.time.tv_nsec);
        }
        // Unlinked in the reverse order of linking, before the nodes leave the loop body.
        a.RemoveChild(&last);
        c.RemoveChild(&inC);
        b.RemoveChild(&inB);
        a.RemoveChild(&deleted);
        a.RemoveChild(&first);
        a.RemoveChild(&c);
        top.RemoveChild(&b);
        top.RemoveChild(&a);
    }
}

}  // namespace
