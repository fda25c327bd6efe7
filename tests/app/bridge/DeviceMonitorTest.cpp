/*
 * Tests how block-device arrivals and removals become attach and detach notifications, through
 * KvDiskRelay directly and through KvDeviceMonitor reading a sysfs tree. FakeSysfs writes size,
 * diskseq and model files under a temporary root that the monitor is built on, and each test
 * changes those files before passing hand-made events to handle(). DevicePosts listens on the
 * default notification center and keeps only attach and detach posts, so tests build it after
 * prime() to see just the later posts. The last test uses a real loop device and skips when it is
 * not root or the machine delivers no kernel events.
 */
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QVariantList>
#include <QVariantMap>

#include <fstream>

#include "KvDeviceMonitor.h"
#include "KvDiskRelay.h"
#include "KvNotificationCenter.h"
#include "KvNotificationNames.h"
#include "QtWait.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace bridgetest;
using harbex::test::TempDir;

// One captured notification: its name and the object posted with it.
struct Post {
    QString name;
    QVariant object;
};

// Every attach and detach post made while it lives.
class DevicePosts : public QObject {
public:
    // Passing this as the connection's context ends the connection when the log is destroyed, so
    // each test's log holds only posts made during its own lifetime.
    DevicePosts() {
        connect(
            KvNotificationCenter::defaultCenter(), &KvNotificationCenter::notified, this,
            [this](const QString& name, const QVariant& object) {
                if (name == kvnote::kRefreshAttachDevice || name == kvnote::kRefreshDetachDevice)
                    posts.push_back({name, object});
            });
    }
    std::vector<Post> posts;
};

class FakeSysfs {
public:
    // Sizes are in 512-byte sectors, so the tests expect bytes as sectors times 512, for example
    // 2048 sectors as 1048576 bytes.
    void SetSize(const std::string& name, int64_t sectors) {
        fs::create_directories(root / "class" / "block" / name);
        std::ofstream(root / "class" / "block" / name / "size") << sectors << "\n";
    }
    // Creates no directories, so SetSize must already have made the device's folder.
    void SetSequence(const std::string& name, uint64_t sequence) {
        std::ofstream(root / "class" / "block" / name / "diskseq") << sequence << "\n";
    }
    // Tests pass a model padded with spaces and expect the posted name without the trailing
    // spaces.
    void SetModel(const std::string& name, const std::string& model) {
        fs::create_directories(root / "class" / "block" / name / "device");
        std::ofstream(root / "class" / "block" / name / "device" / "model") << model << "\n";
    }
    // Removes the device's whole folder, as a partition that left would.
    void Remove(const std::string& name) { fs::remove_all(root / "class" / "block" / name); }

    TempDir dir;
    // The monitor is given this root in place of the real sysfs.
    fs::path root = dir / "sys";
};

// An attach post carries a list holding one map per medium, here exactly one.
QVariantList Attached(const QString& path, const QString& name, qint64 bytes, bool disk) {
    return {QVariantMap{
        {"VolumePath", path}, {"VolumeName", name}, {"VolumeSize", bytes}, {"isDisk", disk}}};
}

// A second removal of the same path posts nothing, so five relay calls yield four posts.
TEST(DiskRelay, EachArrivalAloneEachRemovalOnceWithItsPath) {
    DevicePosts log;
    KvDiskRelay relay;
    relay.DiskAppeared({"/dev/sdb", "Stick", 8000000, false});
    relay.DiskAppearedWithVolume({"/dev/sdb1", "", 7000000, true});
    relay.DiskDisappeared("/dev/sdb1");
    relay.DiskDisappeared("/dev/sdb1");
    relay.DiskDisappeared("/dev/sdb");
    ASSERT_EQ(log.posts.size(), 4u);
    EXPECT_EQ(log.posts[0].object.toList(), Attached("/dev/sdb", "Stick", 8000000, true));
    EXPECT_EQ(log.posts[1].object.toList(), Attached("/dev/sdb1", "", 7000000, false));
    EXPECT_EQ(log.posts[2].name, kvnote::kRefreshDetachDevice);
    EXPECT_EQ(log.posts[2].object.toMap(), (QVariantMap{{"USBPath", "/dev/sdb1"}}));
    EXPECT_EQ(log.posts[3].object.toMap(), (QVariantMap{{"USBPath", "/dev/sdb"}}));

    // Back again, it can leave again.
    relay.DiskAppearedWithVolume({"/dev/sdb1", "", 7000000, false});
    relay.DiskDisappeared("/dev/sdb1");
    EXPECT_EQ(log.posts.size(), 6u);
}

