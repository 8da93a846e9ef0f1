// The extras pages of the title screen: extra scenarios (5), scene replay (6), the gallery (7)
// and the music room (8).
#include <algorithm>
#include <cmath>

#include "app/input.h"
#include "base/sjis.h"
#include "engine/core.h"
#include "engine/img_disp_table.h"
#include "game/game.h"
#include "game/title_files.h"
#include "game/title_screen.h"
#include "graphics/screen.h"

namespace tf = title_files;

namespace {

// Both colours are opaque. StorySteps fades out to black before a story, MoveSteps fades out to
// white before another page.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kFade = 300;

// The shared buttons of pages 6..8: 0 scene replay, 1 gallery, 2 music room, 3 back, 4 quit.
constexpr TPoint kButtonPos[5] = {{314, 513}, {430, 513}, {524, 513}, {621, 513}, {621, 554}};
constexpr int32_t kButtonQuit = 4;

// Page 6: its items (0..2 tabs, 3..11 scenes, 12..18 nothing, 19..23 the buttons).
constexpr int32_t kReplayFirstScene = 3;
constexpr int32_t kReplayFirstButton = 19;
constexpr int32_t kReplayItems = 24;
// Page 7: 0..5 tabs, 6..21 thumbnails, 22..26 the buttons.
constexpr int32_t kGalleryFirstThumb = 6;
constexpr int32_t kGalleryFirstButton = 22;
constexpr int32_t kGalleryItems = 27;
// Page 8: 0..25 tracks, 26..30 the buttons.
constexpr int32_t kTracks = 26;
constexpr int32_t kMusicItems = 31;

// Four columns, 120 apart, and rows 95 apart, counted row by row: n = 5 is column 1 of row 1, at
// (414, 217).
constexpr TPoint GridPos(int32_t n) { return TPoint{294 + 120 * (n % 4), 122 + 95 * (n / 4)}; }

// The gallery's totals by (character, half) and thumbnail.
constexpr int32_t kGalleryTotals[6][16] = {
    {14, 7, 7, 28, 19, 1, 9, 5, 7, 14, 21, 3, 4, 3, 2, 1},
    {8, 17, 16, 12, 18, 19, 16, 20, 7, 14, 14, 10, 1, 2, 1, 1},
    {14, 2, 5, 13, 22, 6, 4, 1, 2, 9, 23, 1, 2, 4, 8, 1},
    {6, 25, 17, 38, 18, 45, 13, 9, 31, 19, 14, 18, 0, 0, 0, 0},
    {14, 5, 5, 4, 3, 3, 9, 5, 3, 3, 8, 6, 17, 19, 4, 1},
    {10, 14, 16, 20, 22, 7, 22, 7, 11, 20, 8, 15, 0, 0, 0, 0}};

// |cos(2 pi k / 256)| in 16.16 fixed point.
int32_t CosineMagnitude(int32_t k) {
  // Built once, at the first call, and kept for later ones.
  static const auto table = [] {
    std::array<int32_t, 256> t{};
    for (int32_t i = 0; i < 256; ++i) {
      t[static_cast<size_t>(i)] =
          static_cast<int32_t>(std::lround(65536.0 * std::cos(2.0 * M_PI * i / 256.0)));
    }
    return t;
  }();
  // The mask lets k be any integer. k = 0 gives 65536 (full width), 64 gives 0 and 128 gives 65536
  // again, which is one flip of a card.
  return std::abs(table[static_cast<size_t>(k & 255)]);
}

std::string Format(const char* pattern, std::initializer_list<long long> args) {
  return FormatEntryName(pattern, args);
}

// The three buttons that move to another page, by page: the step that starts the move.
int32_t ButtonStep(int32_t button, int32_t ownPage) {
  // Steps 40 and 50 are two slots whose meaning depends on the page, and MoveTarget must read them
  // the same way. From the gallery, button 0 gives 40 (replay) and button 2 gives 50 (music); from
  // the music room, button 1 gives 50 (gallery). A page's own button gives -1, for no move.
  switch (button) {
    case 0: return ownPage == TTitleScreen::kPageReplay ? -1 : 40;
    case 1:
      return ownPage == TTitleScreen::kPageGallery ? -1
             : ownPage == TTitleScreen::kPageReplay ? 40 : 50;
    case 2: return ownPage == TTitleScreen::kPageMusic ? -1 : 50;
    case 3: return 20;
    case kButtonQuit: return 30;
    default: return -1;
  }
}

// The page that steps 41 and 51 go to.
int32_t MoveTarget(int32_t step, int32_t ownPage) {
  // Step 21 leads to the title from any page, so it is settled before the page is looked at.
  if (step == 21) return TTitleScreen::kPageTitle;
  switch (ownPage) {
    case TTitleScreen::kPageReplay:
      return step == 41 ? TTitleScreen::kPageGallery : TTitleScreen::kPageMusic;
    case TTitleScreen::kPageGallery:
      return step == 41 ? TTitleScreen::kPageReplay : TTitleScreen::kPageMusic;
    default: return step == 41 ? TTitleScreen::kPageReplay : TTitleScreen::kPageGallery;
  }
}

}  // namespace

