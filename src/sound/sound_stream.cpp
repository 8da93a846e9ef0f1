/*
 * Plays long sounds through a small ring buffer that is refilled piece by piece while the mixer
 * loops over it. LoadFile opens the source and sizes the ring, Play fills it and starts the
 * refill, and RefillStep writes the next piece at every segment notification, either on a thread
 * or from the device's render hook. The Source methods hide where the PCM comes from: a plain WAVE
 * file, Ogg Vorbis or a converted WAVE. The control thread and the refill share the ring under the
 * device lock, and the refill must have ended before the source or the buffer is released.
 */
#include "sound/sound_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <vorbis/vorbisfile.h>

#include "base/file_stream.h"
#include "base/stream.h"
#include "platform/audio.h"
#include "resources/file_locator.h"
#include "sound/sound_device.h"

namespace {

constexpr uint32_t kStopFadeMs = 50;
constexpr int kSegmentEvent = 0;
constexpr int kStopEvent = 1;
// A refill thread wakes at least this often to see whether it should end.
constexpr uint32_t kWaitMs = 250;

// Decimal digits at text[at...]; the index after them.
size_t ReadDigits(const std::string& text, size_t at, uint32_t* value) {
  // No digits give 0. The value is capped at 0xFFFFFFFF in every round, so the 64-bit sum cannot
  // overflow however long the number is.
  uint64_t v = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(text[at] - '0'), 0xFFFFFFFFu);
    ++at;
  }
  *value = static_cast<uint32_t>(v);
  return at;
}

}  // namespace

// A file on disk wins; the locator is asked only when the path cannot be opened directly. The
// caller owns the stream.
std::unique_ptr<TStream> OpenSoundFile(const std::string& path) {
  auto file = std::make_unique<TFileStream>();
  if (file->Open(path, FileRead | FileOpenExisting)) return file;
  if (gFileLocator != nullptr) return std::unique_ptr<TStream>(gFileLocator->OpenStream(path));
  return nullptr;
}

TSoundStream::TSoundStream() = default;

TSoundStream::~TSoundStream() {
  // The derived destructors have called Unload already, while their own sources still existed.
  // JoinRefill is repeated because Unload joins only when loaded, and destroying a std::thread
  // that is still joinable ends the program.
  TSoundStream::Unload();
  JoinRefill();
}

bool TSoundStream::IsPlaying(int32_t /*voice*/) { return playing_.load(); }

void TSoundStream::SetPan(int32_t pan, int32_t /*voice*/) { TSoundBuffer::SetPan(pan, 0); }
void TSoundStream::SetVolume(int32_t attenuation, int32_t /*voice*/) {
  TSoundBuffer::SetVolume(attenuation, 0);
}
void TSoundStream::SetFrequency(int32_t hz, int32_t /*voice*/) {
  TSoundBuffer::SetFrequency(hz, 0);
}

bool TSoundStream::LoadResource(void* /*module*/, const std::string& /*name*/,
                                int32_t /*voices*/) {
  return false;
}

// Needs a ready device and an object that is not loaded. The options after the name give the loop
// start: ";is44100" in samples, ";it1000" in milliseconds. Parsing ends at the first character
// that does not start a further ";i" option.
bool TSoundStream::LoadFile(const std::string& name, int32_t /*voices*/) {
  if (gSoundDevice == nullptr || !gSoundDevice->IsReady() || IsLoaded()) return false;
  JoinRefill();
  kind_ = SrcFile;
  nextVoice_ = 0;
  loopStartBytes_ = 0;
  loopStartSamples_ = 0;
  loopStartMs_ = 0;
  image_.clear();
  requestedVoices_ = 1;
  const size_t semi = name.find(';');
  name_ = name.substr(0, semi);
  if (semi != std::string::npos) {
    size_t at = semi;
    while (at < name.size() && name[at] == ';') {
      if (at + 1 >= name.size() || name[at + 1] != 'i') break;
      if (at + 2 < name.size() && name[at + 2] == 's') {
        at = ReadDigits(name, at + 3, &loopStartSamples_);
      } else if (at + 2 < name.size() && name[at + 2] == 't') {
        at = ReadDigits(name, at + 3, &loopStartMs_);
      } else {
        // ";i" and another letter: skipped up to the next option.
        at += 2;
        while (at < name.size() && name[at] != ';') ++at;
      }
    }
  }
  records_.clear();
  records_.resize(1);
  if (CreateStreamBuffer() != 0) {
    records_.clear();
    SourceClose();
    return false;
  }
  voices_ = 1;
  Register();
  return true;
}

