#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// How a KvReadAsyncData call ended.
enum class AsyncReadStatus {
    kComplete,  // every byte was read
    kShort,     // the end of the file or device came first
    kFailed,    // bad argument or read error
};

// Reads `length` bytes at byte `offset` of `fd` into `buffer` in pieces of at
// most 4 MiB. Answers `length` when every byte was read and 0 otherwise; a
// piece that was not read whole is zero-filled and the next piece is still
// read. Every call is serialised under one process-wide lock. `status`, when
// given, says why a read failed.
int64_t KvReadAsyncData(void* buffer, int fd, int64_t offset, int64_t length,
                        AsyncReadStatus* status = nullptr);

// One piece of PieceReaders::Read: where its bytes go, where they lie, and how
// its read ended.
struct PieceRead {
    void* buffer = nullptr;
    int64_t offset = 0;
    int64_t length = 0;
    int64_t readWhole = 0;  // bytes read from its start before it failed
    AsyncReadStatus status = AsyncReadStatus::kFailed;
};

// Reads pieces, each with one request of its own, several at a time, one
// call after another. Calls on different objects do not wait for each other:
// a read stuck on one disk's bad sector holds up no other disk's reads, nor
// the plain reads of KvReadAsyncData. The threads that share the work are kept
// from one call to the next until the object is destroyed: once a disk has
// failed it is asked for many small pieces, and starting threads for each
// call cost more than the reads.
class PieceReaders {
public:
    PieceReaders() = default;
    ~PieceReaders();
    PieceReaders(const PieceReaders&) = delete;
    PieceReaders& operator=(const PieceReaders&) = delete;

    // A read the disk cuts short is not asked again: on a failing disk every
    // request that touches a bad sector costs seconds and wears the disk, so
    // the caller decides what to ask next from `readWhole` (the bytes after
    // it are left as they were). A piece that starts at or past the end is
    // kShort; one cut short after some bytes is kFailed, since only a further
    // read could tell the end from a bad sector.
    void Read(int fd, PieceRead* pieces, size_t count);

private:
    struct Job;
    void StartHelpers(size_t wanted);
    void Serve();

    std::mutex calls_;  // one call at a time
    std::mutex lock_;
    std::condition_variable posted_;
    std::condition_variable finished_;
    std::vector<std::thread> helpers_;
    Job* job_ = nullptr;  // the call being served, if any
    uint64_t jobNumber_ = 0;
    bool stopping_ = false;
};

// Memory for reading whole multi-MiB blocks: page-aligned (the kernel copies
// into a misaligned buffer about half as fast) and, from 2 MiB on, asked to be
// backed by huge pages, which cuts a fresh buffer's page faults by 512 and the
// TLB misses of every copy into it. Answers nullptr when out of memory.
void* AllocateReadBuffer(size_t bytes);
void FreeReadBuffer(void* buffer);

// Has the kernel back `bytes` bytes of a buffer from AllocateReadBuffer with
// memory before they are first written, leaving every byte as it was. A fresh
// page is cleared by the kernel when first touched, which in a virtual machine
// may also wait for the host to back it: a reader filling a fresh ring of
// hundreds of MiB alone spent most of its first pass there. Each page is
// written once in place, so that its fault holds only the buffer's mapping:
// asking the kernel to fill the range (MADV_POPULATE_WRITE) held the whole
// address space meanwhile, and every thread that mapped memory (a new thread's
// stack, a growing heap) waited for it. No other thread may read or write
// those bytes meanwhile; callers back separate pieces on threads of their own.
void PrefaultReadBuffer(void* buffer, size_t bytes);
