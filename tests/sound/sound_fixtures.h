// Sounds made at test time (PCM by code, WAVE files by a byte builder, Ogg Vorbis through
// libvorbisenc, compressed WAVE through libavcodec's encoders) and a fixture that opens the sound
// device on the capture backend, so every test hears exactly what the mixer produced.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "platform/headless/audio_headless.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "sound/sound_device.h"
#include "support/temp_disk.h"

namespace soundtest {

inline std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

inline std::string Bytes(const std::vector<int16_t>& samples) {
  std::string out;
  out.reserve(samples.size() * 2);
  for (int16_t s : samples) out += Le16(static_cast<uint16_t>(s));
  return out;
}

// Distinct sample values, so any dropped, repeated or shifted sample shows: frame i of channel c
// is ((i * 37 + c * 5000) mod 20000) - 10000.
inline std::vector<int16_t> Pattern(uint32_t frames, uint32_t channels, uint32_t start = 0) {
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(frames) * channels);
  for (uint32_t i = start; i < start + frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      out.push_back(static_cast<int16_t>((i * 37u + c * 5000u) % 20000u) - 10000);
    }
  }
  return out;
}

inline std::vector<int16_t> Sine(uint32_t frames, uint32_t channels, uint32_t rate, double hz,
                                 double amplitude) {
  std::vector<int16_t> out;
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * M_PI * hz * i / rate);
    for (uint32_t c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(std::lrint(v)));
  }
  return out;
}

inline std::vector<int16_t> Constant(uint32_t frames, uint32_t channels, int16_t value) {
  return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
}

// A RIFF WAVE image. The "fmt " chunk is 16 bytes for PCM and 18 + extra for other tags unless
// fmtBody is given; chunks in `before` come between "fmt " and "data", `after` follows it.
struct WaveSpec {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  uint16_t blockAlign = 0;   // 0: bits / 8 * channels
  uint32_t byteRate = 0;     // 0: rate * block align
  std::string extra;         // bytes after cbSize
  int32_t factSamples = -1;  // a "fact" chunk when >= 0
  std::string fmtBody;       // replaces the whole "fmt " body when not empty
  std::string before;
  std::string after;
  bool dataFirst = false;    // "data" before "fmt "
};

inline std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id + Le32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() % 2 != 0) out += '\0';
  return out;
}

