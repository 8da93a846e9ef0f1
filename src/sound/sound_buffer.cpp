/*
 * Loads whole sounds into mixer buffers and plays them on several voices. LoadFile and LoadMemory
 * put the bytes in image_, size records_ for the wanted voices and call the virtual ParseData,
 * which finds or decodes the PCM and passes it to CreateBuffers; a success ends in Register. Play
 * then takes the voices in turn and copies the stored volume, pan and frequency into the chosen
 * record. Voices are started and stopped under TSoundDeviceLock. The factory at the end tries both
 * kinds of sound on the same input.
 */
#include "sound/sound_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/file_stream.h"
#include "base/stream.h"
#include "platform/audio.h"
#include "resources/file_locator.h"
#include "sound/ogg_decoder.h"
#include "sound/sound_device.h"
#include "sound/wave_reader.h"

namespace {

constexpr uint32_t kStopFadeMs = 25;

platform::AudioFormat ToAudioFormat(const TWaveFormat& f) {
  platform::AudioFormat format;
  format.rate = f.samplesPerSec;
  format.bits = f.bitsPerSample;
  format.channels = f.channels;
  return format;
}

bool DeviceReady() { return gSoundDevice != nullptr && gSoundDevice->IsReady(); }

}  // namespace

// Tries the path as a plain file first and asks the locator only when that does not open. An empty
// file, one above kMaxSoundBytes or a short read fails; after a short read the output is emptied,
// so no partial data is left in it.
bool LoadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::unique_ptr<TStream> stream;
  auto file = std::make_unique<TFileStream>();
  if (file->Open(path, FileRead | FileOpenExisting)) {
    stream = std::move(file);
  } else if (gFileLocator != nullptr) {
    stream.reset(gFileLocator->OpenStream(path));
  }
  if (stream == nullptr) return false;
  const uint32_t size = stream->GetSize();
  if (size == 0 || size > kMaxSoundBytes) return false;
  bytes->assign(size, 0);
  stream->Seek(0, SeekBegin);
  if (stream->Read(bytes->data(), size) != size) {
    bytes->clear();
    return false;
  }
  return true;
}

bool FillSoundBuffer(platform::AudioBuffer* buffer, const void* data, uint32_t size) {
  uint8_t* p1 = nullptr;
  uint8_t* p2 = nullptr;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  if (buffer == nullptr || !buffer->Lock(0, size, &p1, &n1, &p2, &n2)) return false;
  std::memcpy(p1, data, n1);
  // Lock may return the range in two pieces, and the second continues the source where the first
  // ended: for 100 bytes split 60 and 40, p2 gets the bytes from offset 60.
  if (n2 > 0) std::memcpy(p2, static_cast<const uint8_t*>(data) + n1, n2);
  buffer->Unlock();
  return true;
}

// ---- TSoundBuffer ---------------------------------------------------------------------------

TSoundBuffer::TSoundBuffer() = default;

TSoundBuffer::~TSoundBuffer() {
  // Unload is virtual: a derived class unloads in its own destructor; this is the base's part.
  if (voices_ > 0) {
    ReleaseBuffers();
    image_.clear();
  }
  // The device was given a raw pointer to this object, so it has to be taken back before the
  // memory goes.
  if (registered_) Unregister();
}

platform::AudioBuffer* TSoundBuffer::GetVoiceBuffer(int32_t voice) const {
  return ValidVoice(voice) ? records_[static_cast<size_t>(voice)].buffer.get() : nullptr;
}

bool TSoundBuffer::IsPlaying(int32_t voice) {
  TSoundDeviceLock lock;
  if (voice < 0) {
    for (const VoiceRecord& r : records_) {
      if (r.buffer != nullptr && r.buffer->IsPlaying()) return true;
    }
    return false;
  }
  return ValidVoice(voice) && records_[static_cast<size_t>(voice)].buffer->IsPlaying();
}