// Two rows belong to each character: character 1, half 1 is row 3, where thumbnail 3 has the total
// 38. Arguments out of range give 0 instead of reading outside the table.
int32_t TTitleScreen::GalleryTotal(int32_t character, int32_t half, int32_t thumbnail) {
  if (character < 0 || character > 2 || half < 0 || half > 1 || thumbnail < 0 ||
      thumbnail > 15) {
    return 0;
  }
  return kGalleryTotals[character * 2 + half][thumbnail];
}

// Each thumbnail has a block of 100 ids, and half 1 follows the 16 blocks of half 0. Character 1,
// half 1, thumbnail 2 starts at 10101 + 10000 + 1600 + 200 = 21901. Arguments are not checked
// here; LoadGallery and GalleryPage clamp theirs first.
int32_t TTitleScreen::GalleryBase(int32_t character, int32_t half, int32_t thumbnail) {
  return 10101 + 10000 * character + 1600 * half + 100 * thumbnail;
}

int32_t TTitleScreen::GetSeenCount(int32_t thumbnail) const {
  return thumbnail >= 0 && thumbnail < 16 ? seen_[static_cast<size_t>(thumbnail)] : 0;
}

int32_t TTitleScreen::GetTotal(int32_t thumbnail) const {
  return thumbnail >= 0 && thumbnail < 16 ? totals_[static_cast<size_t>(thumbnail)] : 0;
}

// Steps 1 and 10 of the extras pages: when the page's fade-in is over, the pointer counts as
// moved, the screen is redrawn, and the page takes input (step 11) in the same frame.
void TTitleScreen::EnterItems() {
  // The pages switch on the step a second time after this call, which is how step 11 runs in the
  // same frame. Step 10 is also the way back in after a tab change, a story, the pictures or the
  // system menu.
  if (GetStep() == 1 && FaderIdle()) SetStep(10, 0);
  if (GetStep() != 10) return;
  PointerMoved();
  FullRedraw();
  SetStep(11, 0);
}

// The hover under the pointer when the mouse is active (the first item i for which under(i, p)
// holds, or none), else the one given.
int32_t TTitleScreen::ItemUnderPointer(int32_t hover, int32_t count,
                                       const std::function<bool(int32_t, TPoint)>& under) const {
  // Without an active mouse the keyboard's choice stands. With one, a pointer over no item clears
  // the hover, whatever the keys chose.
  if (!MouseActive()) return hover;
  const TPoint p = Pointer();
  for (int32_t i = 0; i < count; ++i) {
    if (under(i, p)) return i;
  }
  return -1;
}

// The tabs of a page from their table of names (one below the other at the left), the shared
// buttons, the first tab current and nothing hovered.
void TTitleScreen::LoadTabs(TImageCache& cache, const char* const (*names)[2], int32_t count) {
  // names must have at least count rows. Tab t sits at y = 108 + 70 * t, so tab 2 is at 248.
  std::vector<TItemImages::Spec> specs;
  for (int32_t t = 0; t < count; ++t) specs.push_back({names[t][0], names[t][1], 1, 108 + 70 * t});
  tabs_.Load(cache, specs);
  LoadButtons(cache);
  // The callers load the contents of tab 0 right after this; the two have to agree, or the lit tab
  // would not match the thumbnails.
  tab_ = 0;
  hover_ = -1;
}

// The tabs, lit when hovered or current.
void TTitleScreen::DrawTabs(TScreen& screen) {
  for (int32_t t = 0; t < tabs_.Count(); ++t) {
    tabs_.Draw(screen, kItemLayer, t, t == hover_ || t == tab_);
  }
}

// The placeholder in a pooled sprite at an item's place (a locked thumbnail).
void TTitleScreen::DrawPlaceholder(TScreen& screen, TPoint p) {
  // Each locked place needs a sprite of its own, because placeholder_ is a single object with a
  // single position. When the pool has none left, the place stays empty.
  if (TSurfaceSprite* sprite = TheGame()->NextSurfaceSprite()) {
    sprite->Assign(placeholder_);
    sprite->SetPos(p.x, p.y);
    screen.AddChildAt(kItemLayer, sprite);
  }
}

void TTitleScreen::LoadButtons(TImageCache& cache) {
  std::vector<TItemImages::Spec> specs;
  for (int32_t b = 0; b < 5; ++b) {
    specs.push_back({tf::kExtrasButtons[b][0], tf::kExtrasButtons[b][1], kButtonPos[b].x,
                     kButtonPos[b].y});
  }
  buttons_.Load(cache, specs);
}

void TTitleScreen::DrawButtons(int32_t hoverBase) {
  for (int32_t b = 0; b < buttons_.Count(); ++b) {
    // Button b is item hoverBase + b of the page: 19, 22 and 26 are the bases of replay, gallery
    // and music room.
    buttons_.Draw(Screen(), kItemLayer, b, hover_ == hoverBase + b);
  }
}

