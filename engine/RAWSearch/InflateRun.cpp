/*
 * Drives zlib's inflate over bytes fed in pieces, decoding each into a 32768-byte scratch buffer,
 * counting every byte it gives and copying out only the first `keep`. Once the run leaves kOpen,
 * by the stream's end or a fault, Feed does nothing more. InflateOver feeds a device range through
 * the reader's pieces and asks it to stop as soon as the run is settled.
 */
#include "InflateRun.h"

#include <zlib.h>

#include <algorithm>

#include "RawFileBuffer.h"

namespace {

constexpr size_t kInflatedBytes = 32768;

}  // namespace

Inflater::Inflater(bool zlibWrapped, size_t keep)
    : stream_(std::make_unique<z_stream_s>()), scratch_(kInflatedBytes), keep_(keep) {
    *stream_ = {};
    // MAX_WBITS expects a zlib header and Adler-32 trailer; a negative value means raw deflate
    // with neither. A failed init drops the stream so the destructor skips inflateEnd, and the run
    // starts as a fault, so Feed never reaches the null stream.
    if (inflateInit2(stream_.get(), zlibWrapped ? MAX_WBITS : -MAX_WBITS) != Z_OK) {
        stream_.reset();
        run_ = InflateRun::kFault;
    }
}

Inflater::~Inflater() {
    if (stream_ != nullptr)
        inflateEnd(stream_.get());
}

InflateRun Inflater::Feed(const uint8_t* bytes, uint64_t length) {
    while (length > 0 && run_ == InflateRun::kOpen) {
        // avail_in is a uInt, so a longer length is fed in pieces of at most UINT32_MAX bytes.
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(length, UINT32_MAX));
        stream_->next_in = const_cast<Bytef*>(bytes);
        stream_->avail_in = piece;
        while (stream_->avail_in > 0 && run_ == InflateRun::kOpen) {
            stream_->next_out = scratch_.data();
            stream_->avail_out = static_cast<uInt>(scratch_.size());
            const int status = inflate(stream_.get(), Z_NO_FLUSH);
            const size_t given = scratch_.size() - stream_->avail_out;
            given_ += given;
            // kept_ grows only up to keep_, so this never underflows: with keep 100, a first call
            // giving 32768 bytes takes 100, and later calls take 0.
            const size_t take = std::min(given, keep_ - kept_.size());
            kept_.insert(kept_.end(), scratch_.begin(), scratch_.begin() + long(take));
            if (status == Z_STREAM_END)
                run_ = InflateRun::kEnded;
            else if (status != Z_OK)
                run_ = InflateRun::kFault;
        }
        bytes += piece;
        length -= piece;
    }
    return run_;
}

InflateRun InflateOver(RawFileBuffer& reader, uint64_t offset, uint64_t length, bool zlibWrapped) {
    Inflater inflater(zlibWrapped);
    const bool read = reader.ForEachPiece(offset, length, [&](const uint8_t* b, uint64_t n) {
        return inflater.Feed(b, n) == InflateRun::kOpen;
    });
    // Checked before the read's result, so a stream that reached its end counts as ended whatever
    // the reader returned after being asked to stop.
    if (inflater.Run() == InflateRun::kEnded)
        return InflateRun::kEnded;
    return read ? inflater.Run() : InflateRun::kFault;
}
