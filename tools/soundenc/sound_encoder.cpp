/*
 * Turns interleaved 16-bit samples into complete sound files held in memory as byte strings. The
 * Ogg route feeds float samples to libvorbisenc and packs the resulting packets into Ogg pages;
 * the WAVE route collects packets from a libavcodec encoder, builds the format body from the
 * encoder's context and has RiffWave wrap both. Both routes count in frames of one sample per
 * channel, so the channel count must not be zero, and samples left over after the last whole frame
 * are dropped.
 */
#include "soundenc/sound_encoder.h"

#include <algorithm>
#include <cstring>

#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace soundenc {

namespace {
// Shifts make the byte order independent of the host. Bits above the low 16 are dropped: 0x12345
// gives 0x45, 0x23.
std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
// The size field leaves out the pad byte that keeps the next chunk at an even offset: a 5-byte
// body takes 14 bytes in all, yet its size reads 5.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id + Le32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() % 2 != 0) out += '\0';
  return out;
}
}  // namespace

std::string RiffWave(const std::string& fmtBody, int32_t factSamples, const std::string& data) {
  std::string body = "WAVE" + Chunk("fmt ", fmtBody);
  // A negative count leaves the chunk out; zero still writes one.
  if (factSamples >= 0) body += Chunk("fact", Le32(static_cast<uint32_t>(factSamples)));
  body += Chunk("data", data);
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// Ogg Vorbis of the samples (libvorbisenc, VBR at the quality given).
std::string EncodeOgg(const std::vector<int16_t>& samples, uint32_t rate, int channels,
                      float quality) {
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
  // Unforced, a page comes out only once libogg has gathered enough data; forced, whatever is
  // pending goes out.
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
  // Vorbis audio must start on a fresh page, so the headers are forced out first.
  flushPages(true);
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  size_t at = 0;
  while (true) {
    // 2500 frames are fed as 1024, 1024, 452 and finally 0.
    const size_t n = std::min<size_t>(1024, frames - at);
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(std::max<size_t>(n, 1)));
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) {
        buffer[c][i] = samples[(at + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
      }
    }
    // Writing 0 frames marks the end of the stream, which lets the encoder release its last
    // blocks. The loop therefore ends only after they are drained below.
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
  // Teardown runs in reverse of setup, as the block depends on the DSP state and that on the info.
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
std::string EncodeWave(const char* encoderName, uint16_t tag,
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
  // The encoder sets its frame size when opened; 0 means it accepts any length.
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
    // With a fixed size of 1152, 2500 frames end in a pass where n is 196 and the other 956 are
    // zeros; otherwise the last frame is just shorter.
    if (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE || c->frame_size == 0) frame->nb_samples = n;
    frame->format = c->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    frame->sample_rate = c->sample_rate;
    // The buffer is sized from the sample count, format and layout, so these must be set before.
    av_frame_get_buffer(frame, 0);
    const bool planar = av_sample_fmt_is_planar(c->sample_fmt);
    for (int i = 0; i < frame->nb_samples; ++i) {
      for (int ch = 0; ch < channels; ++ch) {
        const int16_t s = i < n ? samples[(at + static_cast<size_t>(i)) * static_cast<size_t>(channels) + static_cast<size_t>(ch)] : 0;
        if (c->sample_fmt == AV_SAMPLE_FMT_S16P || c->sample_fmt == AV_SAMPLE_FMT_S16) {
          auto* p = reinterpret_cast<int16_t*>(frame->data[planar ? ch : 0]);
          // For stereo, i = 3 and ch = 1 lands at index 3 of plane 1 when planar, or index 7 of
          // the single plane when interleaved.
          p[planar ? i : i * channels + ch] = s;
        } else if (c->sample_fmt == AV_SAMPLE_FMT_FLTP || c->sample_fmt == AV_SAMPLE_FMT_FLT) {
          auto* p = reinterpret_cast<float*>(frame->data[planar ? ch : 0]);
          p[planar ? i : i * channels + ch] = s / 32768.0f;
        } else if (c->sample_fmt == AV_SAMPLE_FMT_S32P || c->sample_fmt == AV_SAMPLE_FMT_S32) {
          auto* p = reinterpret_cast<int32_t*>(frame->data[planar ? ch : 0]);
          // Scales to the full 32-bit range; -32768 becomes exactly the lowest int32_t.
          p[planar ? i : i * channels + ch] = s * 65536;
        }
      }
    }
    avcodec_send_frame(c, frame);
    drain();
    av_frame_unref(frame);
  }
  // A null frame starts flushing, so packets the encoder still holds back reach the data.
  avcodec_send_frame(c, nullptr);
  drain();
  std::string extra;
  if (c->extradata_size > 0) {
    extra.assign(reinterpret_cast<const char*>(c->extradata), static_cast<size_t>(c->extradata_size));
  }
  if (tag == 0x55 && extra.empty()) extra = std::string(12, '\0');
  const uint32_t blockAlign = static_cast<uint32_t>(c->block_align > 0 ? c->block_align : 1);
  const uint32_t byteRate = c->bit_rate > 0 ? static_cast<uint32_t>(c->bit_rate / 8) : rate;
  // The fixed fields take 18 bytes, the last two giving the length of the extra bytes; 12 extra
  // bytes make a body of 30.
  const std::string fmt = Le16(tag) + Le16(static_cast<uint32_t>(channels)) + Le32(rate) +
                          Le32(byteRate) + Le16(blockAlign) +
                          Le16(static_cast<uint32_t>(c->bits_per_coded_sample)) +
                          Le16(static_cast<uint32_t>(extra.size())) + extra;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  // The count is frames per channel before padding, so a reader can tell where the real sound
  // ends.
  return RiffWave(fmt, static_cast<int32_t>(total), data);
}

}  // namespace soundenc