// loop0 has size 0 at prime(), so its first change is no arrival; once it has 2048 sectors it is.
TEST(DeviceMonitor, SizeChangesBecomeArrivalsAndRemovals) {
    FakeSysfs sysfs;
    sysfs.SetSize("sda", 1000);
    sysfs.SetSize("sda1", 500);
    sysfs.SetSize("loop0", 0);
    KvDeviceMonitor monitor(sysfs.root);
    monitor.prime();
    DevicePosts log;

    // Present at the start, or still empty: nothing to tell.
    monitor.handle({{"add", "sda", true}, {"change", "sda1", false}, {"change", "loop0", true}});
    EXPECT_TRUE(log.posts.empty());

    // Attached with a partition: each arrives alone, in event order, a disk
    // with its model's name.
    sysfs.SetSize("loop0", 2048);
    sysfs.SetSize("loop0p1", 1024);
    sysfs.SetModel("loop0", "Card Reader     ");
    monitor.handle({{"change", "loop0", true}, {"add", "loop0p1", false}});
    ASSERT_EQ(log.posts.size(), 2u);
    EXPECT_EQ(log.posts[0].name, kvnote::kRefreshAttachDevice);
    EXPECT_EQ(log.posts[0].object.toList(),
              Attached("/dev/loop0", "Card Reader", 2048 * 512, true));
    EXPECT_EQ(log.posts[1].object.toList(), Attached("/dev/loop0p1", "", 1024 * 512, false));

    // A repeated change of a medium already there is no new arrival.
    monitor.handle({{"change", "loop0", true}});
    EXPECT_EQ(log.posts.size(), 2u);

    // Detached: one post per medium that left, with its device node, as the
    // results window compares it with the device it scans; unknown devices
    // are ignored.
    sysfs.Remove("loop0p1");
    // Size 0 counts as the medium leaving, and the unknown sdz adds no post, so four in all.
    sysfs.SetSize("loop0", 0);
    monitor.handle(
        {{"remove", "loop0p1", false}, {"change", "loop0", true}, {"remove", "sdz", true}});
    ASSERT_EQ(log.posts.size(), 4u);
    EXPECT_EQ(log.posts[2].name, kvnote::kRefreshDetachDevice);
    EXPECT_EQ(log.posts[2].object.toMap(), (QVariantMap{{"USBPath", "/dev/loop0p1"}}));
    EXPECT_EQ(log.posts[3].object.toMap(), (QVariantMap{{"USBPath", "/dev/loop0"}}));

    // A kernel name with "!" has its device node in a folder.
    sysfs.SetSize("cciss!c0d0", 8);
    // Eight sectors give 4096 bytes, and the "!" becomes a path separator under /dev.
    monitor.handle({{"add", "cciss!c0d0", true}});
    ASSERT_EQ(log.posts.size(), 5u);
    EXPECT_EQ(log.posts[4].object.toList(), Attached("/dev/cciss/c0d0", "", 8 * 512, true));
}

