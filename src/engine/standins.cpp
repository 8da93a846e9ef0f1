#include "engine/standins.h"

#include "platform/message_box.h"

// ---- scene ----------------------------------------------------------------------------------

bool StandInGraphic::Init(int32_t width, int32_t height) {
  return SetSizeAndLayers(width, height, kLayerCount);
}

void StandInGraphic::Reset() {
  ClearLayers();
  ++resets;
}

bool StandInGraphic::BuildDrawList(bool withText) {
  ++drawLists;
  // Keeps the flag of the latest call only; drawLists tells how many there were.
  lastWithText = withText;
  return true;
}

void StandInGraphic::Serialize(TArchive* /*archive*/) {}

// ---- main window ----------------------------------------------------------------------------

int32_t StandInWindow::MessageBox(const std::string& text, const std::string& caption,
                                  int32_t type) {
  return platform::ShowMessageBox(text, caption, type);
}