// Runs after SourceOpen, as it needs the real format and data size. Milliseconds win over samples
// when both are given: 500 ms at 22050 Hz is sample 11025, which is byte 44100 with 4-byte blocks.
void TSoundStream::ComputeLoopStart() {
  const uint32_t align = format_.blockAlign;
  if (loopStartMs_ != 0) {
    loopStartSamples_ =
        static_cast<uint32_t>(uint64_t{loopStartMs_} * format_.samplesPerSec / 1000);
  }
  if (loopStartSamples_ != 0) {
    loopStartBytes_ = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{loopStartSamples_} * align, 0xFFFFFFFFu));
  }
  // A loop point at or past the end of the data loops from the start.
  if (loopStartBytes_ >= pcmSize_) {
    loopStartBytes_ = 0;
    loopStartSamples_ = 0;
  }
}

int32_t TSoundStream::CreateStreamBuffer() {
  const int32_t opened = SourceOpen(name_);
  if (opened != 0) return opened;
  playedBytes_ = 0;
  ComputeLoopStart();
  const uint32_t align = format_.blockAlign;
  const uint32_t rate = format_.samplesPerSec;
  // A segment is 3/16 of a second cut down to a multiple of 1024 frames, and at least 1024. At
  // 44100 Hz with 4-byte blocks that is 8268 frames, so u = 8 and the segment has 8192 frames or
  // 32768 bytes.
  const uint32_t u = static_cast<uint32_t>(((uint64_t{3} * align * rate / 16) / align) / 1024);
  const uint32_t frames = std::max<uint32_t>(1024 * u, 1024);
  segmentSize_ = align * frames;
  bufferSize_ = segmentSize_ * kSegments;
  platform::AudioMixer* mixer = gSoundDevice->GetMixer();
  platform::AudioFormat af;
  af.rate = rate;
  af.bits = format_.bitsPerSample;
  af.channels = format_.channels;
  {
    TSoundDeviceLock lock;
    records_[0].buffer = mixer != nullptr ? mixer->CreateBuffer(af, bufferSize_) : nullptr;
  }
  if (records_[0].buffer == nullptr) return ErrStreamBuffer;
  buffer_ = records_[0].buffer.get();
  endReached_ = false;
  writeOffset_ = 0;
  carry_ = 0;
  stopRequested_ = false;
  return 0;
}

// The order matters: the refill reads the source and writes the buffer, so it is stopped and
// joined before either goes. The join happens outside the device lock, which the refill thread
// needs in order to finish.
void TSoundStream::Unload() {
  if (IsLoaded()) {
    if (playing_) Stop(0);
    JoinRefill();
    SourceClose();
    {
      TSoundDeviceLock lock;
      records_.clear();
      buffer_ = nullptr;
    }
    voices_ = 0;
  }
  if (registered_) Unregister();
}

// The value should be a whole number of blocks: ReadLooping seeks to bytes / blockAlign but goes
// on counting from the byte value. ReadLooping also sets it to 0 when it lies past the end.
void TSoundStream::SetLoopStartBytes(uint32_t bytes) {
  loopStartBytes_ = bytes;
  loopStartSamples_ = 0;
  loopStartMs_ = 0;
}

void TSoundStream::SetLoopStartSamples(uint32_t samples) {
  loopStartMs_ = 0;
  loopStartSamples_ = samples;
  loopStartBytes_ = IsLoaded() ? static_cast<uint32_t>(std::min<uint64_t>(
                                     uint64_t{samples} * format_.blockAlign, 0xFFFFFFFFu))
                               : 0;
  if (IsLoaded() && loopStartBytes_ >= pcmSize_) loopStartBytes_ = 0;
}

void TSoundStream::SetLoopStartMs(uint32_t ms) {
  loopStartMs_ = ms;
  if (IsLoaded()) {
    loopStartSamples_ = static_cast<uint32_t>(uint64_t{ms} * format_.samplesPerSec / 1000);
    loopStartBytes_ = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{loopStartSamples_} * format_.blockAlign, 0xFFFFFFFFu));
    if (loopStartBytes_ >= pcmSize_) loopStartBytes_ = 0;
  } else {
    loopStartSamples_ = 0;
    loopStartBytes_ = 0;
  }
}

