/*
 * Runs the front end of the game as a state machine of pages and steps: Update picks the method
 * for the current page, which advances its step and hands its sprites to the screen's menu layer.
 * The pages shown here time themselves with one stopwatch and the game's fader, and the menus
 * share one hovered item fed by both keys and mouse. A page hands over with SetPage, sometimes
 * calling the next page's method in the same frame. The screen ends itself once a story task is
 * added from a save or from the character select, so callers must return straight after that.
 */
#include "game/title_screen.h"

#include <algorithm>
#include <cstdio>

#include "app/input.h"
#include "app/settings.h"
#include "base/sjis.h"
#include "engine/core.h"
#include "engine/memory.h"
#include "engine/variable_map.h"
#include "game/game.h"
#include "game/story_scene.h"
#include "game/title_files.h"
#include "graphics/display_object.h"
#include "graphics/screen.h"
#include "graphics/screen_fader.h"
#include "sound/music.h"

namespace tf = title_files;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// The fader's layer: the top one.
constexpr int32_t kTopLayer = -1;

// Title menu positions.
constexpr int32_t kMenuFrameX = 182, kMenuFrameY = 55;
// The title menu and the extras menu both use this column, with rows 59 pixels apart, so item i of
// one lies exactly where item i of the other does.
constexpr int32_t kMenuItemX = 304;
constexpr int32_t kMenuItemY[5] = {217, 276, 335, 394, 453};
// Title set positions.
constexpr TPoint kTitlePos[6] = {{0, 0}, {0, 0}, {0, 0}, {113, 65}, {238, 154}, {134, 167}};
// The positions run from right to left: character 0 has the largest x (455) and character 2 stands
// at the left edge. The arrow keys of the character select depend on this order.
constexpr TPoint kCharacterPos[3] = {{455, 108}, {273, 108}, {0, 108}};

// The parameter is a reference to an array of exactly five pairs, so a table of another size does
// not compile. Row 2, for example, becomes its two names at (304, 335).
std::vector<TItemImages::Spec> MenuSpecs(const char* const (&names)[5][2]) {
  std::vector<TItemImages::Spec> specs;
  for (int32_t i = 0; i < 5; ++i) {
    specs.push_back({names[i][0], names[i][1], kMenuItemX, kMenuItemY[i]});
  }
  return specs;
}

}  // namespace

// ---- TStopwatch ----

void TStopwatch::Start() { StartTime = gTaskManager != nullptr ? gTaskManager->GetTime() : 0; }

// Start samples GetTime while this reads GetFrameTime, so the difference is negative when the
// frame's time was taken before the start. It then counts as 0, which keeps the fades and reveals
// from running backwards. Without a task manager the result is 0 as well.
int32_t TStopwatch::Elapsed() const {
  if (gTaskManager == nullptr) return 0;
  const auto elapsed = static_cast<int32_t>(gTaskManager->GetFrameTime() - StartTime);
  return std::max(elapsed, 0);
}

int32_t TStopwatch::ElapsedMax(int32_t limit) const { return std::min(Elapsed(), limit); }

// Maps the elapsed time linearly onto 0..range and stays at range afterwards. Scale(500, 255)
// gives 250 * 255 / 500 = 127 halfway and 255 from 500 on. A duration of 0 or less counts as
// already finished, which also avoids the division by zero; the product is formed in 64 bits so
// that long times cannot overflow.
int32_t TStopwatch::Scale(int32_t duration, int32_t range) const {
  if (duration <= 0) return range;
  const int64_t scaled = int64_t{Elapsed()} * range / duration;
  return static_cast<int32_t>(std::min<int64_t>(scaled, range));
}

// ---- TItemImages ----

void TItemImages::Load(TImageCache& cache, const std::vector<Spec>& items) {
  // Each item takes two neighbouring entries, the normal picture at 2 * i and the lit one at 2 * i
  // + 1; Normal and Lit rely on this order. The entries borrow their characters from the strings
  // in items, so the table must not be used after the call. The null name ends the table.
  std::vector<TImageEntry> table;
  table.reserve(items.size() * 2 + 1);
  for (const Spec& item : items) {
    table.push_back({item.normal.c_str(), item.x, item.y});
    table.push_back({item.lit.c_str(), item.x, item.y});
  }
  table.push_back({nullptr, 0, 0});
  set_.LoadEntries(table.data(), cache);
}