// For a negative voice this is the loop flag of the latest Play, not the state of a particular
// voice.
bool TSoundBuffer::GetLoop(int32_t voice) {
  if (voice < 0) return playFlags_;
  return voice < static_cast<int32_t>(records_.size()) && records_[static_cast<size_t>(voice)].loop;
}

int32_t TSoundBuffer::GetPan(int32_t voice) {
  if (voice < 0) return pan_;
  return voice < static_cast<int32_t>(records_.size()) ? records_[static_cast<size_t>(voice)].pan
                                                       : 0;
}

int32_t TSoundBuffer::GetVolume(int32_t voice) {
  if (voice < 0) return volume_;
  return voice < static_cast<int32_t>(records_.size())
             ? records_[static_cast<size_t>(voice)].volume
             : 0;
}

int32_t TSoundBuffer::GetFrequency(int32_t voice) {
  if (voice < 0) return frequency_;
  return voice < static_cast<int32_t>(records_.size())
             ? records_[static_cast<size_t>(voice)].frequency
             : 0;
}

// The stored value changes even when a single voice is named. Play copies it into the voice it
// starts, so a pan set on one voice also applies to later plays. SetVolume and SetFrequency work
// the same way.
void TSoundBuffer::SetPan(int32_t pan, int32_t voice) {
  pan_ = pan;
  ForVoices(voice, [pan](VoiceRecord& r) {
    r.pan = pan;
    r.buffer->SetPan(pan);
  });
}

void TSoundBuffer::SetVolume(int32_t attenuation, int32_t voice) {
  volume_ = attenuation;
  ForVoices(voice, [attenuation](VoiceRecord& r) {
    r.volume = attenuation;
    r.buffer->SetVolume(attenuation);
  });
}

void TSoundBuffer::SetFrequency(int32_t hz, int32_t voice) {
  frequency_ = hz;
  ForVoices(voice, [hz](VoiceRecord& r) {
    r.frequency = hz;
    // Negative rates become 0 before the cast; otherwise -1 would turn into 4294967295. The record
    // keeps the value as given.
    r.buffer->SetFrequency(static_cast<uint32_t>(std::max(hz, 0)));
  });
}

bool TSoundBuffer::GetFormat(TWaveFormat* format) {
  // Voice 0 holds the buffer the others are duplicated from; without it there is no format to
  // report and the output is left alone.
  if (!ValidVoice(0)) return false;
  *format = format_;
  return true;
}

// Compares bytes 0 to 3 and 8 to 11; the size field between them is ignored. It moves the stream
// on by 12 bytes, which is why the loaders pass a temporary stream over the data.
bool TSoundBuffer::CheckHeader(TStream* stream) {
  uint8_t header[12];
  if (stream == nullptr || stream->Read(header, 12) != 12) return false;
  return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
}