// Maps the running count of played bytes to a place in the data. With size 1000 and loop start
// 400, 1700 played bytes give 400 + 1300 % 600 = 500: one full pass, then passes of 600 bytes.
uint32_t TSoundStream::GetPosition() {
  const uint64_t size = pcmSize_;
  if (size == 0) return 0;
  const uint64_t start = loopStartBytes_;
  const uint64_t played = playedBytes_;
  if (start == 0 || start >= size) return static_cast<uint32_t>(played % size);
  if (played <= start) return static_cast<uint32_t>(played);
  return static_cast<uint32_t>(start + (played - start) % (size - start));
}

// Must run while no refill is active, since it rewrites the state the refill works on. The ring
// restarts at offset 0, but playedBytes_ continues from the sample's place in the data, so
// GetPosition stays right.
int32_t TSoundStream::Seek(uint32_t sample) {
  const int32_t r = SourceSeek(sample);
  if (r != 0) return r;
  playedBytes_ = uint64_t{sample} * format_.blockAlign;
  sourceBytes_ = playedBytes_;
  endReached_ = false;
  writeOffset_ = 0;
  carry_ = 0;
  lastPlayCursor_ = 0;
  const int32_t filled = Prefill();
  stopRequested_ = false;
  return filled;
}

void TSoundStream::FillSilence(uint8_t* dst, uint32_t bytes) const {
  std::memset(dst, format_.bitsPerSample == 8 ? 0x80 : 0, bytes);
}

// Treats a short SourceRead as the end of the data, then seeks to the loop start and reads on.
// With 1000 bytes of data, loop start 400 and the source at 900, a request for 300 takes 100
// bytes, jumps to 400 and takes 200 more, which leaves sourceBytes_ at 600. Less than the request
// comes back only with endReached_ set.
uint32_t TSoundStream::ReadLooping(uint8_t* dst, uint32_t bytes) {
  uint32_t total = 0;
  int passes = 0;  // loops within one read (a tiny loop in a large region)
  while (total < bytes) {
    uint32_t got = 0;
    SourceRead(dst + total, bytes - total, &got);
    got = std::min(got, bytes - total);
    total += got;
    sourceBytes_ += got;
    if (total == bytes) break;
    // The source ended here: this is the true end of its data.
    pcmSize_ = static_cast<uint32_t>(std::min<uint64_t>(sourceBytes_, 0xFFFFFFFFu));
    if (!loop_) {
      endReached_ = true;
      break;
    }
    if (loopStartBytes_ >= pcmSize_) loopStartBytes_ = 0;
    const uint32_t sample = format_.blockAlign != 0 ? loopStartBytes_ / format_.blockAlign : 0;
    // Ends the stream when the seek fails, when a whole pass from the loop start gave no data, or
    // after too many passes; without this an empty loop would spin for ever.
    if (SourceSeek(sample) != 0 || (got == 0 && sourceBytes_ == loopStartBytes_) || ++passes > 65536) {
      // Nothing to loop over.
      endReached_ = true;
      break;
    }
    sourceBytes_ = loopStartBytes_;
  }
  return total;
}

// Returns the count of real bytes and pads the rest with silence, so old data in the ring is not
// heard again. The two parts are the pieces of a region that wraps at the end of the ring.
uint32_t TSoundStream::FillRegion(uint8_t* part1, uint32_t size1, uint8_t* part2,
                                  uint32_t size2) {
  uint32_t got = ReadLooping(part1, size1);
  if (got < size1) {
    FillSilence(part1 + got, size1 - got);
    if (part2 != nullptr) FillSilence(part2, size2);
    return got;
  }
  if (part2 != nullptr && size2 > 0) {
    const uint32_t more = endReached_ ? 0 : ReadLooping(part2, size2);
    if (more < size2) FillSilence(part2 + more, size2 - more);
    got += more;
  }
  return got;
}

int32_t TSoundStream::Prefill() {
  TSoundDeviceLock lock;
  uint8_t* p1 = nullptr;
  uint32_t n1 = 0;
  if (buffer_ == nullptr || !buffer_->Lock(0, bufferSize_, &p1, &n1, nullptr, nullptr)) return 1;
  const uint32_t got = FillRegion(p1, n1, nullptr, 0);
  buffer_->Unlock();
  // A full ring wraps the write offset to 0. After short data the offset stays at the end of that
  // data, and the next refill writes silence from there.
  writeOffset_ = got >= bufferSize_ ? 0 : got;
  carry_ = 0;
  buffer_->SetPosition(0);
  return 0;
}