// An index outside the items gives null instead of an error, so callers may pass the hover value
// -1, meaning no item.
TNamedSprite* TItemImages::Normal(int32_t i) {
  if (i < 0 || i >= Count()) return nullptr;
  return &set_.Members[static_cast<size_t>(i) * 2];
}

TNamedSprite* TItemImages::Lit(int32_t i) {
  if (i < 0 || i >= Count()) return nullptr;
  return &set_.Members[static_cast<size_t>(i) * 2 + 1];
}

// The test uses the bounds of the normal picture, even while the lit one is drawn. Right and
// bottom are excluded, so two items that touch cannot both contain the same point. An item whose
// picture is absent can't be hit.
bool TItemImages::Contains(int32_t i, TPoint point) {
  TNamedSprite* sprite = Normal(i);
  if (sprite == nullptr || sprite->GetImage() == nullptr) return false;
  const TRect r = sprite->GetBounds();
  return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
}

void TItemImages::Draw(TScreen& screen, int32_t layer, int32_t i, bool lit) {
  TNamedSprite* sprite = lit ? Lit(i) : Normal(i);
  if (sprite != nullptr) screen.AddChildAt(layer, sprite);
}

// ---- TTitleScreen: common ----

TTitleScreen::TTitleScreen(int32_t page) : TTask(page) {
  // The five caches are separate so that ClearExtrasCaches can drop one page's pictures and keep
  // another's; all of them look up names relative to the same folder.
  for (TImageCache* cache :
       {&titleCache_, &scenarioCache_, &replayCache_, &galleryCache_, &musicCache_}) {
    cache->SetDirectory(tf::kImageFolder);
  }
}

TTitleScreen::~TTitleScreen() = default;

bool TTitleScreen::OnStart() {
  black_.Setup(kWidth, kHeight, kBlack, 255);
  white_.Setup(kWidth, kHeight, kWhite, 255);
  gCore* core = TheGame() != nullptr ? TheGame()->GetEngine()->GetCore() : nullptr;
  saveExists_ = core != nullptr && core->AnySaveExists();
  return true;
}

void TTitleScreen::OnEnd() { TTask::OnEnd(); }

void TTitleScreen::Update() {
  if (TheGame() == nullptr) return;
  // Must be stored before the dispatch, because ReleasedKey compares it with the current page.
  // Extras item 4 calls MenuPage in the same frame, and title item 4 lies at the same place:
  // without this check, one click could leave the extras and at once open the quit question.
  updatePage_ = GetPage();
  switch (GetPage()) {
    case kPageLogos: LogoPage(); break;
    case kPageTitle: TitlePage(); break;
    case kPageMenu: MenuPage(); break;
    case kPageExtras: ExtrasPage(); break;
    case kPageCharacter: CharacterSelectPage(); break;
    case kPageScenario: ExtraScenarioPage(); break;
    case kPageReplay: SceneReplayPage(); break;
    case kPageGallery: GalleryPage(); break;
    case kPageMusic: MusicRoomPage(); break;
    default: break;
  }
}

bool TTitleScreen::ReleasedKey(uint32_t button) const {
  // A page entered in this frame from another does not see the release that led to it.
  if (GetPage() != updatePage_) return false;
  return (TheGame()->GetInput().Released() & button) != 0;
}

bool TTitleScreen::Decided() const { return ReleasedKey(BtnDecide | BtnMouse1); }

bool TTitleScreen::Cancelled() const { return ReleasedKey(BtnCancel | BtnMouse2); }

// Called when a menu becomes active with nothing hovered. It makes MouseActive true for the next
// hover test, so an item under a resting mouse lights up without the player having to move it.
void TTitleScreen::PointerMoved() {
  TInputManager& input = TheGame()->GetInput();
  input.PrevCursorPos = TPoint{-1, -1};
  input.Moved = true;
}

bool TTitleScreen::MouseActive() const {
  TInputManager& input = TheGame()->GetInput();
  return input.MouseActive() || input.Moved;
}