void TTitleScreen::ButtonAction(int32_t button, int32_t ownPage) {
  const int32_t step = ButtonStep(button, ownPage);
  if (step >= 0) SetStep(step, 0);
}

// True means that the page has changed and the caller must return without drawing. The other steps
// return false, so the old page goes on being drawn under the fade. Steps outside 20 to 51 handled
// here pass through untouched.
bool TTitleScreen::MoveSteps(int32_t ownPage) {
  switch (GetStep()) {
    case 20:
    case 40:
    case 50:
      FadeOut(kFade, kWhite);
      // The fade is started once; the odd step that follows (21, 41 or 51) only waits for it, and
      // its number still tells MoveTarget where to go.
      SetStep(GetStep() + 1, 0);
      return false;
    case 21:
    case 41:
    case 51:
      if (!FaderIdle()) return false;
      if (ownPage == kPageMusic) {
        // The piece plays until the page is left.
        StopMusic();
        playing_ = -1;
      }
      SetPage(MoveTarget(GetStep(), ownPage), 0);
      return true;
    case 30:
      // If the menu does not open, the page takes input again through step 10 instead of waiting
      // in step 31 for a menu that is not there.
      SetStep(OpenSystemMenu(5) ? 31 : 10, 0);
      return false;
    case 31:
      if (!SystemMenuBusy()) SetStep(10, 0);
      return false;
    default: return false;
  }
}

// True means that the story is running and draws in place of the page, so the caller returns at
// once. The script name comes from a function because it is needed once, in step 71, and is built
// from the choice held at that moment.
bool TTitleScreen::StorySteps(int32_t ownPage, const std::function<std::string()>& script) {
  switch (GetStep()) {
    case 70:
      FadeOut(kFade, kBlack);
      SetStep(71, 0);
      return false;
    case 71:
      if (!FaderIdle()) return false;
      // The caches are cleared only when the screen is fully black, so the page is not seen losing
      // its images, and before the story starts.
      ClearExtrasCaches(ownPage);
      StartStory(script());
      SetStep(72, 0);
      [[fallthrough]];
    case 72:
      // The story draws meanwhile.
      if (WaitForStory()) return true;
      FadeIn(kFade);
      SetStep(73, 0);
      return false;
    case 73:
      if (FaderIdle()) {
        FullRedraw();
        SetStep(10, 0);
      }
      return false;
    default: return false;
  }
}

// ---- page 5: extra scenarios ----

bool TTitleScreen::ScenarioEnabled(int32_t entry) const {
  // Two neighbouring cards share a character's flag: entries 0 and 1 use flag 0, entries 4 and 5
  // flag 2. The range test also turns down -1, so callers may pass hover_ as it is.
  return entry >= 0 && entry < 6 && characterFlags_[static_cast<size_t>(entry / 2)];
}

// Works out each card's flip from the time of its last hover change, so no animation state has to
// be advanced between frames. t runs from 0 (normal side) to 300 (lit side).
void TTitleScreen::DrawScenarioCards() {
  const uint32_t now = gTaskManager != nullptr ? gTaskManager->GetFrameTime() : 0;
  bool changed = false;
  for (int32_t e = 0; e < cards_.Count(); ++e) {
    if (!ScenarioEnabled(e)) continue;
    // Unsigned, as the clock: a card never hovered (last change 0) is long settled.
    const uint32_t since = now - lastChange_[static_cast<size_t>(e)];
    int32_t t = static_cast<int32_t>(std::min<uint32_t>(since, 300));
    // A card that lost the hover runs backwards: 100 after the change the hovered card is at t =
    // 100, the one left behind at 200.
    if (e != hover_) t = 300 - t;
    // Compared with the last drawn value, so redraws are asked for while a card moves, including
    // its final position, and stop once all have settled.
    if (t != lastFlip_[static_cast<size_t>(e)]) changed = true;
    lastFlip_[static_cast<size_t>(e)] = t;
    if (t == 0 || t == 300) {
      cards_.Draw(Screen(), kMenuLayer, e, t == 300);
      continue;
    }
    // The side changes at t = 150, where k is 64 and the width is 0, so the swap itself is not
    // seen.
    TNamedSprite* source = t < 150 ? cards_.Normal(e) : cards_.Lit(e);
    TSurfaceSprite* sprite = TheGame()->NextSurfaceSprite();
    if (source == nullptr || sprite == nullptr || source->GetImage() == nullptr) continue;
    sprite->Assign(*source);
    const int32_t w = source->GetWidth();
    const int32_t k = t * 128 / 300;
    // For a card 100 wide at t = 75, k is 32, the factor is 46341 and the scaled width 70; the
    // position below moves right by 15 to keep the card centred.
    const auto scaled = static_cast<int32_t>((int64_t{w} * CosineMagnitude(k)) >> 16);
    sprite->SetDstSize(scaled, source->GetHeight());
    sprite->SetPos(source->GetX() + (w - scaled) / 2, source->GetY());
    Screen().AddChildAt(kMenuLayer, sprite);
  }
  if (changed) FullRedraw();
}

