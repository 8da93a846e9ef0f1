// The message window's mode jobs, resident for the core's life: TextAutoDwarf switches auto mode
// (the settings' AutoText), TextSkipDwarf skip mode (SkipMessage), and TextOffDwarf hides the
// message window until the reader clicks again, on its button or on the triggers of the settings'
// "TextOff" bits. Each draws its buttons beside message frame 0: image buttons whose four states
// are ".as" animations in the settings' "SystemFolder", placed by a BoxAlign code (0xFFFF: no
// button) plus an offset against frame 0's area, drawn at depth 255 of the scene.
//
// What they need from the engine comes through TModeJobHost; the default host goes through the
// hub. TModeJobHost also serves the backlog viewer (log_view_job.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/scene_interfaces.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/widget.h"
#include "scene/click_jobs.h"

class gDocFrame;
class TSettings;

class TModeJobHost : public TClickHost {
 public:
  // The settings the jobs read and switch (a default record without a hub).
  virtual TSettings* GetSettings();
  // Frame 0 and the backlog frame; null without them.
  virtual gDocFrame* GetFrame0();
  virtual gDocFrame* GetLog();
  // The core's suspension and skip block (running and unblocked without a core).
  virtual bool IsSuspendedByOther(int32_t reason);
  virtual void Suspend(int32_t reason);
  virtual void Resume(int32_t reason);
  virtual bool IsSkipBlocked();
  // The documents: the backlog's state and moves, the text-visible switch.
  virtual bool IsLogShown();
  virtual void ShowLog();
  virtual void HideLog();
  virtual bool ScrollLog(int32_t lines);
  virtual void SetTextVisible(bool visible);
  // The whole scene to be drawn again.
  virtual void InvalidateScene();
  // This frame's input as widgets read it, and the buttons held now.
  virtual TWidgetInput GetWidgetInput();
  virtual uint32_t GetHeldButtons();
  virtual bool IsFullScreen();
  // The scene's size (the screen's without a scene).
  virtual TSize GetSceneSize();
  // The voice channel (the sound manager's channel 255) plays the named voice once.
  virtual void PlayVoice(const std::string& name);

  static TModeJobHost* Default();
  // The key under which a job's step may pass on what it found of frame 0 to the next job's:
  // the default hosts, which all find it through the hub, share one.
  const void* Frame0Key() const {
    return framesFromHub_ ? &hubKey_ : static_cast<const void*>(this);
  }

 protected:
  // Set by the default hosts.
  bool framesFromHub_ = false;

 private:
  static inline const char hubKey_ = 0;
};

// A button's place: a BoxAlign code (0xFFFF: none) and an offset.
struct TButtonPlacement {
  int32_t Align = BoxAlignNone;
  int32_t X = 0;
  int32_t Y = 0;
};

// What the mode jobs and the backlog viewer share: the host, the receiver of their buttons, and
// setting a button up from four state animations.
class TMessageButtonJob : public TResidentJobBase, public TButtonReceiver {
 public:
  explicit TMessageButtonJob(TModeJobHost* host);

  bool IsResident() const override { return true; }
  bool IsSingleton() const override { return true; }
  bool Start() override { return true; }
  void Finish() override {}
  void SetHost(TModeJobHost* host) {
    host_ = host != nullptr ? host : TModeJobHost::Default();
    idle_.SharedKey = host_->Frame0Key();
  }
  // The idle step on (the default) or off; tests run the full step beside it.
  static void SetIdleSteps(bool on);

 protected:
  // Listed, without an owner, every flag clear.
  void ResetJob();
  // Loads the four animations named by the stem ("stem", "stem_on", "stem_disable",
  // "stem_over": normal, pressed, disabled, hover) into images; the button gets the largest
  // size of those that loaded (0 when none did), id, hit mode 1, and is hidden.
  void SetupButton(TImageButton& button, AnisObjEx* images, const std::string& stem, int32_t id);
  // The box of the size placed by the code against the rectangle, as the cursors are.
  TPoint AlignBox(int32_t align, TSize size, const TRect& area);
  // Shows or hides the button, redrawing its place when that changes.
  static void SetShown(TImageButton& button, bool shown);
  // Moves the button, redrawing its old and new places when it is visible.
  void MoveButton(TImageButton& button, TPoint to);
  // Shows or hides it; a shown button polls the input and joins the draw list of depth 255.
  void ShowButton(TImageButton& button, bool shown, bool poll);
  // Frame 0's area, empty without the frame.
  TRect Frame0Area();
  // Frame 0's opacity as drawn now (0 when hidden or missing).
  int32_t Frame0Blend();
  // Whether the buttons are to be hidden: the core suspended, frame 0 not visible or the backlog
  // shown.
  bool ButtonsOff();
  // Every image unloaded and its program cleared.
  static void RewindAll(std::span<AnisObjEx> images);
  // Frame 0 is missing or its Blend is 0: it shows nothing whatever the text, the backlog or the
  // core's state, so every job's buttons are off.
  bool Frame0Hidden();
  // The idle step: frame 0 hidden and the job's idle state (none of its buttons visible by its
  // own flag, as the shown count has it, and what else idle_ adds) found. A step then finds the
  // buttons off and has nothing to hide, so it returns at once: a true answer must end the step
  // there (the next job of the walk takes over what this one found of frame 0). The job list
  // makes the same check before it steps the job and skips the step. False while the idle path
  // is turned off (SetIdleSteps).
  bool IdleStep();
  // The buttons join the job's shown count (Dwarf::GetShownCount), and so its idle state; every
  // button of the job must, the ones made later too.
  void WatchButtons(std::span<TImageButton> buttons);
  void WatchButton(TImageButton& button) { button.CountVisibleIn(&shownCount_); }

