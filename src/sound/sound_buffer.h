// Static sounds: a whole sound in one mixer buffer, played on several voices that share its
// samples (duplicates), used in turn. TOggSoundBuffer decodes an Ogg Vorbis file into PCM first.
// TSoundFactory builds the right kind for a file or a memory block, trying the kind that worked
// last first. TSoundBuffer is also the base of the streamed sounds (sound_stream.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "resources/sound_factory_base.h"
#include "sound/sound_device.h"
#include "sound/wave_format.h"

class TStream;

enum SoundSourceKind : int32_t { SrcFile = 0, SrcResource = 1, SrcMemory = 2 };

// Decoded or loaded sounds larger than this are refused (a damaged or hostile file).
inline constexpr uint32_t kMaxSoundBytes = 64u << 20;

class TSoundBuffer {
 public:
  TSoundBuffer();
  virtual ~TSoundBuffer();
  TSoundBuffer(const TSoundBuffer&) = delete;
  TSoundBuffer& operator=(const TSoundBuffer&) = delete;

  virtual bool IsLoaded() const { return voices_ > 0; }
  virtual uint32_t GetDataSize() const { return pcmSize_; }
  virtual int32_t GetLengthMs() const { return length_; }
  virtual const std::string& GetName() const { return name_; }
  // voice -1: any voice / the buffer's stored value.
  virtual bool IsPlaying(int32_t voice);
  virtual bool GetLoop(int32_t voice);
  virtual int32_t GetPan(int32_t voice);
  virtual int32_t GetVolume(int32_t voice);
  virtual int32_t GetFrequency(int32_t voice);
  virtual int32_t GetTag() const { return tag_; }
  virtual void SetPan(int32_t pan, int32_t voice);
  virtual void SetVolume(int32_t attenuation, int32_t voice);
  virtual void SetFrequency(int32_t hz, int32_t voice);
  virtual void SetTag(int32_t tag) { tag_ = tag; }
  virtual bool GetFormat(TWaveFormat* format);
  // Each false when loaded already, without a sound device, or on any failure.
  virtual bool LoadFile(const std::string& name, int32_t voices);
  virtual bool LoadResource(void* module, const std::string& name, int32_t voices);
  virtual bool LoadMemory(const void* block, uint32_t size, int32_t voices);
  virtual void Unload();
  virtual void Register();
  virtual void Unregister();
  // The voice used, -1 on failure.
  virtual int32_t Play(bool loop, int32_t voice);
  // With the 25 ms fade (a ramp in the mixer), then rewound. Whether it was playing.
  virtual bool Stop(int32_t voice);
  virtual bool StopNow(int32_t voice);
  virtual bool CheckHeader(TStream* stream);
  // 1 + the duplicates made; 0 when the first buffer failed.
  virtual int32_t CreateBuffers(const TWaveFormat& format);
  virtual int32_t ParseData();
  virtual int32_t Restore();
  virtual void ReleaseBuffers();
  virtual void Suspend();
  virtual void Resume();
  // The refill work a stream has pending (the device's render hook); nothing here.
  virtual void ServiceRefill() {}

  int32_t GetVoiceCount() const { return voices_; }
  int32_t GetNextVoice() const { return nextVoice_; }
  // The voice's mixer buffer (tests and the streams); null when there is none.
  platform::AudioBuffer* GetVoiceBuffer(int32_t voice) const;

 protected:
  struct VoiceRecord {
    std::unique_ptr<platform::AudioBuffer> buffer;
    int32_t pan = 0;
    int32_t volume = 0;
    int32_t frequency = 0;
    bool loop = false;
    bool wasPlaying = false;
  };
  // fn(record) under the device lock for voice, or for every voice when it is -1; voices
  // without a buffer are left out.
  template <typename Fn>
  void ForVoices(int32_t voice, Fn fn);
  // op on every voice; true when it was true for any.
  bool OnEveryVoice(bool (TSoundBuffer::*op)(int32_t));
  bool ValidVoice(int32_t voice) const {
    return voice >= 0 && voice < static_cast<int32_t>(records_.size()) &&
           records_[static_cast<size_t>(voice)].buffer != nullptr;
  }

  std::vector<uint8_t> image_;  // the whole file, or the decoded PCM
  uint32_t pcmOffset_ = 0;      // the "data" chunk in the image
  uint32_t pcmSize_ = 0;
  int32_t voices_ = 0;
  int32_t kind_ = SrcFile;
  std::string name_;
  int32_t length_ = 0;
  int32_t requestedVoices_ = 1;
  int32_t nextVoice_ = 0;
  int32_t tag_ = 0;
  uint32_t controlFlags_ = 0xE0;
  uint32_t focusFlags_ = 0x8000;
  int32_t pan_ = 0;
  int32_t frequency_ = 0;
  int32_t volume_ = 0;
  bool playFlags_ = false;
  TWaveFormat format_;
  std::vector<VoiceRecord> records_;
  bool registered_ = false;
};

template <typename Fn>
void TSoundBuffer::ForVoices(int32_t voice, Fn fn) {
  const int32_t first = voice < 0 ? 0 : voice;
  const int32_t last = voice < 0 ? static_cast<int32_t>(records_.size()) - 1 : voice;
  TSoundDeviceLock lock;
  for (int32_t v = first; v <= last; ++v) {
    if (ValidVoice(v)) fn(records_[static_cast<size_t>(v)]);
  }
}

class TOggSoundBuffer : public TSoundBuffer {
 public:
  ~TOggSoundBuffer() override;
  bool CheckHeader(TStream* stream) override;
  int32_t ParseData() override;
};

// Reads a whole file (at most kMaxSoundBytes) through the file layer; false when it cannot.
bool LoadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
// Copies size bytes into the buffer from its start.
bool FillSoundBuffer(platform::AudioBuffer* buffer, const void* data, uint32_t size);

class TSoundFactory : public TSoundFactoryBase {
 public:
  explicit TSoundFactory(bool preferOgg = true) : preferOgg_(preferOgg) {}
  // 8 voices always; the caller owns the sound.
  TSoundBuffer* CreateFromFile(const std::string& name) override;
  TSoundBuffer* CreateFromMemory(const void* block, uint32_t size) override;
  bool PrefersOgg() const { return preferOgg_; }

 private:
  template <typename Load>
  std::unique_ptr<TSoundBuffer> Create(const Load& load);

  bool preferOgg_;
};