void TTitleScreen::ExtraScenarioPage() {
  switch (GetStep()) {
    case 0: {
      background_.LoadPos(tf::kScenarioBackground, 0, 0, scenarioCache_);
      std::vector<TItemImages::Spec> specs;
      for (int32_t e = 0; e < 6; ++e) {
        specs.push_back({tf::kScenarioCards[e][0], tf::kScenarioCards[e][1], 45 + 120 * e, 110});
      }
      cards_.Load(scenarioCache_, specs);
      hover_ = -1;
      // Zero for both arrays means settled on the normal side, so the cards do not flip when the
      // page opens.
      lastChange_.fill(0);
      lastFlip_.fill(0);
      // Read once when the page is entered; the cards keep this state until step 0 runs again.
      for (int32_t c = 0; c < 3; ++c) {
        characterFlags_[static_cast<size_t>(c)] = ReadFlag(tf::kCharacterClearVar, c) != 0;
      }
      FadeIn(kFade);
      SetStep(1, 0);
      break;
    }
    case 1:
    case 10:
      EnterItems();
      break;
    default: break;
  }
  switch (GetStep()) {
    case 11: {
      int32_t h = hover_;
      // Steps to the next enabled card, wrapping at both ends. With cards 2 and 3 enabled, right
      // from 3 passes 4, 5, 0 and 1 and stops at 2. It gives up after six tries or back at the
      // start; from no hover it also stops at 0, even if that card is disabled.
      const auto move = [&](int32_t direction) {
        const int32_t start = h;
        for (int32_t tries = 0; tries < 6; ++tries) {
          if (direction < 0) {
            h = h <= 0 ? 5 : h - 1;
          } else {
            h = h < 0 || h >= 5 ? 0 : h + 1;
          }
          if (ScenarioEnabled(h) || h == start || (start < 0 && h == 0)) break;
        }
      };
      if (ReleasedKey(BtnLeft)) move(-1);
      if (ReleasedKey(BtnRight)) move(1);
      h = MouseHover(cards_, 0, 6, h, 0, [this](int32_t e) { return ScenarioEnabled(e); });
      if (h != hover_) {
        const uint32_t now = gTaskManager != nullptr ? gTaskManager->GetFrameTime() : 0;
        // Both the card left and the card entered get the time, so one turns back while the other
        // turns over.
        if (hover_ >= 0) lastChange_[static_cast<size_t>(hover_)] = now;
        if (h >= 0) lastChange_[static_cast<size_t>(h)] = now;
        hover_ = h;
        FullRedraw();
      }
      // The enabled test is needed here too, because the key movement can rest on a disabled card
      // 0.
      if (Decided() && ScenarioEnabled(hover_)) {
        chosen_ = hover_;
        SetStep(70, 0);
      } else if (Cancelled()) {
        SetStep(20, 0);
      }
      break;
    }
    default: break;
  }
  if (MoveSteps(kPageScenario)) return;
  if (StorySteps(kPageScenario,
                 [this] { return std::string(tf::kScenarioScripts[std::clamp(chosen_, 0, 5)]); })) {
    return;
  }
  Screen().AddChildAt(kBackLayer, &background_);
  DrawScenarioCards();
}

// ---- page 6: scene replay ----

void TTitleScreen::LoadSceneThumbnails(int32_t character) {
  // The image names count characters and scenes from 1, while the code counts from 0. The last
  // number, 0 or 1, picks the item's first or second image.
  const int32_t c = std::clamp(character, 0, 2);
  std::vector<TItemImages::Spec> specs;
  for (int32_t s = 0; s < 9; ++s) {
    const TPoint p = GridPos(s);
    specs.push_back({Format(tf::kReplayScenePattern, {c + 1, s + 1, 0}),
                     Format(tf::kReplayScenePattern, {c + 1, s + 1, 1}), p.x, p.y});
  }
  scenes_.Load(replayCache_, specs);
  placeholder_.LoadPos(Format(tf::kPlaceholderPattern, {c + 1}), 0, 0, replayCache_);
  for (int32_t s = 0; s < 9; ++s) {
    // Nine flags per character in one row: character 2, scene 4 is flag 22. All nine are read,
    // although ReplayItemExists shows the last two on tab 1 alone.
    sceneSeen_[static_cast<size_t>(s)] = ReadFlag(tf::kSceneSeenVar, 9 * c + s) != 0;
  }
}

// Items 12 to 18 are gaps that keep the grid four wide down to the buttons at 19. Items 10 and 11
// are scenes 7 and 8, which tab 1 alone has.
bool TTitleScreen::ReplayItemExists(int32_t item, int32_t tab) {
  if (item < 0 || item >= kReplayItems) return false;
  if (item >= 12 && item <= 18) return false;
  if ((item == 10 || item == 11) && tab != 1) return false;
  return true;
}

