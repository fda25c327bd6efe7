/*
 * Tests the FileTimes helpers that set access, modification and creation times on files by
 * descriptor or by path. FileTimeStamp pairs a set flag with a timespec, and an unset stamp leaves
 * that time as the file already has it. Creation time is written only where the file system keeps
 * one. The NTFS test mounts a fresh image through ntfs-3g and reads the stored value back, while
 * the other tests run in the temporary folder and expect a refusal. CreationTimeWriter asks once
 * per file system, so one file's failure must not stop later writes on that device.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "FileTimes.h"
#include "TestSupport.h"

namespace {

using harbex::test::RunCommand;
using harbex::test::TempDir;

FileTimeStamp At(time_t seconds, long nanoseconds) {
    // Builds a stamp marked as set, from whole seconds plus nanoseconds.
    return FileTimeStamp{true, timespec{seconds, nanoseconds}};
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    // lstat does not follow a final symlink; on failure the check fails and the zeroed struct is
    // returned.
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st;
}

// The creation time ntfs-3g keeps for `path`, in 100-ns units since 1601.
uint64_t NtfsCreationUnits(const std::string& path) {
    uint8_t value[8] = {};
    EXPECT_EQ(lgetxattr(path.c_str(), "system.ntfs_crtime", value, sizeof(value)), 8);
    uint64_t units = 0;
    // The attribute's eight bytes are little-endian: byte 7 is shifted in first and ends up most
    // significant.
    for (int i = 7; i >= 0; --i)
        units = (units << 8) | value[i];
    return units;
}

TEST(FileTimes, OpenFileTakesAccessAndModificationTimes) {
    TempDir dir;
    const std::string path = dir / "file";
    harbex::test::WriteFile(path, {1, 2, 3});
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Nanoseconds of 123456700 and 5 are checked exactly, so the call must keep full nanosecond
    // precision.
    ASSERT_TRUE(SetOpenFileTimes(fd, At(1000000000, 123456700), At(1300000000, 5)));
    close(fd);
    struct stat st = StatOf(path);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_atim.tv_nsec, 123456700);
    EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);
}

TEST(FileTimes, UnsetStampLeavesTheFilesOwn) {
    TempDir dir;
    const std::string path = dir / "folder";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    ASSERT_TRUE(SetPathTimes(path.c_str(), At(900000000, 0), At(950000000, 0)));
    // A default FileTimeStamp is unset, so the access time of 900000000 from the first call
    // survives.
    ASSERT_TRUE(SetPathTimes(path.c_str(), FileTimeStamp{}, At(960000000, 0)));
    struct stat st = StatOf(path);
    EXPECT_EQ(st.st_atim.tv_sec, 900000000);
    EXPECT_EQ(st.st_mtim.tv_sec, 960000000);
}

TEST(FileTimes, MissingPathFails) {
    TempDir dir;
    EXPECT_FALSE(SetPathTimes((dir / "absent").c_str(), At(1, 0), At(1, 0)));
    EXPECT_FALSE(SetPathTimes(nullptr, At(1, 0), At(1, 0)));
}

TEST(FileTimes, CreationTimeIsSkippedWhereTheFileSystemHasNone) {
    TempDir dir;
    const std::string path = dir / "file";
    harbex::test::WriteFile(path, {1});
    // Creation time is not expected in the temporary folder, so the call reports false.
    EXPECT_FALSE(SetCreationTime(path.c_str(), timespec{1000000000, 0}));
    // No stray attribute is left behind.
    EXPECT_LT(lgetxattr(path.c_str(), "user.cifs.creationtime", nullptr, 0), 0);
}

TEST(FileTimes, CreationTimeOnNtfsThroughNtfs3g) {
    if (!harbex::test::IsRoot())
        GTEST_SKIP() << "mounting needs root";
    if (RunCommand("command -v mkntfs && command -v ntfs-3g").status != 0)
        GTEST_SKIP() << "ntfs-3g is not installed";
    TempDir dir;
    const std::string image = dir / "ntfs.img";
    const std::string mountPoint = dir / "mnt";
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    // A 16 MiB image formatted by mkntfs, forced onto a regular file (-F), quick (-Q) and quiet
    // (-q).
    ASSERT_EQ(
        RunCommand("truncate -s 16M " + image + " && mkntfs -F -Q -q " + image + " 2>&1").status,
        0);
    if (RunCommand("ntfs-3g " + image + " " + mountPoint).status != 0)
        GTEST_SKIP() << "ntfs-3g could not mount (no FUSE here)";
    // The destructor unmounts even when a later ASSERT returns from the test early.
    struct Unmount {
        std::string point;
        ~Unmount() { RunCommand("umount " + point); }
    } unmount{mountPoint};

    const std::string path = mountPoint + "/file";
    harbex::test::WriteFile(path, {1});
    ASSERT_TRUE(SetCreationTime(path.c_str(), timespec{1000000000, 100}));
    // 116444736000000000 units cover 1601 to 1970, then 1000000000 s × 10^7 units per second, plus
    // 100 ns / 100 = 1 unit.
    EXPECT_EQ(NtfsCreationUnits(path), 116444736000000000ULL + 1000000000ULL * 10000000ULL + 1);

    // Asked once per file system: a failure of one file (a missing path)
    // does not make it give up, and open files and paths both take it.
    CreationTimeWriter writer;
    struct stat st = StatOf(path);
    // A missing path fails but must not mark the device as having no creation time.
    EXPECT_FALSE(writer.SetOnPath((mountPoint + "/absent").c_str(), st.st_dev, timespec{5, 0}));
    ASSERT_TRUE(writer.SetOnPath(path.c_str(), st.st_dev, timespec{1100000000, 0}));
    EXPECT_EQ(NtfsCreationUnits(path), 116444736000000000ULL + 1100000000ULL * 10000000ULL);
    const std::string other = mountPoint + "/other";
    int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(writer.SetOnOpenFile(fd, st.st_dev, timespec{1200000000, 0}));
    close(fd);
    // The descriptor form stores the same encoding for a second file.
    EXPECT_EQ(NtfsCreationUnits(other), 116444736000000000ULL + 1200000000ULL * 10000000ULL);
}

TEST(FileTimes, CreationTimeWriterLeavesAFileSystemWithoutOneAlone) {
    TempDir dir;
    const std::string path = dir / "file";
    harbex::test::WriteFile(path, {1});
    CreationTimeWriter writer;
    const dev_t device = StatOf(path).st_dev;
    // Two passes: the second checks that the writer's stored answer for this device still refuses
    // both forms.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(writer.SetOnPath(path.c_str(), device, timespec{1000000000, 0}));
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(writer.SetOnOpenFile(fd, device, timespec{1000000000, 0}));
        close(fd);
    }
    EXPECT_LT(lgetxattr(path.c_str(), "user.cifs.creationtime", nullptr, 0), 0);
}

}  // namespace
