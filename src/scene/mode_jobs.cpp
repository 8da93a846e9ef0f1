/*
 * Runs the on-screen buttons beside the message window that switch automatic advance, skipping and
 * the hiding of the window. On each pass a job first tries IdleStep, then hides its buttons if the
 * state forbids them, or else shows, polls and queues the right one for drawing; a click comes
 * back through OnButton and changes the settings or hides the window. Engine access goes through
 * TModeJobHost, which tolerates a missing hub. The jobs share the idle switch and a record of the
 * last step that found frame 0 hidden. LoadImages must run before the buttons have a size to
 * place.
 */
#include "scene/mode_jobs.h"

#include <algorithm>
#include <typeinfo>

#include "app/input.h"
#include "app/settings.h"
#include "base/archive.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/job_list.h"
#include "graphics/as_script.h"
#include "graphics/display_group.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"
#include "scene/widget_input.h"
#include "sound/music.h"

namespace {

constexpr int32_t kButtonDepth = 1;

// Every core call below tests this result, so without a hub requests are dropped and questions are
// answered with false.
gCore* HubCore() { return gEngineHub != nullptr ? gEngineHub->GetCore() : nullptr; }

// Every job asks for the documents on every pass: the exact class is recognised without the
// cost of a cast search.
gDoc* HubDocs() {
  // The null test must come first, because typeid on a dereferenced null pointer throws. A class
  // derived from gDoc misses the exact comparison and is still accepted by the dynamic_cast.
  TDocumentSetBase* docs = gEngineHub != nullptr ? gEngineHub->GetDoc() : nullptr;
  if (docs == nullptr) return nullptr;
  if (typeid(*docs) == typeid(gDoc)) return static_cast<gDoc*>(docs);
  return dynamic_cast<gDoc*>(docs);
}

// The order is that of the states array in SetupButton and of the four image arguments it passes
// on. For the stem "txauto" the second file is "txauto_on.as".
const char* const kStateSuffixes[4] = {"", "_on", "_disable", "_over"};

// Common to all jobs here. When false, neither the shared probe nor IdleStep reports idle, so each
// Process runs in full.
bool gIdleSteps = true;

// TextOffDwarf watches its bool Hidden as a byte.
static_assert(sizeof(bool) == 1);

// The walk step (TJobList::CurrentWalkStep) of the last idle step and its host: the next job
// stepped in the same walk with the same host finds frame 0 as that step found it.
struct {
  // Step 0 means "not inside a walk" and is never recorded by IdleStep.
  uint64_t step = 0;
  const void* host = nullptr;  // TModeJobHost::Frame0Key
} gFrame0HiddenAt;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TModeJobHost: the engine through the hub

TSettings* TModeJobHost::GetSettings() {
  // Without settings in the hub, one static default set is used; changes made to it last for the
  // rest of the run.
  if (gEngineHub != nullptr && gEngineHub->GetSettings() != nullptr) return gEngineHub->GetSettings();
  static TSettings defaults;
  return &defaults;
}

// The buttons follow frame 0 whatever frame the script has made current.
gDocFrame* TModeJobHost::GetFrame0() {
  gDoc* docs = HubDocs();
  return docs != nullptr ? docs->GetFrame(0) : nullptr;
}

gDocFrame* TModeJobHost::GetLog() {
  gDoc* docs = HubDocs();
  return docs != nullptr ? docs->GetLogFrame() : nullptr;
}

bool TModeJobHost::IsSuspendedByOther(int32_t reason) {
  gCore* core = HubCore();
  return core != nullptr && core->IsSuspendedByOther(reason);
}

void TModeJobHost::Suspend(int32_t reason) {
  if (gCore* core = HubCore()) core->Suspend(reason);
}

void TModeJobHost::Resume(int32_t reason) {
  if (gCore* core = HubCore()) core->Resume(reason);
}

bool TModeJobHost::IsSkipBlocked() {
  gCore* core = HubCore();
  return core != nullptr && core->IsSkipBlocked();
}

bool TModeJobHost::IsLogShown() {
  gDoc* docs = HubDocs();
  return docs != nullptr && docs->IsLogShown();
}

void TModeJobHost::ShowLog() {
  if (gDoc* docs = HubDocs()) docs->ShowLog();
}

void TModeJobHost::HideLog() {
  if (gDoc* docs = HubDocs()) docs->HideLog();
}

bool TModeJobHost::ScrollLog(int32_t lines) {
  gDoc* docs = HubDocs();
  return docs != nullptr && docs->ScrollLog(lines);
}

void TModeJobHost::SetTextVisible(bool visible) {
  if (gDoc* docs = HubDocs()) docs->SetTextVisible(visible);
}

void TModeJobHost::InvalidateScene() {
  if (gEngineHub != nullptr && gEngineHub->GetGraphic() != nullptr) {
    gEngineHub->GetGraphic()->Invalidate();
  }
}

TWidgetInput TModeJobHost::GetWidgetInput() {
  // The empty input has no releases, so nothing is triggered by it.
  if (gEngineHub == nullptr || gEngineHub->GetInput() == nullptr) return {};
  return WidgetInputOf(*gEngineHub->GetInput());
}

uint32_t TModeJobHost::GetHeldButtons() {
  if (gEngineHub == nullptr || gEngineHub->GetInput() == nullptr) return 0;
  return gEngineHub->GetInput()->Held();
}

bool TModeJobHost::IsFullScreen() { return gEngineHub != nullptr && gEngineHub->IsFullScreen(); }

TSize TModeJobHost::GetSceneSize() {
  // Falls back to the screen's size, so alignment and pointer tests still have an area to work
  // with.
  if (gEngineHub != nullptr && gEngineHub->GetGraphic() != nullptr) {
    return gEngineHub->GetGraphic()->GetSize();
  }
  return CurrentScreenSize();
}

void TModeJobHost::PlayVoice(const std::string& name) {
  // The lookup goes from hub to sound to channel, and the first missing link ends the call
  // quietly.
  gMusic* sound = gEngineHub != nullptr ? gEngineHub->GetSound() : nullptr;
  gSe* voice = sound != nullptr ? sound->GetSeChannel(gMusic::kVoiceChannel) : nullptr;
  if (voice == nullptr) return;
  // A voice that cannot be had leaves the channel silent.
  if (voice->SetName(name, true)) voice->Play(false);
}

TModeJobHost* TModeJobHost::Default() {
  static TModeJobHost host;
  host.framesFromHub_ = true;
  return &host;
}

// ---------------------------------------------------------------------------------------------
// TMessageButtonJob

TMessageButtonJob::TMessageButtonJob(TModeJobHost* host)
    : host_(host != nullptr ? host : TModeJobHost::Default()) {
  // The shared probe is a lambda without captures, so it gets the job as an argument; the
  // static_cast holds because this constructor installs it only on its own class. idleProbe_
  // points into this object, so a job must stay at the address where it was built.
  ResetJob();
  idle_.Shared = [](Dwarf& job) {
    return gIdleSteps && static_cast<TMessageButtonJob&>(job).Frame0Hidden();
  };
  idle_.SharedKey = host_->Frame0Key();
  idleProbe_ = &idle_;
}

void TMessageButtonJob::ResetJob() {
  thread_ = nullptr;
  holdsThread_ = needsStart_ = paused_ = finished_ = autoDelete_ = false;
}

// Loads up to four state images and sizes the button to the largest width and the largest height
// among them: 40 x 20 and 44 x 18 give 44 x 20. If none loads, the size is 0 x 0. The images
// pointer must have four elements behind it, and the id is what OnButton receives later.
void TMessageButtonJob::SetupButton(TImageButton& button, AnisObjEx* images,
                                    const std::string& stem, int32_t id) {
  const std::string folder = host_->GetSystemFolder();
  int32_t width = 0;
  int32_t height = 0;
  // A state whose script did not load is left out: the button shows its normal image instead.
  std::array<TDisplayObject*, 4> states{};
  for (size_t k = 0; k < states.size(); ++k) {
    AnisObjEx& image = images[k];
    if (!image.LoadScript(JoinEngineName(folder, stem + kStateSuffixes[k] + ".as"))) continue;
    states[k] = &image;
    const TSize size = image.GetSize();
    width = std::max(width, size.cx);
    height = std::max(height, size.cy);
  }
  button.SetupWithImages4(nullptr, this, id, kButtonDepth, 0, 0, width, height, states[0],
                          states[1], states[2], states[3]);
  button.SetHitMode(1);
  // Starts hidden; Process decides when it appears.
  button.SetVisible(false);
}

TPoint TMessageButtonJob::AlignBox(int32_t align, TSize size, const TRect& area) {
  TPoint at{};
  if (const TDisplayObject* screen = host_->GetScreenArea(); screen != nullptr) {
    AlignBoxInRect(*screen, &at, align, size.cx, size.cy, area);
  } else {
    // Without a screen object, a temporary rectangle of the scene's size takes its place, so both
    // branches use the same alignment routine.
    TFillRect whole;
    const TSize s = host_->GetSceneSize();
    whole.SetSize(s.cx, s.cy);
    AlignBoxInRect(whole, &at, align, size.cx, size.cy, area);
  }
  return at;
}

void TMessageButtonJob::SetShown(TImageButton& button, bool shown) {
  // An unchanged state causes no redraw. Otherwise the invalidation happens while the button is
  // visible: before the flag is cleared when hiding, and after it is set when showing.
  if (button.IsVisible() == shown) return;
  if (!shown) button.Invalidate();
  button.SetVisible(shown);
  if (shown) button.Invalidate();
}

void TMessageButtonJob::MoveButton(TImageButton& button, TPoint to) {
  const bool visible = button.IsVisible();
  // Both the old and the new place have to be redrawn, hence one call on each side of the move. A
  // hidden button moves without any redraw.
  if (visible) button.Invalidate();
  button.SetPos(to.x, to.y);
  if (visible) button.Invalidate();
}

// Applies visibility, optionally feeds the input, then queues the button for drawing. Polling can
// call OnButton of this same job, which is why visibility is tested again before the button is
// added to the layer.
void TMessageButtonJob::ShowButton(TImageButton& button, bool shown, bool poll) {
  SetShown(button, shown);
  if (!shown) return;
  if (poll) button.UpdateFromInput(host_->GetWidgetInput());
  // The handler may have hidden it.
  if (!button.IsVisible()) return;
  if (auto* layer = host_->GetCursorLayer()) layer->push_back(&button);
}

TRect TMessageButtonJob::Frame0Area() {
  gDocFrame* frame = host_->GetFrame0();
  return frame != nullptr ? frame->Area : TRect{};
}

int32_t TMessageButtonJob::Frame0Blend() {
  gDocFrame* frame = host_->GetFrame0();
  // This is the effective blend, whereas Frame0Hidden and CanHide test the frame's own Blend.
  // Without a frame it is 0, which makes ButtonsOff true.
  return frame != nullptr ? frame->GetEffectiveBlend() : 0;
}

bool TMessageButtonJob::ButtonsOff() {
  // Counts a suspension for any reason, unlike TextOffDwarf, which has to go on working during the
  // suspension it caused itself.
  return host_->IsSuspended() || Frame0Blend() == 0 || host_->IsLogShown();
}

// The callers hide their buttons first, so no visible button is left using an emptied image.
void TMessageButtonJob::RewindAll(std::span<AnisObjEx> images) {
  for (AnisObjEx& image : images) {
    image.Unload();
    image.ClearProgram();
  }
}

bool TMessageButtonJob::Frame0Hidden() {
  const gDocFrame* frame = host_->GetFrame0();
  return frame == nullptr || frame->Blend == 0;
}

bool TMessageButtonJob::IdleStep() {
  // The tests run from cheap to costly: a shown button, then the watched bytes, then the job's
  // extra condition, and frame 0 last. A true result means the caller may skip its whole pass.
  if (!gIdleSteps || shownCount_ != 0) return false;
  for (size_t i = 0; i < idle_.ZeroCount; ++i) {
    if (*idle_.Zero[i] != 0) return false;
  }
  if (idle_.More != nullptr && !idle_.More(*this)) return false;
  const uint64_t step = TJobList::CurrentWalkStep();
  // If step 7 found frame 0 hidden, step 8 with the same host trusts that and records 8. A job
  // that was not idle at step 9 records nothing, so step 10 looks at the frame again, since that
  // job could have changed it.
  const bool known =
      step != 0 && gFrame0HiddenAt.step + 1 == step && gFrame0HiddenAt.host == host_->Frame0Key();
  if (!known && !Frame0Hidden()) return false;
  if (step != 0) gFrame0HiddenAt = {step, host_->Frame0Key()};
  return true;
}

void TMessageButtonJob::SetIdleSteps(bool on) { gIdleSteps = on; }

void TMessageButtonJob::WatchButtons(std::span<TImageButton> buttons) {
  for (TImageButton& button : buttons) WatchButton(button);
}

// ---------------------------------------------------------------------------------------------
// TModeSwitchJob

TModeSwitchJob::TModeSwitchJob(TModeJobHost* host, const char* stem, const char* section)
    : TMessageButtonJob(host), stem_(stem), section_(section) {
  // Lets IdleStep notice a shown button, so a pass that still has to hide one is not skipped.
  WatchButtons(buttons_);
}

void TModeSwitchJob::LoadImages() {
  // Button 0 switches the mode on and uses images 0 to 3; button 1 switches it off and uses images
  // 4 to 7, from the stem with "_stop". Reset comes last and leaves both hidden with the default
  // placement.
  SetupButton(buttons_[0], &images_[0], stem_, 0);
  SetupButton(buttons_[1], &images_[4], std::string(stem_) + "_stop", 1);
  Reset();
}

void TModeSwitchJob::RewindImages() {
  HideButtons();
  RewindAll(images_);
}

void TModeSwitchJob::Reset() {
  ResetJob();
  placement_ = {};
  HideButtons();
}

void TModeSwitchJob::SetPlacement(int32_t align, int32_t x, int32_t y) {
  placement_ = {align, x, y};
  PlaceButtons();
}

void TModeSwitchJob::PlaceButtons() {
  // The place is computed from frame 0's area at this moment, on SetPlacement and after loading.
  // An aligned position (600, 440) with offsets -10 and 4 gives (590, 444).
  const TRect area = Frame0Area();
  for (TImageButton& button : buttons_) {
    const TPoint at = AlignBox(placement_.Align, button.GetSize(), area);
    MoveButton(button, {at.x + placement_.X, at.y + placement_.Y});
  }
}

void TModeSwitchJob::HideButtons() {
  for (TImageButton& button : buttons_) SetShown(button, false);
}

void TModeSwitchJob::ShowFor(bool on, bool enabled) {
  // With the mode on, index 1, the stop button, is shown and index 0 is hidden first. The enabled
  // state is set before polling so that this pass already obeys it. A click during polling changes
  // the setting, and the buttons swap on the next pass.
  const size_t shown = on ? 1 : 0;
  const bool any = placement_.Align != BoxAlignNone;
  ShowButton(buttons_[1 - shown], false, false);
  if (any) buttons_[shown].SetEnabled(enabled);
  ShowButton(buttons_[shown], any, true);
}

void TModeSwitchJob::Serialize(TArchive* archive) {
  Dwarf::Serialize(archive);
  TArchiveSection section(archive, section_);
  archive->SerializeCompactInt("Align", &placement_.Align);
  archive->SerializeIntAsInt16("X", &placement_.X);
  archive->SerializeIntAsInt16("Y", &placement_.Y);
  // Only alignment and offsets are in this section, so the pixel positions must be derived again
  // after loading. Whether the mode is on is kept in the settings.
  if (archive->IsLoading()) PlaceButtons();
}

// ---------------------------------------------------------------------------------------------
// TextAutoDwarf

TextAutoDwarf::TextAutoDwarf(TModeJobHost* host) : TModeSwitchJob(host, "txauto", "TextAutoDwarf") {}

bool TextAutoDwarf::Process() {
  // A true return here only means there is nothing to do in this pass; the later paths return the
  // same value.
  if (IdleStep()) return true;
  if (ButtonsOff()) {
    HideButtons();
    return true;
  }
  ShowFor(host_->GetSettings()->Status.AutoText, true);
  return true;
}

void TextAutoDwarf::OnButton(int32_t id, int32_t code, int32_t) {
  // The input is reset after a left click on either button, so the click is not used a second
  // time; other button events leave it alone.
  if (code != WidgetLeftClick) return;
  if (id == 0) host_->GetSettings()->Status.AutoText = true;
  if (id == 1) host_->GetSettings()->Status.AutoText = false;
  host_->ResetInput();
}

// ---------------------------------------------------------------------------------------------
// TextSkipDwarf

TextSkipDwarf::TextSkipDwarf(TModeJobHost* host) : TModeSwitchJob(host, "txskip", "TextSkipDwarf") {}

void TextSkipDwarf::Reset() {
  TModeSwitchJob::Reset();
  StopPending = false;
}

bool TextSkipDwarf::Process() {
  // Idle or off, a pending skip stop waits for the buttons to come back.
  if (IdleStep()) return true;
  if (ButtonsOff()) {
    HideButtons();
    return true;
  }
  TSettings* settings = host_->GetSettings();
  if (StopPending) {
    // Skipping is forced off on every pass while the stop is pending, so a key still held down
    // cannot keep it running. Once no advance key is held, the flag clears, and the following pass
    // shows the start button again.
    settings->Status.SkipMessage = false;
    if ((host_->GetHeldButtons() & host_->GetAdvanceKeys()) == 0) {
      // The key is up again: its release is swallowed.
      StopPending = false;
      host_->ResetInput();
    }
    host_->RequestRedraw();
    HideButtons();
    return true;
  }
  // A blocked skip disables whichever of the two buttons is showing, without hiding it.
  ShowFor(settings->Status.SkipMessage, !host_->IsSkipBlocked());
  return true;
}

// Arms the stop and tells whether it was armed already: while skipping is on, the first call
// returns false and a second one before the next active pass returns true. With skipping off it
// returns false and arms nothing.
bool TextSkipDwarf::TakeSkipStart() {
  if (!host_->GetSettings()->Status.SkipMessage) return false;
  const bool before = StopPending;
  StopPending = true;
  return before;
}

void TextSkipDwarf::OnButton(int32_t id, int32_t code, int32_t) {
  if (code != WidgetLeftClick) return;
  if (id == 0) host_->GetSettings()->Status.SkipMessage = true;
  if (id == 1) host_->GetSettings()->Status.SkipMessage = false;
  host_->ResetInput();
}

// ---------------------------------------------------------------------------------------------
// TextOffDwarf

TextOffDwarf::TextOffDwarf(TModeJobHost* host) : TMessageButtonJob(host) {
  // Idle only while it has not hidden the window itself.
  WatchButton(button_);
  // Reading the bool as uint8_t is allowed because that is a character type, and false is byte 0.
  // A window hidden by this job therefore keeps the job from idling, since it must wait for the
  // event that brings the window back.
  idle_.WatchZero(*reinterpret_cast<const uint8_t*>(&Hidden));
}

void TextOffDwarf::LoadImages() {
  SetupButton(button_, images_.data(), "txoff", 0);
  Reset();
}

void TextOffDwarf::RewindImages() {
  SetShown(button_, false);
  RewindAll(images_);
}

void TextOffDwarf::Reset() {
  ResetJob();
  placement_ = {};
  SetShown(button_, false);
  // Only the flag is cleared; text visibility and the suspension are restored by ShowWindow, not
  // here.
  Hidden = false;
  Reason = ReasonKey;
}

void TextOffDwarf::SetPlacement(int32_t align, int32_t x, int32_t y) {
  placement_ = {align, x, y};
  PlaceButton();
}

void TextOffDwarf::PlaceButton() {
  const TPoint at = AlignBox(placement_.Align, button_.GetSize(), Frame0Area());
  MoveButton(button_, {at.x + placement_.X, at.y + placement_.Y});
}

bool TextOffDwarf::CanHide() {
  gDocFrame* frame = host_->GetFrame0();
  // The exact opposite of Frame0Hidden, so an idle job is one that has nothing to hide.
  return frame != nullptr && frame->Blend != 0;
}

void TextOffDwarf::HideWindow() {
  // Together with the Hidden test in ShowWindow, this keeps Suspend and Resume paired: a
  // suspension is requested only when the window is really hidden, and is lifted once.
  if (!CanHide()) return;
  Hidden = true;
  host_->SetTextVisible(false);
  host_->Suspend(SuspendTextOff);
  host_->InvalidateScene();
}

void TextOffDwarf::ShowWindow() {
  if (!Hidden) return;
  Hidden = false;
  host_->SetTextVisible(true);
  host_->Resume(SuspendTextOff);
  host_->InvalidateScene();
}

void TextOffDwarf::OnButton(int32_t id, int32_t code, int32_t) {
  if (code != WidgetLeftClick || id != 0) return;
  HideWindow();
  // Set after HideWindow, also when that did nothing; Process reads Reason only while Hidden is
  // true.
  Reason = ReasonKey;
  host_->ResetInput();
}

bool TextOffDwarf::PointerInside() {
  const TPoint p = host_->GetWidgetInput().Cursor;
  const TSize size = host_->GetSceneSize();
  // The right and bottom edges are exclusive: in an 800 x 600 scene (799, 599) is inside and (800,
  // 599) is outside.
  return p.x >= 0 && p.y >= 0 && p.x < size.cx && p.y < size.cy;
}

bool TextOffDwarf::Process() {
  // Idle: not hidden by this job, frame 0 hidden (nothing can hide it) and the button hidden, so
  // neither branch below changes anything.
  if (IdleStep()) return true;
  // Another job's suspension takes precedence: the button disappears, while Hidden and Reason are
  // kept for when it ends.
  if (host_->IsSuspendedByOther(SuspendTextOff)) {
    SetShown(button_, false);
    return true;
  }
  // One snapshot serves the whole pass, and hiding and showing are separate branches, so a single
  // key release cannot hide the window and bring it back at once.
  const TWidgetInput input = host_->GetWidgetInput();
  const int32_t bits = host_->GetSettings()->Status.TextOff;
  const int32_t height = host_->GetSceneSize().cy;
  const bool fullScreen = host_->IsFullScreen();
  if (!Hidden) {
    if (CanHide()) {
      // Bit 1 hides at the bottom row in full screen, bit 2 when the pointer leaves the window,
      // bit 4 on a hide key; 7 enables all three. With a height of 600, y = 599 hides and y = 598
      // brings the window back.
      if ((bits & 1) != 0 && fullScreen && input.Cursor.y >= height - 1) {
        HideWindow();
        Reason = ReasonBottomRow;
      } else if ((bits & 2) != 0 && !fullScreen && !PointerInside()) {
        HideWindow();
        Reason = ReasonOutside;
      } else if ((bits & 4) != 0 && (input.Released & host_->GetSettings()->HideKeys) != 0) {
        HideWindow();
        Reason = ReasonKey;
      } else if (button_.IsVisible()) {
        // Polled only when no other trigger fired, and here rather than in ShowButton below, which
        // is called with poll false so that one click is not handled twice.
        button_.UpdateFromInput(input);
      }
    }
  } else {
    bool back = false;
    if (Reason == ReasonKey) {
      // After a key or button hid the window, any release brings it back, not just a hide key.
      back = input.Released != 0;
    } else if (fullScreen) {
      // Tests the present screen mode, not the stored reason, so switching modes while hidden also
      // switches the rule for coming back.
      back = input.Cursor.y < height - 1;
    } else {
      back = PointerInside();
    }
    if (back) {
      ShowWindow();
      host_->ResetInput();
      // Frame 0's area may have changed while the window was hidden, so the place is computed
      // again.
      PlaceButton();
    }
  }
  // Evaluated after the branches above, so a window hidden in this pass loses its button in the
  // same pass.
  const bool shown = !Hidden && CanHide() && Frame0Blend() > 0 && placement_.Align != BoxAlignNone;
  ShowButton(button_, shown, false);
  return true;
}

void TextOffDwarf::Serialize(TArchive* archive) {
  Dwarf::Serialize(archive);
  TArchiveSection section(archive, "TextOffDwarf");
  archive->SerializeCompactInt("Align", &placement_.Align);
  archive->SerializeIntAsInt16("X", &placement_.X);
  archive->SerializeIntAsInt16("Y", &placement_.Y);
  // Hidden and Reason are not in this section; after loading only the button's place is worked out
  // again.
  if (archive->IsLoading()) PlaceButton();
}
