// The title screen (task 2): the maker logos, the title picture, the title menu, the character
// select that starts a new story, the extras menu and the four extras pages (extra scenarios,
// scene replay, gallery, music room). Each page's Update appends its display objects to the
// screen layers every frame; every picture comes from "image.pak" through image caches of the
// screen's own. The extras pages are in extras_pages.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/task.h"
#include "graphics/bitmap_font.h"
#include "graphics/sprite.h"
#include "graphics/text_sprite.h"
#include "resources/image_cache.h"
#include "resources/image_set.h"

class TScreen;

// Elapsed time on the frame manager's clock.
class TStopwatch {
 public:
  void Start();
  // Frame time - start, not below 0.
  int32_t Elapsed() const;
  int32_t ElapsedMax(int32_t limit) const;
  // min(Elapsed x range / duration, range); range for a duration of 0 or less.
  int32_t Scale(int32_t duration, int32_t range) const;

  uint32_t StartTime = 0;
};

// A row of items, each in a normal and a lit image, loaded from a table into an image set
// (member 2i the normal, 2i + 1 the lit image of item i).
class TItemImages {
 public:
  struct Spec {
    std::string normal, lit;
    int32_t x = 0, y = 0;
  };
  void Load(TImageCache& cache, const std::vector<Spec>& items);
  void Clear() { set_.Members.clear(); }
  int32_t Count() const { return static_cast<int32_t>(set_.Members.size() / 2); }
  // Null for an item outside the row.
  TNamedSprite* Normal(int32_t i);
  TNamedSprite* Lit(int32_t i);
  // The pointer over the item's normal image.
  bool Contains(int32_t i, TPoint point);
  // The item (lit or normal) into the layer; nothing for an item outside the row.
  void Draw(TScreen& screen, int32_t layer, int32_t i, bool lit);

 private:
  TImageSet set_;
};

// What the title screen needs of the system menu (task 1): open a page of it from the title
// (opener 0) or the story (1) — false when it cannot open that page —, and whether it is idle
// again. The system menu task implements it.
class TSystemMenuLink {
 public:
  virtual ~TSystemMenuLink() = default;
  virtual bool OpenFrom(int32_t opener, int32_t type) = 0;
  virtual bool IsIdle() const = 0;
};

class TTitleScreen : public TTask {
 public:
  // Pages.
  static constexpr int32_t kPageLogos = 0;
  static constexpr int32_t kPageTitle = 1;
  static constexpr int32_t kPageMenu = 2;
  static constexpr int32_t kPageExtras = 3;
  static constexpr int32_t kPageCharacter = 4;
  static constexpr int32_t kPageScenario = 5;
  static constexpr int32_t kPageReplay = 6;
  static constexpr int32_t kPageGallery = 7;
  static constexpr int32_t kPageMusic = 8;
  // Screen layers.
  static constexpr int32_t kBackLayer = 0;
  static constexpr int32_t kItemLayer = 5;
  static constexpr int32_t kNumberLayer = 6;
  static constexpr int32_t kMenuLayer = 10;
  // Screen size.
  static constexpr int32_t kWidth = 800;
  static constexpr int32_t kHeight = 600;

  explicit TTitleScreen(int32_t page = kPageLogos);
  ~TTitleScreen() override;

  bool OnStart() override;
  void OnEnd() override;
  void Update() override;

  void LogoPage();
  void TitlePage();
  void MenuPage();
  void ExtrasPage();
  void CharacterSelectPage();
  void ExtraScenarioPage();
  void SceneReplayPage();
  void GalleryPage();
  void MusicRoomPage();
  // Page 6's scenes and seen flags of a character (0..2).
  void LoadSceneThumbnails(int32_t character);
  // Page 7's thumbnails and counts of a tab (character 0..2, half 0..1).
  void LoadGallery(int32_t character, int32_t half);

  // For tests and the pages: the hover of the current page (-1 none).
  int32_t GetHover() const { return hover_; }
  bool SaveExists() const { return saveExists_; }
  int32_t GetTab() const { return tab_; }
  int32_t GetPlaying() const { return playing_; }
  // Page 7: per thumbnail the seen count and whether it is unlocked; the picture shown.
  int32_t GetSeenCount(int32_t thumbnail) const;
  int32_t GetTotal(int32_t thumbnail) const;
  const TArgbImage* GetShownPicture() const { return picture_; }
  const std::deque<int32_t>& GetPictureQueue() const { return pictureQueue_; }

  // The arrow keys of pages 6, 7 and 8: the hover after the released keys (applied Up, Down,
  // Left, Right), skipping the items that do not exist on the tab (or track 0 before the game is
  // cleared).
  static int32_t ReplayMove(uint32_t released, int32_t hover, int32_t tab);
  static int32_t GalleryMove(uint32_t released, int32_t hover, int32_t tab);
  static int32_t MusicMove(uint32_t released, int32_t hover, bool cleared);
  static bool ReplayItemExists(int32_t item, int32_t tab);
  static bool GalleryItemExists(int32_t item, int32_t tab);
  bool IsSceneSeen(int32_t scene) const {
    return scene >= 0 && scene < 9 && sceneSeen_[static_cast<size_t>(scene)];
  }

