/*
 * Encodes a generated clip, plain or gradient pictures with an optional square wave, into an AVI
 * held in memory. WriteMovieClip makes a Writer for a single Run, which opens the muxer and
 * encoders, then alternates one picture with the sound up to that picture's end, and drains the
 * encoders before the trailer. Packets pass through Encode to the muxer, whose output reaches
 * MemoryOut through the WriteOut and SeekOut callbacks. The caller's bytes are set only on
 * success; after a failure the destructor frees what had been set up.
 */
#include "platform/movie_clip_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/av_library.h"

namespace platform {

namespace {

struct MemoryOut {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

// Writes at pos rather than at the end, because a muxer may seek back to fill in sizes: 4 bytes at
// pos 4 of a 100-byte buffer replace bytes 4 to 7 and leave the length at 100.
int WriteOut(void* opaque, uint8_t* buf, int size) {
  auto* out = static_cast<MemoryOut*>(opaque);
  if (out->pos + static_cast<size_t>(size) > out->bytes.size()) {
    out->bytes.resize(out->pos + static_cast<size_t>(size));
  }
  std::memcpy(out->bytes.data() + out->pos, buf, static_cast<size_t>(size));
  out->pos += static_cast<size_t>(size);
  return size;
}

int64_t SeekOut(void* opaque, int64_t offset, int whence) {
  auto* out = static_cast<MemoryOut*>(opaque);
  // AVSEEK_FORCE is a flag that may be combined with whence, so it is removed before the
  // comparisons.
  whence &= ~AVSEEK_FORCE;
  // A size query, not a move: pos stays where it is.
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(out->bytes.size());
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(out->pos)
                 : whence == SEEK_END ? static_cast<int64_t>(out->bytes.size())
                                      : 0;
  if (base + offset < 0) return -1;
  // A position past the end is accepted; the next WriteOut grows the vector and the gap reads as
  // zeros.
  out->pos = static_cast<size_t>(base + offset);
  return static_cast<int64_t>(out->pos);
}

class Writer {
public:
  explicit Writer(const MovieClipSpec& spec) : spec_(spec) {}
  ~Writer();
  bool Run(std::vector<uint8_t>* bytes, std::string* error);

private:
  bool Fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
  }
  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
  void FillVideo(int32_t index);

  AvUse av_;  // first: the libraries stay until everything below is freed
  // A reference, so the spec must outlive the Writer.
  const MovieClipSpec& spec_;
  MemoryOut out_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scale_ = nullptr;
  std::vector<uint32_t> rgb_;
};

Writer::~Writer() {
  // Without the libraries there is nothing to call, and Run has returned before allocating
  // anything.
  if (!av_.Ready()) return;
  AV(sws_freeContext)(scale_);
  AV(av_frame_free)(&picture_);
  AV(av_frame_free)(&sound_);
  AV(av_packet_free)(&packet_);
  AV(avcodec_free_context)(&video_);
  AV(avcodec_free_context)(&audio_);
  // Frees the streams as well but not the custom pb, which is why io_ is released separately
  // below.
  if (format_ != nullptr) AV(avformat_free_context)(format_);
  if (io_ != nullptr) {
    // The buffer is taken from io_ because libavformat may have replaced the one first passed in;
    // avio_context_free does not free it.
    AV(av_freep)(&io_->buffer);
    AV(avio_context_free)(&io_);
  }
}

// Sends one frame and writes out each packet the encoder has ready; a null frame drains it. EAGAIN
// (more input wanted) and EOF (drained) both count as success.
bool Writer::Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (AV(avcodec_send_frame)(codec, frame) < 0) return false;
  for (;;) {
    const int got = AV(avcodec_receive_packet)(codec, packet_);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    // The muxer may pick its own stream time base when the header is written, so the encoder's
    // ticks are converted.
    AV(av_packet_rescale_ts)(packet_, codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    if (AV(av_interleaved_write_frame)(format_, packet_) < 0) return false;
  }
}

void Writer::FillVideo(int32_t index) {
  const int32_t w = spec_.width, h = spec_.height;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t rgb;
      if (!spec_.colours.empty()) {
        rgb = spec_.colours[static_cast<size_t>(index) % spec_.colours.size()];
      } else {
        // Red grows to the right, green downwards, and blue rises by 16 a frame, wrapping after 16
        // frames. With width 5, x = 2 gives 510 / 4 = 127; max keeps a side of one pixel from
        // dividing by zero.
        rgb = (static_cast<uint32_t>((x * 255) / std::max(w - 1, 1)) << 16) |
              (static_cast<uint32_t>((y * 255) / std::max(h - 1, 1)) << 8) |
              static_cast<uint32_t>((index * 16) & 0xFF);
      }
      rgb_[static_cast<size_t>(y) * w + x] = 0xFF000000u | rgb;
    }
  }
  const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(rgb_.data()), nullptr, nullptr,
                              nullptr};
  const int strides[4] = {w * 4, 0, 0, 0};
  AV(sws_scale)(scale_, planes, strides, 0, h, picture_->data, picture_->linesize);
}

