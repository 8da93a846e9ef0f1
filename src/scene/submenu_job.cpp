/*
 * Runs three image buttons whose clicks become host calls. Images, placements, permissions and
 * host codes all follow the same button index. Placements are kept apart from the buttons, so
 * positions can be worked out again after a load. Process then derives what is shown from the
 * placements and what is enabled from the core, pass by pass, so neither is saved.
 */
#include "scene/submenu_job.h"

#include "base/archive.h"
#include "engine/core.h"
#include "engine/engine.h"

namespace {

gCore* HubCore() { return gEngineHub != nullptr ? gEngineHub->GetCore() : nullptr; }

const char* const kStems[SubmenuDwarf::kButtonCount] = {"smsave", "smload", "smcfg"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSubmenuHost: the engine through the hub

bool TSubmenuHost::IsSubmenuEnabled() {
  gCore* core = HubCore();
  return core != nullptr && core->IsSubmenuEnabled();
}

bool TSubmenuHost::CanSave() {
  gCore* core = HubCore();
  return core != nullptr && core->CanSave();
}

bool TSubmenuHost::CanLoad() {
  gCore* core = HubCore();
  return core != nullptr && core->CanLoad();
}

int32_t TSubmenuHost::CallHost(int32_t a, int32_t b, int32_t* c) {
  return gEngineHub != nullptr ? gEngineHub->CallHost(a, b, c) : 0;
}

TSubmenuHost* TSubmenuHost::Default() {
  static TSubmenuHost host;
  host.framesFromHub_ = true;
  return &host;
}

// ---------------------------------------------------------------------------------------------
// SubmenuDwarf

SubmenuDwarf::SubmenuDwarf(TSubmenuHost* host)
    : TMessageButtonJob(host != nullptr ? host : TSubmenuHost::Default()),
      submenuHost_(host != nullptr ? host : TSubmenuHost::Default()) {
  WatchButtons(buttons_);
  Reset();
}

void SubmenuDwarf::LoadImages() {
  for (int32_t i = 0; i < kButtonCount; ++i) {
    // Each button takes four consecutive images: button 2 starts at image 8 of the 12.
    SetupButton(buttons_[static_cast<size_t>(i)], &images_[static_cast<size_t>(4 * i)], kStems[i], i);
  }
  // This also drops placements made before the images were loaded.
  Reset();
}

void SubmenuDwarf::RewindImages() {
  HideButtons();
  RewindAll(images_);
}

void SubmenuDwarf::Reset() {
  ResetJob();
  placements_.fill(TButtonPlacement{});
  HideButtons();
}

void SubmenuDwarf::SetButtonPlacement(int32_t index, int32_t align, int32_t x, int32_t y) {
  if (index < 0 || index >= kButtonCount) return;
  // Stored first, because PlaceButton reads the array and not the arguments.
  placements_[static_cast<size_t>(index)] = {align, x, y};
  PlaceButton(index);
}

void SubmenuDwarf::PlaceButtons() {
  for (int32_t i = 0; i < kButtonCount; ++i) PlaceButton(i);
}

void SubmenuDwarf::PlaceButton(int32_t index) {
  if (index < 0 || index >= kButtonCount) return;
  TImageButton& button = buttons_[static_cast<size_t>(index)];
  const TButtonPlacement& placement = placements_[static_cast<size_t>(index)];
  // An aligned corner of (600, 400) with the offset (-10, 5) moves the button to (590, 405).
  const TPoint at = AlignBox(placement.Align, button.GetSize(), Frame0Area());
  MoveButton(button, {at.x + placement.X, at.y + placement.Y});
}

void SubmenuDwarf::HideButtons() {
  for (TImageButton& button : buttons_) SetShown(button, false);
}

bool SubmenuDwarf::Process() {
  if (IdleStep()) return true;
  if (ButtonsOff()) {
    HideButtons();
    return true;
  }
  const bool enabled = submenuHost_->IsSubmenuEnabled();
  // In the order of the button index. Configuration has no permission of its own but still needs
  // the submenu enabled.
  const bool allowed[kButtonCount] = {submenuHost_->CanSave(), submenuHost_->CanLoad(), true};
  for (size_t i = 0; i < buttons_.size(); ++i) {
    TImageButton& button = buttons_[i];
    const bool shown = placements_[i].Align != BoxAlignNone;
    // A forbidden button stays visible but disabled; only its Align decides whether it is shown.
    if (shown) button.SetEnabled(enabled && allowed[i]);
    ShowButton(button, shown, true);
  }
  return true;
}

void SubmenuDwarf::OnButton(int32_t id, int32_t code, int32_t) {
  // The range check also guards the lookup in kHostCodes, where button 1 gives code 2.
  if (code != WidgetLeftClick || id < 0 || id >= kButtonCount) return;
  submenuHost_->CallHost(kHostCodes[id], 0, nullptr);
  host_->ResetInput();
}

void SubmenuDwarf::Serialize(TArchive* archive) {
  Dwarf::Serialize(archive);
  TArchiveSection section(archive, "SubmenuDwarf");
  // Saved by position without an index, so the order and number of buttons are part of the save
  // format.
  for (TButtonPlacement& placement : placements_) {
    archive->SerializeCompactInt("Align", &placement.Align);
    archive->SerializeIntAsInt16("X", &placement.X);
    archive->SerializeIntAsInt16("Y", &placement.Y);
  }
  if (archive->IsLoading()) PlaceButtons();
}
