/*
 * Turns the wheel, key and button input of a step into one scroll request, ScrollReq, and carries
 * it out on the backlog through the host. Process computes the request first, lets the buttons
 * handle the input (OnButton may replace the request), and then opens, scrolls or closes. The
 * voice buttons belong to the voice marks of the moment, so they are rebuilt after an opening or a
 * scroll and stay hidden until UpdateButtons shows them. Images have to be loaded before the final
 * placing, because a button's place depends on its size.
 */
#include "scene/log_view_job.h"

#include <algorithm>

#include "app/input.h"
#include "app/settings.h"
#include "base/archive.h"
#include "engine/core.h"
#include "scene/doc_frame.h"

namespace {

// As the low four bits of a voice placement's Align this takes x from the voice mark, as the next
// four bits y.
constexpr int32_t kPenCode = 3;

// Same order as kStems and the button ids; the last entry serves every voice button. Its 0x31
// takes y from the mark and leaves x to AlignBox, 24 to the left.
constexpr TButtonPlacement kDefaultPlacements[LogViewDwarf::kPlacementCount] = {
    {0xFFFF, 0, 0}, {0x12, 24, -24}, {0x12, 24, 0}, {0x21, 24, 0}, {0x22, 24, 0}, {0x31, -24, 0},
};

const char* const kStems[LogViewDwarf::kPlacementCount] = {"lgon",   "lgup",  "lgdown",
                                                           "lgskip", "lgoff", "lgvoice"};

}  // namespace

LogViewDwarf::LogViewDwarf(TModeJobHost* host) : TMessageButtonJob(host) {
  std::copy(std::begin(kDefaultPlacements), std::end(kDefaultPlacements), placements_.begin());
  WatchButtons(buttons_);
}

LogViewDwarf::~LogViewDwarf() = default;

// Button i uses the four images from 4 * i on, so button 2 has images 8 to 11 and the voice images
// are 20 to 23. Reset comes last because placing needs the sizes found here.
void LogViewDwarf::LoadImages() {
  for (int32_t i = 0; i < kButtonCount; ++i) {
    SetupButton(buttons_[static_cast<size_t>(i)], &images_[static_cast<size_t>(4 * i)], kStems[i], i);
  }
  // The voice buttons' images: loaded here, copied into each voice button.
  TImageButton measure;
  // Only the size outlives this temporary button; BuildVoiceButtons gives it to every voice
  // button.
  SetupButton(measure, &images_[20], kStems[5], kVoiceIdBase);
  voiceSize_ = measure.GetSize();
  Reset();
}

void LogViewDwarf::RewindImages() {
  HideButtons();
  ClearVoiceButtons();
  RewindAll(images_);
}

void LogViewDwarf::Reset() {
  ResetJob();
  RunToEnd = false;
  ScrollReq = 0;
  std::copy(std::begin(kDefaultPlacements), std::end(kDefaultPlacements), placements_.begin());
  PlaceButtons();
  HideButtons();
  ClearVoiceButtons();
}

void LogViewDwarf::ClearVoiceButtons() {
  // Their places are drawn again without them.
  for (auto& voice : voices_) SetShown(*voice, false);
  voices_.clear();
}

void LogViewDwarf::Finish() { host_->HideLog(); }

bool LogViewDwarf::HasLog() {
  gDocFrame* log = host_->GetLog();
  return log != nullptr && log->Blend != 0 && log->DocNum > 0;
}

TRect LogViewDwarf::LogArea() {
  gDocFrame* log = host_->GetLog();
  return log != nullptr ? log->Area : TRect{};
}

// Index 5 is only stored: PlaceButton ignores it, so voice buttons already made keep their place
// until BuildVoiceButtons runs again.
void LogViewDwarf::SetButtonPlacement(int32_t index, int32_t align, int32_t x, int32_t y) {
  if (index < 0 || index >= kPlacementCount) return;
  placements_[static_cast<size_t>(index)] = {align, x, y};
  PlaceButton(index);
}

