#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CopyOutFakes.h"
#include "DataRecovery.h"
#include "FailingSectorsDevice.h"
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
        {"the first and a piece edge",
         6 * kOneMiB,
         {800, 800 + 8191, 800 + 8192},
         3 * kSectorBytes},
    };
    for (const UnreadableCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FailingSectorsDevice device(Numbered(size_t(12 * kOneMiB)), kSectorBytes, c.failing);
        TestNode node("file.bin", c.size, {DataRun(100, (c.size + 4095) / 4096)});
        FixedPartitionsSearcher searcher({Partition(8)});
        RecoveryPtr recovery(CreateDataRecoveryObj());
        ASSERT_EQ(recovery->Initialize(&searcher, &device), kResultSuccess);
        IFileReader* reader = recovery->SetRecoverNode(&node);
        ASSERT_NE(reader, nullptr);
        reader->Release();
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

}  // namespace