// One key press is a step on a grid whose rows start at 3, 7, 11, 15 and 19, with 23 below 22 and
// the tabs to the left. The step may land on an item that does not exist; the loop below then
// repeats the same key until it finds one.
int32_t TTitleScreen::ReplayMove(uint32_t released, int32_t hover, int32_t tab) {
  const auto step = [](uint32_t key, int32_t h) -> int32_t {
    const bool grid = h >= 3;  // 3..23 use the column rules for Left and Right, but 23
    switch (key) {
      case BtnUp:
        if (h < 0) return 5;
        if (h == 0) return 2;
        if (h <= 2) return h - 1;
        if (h <= 6) return h + 16;
        if (h <= 22) return h - 4;
        return 22;
      case BtnDown:
        if (h < 0) return 0;
        if (h == 0) return 1;
        if (h <= 2) return h == 1 ? 2 : 0;
        if (h <= 18) return h + 4;
        if (h <= 21) return h - 16;
        if (h == 22) return 23;
        return 9;
      case BtnLeft:
        if (h < 3) return 9;
        if (h == 23) return 23;
        return grid && (h - 3) % 4 == 0 ? 0 : h - 1;
      default:  // BtnRight
        if (h < 3) return h < 0 ? 0 : 3;
        if (h == 23) return 23;
        return (h - 3) % 4 == 3 ? 0 : h + 1;
    }
  };
  int32_t h = hover;
  for (uint32_t key : {BtnUp, BtnDown, BtnLeft, BtnRight}) {
    if ((released & key) == 0) continue;
    const int32_t from = h;
    h = step(key, h);
    // On tab 0, down from 7 passes 11 and 15 and stops at button 19; right from 9 meets the absent
    // 10 and goes on to tab 0. The number of tries is limited so that the search ends in any case.
    for (int32_t tries = 0; tries < kReplayItems && !ReplayItemExists(h, tab); ++tries) {
      if (from < 0 && h == 0) break;
      const int32_t next = step(key, h);
      if (next == h) break;
      h = next;
    }
  }
  return h;
}

void TTitleScreen::SceneReplayPage() {
  switch (GetStep()) {
    case 0: {
      background_.LoadPos(tf::kReplayBackground, 0, 0, replayCache_);
      LoadTabs(replayCache_, tf::kReplayTabs, 3);
      LoadSceneThumbnails(0);
      FadeIn(kFade);
      SetStep(1, 0);
      break;
    }
    case 1:
    case 10:
      EnterItems();
      break;
    default: break;
  }
  switch (GetStep()) {
    case 11: {
      // The keys move the hover first; an active mouse then replaces the result.
      int32_t h = ReplayMove(TheGame()->GetInput().Released(), hover_, tab_);
      h = ItemUnderPointer(h, kReplayItems, [this](int32_t i, TPoint p) {
        if (!ReplayItemExists(i, tab_)) return false;
        return i < 3 ? tabs_.Contains(i, p)
               : i < kReplayFirstButton ? scenes_.Contains(i - kReplayFirstScene, p)
                                        : buttons_.Contains(i - kReplayFirstButton, p);
      });
      SetHover(h, true);
      if (Decided() && ReplayItemExists(hover_, tab_)) {
        if (hover_ < 3) {
          tab_ = hover_;
          LoadSceneThumbnails(tab_);
          // Step 10 redraws the page with the new thumbnails and reopens input in the next frame.
          SetStep(10, 0);
        } else if (hover_ < kReplayFirstButton) {
          // A scene not yet seen can be hovered but not started; a decision on it changes nothing.
          if (sceneSeen_[static_cast<size_t>(hover_ - kReplayFirstScene)]) {
            chosen_ = hover_ - kReplayFirstScene;
            SetStep(70, 0);
          }
        } else {
          ButtonAction(hover_ - kReplayFirstButton, kPageReplay);
        }
      } else if (Cancelled()) {
        SetStep(20, 0);
      }
      break;
    }
    default: break;
  }
  if (MoveSteps(kPageReplay)) return;
  if (StorySteps(kPageReplay, [this] {
        const int32_t scene = std::clamp(chosen_, 0, 8) + 1;
        // The letter comes from the tab and the number counts from 1: tab 1 with chosen_ 2 gives
        // 'b' and 3.
        return Format(tf::kReplayScriptPattern, {'a' + std::clamp(tab_, 0, 2), scene});
      })) {
    return;
  }
  TScreen& screen = Screen();
  screen.AddChildAt(kBackLayer, &background_);
  DrawTabs(screen);
  for (int32_t s = 0; s < scenes_.Count(); ++s) {
    const int32_t item = kReplayFirstScene + s;
    if (!ReplayItemExists(item, tab_)) continue;
    if (sceneSeen_[static_cast<size_t>(s)]) {
      scenes_.Draw(screen, kItemLayer, s, item == hover_);
    } else if (placeholder_.GetImage() != nullptr) {
      const TPoint p = GridPos(s);
      DrawPlaceholder(screen, p);
    }
  }
  DrawButtons(kReplayFirstButton);
}

// ---- page 7: the gallery ----

