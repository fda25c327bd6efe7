// harbex-scan stopped by a signal in the middle of a complete scan keeps and
// lists what it found, prints its totals and copies nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "HarbexScanRun.h"

namespace {

namespace fs = std::filesystem;
using namespace harbex::test;

std::string Text(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

struct StoppedRun {
    bool reachedStopPoint = false;
    int status = -1;
    std::string out;
    std::string err;
};

// Runs harbex-scan with `arguments` on a terminal, as a user would, and once
// it shows `stopPoint` in its progress line sends it `signal`.
StoppedRun RunAndStop(const std::vector<std::string>& arguments, const std::string& stopPoint,
                      int signal) {
    TempDir dir;
    const std::string out = (dir / "out").string();
    const std::string tool = ToolPath("harbex-scan").string();
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    StoppedRun run;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        // The listing goes to a file; the progress and the totals to the terminal.
        const int listing = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (listing < 0 || dup2(listing, STDOUT_FILENO) < 0)
            _exit(127);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    char buffer[4096];
    for (ssize_t got; (got = read(terminal, buffer, sizeof(buffer))) > 0;) {
        run.err.append(buffer, size_t(got));
        if (!run.reachedStopPoint && run.err.find(stopPoint) != std::string::npos) {
            run.reachedStopPoint = true;
            kill(pid, signal);
        }
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = Text(out);
    return run;
}

TEST(StopScan, ASignalStopsTheScanKeepingWhatItFoundAndCopiesNothing) {
    TempDir dir;
    // PNG pictures at the start of an image far larger than the scan can
    // walk before the signal arrives; the rest is a hole that reads as zeros.
    // Holes are passed over at tens of GB a second, so the image is large
    // enough that a busy machine's late signal still finds the scan going.
    const fs::path small = dir / "png.img";
    ASSERT_TRUE(DecompressXz(FixturePath("raw/png_512.img.xz"), small));
    const ScanRun whole = RunHarbexScan("--complete --all " + ShellQuoted(small.string()));
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_FALSE(whole.out.empty());
    const size_t totalsAt = whole.err.find("found ");
    const std::string totals =
        whole.err.substr(totalsAt, whole.err.find(" in ", totalsAt) - totalsAt);

    const fs::path large = dir / "large.img";
    fs::copy_file(small, large);
    fs::resize_file(large, 1ull << 40);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path copies = dir / ("copies" + std::to_string(signal));
        const StoppedRun run =
            RunAndStop({"--complete", "--all", "--recover", copies.string(), large.string()},
                       "scanning:   1%", signal);
        ASSERT_TRUE(run.reachedStopPoint) << run.err;
        EXPECT_EQ(run.status, 7) << run.err;
        EXPECT_EQ(run.out, whole.out);
        EXPECT_NE(run.err.find(totals), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the scan was stopped"), std::string::npos) << run.err;
        int files = 0;
        if (fs::exists(copies)) {
            for (const auto& entry : fs::recursive_directory_iterator(copies))
                files += entry.is_directory() ? 0 : 1;
        }
        EXPECT_EQ(files, 0);
    }
}

}  // namespace
