/*
 * Keeps a map of voice buttons and drives them from Process. LoadImages must come before
 * AddButton, which takes the size and the state images from what was loaded. New buttons start
 * hidden; a pass sets their visibility, deletes those marked by DiscardButtons, feeds input to the
 * visible ones and lists them in the cursor layer. The placement is shared by all buttons, while
 * the frame and voice name belong to each one.
 */
#include "scene/text_voice_job.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/archive.h"
#include "engine/engine.h"
#include "scene/doc_frame.h"

namespace {

constexpr int32_t kPenCode = 3;
constexpr int32_t kVoiceButtonDepth = 1;
constexpr int32_t kFrameCount = 8;

}  // namespace

TextVoiceDwarf::TextVoiceDwarf(TModeJobHost* host) : TMessageButtonJob(host) {}

TextVoiceDwarf::~TextVoiceDwarf() = default;

TRect TextVoiceDwarf::FrameArea(int32_t frame) {
  if (frame < 0 || frame >= kFrameCount || gEngineHub == nullptr) return {};
  auto* doc = dynamic_cast<gDocFrame*>(gEngineHub->GetDocFrame(frame));
  return doc != nullptr ? doc->Area : TRect{};
}

void TextVoiceDwarf::LoadImages() {
  // The images are loaded here once and copied into every button.
  TImageButton measure;
  SetupButton(measure, images_.data(), "lgvoice", 0);
  // Only the size outlives the measuring button; AddButton gives it to each new button.
  size_ = measure.GetSize();
  Reset();
}

void TextVoiceDwarf::DeleteButtons() {
  // Their places are drawn again without them.
  for (auto& [key, button] : buttons_) {
    button->Invalidate();
    SetShown(*button, false);
  }
  buttons_.clear();
}

void TextVoiceDwarf::Unload() {
  DeleteButtons();
  size_ = {};
  for (AnisObjEx& image : images_) {
    image.Unload();
    image.ClearProgram();
  }
}

void TextVoiceDwarf::Reset() {
  ResetJob();
  placement_ = {kDefaultAlign, kDefaultX, kDefaultY};
  HideButtons();
  DeleteButtons();
}

void TextVoiceDwarf::DiscardButtons() {
  for (auto& [key, button] : buttons_) button->SetChecked(true);
}

void TextVoiceDwarf::Place(Button& button, const TPoint* pen) {
  const TRect area = FrameArea(button.Frame);
  TPoint at = AlignBox(placement_.Align, button.GetSize(), area);
  if (pen != nullptr && placement_.Align != BoxAlignNone) {
    // With Align 0x33, an area corner of (20, 30) and a pen at (100, 40), the button lands at
    // (120, 70) before the offset. Align 0x35 takes only y from the pen.
    if ((placement_.Align & 0x0F) == kPenCode) at.x = area.left + pen->x;
    if ((placement_.Align & 0xF0) == kPenCode << 4) at.y = area.top + pen->y;
  }
  MoveButton(button, {at.x + placement_.X, at.y + placement_.Y});
}

void TextVoiceDwarf::AddButton(int32_t frame, const std::string& voice, int32_t penX,
                               int32_t penY) {
  auto button = std::make_unique<Button>();
  WatchButton(*button);
  // Must be set before Place, which picks the area by this frame number.
  button->Frame = frame;
  button->VoiceName = voice;
  std::array<TDisplayObject*, 4> states{};
  for (size_t k = 0; k < button->Sprites.size(); ++k) {
    if (images_[k].Statements.empty()) continue;  // its script did not load
    button->Sprites[k].CopyFrom(images_[k]);
    states[k] = &button->Sprites[k];
  }
  // The id passed here must equal the map key used below, because OnButton finds the button by it.
  // States whose image was skipped are passed as null.
  button->SetupWithImages4(nullptr, this, NextKey, kVoiceButtonDepth, 0, 0, size_.cx, size_.cy,
                           states[0], states[1], states[2], states[3]);
  button->SetHitMode(1);
  button->SetVisible(false);
  const TPoint pen{penX, penY};
  Place(*button, &pen);
  buttons_[NextKey] = std::move(button);
  // Reset does not turn the counter back, so a deleted button's key is not handed to the next one.
  NextKey += 1;
}

void TextVoiceDwarf::SetPlacement(int32_t align, int32_t x, int32_t y) {
  placement_ = {align, x, y};
  PlaceButtons();
}

void TextVoiceDwarf::PlaceButtons() {
  // A button does not store its pen position, so there is none to pass when it is placed again.
  for (auto& [key, button] : buttons_) Place(*button, nullptr);
}

void TextVoiceDwarf::HideButtons() {
  for (auto& [key, button] : buttons_) SetShown(*button, false);
}

void TextVoiceDwarf::UpdateButtons() {
  const bool shown = !host_->IsLogShown() && placement_.Align != BoxAlignNone;
  for (auto& [key, button] : buttons_) SetShown(*button, shown);
}

void TextVoiceDwarf::OnButton(int32_t id, int32_t code, int32_t) {
  if (code != WidgetLeftClick) return;
  const auto found = buttons_.find(id);
  if (found == buttons_.end()) return;
  host_->PlayVoice(found->second->VoiceName);
  host_->ResetInput();
}

bool TextVoiceDwarf::Process() {
  // Idle: frame 0 hidden and every button hidden, so the branch below would hide nothing.
  if (IdleStep()) return true;
  // Returning here also skips the removal below, so marked buttons stay in the map until a later
  // pass gets that far.
  if (host_->IsSuspended() || Frame0Blend() == 0) {
    HideButtons();
    return true;
  }
  // Comes first, because the input and cursor steps below go by the visibility set here.
  UpdateButtons();
  for (auto it = buttons_.begin(); it != buttons_.end();) {
    if (it->second->IsChecked()) {
      // Hidden while the button still exists, as the erase destroys it.
      SetShown(*it->second, false);
      it = buttons_.erase(it);
    } else {
      ++it;
    }
  }
  // A click handler only plays a voice: the map does not change during the walk; the keys are
  // taken first all the same.
  std::vector<int32_t> keys;
  keys.reserve(buttons_.size());
  for (auto& [key, button] : buttons_) keys.push_back(key);
  const TWidgetInput input = host_->GetWidgetInput();
  for (int32_t key : keys) {
    const auto found = buttons_.find(key);
    if (found != buttons_.end() && found->second->IsVisible()) {
      found->second->UpdateFromInput(input);
    }
  }
  if (auto* layer = host_->GetCursorLayer()) {
    // The layer gets plain pointers and the map keeps ownership. Listing after the removal keeps
    // buttons deleted in this pass out of it.
    for (auto& [key, button] : buttons_) {
      if (button->IsVisible()) layer->push_back(button.get());
    }
  }
  return true;
}

void TextVoiceDwarf::Serialize(TArchive* archive) {
  Dwarf::Serialize(archive);
  TArchiveSection section(archive, "TextVoiceDwarf");
  archive->SerializeCompactInt("Align", &placement_.Align);
  archive->SerializeIntAsInt16("X", &placement_.X);
  archive->SerializeIntAsInt16("Y", &placement_.Y);
  // Screen positions are not saved, so buttons that already exist must be moved to the loaded
  // placement.
  if (archive->IsLoading()) PlaceButtons();
}
