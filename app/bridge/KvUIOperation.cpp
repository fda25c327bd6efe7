#include "KvUIOperation.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How often a paused worker looks whether it may go on.
constexpr std::chrono::milliseconds kPausePoll{80};

}  // namespace

int KvUIOperation::Continued() {
    while (GetStatus() == KV_STATUS_PAUSED)
        std::this_thread::sleep_for(kPausePoll);
    return GetStatus() == KV_STATUS_RUNNING ? 1 : 0;
}

int KvUIOperation::shouldBuild() {
    std::lock_guard hold(lock_);
    return shouldBuildTree_;
}

int KvUIOperation::GetStatus() {
    return status_.load();
}

void KvUIOperation::SetStatus(int status) {
    if (status < KV_STATUS_IDLE || status > KV_STATUS_PAUSED)
        return;
    std::lock_guard hold(lock_);
    status_ = status;
}

bool KvUIOperation::ExchangeStatus(int from, int to) {
    if (to < KV_STATUS_IDLE || to > KV_STATUS_PAUSED)
        return false;
    std::lock_guard hold(lock_);
    if (status_ != from)
        return false;
    status_ = to;
    return true;
}

int KvUIOperation::IsNeedUIUpdate() {
    std::lock_guard hold(lock_);
    return needUIUpdate_;
}

void KvUIOperation::SetNeedUIUpdate(int need) {
    std::lock_guard hold(lock_);
    needUIUpdate_ = need;
}

void KvUIOperation::SetShouldBuildTree(int build) {
    std::lock_guard hold(lock_);
    shouldBuildTree_ = build;
}

_PROGRESS_INFO KvUIOperation::GetProgressInfo() {
    std::lock_guard hold(lock_);
    return progress_;
}

void KvUIOperation::SetProgressInfo(const _PROGRESS_INFO& info) {
    std::lock_guard hold(lock_);
    progress_ = info;
}

int KvUIOperation::IsOperationExit() {
    return GetStatus() == KV_STATUS_IDLE ? 1 : 0;
}

void KvUIOperation::PauseOrResumeOperation() {
    std::lock_guard hold(lock_);
    if (status_ == KV_STATUS_PAUSED) {
        status_ = KV_STATUS_RUNNING;
        pausedMs_ += NowMs() - pausedSinceMs_;
    } else if (status_ == KV_STATUS_RUNNING) {
        status_ = KV_STATUS_PAUSED;
        pausedSinceMs_ = NowMs();
    }
}

void KvUIOperation::StopOperation(int discard) {
    std::lock_guard hold(lock_);
    if (status_ == KV_STATUS_PAUSED)
        pausedMs_ += NowMs() - pausedSinceMs_;
    if (status_ != KV_STATUS_IDLE) {
        status_ = KV_STATUS_STOP_REQUESTED;
        shouldBuildTree_ = discard ? 0 : 1;
    }
    needUIUpdate_ = 1;
}

int64_t KvUIOperation::GetWorkingMs() {
    std::lock_guard hold(lock_);
    // A report made while paused (a searcher's last words) ends no pause.
    const int64_t paused =
        pausedMs_ +
        (status_ == KV_STATUS_PAUSED ? std::max<int64_t>(0, reportMs_ - pausedSinceMs_) : 0);
    return std::max<int64_t>(0, reportMs_ - startMs_ - paused);
}

void KvUIOperation::SetClock(std::function<int64_t()> nowMs) {
    std::lock_guard hold(lock_);
    nowMs_ = std::move(nowMs);
}

void KvUIOperation::StartWorkingClock() {
    std::lock_guard hold(lock_);
    startMs_ = NowMs();
    reportMs_ = startMs_;
    pausedSinceMs_ = startMs_;
    pausedMs_ = 0;
}

void KvUIOperation::MarkReport() {
    std::lock_guard hold(lock_);
    reportMs_ = NowMs();
}

int64_t KvUIOperation::NowMs() {
    if (nowMs_)
        return nowMs_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