// A size change alone leaves the medium in place; a new diskseq value means another medium in the
// same device.
TEST(DeviceMonitor, AMediumSwappedBeforeItsEventsAreHandledLeavesAndArrives) {
    FakeSysfs sysfs;
    sysfs.SetSize("loop2", 2048);
    sysfs.SetSequence("loop2", 40);
    KvDeviceMonitor monitor(sysfs.root);
    monitor.prime();
    DevicePosts log;

    // Changes that leave the medium in place: udev's after a write, a resize.
    sysfs.SetSize("loop2", 4096);
    monitor.handle({{"change", "loop2", true}});
    EXPECT_TRUE(log.posts.empty());

    // Detached and attached to another file before either event was read:
    // both events see the new medium, whose sequence number moved on.
    sysfs.SetSize("loop2", 1024);
    sysfs.SetSequence("loop2", 42);
    // Only the first event sees the sequence move from 40 to 42, so the pair gives one detach and
    // one attach, not two of each.
    monitor.handle({{"change", "loop2", true}, {"change", "loop2", true}});
    ASSERT_EQ(log.posts.size(), 2u);
    EXPECT_EQ(log.posts[0].object.toMap(), (QVariantMap{{"USBPath", "/dev/loop2"}}));
    EXPECT_EQ(log.posts[1].object.toList(), Attached("/dev/loop2", "", 1024 * 512, true));
}

// A socket of our own on the kernel's device events: tells whether this
// machine delivers them at all.
class KernelEvents {
public:
    // Joins multicast group 1 of the uevent protocol; if binding fails fd_ becomes -1 and
    // Arrived() always returns false.
    KernelEvents() {
        fd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~KernelEvents() {
        if (fd_ >= 0)
            close(fd_);
    }
    // A zero timeout makes poll return at once; true means at least one kernel event is queued.
    bool Arrived() {
        pollfd ready{fd_, POLLIN, 0};
        return fd_ >= 0 && poll(&ready, 1, 0) == 1;
    }

private:
    int fd_ = -1;
};

// Returns at the first record with this path: true only if it is a disk of 1 MiB, the size of the
// image written below.
bool HasAttach(const std::vector<Post>& posts, const QString& path) {
    for (const Post& post : posts) {
        if (post.name != kvnote::kRefreshAttachDevice)
            continue;
        for (const QVariant& record : post.object.toList()) {
            if (record.toMap().value("VolumePath") == path)
                return record.toMap().value("isDisk").toBool() &&
                       record.toMap().value("VolumeSize").toLongLong() == (1 << 20);
        }
    }
    return false;
}

bool HasDetach(const std::vector<Post>& posts, const QString& path) {
    for (const Post& post : posts) {
        if (post.name == kvnote::kRefreshDetachDevice &&
            post.object.toMap().value("USBPath") == path)
            return true;
    }
    return false;
}

// Uses the real sysfs and the kernel's event stream, not FakeSysfs.
TEST(DeviceMonitor, LoopDeviceAttachedAndDetachedIsReported) {
    if (!harbex::test::IsRoot())
        GTEST_SKIP() << "loop devices need root";
    TempDir dir;
    const fs::path image = dir / "medium.img";
    harbex::test::WriteFile(image, std::vector<uint8_t>(1 << 20, 0));
    KvDeviceMonitor monitor;
    if (!monitor.start())
        GTEST_SKIP() << "no device events can be heard here";
    // Opened before the loop device is attached, so the socket can hear its event.
    KernelEvents kernel;
    DevicePosts log;

    auto loop = std::make_unique<harbex::test::LoopDevice>(image, false);
    HARBEX_REQUIRE_LOOP(*loop);
    const QString path = QString::fromStdString(loop->device());
    // After ten seconds without an attach post, an empty kernel socket means the environment
    // delivers no events, so the test skips rather than fails.
    const bool attached = WaitFor([&] { return HasAttach(log.posts, path); }, 10000);
    if (!attached && !kernel.Arrived())
        GTEST_SKIP() << "the kernel delivers no device events here";
    ASSERT_TRUE(attached);

    // Destroying the loop device object is what the detach wait below expects to produce a detach
    // post for the same path.
    loop.reset();
    EXPECT_TRUE(WaitFor([&] { return HasDetach(log.posts, path); }, 10000));
}

}  // namespace
