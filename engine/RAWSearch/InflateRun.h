#pragma once

// How deflated data on the device runs when inflated piece by piece: to the
// end of its stream, into a fault, or on past the bytes given. Other data
// read as deflated data faults within a few hundred bytes.

#include <cstdint>
#include <memory>
#include <vector>

class RawFileBuffer;
struct z_stream_s;

enum class InflateRun {
    kEnded,  // the stream ended (its checksum held, where it has one)
    kOpen,   // the bytes given ran out with the stream still open
    kFault,  // a fault in the data, or bytes that could not be read
};

// Inflates a stream fed piece by piece, keeping at most `keep` bytes of what
// it gives (the rest is only decoded).
class Inflater {
public:
    explicit Inflater(bool zlibWrapped, size_t keep = 0);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Takes the next `length` bytes; kOpen while the stream wants more.
    InflateRun Feed(const uint8_t* bytes, uint64_t length);
    InflateRun Run() const { return run_; }
    // The first bytes the stream gave, up to `keep`.
    const std::vector<uint8_t>& Kept() const { return kept_; }
    // How many bytes the stream gave.
    uint64_t Given() const { return given_; }

private:
    std::unique_ptr<z_stream_s> stream_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> kept_;
    size_t keep_;
    uint64_t given_ = 0;
    InflateRun run_ = InflateRun::kOpen;
};

// Inflates `length` bytes at `offset`: a zlib stream where `zlibWrapped`,
// else raw deflate.
InflateRun InflateOver(RawFileBuffer& reader, uint64_t offset, uint64_t length, bool zlibWrapped);
