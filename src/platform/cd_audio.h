// The CD-audio service: a device opened by drive, with track counts and lengths, playing a range
// of tracks with a completion notice, and stop. This system has no CD drive: the real backend's
// open always fails, which the player treats as silence. Tests use a fake that records calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Times: TMSF packs track, minutes, seconds, frames into bytes 0..3; MSF packs minutes, seconds,
// frames into bytes 0..2.
enum class CdTimeFormat { Tmsf, Msf };

// Results are 0 for success, else an error number that ErrorText describes.
class CdAudio {
public:
  virtual ~CdAudio() = default;
  // drive -1 is the default CD-audio device, otherwise the drive "A:" + drive.
  virtual uint32_t Open(int32_t drive, uint32_t* device) = 0;
  virtual uint32_t Close(uint32_t device) = 0;
  virtual uint32_t SetTimeFormat(uint32_t device, CdTimeFormat format) = 0;
  virtual uint32_t GetTrackCount(uint32_t device, int32_t* count) = 0;
  // The length of a track in the time format in force.
  virtual uint32_t GetTrackLength(uint32_t device, int32_t track, uint32_t* length) = 0;
  // Plays from `from` (TMSF) to `to` (TMSF) or, without an end, to the end of the disc; the
  // owner is told when it completes.
  virtual uint32_t Play(uint32_t device, uint32_t from, bool hasEnd, uint32_t to) = 0;
  virtual uint32_t Stop(uint32_t device) = 0;
  virtual std::string ErrorText(uint32_t error) = 0;
};

inline constexpr uint32_t kCdErrorNoDevice = 0x113;  // "no CD-audio device"

// No drive: every call fails.
class NoCdAudio final : public CdAudio {
public:
  uint32_t Open(int32_t, uint32_t*) override { return kCdErrorNoDevice; }
  uint32_t Close(uint32_t) override { return kCdErrorNoDevice; }
  uint32_t SetTimeFormat(uint32_t, CdTimeFormat) override { return kCdErrorNoDevice; }
  uint32_t GetTrackCount(uint32_t, int32_t*) override { return kCdErrorNoDevice; }
  uint32_t GetTrackLength(uint32_t, int32_t, uint32_t*) override { return kCdErrorNoDevice; }
  uint32_t Play(uint32_t, uint32_t, bool, uint32_t) override { return kCdErrorNoDevice; }
  uint32_t Stop(uint32_t) override { return kCdErrorNoDevice; }
  std::string ErrorText(uint32_t) override { return "no CD-audio device"; }
};

// A disc of given track lengths (MSF); records every call as text ("open -1", "format tmsf",
// "play 3:0:0:0-3:3:59:12", "play 10:0:0:0-end", "stop", "close", "count", "length 3").
// failOpen, failPlay and failStop make those calls answer error 1.
class FakeCdAudio final : public CdAudio {
public:
  uint32_t Open(int32_t drive, uint32_t* device) override;
  uint32_t Close(uint32_t device) override;
  uint32_t SetTimeFormat(uint32_t device, CdTimeFormat format) override;
  uint32_t GetTrackCount(uint32_t device, int32_t* count) override;
  uint32_t GetTrackLength(uint32_t device, int32_t track, uint32_t* length) override;
  uint32_t Play(uint32_t device, uint32_t from, bool hasEnd, uint32_t to) override;
  uint32_t Stop(uint32_t device) override;
  std::string ErrorText(uint32_t error) override { return "error " + std::to_string(error); }

  std::vector<uint32_t> tracks;  // MSF lengths of tracks 1..n
  uint32_t deviceId = 7;
  int32_t failOpen = 0;  // the next n opens fail
  bool failPlay = false, failStop = false;
  CdTimeFormat format = CdTimeFormat::Tmsf;
  bool open = false;
  std::vector<std::string> calls;
};

}  // namespace platform
