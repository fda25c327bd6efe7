/*
 * Tests the platform read helpers on a file of 9 MiB plus 100 bytes, filled from a fixed-seed
 * generator so that every byte read can be checked against the copy held in memory.
 * KvReadAsyncData reads one range and reports through an AsyncReadStatus. PieceReaders reads many
 * ranges into caller buffers and fills in each PieceRead's readWhole and status.
 * AllocateReadBuffer, PrefaultReadBuffer and FreeReadBuffer manage aligned buffers for such reads.
 * Ranges are chosen to start, end and cross 4 MiB steps and the end of the file, where the
 * short-read case shows a read splitting.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "AsyncRead.h"
#include "TestSupport.h"

using namespace harbex::test;

namespace {

constexpr int64_t kMiB = 1024 * 1024;

class AsyncReadTest : public testing::Test {
protected:
    void SetUp() override {
        bytes_.resize(9 * kMiB + 100);
        // Seed 11 makes the contents the same on every run, so a failure can be reproduced.
        std::mt19937 random(11);
        for (auto& byte : bytes_)
            byte = static_cast<uint8_t>(random());
        WriteFile(dir_ / "data", bytes_);
        // Opened once per test, and TearDown closes it.
        fd_ = open((dir_ / "data").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { close(fd_); }

    TempDir dir_;
    std::vector<uint8_t> bytes_;
    int fd_ = -1;
};

TEST_F(AsyncReadTest, ReadsAcrossPiecesAsTheFileHoldsThem) {
    struct Range {
        int64_t offset;
        int64_t length;
    } ranges[] = {
        {0, 1}, {0, 4 * kMiB}, {3, 4 * kMiB + 1}, {kMiB + 7, 8 * kMiB}, {0, 9 * kMiB + 100}};
    // {3, 4 MiB + 1} crosses the 4 MiB mark, {1 MiB + 7, 8 MiB} ends at 9 MiB + 7 just inside the
    // file, and the last range is the whole file.
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.offset);
        std::vector<uint8_t> buffer(range.length);
        AsyncReadStatus status = AsyncReadStatus::kFailed;
        EXPECT_EQ(KvReadAsyncData(buffer.data(), fd_, range.offset, range.length, &status),
                  range.length);
        EXPECT_EQ(status, AsyncReadStatus::kComplete);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes_.begin() + range.offset));
    }
}

TEST_F(AsyncReadTest, ReadCutShortByTheEndFailsInsteadOfPaddingWithZeros) {
    // Two pieces: the first whole, the second runs past the end of the file.
    const int64_t offset = 5 * kMiB;
    std::vector<uint8_t> buffer(8 * kMiB, 0xEE);
    AsyncReadStatus status = AsyncReadStatus::kComplete;
    // From 5 MiB, 8 MiB asks for bytes up to 13 MiB; the first 4 MiB (5 to 9 MiB) exist, but only
    // 100 bytes of the second 4 MiB do, so the call returns 0 and reports kShort.
    EXPECT_EQ(KvReadAsyncData(buffer.data(), fd_, offset, buffer.size(), &status), 0);
    EXPECT_EQ(status, AsyncReadStatus::kShort);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4 * kMiB, bytes_.begin() + offset));
    // The second piece's region is zeroed over the 0xEE fill, including the 100 bytes of it that
    // the file does hold.
    EXPECT_TRUE(
        std::all_of(buffer.begin() + 4 * kMiB, buffer.end(), [](uint8_t b) { return b == 0; }));
}

// Each piece is its own request: one cut short by the end of the file says
// how much of it was read, and its neighbours, read at the same time, whole.
TEST_F(AsyncReadTest, PiecesAreReadEachOnItsOwnAndSayHowFarTheyGot) {
    const int64_t size = static_cast<int64_t>(bytes_.size());
    std::vector<uint8_t> buffer(12 * kMiB, 0xEE);
    // A piece starting 100 bytes before the end reads those 100 bytes yet reports kFailed, and one
    // starting exactly at the end reads nothing and reports kShort; the pieces around them must
    // still complete.
    struct Case {
        int64_t offset;
        int64_t length;
        int64_t readWhole;
        AsyncReadStatus status;
    } cases[] = {
        {0, kMiB, kMiB, AsyncReadStatus::kComplete},
        {7, 512, 512, AsyncReadStatus::kComplete},
        {size - 100, 4096, 100, AsyncReadStatus::kFailed},
        {size, 4096, 0, AsyncReadStatus::kShort},
        {-1, 512, 0, AsyncReadStatus::kFailed},
        {5 * kMiB, 4 * kMiB, 4 * kMiB, AsyncReadStatus::kComplete},
    };
    // The pieces sit back to back in the 12 MiB buffer, each at the running total of the lengths
    // before it, about 5 MiB in all.
    std::vector<PieceRead> pieces;
    int64_t at = 0;
    for (const Case& c : cases) {
        pieces.push_back({buffer.data() + at, c.offset, c.length});
        at += c.length;
    }
    PieceReaders readers;
    readers.Read(fd_, pieces.data(), pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces[i].readWhole, cases[i].readWhole);
        EXPECT_EQ(pieces[i].status, cases[i].status);
        const auto* got = static_cast<const uint8_t*>(pieces[i].buffer);
        // Only the first readWhole bytes are compared, so a partial piece is checked for just what
        // it read.
        EXPECT_TRUE(std::equal(got, got + pieces[i].readWhole, bytes_.begin() + cases[i].offset));
    }
}

// The same readers serve call after call, as a failing disk's many small
// reads come: each call's pieces are read whole, none into another's buffer.
TEST_F(AsyncReadTest, ReadersServeCallAfterCall) {
    PieceReaders readers;
    std::mt19937 random(5);
    // Offsets stop 512 bytes before the end, so every piece lies wholly inside the file and must
    // complete.
    std::uniform_int_distribution<int64_t> offsets(0, static_cast<int64_t>(bytes_.size()) - 512);
    for (size_t call = 0; call < 300; ++call) {
        SCOPED_TRACE(call);
        // count runs from 0 to 19, so some calls pass no pieces at all.
        const size_t count = call % 20;
        std::vector<uint8_t> buffer(count * 512, 0xEE);
        std::vector<PieceRead> pieces(count);
        for (size_t i = 0; i < count; ++i)
            pieces[i] = {buffer.data() + i * 512, offsets(random), 512};
        readers.Read(fd_, pieces.data(), pieces.size());
        for (const PieceRead& piece : pieces) {
            ASSERT_EQ(piece.status, AsyncReadStatus::kComplete);
            const auto* got = static_cast<const uint8_t*>(piece.buffer);
            ASSERT_TRUE(std::equal(got, got + 512, bytes_.begin() + piece.offset));
        }
    }
}

TEST_F(AsyncReadTest, RefusesBadArguments) {
    std::vector<uint8_t> buffer(16);
    // The cases are a null buffer, a negative descriptor, a negative offset, a negative or zero
    // length, and an offset of INT64_MAX, where adding the 16-byte length would overflow int64_t.
    struct Case {
        void* buffer;
        int fd;
        int64_t offset;
        int64_t length;
    } cases[] = {{nullptr, fd_, 0, 16},        {buffer.data(), -1, 0, 16},
                 {buffer.data(), fd_, -1, 16}, {buffer.data(), fd_, 0, -16},
                 {buffer.data(), fd_, 0, 0},   {buffer.data(), fd_, INT64_MAX, 16}};
    for (const Case& c : cases) {
        // The status starts as kComplete so the test sees the call overwrite it with kFailed.
        AsyncReadStatus status = AsyncReadStatus::kComplete;
        EXPECT_EQ(KvReadAsyncData(c.buffer, c.fd, c.offset, c.length, &status), 0);
        EXPECT_EQ(status, AsyncReadStatus::kFailed);
    }
}

// The read-ahead cache's blocks are 4 MiB with 64 KiB margins either side.
TEST_F(AsyncReadTest, ReadBuffersAreAlignedAndHoldWhatIsReadAtAnySize) {
    // Sizes under 2 MiB need 4096-byte alignment and sizes from 2 MiB up need 2 MiB; 4097 bytes
    // and 2 MiB sit on either side of that step, and 4 MiB + 128 KiB is one cache block with both
    // margins.
    struct Case {
        size_t bytes;
        uintptr_t alignment;
    } cases[] = {{1, 4096},
                 {4097, 4096},
                 {2 * kMiB, 2 * kMiB},
                 {4 * kMiB + 128 * 1024, 2 * kMiB},
                 {bytes_.size(), 2 * kMiB}};
    for (const Case& c : cases) {
        auto* buffer = static_cast<uint8_t*>(AllocateReadBuffer(c.bytes));
        ASSERT_NE(buffer, nullptr) << c.bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % c.alignment, 0u) << c.bytes;
        const auto length = static_cast<int64_t>(c.bytes);
        // A real read from offset 0 fills each buffer, showing that the whole requested size is
        // usable.
        EXPECT_EQ(KvReadAsyncData(buffer, fd_, 0, length), length);
        EXPECT_TRUE(std::equal(buffer, buffer + c.bytes, bytes_.begin())) << c.bytes;
        FreeReadBuffer(buffer);
    }
    // Both a zero size and SIZE_MAX give null rather than a buffer.
    EXPECT_EQ(AllocateReadBuffer(0), nullptr);
    EXPECT_EQ(AllocateReadBuffer(SIZE_MAX), nullptr);
}

// A ring is had from the kernel while a reader already fills its first slots.
TEST_F(AsyncReadTest, PrefaultingABufferLeavesEveryByteAsItWas) {
    // 2 MiB + 4096 reaches one page past a 2 MiB boundary.
    for (const size_t bytes : {size_t{4096}, size_t{2 * kMiB + 4096}, bytes_.size()}) {
        auto* buffer = static_cast<uint8_t*>(AllocateReadBuffer(bytes));
        ASSERT_NE(buffer, nullptr) << bytes;
        // The file's bytes go in before prefaulting, so any byte the prefault changed shows up in
        // the comparison.
        std::copy(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(bytes), buffer);
        PrefaultReadBuffer(buffer, bytes);
        EXPECT_TRUE(std::equal(buffer, buffer + bytes, bytes_.begin())) << bytes;
        FreeReadBuffer(buffer);
    }
    // A null buffer must be accepted and do nothing.
    PrefaultReadBuffer(nullptr, 4096);
}

}  // namespace