TPoint TTitleScreen::Pointer() const { return TheGame()->GetInput().CursorPos; }

// Only starts the fade. The pages go on to a waiting step and poll FaderIdle there before they
// change page or start a story.
void TTitleScreen::FadeOut(int32_t duration, uint32_t colour) {
  TScreenFader& fader = TheGame()->GetFader();
  fader.SetSelection(0);
  fader.FadeOut(duration, colour, kTopLayer);
}

void TTitleScreen::FadeIn(int32_t duration) {
  TScreenFader& fader = TheGame()->GetFader();
  fader.SetSelection(0);
  fader.FadeIn(duration, kTopLayer);
}

// The leading :: is needed: inside the class the plain name means this method and hides the fader
// state of the same name.
bool TTitleScreen::FaderIdle() const { return TheGame()->GetFader().GetState() == ::FaderIdle; }

void TTitleScreen::FullRedraw() { Screen().Invalidate(); }

TScreen& TTitleScreen::Screen() { return TheGame()->GetScreen(); }

void TTitleScreen::StopMusic() {
  if (gMusic* music = TheGame()->GetEngine()->GetSound()) music->GetBgm()->Stop();
}

// The old track is stopped before the new one is opened, so a file that fails to open leaves
// silence, not the previous music.
void TTitleScreen::PlayMusic(const std::string& name) {
  gMusic* music = TheGame()->GetEngine()->GetSound();
  if (music == nullptr) return;
  gBgm* bgm = music->GetBgm();
  bgm->Stop();
  if (bgm->Open(name)) bgm->Play(true);
}

bool TTitleScreen::MusicPlaying() {
  gMusic* music = TheGame()->GetEngine()->GetSound();
  return music != nullptr && music->IsBgmPlaying();
}

// Looks for an integer declaration first and a boolean one second, using the Shift-JIS form of the
// name. The first declaration found decides: when the element lies outside it the answer is 0, and
// the other type is not tried. A declaration with no array size counts as one element, so only
// element 0 can be read from it.
int32_t TTitleScreen::ReadFlag(const char* name, int32_t element) const {
  gMemory* memory = TheGame()->GetEngine()->GetMemory();
  if (memory == nullptr) return 0;
  const std::string sjis = Utf8ToSjisString(name);
  for (int32_t type : {ValueInt, ValueBool}) {
    const TVarDecl* decl = memory->FindDecl(type, sjis);
    if (decl == nullptr) continue;
    // A map that declares fewer elements than the screens ask for: the rest count as 0, and
    // nothing outside the declaration is read.
    const int32_t size = decl->ArraySize > 0 ? decl->ArraySize : 1;
    if (element < 0 || element >= size) return 0;
    const int32_t index = decl->Index + element;
    return type == ValueInt ? memory->GetInt(decl->Area, index)
                            : (memory->GetBool(decl->Area, index) ? 1 : 0);
  }
  return 0;
}

// Here i counts within items, while the result and the argument of enabled are page item numbers,
// itemOffset + i. An idle mouse leaves the hover chosen by the keys alone. An active one overrides
// it, giving the first enabled item under the pointer, or -1 when there is none.
int32_t TTitleScreen::MouseHover(TItemImages& items, int32_t first, int32_t count, int32_t hover,
                                 int32_t itemOffset,
                                 const std::function<bool(int32_t)>& enabled) {
  if (!MouseActive()) return hover;
  const TPoint p = Pointer();
  for (int32_t i = first; i < first + count; ++i) {
    if (enabled(itemOffset + i) && items.Contains(i, p)) return itemOffset + i;
  }
  return -1;
}

void TTitleScreen::SetHover(int32_t hover, bool redraw) {
  if (hover == hover_) return;
  hover_ = hover;
  if (redraw) FullRedraw();
}

// False means that the menu task is absent or that it refused the request; callers need a fallback
// for both. The first argument 0 names the title screen as the opener.
bool TTitleScreen::OpenSystemMenu(int32_t type) {
  auto* menu = dynamic_cast<TSystemMenuLink*>(TheGame()->FindTask(TaskSystemMenu));
  return menu != nullptr && menu->OpenFrom(0, type);
}

