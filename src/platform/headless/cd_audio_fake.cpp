/*
 * Stands in for a CD device: each call is logged as text in calls before its outcome is decided,
 * and public fields script the failures. Results are 0 for success and 1 for failure.
 */
#include "platform/cd_audio.h"

namespace platform {

namespace {
// Unpacks four bytes from the lowest up, so 0x04030201 gives "1:2:3:4".
std::string Tmsf(uint32_t t) {
  return std::to_string(t & 0xFF) + ":" + std::to_string((t >> 8) & 0xFF) + ":" +
         std::to_string((t >> 16) & 0xFF) + ":" + std::to_string(t >> 24);
}
}  // namespace

uint32_t FakeCdAudio::Open(int32_t drive, uint32_t* device) {
  calls.push_back("open " + std::to_string(drive));
  // failOpen counts down: a value of 2 fails two opens and lets the third through.
  if (failOpen > 0) {
    --failOpen;
    return 1;
  }
  open = true;
  *device = deviceId;
  return 0;
}

uint32_t FakeCdAudio::Close(uint32_t) {
  calls.push_back("close");
  open = false;
  return 0;
}

uint32_t FakeCdAudio::SetTimeFormat(uint32_t, CdTimeFormat f) {
  calls.push_back(f == CdTimeFormat::Tmsf ? "format tmsf" : "format msf");
  format = f;
  return 0;
}

uint32_t FakeCdAudio::GetTrackCount(uint32_t, int32_t* count) {
  calls.push_back("count");
  if (!open) return 1;
  *count = static_cast<int32_t>(tracks.size());
  return 0;
}

uint32_t FakeCdAudio::GetTrackLength(uint32_t, int32_t track, uint32_t* length) {
  calls.push_back("length " + std::to_string(track));
  // Tracks count from 1, and lengths are given only while the format is Msf.
  if (!open || format != CdTimeFormat::Msf || track < 1 ||
      track > static_cast<int32_t>(tracks.size())) {
    return 1;
  }
  *length = tracks[static_cast<size_t>(track) - 1];
  return 0;
}

uint32_t FakeCdAudio::Play(uint32_t, uint32_t from, bool hasEnd, uint32_t to) {
  calls.push_back("play " + Tmsf(from) + "-" + (hasEnd ? Tmsf(to) : std::string("end")));
  return (!open || failPlay) ? 1 : 0;
}

uint32_t FakeCdAudio::Stop(uint32_t) {
  calls.push_back("stop");
  return failStop ? 1 : 0;
}

}  // namespace platform
