#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "DataRecovery.h"
#include "DataRunList.h"
#include "FileNode.h"
#include "FileSystemSearcher.h"
#include "FoundFiles.h"
#include "Progress.h"
#include "RecoveryController.h"
#include "SearchedPartitionInfo.h"
#include "StorageDevice.h"
#include "TestSupport.h"

namespace {

using namespace harbex::test;
namespace fs = std::filesystem;

constexpr _FILETIME At(int64_t unixSeconds) {
    return _FILETIME(116444736000000000LL + unixSeconds * 10000000LL);
}

class Node : public CFileNode {
public:
    Node(const char* name, int64_t size, bool folder, int64_t firstCluster = 0)
        : name_(name), size_(size), folder_(folder) {
        if (!folder) {
            dataRunList_ = CreateDataRunList();
            const DataRun run(firstCluster, 1);
            dataRunList_->AddDataRun(&run);
        }
    }
    const char* GetFileName() override { return name_.c_str(); }
    int64_t GetFileSize() override { return size_; }
    uint32_t GetAttribute() override { return 0; }
    _FILETIME GetCreationTime() override { return At(1000000000); }
    _FILETIME GetModificationTime() override { return At(1234567890); }
    _FILETIME GetLastAccessTime() override { return 0; }
    int IsDirectory() override { return folder_; }
    int IsDeleted() override { return deleted; }
    CFileNode* Clone() override { return nullptr; }
    void MarkDeleted() override {}

    int deleted = 0;

private:
    std::string name_;
    int64_t size_;
    bool folder_;
};

// Clusters of one 512-byte sector, each filled with its own number.
class ClusterDevice : public IStorageDevice {
public:
    bool Open(char*) override { return true; }
    bool Close() override { return true; }
    bool ReadSector(void* buffer, int64_t first, int64_t count) override {
        for (int64_t s = 0; s < count; ++s) {
            std::memset(static_cast<char*>(buffer) + s * 512, int(first + s), 512);
        }
        return true;
    }
    uint32_t GetSectorSize() override { return 512; }
    int64_t GetTotalSectors() override { return 100; }
    bool IOCtl(uint64_t, void*) override { return false; }
    IStorageDeviceData* GetPrivateData() override { return nullptr; }
    void SetPrivateData(IStorageDeviceData*) override {}
    uint32_t GetType() override { return kStorageDeviceVolume; }
    RESULT_CODE GetLastError() override { return 0; }
};

class OnePartition : public IFileSystemSearchController {
public:
    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder*) override {}
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int) override {
        if (records == nullptr)
            return 1;
        records[0] = new CSearchedPartitionInfo(512);
        records[0]->sectorsPerCluster = 1;
        return 1;
    }
};

// Hands out copy-out objects over the cluster device for FAT only.
class FatOnlyController : public IRecoveryController {
public:
    _RECOVERY_CONTROLLER_TYPE thisType() override { return RECOVERY_CONTROLLER_DELETED; }
    bool Initialize(IRecoveryFilter*) override { return true; }
    RESULT_CODE StartDataRecovery(IStorageDevice*, IProgress*, IDrirectoryTree*) override {
        return 0;
    }
    IDataRecovery* GetDataRecovery(_tagSearcherType type) const override {
        if (type != SEARCHER_FAT)
            return nullptr;
        IDataRecovery* recovery = CreateDataRecoveryObj();
        OnePartition searcher;
        EXPECT_EQ(recovery->Initialize(&searcher, &device_), kResultSuccess);
        return recovery;
    }
    void Release() override {}
    void SetRestoreScanSink(RestoreScanSink*) override {}

private:
    mutable ClusterDevice device_;
};

// FAT: Disk > docs > {a.txt, b.txt}, Disk > empty.txt; NTFS: Vol > c.txt.
struct FoundTree {
    FoundTree() {
        fat.AddChild(&docs);
        docs.AddChild(&a);
        docs.AddChild(&b);
        fat.AddChild(&empty);
        ntfs.AddChild(&c);
        b.deleted = 1;
    }
    ~FoundTree() {
        for (auto [parent, child] : std::initializer_list<std::pair<CFileNode*, CFileNode*>>{
                 {&docs, &a}, {&docs, &b}, {&fat, &docs}, {&fat, &empty}, {&ntfs, &c}}) {
            parent->RemoveChild(child);
        }
    }
    std::vector<IFileNode*> Reported() { return {&c, &b, &a, &docs, &empty, &a, &ntfs}; }