  // The gallery's total of pictures per (character, half, thumbnail); 0 outside the table.
  static int32_t GalleryTotal(int32_t character, int32_t half, int32_t thumbnail);
  // The first picture id of a gallery thumbnail.
  static int32_t GalleryBase(int32_t character, int32_t half, int32_t thumbnail);

 private:
  // Input and the conventions of every page.
  bool Decided() const;
  bool Cancelled() const;
  bool ReleasedKey(uint32_t button) const;
  void PointerMoved();
  bool MouseActive() const;
  TPoint Pointer() const;
  void FadeOut(int32_t duration, uint32_t colour);
  void FadeIn(int32_t duration);
  bool FaderIdle() const;
  void FullRedraw();
  TScreen& Screen();
  // The music channel.
  void StopMusic();
  void PlayMusic(const std::string& name);
  bool MusicPlaying();
  // The script flag (INT or BOOL, element checked against the declaration); 0 when absent.
  int32_t ReadFlag(const char* name, int32_t element) const;
  // The hover under the pointer among the enabled items of a row (-1 none); mouse hover only
  // when the pointer is active: returns the old hover otherwise.
  int32_t MouseHover(TItemImages& items, int32_t first, int32_t count, int32_t hover,
                     int32_t itemOffset, const std::function<bool(int32_t)>& enabled);
  void SetHover(int32_t hover, bool redraw);

  // The system menu opens a page; false when there is none.
  bool OpenSystemMenu(int32_t type);
  bool SystemMenuBusy();
  // Without a system menu: the newest save slot starts a story; false when there is none.
  bool LoadNewestSave();
  // A story for a script as task 0, the title waiting for its end.
  void StartStory(const std::string& script);
  // Pages 5 to 8: the story at the end of a replay is over; fade back in.
  bool WaitForStory();
  // Empties the image caches of the extras pages except `keep` (-1 none).
  void ClearExtrasCaches(int32_t keep);

  // Drawing of the pages.
  void DrawLogos();
  void DrawTitle(int32_t first, int32_t last);
  void DrawMenu(TItemImages& items, bool (TTitleScreen::*enabled)(int32_t) const);
  bool MenuItemEnabled(int32_t item) const;
  bool ExtrasItemEnabled(int32_t) const { return true; }
  void DrawButtons(int32_t hoverBase);
  // Shared buttons of pages 6..8: the step of button b's action (none for the page's own).
  void ButtonAction(int32_t button, int32_t ownPage);
  // The steps of pages 5..8 that leave the page (20/21 to the title, 40/41 and 50/51 to the
  // other pages) and the quit question (30/31); true once the page changed.
  bool MoveSteps(int32_t ownPage);
  void EnterItems();
  int32_t ItemUnderPointer(int32_t hover, int32_t count,
                           const std::function<bool(int32_t, TPoint)>& under) const;
  void LoadTabs(TImageCache& cache, const char* const (*names)[2], int32_t count);
  void DrawTabs(TScreen& screen);
  void DrawPlaceholder(TScreen& screen, TPoint p);
  // The steps of pages 5 and 6 that play a story and come back (70..73); true while the story
  // runs (the page draws nothing).
  bool StorySteps(int32_t ownPage, const std::function<std::string()>& script);
  int32_t MoveMenuHover(bool (TTitleScreen::*enabled)(int32_t) const, int32_t hover);

  // Page 5 card flips.
  void DrawScenarioCards();
  bool ScenarioEnabled(int32_t entry) const;
  bool MusicItemEnabled(int32_t item) const;
  void LoadButtons(TImageCache& cache);
  void ShowNextPicture();

  // Images: the title pages' cache and one per extras page.
  TImageCache titleCache_;
  TImageCache scenarioCache_, replayCache_, galleryCache_, musicCache_;
  TFillRect black_, white_;
  TStopwatch stopwatch_;
  TImageSet logos_, title_;
  TItemImages frame_, titleMenu_, extrasMenu_;
  TNamedSprite selectBackground_;
  TItemImages characters_;
  TNamedSprite background_;
  TItemImages buttons_;

  int32_t hover_ = -1;
  // The page this frame's Update began on: once a page hands over to another in the same frame,
  // the frame's released buttons have been used (one click does one thing).
  int32_t updatePage_ = -1;
  bool saveExists_ = false;
  bool cleared_ = false;
  bool characterCleared_ = false;
  int32_t requestedMenu_ = 0;

  // Page 5.
  TItemImages cards_;
  std::array<bool, 3> characterFlags_{};
  int32_t chosen_ = -1;
  std::array<uint32_t, 6> lastChange_{};
  std::array<int32_t, 6> lastFlip_{};
  // Page 6.
  int32_t tab_ = 0;
  TItemImages tabs_;
  TItemImages scenes_;
  TNamedSprite placeholder_;
  std::array<bool, 9> sceneSeen_{};
  // Page 7.
  TItemImages thumbnails_;
  std::array<int32_t, 16> seen_{};
  std::array<int32_t, 16> totals_{};
  std::deque<int32_t> pictureQueue_;
  TArgbImage* picture_ = nullptr;
  TNamedSprite pictureSprite_;
  TBitmapFont digits_;
  std::array<TNumberStringSprite, 32> numbers_;
  // Page 8.
  TItemImages tracks_;
  int32_t playing_ = -1;
};
