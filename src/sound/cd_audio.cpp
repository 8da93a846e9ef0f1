/*
 * Drives one CD device through open, play and stop, and loops by reacting to the completion
 * message of a window. PlayTracks remembers the requested range; NotifyHook receives the notice
 * through the owner window and calls OnPlayEnd, which plays that range again or stops. This needs
 * a window set by Attach, and the hook holds a pointer to the player, so the destructor detaches.
 * The device stays in TMSF time format except during the query in GetTrackLength.
 */
#include "sound/cd_audio.h"

#include "app/window.h"
#include "platform/cd_audio.h"
#include "platform/message_box.h"
#include "platform/platform.h"

namespace {
// The failure texts (Shift-JIS): "...に失敗".
#define VN_FAILED "\x82\xC9\x8E\xB8\x94\x73"
const char kStopText[] = "CDAudio:Stop, MCI_STOP" VN_FAILED;
const char kLengthText[] = "CDAudio:GetTrackLength, MCI_STATUS_ITEM" VN_FAILED;
const char kCountText[] = "CDAudio:GetNumTracks, MCI_STATUS_ITEM" VN_FAILED;
const char kOpenText[] = "CDAudio:Open, MCI_OPEN" VN_FAILED;
const char kPlayText[] = "CDAudio:Play, Open" VN_FAILED;
#undef VN_FAILED
constexpr int32_t kIconHand = 0x10;

// The track goes into the lowest byte: track 2 at minute 3, second 4, frame 5 gives 0x05040302.
uint32_t Tmsf(uint32_t track, uint32_t minutes, uint32_t seconds, uint32_t frames) {
  return (track & 0xFF) | (minutes & 0xFF) << 8 | (seconds & 0xFF) << 16 | (frames & 0xFF) << 24;
}
}  // namespace

TCdAudio::TCdAudio(platform::CdAudio* device) : device_(device) {}

TCdAudio::~TCdAudio() { Detach(); }

platform::CdAudio* TCdAudio::Device() const {
  return device_ != nullptr ? device_ : platform::Services().cdAudio;
}

void TCdAudio::Attach(TWindow* window, bool showErrors) {
  // Removing first keeps a repeated Attach to the same window from hooking this player twice.
  if (OwnerWindow != nullptr) OwnerWindow->RemoveHook(&TCdAudio::NotifyHook, this);
  OwnerWindow = window;
  ShowErrors = showErrors;
  if (OwnerWindow != nullptr) OwnerWindow->AddHook(&TCdAudio::NotifyHook, this);
}

void TCdAudio::Detach() {
  // Closing comes first, while the window is still there to show a failed stop.
  if (IsOpenFlag) Close();
  if (OwnerWindow != nullptr) OwnerWindow->RemoveHook(&TCdAudio::NotifyHook, this);
  OwnerWindow = nullptr;
}

void TCdAudio::ShowError(const std::string& text, uint32_t error) {
  if (!ShowErrors) return;
  std::string message = text;
  if (error != 0) {
    std::string detail = Device() != nullptr ? Device()->ErrorText(error) : std::string();
    if (detail.size() > 256) detail.resize(256);
    message += "\n[" + detail + "]";
  }
  if (OwnerWindow != nullptr) {
    OwnerWindow->MessageBox(message, ErrorCaption, platform::MessageBoxOk | kIconHand);
  } else {
    platform::ShowMessageBox(message, ErrorCaption, platform::MessageBoxOk | kIconHand);
  }
}


bool TCdAudio::Open(int32_t driveIndex) {
  DriveIndex = driveIndex;
  platform::CdAudio* device = Device();
  if (device == nullptr) return false;
  const bool wasOpen = IsOpenFlag;
  if (wasOpen) Close();
  uint32_t id = 0;
  uint32_t error = device->Open(driveIndex, &id);
  // Only a player that was closed on entry gets a second attempt; a reopened one reports its first
  // error.
  if (error != 0 && !wasOpen) {
    Close();
    error = device->Open(driveIndex, &id);
  }
  if (error != 0) {
    ShowError(kOpenText, error);
    return false;
  }
  DeviceId = id;
  IsOpenFlag = true;
  // A false result here still leaves the device open, with IsOpenFlag set.
  return device->SetTimeFormat(DeviceId, platform::CdTimeFormat::Tmsf) == 0;
}