// CheckHeader and ParseData are virtual, so a derived kind reuses this whole path. Registration
// comes last, so a failed load never reaches the device or the count.
bool TSoundBuffer::LoadFile(const std::string& name, int32_t voices) {
  if (IsLoaded() || !DeviceReady()) return false;
  std::vector<uint8_t> bytes;
  if (!LoadWholeFile(name, &bytes)) return false;
  TMemoryStream header(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  if (!CheckHeader(&header)) return false;
  kind_ = SrcFile;
  // Clamped to 1..256: 0 or a negative count gives 1 voice, 300 gives 256.
  requestedVoices_ = voices > 0 ? std::min(voices, 256) : 1;
  name_ = name;
  records_.clear();
  // The records must exist before ParseData, because CreateBuffers makes one buffer per record.
  records_.resize(static_cast<size_t>(requestedVoices_));
  image_ = std::move(bytes);
  if (ParseData() > 0) {
    Register();
    return true;
  }
  image_.clear();
  records_.clear();
  return false;
}

bool TSoundBuffer::LoadResource(void* /*module*/, const std::string& /*name*/, int32_t /*voices*/) {
  // The program carries no sounds of its own.
  return false;
}

bool TSoundBuffer::LoadMemory(const void* block, uint32_t size, int32_t voices) {
  if (IsLoaded() || !DeviceReady() || block == nullptr || size == 0 || size > kMaxSoundBytes) {
    return false;
  }
  TMemoryStream header(const_cast<void*>(block), size, 0);
  if (!CheckHeader(&header)) return false;
  kind_ = SrcMemory;
  requestedVoices_ = voices > 0 ? std::min(voices, 256) : 1;
  name_.clear();
  records_.clear();
  records_.resize(static_cast<size_t>(requestedVoices_));
  const auto* p = static_cast<const uint8_t*>(block);
  // The block is copied, so the caller may free it once this returns.
  image_.assign(p, p + size);
  if (ParseData() > 0) {
    Register();
    return true;
  }
  image_.clear();
  records_.clear();
  return false;
}

int32_t TSoundBuffer::ParseData() {
  TWaveFormat format;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!ParseRiffWave(image_.data(), static_cast<uint32_t>(image_.size()), &format, &data,
                     &size)) {
    return 0;
  }
  // Kept as an offset into image_ rather than a pointer: PCM that starts after a 44-byte header
  // gives 44.
  pcmOffset_ = static_cast<uint32_t>(data - image_.data());
  pcmSize_ = size;
  return CreateBuffers(format);
}

int32_t TSoundBuffer::CreateBuffers(const TWaveFormat& format) {
  for (VoiceRecord& r : records_) r.buffer.reset();
  voices_ = 0;
  platform::AudioMixer* mixer = gSoundDevice != nullptr ? gSoundDevice->GetMixer() : nullptr;
  if (mixer == nullptr || !format.IsPlayablePcm() || records_.empty()) return 0;
  // Rounded down to whole frames: 1003 bytes with a blockAlign of 4 become 1000.
  const uint32_t size = pcmSize_ / format.blockAlign * format.blockAlign;
  // The sum is made in 64 bits so that it cannot wrap round and pass the bounds check.
  if (size == 0 || pcmOffset_ + uint64_t{size} > image_.size()) return 0;
  TSoundDeviceLock lock;
  records_[0].buffer = mixer->CreateBuffer(ToAudioFormat(format), size);
  if (records_[0].buffer == nullptr) return 0;
  FillSoundBuffer(records_[0].buffer.get(), image_.data() + pcmOffset_, size);
  format_ = format;
  pcmSize_ = size;
  int32_t made = 1;
  for (size_t i = 1; i < records_.size(); ++i) {
    // The other voices share the samples of the first, so the PCM is copied into the mixer once. A
    // failed duplicate leaves its record without a buffer and is not counted, but does not fail
    // the load.
    records_[i].buffer = records_[0].buffer->Duplicate();
    if (records_[i].buffer != nullptr) ++made;
  }
  voices_ = made;
  // Example: 176400 bytes at 44100 Hz with 4-byte frames last 1000 ms. The product needs 64 bits,
  // since 64 MiB times 1000 does not fit in 32.
  length_ = static_cast<int32_t>(uint64_t{pcmSize_} * 1000 /
                                 (uint64_t{format.samplesPerSec} * format.blockAlign));
  return made;
}

int32_t TSoundBuffer::Restore() {
  // Mixer buffers are never lost.
  return ValidVoice(0) ? voices_ : 0;
}

// Frees the voices but keeps image_; Unload and the destructor drop that themselves. With voices_
// at 0 the sound counts as not loaded.
void TSoundBuffer::ReleaseBuffers() {
  TSoundDeviceLock lock;
  for (VoiceRecord& r : records_) {
    if (r.buffer != nullptr) r.buffer->Stop();
    r.buffer.reset();
  }
  records_.clear();
  voices_ = 0;
}

void TSoundBuffer::Unload() {
  if (IsLoaded()) ReleaseBuffers();
  image_.clear();
  // clear alone would keep the capacity, which can be many megabytes.
  image_.shrink_to_fit();
  pcmOffset_ = 0;
  pcmSize_ = 0;
  if (registered_) Unregister();
}