void TSoundStream::UpdatePlayedBytes() {
  TSoundDeviceLock lock;
  uint32_t cursor = 0;
  buffer_->GetPositions(&cursor, nullptr);
  // The cursor runs in a ring: with 1000 bytes, a last cursor of 900 and a new one of 100, 200
  // bytes have played. A full round between two calls would go unseen, so this has to run more
  // than once per round; the segment notifications see to that.
  playedBytes_ += cursor >= lastPlayCursor_ ? cursor - lastPlayCursor_
                                            : bufferSize_ + cursor - lastPlayCursor_;
  lastPlayCursor_ = cursor;
}

// Asks for a notification at each inner segment boundary and at the last byte of the ring, because
// bufferSize_ itself lies outside it.
int32_t TSoundStream::StartRefill() {
  JoinRefill();
  events_ = std::make_shared<platform::AudioEvents>(2);
  std::vector<platform::AudioBuffer::Notification> positions;
  for (int i = 1; i < kSegments; ++i) {
    positions.push_back({segmentSize_ * static_cast<uint32_t>(i), kSegmentEvent});
  }
  positions.push_back({bufferSize_ - 1, kSegmentEvent});
  {
    TSoundDeviceLock lock;
    if (!buffer_->SetNotifications(events_, positions, kStopEvent)) {
      events_.reset();
      return -1;
    }
  }
  fadeStopping_ = false;
  manual_ = gSoundDevice != nullptr && gSoundDevice->IsDrivenByHand();
  // Set before the thread starts; otherwise a refill that ends at once could clear the flag first
  // and leave it wrongly set.
  playing_ = true;
  if (manual_) {
    // Stands in for a running thread: ServiceRefill works for as long as this is set.
    refillActive_ = true;
    return 0;
  }
  try {
    thread_ = std::thread(&TSoundStream::RefillLoop, this);
  } catch (...) {
    // Starting a thread can throw. Everything set up above is undone, so the stream counts as not
    // playing.
    playing_ = false;
    TSoundDeviceLock lock;
    buffer_->SetNotifications(nullptr, {}, -1);
    events_.reset();
    return -1;
  }
  return 0;
}

void TSoundStream::RefillLoop() {
  // A reference of its own keeps the events alive for the whole life of the thread.
  std::shared_ptr<platform::AudioEvents> events = events_;
  while (true) {
    const int event = events->Wait(kWaitMs);
    if (event < 0) continue;
    if (!RefillStep(event)) break;
  }
  FinishRefill();
}

// Takes all waiting events at once, since one render step may have passed several boundaries.
void TSoundStream::ServiceRefill() {
  if (!manual_ || !refillActive_ || !events_) return;
  int event;
  while (refillActive_ && (event = events_->TryTake()) >= 0) {
    if (!RefillStep(event)) {
      FinishRefill();
      break;
    }
  }
}

void TSoundStream::FinishRefill() {
  TSoundDeviceLock lock;
  refillActive_ = false;
  if (buffer_ != nullptr) {
    buffer_->SetNotifications(nullptr, {}, -1);
    // After Stop the mixer is still fading the buffer out, and after StopNow the position has been
    // saved, so in both cases the buffer is left alone. Otherwise it is stopped and rewound here.
    if (!fadeStopping_) {
      buffer_->Stop();
      buffer_->SetPosition(0);
    }
  }
  playing_ = false;
}

// Must not be called with the device lock held, as the thread takes that lock before it ends, nor
// from the refill thread itself. The events stay while a refill without a thread is active.
void TSoundStream::JoinRefill() {
  if (thread_.joinable()) thread_.join();
  if (!refillActive_) events_.reset();
}