    CFilesystemNode fat{"Disk", "", SEARCHER_FAT, 2};
    CFilesystemNode ntfs{"Vol", "", SEARCHER_NTFS, 5};
    Node docs{"docs", 0, true};
    Node a{"a.txt", 512, false, 7};
    Node b{"b/..", 1000, false, 12};  // its one cluster holds only 512 bytes
    Node empty{"empty.txt", 0, false};
    Node c{"c.txt", 10, false, 3};
};

TEST(FoundFiles, ListsEachShownNodeOnceByTypeAndPath) {
    FoundTree tree;
    tree.empty.ShowNode(0);
    std::vector<std::string> lines;
    for (const FoundEntry& entry : ListFound(tree.Reported()))
        lines.push_back(FormatFound(entry));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "32\tDisk/docs\t0\t0\t1\t2009-02-13T23:31:30Z\t2001-09-09T01:46:40Z",
                  "32\tDisk/docs/a.txt\t512\t0\t0\t2009-02-13T23:31:30Z\t2001-09-09T01:46:40Z",
                  "32\tDisk/docs/b_..\t1000\t1\t0\t2009-02-13T23:31:30Z\t2001-09-09T01:46:40Z",
                  "35\tVol/c.txt\t10\t0\t0\t2009-02-13T23:31:30Z\t2001-09-09T01:46:40Z",
              }));
}

// Paths go name by name: a folder's files come before those of a folder whose
// name starts with its name and goes on with a byte below '/'.
TEST(FoundFiles, ListsPathsNameByName) {
    CFilesystemNode top{"Disk", "", SEARCHER_FAT, 2};
    Node spaced{"a b", 0, true};
    Node plain{"a", 0, true};
    Node inSpaced{"x.txt", 1, false};
    Node inPlain{"z.txt", 1, false};
    top.AddChild(&spaced);
    top.AddChild(&plain);
    spaced.AddChild(&inSpaced);
    plain.AddChild(&inPlain);
    std::vector<std::string> paths;
    for (const FoundEntry& entry : ListFound({&inSpaced, &spaced, &inPlain, &plain}))
        paths.push_back(entry.path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{"Disk/a", "Disk/a/z.txt", "Disk/a b", "Disk/a b/x.txt"}));
    spaced.RemoveChild(&inSpaced);
    plain.RemoveChild(&inPlain);
    top.RemoveChild(&spaced);
    top.RemoveChild(&plain);
}

