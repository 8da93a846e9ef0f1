/*
 * Turns an Ogg Vorbis source into interleaved 16-bit PCM on demand. Begin must come first: it sets
 * up the sync state and rewinds the source. Read then runs a state machine held in state_: 0 reads
 * the headers, 1 takes a page, 2 decodes its packets, 3 fetches more source bytes and 4 tears the
 * stream down. Because state_, pcm_ and the leftover counters outlive a call, a Read can stop in
 * the middle of a chunk and the next one continues there. End frees the library state, and the
 * destructor calls it.
 */
#include "sound/ogg_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "base/stream.h"

namespace {
constexpr uint32_t kFeedBytes = 4096;
constexpr uint32_t kPcmBytes = 8192;
}  // namespace

// Each Init flag records that the matching library structure was set up, so a teardown after a
// header failure clears just what exists.
struct TOggDecoder::State {
  ogg_sync_state sync{};
  ogg_stream_state stream{};
  ogg_page page{};
  ogg_packet packet{};
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  bool syncInit = false;
  bool streamInit = false;
  bool infoInit = false;
  bool dspInit = false;
  bool lastPageEos = false;
};

TOggDecoder::TOggDecoder() = default;
TOggDecoder::~TOggDecoder() { End(); }

// Examples: 0.5 scales to 16383.5 and returns 16383, -1.0 returns -32767, and 1.5 is clamped to
// 32767.
int16_t TOggDecoder::ConvertSample(float sample) {
  const float scaled = sample * 32767.0f;
  if (!(scaled > -32768.0f)) return -32768;  // also NaN
  if (scaled >= 32767.0f) return 32767;
  return static_cast<int16_t>(std::trunc(scaled));
}

bool TOggDecoder::Begin() {
  End();
  ogg_ = std::make_unique<State>();
  ogg_sync_init(&ogg_->sync);
  ogg_->syncInit = true;
  if (source_ != nullptr) source_->Seek(0, SeekBegin);
  leftover_ = 0;
  leftoverAt_ = 0;
  samplesPerChunk_ = 4096;
  pcm_.assign(kPcmBytes, 0);
  state_ = 0;
  endOfStream_ = false;
  headersFailed_ = false;
  formatKnown_ = false;
  return true;
}

// The block goes before the dsp state, and the dsp state before the info it refers to. The sync
// state stays until End.
void TOggDecoder::ClearStreamState() {
  if (ogg_ == nullptr) return;
  if (ogg_->dspInit) {
    vorbis_block_clear(&ogg_->block);
    vorbis_dsp_clear(&ogg_->dsp);
    ogg_->dspInit = false;
  }
  if (ogg_->streamInit) {
    ogg_stream_clear(&ogg_->stream);
    ogg_->streamInit = false;
  }
  if (ogg_->infoInit) {
    vorbis_comment_clear(&ogg_->comment);
    vorbis_info_clear(&ogg_->info);
    ogg_->infoInit = false;
  }
}

void TOggDecoder::End() {
  if (ogg_ != nullptr) {
    ClearStreamState();
    if (ogg_->syncInit) ogg_sync_clear(&ogg_->sync);
    ogg_.reset();
  }
  pcm_.clear();
  pcm_.shrink_to_fit();
}

uint32_t TOggDecoder::Feed() {
  if (source_ == nullptr) return 0;
  char* buffer = ogg_sync_buffer(&ogg_->sync, kFeedBytes);
  if (buffer == nullptr) return 0;
  const uint32_t got = source_->Read(buffer, kFeedBytes);
  // Only the bytes really read are announced to libogg, so a short read adds no stale bytes to the
  // stream.
  ogg_sync_wrote(&ogg_->sync, static_cast<long>(got));
  return got;
}

