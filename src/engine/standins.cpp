#include "engine/standins.h"

#include "engine/engine.h"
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
  lastWithText = withText;
  return true;
}

void StandInGraphic::Serialize(TArchive* /*archive*/) {}

// ---- documents ------------------------------------------------------------------------------

void StandInDocFrame::Reset() {
  VisibleMode = kDefaultVisibleMode;
  Blend = 0;
}

bool StandInDoc::CreateFrames() {
  if (gEngineHub == nullptr) return false;
  for (int32_t i = 0; i < kFrameCount; ++i) {
    auto& frame = frames_[static_cast<size_t>(i)];
    if (!frame) frame = gEngineHub->CreateDocFrame(i);
    if (!frame) return false;
  }
  if (!log_) log_ = gEngineHub->CreateDocLog();
  if (!log_) return false;
  Reset();
  return true;
}

void StandInDoc::Clear() {
  for (auto& frame : frames_) frame.reset();
  log_.reset();
}

void StandInDoc::Reset() {
  // Frames of other classes (a hub's own factory) reset themselves in their own documents.
  auto reset = [](TDocFrameBase* frame) {
    if (auto* standIn = dynamic_cast<StandInDocFrame*>(frame)) standIn->Reset();
  };
  for (auto& frame : frames_) reset(frame.get());
  reset(log_.get());
  frameNo_ = 0;
  textVisible_ = true;
}

void StandInDoc::Serialize(TArchive* /*archive*/) {}

TDocFrameBase* StandInDoc::GetFrame(int32_t index) {
  if (index < 0 || index >= kFrameCount) return nullptr;
  return frames_[static_cast<size_t>(index)].get();
}

// ---- main window ----------------------------------------------------------------------------

int32_t StandInWindow::MessageBox(const std::string& text, const std::string& caption,
                                  int32_t type) {
  return platform::ShowMessageBox(text, caption, type);
}

// ---- banks ----------------------------------------------------------------------------------

void StandInSurfaceBank::Release(const TArgbImage* surface) {
  ++releases;
  lastReleased = surface;
}

void StandInSpdBank::ReleaseObject(const void* /*data*/) { ++releases; }

void StandInBankSet::ClearAll() {
  script_.Clear();
  surface_.Clear();
  alpha_.Clear();
  spd_.Clear();
}

// ---- loader ---------------------------------------------------------------------------------

bool StandInGraphicLoader::ApplyImage(TImageView* /*view*/, const std::string& /*name*/) {
  return false;
}

std::unique_ptr<TDisplayObject> StandInGraphicLoader::CreateGraphic(const std::string& /*name*/) {
  return nullptr;
}

bool StandInGraphicLoader::ReloadSurface(const std::string& /*name*/) { return false; }

// ---- menu -----------------------------------------------------------------------------------

int32_t StandInMenu::Clear() {
  items_.clear();
  Default = -1;
  return -1;
}

int32_t StandInMenu::Add(int32_t type, int32_t value, const std::string& text) {
  items_.push_back(Item{type, value, text});
  return static_cast<int32_t>(items_.size()) - 1;
}

int32_t StandInMenu::AddTextItem(int32_t type, int32_t value, const std::string& text) {
  return Add(type, value, text);
}

int32_t StandInMenu::AddSpriteItem(int32_t type, int32_t value) { return Add(type, value, {}); }

int32_t StandInMenu::AddCancelItem(int32_t value) { return Add(-1, value, {}); }

void StandInMenu::Serialize(TArchive* /*archive*/) {}