TEST(FoundFiles, TimesAreIsoUtcOrADash) {
    ScopedTimeZone tz("Asia/Kolkata");
    EXPECT_EQ(FormatFileTime(At(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(FormatFileTime(At(-86400)), "1969-12-31T00:00:00Z");
    EXPECT_EQ(FormatFileTime(0), "-");
    EXPECT_EQ(FormatFileTime(1), "1601-01-01T00:00:00Z");
    EXPECT_EQ(FormatFileTime(_FILETIME(INT64_MAX)), "30828-09-14T02:48:05Z");
}

TEST(FoundFiles, RecoversUnderTheTreePathAndCountsTheOutcome) {
    FoundTree tree;
    TempDir dir;
    FatOnlyController controller;
    const std::vector<FoundEntry> found = ListFound(tree.Reported());
    const RecoveryCounts counts = RecoverFound(controller, found, dir.path().string());
    EXPECT_EQ(counts.whole, 2);   // a.txt and the empty file
    EXPECT_EQ(counts.partly, 1);  // b: its extents end before its size; its copy keeps the size
    EXPECT_EQ(counts.failed, 1);  // c.txt: no copy-out for NTFS here

    EXPECT_EQ(ReadFile(dir / "Disk/docs/a.txt"), std::vector<uint8_t>(512, 7));
    std::vector<uint8_t> b(512, 12);
    b.resize(1000, 0);
    EXPECT_EQ(ReadFile(dir / "Disk/docs/b_.."), b);
    EXPECT_EQ(counts.lostBytes, 488);
    EXPECT_FALSE(counts.lostUnmeasured);
    EXPECT_TRUE(fs::exists(dir / "Disk/empty.txt"));
    EXPECT_EQ(fs::file_size(dir / "Disk/empty.txt"), 0u);
    struct stat st {};
    ASSERT_EQ(stat((dir / "Disk/empty.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);

    // A second run beside the first keeps both copies.
    RecoverFound(controller, found, dir.path().string());
    EXPECT_EQ(ReadFile(dir / "Disk/docs/a_0001.txt"), std::vector<uint8_t>(512, 7));
}

// A destination that cannot be written is said in words, not in the text of
// whatever call failed first; a full one keeps the system's words.
TEST(FoundFiles, ADestinationThatCannotBeWrittenIsSaidInWords) {
    const struct {
        int error;
        const char* words;
    } cases[] = {
        {EROFS, "the destination is read-only"},
        {EACCES, "no permission to write in the destination"},
        {EPERM, "no permission to write in the destination"},
        {ENOENT, "the destination folder is missing"},
        {ENOSPC, "No space left on device"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DestinationWords(c.error), c.words) << c.error;

    // A destination below a file cannot be made: every file says so.
    FoundTree tree;
    TempDir dir;
    WriteFile(dir / "file", {1});
    FatOnlyController controller;
    const RecoveryCounts counts =
        RecoverFound(controller, ListFound(tree.Reported()), (dir / "file" / "out").string());
    EXPECT_EQ(counts.whole + counts.partly, 0);
    ASSERT_EQ(counts.failedReasons.size(), 1u);
    EXPECT_EQ(counts.failedReasons.begin()->first, "the destination folder is missing");
}

// The bytes lost are told as counted; a loss nothing measures gets no
// made-up count, only the words "at least" beside what was counted.
TEST(FoundFiles, TheLostBytesLineSaysOnlyWhatWasCounted) {
    const struct {
        int64_t lostBytes;
        bool unmeasured;
        const char* line;  // null: no line
    } cases[] = {
        {0, false, nullptr},
        {0, true, nullptr},
        {1, false, "1 byte of the files written in part was lost"},
        {512, true, "at least 512 bytes of the files written in part were lost"},
    };
    for (const auto& c : cases) {
        RecoveryCounts counts;
        counts.partly = 1;
        counts.partlyReasons["end not found"] = 1;
        counts.lostBytes = c.lostBytes;
        counts.lostUnmeasured = c.unmeasured;
        std::vector<std::string> expected{"1 file written in part: end not found"};
        if (c.line != nullptr)
            expected.push_back(c.line);
        EXPECT_EQ(FormatReasons(counts), expected);
    }
}

// Lets the first `allowed` stop checks pass, then asks to stop.
class StopAfter : public IProgress {
public:
    explicit StopAfter(int allowed) : allowed_(allowed) {}
    int UpdateProgress(_PROGRESS_INFO*) override { return 0; }
    int Continued() override { return allowed_-- > 0 ? 1 : 0; }
    int shouldBuild() override { return 1; }

private:
    int allowed_;
};

TEST(FoundFiles, AStoppedRecoveryKeepsWholeCopiesOnlyAndCountsTheRest) {
    struct Case {
        int allowedChecks;
        int whole;
        int notCopied;
        std::vector<std::string> files;  // left in the destination
    };
    // One check before each file and one before each piece of its copy:
    // two let a.txt through, three stop b_.. after its file was created.
    for (const Case& c : {Case{0, 0, 4, {}}, Case{2, 1, 3, {"Disk/docs/a.txt"}},
                          Case{3, 1, 3, {"Disk/docs/a.txt"}}}) {
        SCOPED_TRACE(c.allowedChecks);
        FoundTree tree;
        TempDir dir;
        FatOnlyController controller;
        StopAfter stop(c.allowedChecks);
        const RecoveryCounts counts =
            RecoverFound(controller, ListFound(tree.Reported()), dir.path().string(), &stop);
        EXPECT_TRUE(counts.stopped);
        EXPECT_EQ(counts.whole, c.whole);
        EXPECT_EQ(counts.partly + counts.failed, 0);
        EXPECT_EQ(counts.notCopied, c.notCopied);
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (!entry.is_directory())
                files.push_back(fs::relative(entry.path(), dir.path()).string());
        }
        EXPECT_EQ(files, c.files);
    }
}

}  // namespace
