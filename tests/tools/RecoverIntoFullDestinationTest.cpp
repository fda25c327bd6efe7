// harbex-scan --recover into a destination that cannot take every file: the
// summary, the reasons and the exit status must match what is on the disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "../FATLib/FATImageDevice.h"
#include "HarbexRecoverRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace harbex::test;

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// harbex-scan recovering the FAT fixture's files into `out`, with `prefix`
// before the tool on the shell's command line.
RecoverRun Recover(const fs::path& image, const fs::path& out, const std::string& prefix = "") {
    return RecoverAll(image, out, "--quick", prefix);
}

constexpr int kOverwrittenFiles = 1;

class RecoverIntoFullDestination : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = work_ / "fat16.img";
        ASSERT_TRUE(DecompressXz(FixturePath("fat/fat16_512.img.xz"), image_));
        const RecoverRun reference = Recover(image_, work_ / "reference");
        reference_ = FilesBelow(work_ / "reference");
        const RecoveryTotals summary = ParseTotals(reference.err);
        const uint32_t clusterBytes = FATClusterBytes(image_);
        for (const FATManifestEntry& entry : ReadFATManifest("fat16_512").entries) {
            if (PlacedByGuess(entry, clusterBytes))
                guessed_.insert(ListedPath(entry));
        }
        ASSERT_EQ(summary.whole, int(reference_.size() - guessed_.size())) << reference.err;
        ASSERT_EQ(summary.partly, int(guessed_.size())) << reference.err;
        // The fixture's deleted F.BIN, whose one cluster a newer file took, is never written.
        ASSERT_EQ(reference.status, 4) << reference.err;
        ASSERT_EQ(summary.failed, kOverwrittenFiles) << reference.err;
    }

    // Every file in `out` is the file as the reference copied it; the summary
    // counts them (the deleted ones placed by a guess partly) and the files
    // that are missing, and gives `reason` once for all of the latter.
    void ExpectTruthfulSummary(const RecoverRun& run, const fs::path& out,
                               const std::string& reason) {
        const RecoveryTotals summary = ParseTotals(run.err);
        const std::map<std::string, fs::path> copied = FilesBelow(out);
        int guessed = 0;
        for (const auto& [name, path] : copied) {
            SCOPED_TRACE(name);
            ASSERT_EQ(reference_.count(name), 1u);
            EXPECT_EQ(ReadFile(path), ReadFile(reference_.at(name)));
            guessed += guessed_.count(name.substr(name.find('/'))) ? 1 : 0;
        }
        EXPECT_EQ(summary.whole, int(copied.size()) - guessed) << run.err;
        EXPECT_EQ(summary.partly, guessed) << run.err;
        const int missing = summary.failed - kOverwrittenFiles;
        EXPECT_EQ(missing, int(reference_.size() - copied.size())) << run.err;
        ASSERT_GT(missing, 0) << run.err;
        const std::string line = std::to_string(missing) + (missing == 1 ? " file" : " files") +
                                 " not written: " + reason + "\n";
        EXPECT_EQ(Occurrences(run.err, line), 1) << run.err;
        // Two reasons in the summary, and a line for each file not written.
        EXPECT_EQ(Occurrences(run.err, " file not written: ") +
                      Occurrences(run.err, " files not written: "),
                  2)
            << run.err;
        EXPECT_EQ(Occurrences(run.err, ": not written: "), summary.failed) << run.err;
        EXPECT_EQ(run.status, 4) << run.err;
    }

    TempDir work_;
    fs::path image_;
    std::map<std::string, fs::path> reference_;
    std::set<std::string> guessed_;  // the listed paths of files placed by a guess
};

TEST_F(RecoverIntoFullDestination, AFileSizeLimitKeepsOutTheLargerFiles) {
    const fs::path out = work_ / "limited";
    const RecoverRun run = Recover(image_, out, "prlimit --fsize=5000 -- ");
    ExpectTruthfulSummary(run, out, "File too large");
    for (const auto& [name, path] : FilesBelow(out))
        EXPECT_LE(fs::file_size(path), 5000u) << name;
}

TEST_F(RecoverIntoFullDestination, AFileSystemThatFillsUpPartWay) {
    if (!IsRoot())
        GTEST_SKIP() << "mounting needs root";
    const fs::path out = work_ / "tmpfs";
    fs::create_directory(out);
    // 32 KiB hold a few of the files, page by page.
    if (RunCommand("mount -t tmpfs -o size=32k harbex-test " + ShellQuoted(out.string())).status !=
        0)
        GTEST_SKIP() << "no tmpfs could be mounted";
    const RecoverRun run = Recover(image_, out);
    ExpectTruthfulSummary(run, out, "No space left on device");
    RunCommand("umount " + ShellQuoted(out.string()));
}

}  // namespace
