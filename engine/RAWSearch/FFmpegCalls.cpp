#include "FFmpegCalls.h"

#include <dlfcn.h>

#include <optional>

namespace {

// The libraries by the names the system knows them by, of the major
// versions whose headers the calls were built against.
constexpr const char* kAvutil = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvcodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

template <typename Function>
bool Take(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

std::optional<FFmpegCalls> Load() {
    void* avutil = dlopen(kAvutil, RTLD_NOW | RTLD_LOCAL);
    void* avcodec = dlopen(kAvcodec, RTLD_NOW | RTLD_LOCAL);
    if (avutil == nullptr || avcodec == nullptr)
        return std::nullopt;
    FFmpegCalls calls{};
    const bool all = Take(avcodec, "avcodec_find_decoder", calls.avcodec_find_decoder) &&
                     Take(avcodec, "avcodec_alloc_context3", calls.avcodec_alloc_context3) &&
                     Take(avcodec, "avcodec_free_context", calls.avcodec_free_context) &&
                     Take(avcodec, "avcodec_open2", calls.avcodec_open2) &&
                     Take(avcodec, "avcodec_send_packet", calls.avcodec_send_packet) &&
                     Take(avcodec, "avcodec_receive_frame", calls.avcodec_receive_frame) &&
                     Take(avcodec, "av_packet_alloc", calls.av_packet_alloc) &&
                     Take(avcodec, "av_packet_free", calls.av_packet_free) &&
                     Take(avutil, "av_frame_alloc", calls.av_frame_alloc) &&
                     Take(avutil, "av_frame_free", calls.av_frame_free) &&
                     Take(avutil, "av_frame_unref", calls.av_frame_unref) &&
                     Take(avutil, "av_mallocz", calls.av_mallocz) &&
                     Take(avutil, "av_free", calls.av_free) &&
                     Take(avutil, "av_sha_alloc", calls.av_sha_alloc) &&
                     Take(avutil, "av_sha_init", calls.av_sha_init) &&
                     Take(avutil, "av_sha_update", calls.av_sha_update) &&
                     Take(avutil, "av_sha_final", calls.av_sha_final) &&
                     Take(avutil, "av_sha512_alloc", calls.av_sha512_alloc) &&
                     Take(avutil, "av_sha512_init", calls.av_sha512_init) &&
                     Take(avutil, "av_sha512_update", calls.av_sha512_update) &&
                     Take(avutil, "av_sha512_final", calls.av_sha512_final) &&
                     Take(avutil, "av_md5_alloc", calls.av_md5_alloc) &&
                     Take(avutil, "av_md5_init", calls.av_md5_init) &&
                     Take(avutil, "av_md5_update", calls.av_md5_update) &&
                     Take(avutil, "av_md5_final", calls.av_md5_final);
    if (!all)
        return std::nullopt;
    return calls;
}

}  // namespace

const FFmpegCalls* FFmpeg() {
    static const std::optional<FFmpegCalls> calls = Load();
    return calls ? &*calls : nullptr;
}
