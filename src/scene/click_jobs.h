// The click wait ClickDwarf: after a message text the script waits for the reader. The job shows
// an animated cursor at the end of the text in the current frame (the line cursor at a line end,
// the page cursor at a page end) and ends on a released advance button, while skipping, or by a
// timeout (auto mode, or the wait's own timeout, both also waiting for the voice to end). When it
// ends it feeds a line or starts a new page in the current frame and releases the thread.
//
// The cursors are ".as" animations, one line and one page cursor per message frame, loaded from
// the settings' "SystemFolder" ("line1.as" .. "line8.as", else "line.as"; "page1.as" ..,
// else "page.as"). A cursor that cannot be loaded is not shown.
//
// What it needs from the engine comes through TClickHost; the default host goes through the hub.
#pragma once

#include <array>
#include <cstdint>

#include "engine/scene_interfaces.h"
#include "graphics/anim_script_sprite.h"
#include "scene/text_out.h"

class TDisplayObject;

class TClickHost : public TTextOutHost {
 public:
  // The frame number text goes to (0..7).
  virtual int32_t GetFrameNo();
  // The settings the wait reads (the engine defaults without a hub).
  virtual bool IsAutoText();
  virtual int32_t GetAutoTextTimeout();
  virtual int32_t GetAutoTextTimeoutVoice();
  virtual std::string GetSystemFolder();
  // The voice channel: playing (and not looping), and stopping it.
  virtual bool IsVoicePlaying();
  virtual void StopVoice();
  // The depth list of the scene the cursor is drawn in (depth 255); null without a scene.
  virtual std::vector<TDisplayObject*>* GetCursorLayer();
  // What box codes 4, 6 and 8 measure against (the scene); null: the screen's size.
  virtual const TDisplayObject* GetScreenArea();

  static TClickHost* Default();
};

class ClickDwarf : public TClickJobBase {
 public:
  static constexpr int32_t kCursorCount = 16;
  static constexpr int32_t kDefaultAlign = 0x22;

  // Idle (Reset). A null host is the default host.
  explicit ClickDwarf(TClickHost* host = nullptr);
  ~ClickDwarf() override;

  int32_t GetJobCode() const override { return JobClick; }
  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return true; }
  // Section "ClickDwarf": "Type", "Timeout", "VoiceTimeout" (compact; StopVoice off is bit 31 of
  // the stored VoiceTimeout), then per cursor "Align" (compact), "Offset X", "Offset Y" (16 bits).
  void Serialize(TArchive* archive) override;
  // Places and shows the cursor of the current frame and restarts its animation.
  bool Start() override;
  bool Process() override;
  // The line or page action, the voice, the cursor stopped, the input reset (or idle rendering
  // while skipping), a redraw.
  void Finish() override;
  void LoadCursors() override;
  void RewindCursors() override;
  void Reset() override;
  void SetTimeouts(int32_t type, int32_t timeout, int32_t voiceTimeout) override;
  void SetCursorPlacement(int32_t which, int32_t align, int32_t x, int32_t y) override;
  void SetVoiceTimeoutEnabled(bool on) override { StopVoice = on; }
  void Begin(Thread* thread, int32_t kind, int32_t cursor) override;

  // The cursor sprite 0..15 (frame k: line 2k, page 2k + 1); null for another index.
  AnisObjEx* GetCursor(int32_t index);
  // The one the wait shows now; null with no cursor.
  AnisObjEx* CurrentCursor();
  int32_t GetType() const { return Type; }
  int32_t GetTimeout() const { return Timeout; }
  int32_t GetVoiceTimeout() const { return VoiceTimeout; }
  bool GetStopVoice() const { return StopVoice; }
  int32_t GetAlign(int32_t index) const { return Align[static_cast<size_t>(index)]; }
  int32_t GetAutoLimit() const { return AutoLimit; }
  int32_t GetOwnLimit() const { return OwnLimit; }
  int32_t GetKind() const { return Kind; }
  int32_t GetCursorKind() const { return Cursor; }
  void SetHost(TClickHost* host) { host_ = host != nullptr ? host : TClickHost::Default(); }

 protected:
  int32_t Kind = 0;
  int32_t Cursor = 0;
  std::array<AnisObjEx, kCursorCount> Cursors;
  int32_t Passes = 0;
  int32_t Type = 1;
  int32_t Timeout = -1;
  int32_t VoiceTimeout = 0;
  bool StopVoice = true;
  uint32_t StartTime = 0;
  uint32_t VoiceEnd = 0;
  int32_t AutoLimit = 0;
  int32_t OwnLimit = 0;
  std::array<int32_t, kCursorCount> Align{};
  std::array<int32_t, kCursorCount> OffsetX{};
  std::array<int32_t, kCursorCount> OffsetY{};

 private:
  int32_t CursorIndex() const;
  TClickHost* host_;
};
