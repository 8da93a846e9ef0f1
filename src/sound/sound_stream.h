// Streamed sounds: about three seconds of PCM in one looping mixer buffer of 16 segments; the
// refill step writes the next part of the source into a segment once the play cursor has left
// it. At the end of the data the stream jumps back to its loop point, or pads with silence and
// stops once every sample of the data has played. The refill step runs on a thread of the
// stream's own, or (on a device that renders by hand) in the device's render hook, so tests
// drive it frame by frame. Sources: PCM WAVE (TSoundStream itself), Ogg Vorbis through
// vorbisfile (TOggStream) and WAVE of any format converted to the device's primary format
// (TAcmStream).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "sound/acm_converter.h"
#include "sound/sound_buffer.h"
#include "sound/wave_reader.h"

namespace platform {
class AudioEvents;
}
#include "base/stream.h"

// Source result codes.
enum SoundStreamError : int32_t {
  ErrStreamOpen = -100,
  ErrStreamNotPcm = -101,
  ErrStreamBuffer = -102,
  ErrStreamData = -103,
};

class TSoundStream : public TSoundBuffer {
 public:
  static constexpr int kSegments = 16;

  TSoundStream();
  ~TSoundStream() override;

  bool IsPlaying(int32_t voice) override;
  bool GetLoop(int32_t /*voice*/) override { return loop_; }
  void SetPan(int32_t pan, int32_t voice) override;
  void SetVolume(int32_t attenuation, int32_t voice) override;
  void SetFrequency(int32_t hz, int32_t voice) override;
  // name may carry ";is<samples>" and ";it<ms>" (the ms form wins).
  bool LoadFile(const std::string& name, int32_t voices) override;
  bool LoadResource(void* module, const std::string& name, int32_t voices) override;
  void Unload() override;
  // Plays from the folded position (0 after Stop). 0, or -1 on failure.
  int32_t Play(bool loop, int32_t voice) override;
  // With the 50 ms fade (a ramp in the mixer); the refill ends and its thread is joined.
  bool Stop(int32_t voice) override;
  // At once, keeping the position (a later Play resumes).
  bool StopNow(int32_t voice) override;
  void ServiceRefill() override;

  virtual void SetLoopStartBytes(uint32_t bytes);
  virtual void SetLoopStartSamples(uint32_t samples);
  virtual void SetLoopStartMs(uint32_t ms);
  // Byte position in the data, folded into the loop.
  virtual uint32_t GetPosition();
  virtual bool SpareQuery() { return false; }
  virtual int32_t CreateStreamBuffer();
  virtual int32_t Seek(uint32_t sample);
  virtual int32_t Prefill();
  virtual int32_t SourceOpen(const std::string& path);
  virtual int32_t SourceSeek(uint32_t sample);
  virtual int32_t SourceRead(void* buffer, uint32_t bytes, uint32_t* read);
  virtual void SourceClose();

  // One notification: 0 the segment event, 1 the stop event. False when the refill ends.
  bool RefillStep(int event);

  uint32_t GetLoopStartBytes() const { return loopStartBytes_; }
  uint32_t GetLoopStartSamples() const { return loopStartSamples_; }
  uint32_t GetLoopStartMs() const { return loopStartMs_; }
  uint32_t GetSegmentSize() const { return segmentSize_; }
  uint32_t GetBufferSize() const { return bufferSize_; }
  uint64_t GetPlayedBytes() const { return playedBytes_; }
  bool HasRefillThread() const { return thread_.joinable(); }

 protected:
  // The format of the samples the source delivers.
  TWaveFormat& StreamFormat() { return format_; }
  void SetPcmSize(uint32_t bytes) { pcmSize_ = bytes; }
  void SetLength(int32_t ms) { length_ = ms; }

 private:
  int32_t StartRefill();
  // The end of a refill run: no more notifications; a stream that ended by itself is stopped
  // and rewound.
  void FinishRefill();
  // Joins a refill thread (running or ended by itself) and drops the events.
  void JoinRefill();
  void RefillLoop();
  void UpdatePlayedBytes();
  // Reads the source into the region, looping or padding with silence at its end; the bytes
  // of source data written.
  uint32_t FillRegion(uint8_t* part1, uint32_t size1, uint8_t* part2, uint32_t size2);
  uint32_t ReadLooping(uint8_t* dst, uint32_t bytes);
  void FillSilence(uint8_t* dst, uint32_t bytes) const;
  void ComputeLoopStart();

  std::thread thread_;
  std::shared_ptr<platform::AudioEvents> events_;
  platform::AudioBuffer* buffer_ = nullptr;  // voice 0
  bool loop_ = false;
  std::atomic<bool> playing_{false};
  std::atomic<bool> refillActive_{false};  // steps run in ServiceRefill (no thread)
  bool manual_ = false;
  bool fadeStopping_ = false;
  uint32_t loopStartBytes_ = 0;
  uint32_t loopStartSamples_ = 0;
  uint32_t loopStartMs_ = 0;
  uint64_t playedBytes_ = 0;
  uint64_t sourceBytes_ = 0;  // data position of the next source read
  bool endReached_ = false;
  uint32_t lastPlayCursor_ = 0;
  bool stopRequested_ = false;
  uint32_t writeOffset_ = 0;
  uint32_t bufferSize_ = 0;
  uint32_t segmentSize_ = 0;
  uint32_t carry_ = 0;
  TWaveReader wave_;
};

class TOggStream : public TSoundStream {
 public:
  TOggStream();
  ~TOggStream() override;
  int32_t SourceOpen(const std::string& path) override;
  int32_t SourceSeek(uint32_t sample) override;
  int32_t SourceRead(void* buffer, uint32_t bytes, uint32_t* read) override;
  void SourceClose() override;

 private:
  struct Vorbis;
  std::unique_ptr<Vorbis> vorbis_;
};

class TAcmStream : public TSoundStream {
 public:
  TAcmStream();
  ~TAcmStream() override;
  int32_t SourceOpen(const std::string& path) override;
  int32_t SourceSeek(uint32_t sample) override;
  int32_t SourceRead(void* buffer, uint32_t bytes, uint32_t* read) override;
  void SourceClose() override;

 private:
  TWaveReader reader_;
  TAcmStreamConverter converter_;
};

// A stream of the file: the file layer's disk file, or the locator's stream (archive members).
std::unique_ptr<TStream> OpenSoundFile(const std::string& path);