bool TSoundStream::RefillStep(int event) {
  if (event == kStopEvent) {
    stopRequested_ = true;
    return false;
  }
  // carry_ is what the last write fell short of its region. If the data ends after 30000 bytes of
  // a 32768-byte segment, 2768 carry over and the next step writes 35536 bytes of silence, which
  // brings the write offset back to a segment boundary.
  const uint32_t n = std::min(carry_ + segmentSize_, bufferSize_);
  UpdatePlayedBytes();
  TSoundDeviceLock lock;
  uint8_t* p1 = nullptr;
  uint8_t* p2 = nullptr;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  // A false result ends the refill, so a failed lock stops the stream through FinishRefill.
  if (!buffer_->Lock(writeOffset_, n, &p1, &n1, &p2, &n2)) return false;
  if (!endReached_) {
    const uint32_t got = FillRegion(p1, n1, p2, n2);
    buffer_->Unlock();
    writeOffset_ = static_cast<uint32_t>((uint64_t{writeOffset_} + got) % bufferSize_);
    carry_ = n - got;
  } else {
    FillSilence(p1, n1);
    if (p2 != nullptr) FillSilence(p2, n2);
    buffer_->Unlock();
    writeOffset_ = static_cast<uint32_t>((uint64_t{writeOffset_} + n) % bufferSize_);
    carry_ = 0;
    // Every sample of the data has played: stop (the stop notification ends the refill).
    if (playedBytes_ >= pcmSize_) {
      // Back to 0, so that the next Play starts from the beginning.
      playedBytes_ = 0;
      buffer_->Stop();
    }
  }
  return true;
}

// Goes on from GetPosition, which is where StopNow left off and the beginning after Stop. A stream
// that is still playing is stopped first and so starts over. The result is 0, or -1 on failure.
int32_t TSoundStream::Play(bool loop, int32_t /*voice*/) {
  if (!IsLoaded() || buffer_ == nullptr) return -1;
  if (playing_) Stop(0);
  JoinRefill();
  // Set before Seek, whose Prefill already reads through ReadLooping and may need to loop.
  loop_ = loop;
  {
    // A fade of an earlier Stop ends here, silently and without notifications.
    TSoundDeviceLock lock;
    buffer_->SetNotifications(nullptr, {}, -1);
    buffer_->Stop();
  }
  const uint32_t align = std::max<uint32_t>(format_.blockAlign, 1);
  if (Seek(GetPosition() / align) != 0) return -1;
  // The notifications are in place before the buffer runs, so the first boundary is not missed.
  if (StartRefill() != 0) return -1;
  // The ring itself loops whatever the caller asked for; the caller's choice is in loop_ and
  // decides what ReadLooping does at the end of the data.
  if (TSoundBuffer::Play(true, 0) < 0) {
    Stop(0);
    return -1;
  }
  return 0;
}

bool TSoundStream::Stop(int32_t /*voice*/) {
  if (!IsLoaded()) return false;
  if (playing_) {
    {
      TSoundDeviceLock lock;
      fadeStopping_ = true;
      // The mixer ramps the volume down over 50 ms, stops, rewinds and puts it back.
      buffer_->StopWithFade(kStopFadeMs);
    }
    if (manual_) {
      if (refillActive_) FinishRefill();
    } else if (events_) {
      // Signalled directly, so the refill ends now and does not wait for the fade to finish.
      events_->Signal(kStopEvent);
    }
  }
  JoinRefill();
  // Cleared after the join, because the refill thread also adds to this count.
  playedBytes_ = 0;
  return true;
}

bool TSoundStream::StopNow(int32_t /*voice*/) {
  if (!IsLoaded() || !playing_) {
    JoinRefill();
    return false;
  }
  // Counts the bytes up to this moment while the cursor is still valid; the next Play resumes from
  // that count.
  UpdatePlayedBytes();
  {
    TSoundDeviceLock lock;
    fadeStopping_ = true;  // the position is kept; nothing to rewind
    // Notifications go first, so stopping the buffer raises none; the refill is ended explicitly
    // below.
    buffer_->SetNotifications(nullptr, {}, -1);
    buffer_->Stop();
  }
  if (manual_) {
    if (refillActive_) FinishRefill();
  } else if (events_) {
    events_->Signal(kStopEvent);
  }
  JoinRefill();
  return true;
}

// ---- PCM WAVE source ------------------------------------------------------------------------

int32_t TSoundStream::SourceOpen(const std::string& path) {
  if (!wave_.OpenStream(OpenSoundFile(path))) return ErrStreamOpen;
  const TWaveFormat& f = wave_.GetFormat();
  if (f.formatTag != WaveFormatPcm || !f.IsPlayablePcm()) {
    wave_.Close();
    return ErrStreamNotPcm;
  }
  format_ = TWaveFormat::Pcm(f.samplesPerSec, f.bitsPerSample, f.channels);
  // Drops an incomplete last block: 1003 bytes with 4-byte blocks count as 1000.
  pcmSize_ = wave_.GetDataSize() / f.blockAlign * f.blockAlign;
  if (pcmSize_ == 0) {
    wave_.Close();
    return ErrStreamData;
  }
  length_ = static_cast<int32_t>(uint64_t{pcmSize_} * 1024 / (uint64_t{f.blockAlign} * f.samplesPerSec));
  return 0;
}