bool TTitleScreen::SystemMenuBusy() {
  auto* menu = dynamic_cast<TSystemMenuLink*>(TheGame()->FindTask(TaskSystemMenu));
  return menu != nullptr && !menu->IsIdle();
}

bool TTitleScreen::LoadNewestSave() {
  gCore* core = TheGame()->GetEngine()->GetCore();
  TSettings* settings = TheGame()->GetEngine()->GetSettings();
  if (core == nullptr || settings == nullptr) return false;
  core->ReadSaveHeaders();
  int32_t newest = -1;
  uint32_t newestTime = 0;
  for (int32_t slot = 0; slot < settings->RecordMax; ++slot) {
    // Slots without a readable header have no file name.
    const TSaveRecord record = core->GetSaveHeader(slot);
    if (record.FileName.empty()) continue;
    // The test for newest < 0 lets the first readable slot in even if its time is 0. Only a
    // strictly later time replaces it, so with equal times in slots 3 and 7, slot 3 is loaded.
    if (newest < 0 || record.Time > newestTime) {
      newest = slot;
      newestTime = record.Time;
    }
  }
  if (newest < 0) return false;
  StopMusic();
  // release() gives up the pointer's ownership to the task list. After Terminate the caller must
  // leave its page at once, which is what the result true tells it.
  TheGame()->AddTask(TaskStory, TStoryScene::CreateForSave(newest).release(), 0);
  Terminate();
  return true;
}

// Unlike LoadNewestSave this does not end the title screen, which stays alive while the story
// runs; WaitForStory tells when it is over.
void TTitleScreen::StartStory(const std::string& script) {
  TheGame()->AddTask(TaskStory, TStoryScene::CreateForLabel(script, nullptr).release(), 0);
}

// Does not block: it is true for as long as the story task exists, and is meant to be asked once
// per frame.
bool TTitleScreen::WaitForStory() { return TheGame()->FindTask(TaskStory) != nullptr; }

// Frees the pictures of every extras page except keep, a page number; -1 frees them all. In each
// block the sprites go before the cache that owns their images, so that none is left pointing at a
// freed image.
void TTitleScreen::ClearExtrasCaches(int32_t keep) {
  // The sprites showing these images go with them.
  if (keep != kPageScenario) {
    cards_.Clear();
    scenarioCache_.Clear();
  }
  if (keep != kPageReplay) {
    tabs_.Clear();
    scenes_.Clear();
    placeholder_ = TNamedSprite();
    replayCache_.Clear();
  }
  if (keep != kPageGallery) {
    thumbnails_.Clear();
    // The placeholder is shared by the replay and the gallery, so it has to survive here when the
    // replay page is the one kept.
    if (keep != kPageReplay) placeholder_ = TNamedSprite();
    digits_.Image = nullptr;
    pictureSprite_ = TNamedSprite();
    picture_ = nullptr;
    galleryCache_.Clear();
  }
  if (keep != kPageMusic) {
    tracks_.Clear();
    musicCache_.Clear();
  }
  // The background and the buttons are common to several extras pages, so they are dropped only
  // for a keep below those page numbers, such as -1.
  if (keep < kPageScenario) {
    background_ = TNamedSprite();
    buttons_.Clear();
  }
}

// ---- page 0: logos ----

void TTitleScreen::DrawLogos() {
  TScreen& screen = Screen();
  screen.AddChildAt(kMenuLayer, &black_);
  screen.AddChildAt(kMenuLayer, &white_);
  for (TNamedSprite& logo : logos_.Members) screen.AddChildAt(kMenuLayer, &logo);
}