void LogViewDwarf::PlaceButton(int32_t index) {
  if (index < 0 || index >= kButtonCount) return;
  const TButtonPlacement& p = placements_[static_cast<size_t>(index)];
  TImageButton& button = buttons_[static_cast<size_t>(index)];
  // The offset is added after aligning, so it shifts the button from its aligned place in the
  // backlog's area, or in an empty rectangle when there is no backlog.
  const TPoint at = AlignBox(p.Align, button.GetSize(), LogArea());
  MoveButton(button, {at.x + p.X, at.y + p.Y});
}

void LogViewDwarf::PlaceButtons() {
  for (int32_t i = 0; i < kButtonCount; ++i) PlaceButton(i);
}

void LogViewDwarf::HideButtons() {
  for (TImageButton& button : buttons_) SetShown(button, false);
  for (auto& voice : voices_) SetShown(*voice, false);
}

// Button 0 opens the backlog and so shows only while it is hidden; the others need it shown. A
// placement of BoxAlignNone keeps its button hidden in both cases.
void LogViewDwarf::UpdateButtons() {
  const bool shown = host_->IsLogShown();
  auto set = [](TImageButton& button, bool visible) { SetShown(button, visible); };
  set(buttons_[0], !shown && placements_[0].Align != BoxAlignNone);
  for (size_t i = 1; i < buttons_.size(); ++i) {
    set(buttons_[i], shown && placements_[i].Align != BoxAlignNone);
  }
  const bool voices = shown && placements_[5].Align != BoxAlignNone;
  for (auto& voice : voices_) set(*voice, voices);
}

void LogViewDwarf::PlaceVoiceButton(TVoiceButton& button, int32_t markX, int32_t markY) {
  const TButtonPlacement& p = placements_[5];
  const TRect area = LogArea();
  TPoint at = AlignBox(p.Align, button.GetSize(), area);
  // Each axis is replaced on its own. With Align 0x31 and a mark at y 40, y becomes area.top + 40
  // while x stays as AlignBox gave it; the offsets follow.
  if (p.Align != BoxAlignNone) {
    if ((p.Align & 0x0F) == kPenCode) at.x = area.left + markX;
    if ((p.Align & 0xF0) == kPenCode << 4) at.y = area.top + markY;
  }
  MoveButton(button, {at.x + p.X, at.y + p.Y});
}

void LogViewDwarf::BuildVoiceButtons() {
  ClearVoiceButtons();
  gDocFrame* log = host_->GetLog();
  if (log == nullptr) return;
  for (size_t i = 0; i < log->VoiceMarks.size(); ++i) {
    const TVoiceMark& mark = log->VoiceMarks[i];
    auto button = std::make_unique<TVoiceButton>();
    WatchButton(*button);
    button->VoiceName = mark.Voice;
    // A state whose script did not load stays null here and is passed on as null.
    std::array<TDisplayObject*, 4> states{};
    for (size_t k = 0; k < button->Sprites.size(); ++k) {
      const AnisObjEx& image = images_[20 + k];
      if (image.Statements.empty()) continue;  // its script did not load
      button->Sprites[k].CopyFrom(image);
      states[k] = &button->Sprites[k];
    }
    // The id encodes the place in voices_: the third mark gets 5 + 2 = 7, and OnButton subtracts 5
    // to find it again. Setup precedes PlaceVoiceButton, which asks for the button's size.
    button->SetupWithImages4(nullptr, this, kVoiceIdBase + static_cast<int32_t>(i), 1, 0, 0,
                             voiceSize_.cx, voiceSize_.cy, states[0], states[1], states[2],
                             states[3]);
    button->SetHitMode(1);
    button->SetVisible(false);
    PlaceVoiceButton(*button, mark.X, mark.Y);
    voices_.push_back(std::move(button));
  }
}

void LogViewDwarf::OnButton(int32_t id, int32_t code, int32_t) {
  if (code != WidgetLeftClick) return;
  // Open and back make the same request; Process opens a hidden backlog with it and scrolls a
  // shown one.
  if (id == 0 || id == 1) {
    ScrollReq = -1;
  } else if (id == 2) {
    ScrollReq = 1;
  } else if (id == 3) {
    // Takes effect from the next step on, when Process turns it into a forward request.
    RunToEnd = true;
  } else if (id == 4) {
    host_->HideLog();
  } else if (id >= kVoiceIdBase && static_cast<size_t>(id - kVoiceIdBase) < voices_.size()) {
    host_->PlayVoice(voices_[static_cast<size_t>(id - kVoiceIdBase)]->VoiceName);
  }
  host_->ResetInput();
}