  TModeJobHost* host_;
  TIdleProbe idle_;
};

// The common base of the two-button jobs: button 0 starts the mode, button 1 stops it.
class TModeSwitchJob : public TMessageButtonJob {
 public:
  TModeSwitchJob(TModeJobHost* host, const char* stem, const char* section);

  // Section named for the job: "Align" (compact), "X", "Y" (16 bits); the buttons placed again
  // after loading.
  void Serialize(TArchive* archive) override;
  void LoadImages() override;
  void RewindImages() override;
  void Reset() override;
  // Align, X and Y, then PlaceButtons.
  virtual void SetPlacement(int32_t align, int32_t x, int32_t y);
  virtual void PlaceButtons();
  virtual void HideButtons();

  const TButtonPlacement& GetPlacement() const { return placement_; }
  TImageButton& GetButton(int32_t index) { return buttons_[static_cast<size_t>(index) & 1]; }

 protected:
  // Shows button 1 while on, else button 0 (none with Align 0xFFFF), enabled or not.
  void ShowFor(bool on, bool enabled);

  std::array<AnisObjEx, 8> images_;
  std::array<TImageButton, 2> buttons_;
  TButtonPlacement placement_;

 private:
  const char* stem_;
  const char* section_;
};

class TextAutoDwarf : public TModeSwitchJob {
 public:
  explicit TextAutoDwarf(TModeJobHost* host = nullptr);
  int32_t GetJobCode() const override { return JobTextAuto; }
  // Final: in its idle state (idle_) the job list skips the step.
  bool Process() final;
  // A left click: button 0 turns auto mode on, button 1 off; the input is reset.
  void OnButton(int32_t id, int32_t code, int32_t arg) override;
};

class TextSkipDwarf : public TModeSwitchJob {
 public:
  explicit TextSkipDwarf(TModeJobHost* host = nullptr);
  int32_t GetJobCode() const override { return JobTextSkip; }
  // Final: in its idle state (idle_) the job list skips the step.
  bool Process() final;
  void Reset() override;
  // With skip mode on: StopPending set; returns its value before. Off: false, nothing changes.
  bool TakeSkipStart() override;
  void OnButton(int32_t id, int32_t code, int32_t arg) override;
  bool IsStopPending() const { return StopPending; }

 private:
  bool StopPending = false;
};

class TextOffDwarf : public TMessageButtonJob {
 public:
  // Why the window was hidden.
  enum HideReason : int32_t { ReasonBottomRow = 0, ReasonKey = 1, ReasonOutside = 2 };

  explicit TextOffDwarf(TModeJobHost* host = nullptr);
  int32_t GetJobCode() const override { return JobTextOff; }
  // Section "TextOffDwarf": "Align" (compact), "X", "Y" (16 bits); the button placed again.
  void Serialize(TArchive* archive) override;
  // Final: in its idle state (idle_) the job list skips the step.
  bool Process() final;
  void LoadImages() override;
  void RewindImages() override;
  void Reset() override;
  void OnButton(int32_t id, int32_t code, int32_t arg) override;
  virtual void SetPlacement(int32_t align, int32_t x, int32_t y);
  virtual void PlaceButton();
  // Frame 0's Blend is not 0.
  virtual bool CanHide();
  virtual bool IsHidden() const { return Hidden; }
  // Only when CanHide: hidden, the text invisible, the core suspended for the message window.
  virtual void HideWindow();
  // Only while hidden: the other way.
  virtual void ShowWindow();

  const TButtonPlacement& GetPlacement() const { return placement_; }
  TImageButton& GetButton() { return button_; }
  int32_t GetReason() const { return Reason; }

 private:
  bool PointerInside();

  std::array<AnisObjEx, 4> images_;
  TImageButton button_;
  TButtonPlacement placement_;
  bool Hidden = false;  // one byte of the idle state (0: false)
  int32_t Reason = ReasonKey;
};
