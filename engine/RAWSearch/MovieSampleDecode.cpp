#include "MovieSampleDecode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "FFmpegCalls.h"
#include "H264EntropyCoding.h"
#include "RawFileBuffer.h"

namespace {

// A sample larger than this is taken for damage to the tables: no coding
// read here makes one so large.
constexpr uint64_t kMostSampleBytes = 64 << 20;

// Lifts the decoder's messages past any level the log prints (the log keeps
// a level's low byte only, so the sum stays below 256): damaged samples are
// expected here, and each would be reported on standard error.
constexpr int kQuietLogOffset = 150;

// Only what the loaded calls made is freed, so FFmpeg() is never null here.
struct ContextFree {
    void operator()(AVCodecContext* context) const { FFmpeg()->avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { FFmpeg()->av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { FFmpeg()->av_frame_free(&frame); }
};

AVCodecID CodecOf(SampleCoding coding) {
    switch (coding) {
        case SampleCoding::kH264:
            return AV_CODEC_ID_H264;
        case SampleCoding::kH265:
            return AV_CODEC_ID_HEVC;
        case SampleCoding::kMpeg4Video:
            return AV_CODEC_ID_MPEG4;
        case SampleCoding::kAac:
            return AV_CODEC_ID_AAC;
        case SampleCoding::kNone:
            break;
    }
    return AV_CODEC_ID_NONE;
}

// A decoder that stops at the first error it can detect: checksums, the
// bitstream's rules, and reads past the sample's end.
std::unique_ptr<AVCodecContext, ContextFree> OpenDecoder(const FFmpegCalls& ff,
                                                         const TrackCoding& coding) {
    const AVCodec* codec = ff.avcodec_find_decoder(CodecOf(coding.coding));
    if (codec == nullptr)
        return nullptr;
    std::unique_ptr<AVCodecContext, ContextFree> context(ff.avcodec_alloc_context3(codec));
    if (!context)
        return nullptr;
    if (!coding.config.empty()) {
        const size_t size = coding.config.size();
        auto* extradata = static_cast<uint8_t*>(ff.av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (extradata == nullptr)
            return nullptr;
        std::memcpy(extradata, coding.config.data(), size);
        context->extradata = extradata;
        context->extradata_size = static_cast<int>(size);
    }
    context->err_recognition =
        AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE | AV_EF_CAREFUL;
    // Only then does the H.264 decoder fail a CAVLC slice whose coded data
    // ends before its stop bit.
    if (coding.coding == SampleCoding::kH264)
        context->err_recognition |= AV_EF_AGGRESSIVE;
    context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
    // The check threads are the parallelism. The H.264 decoder's own frame
    // threads would leave some damaged pictures it conceals unflagged, on
    // some runs and thread counts and not on others.
    context->thread_count = 1;
    // The pictures are not looked at: their filtering proves nothing.
    context->skip_loop_filter = AVDISCARD_ALL;
    context->log_level_offset = kQuietLogOffset;
    if (ff.avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

// Takes the decoder's pictures or blocks; false where one is flagged.
bool TakeFrames(const FFmpegCalls& ff, AVCodecContext* context, AVFrame* frame, uint64_t& frames) {
    for (;;) {
        const int got = ff.avcodec_receive_frame(context, frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return false;
        const bool flagged =
            frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT);
        ff.av_frame_unref(frame);
        if (flagged)
            return false;
        ++frames;
    }
}

// Whether an H.264 sample carries a picture parameter set that selects
// CABAC, or one that does not read. The chunk walk has seen its units'
// lengths fill it.
bool CarriesCabacPictureSet(const std::vector<uint8_t>& sample, size_t length, size_t lengthBytes) {
    size_t at = 0;
    while (length - at > lengthBytes) {
        size_t unit = 0;
        for (size_t i = 0; i < lengthBytes; ++i)
            unit = (unit << 8) | sample[at + i];
        at += lengthBytes;
        unit = std::min(unit, length - at);
        constexpr uint8_t kPictureSet = 8;
        if (unit > 0 && (sample[at] & 0x1F) == kPictureSet) {
            const auto cabac = PictureSetUsesCabac(&sample[at], unit);
            if (!cabac || *cabac)
                return true;
        }
        at += unit;
    }
    return false;
}

// Whether the decoder checks where each of the track's slices ends: only an
// H.264 slice coded by CAVLC is read to its stop bit. H.265 has CABAC alone.
bool SlicesEndChecked(const TrackCoding& coding) {
    switch (coding.coding) {
        case SampleCoding::kH264:
            return ConfigUsesOnlyCavlc(coding.config.data(), coding.config.size());
        case SampleCoding::kH265:
            return false;
        case SampleCoding::kMpeg4Video:
        case SampleCoding::kAac:
        case SampleCoding::kNone:
            break;
    }
    return true;
}

}  // namespace

DecodeVerdict DecodeTrack(RawFileBuffer& reader, const TrackCoding& coding,
                          const std::vector<const MovieChunk*>& chunks) {
    const FFmpegCalls* ff = FFmpeg();
    if (ff == nullptr)
        return DecodeVerdict::kUndecodable;
    const auto context = OpenDecoder(*ff, coding);
    const std::unique_ptr<AVPacket, PacketFree> packet(ff->av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFree> frame(ff->av_frame_alloc());
    if (!context || !packet || !frame)
        return DecodeVerdict::kUndecodable;
    std::vector<uint8_t> sample;
    uint64_t samples = 0;
    uint64_t frames = 0;
    bool endsChecked = SlicesEndChecked(coding);
    const size_t lengthBytes =
        coding.coding == SampleCoding::kH264 ? (coding.config[4] & 3u) + 1 : 0;
    for (const MovieChunk* chunk : chunks) {
        uint64_t at = chunk->offset;
        for (const uint32_t length : chunk->sampleSizes) {
            if (length == 0)
                continue;
            if (length > kMostSampleBytes)
                return DecodeVerdict::kUndecodable;
            if (!reader.CopyBytes(at, length, sample) || sample.size() != length)
                return DecodeVerdict::kFails;
            at += length;
            if (endsChecked && lengthBytes != 0 &&
                CarriesCabacPictureSet(sample, length, lengthBytes))
                endsChecked = false;
            // The decoders read ahead of the bytes they are given.
            sample.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            packet->data = sample.data();
            packet->size = static_cast<int>(length);
            ++samples;
            if (ff->avcodec_send_packet(context.get(), packet.get()) < 0 ||
                !TakeFrames(*ff, context.get(), frame.get(), frames))
                return DecodeVerdict::kFails;
        }
    }
    if (ff->avcodec_send_packet(context.get(), nullptr) < 0 ||
        !TakeFrames(*ff, context.get(), frame.get(), frames))
        return DecodeVerdict::kFails;
    // An AAC sample whose bytes run on past its end element is decoded again
    // from there, and gives a block too many. A picture's two fields may lie
    // in two samples and make one picture, but never more pictures than
    // samples.
    const bool counted =
        coding.coding == SampleCoding::kAac ? frames == samples : frames > 0 && frames <= samples;
    if (!counted)
        return DecodeVerdict::kFails;
    return endsChecked ? DecodeVerdict::kDecoded : DecodeVerdict::kUnconfirmed;
}