bool LogViewDwarf::Process() {
  // Idle: its buttons and voice buttons hidden, and frame 0 too.
  if (IdleStep()) return true;
  if (host_->IsSuspendedByOther(SuspendBacklog) || Frame0Blend() == 0) {
    HideButtons();
    return true;
  }
  const TWidgetInput input = host_->GetWidgetInput();
  const uint32_t advance = host_->GetAdvanceKeys();
  constexpr uint32_t kCancel = BtnMouse2 | BtnCancel;
  // Later tests win: Page Up or Page Down overrides the wheel, and Page Down overrides Page Up.
  ScrollReq = 0;
  if (input.WheelSteps > 0) ScrollReq = -1;
  if (input.WheelSteps < 0) ScrollReq = 1;
  if ((input.Released & BtnPageUp) != 0) ScrollReq = -1;
  if ((input.Released & BtnPageDown) != 0) ScrollReq = 1;
  // Any scroll request, advance or cancel release ends the run, and that request is still carried
  // out. While the run lasts, each step scrolls forward once.
  if (RunToEnd && (ScrollReq != 0 || (input.Released & (advance | kCancel)) != 0)) RunToEnd = false;
  ScrollReq = RunToEnd ? 1 : ScrollReq;

  // Visibility is settled before the input is handed out, so only buttons that fit the backlog's
  // present state receive it.
  UpdateButtons();
  // A handler may add nothing here, but walk by index all the same.
  for (TImageButton& button : buttons_) {
    if (button.IsVisible()) button.UpdateFromInput(input);
  }
  for (size_t i = 0; i < voices_.size(); ++i) {
    if (voices_[i]->IsVisible()) voices_[i]->UpdateFromInput(input);
  }

  if (host_->IsLogShown()) {
    // Asked again after the buttons have run, not taken from the earlier input, because OnButton
    // resets the input after a click.
    const uint32_t released = host_->GetReleasedButtons();
    if ((released & advance) != 0) {
      ScrollReq = 1;
      host_->ResetInput();
    } else if ((released & kCancel) != 0) {
      host_->HideLog();
      host_->ResetInput();
    }
    if (ScrollReq < 0) {
      host_->ScrollLog(ScrollReq);
      BuildVoiceButtons();
    } else if (ScrollReq > 0 && host_->IsLogShown()) {
      if (host_->ScrollLog(ScrollReq)) {
        BuildVoiceButtons();
      } else {
        // Already at the newest entry: forward closes it.
        host_->HideLog();
        RunToEnd = false;
      }
    }
  } else if (HasLog() && ScrollReq < 0) {
    host_->ShowLog();
    // Opening uses up the request: -1 becomes 0, so the backlog opens without also scrolling back.
    ScrollReq += 1;
    BuildVoiceButtons();
  }

  // Repeated because the backlog may have opened or closed since, and rebuilt voice buttons are
  // still hidden.
  UpdateButtons();
  // The cursor layer gets bare pointers, so they are added only after this step's rebuilding of
  // voices_ is over.
  if (auto* layer = host_->GetCursorLayer()) {
    for (TImageButton& button : buttons_) {
      if (button.IsVisible()) layer->push_back(&button);
    }
    for (auto& voice : voices_) {
      if (voice->IsVisible()) layer->push_back(voice.get());
    }
  }
  return true;
}

void LogViewDwarf::Serialize(TArchive* archive) {
  Dwarf::Serialize(archive);
  TArchiveSection section(archive, "LogViewDwarf");
  for (TButtonPlacement& p : placements_) {
    archive->SerializeCompactInt("Align", &p.Align);
    archive->SerializeIntAsInt16("Offset X", &p.X);
    archive->SerializeIntAsInt16("Offset Y", &p.Y);
  }
  // This places the five image buttons; a loaded voice placement is used when the voice buttons
  // are next built.
  if (archive->IsLoading()) PlaceButtons();
}
