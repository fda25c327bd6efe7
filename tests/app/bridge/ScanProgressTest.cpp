// What a complete scan says of itself while it runs: the files it has found
// so far, the share of the device read and the time left at the rate read.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ImageFiles.h"
#include "KvUIController.h"
#include "KvUIOperation.h"
#include "KvUIScan.h"
#include "QtWait.h"
#include "TestSupport.h"

namespace {

using namespace bridgetest;
namespace fs = std::filesystem;

constexpr int64_t kBlockSectors = 8192;  // the complete scan's 4 MiB block
constexpr int64_t kBlocks = 8;           // at least
constexpr int64_t kHeldBlock = 3;

// The image device, holding every read of one block until let go: the
// scan's walk waits there with the blocks before it walked, however fast.
class HoldingDevice : public DeviceInFront {
public:
    HoldingDevice(IStorageDevice& device, int64_t heldFirst, int64_t heldCount)
        : DeviceInFront(device), heldFirst_(heldFirst), heldEnd_(heldFirst + heldCount) {}
    ~HoldingDevice() override { LetGo(); }

    void LetGo() {
        std::lock_guard hold(lock_);
        letGo_ = true;
        go_.notify_all();
    }
    bool ReadSector(void* buffer, int64_t first, int64_t count) override {
        if (first < heldEnd_ && first + count > heldFirst_) {
            std::unique_lock hold(lock_);
            go_.wait(hold, [this] { return letGo_; });
        }
        return DeviceInFront::ReadSector(buffer, first, count);
    }

private:
    const int64_t heldFirst_;
    const int64_t heldEnd_;
    std::mutex lock_;
    std::condition_variable go_;
    bool letGo_ = false;
};

struct ScanReading {
    double percent = 0;
    uint64_t files = 0;
    QString remaining;
};

ScanReading ReadScanProgress() {
    ScanReading progress;
    progress.remaining = KvUIController::GetScanProgress(progress.percent, progress.files);
    return progress;
}

// What the bridge says while a complete scan of the fixture `xz`, grown to
// eight blocks or more, is held at its fourth: the fixture's files lie in
// the first.
struct HeldScan {
    ScanReading during;
    uint64_t listedDuring = 0;
    ScanReading end;
};

void ScanHeldAtTheFourthBlock(const char* xz, HeldScan& result) {
    harbex::test::TempDir dir;
    // Named after the fixture: the device list takes an image it already
    // holds, of the same name, size and time, for that one.
    const fs::path name = fs::path(xz).stem().stem();
    const fs::path raw = dir / name.string().append(".img");
    if (!harbex::test::DecompressXz(harbex::test::FixturePath(xz), raw))
        GTEST_SKIP() << xz << " is missing";
    constexpr uint64_t kBlockBytes = kBlockSectors * 512;
    const uint64_t blocks =
        std::max<uint64_t>(kBlocks, (fs::file_size(raw) + kBlockBytes - 1) / kBlockBytes);
    fs::resize_file(raw, blocks * kBlockBytes);
    const fs::path ozt = dir / name.string().append(".ozt");
    // A time of each image's own: the images are grown to one size, so the
    // device list would take one for the image an earlier test opened.
    static uint64_t imageTime = 0;
    ASSERT_TRUE(MakeOztImage(raw, ozt, kTestImageTime + 800 + ++imageTime));
    IStorageDevice* device = OpenImageDevice(ozt);
    ASSERT_NE(device, nullptr);

    HoldingDevice holding(*device, kHeldBlock * kBlockSectors, kBlockSectors);
    bool started = false;
    std::thread scan([&] { started = ScanImageDevice(&holding); });

    // The walk has read three blocks and waits for the fourth.
    const double heldPercent = double(kHeldBlock) * 100.0 / double(blocks);
    const bool held =
        WaitFor([heldPercent] { return ReadScanProgress().percent == heldPercent; }, 60000);
    result.during = ReadScanProgress();
    result.listedDuring = KvUIScan::instance()->GetScanFileCnt();
    const bool runningDuring = KvUIController::IsScanRunning();
    holding.LetGo();
    scan.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(held) << "the walk never reached the held block";
    EXPECT_TRUE(runningDuring);
    Pump(300);
    result.end = ReadScanProgress();
    EXPECT_EQ(result.end.percent, 100.0);
    EXPECT_EQ(result.end.remaining, "00:00:00");
    EXPECT_EQ(result.end.files, KvUIScan::instance()->GetScanFileCnt());
    EXPECT_LE(result.during.files, result.end.files);
    KvUIScan::instance()->ForgetResults();
}

// The camera pictures of the photo fixture count as they are sized, before
// the trees take them all.
TEST(CompleteScanProgress, CountsTheFilesFoundAndTheShareReadWhileTheWalkGoesOn) {
    HeldScan scan;
    ScanHeldAtTheFourthBlock("raw/photo_512.img.xz", scan);
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_GT(scan.during.files, 0u);
    EXPECT_GE(scan.during.files, scan.listedDuring);
}

// A FAT volume lists its files when the scan ends; they count as the walk
// reads their folders.
TEST(CompleteScanProgress, CountsAVolumesFilesAsTheWalkReadsTheirFolders) {
    for (const char* xz : {"fat/fat16_512.img.xz", "fat/fat32_512.img.xz"}) {
        SCOPED_TRACE(xz);
        HeldScan scan;
        ScanHeldAtTheFourthBlock(xz, scan);
        if (HasFatalFailure() || IsSkipped())
            return;
        EXPECT_GT(scan.during.files, scan.listedDuring);
    }
}

// An operation whose clock the test moves.
class ClockedOperation : public KvUIOperation {
public:
    ClockedOperation() {
        SetClock([this] { return nowMs; });
        StartWorkingClock();
    }
    int UpdateProgress(_PROGRESS_INFO*) override {
        MarkReport();
        return 0;
    }
    void Report(int64_t atMs) {
        nowMs = atMs;
        _PROGRESS_INFO info{};
        UpdateProgress(&info);
    }
    int64_t nowMs = 0;
};

// The rate of a walk is that of its reading: a pause, with or without a
// question asked over it, is left out, and one going on counts to its start.
TEST(WorkingTime, LeavesThePausesOut) {
    ClockedOperation operation;
    operation.SetStatus(KV_STATUS_RUNNING);
    operation.Report(10'000);
    operation.PauseOrResumeOperation();
    operation.nowMs = 70'000;
    EXPECT_EQ(operation.GetWorkingMs(), 10'000);
    operation.PauseOrResumeOperation();
    operation.Report(80'000);
    EXPECT_EQ(operation.GetWorkingMs(), 20'000);
    operation.nowMs = 85'000;
    operation.PauseOrResumeOperation();
    operation.nowMs = 95'000;
    operation.StopOperation(0);
    operation.Report(96'000);
    EXPECT_EQ(operation.GetWorkingMs(), 26'000);
}

}  // namespace
