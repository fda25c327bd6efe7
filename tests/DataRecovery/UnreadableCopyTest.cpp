#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CopyOutFakes.h"
#include "DataRecovery.h"
#include "EngineLog.h"
#include "FailingSectorsDevice.h"
#include "LogFile.h"
#include "TestSupport.h"

namespace {

using namespace harbex::test;

constexpr int64_t kOneMiB = 1 << 20;
constexpr int64_t kSectorBytes = 512;

struct UnreadableCopyCase {
    const char* name;
    int64_t size;               // the file's bytes, from cluster 100 (sector 800) on
    std::set<int64_t> failing;  // device sectors
    int64_t lostBytes;
};

// Every sector of a file that can be read is copied; only the bytes of the
// unreadable sectors are zeros, counted as lost, and the file is partly copied.
TEST(UnreadableCopy, OnlyTheUnreadableSectorsOfAFileAreLost) {
    std::set<int64_t> scattered;
    for (int64_t i = 0; i < 50; ++i)
        scattered.insert(800 + 37 + i * 331);
    const UnreadableCopyCase cases[] = {
        {"one in the middle of 8 MiB", 8 * kOneMiB, {800 + 8192}, kSectorBytes},
        {"one in a file of 1 MiB", kOneMiB, {800 + 1000}, kSectorBytes},
        {"50 scattered", 8 * kOneMiB, scattered, 50 * kSectorBytes},
        {"the last, partly used sector", kOneMiB - 100, {800 + 2047}, kSectorBytes - 100},
        {"the last, partly used sector of a small file", 3000, {800 + 5}, 3000 - 5 * kSectorBytes},
        {"two of a small file", 3000, {800, 800 + 2}, 2 * kSectorBytes},
        {"the first and a piece edge",
         6 * kOneMiB,
         {800, 800 + 8191, 800 + 8192},
         3 * kSectorBytes},
    };
    for (const UnreadableCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FailingSectorsDevice device(Numbered(size_t(12 * kOneMiB)), kSectorBytes, c.failing);
        TestNode node("file.bin", c.size, {DataRun(100, (c.size + 4095) / 4096)});
        const RecoveryPtr recovery = RecoveryOf(device, node);
        ASSERT_NE(recovery, nullptr);
        TempDir dir;
        const std::string path = dir / "file.bin";

        EXPECT_EQ(ResultKindOf(recovery->RecoverTo(path.c_str(), nullptr, 0)), kResultShortRead);
        EXPECT_EQ(recovery->GetLastLostBytes(), c.lostBytes);
        EXPECT_EQ(recovery->GetLastFailureReason(),
                  "parts could not be read from the source (left as zeros)");
        std::vector<uint8_t> expected(device.Bytes().begin() + 800 * kSectorBytes,
                                      device.Bytes().begin() + 800 * kSectorBytes + c.size);
        for (const int64_t sector : c.failing) {
            const int64_t from = (sector - 800) * kSectorBytes;
            std::memset(&expected[from], 0, size_t(std::min(kSectorBytes, c.size - from)));
        }
        EXPECT_EQ(ReadFile(path), expected);
        for (const int64_t sector : c.failing)
            EXPECT_LE(device.TimesAsked(sector), 2) << "sector " << sector;
    }
}

// The lines this process's engine log got between the lines holding `from`
// and `to`.
std::vector<std::string> LogLinesBetween(const std::string& from, const std::string& to) {
    std::ifstream in(LogFilePath());
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.find(to) != std::string::npos)
            break;
        if (inside)
            lines.push_back(line);
        inside = inside || line.find(from) != std::string::npos;
    }
    return lines;
}

struct UnreadablePiecesCase {
    const char* name;
    int pieces;                                     // of 4 MiB
    std::set<int> unreadable;                       // pieces with a failing sector
    std::vector<std::pair<int64_t, int64_t>> runs;  // the byte ranges logged
};

// A file whose 4 MiB pieces cannot be read, one after another, gets one log
// line for the run, however many pieces it spans; a run after a piece that
// could be read gets a line of its own.
TEST(UnreadableCopy, ARunOfUnreadablePiecesIsOneLogLine) {
    const int64_t piece = 4 * kOneMiB;
    const UnreadablePiecesCase cases[] = {
        {"every piece", 5, {0, 1, 2, 3, 4}, {{0, 5 * piece}}},
        {"two runs", 6, {0, 1, 2, 4, 5}, {{0, 3 * piece}, {4 * piece, 6 * piece}}},
    };
    for (const UnreadablePiecesCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDevice device(Numbered(size_t(c.pieces * piece)));
        for (const int unreadable : c.unreadable)
            device.badSectors.insert(unreadable * piece / kSectorBytes + 5);
        TestNode node("big.bin", c.pieces * piece, {DataRun(0, c.pieces * piece / 4096)});
        const RecoveryPtr recovery = RecoveryOf(device, node);
        ASSERT_NE(recovery, nullptr);
        TempDir dir;
        const std::string path = dir / "big.bin";

        // Markers around the copy: a message repeated before or during it is
        // counted in a line of its own when the next one comes.
        const std::string marker = "unreadable-pieces-" + std::to_string(getpid()) + "-" + c.name;
        CatchExeception::WriteLog("%s begins\n", marker.c_str());
        EXPECT_TRUE(IsFailure(recovery->RecoverTo(path.c_str(), nullptr, 0)));
        CatchExeception::WriteLog("%s ends\n", marker.c_str());

        // Every line naming the copy, with the range it gives; a count of
        // repeats right after one is as many lines more.
        const std::string named = "read[" + path + "] failed";
        std::vector<std::pair<int64_t, int64_t>> logged;
        bool afterNamed = false;
        for (const std::string& line : LogLinesBetween(marker + " begins", marker + " ends")) {
            const bool repeats = line.find("(the message above came") != std::string::npos;
            EXPECT_FALSE(afterNamed && repeats) << line;
            const size_t at = line.find(named);
            afterNamed = at != std::string::npos;
            if (!afterNamed)
                continue;
            long long first = -1;
            long long end = -1;
            std::sscanf(line.c_str() + at + named.size(), " from %lld to %lld", &first, &end);
            logged.emplace_back(first, end);
            // The memory device sets no errno: no reason is made up for it.
            EXPECT_EQ(line.find("Success"), std::string::npos) << line;
        }
        EXPECT_EQ(logged, c.runs);
    }
}

}  // namespace