int32_t TSoundStream::SourceSeek(uint32_t sample) {
  const uint64_t offset = uint64_t{sample} * format_.blockAlign;
  return wave_.SeekData(static_cast<uint32_t>(std::min<uint64_t>(offset, 0xFFFFFFFFu))) ? 0 : ErrStreamData;
}

int32_t TSoundStream::SourceRead(void* buffer, uint32_t bytes, uint32_t* read) {
  *read = wave_.Read(buffer, bytes);
  return 0;
}

void TSoundStream::SourceClose() { wave_.Close(); }

// ---- Ogg Vorbis source ----------------------------------------------------------------------

struct TOggStream::Vorbis {
  std::unique_ptr<TStream> stream;
  OggVorbis_File file{};
  bool open = false;
  // Runs before the members are destroyed, so ov_clear can still use the stream. It is skipped
  // when opening failed.
  ~Vorbis() {
    if (open) ov_clear(&file);
  }
};

namespace {

// Works like fread and returns whole items, not bytes. One call is capped at 1 MiB, and vorbisfile
// asks again after a short read.
size_t OggRead(void* ptr, size_t size, size_t count, void* source) {
  auto* stream = static_cast<TStream*>(source);
  const uint64_t want = static_cast<uint64_t>(size) * count;
  if (size == 0 || want == 0) return 0;
  const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(want, 1u << 20));
  return stream->Read(ptr, bytes) / size;
}

// The stream takes 32-bit offsets, so a larger one is refused and not cut off.
int OggSeek(void* source, ogg_int64_t offset, int whence) {
  auto* stream = static_cast<TStream*>(source);
  if (offset < std::numeric_limits<int32_t>::min() || offset > std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  const SeekOrigin origin = whence == SEEK_SET ? SeekBegin : whence == SEEK_CUR ? SeekCurrent : SeekEnd;
  return stream->Seek(static_cast<int32_t>(offset), origin) ? 0 : -1;
}

long OggTell(void* source) { return static_cast<long>(static_cast<TStream*>(source)->Tell()); }

}  // namespace

TOggStream::TOggStream() = default;
TOggStream::~TOggStream() {
  // Has to happen here and not just in the base destructor: the refill calls this class's
  // SourceRead, so it must end while vorbis_ still exists.
  TSoundStream::Unload();
  SourceClose();
}

int32_t TOggStream::SourceOpen(const std::string& path) {
  SourceClose();
  auto vorbis = std::make_unique<Vorbis>();
  vorbis->stream = OpenSoundFile(path);
  if (vorbis->stream == nullptr) return ErrStreamData;
  // The close callback is null because the stream belongs to the Vorbis object and not to the
  // library.
  const ov_callbacks callbacks{&OggRead, &OggSeek, nullptr, &OggTell};
  if (ov_open_callbacks(vorbis->stream.get(), &vorbis->file, nullptr, 0, callbacks) < 0) {
    return ErrStreamData;
  }
  vorbis->open = true;
  const vorbis_info* info = ov_info(&vorbis->file, -1);
  if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate < 100 ||
      info->rate > 384000) {
    return ErrStreamData;
  }
  StreamFormat() = TWaveFormat::Pcm(static_cast<uint32_t>(info->rate), 16,
                                    static_cast<uint16_t>(info->channels));
  const ogg_int64_t total = ov_pcm_total(&vorbis->file, -1);
  // Two bytes per sample and channel: 441000 stereo frames make 1764000 bytes. ov_pcm_total is
  // negative for a source that cannot seek, which gives 0 here and is refused below.
  const uint64_t bytes = total > 0 ? static_cast<uint64_t>(total) * 2 * info->channels : 0;
  if (bytes == 0 || bytes > 0x7FFFFFFFu) return ErrStreamData;
  SetPcmSize(static_cast<uint32_t>(bytes));
  const double seconds = ov_time_total(&vorbis->file, -1);
  SetLength(seconds > 0 && seconds < 2.0e6 ? static_cast<int32_t>(seconds * 1000) : 0);
  // Handed over only after all checks, so an early return frees the half-opened file by itself.
  vorbis_ = std::move(vorbis);
  return 0;
}

