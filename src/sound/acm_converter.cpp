/*
 * Pulls WAVE data through ReadSource, decodes it with libavcodec, resamples it with libswresample
 * and hands out 16-bit PCM in whatever byte counts the caller asks for. SetFormats comes first,
 * then Open builds the Codec, then Read is called until it returns fewer bytes than asked. Read
 * copies from leftover_ and calls Convert when that is used up; Convert appends newly decoded PCM
 * or reaches the end and flushes. The source position, the leftover and flushed_ belong to one
 * opening.
 */
#include "sound/acm_converter.h"

#include <algorithm>
#include <cstring>

#include "platform/av_library.h"

#include "sound/wave_reader.h"

// Owns the libav objects of one opening. Open fills it step by step and may give up between steps,
// so the destructor must cope with members that are still null.
struct TAcmConverter::Codec {
  platform::AvUse av;  // first: the libraries stay until everything below is freed
  AVCodecContext* context = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwrContext* swr = nullptr;
  uint32_t packetBytes = 0;  // fixed packet size; 0 with a parser
  bool wholeBlocks = false;  // packets hold whole blocks only

  // Open allocates nothing unless the libraries are ready, so there is nothing to free in that
  // case. The parser exists for MP3 only.
  ~Codec() {
    if (!av.Ready()) return;
    AV(swr_free)(&swr);
    AV(av_frame_free)(&frame);
    AV(av_packet_free)(&packet);
    if (parser != nullptr) AV(av_parser_close)(parser);
    AV(avcodec_free_context)(&context);
  }
};

namespace {

// The bit depth matters for plain PCM only, where WAVE stores 8-bit samples unsigned and wider
// ones signed. AV_CODEC_ID_NONE makes Open refuse the format.
AVCodecID CodecOf(const TWaveFormat& f) {
  switch (f.formatTag) {
    case WaveFormatPcm:
      if (f.bitsPerSample == 8) return AV_CODEC_ID_PCM_U8;
      if (f.bitsPerSample == 16) return AV_CODEC_ID_PCM_S16LE;
      if (f.bitsPerSample == 24) return AV_CODEC_ID_PCM_S24LE;
      if (f.bitsPerSample == 32) return AV_CODEC_ID_PCM_S32LE;
      return AV_CODEC_ID_NONE;
    case WaveFormatMsAdpcm: return AV_CODEC_ID_ADPCM_MS;
    case WaveFormatImaAdpcm: return AV_CODEC_ID_ADPCM_IMA_WAV;
    case WaveFormatALaw: return AV_CODEC_ID_PCM_ALAW;
    case WaveFormatMuLaw: return AV_CODEC_ID_PCM_MULAW;
    case WaveFormatGsm610: return AV_CODEC_ID_GSM_MS;
    case WaveFormatMpegLayer3: return AV_CODEC_ID_MP3;
    default: return AV_CODEC_ID_NONE;
  }
}

// Mono goes to both channels at its full level, as a PCM mono sound plays in the mixer (the
// resampler's default puts a centre channel at -3 dB on each side).
bool SetMonoMatrix(SwrContext* swr, int inChannels, int outChannels) {
  // Other channel pairs keep the resampler's own mix. The matrix has to be set before swr_init.
  if (inChannels != 1 || outChannels != 2) return true;
  const double matrix[2] = {1.0, 1.0};
  return AV(swr_set_matrix)(swr, matrix, 1) >= 0;
}

}  // namespace

TAcmConverter::TAcmConverter() = default;
TAcmConverter::~TAcmConverter() { Close(); }

uint64_t TAcmConverter::ConvertedFrames(uint64_t sourceFrames, uint32_t sourceRate,
                                        uint32_t targetRate) {
  // Rounds down: 3 frames from 44100 Hz to 22050 Hz give 1.
  if (sourceRate == 0) return 0;
  return sourceFrames * targetRate / sourceRate;
}

// Convert reads these values while it runs, so they must not change under an open codec.
void TAcmConverter::SetFormats(const TWaveFormat& source, uint32_t sourceTotal,
                               const TWaveFormat& target, uint32_t outputChunk) {
  source_ = source;
  sourceTotal_ = sourceTotal;
  target_ = target;
  outputChunk_ = std::max<uint32_t>(outputChunk, target.blockAlign);
}

bool TAcmConverter::IsOpen() const { return codec_ != nullptr; }

