// The backlog viewer LogViewDwarf: the resident job through which the reader opens, scrolls and
// closes the backlog (gDocLog) and replays the voices recorded in it. The wheel up or Page Up
// opens the backlog (when it holds anything) and scrolls back an entry; the wheel down or Page
// Down scrolls forward, and past the newest entry closes it; an advance button scrolls forward,
// a cancel button closes it. Five image buttons (open, back, forward, run to the end, close) and
// one voice button per voice mark of the shown entries sit against the backlog's area.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/mode_jobs.h"

class LogViewDwarf : public TMessageButtonJob {
 public:
  static constexpr int32_t kButtonCount = 5;
  static constexpr int32_t kPlacementCount = 6;  // the five buttons and the voice buttons
  static constexpr int32_t kVoiceIdBase = 5;

  explicit LogViewDwarf(TModeJobHost* host = nullptr);
  ~LogViewDwarf() override;

  int32_t GetJobCode() const override { return JobLogView; }
  // Section "LogViewDwarf": per placement "Align" (compact), "Offset X", "Offset Y" (16 bits);
  // each placed again after loading.
  void Serialize(TArchive* archive) override;
  // Final: in its idle state (idle_) the job list skips the step.
  bool Process() final;
  // Closes the backlog.
  void Finish() override;
  void LoadImages() override;
  void RewindImages() override;
  void Reset() override;
  void OnButton(int32_t id, int32_t code, int32_t arg) override;

  // The backlog holds something to show (its Blend is not 0 and it has characters).
  virtual bool HasLog();
  // Index 0..5; others are ignored. Then the button is placed.
  virtual void SetButtonPlacement(int32_t index, int32_t align, int32_t x, int32_t y);
  virtual void PlaceButton(int32_t index);
  virtual void PlaceButtons();
  virtual void HideButtons();
  virtual void UpdateButtons();
  // One voice button per voice mark of the backlog, replacing the old ones.
  virtual void BuildVoiceButtons();

  const TButtonPlacement& GetButtonPlacement(int32_t index) const {
    return placements_[static_cast<size_t>(index)];
  }
  TImageButton& GetButton(int32_t index) { return buttons_[static_cast<size_t>(index)]; }
  const std::vector<std::unique_ptr<TVoiceButton>>& GetVoiceButtons() const { return voices_; }
  bool IsRunningToEnd() const { return RunToEnd; }

 private:
  void ClearVoiceButtons();
  void PlaceVoiceButton(TVoiceButton& button, int32_t markX, int32_t markY);
  TRect LogArea();

  std::array<AnisObjEx, 24> images_;
  std::array<TImageButton, kButtonCount> buttons_;
  std::array<TButtonPlacement, kPlacementCount> placements_;
  std::vector<std::unique_ptr<TVoiceButton>> voices_;
  TSize voiceSize_{};
  int32_t ScrollReq = 0;
  bool RunToEnd = false;
};