bool TCdAudio::Close() {
  if (IsOpenFlag) {
    if (Playing) Stop();
    Device()->Close(DeviceId);
    DeviceId = 0;
    IsOpenFlag = false;
  }
  return true;
}

bool TCdAudio::Stop() {
  if (!IsOpenFlag || !Playing) return true;
  // Cleared before the device call, so a stop that fails still counts as not playing and Close
  // does not try it again.
  Playing = false;
  const uint32_t error = Device()->Stop(DeviceId);
  if (error != 0) {
    ShowError(kStopText, error);
    return false;
  }
  return true;
}

int32_t TCdAudio::GetTrackCount() {
  int32_t count = 0;
  // The 1 only marks a closed device as a failure; ShowError then gets 0 and adds no device text.
  const uint32_t error = IsOpenFlag ? Device()->GetTrackCount(DeviceId, &count) : 1;
  if (error != 0) {
    ShowError(kCountText, IsOpenFlag ? error : 0);
    return -1;
  }
  return count;
}

int32_t TCdAudio::GetTrackLength(int32_t track) {
  if (!IsOpenFlag) {
    ShowError(kLengthText, 0);
    return -1;
  }
  platform::CdAudio* device = Device();
  device->SetTimeFormat(DeviceId, platform::CdTimeFormat::Msf);
  uint32_t length = 0;
  const uint32_t error = device->GetTrackLength(DeviceId, track, &length);
  // Restored before the error is looked at, because Play takes positions packed by Tmsf, whether
  // or not the query worked.
  device->SetTimeFormat(DeviceId, platform::CdTimeFormat::Tmsf);
  if (error != 0) {
    ShowError(kLengthText, error);
    return -1;
  }
  // With the top byte masked off, a valid length can never be mistaken for -1.
  return static_cast<int32_t>(length & 0xFFFFFF);
}

bool TCdAudio::PlayTracks(int32_t first, int32_t last) {
  if (!IsOpenFlag) {
    if (!Open(DriveIndex)) ShowError(kPlayText, 0);
    return false;
  }
  // Stored before the play is tried, as OnPlayEnd repeats this range when looping.
  LastFirst = first;
  LastLast = last;
  const int32_t length = GetTrackLength(last);
  const int32_t count = GetTrackCount();
  const uint32_t from = Tmsf(static_cast<uint32_t>(first), 0, 0, 0);
  uint32_t error;
  // Another track follows, so the device needs an end position: a length of 3:20 ends the play at
  // 3:19, and 3:00 at 2:59. The frames stay as they are.
  if (last < count) {
    // One second before the end of the track, with a borrow from the minutes.
    const uint32_t l = static_cast<uint32_t>(length);
    uint32_t minutes = l & 0xFF, seconds = (l >> 8) & 0xFF;
    const uint32_t frames = (l >> 16) & 0xFF;
    if (seconds == 0) {
      seconds = 59;
      minutes = minutes == 0 ? 0 : minutes - 1;
    } else {
      --seconds;
    }
    error = Device()->Play(DeviceId, from, true,
                           Tmsf(static_cast<uint32_t>(last), minutes, seconds, frames));
  } else {
    error = Device()->Play(DeviceId, from, false, 0);
  }
  if (error != 0) {
    ShowError(kPlayText, error);
    Playing = false;
    return false;
  }
  Playing = true;
  return true;
}

intptr_t TCdAudio::NotifyHook(TWindow*, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              void* data) {
  auto* player = static_cast<TCdAudio*>(data);
  if (message != MmMciNotify || wParam != MciNotifySuccessful || player == nullptr) return 0;
  // A notice for another device id is still answered with 1, but leaves this play alone.
  if (static_cast<uint32_t>(lParam) == player->DeviceId && player->IsOpenFlag) player->OnPlayEnd();
  return 1;
}

void TCdAudio::OnPlayEnd() {
  if (Loop) {
    PlayTracks(LastFirst, LastLast);
  } else {
    Stop();
  }
}
