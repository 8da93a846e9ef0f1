/*
 * Plays a movie by pulling: Update compares the movie clock with the next decoded frame, reads and
 * decodes packets until a frame later than now is waiting, and converts the due ones into a 32-bit
 * picture. The file's bytes reach libavformat through a Source and two callbacks. Sound is decoded
 * from the same packet stream as it passes, resampled and written to the sink, so reading for
 * video also paces the sound. Init has to succeed before the movie is used, which Make sees to.
 * Times are in microseconds, counted from the first frame.
 */
#include "platform/movie_ffmpeg.h"

#include <algorithm>
#include <cstring>


#include "platform/audio.h"
#include "platform/av_library.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace platform {

namespace {

// DrainAudio sizes its buffer by kOutChannels, while SetUpResampler names the stereo layout
// itself, so the two must change together.
constexpr int32_t kOutRate = 44100;
constexpr int32_t kOutChannels = 2;
constexpr size_t kIoBufferSize = 32 * 1024;
// Packets read per Update at most, so a stream of packets that never gives a frame cannot hold a
// frame for long; the next Update goes on.
constexpr int32_t kPacketsPerUpdate = 512;

// The bytes a movie is read from.
class Source {
public:
  virtual ~Source() = default;
  // Returns the number of bytes put in dst, or a negative AVERROR code; the end of the data is
  // AVERROR_EOF, not 0, as libavformat expects.
  virtual int Read(uint8_t* dst, int size) = 0;
  virtual int64_t Seek(int64_t offset, int whence) = 0;
};

class FileSource final : public Source {
public:
  explicit FileSource(std::unique_ptr<File> file) : file_(std::move(file)) {}
  int Read(uint8_t* dst, int size) override {
    const int64_t got = file_->Read(dst, static_cast<size_t>(size));
    if (got < 0) return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
  }
  int64_t Seek(int64_t offset, int whence) override {
    if (whence == AVSEEK_SIZE) return file_->Size();
    SeekFrom from = whence == SEEK_CUR ? SeekFrom::Current
                    : whence == SEEK_END ? SeekFrom::End
                                         : SeekFrom::Begin;
    const int64_t at = file_->Seek(offset, from);
    return at < 0 ? -1 : at;
  }

private:
  std::unique_ptr<File> file_;
};

class BytesSource final : public Source {
public:
  explicit BytesSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int Read(uint8_t* dst, int size) override {
    if (pos_ >= bytes_.size()) return AVERROR_EOF;
    const size_t n = std::min(static_cast<size_t>(size), bytes_.size() - pos_);
    std::memcpy(dst, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  int64_t Seek(int64_t offset, int whence) override {
    const int64_t size = static_cast<int64_t>(bytes_.size());
    // libavformat asks for the length this way; the read position must stay where it is.
    if (whence == AVSEEK_SIZE) return size;
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(pos_) : whence == SEEK_END ? size : 0;
    if (offset > INT64_MAX / 2 || offset < INT64_MIN / 2) return -1;
    const int64_t at = base + offset;
    if (at < 0) return -1;
    // A position past the end is accepted: with 100 bytes, a seek to 150 returns 150 and the next
    // Read reports the end.
    pos_ = static_cast<size_t>(at);
    return at;
  }

private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  return static_cast<Source*>(opaque)->Read(buf, size);
}
int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  // AVSEEK_FORCE is a hint that may be or-ed into whence; it is masked off because the sources
  // compare whence for equality.
  return static_cast<Source*>(opaque)->Seek(offset, whence & ~AVSEEK_FORCE);
}

class FfmpegMovie final : public Movie {
public:
  FfmpegMovie(std::unique_ptr<Source> source, MovieAudioSink* sink)
      : source_(std::move(source)), sink_(sink) {}
  ~FfmpegMovie() override;