bool Writer::Run(std::vector<uint8_t>* bytes, std::string* error) {
  if (!av_.Ready()) return Fail(error, "libavcodec and libavformat cannot be loaded");
  if (spec_.width <= 0 || spec_.height <= 0 || spec_.frames <= 0 || spec_.fps <= 0) {
    return Fail(error, "the clip needs a size, frames and a frame rate");
  }
  if (AV(avformat_alloc_output_context2)(&format_, nullptr, "avi", nullptr) < 0) {
    return Fail(error, "no AVI muxer");
  }
  uint8_t* buffer = static_cast<uint8_t*>(AV(av_malloc)(4096));
  io_ = AV(avio_alloc_context)(buffer, 4096, 1, &out_, nullptr, WriteOut, SeekOut);
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;

  const bool mjpeg = spec_.video == MovieClipSpec::Video::Mjpeg;
  const AVCodec* vcodec =
      AV(avcodec_find_encoder)(mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG1VIDEO);
  if (vcodec == nullptr) return Fail(error, "no video encoder");
  video_ = AV(avcodec_alloc_context3)(vcodec);
  video_->width = spec_.width;
  video_->height = spec_.height;
  // One tick is one frame, so the frame index serves as pts.
  video_->time_base = AVRational{1, spec_.fps};
  video_->framerate = AVRational{spec_.fps, 1};
  video_->pix_fmt = mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  video_->gop_size = 5;
  video_->max_b_frames = 0;
  video_->flags |= AV_CODEC_FLAG_QSCALE;
  // Fixed quantiser 2 in lambda units, inside the qmin to qmax range below.
  video_->global_quality = FF_QP2LAMBDA * 2;
  video_->qmin = 1;
  video_->qmax = 4;
  video_->bit_rate = 4000000;
  if (mjpeg) video_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  // Has to be set before avcodec_open2, which is where the encoder decides where its headers go.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (AV(avcodec_open2)(video_, vcodec, nullptr) < 0) return Fail(error, "the video encoder refused");
  videoStream_ = AV(avformat_new_stream)(format_, nullptr);
  AV(avcodec_parameters_from_context)(videoStream_->codecpar, video_);
  videoStream_->time_base = video_->time_base;

  if (spec_.audio != MovieClipSpec::Audio::None) {
    const bool mp2 = spec_.audio == MovieClipSpec::Audio::Mp2;
    const AVCodec* acodec = AV(avcodec_find_encoder)(mp2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_PCM_S16LE);
    if (acodec == nullptr) return Fail(error, "no audio encoder");
    audio_ = AV(avcodec_alloc_context3)(acodec);
    audio_->sample_fmt = AV_SAMPLE_FMT_S16;
    audio_->sample_rate = spec_.sampleRate;
    AV(av_channel_layout_default)(&audio_->ch_layout, spec_.channels);
    audio_->time_base = AVRational{1, spec_.sampleRate};
    audio_->bit_rate = mp2 ? 192000 : 0;
    if (AV(avcodec_open2)(audio_, acodec, nullptr) < 0) return Fail(error, "the audio encoder refused");
    audioStream_ = AV(avformat_new_stream)(format_, nullptr);
    AV(avcodec_parameters_from_context)(audioStream_->codecpar, audio_);
    audioStream_->time_base = audio_->time_base;
  }
  if (AV(avformat_write_header)(format_, nullptr) < 0) return Fail(error, "the AVI header failed");

  picture_ = AV(av_frame_alloc)();
  picture_->format = video_->pix_fmt;
  picture_->width = spec_.width;
  picture_->height = spec_.height;
  packet_ = AV(av_packet_alloc)();
  if (AV(av_frame_get_buffer)(picture_, 0) < 0) return Fail(error, "no frame buffer");
  // Both sizes are equal: only the pixel format is converted.
  scale_ = AV(sws_getContext)(spec_.width, spec_.height, AV_PIX_FMT_BGRA, spec_.width, spec_.height,
                          video_->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
  rgb_.resize(static_cast<size_t>(spec_.width) * spec_.height);

  int64_t samplesDone = 0;
  for (int32_t i = 0; i < spec_.frames; ++i) {
    // The encoder may still hold a reference to the last picture, so a shared buffer is replaced
    // before FillVideo overwrites it.
    AV(av_frame_make_writable)(picture_);
    FillVideo(i);
    picture_->pts = i;
    if (!Encode(video_, videoStream_, picture_)) return Fail(error, "video encoding failed");
    // Sound up to the end of this frame.
    const int64_t until = static_cast<int64_t>(i + 1) * spec_.sampleRate / spec_.fps;
    // Whole chunks are sent, so sound may run ahead by less than one chunk. At 44100 Hz and 25 fps
    // the first frame ends at 1764, and two chunks of 1024 reach 2048; the second ends at 3528,
    // and two more reach 4096.
    while (audio_ != nullptr && samplesDone < until) {
      // PCM sets no frame size, so 1024 is used; MP2 needs its own.
      const int chunk = audio_->frame_size > 0 ? audio_->frame_size : 1024;
      AV(av_frame_free)(&sound_);
      sound_ = AV(av_frame_alloc)();
      sound_->format = AV_SAMPLE_FMT_S16;
      sound_->sample_rate = spec_.sampleRate;
      AV(av_channel_layout_copy)(&sound_->ch_layout, &audio_->ch_layout);
      sound_->nb_samples = chunk;
      if (AV(av_frame_get_buffer)(sound_, 0) < 0) return Fail(error, "no sound buffer");
      auto* samples = reinterpret_cast<int16_t*>(sound_->data[0]);
      for (int s = 0; s < chunk; ++s) {
        // 50 samples high, then 50 low, which is 441 Hz at a rate of 44100. Counting from
        // samplesDone keeps the wave unbroken across chunks.
        const bool high = ((samplesDone + s) / 50) % 2 == 0;
        const int16_t v = high ? spec_.amplitude : static_cast<int16_t>(-spec_.amplitude);
        for (int c = 0; c < spec_.channels; ++c) samples[s * spec_.channels + c] = v;
      }
      sound_->pts = samplesDone;
      samplesDone += chunk;
      if (!Encode(audio_, audioStream_, sound_)) return Fail(error, "sound encoding failed");
    }
  }
  if (!Encode(video_, videoStream_, nullptr)) return Fail(error, "video flush failed");
  if (audio_ != nullptr && !Encode(audio_, audioStream_, nullptr)) {
    return Fail(error, "sound flush failed");
  }
  if (AV(av_write_trailer)(format_) < 0) return Fail(error, "the AVI index failed");
  // Output still in the buffer of io_ must reach out_ before its bytes are moved to the caller.
  AV(avio_flush)(io_);
  *bytes = std::move(out_.bytes);
  return true;
}

}  // namespace

bool WriteMovieClip(const MovieClipSpec& spec, std::vector<uint8_t>* bytes, std::string* error) {
  Writer writer(spec);
  return writer.Run(bytes, error);
}

}  // namespace platform