int32_t TOggStream::SourceSeek(uint32_t sample) {
  if (vorbis_ == nullptr) return ErrStreamData;
  if (ov_seekable(&vorbis_->file)) {
    if (ov_pcm_seek(&vorbis_->file, static_cast<ogg_int64_t>(sample)) != 0) return ErrStreamData;
  }
  return 0;
}

int32_t TOggStream::SourceRead(void* buffer, uint32_t bytes, uint32_t* read) {
  *read = 0;
  if (vorbis_ == nullptr) return 0;
  auto* out = static_cast<char*>(buffer);
  int holes = 0;
  // ov_read often returns less than was asked for. The loop goes on until the buffer is full,
  // since ReadLooping would take a short read for the end of the data.
  while (*read < bytes) {
    int section = 0;
    // The last numbers ask for little-endian, 16-bit, signed samples, matching the format set in
    // SourceOpen.
    const long got = ov_read(&vorbis_->file, out + *read,
                             static_cast<int>(std::min<uint32_t>(bytes - *read, 1u << 16)), 0, 2,
                             1, &section);
    if (got == 0) break;
    if (got < 0) {
      // A hole in the data: go on, but not for ever on a damaged file.
      if (++holes > 64) break;
      continue;
    }
    *read += static_cast<uint32_t>(got);
  }
  return 0;
}

void TOggStream::SourceClose() { vorbis_.reset(); }

// ---- converted WAVE source ------------------------------------------------------------------

TAcmStream::TAcmStream() = default;
TAcmStream::~TAcmStream() {
  // As with the Ogg source, the refill has to end while reader_ and converter_ still exist.
  TSoundStream::Unload();
  SourceClose();
}

// Converts to the device's primary format, so the stream's format does not depend on the file's.
// The converter gets its source and both formats before it is opened.
int32_t TAcmStream::SourceOpen(const std::string& path) {
  if (!reader_.OpenStream(OpenSoundFile(path))) return ErrStreamOpen;
  const TWaveFormat primary = gSoundDevice != nullptr ? gSoundDevice->GetPrimaryFormat()
                                                      : TWaveFormat::Pcm(44100, 16, 2);
  StreamFormat() = primary;
  const uint32_t align = primary.blockAlign;
  uint32_t chunk = primary.samplesPerSec * align * 3 / 16;
  // Rounded up to whole blocks: 22050 Hz with 4-byte blocks gives 16537 bytes, which becomes
  // 16540.
  chunk = (chunk + align - 1) / align * align;
  converter_.SetSource(&reader_);
  converter_.SetFormats(reader_.GetFormat(), reader_.GetDataSize(), primary, chunk);
  if (converter_.Open() == 0) {
    reader_.Close();
    return ErrStreamData;
  }
  const uint64_t frames = TAcmConverter::ConvertedFrames(
      static_cast<uint32_t>(reader_.GetSampleCount()), reader_.GetFormat().samplesPerSec,
      primary.samplesPerSec);
  const uint64_t bytes = frames * align;
  if (bytes == 0 || bytes > 0x7FFFFFFFu) {
    SourceClose();
    return ErrStreamData;
  }
  SetPcmSize(static_cast<uint32_t>(bytes));
  SetLength(static_cast<int32_t>(bytes * 1024 / (uint64_t{align} * primary.samplesPerSec)));
  return 0;
}

// Converted data has no direct seek, so this starts over and throws away output up to the target;
// the cost grows with the sample number. Sample 300000 with 4-byte blocks means skipping 1200000
// bytes, in requests of at most 1 MiB.
int32_t TAcmStream::SourceSeek(uint32_t sample) {
  if (converter_.Open() == 0) return ErrStreamData;
  if (!reader_.SeekData(0)) return ErrStreamData;
  uint64_t skip = uint64_t{sample} * StreamFormat().blockAlign;
  while (skip > 0) {
    const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(skip, 1u << 20));
    const uint32_t got = converter_.Read(nullptr, step);
    // A target past the end still returns 0; the next read then finds no data and reports the end.
    if (got == 0) break;
    skip -= got;
  }
  return 0;
}

int32_t TAcmStream::SourceRead(void* buffer, uint32_t bytes, uint32_t* read) {
  *read = converter_.Read(buffer, bytes);
  return 0;
}

void TAcmStream::SourceClose() {
  // The converter holds a pointer to reader_, so it is closed first.
  converter_.Close();
  reader_.Close();
}
