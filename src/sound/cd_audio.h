// CD audio: plays tracks of an audio CD through the platform's CD-audio service and, when asked
// to loop, starts the track again whenever the device reports that playback completed. Without a
// drive every open fails and every play request returns false: silence.
#pragma once

#include <cstdint>
#include <string>

class TWindow;

namespace platform {
class CdAudio;
}

// The completion notice of the device, and its "successful" code.
inline constexpr uint32_t MmMciNotify = 0x3B9;
inline constexpr uintptr_t MciNotifySuccessful = 1;

class TCdAudio {
 public:
  // Uses the CD-audio service in force at each call unless one is given.
  explicit TCdAudio(platform::CdAudio* device = nullptr);
  virtual ~TCdAudio();
  TCdAudio(const TCdAudio&) = delete;
  TCdAudio& operator=(const TCdAudio&) = delete;

  // Stores the owner window (the target of the completion notice, and of the message boxes) and
  // whether failures are shown in message boxes, and installs NotifyHook as a message hook of the
  // window, so that its completion notices reach this player. A player attached before is
  // detached from its window first. Null: no window (the notice never arrives).
  void Attach(TWindow* window, bool showErrors);
  // Closes the device when open, removes the hook and forgets the window.
  virtual void Detach();
  // Opens the default device (-1) or drive 'A' + index; see the notes in the source. Sets the
  // time format to TMSF; returns whether that succeeded.
  bool Open(int32_t driveIndex);
  bool Close();
  bool Stop();
  // -1 on failure.
  int32_t GetTrackCount();
  // The length as packed MSF (minutes, seconds, frames in bytes 0, 1, 2); -1 on failure.
  int32_t GetTrackLength(int32_t track);
  // Plays from the start of `first` to one second before the end of `last`, or to the end of the
  // disc when `last` is its last track. A closed device is opened and the call returns false.
  bool PlayTracks(int32_t first, int32_t last);
  void SetLoop(bool loop) { Loop = loop; }
  bool IsPlaying() const { return Playing; }
  // The window's message hook (the player as its data): 1 for a successful completion notice
  // with a player (which then ends the play when the notice is for its device), else 0.
  static intptr_t NotifyHook(TWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                             void* player);
  // Loops: the last request again; otherwise Stop.
  void OnPlayEnd();

  uint32_t DeviceId = 0;
  TWindow* OwnerWindow = nullptr;
  bool ShowErrors = false;
  bool IsOpenFlag = false;
  std::string ErrorCaption;
  int32_t DriveIndex = -1;
  bool Playing = false;
  bool Loop = false;
  int32_t LastFirst = 0;
  int32_t LastLast = 0;

 private:
  platform::CdAudio* Device() const;
  void ShowError(const std::string& text, uint32_t error);

  platform::CdAudio* device_;
};