void TTitleScreen::LogoPage() {
  const int32_t step = GetStep();
  // A decide skips the rest of the logos from the fade-in onwards. It is tested before the switch,
  // which reads the step again, so the old step does not run once more and start a second fade.
  if (step >= 11 && step <= 19 && Decided()) {
    FadeOut(100, kWhite);
    SetStep(20, 0);
  }
  switch (GetStep()) {
    case 0:
      black_.SetAlpha(255);
      white_.SetAlpha(0);
      FullRedraw();
      [[fallthrough]];
    case 1: {
      static const TImageEntry kLogos[] = {{tf::kLogo0, AlignCenter, AlignCenter},
                                           {tf::kLogo1, AlignCenter, AlignCenter},
                                           {nullptr, 0, 0}};
      logos_.LoadEntries(kLogos, titleCache_);
      SetStep(10, 0);
      break;
    }
    case 10:
      // The size check guards the fixed indices 0 and 1. The second logo starts fully transparent
      // above the first, ready for the cross-fade in step 13.
      if (logos_.Members.size() == 2) {
        logos_.Members[0].SetBlend(255);
        logos_.Members[1].SetBlend(0);
      }
      FadeIn(1000);
      FullRedraw();
      SetStep(11, 0);
      break;
    case 11:
      if (FaderIdle()) {
        stopwatch_.Start();
        SetStep(12, 0);
      }
      break;
    case 12:
      if (stopwatch_.Elapsed() >= 500) {
        stopwatch_.Start();
        SetStep(13, 0);
      }
      break;
    case 13: {
      // One value drives both the white backdrop and the second logo, so the black page turns
      // white exactly as the logo appears: at 250 both stand at 127.
      const int32_t a = stopwatch_.Scale(500, 255);
      white_.SetAlpha(a);
      if (logos_.Members.size() == 2) logos_.Members[1].SetBlend(a);
      FullRedraw();
      if (a >= 255) {
        stopwatch_.Start();
        SetStep(14, 0);
      }
      break;
    }
    case 14:
      if (stopwatch_.Elapsed() >= 2000) {
        FadeOut(200, kWhite);
        FullRedraw();
        SetStep(20, 0);
      }
      break;
    case 20:
      // Changing page only after the fade has finished hides the switch of pictures behind the
      // white. The return leaves the logos out of this last frame.
      if (FaderIdle()) {
        SetPage(kPageTitle, 0);
        return;
      }
      break;
    default: break;
  }
  DrawLogos();
}

// ---- page 1: the title picture ----

void TTitleScreen::DrawTitle(int32_t first, int32_t last) {
  // Both ends are included, and the range is cut to the pictures loaded. Hidden members are
  // skipped, which is how one of the alternative backgrounds is chosen.
  for (int32_t i = first; i <= last && i < static_cast<int32_t>(title_.Members.size()); ++i) {
    TNamedSprite& item = title_.Members[static_cast<size_t>(i)];
    if (item.IsVisible()) Screen().AddChildAt(kMenuLayer, &item);
  }
}

