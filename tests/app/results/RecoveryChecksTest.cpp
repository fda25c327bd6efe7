/*
 * Tests how a destination folder is judged before a recovery. The room rule needs free space
 * strictly above the selected size plus 5 %, rounded down, and must stay exact where the 64-bit
 * product would overflow. `Check` is driven through a fake `Environment` to fix the order of its
 * outcomes. The system environment is then tried on real folders, with a read-only tmpfs mount
 * when running as root.
 */
#include <gtest/gtest.h>

#include <string>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <limits>
#include <ostream>

#include "RecoveryChecks.h"
#include "TestSupport.h"

namespace {

using RecoveryChecks::Outcome;

// One room question: the bytes reported free, the bytes selected, and whether the copy fits.
struct RoomCase {
    int64_t freeBytes;
    uint64_t selected;
    bool room;
};

// Lets gtest print a failing parameter as its two sizes instead of raw bytes.
void PrintTo(const RoomCase& c, std::ostream* out) {
    *out << c.freeBytes << " free for " << c.selected;
}

class RoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(RoomTest, NeedsMoreThanTheFilesPlusFivePerCent) {
    EXPECT_EQ(RecoveryChecks::HasRoomFor(GetParam().freeBytes, GetParam().selected),
              GetParam().room);
}

constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();
constexpr int64_t kMostFree = std::numeric_limits<int64_t>::max();

// Free space equal to the need is not enough: 1000 needs 1050, so 1050 fails and 1051 passes. With
// nothing selected, any positive free space passes.
INSTANTIATE_TEST_SUITE_P(Sizes, RoomTest,
                         ::testing::Values(RoomCase{1050, 1000, false}, RoomCase{1051, 1000, true},
                                           // 1019 x 105 / 100 = 1069.95, rounded down.
                                           RoomCase{1069, 1019, false}, RoomCase{1070, 1019, true},
                                           RoomCase{1, 0, true}, RoomCase{0, 0, false},
                                           // Unreadable free space counts as none.
                                           RoomCase{-1, 0, false},
                                           // A size near the top does not wrap into a small need.
                                           RoomCase{kMostFree, kHuge / 2, false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(RecoveryChecksTest, NeedIsExactForLargeSizes) {
    // For each size here, multiplying by 105 overflows 64 bits while the result fits, so the
    // expected value is computed in 128 bits.
    for (uint64_t size : {uint64_t{1} << 62, kHuge / 105 * 100, uint64_t{123456789012345}}) {
        const auto wide = static_cast<unsigned __int128>(size) * 105 / 100;
        EXPECT_EQ(RecoveryChecks::NeededBytes(size), static_cast<uint64_t>(wide)) << size;
    }
}

TEST(RecoveryChecksTest, ChecksInOrderWriteDeviceSpace) {
    struct Case {
        bool writable;
        bool readOnly;
        bool sameDevice;
        int64_t freeBytes;
        Outcome outcome;
    };
    // Read-only is reported before not-writable; the device check runs only on a writable folder;
    // space is judged last, 100 bytes needing more than 105.
    for (const Case& c : {Case{false, true, true, 0, Outcome::kReadOnly},
                          Case{false, false, true, 0, Outcome::kNotWritable},
                          Case{true, false, true, 0, Outcome::kSameDevice},
                          Case{true, false, false, 105, Outcome::kNoSpace},
                          Case{true, false, false, 106, Outcome::kPass}}) {
        // The lambdas hold `c` by reference, which lives through the `Check` call.
        RecoveryChecks::Environment environment;
        environment.writable = [&](const QString&) { return c.writable; };
        environment.readOnly = [&](const QString&) { return c.readOnly; };
        environment.onScannedDevice = [&](const QString&) { return c.sameDevice; };
        environment.freeBytes = [&](const QString&) { return c.freeBytes; };
        EXPECT_EQ(RecoveryChecks::Check("/dest", 100, environment), c.outcome);
    }
}

TEST(RecoveryChecksTest, SystemFreeSpaceOfAFolderAndOfNothing) {
    QTemporaryDir folder;
    const RecoveryChecks::Environment system = RecoveryChecks::SystemEnvironment();
    EXPECT_GT(system.freeBytes(folder.path()), 0);
    EXPECT_TRUE(system.writable(folder.path()));
    // A path that does not exist reports zero free, which the room rule counts as no room.
    EXPECT_EQ(system.freeBytes(folder.path() + "/missing/deeper"), 0);
    EXPECT_FALSE(system.writable(folder.path() + "/missing"));
    EXPECT_FALSE(system.readOnly(folder.path()));
    EXPECT_FALSE(system.readOnly(folder.path() + "/missing"));
}

// A folder on a file system mounted read-only is told apart from one the
// user may not write in.
TEST(RecoveryChecksTest, SystemTellsAReadOnlyFolder) {
    if (!harbex::test::IsRoot())
        GTEST_SKIP() << "mounting needs root";
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.path());
    // The tmpfs is mounted over the temporary folder itself, so its path turns read-only.
    if (harbex::test::RunCommand("mount -t tmpfs -o ro,size=64k harbex-test " +
                                 harbex::test::ShellQuoted(path.toStdString()))
            .status != 0)
        GTEST_SKIP() << "no tmpfs could be mounted";
    const RecoveryChecks::Environment system = RecoveryChecks::SystemEnvironment();
    EXPECT_FALSE(system.writable(folder.path()));
    EXPECT_TRUE(system.readOnly(folder.path()));
    EXPECT_EQ(RecoveryChecks::Check(folder.path(), 1, system), Outcome::kReadOnly);
    // Failed EXPECTs do not return, so the unmount always runs before `folder` is removed.
    harbex::test::RunCommand("umount " + harbex::test::ShellQuoted(path.toStdString()));
}

}  // namespace