bool TOggDecoder::ReadHeaders() {
  State& s = *ogg_;
  Feed();
  // The first page must be complete within the first 4096 bytes, since there is no second Feed
  // before this test.
  if (ogg_sync_pageout(&s.sync, &s.page) != 1) return false;
  ogg_stream_init(&s.stream, ogg_page_serialno(&s.page));
  s.streamInit = true;
  vorbis_info_init(&s.info);
  vorbis_comment_init(&s.comment);
  s.infoInit = true;
  if (ogg_stream_pagein(&s.stream, &s.page) < 0) return false;
  if (ogg_stream_packetout(&s.stream, &s.packet) != 1) return false;
  if (vorbis_synthesis_headerin(&s.info, &s.comment, &s.packet) < 0) return false;
  int headers = 1;
  // Vorbis starts with three header packets. The first was taken above; the other two may share a
  // page or span several, so pages are pulled until both are in. A source that ends earlier fails.
  while (headers < 3) {
    const int r = ogg_sync_pageout(&s.sync, &s.page);
    if (r == 1) {
      ogg_stream_pagein(&s.stream, &s.page);  // pages of other streams are refused here
      while (headers < 3) {
        const int p = ogg_stream_packetout(&s.stream, &s.packet);
        if (p == 0) break;
        if (p < 0) return false;
        if (vorbis_synthesis_headerin(&s.info, &s.comment, &s.packet) < 0) return false;
        ++headers;
      }
      continue;
    }
    if (Feed() == 0) return false;
  }
  if (s.info.channels < 1 || s.info.channels > 2 || s.info.rate < 100 || s.info.rate > 384000) {
    return false;
  }
  format_ = TWaveFormat::Pcm(static_cast<uint32_t>(s.info.rate), 16,
                             static_cast<uint16_t>(s.info.channels));
  formatKnown_ = true;
  // Sized so that a full chunk fills pcm_ exactly: stereo gives 2048 frames of 4 bytes, mono 4096
  // frames of 2 bytes, both 8192 bytes.
  samplesPerChunk_ = 4096 / s.info.channels;
  if (vorbis_synthesis_init(&s.dsp, &s.info) != 0) return false;
  vorbis_block_init(&s.dsp, &s.block);
  s.dspInit = true;
  return true;
}

uint32_t TOggDecoder::Read(void* buffer, uint32_t bytes) {
  if (ogg_ == nullptr || headersFailed_) return 0;
  State& s = *ogg_;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t delivered = 0;
  auto deliver = [&] {
    // Example: with 8192 bytes left and 3000 wanted, 3000 are handed out and 5192 stay, from
    // offset 3000, for the next Read.
    const uint32_t n = std::min(leftover_, bytes - delivered);
    if (out != nullptr) std::memcpy(out + delivered, pcm_.data() + leftoverAt_, n);
    leftoverAt_ += n;
    leftover_ -= n;
    delivered += n;
  };
  // Bounds the steps without progress, so damaged input cannot spin.
  int idle = 0;
  while (delivered < bytes && idle < 1 << 16) {
    switch (state_) {
      case 0:
        if (s.dspInit || endOfStream_) return delivered;  // finished before
        if (!ReadHeaders()) {
          // The failure sticks until the next Begin; later Reads return 0 at once.
          headersFailed_ = true;
          ClearStreamState();
          return 0;
        }
        state_ = 1;
        break;
      case 1: {
        const int r = ogg_sync_pageout(&s.sync, &s.page);
        if (r == 1) {
          s.lastPageEos = ogg_page_eos(&s.page) != 0;
          ogg_stream_pagein(&s.stream, &s.page);
          state_ = 2;
        } else {
          state_ = 3;
        }
        break;
      }
      case 2: {
        // pcm_ must be emptied before the next chunk overwrites it.
        if (leftover_ > 0) {
          deliver();
          idle = 0;
          break;
        }
        // The rest of the last packet's samples, a chunk at a time.
        float** pcm = nullptr;
        int frames = vorbis_synthesis_pcmout(&s.dsp, &pcm);
        if (frames > 0) {
          const int take = std::min(frames, samplesPerChunk_);
          const int channels = s.info.channels;
          int16_t sample;
          uint8_t* dst = pcm_.data();
          for (int i = 0; i < take; ++i) {
            for (int c = 0; c < channels; ++c) {
              sample = ConvertSample(pcm[c][i]);
              std::memcpy(dst, &sample, 2);
              dst += 2;
            }
          }
          // Tells libvorbis how many frames were consumed; frames beyond this chunk come back from
          // the next vorbis_synthesis_pcmout.
          vorbis_synthesis_read(&s.dsp, take);
          leftoverAt_ = 0;
          leftover_ = static_cast<uint32_t>(take * channels * 2);
          break;
        }
        const int p = ogg_stream_packetout(&s.stream, &s.packet);
        if (p == 1) {
          // A packet that does not decode adds no samples, and decoding goes on with the next.
          if (vorbis_synthesis(&s.block, &s.packet) == 0) {
            vorbis_synthesis_blockin(&s.dsp, &s.block);
          }
          ++idle;
        } else if (p == 0) {
          state_ = 1;
          // The packets of the last page are used up. With endOfStream_ set, state 3 skips Feed
          // and moves on to 4.
          if (s.lastPageEos) {
            endOfStream_ = true;
            state_ = 3;
          }
        } else {
          ++idle;  // a hole: go on with the next packet
        }
        break;
      }
      case 3:
        if (!endOfStream_ && Feed() == 0) endOfStream_ = true;
        state_ = endOfStream_ ? 4 : 1;
        ++idle;
        break;
      default:  // 4
        ClearStreamState();
        // Back at 0 with endOfStream_ set, later Reads stop at the check in case 0 until Begin
        // rewinds the source.
        state_ = 0;
        endOfStream_ = true;
        return delivered;
    }
  }
  return delivered;
}