// registered_ makes repeated calls harmless and keeps gSoundBufferCount balanced with Unregister.
// The sound is counted even when there is no device to add it to.
void TSoundBuffer::Register() {
  if (registered_) return;
  ++gSoundBufferCount;
  registered_ = true;
  if (gSoundDevice != nullptr) gSoundDevice->AddBuffer(this);
}

void TSoundBuffer::Unregister() {
  if (!registered_) return;
  registered_ = false;
  --gSoundBufferCount;
  if (gSoundDevice != nullptr) gSoundDevice->RemoveBuffer(this);
}

int32_t TSoundBuffer::Play(bool loop, int32_t voice) {
  if (gSoundDevice == nullptr || voices_ <= 0) return -1;
  playFlags_ = loop;
  if (voice >= 0) nextVoice_ = voice;
  // The turn wraps here: with 8 voices, plays use 0 to 7 and then 0 again, cutting off that voice
  // if it still sounds. A requested voice beyond the last also becomes 0.
  if (nextVoice_ >= voices_) nextVoice_ = 0;
  const int32_t used = nextVoice_++;
  if (!ValidVoice(used)) {
    nextVoice_ = 0;
    return -1;
  }
  VoiceRecord& r = records_[static_cast<size_t>(used)];
  // The voice takes the stored values at each start, which replaces what was set on it alone
  // before. Resume later reads the loop flag from here.
  r.volume = volume_;
  r.pan = pan_;
  r.frequency = frequency_;
  r.loop = loop;
  TSoundDeviceLock lock;
  platform::AudioBuffer& b = *r.buffer;
  // A voice that is still sounding is halted and rewound first, so the new play starts at the
  // beginning.
  if (b.IsSounding()) {
    b.Stop();
    b.SetPosition(0);
  }
  b.SetPan(r.pan);
  b.SetVolume(platform::kAudioSilence);
  b.SetVolume(r.volume);
  b.SetFrequency(static_cast<uint32_t>(std::max(r.frequency, 0)));
  b.Play(loop);
  return used;
}

bool TSoundBuffer::OnEveryVoice(bool (TSoundBuffer::*op)(int32_t)) {
  bool any = false;
  // The |= does not short-circuit, so op runs on each voice even after one returned true. The
  // indexes passed are never negative, so Stop and StopNow do not come back here.
  for (int32_t v = 0; v < static_cast<int32_t>(records_.size()); ++v) any |= (this->*op)(v);
  return any;
}

bool TSoundBuffer::Stop(int32_t voice) {
  if (voice < 0) return OnEveryVoice(&TSoundBuffer::Stop);
  if (!ValidVoice(voice)) return false;
  platform::AudioBuffer& b = *records_[static_cast<size_t>(voice)].buffer;
  TSoundDeviceLock lock;
  const bool playing = b.IsPlaying();
  if (playing) {
    // The mixer ramps the volume down, stops, rewinds and puts the volume back.
    b.StopWithFade(kStopFadeMs);
  } else {
    // A voice halted by StopNow keeps its position; rewinding it here makes the next Play start
    // from the beginning.
    b.SetPosition(0);
  }
  return playing;
}

bool TSoundBuffer::StopNow(int32_t voice) {
  if (voice < 0) return OnEveryVoice(&TSoundBuffer::StopNow);
  if (!ValidVoice(voice)) return false;
  VoiceRecord& r = records_[static_cast<size_t>(voice)];
  TSoundDeviceLock lock;
  // Forgets a pending resume, so a voice stopped for good while suspended is not started again by
  // Resume.
  r.wasPlaying = false;
  const bool playing = r.buffer->IsPlaying();
  if (playing) r.buffer->Stop();
  return playing;
}

void TSoundBuffer::Suspend() {
  for (int32_t v = 0; v < static_cast<int32_t>(records_.size()); ++v) {
    const bool was = StopNow(v);
    // Set after StopNow, which clears the flag; in the other order Resume would find nothing to
    // restart.
    records_[static_cast<size_t>(v)].wasPlaying = was;
  }
}

