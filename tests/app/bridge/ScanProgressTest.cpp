// What a complete scan says of itself while it runs: the files it has found
// so far, the share of the device read and the time left at the rate read.

#include <gtest/gtest.h>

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
constexpr int64_t kBlocks = 8;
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

// The camera pictures of the photo fixture lie in the first block of a
// device of eight; the complete scan's walk is held at the fourth.
TEST(CompleteScanProgress, CountsTheFilesFoundAndTheShareReadWhileTheWalkGoesOn) {
    harbex::test::TempDir dir;
    const fs::path raw = dir / "photos.img";
    if (!harbex::test::DecompressXz(harbex::test::FixturePath("raw/photo_512.img.xz"), raw))
        GTEST_SKIP() << "the photo fixture is missing";
    ASSERT_LT(fs::file_size(raw), uint64_t(kBlockSectors) * 512);
    fs::resize_file(raw, uint64_t(kBlocks * kBlockSectors) * 512);
    ASSERT_TRUE(MakeOztImage(raw, dir / "photos.ozt"));
    IStorageDevice* device = OpenImageDevice(dir / "photos.ozt");
    ASSERT_NE(device, nullptr);

    HoldingDevice holding(*device, kHeldBlock * kBlockSectors, kBlockSectors);
    bool started = false;
    std::thread scan([&] { started = ScanImageDevice(&holding); });

    // The walk has read three blocks of eight and waits for the fourth.
    const bool held = WaitFor([] { return ReadScanProgress().percent == 37.5; }, 60000);
    const ScanReading during = ReadScanProgress();
    const uint64_t listedDuring = KvUIScan::instance()->GetScanFileCnt();
    const bool runningDuring = KvUIController::IsScanRunning();
    holding.LetGo();
    scan.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(held) << "the walk never reached the held block";
    EXPECT_TRUE(runningDuring);

    // Found as they were sized, before the trees took them all.
    EXPECT_GT(during.files, 0u);
    EXPECT_GE(during.files, listedDuring);
    Pump(300);
    const ScanReading end = ReadScanProgress();
    EXPECT_EQ(end.percent, 100.0);
    EXPECT_EQ(end.remaining, "00:00:00");
    EXPECT_EQ(end.files, KvUIScan::instance()->GetScanFileCnt());
    EXPECT_LE(during.files, end.files);
    KvUIScan::instance()->ForgetResults();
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
