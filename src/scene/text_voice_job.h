// The voice replay buttons TextVoiceDwarf: a resident job of the game's script core that keeps one
// button for every voice mark written into a message frame, so that the reader can hear the
// line's voice again. The game's message frames call it: each voice mark adds a button at the
// pen position where the mark was met, and clearing the text of any frame marks every button
// for removal at the job's next pass. A click on a button plays its voice once on the voice
// channel.
//
// The buttons are placed by a BoxAlign code against their frame's area plus an offset; nibble 3
// of the code puts that coordinate at the mark's pen position (when the button is made; placing
// again later has no pen position and gives 0). They are hidden while the core is suspended,
// while frame 0 is not visible, and while the backlog is shown, and drawn at depth 255.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "scene/mode_jobs.h"

class TextVoiceDwarf : public TMessageButtonJob {
 public:
  static constexpr int32_t kDefaultAlign = 0x55;
  static constexpr int32_t kDefaultX = 747;
  static constexpr int32_t kDefaultY = 485;

  // A button and the frame it belongs to.
  class Button : public TVoiceButton {
   public:
    int32_t Frame = 0;
  };

  explicit TextVoiceDwarf(TModeJobHost* host = nullptr);
  ~TextVoiceDwarf() override;

  int32_t GetJobCode() const override { return JobTextVoice; }
  // Section "TextVoiceDwarf": "Align" (compact), "X", "Y" (16 bits); the buttons placed again
  // after loading. The buttons themselves are not saved: the frames replay their pages, whose
  // voice marks add them again.
  void Serialize(TArchive* archive) override;
  // Final: in its idle state (idle_) the job list skips the step.
  bool Process() final;
  // The four "lgvoice" state animations from the system folder, then Reset.
  void LoadImages() override;
  // As Unload.
  void RewindImages() override { Unload(); }
  // Idle, the default placement, every button deleted.
  void Reset() override;
  void OnButton(int32_t id, int32_t code, int32_t arg) override;

  // The images' programs cleared and every button deleted.
  virtual void Unload();
  // Every button marked for removal (its checked state); the next pass deletes them.
  virtual void DiscardButtons();
  // A new hidden button for the voice of frame `frame`, placed against that frame's area with
  // the pen position (penX, penY) for nibble 3.
  virtual void AddButton(int32_t frame, const std::string& voice, int32_t penX, int32_t penY);
  virtual void SetPlacement(int32_t align, int32_t x, int32_t y);
  virtual void PlaceButtons();
  virtual void HideButtons();
  // Hidden while the backlog is shown, else shown unless Align is 0xFFFF.
  virtual void UpdateButtons();

  const TButtonPlacement& GetPlacement() const { return placement_; }
  const std::map<int32_t, std::unique_ptr<Button>>& GetButtons() const { return buttons_; }
  int32_t GetNextKey() const { return NextKey; }

 protected:
  // The area of message frame 0..7; empty for another index or a missing frame.
  virtual TRect FrameArea(int32_t frame);

 private:
  void Place(Button& button, const TPoint* pen);
  void DeleteButtons();

  std::array<AnisObjEx, 4> images_;
  TSize size_{};
  TButtonPlacement placement_{kDefaultAlign, kDefaultX, kDefaultY};
  std::map<int32_t, std::unique_ptr<Button>> buttons_;
  int32_t NextKey = 0;
};
