// The sound device: the one audio output of the program. It opens the platform's audio device
// in the primary format, keeps the set of every registered sound buffer (so that all of them can
// be suspended and resumed together) and holds the lock that serialises the calls on the mixer's
// buffers between the main thread and the refill threads of the streams.
//
// On a device that renders only when asked (the capture device of tests and of the headless
// runner) streams start no refill thread: the device runs their refill step after every render
// step instead, on the rendering thread, so a run is repeatable.
#pragma once

#include <cstdint>
#include <set>

#include "base/lock.h"
#include "sound/wave_format.h"

namespace platform {
class AudioDevice;
class AudioMixer;
}  // namespace platform

class TSoundBuffer;

// Init's error codes.
enum SoundDeviceError : int32_t {
  ErrSoundCreate = 0x3004301,
  ErrSoundPrimaryBuffer = 0x3004302,
  ErrSoundSetFormat = 0x3004303,
  ErrSoundAllocated = 0x3004304,
  ErrSoundControlUnavailable = 0x3004305,
  ErrSoundNoAggregation = 0x3004306,
  ErrSoundUninitialized = 0x3004307,
  ErrSoundBadFormat = 0x3004308,
  ErrSoundInvalidCall = 0x3004309,
  ErrSoundPriorityLevel = 0x3004310,
  ErrSoundUnsupported = 0x3004311,
  ErrSoundInvalidParam = 0x3004312,
  ErrSoundCooperativeLevel = 0x3004314,
  ErrSoundOutOfMemory = 0x3004315,
};

class TSoundDevice {
 public:
  TSoundDevice();
  virtual ~TSoundDevice();
  TSoundDevice(const TSoundDevice&) = delete;
  TSoundDevice& operator=(const TSoundDevice&) = delete;

  // Maps a DirectSound-style result to the device's code; other values give `fallback`.
  static int32_t MapError(uint32_t result, int32_t fallback);

  // 0 at once when the output is open already. Fills the primary format and opens the
  // platform's audio device in it; ErrSoundCreate when it does not open (the game goes on
  // without sound: buffers then fail to load).
  virtual int32_t Init(void* window, const void* guid, uint32_t rate, uint32_t bits, bool stereo);
  bool IsReady() const { return output_ != nullptr; }

  void AddBuffer(TSoundBuffer* buffer);
  // Deletes the device when release was requested and the set is now empty.
  void RemoveBuffer(TSoundBuffer* buffer);
  size_t GetBufferCount() const { return buffers_.size(); }

  virtual void Suspend();
  virtual void Resume();
  int32_t GetSuspendCount() const { return suspendCount_; }

  void Lock() { lock_.Lock(); }
  void Unlock() { lock_.Unlock(); }

  const TWaveFormat& GetPrimaryFormat() const { return primaryFormat_; }
  // The mixer of the open output; null without one.
  platform::AudioMixer* GetMixer() const;
  // True when the output renders only when asked (see above).
  bool IsDrivenByHand() const;
  // Runs the pending refill work of every registered stream (the render hook).
  void ServiceStreams();

  bool releaseRequested = false;

 private:
  void* window_ = nullptr;
  platform::AudioDevice* output_ = nullptr;  // the service's device, once open
  TLock lock_;
  int32_t suspendCount_ = 0;
  uint32_t extraFlags_ = 0;
  TWaveFormat primaryFormat_;
  std::set<TSoundBuffer*> buffers_;
};

// The device, or null; the first constructed device becomes it, the last destroyed clears it.
extern TSoundDevice* gSoundDevice;
// Registered sound buffers.
extern int32_t gSoundBufferCount;

// Makes gSoundDevice and returns Init's result; 0 and nothing more when it exists.
int32_t CreateSoundDevice(void* window, const void* guid, uint32_t rate, uint32_t bits,
                          bool stereo);
// Deletes the device now when no buffer is registered, else when the last one leaves.
void RequestSoundDeviceRelease();
// Leaves the device lock when a device exists.
void UnlockSoundDevice();

// Holds the device lock for a scope (nothing without a device).
class TSoundDeviceLock {
 public:
  TSoundDeviceLock() : device_(gSoundDevice) {
    if (device_ != nullptr) device_->Lock();
  }
  ~TSoundDeviceLock() {
    if (device_ != nullptr) device_->Unlock();
  }
  TSoundDeviceLock(const TSoundDeviceLock&) = delete;
  TSoundDeviceLock& operator=(const TSoundDeviceLock&) = delete;

 private:
  TSoundDevice* device_;
};