  bool Init();

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  bool HasAudio() const override { return audio_ != nullptr; }
  void Run() override;
  void Stop() override;
  bool IsRunning() const override { return running_; }
  int64_t GetTime() const override;
  bool Seek(int64_t time) override;
  MovieUpdate Update() override;
  bool IsEnded() const override { return ended_; }
  void SetOutputSize(int32_t width, int32_t height) override;
  const uint32_t* Frame() const override { return haveFrame_ ? out_.data() : nullptr; }
  int32_t OutputWidth() const override { return outWidth_; }
  int32_t OutputHeight() const override { return outHeight_; }

private:
  bool OpenDecoder(int index, AVCodecContext** context);
  // Reads one packet and feeds it to its decoder; false at the end of the input or on an error.
  bool ReadPacket();
  // Takes decoded video frames until one is due later than `now`; false on an error.
  bool DrainVideo(int64_t now);
  void DrainAudio();
  // Sets the resampler up for input of this layout, format and rate; false (and no resampler)
  // for input no voice could have.
  bool SetUpResampler(const AVChannelLayout& layout, int format, int rate);
  // Whether the resampler was set up for the frame's layout, format and rate.
  bool ResamplerFits(const AVFrame* frame) const;
  bool Convert(const AVFrame* frame);
  int64_t FrameTime(const AVFrame* frame);
  AvUse av_;  // first: the libraries stay until everything below is freed
  // Timestamp that counts as time 0. Seek keeps it, so times before and after a seek share one
  // origin.
  int64_t firstPts_ = AV_NOPTS_VALUE;

