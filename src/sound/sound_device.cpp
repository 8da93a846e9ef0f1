/*
 * Opens the platform's audio output and passes suspend, resume and refill calls on to the
 * registered buffers. Buffers enter and leave through AddBuffer and RemoveBuffer, and the device
 * object can be deleted by the last one to leave. The deletion therefore has two triggers,
 * RequestSoundDeviceRelease and RemoveBuffer, tied together by releaseRequested.
 */
#include "sound/sound_device.h"

#include <vector>

#include "platform/audio.h"
#include "platform/platform.h"
#include "sound/sound_buffer.h"

TSoundDevice* gSoundDevice = nullptr;
int32_t gSoundBufferCount = 0;

namespace {
int32_t g_instances = 0;
}

// Derives the two dependent fields: 44100 Hz, 16 bits and 2 channels give a blockAlign of 4 and
// 176400 bytes per second.
TWaveFormat TWaveFormat::Pcm(uint32_t rate, uint16_t bits, uint16_t channels) {
  TWaveFormat format;
  format.formatTag = WaveFormatPcm;
  format.channels = channels;
  format.samplesPerSec = rate;
  format.bitsPerSample = bits;
  format.blockAlign = static_cast<uint16_t>(bits / 8 * channels);
  format.avgBytesPerSec = rate * format.blockAlign;
  return format;
}

// blockAlign has to agree with bits and channels, because the streams turn samples into bytes with
// it.
bool TWaveFormat::IsPlayablePcm() const {
  return formatTag == WaveFormatPcm && (bitsPerSample == 8 || bitsPerSample == 16) &&
         (channels == 1 || channels == 2) && samplesPerSec >= 100 && samplesPerSec <= 384000 &&
         blockAlign == bitsPerSample / 8 * channels;
}

TSoundDevice::TSoundDevice() {
  if (g_instances++ == 0) gSoundDevice = this;
}

TSoundDevice::~TSoundDevice() {
  if (output_ != nullptr) {
    // The hook captures this object, so it is removed before the object goes away.
    output_->SetRenderHook(nullptr);
    output_->Close();
  }
  if (--g_instances == 0 || gSoundDevice == this) gSoundDevice = nullptr;
}

int32_t TSoundDevice::MapError(uint32_t result, int32_t fallback) {
  switch (result) {
    case 0x8878000Au: return ErrSoundAllocated;
    case 0x8878001Eu: return ErrSoundControlUnavailable;
    case 0x80040110u: return ErrSoundNoAggregation;
    case 0x887800AAu: return ErrSoundUninitialized;
    case 0x88780064u: return ErrSoundBadFormat;
    case 0x88780032u: return ErrSoundInvalidCall;
    case 0x88780046u: return ErrSoundPriorityLevel;
    case 0x80004001u: return ErrSoundUnsupported;
    case 0x80070057u: return ErrSoundInvalidParam;
    case 0x8007000Eu: return ErrSoundOutOfMemory;
    default: return fallback;
  }
}

int32_t TSoundDevice::Init(void* window, const void* /*guid*/, uint32_t rate, uint32_t bits,
                           bool stereo) {
  if (output_ != nullptr) return 0;
  window_ = window;
  primaryFormat_ = TWaveFormat::Pcm(rate, static_cast<uint16_t>(bits),
                                    static_cast<uint16_t>(stereo ? 2 : 1));
  platform::AudioDevice* device = platform::Services().audio;
  if (device == nullptr) return ErrSoundCreate;
  platform::AudioFormat format;
  format.rate = rate;
  format.bits = static_cast<uint16_t>(bits);
  format.channels = static_cast<uint16_t>(stereo ? 2 : 1);
  if (!format.IsValid()) return ErrSoundSetFormat;
  // A platform device that is open already is used as it is, without being reopened in the
  // requested format.
  if (!device->IsOpen() && !device->Open(format)) return ErrSoundCreate;
  output_ = device;
  // Only an output that renders on request gets the hook; elsewhere the streams run refill threads
  // of their own.
  if (output_->DrivenByHand()) output_->SetRenderHook([this] { ServiceStreams(); });
  return 0;
}

platform::AudioMixer* TSoundDevice::GetMixer() const {
  return output_ != nullptr ? &output_->Mixer() : nullptr;
}

bool TSoundDevice::IsDrivenByHand() const { return output_ != nullptr && output_->DrivenByHand(); }

void TSoundDevice::ServiceStreams() {
  // A copy: a stream that ends may not leave the set here, but stay safe if one does.
  const std::vector<TSoundBuffer*> buffers(buffers_.begin(), buffers_.end());
  for (TSoundBuffer* buffer : buffers) {
    // The set is asked again, since an earlier call in this loop may have removed the buffer.
    if (buffers_.count(buffer) != 0) buffer->ServiceRefill();
  }
}

void TSoundDevice::AddBuffer(TSoundBuffer* buffer) { buffers_.insert(buffer); }

void TSoundDevice::RemoveBuffer(TSoundBuffer* buffer) {
  buffers_.erase(buffer);
  // The object may be gone after this line, so callers must not touch the device once RemoveBuffer
  // returns, and it must have been made with new.
  if (releaseRequested && buffers_.empty()) delete this;
}

void TSoundDevice::Suspend() {
  // Calls nest: after two Suspends one Resume takes the count from 2 to 1 and the buffers stay
  // suspended; the second Resume wakes them.
  if (suspendCount_++ <= 0 && output_ != nullptr) {
    for (TSoundBuffer* buffer : buffers_) buffer->Suspend();
  }
}

void TSoundDevice::Resume() {
  if (--suspendCount_ <= 0 && output_ != nullptr) {
    for (TSoundBuffer* buffer : buffers_) buffer->Resume();
  }
}

int32_t CreateSoundDevice(void* window, const void* guid, uint32_t rate, uint32_t bits,
                          bool stereo) {
  if (gSoundDevice != nullptr) return 0;
  auto* device = new TSoundDevice();
  return device->Init(window, guid, rate, bits, stereo);
}

void RequestSoundDeviceRelease() {
  if (gSoundDevice == nullptr) return;
  gSoundDevice->releaseRequested = true;
  // With buffers still registered nothing is deleted here; the flag set above makes RemoveBuffer
  // do it later.
  if (gSoundDevice->GetBufferCount() == 0) delete gSoundDevice;
}

void UnlockSoundDevice() {
  if (gSoundDevice != nullptr) gSoundDevice->Unlock();
}