void TTitleScreen::LoadGallery(int32_t character, int32_t half) {
  const int32_t a = std::clamp(character, 0, 2);
  const int32_t b = std::clamp(half, 0, 1);
  std::vector<TItemImages::Spec> specs;
  for (int32_t i = 0; i < 16; ++i) {
    const TPoint p = GridPos(i);
    // The image numbers run on across the halves: half 0 has 1 to 16, half 1 starts at 17.
    const int32_t nn = 16 * b + i + 1;
    // Half 1 of characters 1 and 2 has twelve thumbnails.
    if (b == 1 && a > 0 && i >= 12) {
      // An entry is still added for a missing thumbnail, so that index i means the same place in
      // thumbnails_, seen_, totals_ and GridPos.
      specs.push_back({"", "", p.x, p.y});
      continue;
    }
    specs.push_back({Format(tf::kGalleryThumbPattern, {a + 1, nn, 0}),
                     Format(tf::kGalleryThumbPattern, {a + 1, nn, 1}), p.x, p.y});
  }
  thumbnails_.Load(galleryCache_, specs);
  placeholder_.LoadPos(Format(tf::kPlaceholderPattern, {a + 1}), 0, 0, galleryCache_);
  gCore* core = TheGame()->GetEngine()->GetCore();
  for (int32_t i = 0; i < 16; ++i) {
    int32_t count = 0;
    const int32_t base = GalleryBase(a, b, i);
    // The same 99 ids are gone through when the pictures are shown, so the count matches the queue
    // built in step 60. Without a core the count stays 0.
    for (int32_t k = 0; k <= 98 && core != nullptr; ++k) {
      if (core->IsImgDispSeen(base + k)) ++count;
    }
    seen_[static_cast<size_t>(i)] = count;
    totals_[static_cast<size_t>(i)] = GalleryTotal(a, b, i);
  }
}

bool TTitleScreen::GalleryItemExists(int32_t item, int32_t tab) {
  if (item < 0 || item >= kGalleryItems) return false;
  const int32_t thumb = item - kGalleryFirstThumb;
  // A tab is character * 2 + half, so the missing items 18 to 21 concern tabs 3 and 5.
  return !(thumb >= 12 && thumb < 16 && tab % 2 == 1 && tab / 2 > 0);
}

// Rows of four start at 6 for the thumbnails and at 22 for the buttons, with 26 below 25 and the
// six tabs at the left. On tab 3, down from 14 lands on the missing 18, and the repeated key goes
// on to button 22.
int32_t TTitleScreen::GalleryMove(uint32_t released, int32_t hover, int32_t tab) {
  const auto step = [](uint32_t key, int32_t h) -> int32_t {
    switch (key) {
      case BtnUp:
        if (h < 0 || h == 0) return 5;
        if (h <= 4) return h - 1;
        if (h == 5) return 4;
        if (h <= 9) return h + 16;
        if (h <= 24) return h - 4;
        return h == 25 ? 21 : 25;
      case BtnDown:
        if (h < 0) return 0;
        if (h <= 4) return h + 1;
        if (h == 5) return 0;
        if (h <= 21) return h + 4;
        if (h <= 24) return h - 16;
        return h == 25 ? 26 : 9;
      case BtnLeft:
        if (h < 6) return 9;
        if (h == 26) return 26;
        return (h - 6) % 4 == 0 ? 0 : h - 1;
      default:  // BtnRight
        if (h < 0) return 0;
        if (h < 6) return 6;
        if (h == 26) return 26;
        return (h - 6) % 4 == 3 ? 0 : h + 1;
    }
  };
  int32_t h = hover;
  // Keys released together are applied one after another, each from where the previous one ended.
  for (uint32_t key : {BtnUp, BtnDown, BtnLeft, BtnRight}) {
    if ((released & key) == 0) continue;
    h = step(key, h);
    for (int32_t tries = 0; tries < kGalleryItems && !GalleryItemExists(h, tab); ++tries) {
      const int32_t next = step(key, h);
      if (next == h) break;
      h = next;
    }
  }
  return h;
}

// Takes ids from the queue until one has a name and its image loads, and shows it in step 62. Ids
// that fail are passed over; an empty queue leads back to the thumbnails through step 10, where
// GalleryPage releases the picture still held.
void TTitleScreen::ShowNextPicture() {
  gCore* core = TheGame()->GetEngine()->GetCore();
  while (!pictureQueue_.empty()) {
    const int32_t id = pictureQueue_.front();
    pictureQueue_.pop_front();
    std::string name;
    if (core != nullptr) {
      const std::vector<std::string>* names = core->GetImgDispTable()->GetEntry(id);
      if (names != nullptr && !names->empty()) name = names->front();
    }
    // The previous picture goes first.
    if (picture_ != nullptr) {
      // The sprite lets go of the image before the cache removes it; the other way round it would
      // still refer to a removed image.
      pictureSprite_ = TNamedSprite();
      galleryCache_.RemoveImage(picture_);
      picture_ = nullptr;
    }
    if (name.empty()) continue;
    if (TArgbImage* image = galleryCache_.LoadByText(name)) {
      picture_ = image;
      pictureSprite_ = TNamedSprite();
      pictureSprite_.SetImage(image);
      pictureSprite_.SetPos(0, 0);
      FullRedraw();
      SetStep(62, 0);
      return;
    }
  }
  SetStep(10, 0);
}