// Works on a local Codec that moves into codec_ only after avcodec_open2 succeeds, so an early
// return frees the partial work and leaves the converter closed.
int32_t TAcmConverter::Open(uint32_t /*flags*/) {
  Close();
  const TWaveFormat& f = source_;
  // Convert asks the resampler for S16 output and sizes the leftover by the target's blockAlign,
  // so no other target depth fits.
  if (!target_.IsPlayablePcm() || target_.bitsPerSample != 16) return 0;
  if (f.channels < 1 || f.channels > 2 || f.samplesPerSec < 100 || f.samplesPerSec > 384000) {
    return 0;
  }
  const AVCodecID id = CodecOf(f);
  if (id == AV_CODEC_ID_NONE) return 0;
  auto codec = std::make_unique<Codec>();
  if (!codec->av.Ready()) return 0;
  const AVCodec* decoder = AV(avcodec_find_decoder)(id);
  if (decoder == nullptr) return 0;
  codec->context = AV(avcodec_alloc_context3)(decoder);
  codec->packet = AV(av_packet_alloc)();
  codec->frame = AV(av_frame_alloc)();
  if (codec->context == nullptr || codec->packet == nullptr || codec->frame == nullptr) return 0;
  AVCodecContext* c = codec->context;
  c->sample_rate = static_cast<int>(f.samplesPerSec);
  AV(av_channel_layout_default)(&c->ch_layout, f.channels);
  c->block_align = f.blockAlign;
  c->bits_per_coded_sample = f.bitsPerSample;
  c->bit_rate = static_cast<int64_t>(f.avgBytesPerSec) * 8;
  // libavcodec requires zeroed padding behind the extra data and frees the buffer with the
  // context, so it must come from libav's own allocator.
  if (!f.extra.empty()) {
    c->extradata = static_cast<uint8_t*>(AV(av_mallocz)(f.extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (c->extradata == nullptr) return 0;
    std::memcpy(c->extradata, f.extra.data(), f.extra.size());
    c->extradata_size = static_cast<int>(f.extra.size());
  }
  // MP3 frames need not line up with blockAlign, so a parser cuts the byte stream into packets.
  if (id == AV_CODEC_ID_MP3) {
    codec->parser = AV(av_parser_init)(id);
    if (codec->parser == nullptr) return 0;
    codec->packetBytes = 0;
  } else if (id == AV_CODEC_ID_ADPCM_MS || id == AV_CODEC_ID_ADPCM_IMA_WAV ||
             id == AV_CODEC_ID_GSM_MS) {
    // An ADPCM or GSM block is decoded as a unit, so a packet is exactly one block.
    if (f.blockAlign == 0) return 0;
    codec->packetBytes = f.blockAlign;
  } else {
    if (f.blockAlign == 0) return 0;
    // These formats can be cut after any block, so many go into one packet: 16-bit stereo with a
    // blockAlign of 4 gives 4096 bytes.
    codec->packetBytes = static_cast<uint32_t>(f.blockAlign) * 1024;
    codec->wholeBlocks = true;
  }
  if (AV(avcodec_open2)(c, decoder, nullptr) < 0) return 0;
  codec_ = std::move(codec);
  // Room for the larger of one packet and the 4096 bytes read for the parser, plus the padding the
  // decoder may read past its input.
  sourceBuffer_.assign(std::max<uint32_t>(codec_->packetBytes, 4096) + AV_INPUT_BUFFER_PADDING_SIZE,
                       0);
  leftover_.clear();
  leftoverAt_ = 0;
  consumed_ = 0;
  flushed_ = false;
  failed_ = false;
  return 1;
}

void TAcmConverter::Close() {
  codec_.reset();
  leftover_.clear();
  leftoverAt_ = 0;
  consumed_ = 0;
  flushed_ = false;
}

// Needs an open codec. Several rounds may pass before leftover_ grows, as the parser and decoder
// can hold data back. False with flushed_ set means the end, false without it an error; Read tells
// them apart that way.
bool TAcmConverter::Convert() {
  Codec& k = *codec_;
  AVCodecContext* c = k.context;
  auto drain = [&]() -> bool {
    while (true) {
      const int r = AV(avcodec_receive_frame)(c, k.frame);
      // The decoder wants more input or is fully drained; neither is an error.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // Built from the first decoded frame, which carries the actual sample format, layout and
      // rate, and kept for the rest of the opening.
      if (k.swr == nullptr) {
        AVChannelLayout out;
        AV(av_channel_layout_default)(&out, target_.channels);
        if (AV(swr_alloc_set_opts2)(&k.swr, &out, AV_SAMPLE_FMT_S16,
                                static_cast<int>(target_.samplesPerSec), &k.frame->ch_layout,
                                static_cast<AVSampleFormat>(k.frame->format),
                                k.frame->sample_rate, 0, nullptr) < 0 ||
            !SetMonoMatrix(k.swr, k.frame->ch_layout.nb_channels, target_.channels) ||
            AV(swr_init)(k.swr) < 0) {
          AV(av_channel_layout_uninit)(&out);
          return false;
        }
        AV(av_channel_layout_uninit)(&out);
      }
      // This is an upper bound, so the leftover grows to it and is then cut to what was made: at a
      // blockAlign of 4, a bound of 1200 frames reserves 4800 bytes, and 1152 frames made leave
      // 4608.
      const int outMax = AV(swr_get_out_samples)(k.swr, k.frame->nb_samples);
      if (outMax < 0) return false;
      const size_t at = leftover_.size();
      leftover_.resize(at + static_cast<size_t>(outMax) * target_.blockAlign);
      uint8_t* dst = leftover_.data() + at;
      const int made = AV(swr_convert)(k.swr, &dst, outMax,
                                   const_cast<const uint8_t**>(k.frame->extended_data),
                                   k.frame->nb_samples);
      if (made < 0) return false;
      leftover_.resize(at + static_cast<size_t>(made) * target_.blockAlign);
      AV(av_frame_unref)(k.frame);
    }
  };

  const size_t before = leftover_.size();
  while (leftover_.size() == before && !flushed_) {
    const uint32_t want = k.packetBytes != 0 ? k.packetBytes : 4096;
    // Stops at the end of the source data: with 5000 bytes in total and 4096 consumed, the next
    // read asks for 904.
    const uint32_t room = std::min<uint32_t>(want, sourceTotal_ - consumed_);
    uint32_t got = room > 0 ? ReadSource(sourceBuffer_.data(), room) : 0;
    consumed_ += got;
    if (got == 0) {
      // The end: flush the parser, the decoder and the resampler.
      if (k.parser != nullptr) {
        uint8_t* data = nullptr;
        int size = 0;
        // Empty input tells the parser that the stream has ended, so it releases the frame it
        // still holds.
        AV(av_parser_parse2)(k.parser, c, &data, &size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (size > 0) {
          k.packet->data = data;
          k.packet->size = size;
          if (AV(avcodec_send_packet)(c, k.packet) >= 0) drain();
        }
      }
      // A null packet switches the decoder to draining, and the call after it collects the delayed
      // frames.
      AV(avcodec_send_packet)(c, nullptr);
      drain();
      if (k.swr != nullptr) {
        const int outMax = AV(swr_get_out_samples)(k.swr, 0);
        if (outMax > 0) {
          const size_t at = leftover_.size();
          leftover_.resize(at + static_cast<size_t>(outMax) * target_.blockAlign);
          uint8_t* dst = leftover_.data() + at;
          // Null input makes the resampler give up the samples it keeps for its filter. A negative
          // result counts as none.
          const int made = AV(swr_convert)(k.swr, &dst, outMax, nullptr, 0);
          leftover_.resize(at + static_cast<size_t>(std::max(made, 0)) * target_.blockAlign);
        }
      }
      flushed_ = true;
      break;
    }
    if (k.wholeBlocks) {
      // PCM-like data: a part of a block at the end is no sample.
      got -= got % source_.blockAlign;
      // consumed_ already includes the dropped bytes, so the next round moves on instead of
      // reading them again.
      if (got == 0) continue;
    }
    // A short read leaves older bytes behind the new ones, so the padding is cleared again right
    // after the valid data.
    std::memset(sourceBuffer_.data() + got, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    if (k.parser != nullptr) {
      const uint8_t* in = sourceBuffer_.data();
      int left = static_cast<int>(got);
      // One read can hold several MP3 frames or only part of one; an unfinished frame stays in the
      // parser until the next read.
      while (left > 0) {
        uint8_t* data = nullptr;
        int size = 0;
        const int used = AV(av_parser_parse2)(k.parser, c, &data, &size, in, left, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0) return false;
        in += used;
        left -= used;
        if (size > 0) {
          k.packet->data = data;
          k.packet->size = size;
          // A damaged frame is skipped, as a decoder of a broadcast stream would.
          if (AV(avcodec_send_packet)(c, k.packet) >= 0 && !drain()) return false;
        }
        // Without progress or output the loop would never end.
        if (used == 0 && size == 0) break;
      }
    } else {
      k.packet->data = sourceBuffer_.data();
      k.packet->size = static_cast<int>(got);
      if (AV(avcodec_send_packet)(c, k.packet) >= 0 && !drain()) return false;
    }
  }
  return leftover_.size() > before;
}

uint32_t TAcmConverter::Read(void* buffer, uint32_t bytes) {
  if (codec_ == nullptr || failed_) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t delivered = 0;
  while (delivered < bytes) {
    if (leftoverAt_ >= leftover_.size()) {
      leftover_.clear();
      leftoverAt_ = 0;
      if (!Convert()) {
        // Bytes decoded before an error can still go out in this call; failed_ makes later calls
        // return 0.
        if (!flushed_) failed_ = true;
        if (leftover_.empty()) break;
      }
    }
    const size_t n = std::min<size_t>(bytes - delivered, leftover_.size() - leftoverAt_);
    if (out != nullptr) std::memcpy(out + delivered, leftover_.data() + leftoverAt_, n);
    leftoverAt_ += n;
    delivered += static_cast<uint32_t>(n);
  }
  return delivered;
}

uint32_t TAcmStreamConverter::ReadSource(void* buffer, uint32_t bytes) {
  // Without a reader the source counts as ended at once.
  return reader_ != nullptr ? reader_->Read(buffer, bytes) : 0;
}