inline std::string WaveFile(const WaveSpec& s, const std::string& data) {
  const uint16_t align = s.blockAlign != 0 ? s.blockAlign : static_cast<uint16_t>(s.bits / 8 * s.channels);
  const uint32_t byteRate = s.byteRate != 0 ? s.byteRate : s.rate * align;
  std::string fmt = s.fmtBody;
  if (fmt.empty()) {
    fmt = Le16(s.tag) + Le16(s.channels) + Le32(s.rate) + Le32(byteRate) + Le16(align) +
          Le16(s.bits);
    if (s.tag != 1) fmt += Le16(static_cast<uint32_t>(s.extra.size())) + s.extra;
  }
  std::string body = "WAVE";
  std::string fact = s.factSamples >= 0 ? Chunk("fact", Le32(static_cast<uint32_t>(s.factSamples))) : "";
  if (s.dataFirst) {
    body += Chunk("data", data) + Chunk("fmt ", fmt) + fact + s.before + s.after;
  } else {
    body += Chunk("fmt ", fmt) + fact + s.before + Chunk("data", data) + s.after;
  }
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

inline std::string PcmWave(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels) {
  WaveSpec spec;
  spec.rate = rate;
  spec.channels = channels;
  return WaveFile(spec, Bytes(samples));
}

// Ogg Vorbis of the samples (libvorbisenc, VBR at the quality given).
inline std::string EncodeOgg(const std::vector<int16_t>& samples, uint32_t rate, int channels,
                             float quality = 0.5f) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), quality) != 0) return {};
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  std::string out;
  auto flushPages = [&](bool force) {
    ogg_page og;
    while (force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.append(reinterpret_cast<const char*>(og.header), static_cast<size_t>(og.header_len));
      out.append(reinterpret_cast<const char*>(og.body), static_cast<size_t>(og.body_len));
    }
  };
  ogg_packet header, comment, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  flushPages(true);
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  size_t at = 0;
  while (true) {
    const size_t n = std::min<size_t>(1024, frames - at);
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(std::max<size_t>(n, 1)));
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) {
        buffer[c][i] = samples[(at + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
      }
    }
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    at += n;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        flushPages(false);
      }
    }
    if (n == 0) break;
  }
  flushPages(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// A WAVE file of the samples through one of libavcodec's encoders ("adpcm_ms",
// "adpcm_ima_wav", "pcm_alaw", "pcm_mulaw", "libgsm_ms", "libmp3lame"), with the format tag
// given; empty when the encoder is missing. A "fact" chunk holds the sample count.
inline std::string EncodeWave(const char* encoderName, uint16_t tag,
                              const std::vector<int16_t>& samples, uint32_t rate, int channels) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  if (codec == nullptr) return {};
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&c->ch_layout, channels);
  c->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  c->bit_rate = tag == 0x55 ? 64000 : 0;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return {};
  }
  const size_t total = samples.size() / static_cast<size_t>(channels);
  const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::string data;
  auto drain = [&] {
    while (avcodec_receive_packet(c, packet) == 0) {
      data.append(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
      av_packet_unref(packet);
    }
  };
  for (size_t at = 0; at < total; at += static_cast<size_t>(frameSize)) {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(frameSize), total - at));
    frame->nb_samples = frameSize;  // the last frame padded with silence where sizes are fixed
    if (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE || c->frame_size == 0) frame->nb_samples = n;
    frame->format = c->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    frame->sample_rate = c->sample_rate;
    av_frame_get_buffer(frame, 0);
    const bool planar = av_sample_fmt_is_planar(c->sample_fmt);
    for (int i = 0; i < frame->nb_samples; ++i) {
      for (int ch = 0; ch < channels; ++ch) {
        const int16_t s = i < n ? samples[(at + static_cast<size_t>(i)) * static_cast<size_t>(channels) + static_cast<size_t>(ch)] : 0;
        if (c->sample_fmt == AV_SAMPLE_FMT_S16P || c->sample_fmt == AV_SAMPLE_FMT_S16) {
          auto* p = reinterpret_cast<int16_t*>(frame->data[planar ? ch : 0]);
          p[planar ? i : i * channels + ch] = s;
        } else if (c->sample_fmt == AV_SAMPLE_FMT_FLTP || c->sample_fmt == AV_SAMPLE_FMT_FLT) {
          auto* p = reinterpret_cast<float*>(frame->data[planar ? ch : 0]);
          p[planar ? i : i * channels + ch] = s / 32768.0f;
        } else if (c->sample_fmt == AV_SAMPLE_FMT_S32P || c->sample_fmt == AV_SAMPLE_FMT_S32) {
          auto* p = reinterpret_cast<int32_t*>(frame->data[planar ? ch : 0]);
          p[planar ? i : i * channels + ch] = s * 65536;
        }
      }
    }
    avcodec_send_frame(c, frame);
    drain();
    av_frame_unref(frame);
  }
  avcodec_send_frame(c, nullptr);
  drain();
  WaveSpec spec;
  spec.tag = tag;
  spec.channels = static_cast<uint16_t>(channels);
  spec.rate = rate;
  spec.bits = static_cast<uint16_t>(c->bits_per_coded_sample);
  spec.blockAlign = static_cast<uint16_t>(c->block_align > 0 ? c->block_align : 1);
  spec.byteRate = c->bit_rate > 0 ? static_cast<uint32_t>(c->bit_rate / 8) : rate;
  if (c->extradata_size > 0) spec.extra.assign(reinterpret_cast<const char*>(c->extradata), static_cast<size_t>(c->extradata_size));
  if (tag == 0x55 && spec.extra.empty()) spec.extra = std::string(12, '\0');
  spec.factSamples = static_cast<int32_t>(total);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return WaveFile(spec, data);
}

// Root-mean-square of one channel of interleaved samples over [from, to) frames.
inline double Rms(const std::vector<int16_t>& s, uint32_t channels, uint32_t channel, size_t from, size_t to) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i < to && i * channels + channel < s.size(); ++i) {
    const double v = s[i * channels + channel];
    sum += v * v;
    ++n;
  }
  return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
}

}  // namespace soundtest

// A sound device on the capture backend (44.1 kHz, 16-bit stereo), a private disk with a game
// folder and a file locator rooted there.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.SetRoot("/game");
    ASSERT_EQ(CreateSoundDevice(nullptr, nullptr, 44100, 16, true), 0);
    ASSERT_NE(gSoundDevice, nullptr);
  }
  void TearDown() override {
    delete gSoundDevice;
  }

  // Writes a file of the game folder; its path as the sound classes take it.
  std::string Put(const std::string& name, const std::string& bytes) {
    disk_.Write("/game/" + name, bytes);
    return "/game/" + name;
  }
  // Renders frames and returns just those (interleaved stereo).
  std::vector<int16_t> Render(uint32_t frames) {
    const size_t at = capture_.Captured().size();
    capture_.Render(frames);
    return std::vector<int16_t>(capture_.Captured().begin() + static_cast<long>(at),
                                capture_.Captured().end());
  }

  TempDisk disk_;
  platform::CaptureAudioDevice capture_;
  platform::ScopedService<platform::AudioDevice> audioGuard_{&platform::ServiceSet::audio,
                                                             &capture_};
  TFileLocator locator_;
};