void TTitleScreen::GalleryPage() {
  switch (GetStep()) {
    case 0: {
      background_.LoadPos(tf::kGalleryBackground, 0, 0, galleryCache_);
      if (TArgbImage* font = galleryCache_.LoadByText(tf::kDigitFont)) {
        digits_.Create(font, 10, 1, '0', '9');
      }
      LoadTabs(galleryCache_, tf::kGalleryTabs, 6);
      LoadGallery(0, 0);
      FadeIn(kFade);
      SetStep(1, 0);
      break;
    }
    case 1:
    case 10:
      EnterItems();
      break;
    default: break;
  }
  switch (GetStep()) {
    case 11: {
      int32_t h = GalleryMove(TheGame()->GetInput().Released(), hover_, tab_);
      h = ItemUnderPointer(h, kGalleryItems, [this](int32_t i, TPoint p) {
        if (!GalleryItemExists(i, tab_)) return false;
        const int32_t thumb = i - kGalleryFirstThumb;
        // The mouse does not hover an unseen thumbnail. The keys can, so the decision below checks
        // the count again.
        return i < kGalleryFirstThumb ? tabs_.Contains(i, p)
               : i < kGalleryFirstButton
                   ? seen_[static_cast<size_t>(thumb)] > 0 && thumbnails_.Contains(thumb, p)
                   : buttons_.Contains(i - kGalleryFirstButton, p);
      });
      SetHover(h, true);
      if (Decided() && GalleryItemExists(hover_, tab_)) {
        const int32_t thumb = hover_ - kGalleryFirstThumb;
        if (hover_ < kGalleryFirstThumb) {
          tab_ = hover_;
          LoadGallery(tab_ / 2, tab_ % 2);
          SetStep(10, 0);
        } else if (hover_ < kGalleryFirstButton) {
          if (seen_[static_cast<size_t>(thumb)] > 0) {
            chosen_ = thumb;
            // Step 60 is handled further down in this same call, since MoveSteps ignores it.
            SetStep(60, 0);
          }
        } else {
          ButtonAction(hover_ - kGalleryFirstButton, kPageGallery);
        }
      } else if (Cancelled()) {
        SetStep(20, 0);
      }
      break;
    }
    default: break;
  }
  if (MoveSteps(kPageGallery)) return;
  switch (GetStep()) {
    case 60: {
      pictureQueue_.clear();
      gCore* core = TheGame()->GetEngine()->GetCore();
      const int32_t base = GalleryBase(tab_ / 2, tab_ % 2, std::clamp(chosen_, 0, 15));
      for (int32_t k = 0; k <= 98 && core != nullptr; ++k) {
        if (core->IsImgDispSeen(base + k)) pictureQueue_.push_back(base + k);
      }
      ShowNextPicture();
      break;
    }
    case 62:
      if (Decided()) {
        ShowNextPicture();
      } else if (Cancelled()) {
        // The rest of the series is dropped; the picture on screen is released further down in
        // this same call.
        pictureQueue_.clear();
        SetStep(10, 0);
      }
      break;
    default: break;
  }
  TScreen& screen = Screen();
  // The picture stands alone: background, tabs and buttons are not added while it is shown.
  if (GetStep() == 62) {
    screen.AddChildAt(kMenuLayer, &pictureSprite_);
    return;
  }
  if (GetStep() == 10 || GetStep() == 11) {
    // Back from the pictures: the last one is released.
    if (picture_ != nullptr) {
      pictureSprite_ = TNamedSprite();
      galleryCache_.RemoveImage(picture_);
      picture_ = nullptr;
    }
  }
  screen.AddChildAt(kBackLayer, &background_);
  DrawTabs(screen);
  // Counts the text sprites used, two for each seen thumbnail, so locked places use none. When
  // numbers_ runs out, the remaining counts are left out.
  size_t number = 0;
  for (int32_t i = 0; i < thumbnails_.Count(); ++i) {
    if (!GalleryItemExists(kGalleryFirstThumb + i, tab_)) continue;
    const TPoint p = GridPos(i);
    if (seen_[static_cast<size_t>(i)] == 0) {
      if (placeholder_.GetImage() == nullptr) continue;
      DrawPlaceholder(screen, p);
      continue;
    }
    thumbnails_.Draw(screen, kItemLayer, i, kGalleryFirstThumb + i == hover_);
    if (digits_.Image == nullptr) continue;
    const int32_t values[2] = {seen_[static_cast<size_t>(i)], totals_[static_cast<size_t>(i)]};
    const int32_t xs[2] = {348, 378};
    for (int32_t v = 0; v < 2 && number < numbers_.size(); ++v, ++number) {
      TNumberStringSprite& text = numbers_[number];
      text.Reset();
      text.SetFont(&digits_);
      text.SetNumber(values[v], "%2d");
      // The offsets follow GridPos, 54 and 84 to the right and 64 down from the thumbnail's
      // corner: thumbnail 5 has its numbers at x 468 and 498, y 281.
      text.SetPos(xs[v] + 120 * (i % 4), 186 + 95 * (i / 4));
      screen.AddChildAt(kNumberLayer, &text);
    }
  }
  DrawButtons(kGalleryFirstButton);
}

