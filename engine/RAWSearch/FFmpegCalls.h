#pragma once

// FFmpeg's functions the checks call, taken from its libraries the first
// time a check needs them. Linking them into the program would have every
// start of it load some ninety libraries FFmpeg pulls in, which a listing of
// a file system's records never uses and which cost it more than its work.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/sha.h>
#include <libavutil/sha512.h>
}

struct FFmpegCalls {
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_frame_unref) av_frame_unref;
    decltype(&::av_mallocz) av_mallocz;
    decltype(&::av_free) av_free;
    decltype(&::av_sha_alloc) av_sha_alloc;
    decltype(&::av_sha_init) av_sha_init;
    decltype(&::av_sha_update) av_sha_update;
    decltype(&::av_sha_final) av_sha_final;
    decltype(&::av_sha512_alloc) av_sha512_alloc;
    decltype(&::av_sha512_init) av_sha512_init;
    decltype(&::av_sha512_update) av_sha512_update;
    decltype(&::av_sha512_final) av_sha512_final;
    decltype(&::av_md5_alloc) av_md5_alloc;
    decltype(&::av_md5_init) av_md5_init;
    decltype(&::av_md5_update) av_md5_update;
    decltype(&::av_md5_final) av_md5_final;
};

// The functions, or null where the libraries the program was built against
// cannot be opened or lack one of them. Loaded once and kept for the
// program's life; safe to call from any thread.
const FFmpegCalls* FFmpeg();
