#include "AsyncRead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kPieceBytes = 0x400000;
constexpr size_t kPageBytes = 4096;
constexpr size_t kHugePageBytes = 2 << 20;
// Pieces asked for at once: a failing disk, or a view of one, answers each
// request slowly but can work on several.
constexpr size_t kPiecesAtOnce = 8;

std::mutex& ReadLock() {
    static std::mutex lock;
    return lock;
}

// Reads one piece whole, continuing after partial transfers. Plain pread into
// the caller's buffer: measured faster than POSIX aio here, and a read that
// returns can no longer write into the buffer.
AsyncReadStatus ReadPiece(uint8_t* target, int fd, int64_t offset, int64_t length) {
    int64_t done = 0;
    while (done < length) {
        const ssize_t got =
            pread(fd, target + done, static_cast<size_t>(length - done), offset + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return AsyncReadStatus::kFailed;
        }
        if (got == 0) {
            return AsyncReadStatus::kShort;
        }
        done += got;
    }
    return AsyncReadStatus::kComplete;
}

// One request for the piece; a transfer cut short ends it.
void ReadPieceOnce(int fd, PieceRead& piece) {
    auto* target = static_cast<uint8_t*>(piece.buffer);
    piece.readWhole = 0;
    piece.status = AsyncReadStatus::kFailed;
    if (target == nullptr || fd < 0 || piece.offset < 0 || piece.length <= 0 ||
        piece.length > INT64_MAX - piece.offset) {
        return;
    }
    ssize_t got = -1;
    do {
        got = pread(fd, target, static_cast<size_t>(piece.length), piece.offset);
    } while (got < 0 && errno == EINTR);
    if (got >= 0) {
        piece.readWhole = got;
        piece.status = got == piece.length ? AsyncReadStatus::kComplete
                       : got == 0          ? AsyncReadStatus::kShort
                                           : AsyncReadStatus::kFailed;
    }
}

}  // namespace

// One call's pieces; each reader takes the next piece nobody has taken.
struct PieceReaders::Job {
    int fd;
    PieceRead* pieces;
    size_t count;
    std::atomic<size_t> next{0};
    size_t readers = 0;  // helper threads at work on it

    void Work() {
        for (size_t i = next++; i < count; i = next++)
            ReadPieceOnce(fd, pieces[i]);
    }
};

PieceReaders::~PieceReaders() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    posted_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void PieceReaders::Read(int fd, PieceRead* pieces, size_t count) {
    std::lock_guard<std::mutex> reading(calls_);
    Job job{fd, pieces, count};
    if (count > 1) {
        StartHelpers(std::min(count, kPiecesAtOnce) - 1);
        {
            std::lock_guard<std::mutex> hold(lock_);
            job_ = &job;
            ++jobNumber_;
        }
        posted_.notify_all();
    }
    job.Work();
    if (count > 1) {
        // No helper takes the job up from here on; those that did finish it.
        std::unique_lock<std::mutex> hold(lock_);
        job_ = nullptr;
        finished_.wait(hold, [&job] { return job.readers == 0; });
    }
}

void PieceReaders::StartHelpers(size_t wanted) {
    try {
        while (helpers_.size() < wanted)
            helpers_.emplace_back(&PieceReaders::Serve, this);
    } catch (const std::system_error&) {
        // Without more threads the pieces are read by fewer.
    }
}

void PieceReaders::Serve() {
    uint64_t served = 0;
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        posted_.wait(hold, [&] { return stopping_ || (job_ != nullptr && jobNumber_ != served); });
        if (stopping_)
            return;
        served = jobNumber_;
        Job* job = job_;
        ++job->readers;
        hold.unlock();
        job->Work();
        hold.lock();
        --job->readers;
        finished_.notify_all();
    }
}

int64_t KvReadAsyncData(void* buffer, int fd, int64_t offset, int64_t length,
                        AsyncReadStatus* status) {
    AsyncReadStatus result = AsyncReadStatus::kComplete;
    if (buffer == nullptr || fd < 0 || offset < 0 || length <= 0 || length > INT64_MAX - offset) {
        result = AsyncReadStatus::kFailed;
    } else {
        std::lock_guard<std::mutex> guard(ReadLock());
        auto* target = static_cast<uint8_t*>(buffer);
        for (int64_t position = 0; position < length; position += kPieceBytes) {
            const int64_t piece = std::min(kPieceBytes, length - position);
            const AsyncReadStatus pieceStatus =
                ReadPiece(target + position, fd, offset + position, piece);
            if (pieceStatus != AsyncReadStatus::kComplete) {
                std::memset(target + position, 0, static_cast<size_t>(piece));
                if (result != AsyncReadStatus::kFailed) {
                    result = pieceStatus;
                }
            }
        }
    }
    if (status != nullptr) {
        *status = result;
    }
    return result == AsyncReadStatus::kComplete ? length : 0;
}

void* AllocateReadBuffer(size_t bytes) {
    const size_t alignment = bytes >= kHugePageBytes ? kHugePageBytes : kPageBytes;
    if (bytes == 0 || bytes > SIZE_MAX - kPageBytes) {
        return nullptr;
    }
    const size_t rounded = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
    void* buffer = nullptr;
    if (posix_memalign(&buffer, alignment, rounded) != 0) {
        return nullptr;
    }
    // Only a hint: without huge pages the buffer works as well. Whole huge
    // pages only: touching the few KiB past the last would fault in 2 MiB.
    const size_t huge = rounded / kHugePageBytes * kHugePageBytes;
    if (huge > 0) {
        madvise(buffer, huge, MADV_HUGEPAGE);
    }
    return buffer;
}

void FreeReadBuffer(void* buffer) {
    std::free(buffer);
}

void PrefaultReadBuffer(void* buffer, size_t bytes) {
    auto* bytesAt = static_cast<uint8_t*>(buffer);
    if (bytesAt == nullptr) {
        return;
    }
    // The first byte, then the first of each page after it.
    const uintptr_t start = reinterpret_cast<uintptr_t>(bytesAt);
    for (size_t at = 0; at < bytes; at = ((start + at) / kPageBytes + 1) * kPageBytes - start) {
        std::atomic_ref<uint8_t>(bytesAt[at]).fetch_or(0, std::memory_order_relaxed);
    }
}