  // io_ holds a raw pointer to this object, so it has to outlive io_; the destructor's body frees
  // io_ before members are destroyed.
  std::unique_ptr<Source> source_;
  MovieAudioSink* sink_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  int videoIndex_ = -1, audioIndex_ = -1;
  SwsContext* scale_ = nullptr;
  SwrContext* resample_ = nullptr;
  // What the resampler was set up for: a decoder may change these from one frame to the next.
  int resampleFormat_ = -1, resampleRate_ = 0, resampleChannels_ = 0;
  AVChannelOrder resampleOrder_ = AV_CHANNEL_ORDER_UNSPEC;
  uint64_t resampleMask_ = 0;
  // Scratch frame for sound; video frames go through pending_, which may stay filled from one
  // Update to the next.
  AVFrame* frame_ = nullptr;
  AVFrame* pending_ = nullptr;  // the next video frame, not yet due
  bool havePending_ = false;
  AVPacket* packet_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  int32_t outWidth_ = 0, outHeight_ = 0;
  std::vector<uint32_t> out_;
  bool haveFrame_ = false;
  int64_t shownEnd_ = 0;  // when the frame shown last stops being shown
  // These are set in playing order: the input runs out, the decoder gives its last frame, that
  // frame's time passes. Seek clears the first three, but failed_ stays set for good.
  bool inputDone_ = false, videoDone_ = false, ended_ = false, failed_ = false;
  bool running_ = false;
  int64_t base_ = 0;        // position when the clock was last read into it
  uint32_t runStart_ = 0;  // clock at Run
  std::vector<int16_t> pcm_;
};

FfmpegMovie::~FfmpegMovie() {
  // Init allocates nothing when the libraries are not ready, so there is nothing to free.
  if (!av_.Ready()) return;
  if (audio_ != nullptr && sink_ != nullptr) sink_->Flush();
  AV(sws_freeContext)(scale_);
  AV(swr_free)(&resample_);
  AV(av_frame_free)(&frame_);
  AV(av_frame_free)(&pending_);
  AV(av_packet_free)(&packet_);
  AV(avcodec_free_context)(&video_);
  AV(avcodec_free_context)(&audio_);
  AV(avformat_close_input)(&format_);
  if (io_ != nullptr) {
    // AVFMT_FLAG_CUSTOM_IO makes avformat_close_input leave io_ to us. libavformat may have
    // replaced the buffer Init allocated, so the one io_ holds now is freed.
    AV(av_freep)(&io_->buffer);
    AV(avio_context_free)(&io_);
  }
}

// A failure may leave *context allocated: the destructor frees the video one, Init the audio one.
// The pixel limit bounds the area of a frame, not each side, which is why Convert checks the sides
// again.
bool FfmpegMovie::OpenDecoder(int index, AVCodecContext** context) {
  const AVCodecParameters* params = format_->streams[index]->codecpar;
  const AVCodec* codec = AV(avcodec_find_decoder)(params->codec_id);
  if (codec == nullptr) return false;
  *context = AV(avcodec_alloc_context3)(codec);
  if (*context == nullptr) return false;
  if (AV(avcodec_parameters_to_context)(*context, params) < 0) return false;
  (*context)->max_pixels = static_cast<int64_t>(kMaxFrameSide) * kMaxFrameSide;
  (*context)->thread_count = 1;
  return AV(avcodec_open2)(*context, codec, nullptr) >= 0;
}

bool FfmpegMovie::Init() {
  if (!av_.Ready()) return false;
  uint8_t* buffer = static_cast<uint8_t*>(AV(av_malloc)(kIoBufferSize));
  if (buffer == nullptr) return false;
  // The platform:: is needed because the member ReadPacket hides the callback of the same name.
  // The 0 and the null make the context read-only.
  io_ = AV(avio_alloc_context)(buffer, kIoBufferSize, 0, source_.get(), platform::ReadPacket, nullptr,
                           SeekPacket);
  // Until the context exists the buffer is still ours; afterwards the destructor frees it through
  // io_.
  if (io_ == nullptr) {
    AV(av_free)(buffer);
    return false;
  }
  format_ = AV(avformat_alloc_context)();
  if (format_ == nullptr) return false;
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Probing is bounded so that opening an odd file cannot take long: 1 MiB of data, 5 seconds of
  // stream time and 16 streams.
  format_->probesize = 1 << 20;
  format_->max_analyze_duration = 5 * AV_TIME_BASE;
  format_->max_streams = 16;
  if (AV(avformat_open_input)(&format_, nullptr, nullptr, nullptr) < 0) return false;  // frees format_
  if (AV(avformat_find_stream_info)(format_, nullptr) < 0) return false;
  videoIndex_ = AV(av_find_best_stream)(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex_ < 0) return false;
  const AVCodecParameters* params = format_->streams[videoIndex_]->codecpar;
  if (params->width <= 0 || params->height <= 0 || params->width > kMaxFrameSide ||
      params->height > kMaxFrameSide) {
    return false;
  }
  if (!OpenDecoder(videoIndex_, &video_)) return false;
  width_ = params->width;
  height_ = params->height;
  outWidth_ = width_;
  outHeight_ = height_;
  // Without a sink the sound track is never opened, and ReadPacket drops its packets.
  if (sink_ != nullptr) {
    audioIndex_ = AV(av_find_best_stream)(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A sound track that cannot be decoded is no reason to refuse the movie. Freeing also sets
    // audio_ to null, which the rest of the class takes as "no sound".
    if (audioIndex_ >= 0 && !OpenDecoder(audioIndex_, &audio_)) AV(avcodec_free_context)(&audio_);
    if (audio_ != nullptr) {
      // A track at a rate no voice could have is not played (the resampler's filter for a
      // rate of millions of hertz takes seconds to build); the movie plays without sound.
      if (!SetUpResampler(audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate)) {
        AV(avcodec_free_context)(&audio_);
      }
    }
    if (audio_ == nullptr) audioIndex_ = -1;
  }
  frame_ = AV(av_frame_alloc)();
  pending_ = AV(av_frame_alloc)();
  packet_ = AV(av_packet_alloc)();
  if (frame_ == nullptr || pending_ == nullptr || packet_ == nullptr) return false;
  // Starts opaque black, but Frame stays null until the first Convert succeeds.
  out_.assign(static_cast<size_t>(outWidth_) * outHeight_, 0xFF000000u);
  // Comes last, when nothing in Init can fail any more.
  if (audio_ != nullptr) sink_->Begin(kOutRate, kOutChannels);
  return true;
}

// Gives the frame's time in microseconds. With a time base of 1/25, a first timestamp of 1 and a
// frame at 3, the result is (3 - 1) / 25 s = 80000. A frame without a timestamp follows directly
// on the one before it, at shownEnd_.
int64_t FfmpegMovie::FrameTime(const AVFrame* frame) {
  int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = frame->pts;
  if (pts == AV_NOPTS_VALUE) return shownEnd_;
  // Times count from the first frame the decoder gave: containers without presentation times
  // (AVI) and decoders with a frame of delay would otherwise shift every frame.
  if (firstPts_ == AV_NOPTS_VALUE) firstPts_ = pts;
  const AVStream* stream = format_->streams[videoIndex_];
  return AV(av_rescale_q)(pts - firstPts_, stream->time_base, AVRational{1, 1000000});
}

void FfmpegMovie::Run() {
  if (running_) return;
  running_ = true;
  runStart_ = NowMs();
}

void FfmpegMovie::Stop() {
  if (!running_) return;
  // Must come before running_ is cleared, since GetTime ignores the clock once the movie is
  // stopped.
  base_ = GetTime();
  running_ = false;
  if (audio_ != nullptr) sink_->Flush();
}

int64_t FfmpegMovie::GetTime() const {
  if (!running_) return base_;
  // The subtraction is done in 32 bits, so it survives the clock's wrap: from 0xFFFFFFF0 to 0x10
  // gives 0x20, which is 32 ms or 32000 microseconds.
  return base_ + static_cast<int64_t>(NowMs() - runStart_) * 1000;
}

bool FfmpegMovie::Seek(int64_t time) {
  if (time < 0) time = 0;
  // Restarts the measured span; otherwise the time run so far would be added to the new position.
  if (running_) runStart_ = NowMs();
  base_ = time;
  ended_ = false;
  const AVStream* stream = format_->streams[videoIndex_];
  // The same origin as FrameTime uses; before any frame has been decoded, the stream's stated
  // start stands in for it.
  const int64_t start = firstPts_ != AV_NOPTS_VALUE       ? firstPts_
                        : stream->start_time == AV_NOPTS_VALUE ? 0
                                                               : stream->start_time;
  const int64_t target = AV(av_rescale_q)(time, AVRational{1, 1000000}, stream->time_base) + start;
  // Lands on a key frame at or before the target, and DrainVideo then works through the frames up
  // to the new time. If that fails, the start of the stream is tried and more frames are worked
  // through.
  if (AV(av_seek_frame)(format_, videoIndex_, target, AVSEEK_FLAG_BACKWARD) < 0 &&
      AV(av_seek_frame)(format_, videoIndex_, start, AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  // Drops frames held from the old position. A decoder that was drained at the end of the input
  // also takes no packets again until it is flushed.
  AV(avcodec_flush_buffers)(video_);
  if (audio_ != nullptr) {
    AV(avcodec_flush_buffers)(audio_);
    sink_->Flush();
  }
  // The old frame need not be released here, as avcodec_receive_frame does that before filling
  // pending_.
  havePending_ = false;
  inputDone_ = videoDone_ = false;
  // DrainVideo only ever raises this, so a seek back has to reset it.
  shownEnd_ = 0;
  return true;
}

void FfmpegMovie::SetOutputSize(int32_t width, int32_t height) {
  width = std::clamp(width, 1, kMaxFrameSide);
  height = std::clamp(height, 1, kMaxFrameSide);
  if (width == outWidth_ && height == outHeight_) return;
  outWidth_ = width;
  outHeight_ = height;
  // Convert writes outHeight_ rows of outWidth_ pixels into out_, so the buffer has to change
  // along with the two sizes.
  out_.assign(static_cast<size_t>(width) * height, 0xFF000000u);
  haveFrame_ = false;
  // Shows the waiting frame early rather than nothing; it stays pending and is converted again
  // when due. With none waiting, Frame is null until the next Convert.
  if (havePending_) Convert(pending_);
}

// Scales the frame into out_. The size is checked for each frame because a decoder may change it
// in mid-stream.
bool FfmpegMovie::Convert(const AVFrame* frame) {
  if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxFrameSide ||
      frame->height > kMaxFrameSide) {
    return false;
  }
  // Reuses the scaler while sizes and format stay the same and replaces it otherwise. Point
  // sampling is enough when nothing is scaled.
  scale_ = AV(sws_getCachedContext)(scale_, frame->width, frame->height,
                                static_cast<AVPixelFormat>(frame->format), outWidth_, outHeight_,
                                AV_PIX_FMT_BGRA,
                                frame->width == outWidth_ && frame->height == outHeight_
                                    ? SWS_POINT
                                    : SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
  if (scale_ == nullptr) return false;
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(out_.data()), nullptr, nullptr, nullptr};
  // Four bytes a pixel without padding, so 64 pixels make a row of 256 bytes. On a little-endian
  // machine the byte order B, G, R, A reads as 0xAARRGGBB.
  int strides[4] = {outWidth_ * 4, 0, 0, 0};
  if (AV(sws_scale)(scale_, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) {
    return false;
  }
  // Pictures without alpha come out opaque; one with an alpha plane is made opaque here.
  if (const AVPixFmtDescriptor* d = AV(av_pix_fmt_desc_get)(static_cast<AVPixelFormat>(frame->format));
      d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0) {
    for (uint32_t& pixel : out_) pixel |= 0xFF000000u;
  }
  haveFrame_ = true;
  return true;
}

bool FfmpegMovie::SetUpResampler(const AVChannelLayout& layout, int format, int rate) {
  AV(swr_free)(&resample_);
  resampleFormat_ = -1;
  if (layout.nb_channels <= 0 || rate < static_cast<int>(kMinAudioRate) ||
      rate > static_cast<int>(kMaxAudioRate)) {
    return false;
  }
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (AV(swr_alloc_set_opts2)(&resample_, &stereo, AV_SAMPLE_FMT_S16, kOutRate,
                              const_cast<AVChannelLayout*>(&layout),
                              static_cast<AVSampleFormat>(format), rate, 0, nullptr) < 0 ||
      AV(swr_init)(resample_) < 0) {
    AV(swr_free)(&resample_);
    return false;
  }
  // Recorded only after swr_init has succeeded, so these describe a working resampler.
  resampleFormat_ = format;
  resampleRate_ = rate;
  resampleChannels_ = layout.nb_channels;
  resampleOrder_ = layout.order;
  // The mask shares a union with other data and has a meaning only in native order; ResamplerFits
  // skips it for the other orders.
  resampleMask_ = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  return true;
}

bool FfmpegMovie::ResamplerFits(const AVFrame* frame) const {
  const AVChannelLayout& layout = frame->ch_layout;
  return resample_ != nullptr && frame->format == resampleFormat_ &&
         frame->sample_rate == resampleRate_ && layout.nb_channels == resampleChannels_ &&
         layout.order == resampleOrder_ &&
         (layout.order != AV_CHANNEL_ORDER_NATIVE || layout.u.mask == resampleMask_);
}

// Empties the audio decoder into the sink. Any error just ends the loop, so damaged sound does not
// stop the picture.
void FfmpegMovie::DrainAudio() {
  while (AV(avcodec_receive_frame)(audio_, frame_) >= 0) {
    // The resampler reads one plane per channel it was set up for: a frame of another shape
    // (a damaged or changing track) gets a resampler of its own shape, or is dropped.
    if (frame_->nb_samples <= 0 || frame_->extended_data == nullptr ||
        (!ResamplerFits(frame_) &&
         !SetUpResampler(frame_->ch_layout, frame_->format, frame_->sample_rate))) {
      AV(av_frame_unref)(frame_);
      continue;
    }
    // An upper bound that counts samples the resampler still holds. For 1152 samples at 22050 Hz
    // it is about 2304. Over 1048576, some 24 seconds of sound, the frame is dropped.
    const int capacity = AV(swr_get_out_samples)(resample_, frame_->nb_samples);
    if (capacity > 0 && capacity <= 1 << 20) {
      pcm_.resize(static_cast<size_t>(capacity) * kOutChannels);
      uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm_.data())};
      const int got = AV(swr_convert)(resample_, out, capacity,
                                  const_cast<const uint8_t**>(frame_->extended_data),
                                  frame_->nb_samples);
      // got counts samples per channel, not values in pcm_. While the movie is stopped the sound
      // is still decoded and resampled, but not written.
      if (got > 0 && running_) sink_->Write(pcm_.data(), static_cast<size_t>(got));
    }
    AV(av_frame_unref)(frame_);
  }
}

// Update calls this when DrainVideo has found the video decoder empty, so there is room for
// another packet. A refused video packet fails the movie, while a refused sound packet is skipped.
bool FfmpegMovie::ReadPacket() {
  if (inputDone_) return false;
  const int read = AV(av_read_frame)(format_, packet_);
  if (read < 0) {
    inputDone_ = true;
    // A null packet makes the decoder give up the frames it still holds; DrainVideo collects them
    // until it meets AVERROR_EOF. Sound is drained right here, as no later packet would lead to
    // DrainAudio.
    AV(avcodec_send_packet)(video_, nullptr);  // drain
    if (audio_ != nullptr) {
      AV(avcodec_send_packet)(audio_, nullptr);
      DrainAudio();
    }
    return false;
  }
  if (packet_->stream_index == videoIndex_) {
    const int sent = AV(avcodec_send_packet)(video_, packet_);
    if (sent < 0 && sent != AVERROR(EAGAIN)) failed_ = true;
  } else if (audio_ != nullptr && packet_->stream_index == audioIndex_) {
    if (AV(avcodec_send_packet)(audio_, packet_) >= 0) DrainAudio();
  }
  AV(av_packet_unref)(packet_);
  return !failed_;
}

// Overdue frames are converted one after another, and the last one due stays in out_. With frames
// at 0, 40000 and 80000 and now at 50000, the first two are converted and the third is left
// pending.
bool FfmpegMovie::DrainVideo(int64_t now) {
  for (;;) {
    if (!havePending_) {
      const int got = AV(avcodec_receive_frame)(video_, pending_);
      if (got == AVERROR(EAGAIN)) return true;
      if (got == AVERROR_EOF) {
        videoDone_ = true;
        return true;
      }
      if (got < 0) return false;
      havePending_ = true;
    }
    const int64_t at = FrameTime(pending_);
    // With no picture yet, the next frame is shown even if it is early.
    if (at > now && haveFrame_) return true;  // not due yet
    if (!Convert(pending_)) return false;
    const AVStream* stream = format_->streams[videoIndex_];
    int64_t duration = pending_->pkt_duration > 0
                           ? AV(av_rescale_q)(pending_->pkt_duration, stream->time_base,
                                          AVRational{1, 1000000})
                           : 0;
    // Without a usable duration the frame rate decides: 30000/1001 gives 33367 microseconds.
    // Failing that, 40000 is used, which is 25 frames a second.
    if (duration <= 0) {
      const AVRational rate = AV(av_guess_frame_rate)(format_, const_cast<AVStream*>(stream), nullptr);
      duration = rate.num > 0 && rate.den > 0 ? AV(av_rescale)(1000000, rate.den, rate.num) : 40000;
    }
    // The maximum keeps the end from moving back when timestamps are out of order; the clamp holds
    // one frame's share between 1 microsecond and 10 seconds.
    shownEnd_ = std::max(shownEnd_, at + std::clamp<int64_t>(duration, 1, 10000000));
    AV(av_frame_unref)(pending_);
    havePending_ = false;
  }
}

// Error is final, while End lasts until a Seek. Frame means the movie goes on, not that the
// picture is new.
MovieUpdate FfmpegMovie::Update() {
  if (failed_) return MovieUpdate::Error;
  if (ended_) return MovieUpdate::End;
  const int64_t now = GetTime();
  for (int32_t packets = 0;; ++packets) {
    if (!DrainVideo(now)) {
      failed_ = true;
      return MovieUpdate::Error;
    }
    if (havePending_ || videoDone_) break;
    if (packets >= kPacketsPerUpdate) return MovieUpdate::Frame;
    // At the plain end of the input the loop goes round again, so that DrainVideo can fetch the
    // decoder's last frames and set videoDone_.
    if (!ReadPacket() && failed_) return MovieUpdate::Error;
  }
  // The last frame keeps its full time: ten frames at 25 a second start their last at 360000, and
  // End comes once the clock reaches 400000.
  if (videoDone_ && !havePending_ && now >= shownEnd_) {
    ended_ = true;
    return MovieUpdate::End;
  }
  return MovieUpdate::Frame;
}

// Returns null when Init fails; the movie's destructor then frees whatever Init had set up.
std::unique_ptr<Movie> Make(std::unique_ptr<Source> source, MovieAudioSink* sink) {
  auto movie = std::make_unique<FfmpegMovie>(std::move(source), sink);
  if (!movie->Init()) return nullptr;
  return movie;
}

}  // namespace

// The movie keeps sink as a plain pointer and may flush it in its destructor, so the sink has to
// outlive the movie.
std::unique_ptr<Movie> FfmpegMovies::Open(const std::string& path, MovieAudioSink* sink) {
  std::unique_ptr<File> file =
      Services().files->Open(path, FileAccess::Read, FileCreation::OpenExisting, nullptr);
  if (file == nullptr) return nullptr;
  return Make(std::make_unique<FileSource>(std::move(file)), sink);
}

std::unique_ptr<Movie> FfmpegMovies::OpenBytes(std::vector<uint8_t> bytes, MovieAudioSink* sink) {
  return Make(std::make_unique<BytesSource>(std::move(bytes)), sink);
}

}  // namespace platform