void TTitleScreen::TitlePage() {
  // A decide during the reveal goes straight to step 20, which is handled below the switch in this
  // same frame.
  if (GetStep() == 10 && Decided()) SetStep(20, 0);
  switch (GetStep()) {
    case 0: {
      std::vector<TImageEntry> table;
      for (int32_t i = 0; i < 6; ++i) table.push_back({tf::kTitle[i], kTitlePos[i].x, kTitlePos[i].y});
      table.push_back({nullptr, 0, 0});
      title_.LoadEntries(table.data(), titleCache_);
      frame_.Load(titleCache_, {{tf::kMenuFrame, tf::kMenuFrame, kMenuFrameX, kMenuFrameY}});
      titleMenu_.Load(titleCache_, MenuSpecs(tf::kTitleMenuItems));
      extrasMenu_.Load(titleCache_, MenuSpecs(tf::kExtrasMenuItems));
      // The extras pages load their pictures again when entered, so coming to the title is the
      // point where all of them can be released.
      ClearExtrasCaches(-1);
      cleared_ = ReadFlag(tf::kClearVar, 0) != 0;
      title_.Members[0].SetVisible(!cleared_);
      title_.Members[1].SetVisible(false);
      title_.Members[2].SetVisible(cleared_);
      // Empty source rectangles keep parts 4 and 5 unseen during the fade-in, until step 10 widens
      // them.
      title_.Members[4].SetSrcRect(TRect{0, 0, 0, 0});
      title_.Members[5].SetSrcRect(TRect{0, 0, 0, 0});
      if (cleared_) PlayMusic(tf::kTitleMusic);
      SetStep(1, 0);
      FullRedraw();
      break;
    }
    case 1:
      FadeIn(300);
      FullRedraw();
      SetStep(2, 0);
      break;
    case 2:
      if (FaderIdle()) {
        stopwatch_.Start();
        SetStep(10, 0);
      }
      break;
    case 10: {
      const int32_t elapsed = stopwatch_.Elapsed();
      for (int32_t i : {4, 5}) {
        TNamedSprite& item = title_.Members[static_cast<size_t>(i)];
        const TArgbImage* image = item.GetImage();
        if (image == nullptr) continue;
        // Part 4 is uncovered from 0 to 800, part 5 from 600 to 1600, so they overlap for a while.
        // With pictures 200 wide, at 700 part 4 shows 200 * 700 / 800 = 175 columns and part 5
        // shows 200 * 100 / 1000 = 20.
        const int64_t w = i == 4 ? int64_t{image->Width} * std::min(elapsed, 800) / 800
                                 : int64_t{image->Width} * std::max(std::min(elapsed, 1600) - 600, 0) / 1000;
        item.SetSrcRect(TRect{0, 0, static_cast<int32_t>(w), image->Height});
      }
      FullRedraw();
      if (std::max(std::min(elapsed, 1600) - 600, 0) >= 1000) SetStep(11, 0);
      break;
    }
    case 11:
      if (Decided()) SetStep(20, 0);
      break;
    default: break;
  }
  if (GetStep() == 20) {
    // A reveal that was cut short leaves both parts clipped, so they are set back to full size
    // before the menu shows them.
    title_.Members[4].ResetSrcRect();
    title_.Members[5].ResetSrcRect();
    SetPage(kPageMenu, 0);
  }
  DrawTitle(0, 5);
}

// ---- page 2: the title menu ----

bool TTitleScreen::MenuItemEnabled(int32_t item) const {
  // Item 1, the load page, needs a save, and item 3, the extras, needs a cleared character. Keys,
  // mouse and drawing all ask this method, so a disabled item is neither shown nor selectable.
  if (item == 1) return saveExists_;
  if (item == 3) return characterCleared_;
  return item >= 0 && item < 5;
}

int32_t TTitleScreen::MoveMenuHover(bool (TTitleScreen::*enabled)(int32_t) const,
                                    int32_t hover) {
  int32_t h = hover;
  if (ReleasedKey(BtnUp)) {
    for (int32_t tries = 0; tries < 5; ++tries) {
      // Adding 4 modulo 5 is one step up with wrap-around; from no hover, Up starts at the last
      // item and Down at the first. Disabled items are stepped over: without a save, Down from 0
      // tries 1 and lands on 2. The limit of five tries ends the loop even if no item is enabled.
      h = h < 0 ? 4 : (h + 4) % 5;
      if ((this->*enabled)(h)) break;
    }
  }
  if (ReleasedKey(BtnDown)) {
    for (int32_t tries = 0; tries < 5; ++tries) {
      h = h < 0 ? 0 : (h + 1) % 5;
      if ((this->*enabled)(h)) break;
    }
  }
  return h;
}

void TTitleScreen::DrawMenu(TItemImages& items, bool (TTitleScreen::*enabled)(int32_t) const) {
  frame_.Draw(Screen(), kMenuLayer, 0, false);
  for (int32_t i = 0; i < items.Count(); ++i) {
    if ((this->*enabled)(i)) items.Draw(Screen(), kMenuLayer, i, i == hover_);
  }
}

