// ffmpeg's libraries (libavformat, libavcodec, libswscale, libswresample, libavutil) are loaded
// when the first movie, compressed sound or clip needs them and unloaded when the last one is
// gone: with their dependency tree they take about 25 MB of a process's memory, which a game
// between movies does not need. Every user holds an AvUse for as long as it has any object of
// theirs, and calls them through AV(name) while it holds it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define VN_AV_FUNCTIONS(X)                                                                       \
  X(av_channel_layout_copy) X(av_channel_layout_default) X(av_channel_layout_uninit)           \
  X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer)              \
  X(av_frame_make_writable) X(av_frame_unref) X(av_free) X(av_freep) X(av_guess_frame_rate)     \
  X(av_interleaved_write_frame) X(av_log_set_level) X(av_malloc) X(av_mallocz)                  \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref)               \
  X(av_parser_close) X(av_parser_init) X(av_parser_parse2) X(av_pix_fmt_desc_get)               \
  X(av_read_frame) X(av_rescale) X(av_rescale_q) X(av_seek_frame) X(av_write_trailer)           \
  X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_find_encoder)                     \
  X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)                             \
  X(avcodec_parameters_from_context) X(avcodec_parameters_to_context) X(avcodec_receive_frame)  \
  X(avcodec_receive_packet) X(avcodec_send_frame) X(avcodec_send_packet)                        \
  X(avformat_alloc_context) X(avformat_alloc_output_context2) X(avformat_close_input)           \
  X(avformat_find_stream_info) X(avformat_free_context) X(avformat_new_stream)                  \
  X(avformat_open_input) X(avformat_write_header) X(avio_alloc_context) X(avio_context_free)    \
  X(avio_flush) X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples)        \
  X(swr_init) X(swr_set_matrix) X(sws_freeContext) X(sws_getCachedContext) X(sws_getContext)    \
  X(sws_scale)

namespace platform {

struct AvFunctions {
#define VN_AV_MEMBER(name) decltype(&::name) name = nullptr;
  VN_AV_FUNCTIONS(VN_AV_MEMBER)
#undef VN_AV_MEMBER
};

// The loaded functions; valid only while an AvUse that is Ready() is held.
const AvFunctions& Av();

// One user of the libraries: the first loads them, the last one gone unloads them.
class AvUse {
 public:
  AvUse();
  ~AvUse();
  AvUse(const AvUse&) = delete;
  AvUse& operator=(const AvUse&) = delete;

  // False when the libraries could not be loaded (then nothing may be called).
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
};

// Whether the libraries are loaded now (for tests).
bool AvLoaded();

}  // namespace platform

#define AV(name) (::platform::Av().name)
