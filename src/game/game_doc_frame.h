// The game's message frame: the engine's frame that also keeps the voice replay buttons with its
// text. A voice mark adds a button at the pen position where the mark was met; clearing the
// text discards the buttons.
#pragma once

#include <cstdint>
#include <string>

#include "scene/doc_frame.h"

class TGameDocFrame : public gDocFrame {
 public:
  using gDocFrame::gDocFrame;

  // The frame's ClearText, then the game core's voice buttons discarded (when there is a core).
  void ClearText() override;
  // The frame's voice mark, then a voice button for it at the pen (when there is a core).
  void AddVoiceMark(const std::string& voice) override;
};