// The switches follow one another so that a step set in one can be carried out by a later one in
// the same frame: a decide on the load item runs 10, 11, 40 and, if the menu opens, 41 in a single
// call. Steps 41 and 51 wait for the system menu to close and then return to step 0, which reads
// the saves and flags afresh.
void TTitleScreen::MenuPage() {
  switch (GetStep()) {
    case 0:
      // Back from the system menu: its load or options page may have changed both.
      if (gCore* core = TheGame()->GetEngine()->GetCore()) saveExists_ = core->AnySaveExists();
      for (int32_t i : {3, 4}) title_.Members[static_cast<size_t>(i)].ResetSrcRect();
      characterCleared_ = false;
      for (int32_t c = 0; c < 3; ++c) {
        if (ReadFlag(tf::kCharacterClearVar, c) != 0) characterCleared_ = true;
      }
      cleared_ = ReadFlag(tf::kClearVar, 0) != 0;
      title_.Members[0].SetVisible(false);
      title_.Members[1].SetVisible(!cleared_);
      title_.Members[2].SetVisible(cleared_);
      // Asking first keeps the music running without a restart when the player comes back from the
      // system menu.
      if (cleared_ && !MusicPlaying()) PlayMusic(tf::kTitleMusic);
      hover_ = -1;
      PointerMoved();
      FullRedraw();
      SetStep(10, 0);
      [[fallthrough]];
    case 10: {
      const int32_t old = hover_;
      int32_t h = MoveMenuHover(&TTitleScreen::MenuItemEnabled, hover_);
      h = MouseHover(titleMenu_, 0, 5, h, 0, [this](int32_t i) { return MenuItemEnabled(i); });
      if (h != old) {
        // Only the pictures of the old and the new item are marked for redrawing, not the whole
        // screen. Either number may be -1, for which Lit and Normal give null.
        for (int32_t i : {old, h}) {
          if (TNamedSprite* lit = titleMenu_.Lit(i)) lit->Invalidate();
          if (TNamedSprite* normal = titleMenu_.Normal(i)) normal->Invalidate();
        }
        hover_ = h;
      }
      if (Decided() && hover_ >= 0) SetStep(11, 0);
      break;
    }
    default: break;
  }
  switch (GetStep()) {
    case 11:
      switch (hover_) {
        case 0: SetStep(30, 0); break;
        case 1: requestedMenu_ = 2; SetStep(40, 0); break;
        case 2: requestedMenu_ = 0; SetStep(40, 0); break;
        case 3: SetStep(60, 0); break;
        case 4: SetStep(50, 0); break;
        default: SetStep(10, 0); break;
      }
      if (GetStep() == 40 || GetStep() == 50) break;
      if (GetStep() == 60) {
        SetPage(kPageExtras, 0);
        ExtrasPage();
        return;
      }
      break;
    case 30:
      FadeOut(300, kWhite);
      FullRedraw();
      SetStep(31, 0);
      break;
    case 31:
      FullRedraw();
      // The character page is run at once, so its step 0 loads the pictures and starts the fade-in
      // in the frame where the fade-out is found finished.
      if (FaderIdle()) {
        StopMusic();
        SetPage(kPageCharacter, 0);
        CharacterSelectPage();
        return;
      }
      break;
    default: break;
  }
  switch (GetStep()) {
    case 40:
      // If the load page can't be opened, the newest save is loaded directly. When that fails too,
      // step 0 brings the menu back instead of leaving the page stuck.
      if (OpenSystemMenu(requestedMenu_)) {
        SetStep(41, 0);
      } else if (requestedMenu_ == 2 && LoadNewestSave()) {
        return;
      } else {
        SetStep(0, 0);
      }
      break;
    case 50:
      SetStep(OpenSystemMenu(5) ? 51 : 0, 0);
      break;
    default: break;
  }
  switch (GetStep()) {
    case 41:
    case 51:
      if (!SystemMenuBusy()) SetStep(0, 0);
      break;
    default: break;
  }
  DrawTitle(1, 5);
  DrawMenu(titleMenu_, &TTitleScreen::MenuItemEnabled);
}

// ---- page 3: the extras menu ----

