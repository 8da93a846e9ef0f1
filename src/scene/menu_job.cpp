/*
 * Runs the choice menu as a job. Begin takes the thread and the list of choices and copies the
 * current look into the text items, Start lays them out, and Process then turns input into a
 * selection, a selection into a choice, and adds the pictures to a draw list. Decide hands the
 * result to the thread or the select value, and Finish lets go of the list. Widget clicks arrive
 * through OnButton, which only notes the choice for Process to act on. Engine access goes through
 * TMenuHost, whose hub-based methods give neutral answers when there is no hub.
 */
#include "scene/menu_job.h"

#include <utility>

#include "app/input.h"
#include "app/settings.h"
#include "base/archive.h"
#include "base/helpers.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/thread.h"
#include "engine/thread_host.h"
#include "graphics/display_group.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "scene/doc_frame.h"
#include "scene/effect.h"
#include "scene/graphic_host.h"
#include "scene/widget_input.h"
#include "sound/music.h"
#include "sound/sound_buffer.h"
#include "sound/sound_channel.h"

namespace {

TSettings* HubSettings() { return gEngineHub != nullptr ? gEngineHub->GetSettings() : nullptr; }
gCore* HubCore() { return gEngineHub != nullptr ? gEngineHub->GetCore() : nullptr; }

// One index picks the colours, panel and image of a look. kAlways exists only for panels and
// images: there are three texts per item, so it must not index Texts.
enum : size_t { kSelected = 0, kNormal = 1, kPressed = 2, kAlways = 3 };

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMenuHost: the engine through the hub

TWidgetInput TMenuHost::GetWidgetInput() {
  const TInputManager* input = gEngineHub != nullptr ? gEngineHub->GetInput() : nullptr;
  return input != nullptr ? WidgetInputOf(*input) : TWidgetInput{};
}

std::string TMenuHost::GetDefaultFace() {
  const TSettings* settings = HubSettings();
  return settings != nullptr ? settings->Status.Font : std::string();
}

bool TMenuHost::IsTextBold() {
  const TSettings* settings = HubSettings();
  return settings != nullptr && settings->Status.TextBold;
}

// The sign of the depth picks the owner of the layer: 2 is layer 2 of the scene, -3 is layer 3 of
// the screen. Null means there is nowhere to draw, and AddDrawItems then adds nothing.
std::vector<TDisplayObject*>* TMenuHost::GetDrawList(int32_t depth) {
  if (gEngineHub == nullptr) return nullptr;
  if (depth >= 0) {
    TSceneGraphicsBase* graphic = gEngineHub->GetGraphic();
    return graphic != nullptr ? graphic->GetLayer(depth) : nullptr;
  }
  TScreen* screen = gEngineHub->GetScreen();
  // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
  if (screen == nullptr || depth == INT32_MIN) return nullptr;
  return screen->GetLayer(-depth);
}

const TDisplayObject* TMenuHost::GetSceneArea() {
  return gEngineHub != nullptr ? gEngineHub->GetGraphic() : nullptr;
}

void TMenuHost::SetSelect(int32_t value) {
  if (gCore* core = HubCore()) core->SetSelect(value);
}

void TMenuHost::SetMenuSkipBlock(bool on) {
  if (gCore* core = HubCore()) core->SetSkipBlock(SkipBlockMenu, on);
}

std::unique_ptr<TDisplayObject> TMenuHost::LoadGraphic(const std::string& name) {
  return TGraphicHost::Installed()->LoadGraphic(name);
}

void TMenuHost::ScriptWarning(int32_t code, const std::string& name) {
  if (gEngineHub != nullptr) gEngineHub->ScriptWarning(code, name);
}

std::string TMenuHost::GetHoverSoundName() {
  const TSettings* settings = HubSettings();
  return settings != nullptr ? settings->SeOn : std::string();
}

std::string TMenuHost::GetDecideSoundName() {
  const TSettings* settings = HubSettings();
  return settings != nullptr ? settings->SeDecide : std::string();
}

std::unique_ptr<TSoundBuffer> TMenuHost::CreateSound(const std::string& name, int32_t voices) {
  return CreateSoundByName(name, voices);
}

bool TMenuHost::IsEffectMuted() {
  gMusic* music = gEngineHub != nullptr ? gEngineHub->GetSound() : nullptr;
  // With no sound engine the effects count as muted, so PlaySound stops before it touches a
  // buffer.
  return music == nullptr || music->IsMuted(SndSe);
}

int32_t TMenuHost::GetEffectVolume() {
  gMusic* music = gEngineHub != nullptr ? gEngineHub->GetSound() : nullptr;
  return music != nullptr ? music->GetVolume(SndSe) : 255;
}

// The static host is built at the first call and lives to the end of the program, so a job made
// with a null host can keep the bare pointer.
TMenuHost* TMenuHost::Default() {
  static TMenuHost host;
  return &host;
}

// ---------------------------------------------------------------------------------------------
// MenuDwarf

MenuDwarf::MenuDwarf(TMenuHost* host) : host_(host != nullptr ? host : TMenuHost::Default()) {
  Reset();
}

MenuDwarf::~MenuDwarf() = default;

// Goes back to a finished job with no menu and a default look. The two sounds stay loaded; Unload
// drops them too.
void MenuDwarf::Reset() {
  thread_ = nullptr;
  holdsThread_ = needsStart_ = paused_ = autoDelete_ = false;
  finished_ = true;
  menu_ = nullptr;
  InputOn = false;
  Selection = Chosen = -1;
  look_ = Look{};
  for (ImageDef& images : StateImages) images.Clear();
  BackImages.Clear();
  font_.DeleteFont();
}

void MenuDwarf::Unload() {
  Reset();
  HoverSound.reset();
  DecideSound.reset();
}

void MenuDwarf::LoadSounds() {
  const std::string hover = host_->GetHoverSoundName();
  const std::string decide = host_->GetDecideSoundName();
  // An empty name releases the sound loaded before, and PlaySound takes the null pointer as
  // silence.
  HoverSound = hover.empty() ? nullptr : host_->CreateSound(hover, kSoundVoices);
  DecideSound = decide.empty() ? nullptr : host_->CreateSound(decide, kSoundVoices);
}

void MenuDwarf::PlaySound(TSoundBuffer* sound) {
  if (sound == nullptr || host_->IsEffectMuted()) return;
  // The volume is fetched at each play, so a changed setting is heard from the next sound on.
  sound->SetVolume(LevelToAttenuation(host_->GetEffectVolume()), -1);
  sound->Play(false, -1);
}

void MenuDwarf::PlayHoverSound() { PlaySound(HoverSound.get()); }

void MenuDwarf::PlayDecideSound() { PlaySound(DecideSound.get()); }

// ---- settings ----

void MenuDwarf::SetAttr(uint32_t bit, bool on) {
  // Only the given bit changes: attributes 5 with bit 4 switched off become 1, and the other
  // styles stay.
  const auto attr = static_cast<uint32_t>(look_.TextAttr);
  look_.TextAttr = static_cast<int32_t>(on ? attr | bit : attr & ~bit);
}

void MenuDwarf::SetMenuPlacement(int32_t align, int32_t x, int32_t y) {
  look_.MenuAlign = align;
  look_.MenuX = x;
  look_.MenuY = y;
}

void MenuDwarf::SetTextPlacement(int32_t align, int32_t x, int32_t y) {
  look_.TextAlign = align;
  look_.TextX = x;
  look_.TextY = y;
}

// Both values are percentages of the text size. Begin turns them into ItemW and ItemH, so a change
// made while a menu is shown counts from the next Begin.
void MenuDwarf::SetItemSize(int32_t width, int32_t height) {
  look_.Width = width;
  look_.Height = height;
}

void MenuDwarf::SetTextColors(int32_t look, uint32_t colour, uint32_t edge) {
  if (look < 0 || look > 2) return;
  look_.TextCol[static_cast<size_t>(look)] = colour;
  look_.TextBkCol[static_cast<size_t>(look)] = edge;
}

void MenuDwarf::SetPanel(int32_t panel, uint32_t colour, int32_t blend) {
  if (panel < 0 || panel > 3) return;
  look_.PanelColor[static_cast<size_t>(panel)] = colour;
  look_.PanelBlend[static_cast<size_t>(panel)] = blend;
}

// Panels go back to opaque black at blend 0, and the images of all four looks go with them.
void MenuDwarf::ClearPanels() {
  look_.PanelColor.fill(0xFF000000);
  look_.PanelBlend.fill(0);
  for (ImageDef& images : StateImages) images.Clear();
}

std::unique_ptr<TDisplayObject> MenuDwarf::LoadImage(const std::string& file, int32_t blend) {
  std::unique_ptr<TDisplayObject> image = host_->LoadGraphic(file);
  if (!image) {
    host_->ScriptWarning(WarnSprImage, file);
    return nullptr;
  }
  // Only objects with a blend level of their own take the script's value; other kinds are returned
  // as they were loaded.
  if (auto* sub = dynamic_cast<TSubBlendObject*>(image.get())) sub->SetBlend(blend);
  return image;
}

void MenuDwarf::AddStateImage(int32_t look, const std::string& file, int32_t align, int32_t x,
                              int32_t y, int32_t blend) {
  // The empty name is caught before loading, so it adds nothing and raises no warning.
  if (look < 0 || look > 3 || file.empty()) return;
  if (auto image = LoadImage(file, blend)) {
    StateImages[static_cast<size_t>(look)].Add(align, x, y, std::move(image));
  }
}

void MenuDwarf::AddBackImage(const std::string& file, int32_t align, int32_t x, int32_t y,
                             int32_t blend) {
  if (file.empty()) return;
  if (auto image = LoadImage(file, blend)) BackImages.Add(align, x, y, std::move(image));
}

// ---- running ----

void MenuDwarf::ApplyFont() {
  uint32_t style = static_cast<uint32_t>(look_.TextAttr);
  // The bold setting is mixed into the font's style only. look_.TextAttr keeps what the script
  // asked for, and that is what gets saved.
  if (host_->IsTextBold()) style |= FontBoldExtra;
  font_.Style = style;
  // The script's face goes before the default one. If both are empty, font_ keeps the face name it
  // already has.
  const std::string face = !look_.Font.empty() ? look_.Font : host_->GetDefaultFace();
  if (!face.empty()) font_.FaceName = face;
  font_.Height = look_.TextSize;
  font_.NeedsCreate = false;
  font_.CreateFont();
}

// Flags decide input and holding separately: 0 gives input and holds the thread, 1 gives input
// without holding it, and 2 or 3 show the menu with neither. A null list is allowed; the first
// Process that is not suspended then finishes the job.
void MenuDwarf::Begin(Thread* thread, Menu* menu, int32_t landing, int32_t flags) {
  thread_ = thread;
  InputOn = (flags & 2) == 0;
  menu_ = menu;
  finished_ = false;
  needsStart_ = true;
  holdsThread_ = (flags & 3) == 0;
  Selection = menu != nullptr ? menu->GetDefault() : -1;
  Chosen = -1;
  LandingNo = landing;
  // Layer changes that wait for the script go on while the menu is shown.
  ReleaseHeldGraphicJobs(TGraphicHost::Installed()->GetJobList());
  // Comes before BuildLooks, which hands font_ to every text.
  ApplyFont();
  // The product is formed in 64 bits so that large script values cannot overflow before the
  // division: size 24 and width 1050 give 25200 / 100 = 252. Fractions are cut off, so 25 and 150
  // give 37.
  ItemW = static_cast<int32_t>(static_cast<int64_t>(look_.TextSize) * look_.Width / 100);
  ItemH = static_cast<int32_t>(static_cast<int64_t>(look_.TextSize) * look_.Height / 100);
  BuildLooks();
  host_->SetMenuSkipBlock(true);
}

void MenuDwarf::BuildLooks() {
  if (menu_ == nullptr) return;
  for (int32_t i = 0; i < menu_->GetCount(); ++i) {
    MenuUnit& unit = *menu_->GetItem(i);
    // Drops the look of an earlier run first. Items that are not texts keep a null TextItem, which
    // the other methods test for.
    unit.TextItem.reset();
    if (!IsMenuTextType(unit.Type)) continue;
    auto look = std::make_unique<MenuTextLook>();
    for (size_t k = 0; k < 3; ++k) {
      TTextSprite& text = look->Texts[k];
      text.SetFont(&font_);
      text.SetText(unit.Text);
      text.SetColors(look_.TextCol[k], look_.TextBkCol[k]);
      text.SetBlend(look_.TextBlend[k]);
    }
    for (size_t k = 0; k < 4; ++k) {
      look->Panels[k].Setup(ItemW, ItemH, look_.PanelColor[k], look_.PanelBlend[k]);
      // Every item needs its own copy, because LayoutItems places the images against that item's
      // rectangle and one shared set could lie in only one row.
      look->Images[k].CopyFrom(StateImages[k]);
    }
    unit.TextItem = std::move(look);
  }
}

bool MenuDwarf::Start() {
  LayoutItems();
  host_->SetIdleRender(false);
  host_->ResetInput();
  return true;
}

void MenuDwarf::LayoutItems() {
  if (menu_ == nullptr) return;
  // Stands in for the scene when there is none. It is declared outside the branch because area
  // points to it until the end of the method.
  TFillRect screenArea;
  const TDisplayObject* area = host_->GetSceneArea();
  if (area == nullptr) {
    const TSize s = CurrentScreenSize();
    screenArea.SetSize(s.cx, s.cy);
    area = &screenArea;
  }
  const TSize sceneSize = area->GetSize();
  const TRect scene{0, 0, sceneSize.cx, sceneSize.cy};

  // Only text items take up rows. Image items stay where their pictures were put when they were
  // loaded.
  int64_t n = 0;
  for (int32_t i = 0; i < menu_->GetCount(); ++i) n += IsMenuTextType(menu_->GetItem(i)->Type);
  const int64_t w = ItemW;
  const int64_t h = ItemH;
  const int64_t g = static_cast<int64_t>(look_.TextSize) * look_.Gap / 100;
  // There is one gap fewer than rows: three rows of 30 with a gap of 10 make 10 x 2 + 3 x 30 =
  // 110. Without text items the height is 0 and not minus one gap.
  const auto blockH = static_cast<int32_t>(n > 0 ? g * (n - 1) + n * h : 0);
  TPoint at{};
  AlignBoxInRect(*area, &at, look_.MenuAlign, static_cast<int32_t>(w), blockH, scene);
  // The script's offset is added after the alignment. The additions wrap, since plain signed
  // overflow would be undefined.
  const int32_t x = WrapAdd32(at.x, look_.MenuX);
  const int32_t y = WrapAdd32(at.y, look_.MenuY);
  // The back images lie against the block as a whole, unlike the state images, which are placed
  // row by row.
  BackImages.Place(*area, TRect{x, y, WrapAdd32(x, static_cast<int32_t>(w)), WrapAdd32(y, blockH)});

  int64_t k = 0;
  for (int32_t i = 0; i < menu_->GetCount(); ++i) {
    MenuUnit& unit = *menu_->GetItem(i);
    TWidget& widget = *unit.Widget;
    if (IsMenuSpriteType(unit.Type)) {
      TRect bounds{};
      bool any = false;
      // The clickable area is the box around all the pictures of the item. The first bounds are
      // taken as they are, so the zero rectangle it starts from has no part in the union; an item
      // without pictures gets an empty area.
      for (TDisplayObject* sprite : unit.Sprite) {
        if (sprite == nullptr) continue;
        const TRect b = sprite->GetBounds();
        if (!any) {
          bounds = b;
        } else {
          TRect joined{};
          UnionRect(&joined, bounds, b);
          bounds = joined;
        }
        any = true;
      }
      // The item's index is given as the widget's id and is what OnButton uses to find the item
      // again.
      widget.Setup(nullptr, this, i, 1, bounds.left, bounds.top, bounds.right - bounds.left,
                   bounds.bottom - bounds.top);
      widget.SetVisible(true);
    } else if (IsMenuTextType(unit.Type) && unit.TextItem) {
      // k counts text rows only, so an image item between two texts leaves no hole. With y 100,
      // height 30 and gap 10 the rows start at 100, 140 and 180.
      const auto top = static_cast<int32_t>(y + (h + g) * k);
      const TRect rect{x, top, static_cast<int32_t>(x + w), static_cast<int32_t>(top + h)};
      ++k;
      widget.Setup(nullptr, this, i, 1, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top);
      widget.SetVisible(InputOn);
      MenuTextLook& look = *unit.TextItem;
      for (TTextSprite& text : look.Texts) {
        // Rendering comes before GetSize, because the alignment needs the size of the text as
        // drawn. Each of the three texts is aligned by its own size.
        text.Render();
        const TSize size = text.GetSize();
        TPoint p{};
        AlignBoxInRect(*area, &p, look_.TextAlign, size.cx, size.cy, rect);
        text.SetPos(WrapAdd32(p.x, look_.TextX), WrapAdd32(p.y, look_.TextY));
      }
      for (TFillRect& panel : look.Panels) {
        panel.SetSize(rect.right - rect.left, rect.bottom - rect.top);
        panel.SetPos(rect.left, rect.top);
      }
      for (ImageDef& images : look.Images) images.Place(*area, rect);
    } else {
      // Cancel items have nothing to show or click; they are reached through the cancel button in
      // Process.
      widget.SetVisible(false);
    }
  }
  InvalidateItems();
}

// Marks the pictures of every look and not just the current one, since the selection may already
// have changed when this is called.
void MenuDwarf::InvalidateItems() {
  if (menu_ == nullptr) return;
  BackImages.Invalidate();
  for (int32_t i = 0; i < menu_->GetCount(); ++i) {
    MenuUnit& unit = *menu_->GetItem(i);
    for (TDisplayObject* sprite : unit.Sprite) {
      if (sprite != nullptr) sprite->Invalidate();
    }
    if (unit.TextItem) {
      for (TTextSprite& text : unit.TextItem->Texts) text.Invalidate();
      for (TFillRect& panel : unit.TextItem->Panels) panel.Invalidate();
      for (ImageDef& images : unit.TextItem->Images) images.Invalidate();
    }
  }
  host_->RequestRedraw();
}

// Walks in the given direction, wraps at the ends and skips cancel items. With four items and the
// cancel item at 3, a step down from 2 lands on 0. A start outside the list is first moved just
// beyond one end, so from -1 a step down tries item 0 and a step up the last one. At most one full
// round is tried, which ends the loop when the list holds nothing but cancel items.
int32_t MenuDwarf::StepSelection(int32_t from, int32_t direction) const {
  const int32_t count = menu_ != nullptr ? menu_->GetCount() : 0;
  if (count == 0) return from;
  int32_t at = from;
  if (at < 0 || at >= count) at = direction > 0 ? -1 : count;
  for (int32_t tries = 0; tries < count; ++tries) {
    at += direction;
    if (at < 0) at = count - 1;
    if (at >= count) at = 0;
    if (menu_->GetItem(at)->Type != MenuCancelItem) return at;
  }
  // Nothing can be selected: the selection stays.
  return from;
}

bool MenuDwarf::Process() {
  if (host_->IsSuspended()) return true;
  if (menu_ == nullptr) {
    Finish();
    return true;
  }
  if (InputOn) {
    // Keys move the selection first and the mouse may then override it; comparing with the value
    // from before both plays at most one hover sound per step.
    const uint32_t released = host_->GetReleasedButtons();
    const int32_t before = Selection;
    if ((released & BtnUp) != 0) Selection = StepSelection(Selection, -1);
    if ((released & BtnDown) != 0) Selection = StepSelection(Selection, +1);
    const TWidgetInput input = host_->GetWidgetInput();
    for (int32_t i = 0; i < menu_->GetCount(); ++i) {
      TWidget& widget = *menu_->GetItem(i)->Widget;
      if (widget.IsVisible()) widget.UpdateFromInput(input);
    }
    // The pointer takes over only when it moved or its left button changed. A mouse lying still on
    // one item therefore leaves a selection made by keys alone. Over no item the selection becomes
    // -1, and where items overlap the later one wins.
    if (input.Moved || ((input.Pressed | input.Released) & BtnMouse1) != 0) {
      Selection = -1;
      for (int32_t i = 0; i < menu_->GetCount(); ++i) {
        const TWidget& widget = *menu_->GetItem(i)->Widget;
        if (widget.IsVisible() && widget.IsHover()) Selection = i;
      }
    }
    if (Selection != before) {
      if (Selection >= 0) PlayHoverSound();
      InvalidateItems();
    }
    // A click noted by OnButton goes before the buttons. Deciding needs a selected item, and
    // cancelling works only if the list has a cancel item.
    if (Chosen < 0) {
      if (Selection >= 0 && (released & (BtnMouse1 | BtnDecide)) != 0) {
        Chosen = Selection;
      } else if (menu_->GetCancel() >= 0 && (released & (BtnMouse2 | BtnCancel)) != 0) {
        Chosen = menu_->GetCancel();
      }
    }
    if (Chosen >= 0 && menu_->GetItem(Chosen) != nullptr) {
      Decide(Chosen);
      // Must leave here: Decide ends in Finish, which clears menu_, and AddDrawItems below reads
      // it without a test.
      return true;
    }
    Chosen = -1;
    host_->RequestRedraw();
  }
  AddDrawItems();
  return true;
}

void MenuDwarf::Decide(int32_t index) {
  const MenuUnit& unit = *menu_->GetItem(index);
  // Type and value are copied out first, so nothing after this point reads the item again.
  const int32_t type = unit.Type;
  const int32_t value = unit.Value;
  PlayDecideSound();
  if (gDocFrame* frame = host_->GetCurrentDocFrame()) frame->NewPage();
  if (type == MenuTextJump || type == MenuSpriteJump) {
    // For a jump or call the outcome is where the thread goes on, so the select value is just -1.
    // The remaining types, a cancel item among them, report their own value instead.
    host_->SetSelect(-1);
    if (thread_ != nullptr) thread_->Jump(value);
  } else if (type == MenuTextCall || type == MenuSpriteCall) {
    host_->SetSelect(-1);
    // LandingNo, kept since Begin, is passed as the place the call returns to.
    if (thread_ != nullptr) thread_->Call(value, LandingNo);
  } else {
    host_->SetSelect(value);
  }
  Finish();
}

void MenuDwarf::AddDrawItems() {
  // The list receives bare pointers to objects owned by the menu and its items, so these have to
  // stay alive until the list has been drawn.
  std::vector<TDisplayObject*>* list = host_->GetDrawList(look_.Depth);
  if (list == nullptr) return;
  BackImages.AddToDrawList(*list);
  for (int32_t i = 0; i < menu_->GetCount(); ++i) {
    MenuUnit& unit = *menu_->GetItem(i);
    // Being selected goes before being pressed: an item held down under the pointer shows the
    // pressed look only while it is not the selection.
    const size_t look = i == Selection                                     ? kSelected
                        : unit.Widget->IsLeftDown() && unit.Widget->IsHover() ? kPressed
                                                                              : kNormal;
    if (IsMenuSpriteType(unit.Type)) {
      if (unit.Sprite[kAlways] != nullptr) list->push_back(unit.Sprite[kAlways]);
      if (unit.Sprite[look] != nullptr) list->push_back(unit.Sprite[look]);
    } else if (IsMenuTextType(unit.Type) && unit.TextItem) {
      MenuTextLook& text = *unit.TextItem;
      // For each text item the images go in first, then the panels and last the text, with the
      // always-shown picture ahead of that of the current look.
      text.Images[kAlways].AddToDrawList(*list);
      text.Images[look].AddToDrawList(*list);
      list->push_back(&text.Panels[kAlways]);
      list->push_back(&text.Panels[look]);
      list->push_back(&text.Texts[look]);
    }
  }
}

// A click is only recorded here. Finishing the menu at this point would clear menu_ while Process
// may still be walking the widgets.
void MenuDwarf::OnButton(int32_t id, int32_t code, int32_t) {
  if (code == WidgetLeftClick) {
    if (InputOn && menu_ != nullptr && menu_->GetItem(id) != nullptr) Chosen = id;
    host_->ResetInput();
    InvalidateItems();
  } else if (code == WidgetHoverChanged || code == WidgetPressChanged) {
    InvalidateItems();
  }
}

// Also runs when there is no menu, as after a Begin with a null list.
void MenuDwarf::Finish() {
  holdsThread_ = false;
  finished_ = true;
  // Has to come before menu_ is cleared, because InvalidateItems returns at once without a menu
  // and the old pictures would not be marked for redrawing.
  InvalidateItems();
  if (menu_ != nullptr) {
    for (int32_t i = 0; i < menu_->GetCount(); ++i) menu_->GetItem(i)->Widget->SetVisible(false);
  }
  menu_ = nullptr;
  font_.DeleteFont();
  host_->SetMenuSkipBlock(false);
}

// Ends the menu with -1 as the result, without the decide sound, a new page or any jump of the
// thread.
void MenuDwarf::Cancel() {
  host_->SetSelect(-1);
  Finish();
}

// ---- saved form ----

void MenuDwarf::Serialize(TArchive* archive) {
  Dwarf::Serialize(archive);
  const bool loading = archive->IsLoading();
  // When saving, the copy holds the current values and is written out; when loading, the same
  // calls fill it. One list of fields thus serves both directions, and its order is the order of
  // the saved form.
  Look look = look_;
  std::array<ImageDef, 4> states;
  ImageDef back;
  {
    // While loading, everything is read into copies and the section ends (its closing tag
    // checked) before anything is replaced.
    TArchiveSection section(archive, "MenuDwarf");
    archive->SerializeIntAsInt16("Depth", &look.Depth);
    archive->SerializeIntAsInt16("MenuAlign", &look.MenuAlign);
    archive->SerializeIntAsInt16("MenuX", &look.MenuX);
    archive->SerializeIntAsInt16("MenuY", &look.MenuY);
    archive->SerializeIntAsInt16("Width", &look.Width);
    archive->SerializeIntAsInt16("Height", &look.Height);
    archive->SerializeIntAsInt16("Gap", &look.Gap);
    archive->SerializeIntAsInt16("TextAlign", &look.TextAlign);
    archive->SerializeIntAsInt16("TextX", &look.TextX);
    archive->SerializeIntAsInt16("TextY", &look.TextY);
    archive->SerializeString("Font", &look.Font);
    archive->SerializeInt32("TextAttr", &look.TextAttr);
    archive->SerializeIntAsInt16("TextSize", &look.TextSize);
    for (size_t k = 0; k < 3; ++k) {
      archive->SerializeColor("TextCol", &look.TextCol[k]);
      archive->SerializeColor("TextBkCol", &look.TextBkCol[k]);
      archive->SerializeIntAsInt16("TextBlend", &look.TextBlend[k]);
    }
    for (size_t k = 0; k < 4; ++k) {
      archive->SerializeColor("PanelColor", &look.PanelColor[k]);
      archive->SerializeIntAsInt16("PanelBlend", &look.PanelBlend[k]);
    }
    // Image lists are written straight from the members, while loaded ones go into the local lists
    // until the section has ended.
    if (!loading) {
      for (ImageDef& images : StateImages) images.Serialize(archive);
      BackImages.Serialize(archive);
    } else {
      for (ImageDef& images : states) images.Serialize(archive);
      back.Serialize(archive);
    }
  }
  if (!loading) return;
  look_ = look;
  StateImages = std::move(states);
  BackImages = std::move(back);
  // The font is not part of the saved form, so it is made again from the loaded face, size and
  // attributes.
  ApplyFont();
}
