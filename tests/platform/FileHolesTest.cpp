/*
 * Checks IsFileHole, which says whether a byte range of an open file lies entirely in a hole. An 8
 * MiB file with four bytes written at 3 MiB leaves holes before and after the data, and the test
 * skips where the file system stores no holes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FileHoles.h"
#include "TestSupport.h"

using namespace harbex::test;

namespace {

constexpr int64_t kSparseMiB = 1024 * 1024;

TEST(FileHoles, TellsHolesOfASparseFileFromItsData) {
    TempDir dir;
    const auto path = dir / "sparse";
    {
        std::ofstream file(path, std::ios::binary);
        file.seekp(3 * kSparseMiB);
        file.write("data", 4);  // data in the fourth MiB, holes around it
    }
    std::filesystem::resize_file(path, 8 * kSparseMiB);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The first MiB holds no data, so a false here means the file system keeps no holes at all.
    if (!IsFileHole(fd, 0, kSparseMiB)) {
        close(fd);
        GTEST_SKIP() << "the temporary folder's file system keeps no holes";
    }
    const struct {
        int64_t offset;
        int64_t length;
        bool hole;
    } cases[] = {
        {0, 3 * kSparseMiB, true},                    // before the data
        {2 * kSparseMiB, 2 * kSparseMiB, false},      // across it
        {3 * kSparseMiB + 512, 512, false},           // inside its page
        {5 * kSparseMiB, 3 * kSparseMiB, true},       // after it, to the end
        {5 * kSparseMiB, 3 * kSparseMiB + 1, false},  // past the end
        {-1, 512, false},
        {0, 0, false},
    };
    // One byte past the 8 MiB end is not a hole, and neither is a negative offset or an empty
    // range.
    for (const auto& c : cases) {
        EXPECT_EQ(IsFileHole(fd, c.offset, c.length), c.hole) << c.offset << " " << c.length;
    }
    close(fd);
}

TEST(FileHoles, ADeviceOrABadDescriptorHasNone) {
    const int fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(IsFileHole(fd, 0, 512));
    close(fd);
    EXPECT_FALSE(IsFileHole(-1, 0, 512));
}

}  // namespace