void TTitleScreen::ExtrasPage() {
  switch (GetStep()) {
    case 0:
      hover_ = -1;
      PointerMoved();
      FullRedraw();
      SetStep(10, 0);
      [[fallthrough]];
    case 10: {
      int32_t h = MoveMenuHover(&TTitleScreen::ExtrasItemEnabled, hover_);
      h = MouseHover(extrasMenu_, 0, 5, h, 0, [](int32_t) { return true; });
      SetHover(h, true);
      if (Decided() && hover_ >= 0) SetStep(11, 0);
      break;
    }
    default: break;
  }
  if (GetStep() == 11) {
    // Each entry is the step that starts the fade for that item, and the step after it waits for
    // the fader: 30 and 31 lead to the scenarios, 60 and 61 to the replay, 70 and 71 to the
    // gallery, 80 and 81 to the music room. Item 4 goes back to the title menu without a fade.
    static constexpr int32_t kNext[5] = {30, 60, 70, 80, -1};
    if (hover_ == 4) {
      SetPage(kPageMenu, 0);
      MenuPage();
      return;
    }
    SetStep(hover_ >= 0 && hover_ < 4 ? kNext[hover_] : 10, 0);
  }
  const int32_t step = GetStep();
  if (step == 30 || step == 60 || step == 70 || step == 80) {
    FadeOut(300, kWhite);
    SetStep(step + 1, 0);
  }
  const int32_t wait = GetStep();
  if (wait == 31 || wait == 61 || wait == 71 || wait == 81) {
    if (FaderIdle()) {
      StopMusic();
      SetPage(wait == 31 ? kPageScenario : wait == 61 ? kPageReplay
                                         : wait == 71 ? kPageGallery : kPageMusic, 0);
      return;
    }
  }
  DrawTitle(1, 2);
  frame_.Draw(Screen(), kMenuLayer, 0, false);
  DrawTitle(3, 5);
  for (int32_t i = 0; i < extrasMenu_.Count(); ++i) {
    extrasMenu_.Draw(Screen(), kMenuLayer, i, i == hover_);
  }
}

// ---- page 4: the character select ----

void TTitleScreen::CharacterSelectPage() {
  switch (GetStep()) {
    case 0: {
      selectBackground_.LoadPos(tf::kSelectBackground, 0, 0, titleCache_);
      std::vector<TItemImages::Spec> specs;
      for (int32_t c = 0; c < 3; ++c) {
        specs.push_back({tf::kSelectCharacters[c][0], tf::kSelectCharacters[c][1],
                         kCharacterPos[c].x, kCharacterPos[c].y});
      }
      characters_.Load(titleCache_, specs);
      hover_ = -1;
      FullRedraw();
      FadeIn(300);
      SetStep(1, 0);
      break;
    }
    case 1:
      // Input is ignored until the fade-in has finished. The pointer is then made to count as
      // moved, so a character already under it lights up.
      if (!FaderIdle()) break;
      PointerMoved();
      FullRedraw();
      SetStep(10, 0);
      [[fallthrough]];
    case 10: {
      int32_t h = hover_;
      // Since character 0 stands furthest right, Left raises the number and Right lowers it,
      // adding 2 modulo 3 as one step down. From no hover, Left picks the rightmost character and
      // Right the leftmost.
      if (ReleasedKey(BtnLeft)) h = h < 0 ? 0 : (h + 1) % 3;
      if (ReleasedKey(BtnRight)) h = h < 0 ? 2 : (h + 2) % 3;
      h = MouseHover(characters_, 0, 3, h, 0, [](int32_t) { return true; });
      SetHover(h, true);
      if (Decided() && hover_ >= 0) {
        SetStep(30, 0);
      } else if (Cancelled()) {
        // The music was stopped on the way here; step 0 of the menu starts it again if the game
        // has been cleared.
        SetPage(kPageMenu, 0);
        MenuPage();
        return;
      }
      break;
    }
    default: break;
  }
  switch (GetStep()) {
    case 30:
      FadeOut(300, kWhite);
      FullRedraw();
      SetStep(31, 0);
      break;
    case 31:
      FullRedraw();
      // The story is created only once the screen is fully white, and the return keeps this screen
      // from adding its sprites again after it has ended itself.
      if (FaderIdle()) {
        // The hover is one of the three characters here; "$selchar" gets exactly that.
        const int32_t character = std::clamp(hover_, 0, 2);
        TheGame()->AddTask(TaskStory,
                           TStoryScene::CreateForCharacter(tf::kMainScript, character).release(),
                           0);
        Terminate();
        return;
      }
      break;
    default: break;
  }
  Screen().AddChildAt(kMenuLayer, &selectBackground_);
  for (int32_t c = 0; c < characters_.Count(); ++c) {
    characters_.Draw(Screen(), kMenuLayer, c, c == hover_);
  }
}