void TSoundBuffer::Resume() {
  for (int32_t v = 0; v < static_cast<int32_t>(records_.size()); ++v) {
    VoiceRecord& r = records_[static_cast<size_t>(v)];
    if (!r.wasPlaying || r.buffer == nullptr) continue;
    // Cleared before playing, so a second Resume does not start the voice again.
    r.wasPlaying = false;
    // Continues where it stopped, with its own loop flag.
    TSoundDeviceLock lock;
    r.buffer->Play(r.loop);
  }
}

// ---- TOggSoundBuffer ------------------------------------------------------------------------

TOggSoundBuffer::~TOggSoundBuffer() = default;

// Accepts anything; whether the data is Ogg Vorbis shows in ParseData, when the decoder finds the
// headers or fails.
bool TOggSoundBuffer::CheckHeader(TStream* /*stream*/) { return true; }

// Decodes the whole image into PCM and then replaces image_ with it, so the compressed bytes are
// not kept. The swap waits until decoding is over, because the decoder reads from image_.
int32_t TOggSoundBuffer::ParseData() {
  TMemoryStream source(image_.data(), static_cast<uint32_t>(image_.size()), 0);
  TOggDecoder decoder;
  decoder.SetSource(&source);
  decoder.Begin();
  std::vector<uint8_t> pcm;
  constexpr uint32_t kStep = 0x4000;
  while (true) {
    const size_t at = pcm.size();
    // The limit is tested before growing. After 4096 full steps the PCM has 64 MiB, and the next
    // step is refused.
    if (at + kStep > kMaxSoundBytes) {
      decoder.End();
      return 0;  // far more than any sound of the game: damage
    }
    pcm.resize(at + kStep);
    const uint32_t got = decoder.Read(pcm.data() + at, kStep);
    pcm.resize(at + got);
    // Read returns less than asked only when it can deliver no more, so a short step ends the
    // loop. Failed headers give 0 bytes here and no format below.
    if (got < kStep) break;
  }
  if (!decoder.HasFormat()) return 0;
  const TWaveFormat format = decoder.GetFormat();
  decoder.End();
  image_ = std::move(pcm);
  pcmOffset_ = 0;
  pcmSize_ = static_cast<uint32_t>(image_.size());
  return CreateBuffers(format);
}

// ---- TSoundFactory --------------------------------------------------------------------------

namespace {
constexpr int32_t kFactoryVoices = 8;

std::unique_ptr<TSoundBuffer> MakeKind(bool ogg) {
  if (ogg) return std::make_unique<TOggSoundBuffer>();
  return std::make_unique<TSoundBuffer>();
}
}  // namespace

// The preferred kind loads first, then the other; when the other worked it becomes the
// preferred one.
template <typename Load>
std::unique_ptr<TSoundBuffer> TSoundFactory::Create(const Load& load) {
  auto sound = MakeKind(preferOgg_);
  if (load(*sound)) return sound;
  // A fresh object is used for the second try, so nothing of the failed load carries over.
  sound = MakeKind(!preferOgg_);
  if (!load(*sound)) return nullptr;
  // Example: with Ogg preferred, a WAVE file fails as Ogg, loads as the plain kind and turns the
  // preference round, so the next WAVE file loads at the first try. When both kinds fail the
  // preference stays.
  preferOgg_ = !preferOgg_;
  return sound;
}

// release hands the sound to the caller, or null when neither kind could load it.
TSoundBuffer* TSoundFactory::CreateFromFile(const std::string& name) {
  return Create([&](TSoundBuffer& sound) { return sound.LoadFile(name, kFactoryVoices); })
      .release();
}

TSoundBuffer* TSoundFactory::CreateFromMemory(const void* block, uint32_t size) {
  return Create([&](TSoundBuffer& sound) { return sound.LoadMemory(block, size, kFactoryVoices); })
      .release();
}