// ---- page 8: the music room ----

bool TTitleScreen::MusicItemEnabled(int32_t item) const {
  // Track 0 alone depends on the clear flag; no hover (-1) is not enabled.
  if (item == 0) return cleared_;
  return item > 0 && item < kMusicItems;
}

// The tracks stand in columns of seven, the last one with five (21 to 25). Buttons 26 to 29 lie
// below the four columns and 30 below 29, so up and down run through a column and its button in a
// ring.
int32_t TTitleScreen::MusicMove(uint32_t released, int32_t hover, bool cleared) {
  const auto step = [](uint32_t key, int32_t h) -> int32_t {
    switch (key) {
      case BtnUp:
        if (h < 0) return 26;
        if (h < kTracks) {
          if (h == 21) return 30;
          return h % 7 == 0 ? 26 + h / 7 : h - 1;
        }
        if (h <= 28) return 7 * (h - 26) + 6;
        return h == 29 ? 25 : 29;
      case BtnDown:
        if (h < 0) return 0;
        if (h < kTracks) {
          if (h == 25) return 29;
          return h % 7 == 6 ? 26 + h / 7 : h + 1;
        }
        if (h <= 28) return 7 * (h - 26);
        return h == 29 ? 30 : 21;
      case BtnLeft:
        if (h < 0) return 0;
        if (h < kTracks) {
          // Left from the first column goes to the last one, but that has no rows 5 and 6, so
          // tracks 5 and 6 go to 19 and 20 instead.
          if (h < 7) return h + 21 < kTracks ? h + 21 : h + 14;
          return h - 7;
        }
        if (h == 26) return 29;
        if (h <= 28) return h - 1;
        return h == 29 ? 28 : 30;
      default:  // BtnRight
        if (h < 0) return 21;
        if (h < kTracks) return h < 19 ? h + 7 : h % 7;
        if (h <= 28) return h + 1;
        return h == 29 ? 26 : 30;
    }
  };
  int32_t h = hover;
  for (uint32_t key : {BtnUp, BtnDown, BtnLeft, BtnRight}) {
    if ((released & key) == 0) continue;
    h = step(key, h);
    // While track 0 is locked, the same key is applied again to step over it: up from 1 reaches 0
    // and goes on to 26, right from 21 goes on to 7.
    for (int32_t tries = 0; tries < kMusicItems && h == 0 && !cleared && h != hover; ++tries) {
      h = step(key, h);
    }
  }
  return h;
}

void TTitleScreen::MusicRoomPage() {
  switch (GetStep()) {
    case 0: {
      StopMusic();
      background_.LoadPos(tf::kMusicBackground, 0, 0, musicCache_);
      std::vector<TItemImages::Spec> specs;
      for (int32_t i = 0; i < kTracks; ++i) {
        // Seven tracks to a column: track 9 is in column 1, row 2, at (215, 230).
        specs.push_back({Format(tf::kTrackItemPattern, {i, 0}),
                         Format(tf::kTrackItemPattern, {i, 1}), 25 + 190 * (i / 7),
                         130 + 50 * (i % 7)});
      }
      tracks_.Load(musicCache_, specs);
      LoadButtons(musicCache_);
      cleared_ = ReadFlag(tf::kClearVar, 0) != 0;
      hover_ = -1;
      playing_ = -1;
      FadeIn(kFade);
      SetStep(1, 0);
      break;
    }
    case 1:
    case 10:
      EnterItems();
      break;
    default: break;
  }
  switch (GetStep()) {
    case 11: {
      int32_t h = MusicMove(TheGame()->GetInput().Released(), hover_, cleared_);
      h = ItemUnderPointer(h, kMusicItems, [this](int32_t i, TPoint p) {
        if (!MusicItemEnabled(i)) return false;
        return i < kTracks ? tracks_.Contains(i, p) : buttons_.Contains(i - kTracks, p);
      });
      SetHover(h, true);
      if (Decided() && MusicItemEnabled(hover_)) {
        // Any accepted item stops the current piece first; a track then starts its own, while a
        // button leaves silence.
        StopMusic();
        if (hover_ < kTracks) {
          playing_ = hover_;
          // The music names count from 1, unlike the item images above, which use the track index
          // itself.
          PlayMusic(Format(tf::kTrackPattern, {hover_ + 1}));
          FullRedraw();
        } else {
          playing_ = -1;
          ButtonAction(hover_ - kTracks, kPageMusic);
        }
      } else if (Cancelled()) {
        SetStep(20, 0);
      }
      break;
    }
    default: break;
  }
  if (MoveSteps(kPageMusic)) return;
  TScreen& screen = Screen();
  screen.AddChildAt(kBackLayer, &background_);
  for (int32_t i = 0; i < tracks_.Count(); ++i) {
    // A locked track 0 is not drawn at all, and the playing track stays lit when the hover moves
    // away.
    if (MusicItemEnabled(i)) tracks_.Draw(screen, kItemLayer, i, i == hover_ || i == playing_);
  }
  DrawButtons(kTracks);
}
