// The submenu job (JobCode 13): three image buttons beside the message window, save, load and
// configuration. A click hands the request to the host program through the hub's host call with
// the codes 1 (save), 2 (load) and 3 (configuration); what a request opens is the host's
// business. Resident for the core's life: its images load at the core's Init and are given back
// at its Clear; it is reset with the core. Scripts place its buttons (SetButtonPlacement) and
// switch the submenu on or off (the core's SubmenuEnabled).
//
// The buttons are drawn like those of the mode jobs (mode_jobs.h): four ".as" state animations
// per button from the settings' "SystemFolder", a BoxAlign code (0xFFFF: no button) plus an
// offset against frame 0's area, depth 255 of the scene, hidden while the core is suspended,
// frame 0 is not visible or the backlog is shown.
#pragma once

#include <array>
#include <cstdint>

#include "scene/mode_jobs.h"

// What the submenu asks of the engine beyond the mode jobs' host; the default goes through the
// hub (without a core: disabled, nothing allowed; without a hub the host call answers 0).
class TSubmenuHost : public TModeJobHost {
 public:
  virtual bool IsSubmenuEnabled();
  virtual bool CanSave();
  virtual bool CanLoad();
  virtual int32_t CallHost(int32_t a, int32_t b, int32_t* c);

  static TSubmenuHost* Default();
};

class SubmenuDwarf : public TMessageButtonJob {
 public:
  static constexpr int32_t kButtonCount = 3;
  enum ButtonId : int32_t { ButtonSave = 0, ButtonLoad = 1, ButtonConfig = 2 };
  // The host call's code for each button: 1 save, 2 load, 3 configuration.
  static constexpr int32_t kHostCodes[kButtonCount] = {1, 2, 3};

  // Reset. A null host is the default host.
  explicit SubmenuDwarf(TSubmenuHost* host = nullptr);

  int32_t GetJobCode() const override { return JobSubmenu; }
  // Section "SubmenuDwarf": per button "Align" (compact), "X", "Y" (16 bits); the buttons are
  // placed again after loading.
  void Serialize(TArchive* archive) override;
  // Final: in its idle state (idle_) the job list skips the step.
  bool Process() final;
  // The three buttons from "smsave", "smload" and "smcfg" (with "_on", "_disable", "_over"),
  // then Reset.
  void LoadImages() override;
  // Every image's program cleared, the buttons hidden.
  void RewindImages() override;
  // Idle; every placement back to Align 0xFFFF, X = Y = 0; the buttons hidden.
  void Reset() override;
  // A left click on button 0, 1 or 2: the host call with its code, then the input reset.
  void OnButton(int32_t id, int32_t code, int32_t arg) override;

  // Button 0..2 (others are ignored), then PlaceButton.
  virtual void SetButtonPlacement(int32_t index, int32_t align, int32_t x, int32_t y);
  virtual void PlaceButtons();
  // The button's box aligned in frame 0's area, plus its offset.
  virtual void PlaceButton(int32_t index);
  virtual void HideButtons();

  // Index 0..2 (others are taken modulo 3).
  const TButtonPlacement& GetPlacement(int32_t index) const { return placements_[Slot(index)]; }
  TImageButton& GetButton(int32_t index) { return buttons_[Slot(index)]; }

 private:
  static size_t Slot(int32_t index) {
    return static_cast<size_t>(static_cast<uint32_t>(index) % kButtonCount);
  }

  TSubmenuHost* submenuHost_;
  std::array<AnisObjEx, 4 * kButtonCount> images_;
  std::array<TImageButton, kButtonCount> buttons_;
  std::array<TButtonPlacement, kButtonCount> placements_;
};
