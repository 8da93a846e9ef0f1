/*
 * Runs the menu as a state machine: a page (options, load, save or closed) and a step within it,
 * with the title and quit questions as further steps that can run over a page or with none open.
 * In an update the open page reacts first and UpdateDialogs then handles closing and the
 * questions, so the two must use different step numbers. A choice made at step 20 is kept in
 * hover_ and carried out at step 21 in the next update; steps 30 to 33 save or load. Option edits
 * pass through options_ into the settings and are read back from there. Hit testing and drawing
 * share one item numbering, whose numbers from 6 on mean controls on the options page but file
 * buttons and slots on the slot pages.
 */
#include "game/system_menu.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "base/time.h"
#include "engine/actor.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "game/game.h"
#include "game/screen_links.h"
#include "game/story_scene.h"
#include "graphics/argb_image.h"
#include "graphics/screen_fader.h"
#include "sound/sound_channel.h"
#include "sound/music.h"

namespace {

constexpr int32_t kMenuButtonY[TSystemMenu::kMenuButtons] = {114, 158, 198, 253, 295, 336};
constexpr int32_t kFileButtonX[3] = {33, 78, 123};
constexpr int32_t kFileButtonY[3] = {438, 483, 528};
// The options page's control area, redrawn when a control's hover changes.
constexpr TRect kControlArea{412, 88, 681, 533};
// Where a question shows the record it is about.
constexpr int32_t kQuestionThumbX = 274, kQuestionThumbY = 214;
constexpr int32_t kQuestionDateX = 378, kQuestionDateY = 230;
constexpr int32_t kQuestionPictureX = 378, kQuestionPictureY = 257;
// The digit font has glyphs for 0 to 9 alone, so the parts of the date are set apart by spaces,
// not by signs.
constexpr const char* kDateFormat = "%Y  %m  %d  %H %M";
// Record values 2 and 5 give "11_salosto205.argb": the second number is padded to two digits.
constexpr const char* kStoryPictureFormat = "11_salosto%d%02d.argb";

// The options page's controls: the first of a run, its normal picture (the lit one ends in 1
// instead of 0) and its place.
struct ControlPlace {
  const char* name;
  int32_t x, y;
};

// The picture names and places of controls 6..124 in order.
std::vector<ControlPlace> ControlPlaces() {
  // The order here is the numbering: entry i is control i + 6. Adding or moving an entry shifts
  // the numbers that IsOptionControlLit and ApplyControl test. The runs add up to 1 + 5 + 1 + 5 +
  // 8 + 9 * 11 = 119 entries, which is 6 to 124.
  std::vector<ControlPlace> places;
  const char* dot = "11_opti0000.bmp";
  places.push_back({"11_opti0100.bmp", 426, 94});  // 6 AutoText off
  for (int32_t k = 0; k < 5; ++k) places.push_back({dot, 465 + 16 * k, 97});
  places.push_back({"11_opti0110.bmp", 559, 95});  // 12 AutoText on
  for (int32_t k = 0; k < 5; ++k) places.push_back({dot, 598 + 16 * k, 97});
  places.push_back({"11_opti0200.bmp", 426, 124});
  places.push_back({"11_opti0210.bmp", 476, 124});
  places.push_back({"11_opti0300.bmp", 426, 153});
  places.push_back({"11_opti0310.bmp", 476, 153});
  places.push_back({"11_opti0400.bmp", 426, 182});
  places.push_back({"11_opti0410.bmp", 559, 182});
  places.push_back({"11_opti0500.bmp", 426, 210});
  places.push_back({"11_opti0510.bmp", 476, 210});
  struct Row {
    const char* label;
    int32_t labelY, dotY;
  };
  static constexpr Row kRows[] = {
      {"11_opti1000.bmp", 258, 261}, {"11_opti1100.bmp", 288, 290},
      {"11_opti1200.bmp", 316, 319}, {"11_opti2000.bmp", 364, 366},
      {"11_opti2100.bmp", 392, 395}, {"11_opti2200.bmp", 422, 424},
      {"11_opti2300.bmp", 450, 453}, {"11_opti2400.bmp", 479, 482},
      {"11_opti2500.bmp", 509, 511},
  };
  for (const Row& row : kRows) {
    // The label stands for level 0 and the ten dots for levels 1 to 10, so a row takes 11 numbers
    // and row r starts at control 26 + 11 * r. Row 3, the first voice row, therefore starts at 59.
    places.push_back({row.label, 419, row.labelY});
    for (int32_t k = 1; k <= 10; ++k) places.push_back({dot, 458 + 16 * (k - 1), row.dotY});
  }
  return places;
}

// The lit form of a picture name: the last digit before the extension becomes 1.
std::string LitName(const std::string& name) {
  std::string lit = name;
  const size_t dot = lit.rfind('.');
  if (dot != std::string::npos && dot > 0) lit[dot - 1] = '1';
  return lit;
}

// A record text as a number: strtol with base detection, 0 for a text that is no number, and
// kept within 32 bits.
int32_t RecordNumber(const std::string& text) {
  char* end = nullptr;
  // Base 0 reads "0x10" as 16 and "010" as octal 8. Text after the number is ignored.
  const long value = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str()) return 0;
  return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// A sprite without an image is left out of both drawing and hit testing, so a picture that is not
// there cannot be chosen with the pointer.
bool HasPicture(const TNamedSprite& sprite) { return sprite.GetImage() != nullptr; }

// Navigation of the slot pages by the arrow keys: for each item, the item reached.
constexpr int8_t kNavUp[TSystemMenu::kSlotItems] = {13, 0,  1,  2,  3,  4,  5,  5,  5,
                                                    6,  7,  8,  9,  10, 11, 23, 24, 15,
                                                    16, 17, 18, 19, 20, 21, 22};
// Items 0 to 5 are the menu column, 6 to 14 the three by three file buttons and 15 to 24 the two
// slot columns. Down from 5 enters the file buttons at 6, their bottom row leads back to 0, and 23
// and 24 wrap to 15 and 16. An entry becomes the next index into these tables, so it must stay
// within 0 to 24.
constexpr int8_t kNavDown[TSystemMenu::kSlotItems] = {1,  2,  3,  4,  5,  6,  9,  10, 11,
                                                      12, 13, 14, 0,  0,  0,  17, 18, 19,
                                                      20, 21, 22, 23, 24, 15, 16};
// From the menu column and the left file buttons, left wraps to 16, the top right slot, whatever
// row it starts in.
constexpr int8_t kNavLeft[TSystemMenu::kSlotItems] = {16, 16, 16, 16, 16, 16, 16, 6,  7,
                                                      16, 9,  10, 16, 12, 13, 0,  15, 0,
                                                      17, 0,  19, 0,  21, 0,  23};
// From the menu column and the right file buttons, right enters the slots at 15; from the right
// slot column it goes back to 0. Left and right are therefore not exact opposites.
constexpr int8_t kNavRight[TSystemMenu::kSlotItems] = {15, 15, 15, 15, 15, 15, 7,  8, 15,
                                                       10, 11, 15, 13, 14, 15, 16, 0, 18,
                                                       0,  20, 0,  22, 0,  24, 0};

}  // namespace

// ---- values ---------------------------------------------------------------------------------

int32_t TSystemMenu::TextSpeedOf(int64_t textInterval) {
  // 64 bits: an ini value near the 32-bit limit must not wrap the product.
  const int64_t level = 4 - textInterval * 6 / 10000;
  // Adding 1 turns level 0..4 into speed 1..5. An interval of 0 gives speed 5, 5001 gives 4 - 3 +
  // 1 = 2, and 6667 or more gives speed 1.
  return static_cast<int32_t>(std::clamp<int64_t>(level, 0, 4)) + 1;
}

int32_t TSystemMenu::TextIntervalOf(int32_t speed) {
  const int64_t s = std::clamp(speed, 1, 5);
  const int64_t interval = (5 - s) * 10000 / 6;
  // The added 1 makes up for the division rounding down, so that TextSpeedOf returns the same
  // speed. Speed 4 gives 1666 + 1 = 1667, and 1667 * 6 / 10000 is 1, which reads as 4 again; 1666
  // would give 0 and read as 5.
  return static_cast<int32_t>(interval != 0 ? interval + 1 : 0);
}

int32_t TSystemMenu::LevelOfVolume(int64_t volume) {
  const int64_t v = std::clamp<int64_t>(volume, 0, TSettings::kMaxVolume);
  // Takes the lowest level whose volume reaches v, so values between levels round up and only 0 is
  // level 0. 76 is level 3 because 255 * 3 / 10 is 76, while 77 is already level 4. VolumeOfLevel
  // uses the same rounding, so a level survives the way there and back.
  for (int32_t k = 0; k < 10; ++k) {
    if (v <= 255 * k / 10) return k;
  }
  return 10;
}

int32_t TSystemMenu::VolumeOfLevel(int32_t level) { return std::clamp(level, 0, 10) * 255 / 10; }

// ---- construction and the task --------------------------------------------------------------

// The pictures are loaded when the menu first shows something (EnsureImages): a closed menu
// draws nothing, and the player starts sooner without them.
TSystemMenu::TSystemMenu() : TTask(0) { cache_.SetDirectory("image.pak"); }

// Loads once for the life of the object. OnStart and OnEnd leave the flag alone, so a restarted
// menu keeps its pictures.
void TSystemMenu::EnsureImages() {
  if (imagesLoaded_) return;
  imagesLoaded_ = true;
  LoadImages();
}

TSystemMenu::~TSystemMenu() = default;

// Both forms get the same place. Their sizes may still differ, which is why SetHover redraws the
// bounds of both.
void TSystemMenu::LoadItem(TItemImages& item, const std::string& normal, const std::string& lit,
                           int32_t x, int32_t y) {
  item.Normal.LoadCachedPos(normal, TTransparency(), x, y, cache_);
  item.Lit.LoadCachedPos(lit, TTransparency(), x, y, cache_);
}

void TSystemMenu::LoadImages() {
  cache_.SetDirectory("image.pak");
  const TTransparency none;
  struct QuestionPlace {
    TQuestionImages* question;
    const char* panel;
    int32_t y;
  };
  const QuestionPlace questions[] = {
      {&titleQuestion_, "11_kakutitle00.argb", 265},
      {&quitQuestion_, "11_kakuend00.argb", 265},
      {&saveQuestion_, "11_kakusave00.argb", 149},
      {&loadQuestion_, "11_kakuload00.argb", 149},
  };
  // Each question has its own pair of button sprites, although they use the same pictures and
  // places. Button 0 is the one that carries the action out; AnswerQuestion returns its index.
  for (const QuestionPlace& q : questions) {
    q.question->Panel.LoadCachedPos(q.panel, none, 109, q.y, cache_);
    LoadItem(q.question->Buttons[0], "11_kaku00.argb", "11_kaku01.argb", 325, 357);
    LoadItem(q.question->Buttons[1], "11_kaku10.argb", "11_kaku11.argb", 413, 357);
  }
  const char* backgrounds[3] = {"11_sysbg00.bmp", "11_savebg00.bmp", "11_loadbg00.bmp"};
  for (int32_t i = 0; i < 3; ++i) backgrounds_[i].LoadCachedPos(backgrounds[i], none, 0, 0, cache_);
  for (int32_t n = 0; n < kMenuButtons; ++n) {
    LoadItem(menuButtons_[static_cast<size_t>(n)], FormatEntryName("11_opmenu%d0.bmp", {n}),
             FormatEntryName("11_opmenu%d1.bmp", {n}), 16, kMenuButtonY[n]);
  }
  // Three to a row: button 5 takes column 5 % 3 = 2 and row 5 / 3 = 1, which is x 123, y 483.
  for (int32_t n = 0; n < kGroups; ++n) {
    LoadItem(fileButtons_[static_cast<size_t>(n)], FormatEntryName("11_salofile%d0.bmp", {n}),
             FormatEntryName("11_salofile%d1.bmp", {n}), kFileButtonX[n % 3],
             kFileButtonY[n / 3]);
  }
  // Even positions form the left column and odd ones the right: position 5 is at 505, 286.
  // ThumbnailRect uses the same grid shifted by 14 and 9, so the two must be moved together.
  for (int32_t n = 0; n < kSlotsPerGroup; ++n) {
    LoadItem(slotFrames_[static_cast<size_t>(n)], FormatEntryName("11_salodata%d0.bmp", {n}),
             FormatEntryName("11_salodata%d1.bmp", {n}), n % 2 == 0 ? 215 : 505,
             86 + 100 * (n / 2));
  }
  const std::vector<ControlPlace> places = ControlPlaces();
  for (size_t i = 0; i < places.size() && i < controls_.size(); ++i) {
    LoadItem(controls_[i], places[i].name, LitName(places[i].name), places[i].x, places[i].y);
  }
  // The digit font: one row of ten glyphs, 0 to 9.
  if (TArgbImage* font = cache_.Load("11_salosuji00.argb", none)) {
    digits_.Create(font, 10, 1, '0', '9');
  }
}

// The step counts as well as the page, because a question opened directly runs with the page still
// closed. Testing the page alone would stop it from being updated or drawn.
bool TSystemMenu::IsIdle() const { return GetPage() == kPageClosed && GetStep() == 0; }

// The opener decides later whether saving is allowed, whether the title button asks or just
// closes, and how a load is started. For a question opened while idle the return step is 0, so
// turning it down leaves the menu idle again.
bool TSystemMenu::OpenFrom(int32_t opener, int32_t type) {
  opener_ = opener;
  return OpenByType(type, GetStep());
}

// A page is entered at once through SetPage, while a question just sets its step and appears with
// the next UpdateDialogs. An unknown type changes nothing and returns false.
bool TSystemMenu::OpenByType(int32_t type, int32_t returnStep) {
  switch (type) {
    case kOpenOptions: SetPage(kPageOptions, 0); return true;
    case kOpenLoad: SetPage(kPageLoad, 0); return true;
    case kOpenSave: SetPage(kPageSave, 0); return true;
    case kOpenAskTitle:
      returnStep_ = returnStep;
      SetStep(kStepAskTitle, 0);
      return true;
    case kOpenAskQuit:
      returnStep_ = returnStep;
      SetStep(kStepAskQuit, 0);
      return true;
    default: return false;
  }
}

// Running Update at once takes the new page through its steps 0 and 10, so its data is ready
// before the next Draw. When a page calls this from its own update, the nested Update has finished
// on return and the step is already the new page's; code after such a call must not assume the old
// one.
void TSystemMenu::SetPage(int page, int step) {
  previousPage_ = GetPage();
  TTask::SetPage(page, step);
  Update();
}

int TSystemMenu::SetStep(int step, int substep) {
  previousStep_ = GetStep();
  return TTask::SetStep(step, substep);
}

// Puts the state of an earlier run back to its start: no question showing, first group and
// position, nothing hovered and no return step.
bool TSystemMenu::OnStart() {
  opener_ = kFromTitle;
  titleDialog_ = quitDialog_ = saveConfirm_ = loadConfirm_ = false;
  group_ = 0;
  position_ = 0;
  dialogHover_ = hover_ = returnStep_ = -1;
  for (auto& thumbnail : thumbnails_) thumbnail.reset();
  previewThumbnail_.reset();
  options_ = TOptionValues();
  return true;
}

void TSystemMenu::OnEnd() {
  for (auto& thumbnail : thumbnails_) thumbnail.reset();
  previewThumbnail_.reset();
}

void TSystemMenu::Update() {
  if (IsIdle()) return;
  EnsureImages();
  switch (GetPage()) {
    case kPageOptions: UpdateOptionsPage(); break;
    case kPageLoad: UpdateLoadPage(); break;
    case kPageSave: UpdateSavePage(); break;
    default: break;
  }
  // Runs after the page, so a close or question step that the page has just set takes effect in
  // the same update.
  UpdateDialogs();
}

void TSystemMenu::Draw() {
  if (IsIdle()) return;
  // Needed here too: opening a question just sets a step, so Draw can be reached before an Update
  // has loaded the pictures.
  EnsureImages();
  switch (GetPage()) {
    case kPageOptions: DrawOptionsPage(); break;
    case kPageLoad: DrawLoadPage(); break;
    case kPageSave: DrawSavePage(); break;
    default: break;
  }
  DrawDialogs();
}

// ---- input ----------------------------------------------------------------------------------

uint32_t TSystemMenu::Released() const {
  TGame* game = TheGame();
  return game != nullptr ? game->GetInput().Released() : 0;
}

bool TSystemMenu::Decided() const { return (Released() & (BtnDecide | BtnMouse1)) != 0; }

bool TSystemMenu::Cancelled() const { return (Released() & (BtnCancel | BtnMouse2)) != 0; }

// pointerMoved_ makes a resting pointer count once. The page or question that reads the pointer
// clears it afterwards, so that keyboard choices are not overridden on later frames.
bool TSystemMenu::PointerActive() const {
  TGame* game = TheGame();
  return pointerMoved_ || (game != nullptr && game->GetInput().MouseActive());
}

void TSystemMenu::PointerCountsAsMoved() {
  pointerMoved_ = true;
  if (TGame* game = TheGame()) {
    game->GetInput().PrevCursorPos = TPoint{-1, -1};
    game->GetInput().Moved = true;
  }
}

// Returns -1 when no item is hit, and the highest item number when rectangles overlap. Items
// without a picture have an empty rectangle and are passed over.
int32_t TSystemMenu::HoverFromPointer(int32_t count) const {
  TGame* game = TheGame();
  if (game == nullptr) return -1;
  const TPoint p = game->GetInput().CursorPos;
  int32_t found = -1;
  for (int32_t item = 0; item < count; ++item) {
    const TRect rect = ItemRect(item);
    if (!IsRectEmpty(rect) && PtInRect(rect, p)) found = item;
  }
  return found;
}

void TSystemMenu::SetHover(int32_t item) {
  if (item == hover_) return;
  const int32_t before = hover_;
  hover_ = item;
  // The old and the new item are drawn again (the control area as a whole on the options page).
  TGame* game = TheGame();
  if (game == nullptr) return;
  TScreen& screen = game->GetScreen();
  // Either value may be -1, for which ItemImages gives null and nothing is redrawn.
  for (const int32_t changed : {before, item}) {
    if (GetPage() == kPageOptions && changed >= kFirstControl && changed <= kLastControl) {
      screen.InvalidateRect(kControlArea);
    } else if (const TItemImages* images = ItemImages(changed)) {
      screen.InvalidateRect(images->Normal.GetBounds());
      screen.InvalidateRect(images->Lit.GetBounds());
    }
  }
}

// Keeps a hovered item that is valid on this page, so a keyboard choice survives a reload at step
// 10. Otherwise, as after -1, the resting pointer is made to count, and the item under it lights
// up without a movement.
void TSystemMenu::FollowPointerIfNothingHovered(int32_t items) {
  if (hover_ < 0 || hover_ >= items) PointerCountsAsMoved();
}

// Items 0 to 5 are the menu buttons on every page; higher numbers depend on the page. Item 6, for
// example, is the first control on the options page and the first file button elsewhere. The page
// must therefore be set before item numbers are used.
const TSystemMenu::TItemImages* TSystemMenu::ItemImages(int32_t item) const {
  if (item < 0) return nullptr;
  if (item < kMenuButtons) return &menuButtons_[static_cast<size_t>(item)];
  if (GetPage() == kPageOptions) {
    if (item <= kLastControl) return &controls_[static_cast<size_t>(item - kFirstControl)];
    return nullptr;
  }
  if (item < kFirstSlotFrame) return &fileButtons_[static_cast<size_t>(item - kFirstFileButton)];
  if (item < kSlotItems) return &slotFrames_[static_cast<size_t>(item - kFirstSlotFrame)];
  return nullptr;
}

TRect TSystemMenu::ItemRect(int32_t item) const {
  const TItemImages* images = ItemImages(item);
  if (images == nullptr) return TRect{};
  // Uses the form that AddItem would draw, so the hit area matches what is on the screen.
  const TNamedSprite& shown = IsItemLit(item) ? images->Lit : images->Normal;
  if (!HasPicture(shown)) return TRect{};
  return shown.GetBounds();
}

// Position 3 is in the right column of the second row: left 229 + 290 = 519, top 95 + 100 = 195.
TRect TSystemMenu::ThumbnailRect(int32_t position) {
  const int32_t x0 = position % 2 == 0 ? 0 : 290;
  const int32_t y0 = 100 * (position / 2);
  return MakeRectXywh(229 + x0, 95 + y0, kThumbnailWidth, kThumbnailHeight);
}

// Controls 18, 19 and 22 to 25 show values read straight from the game; the others show options_.
// With AutoText off and a text speed of 3, controls 6 to 9 are lit and 12 to 17 stay dark.
bool TSystemMenu::IsOptionControlLit(int32_t control) const {
  TGame* game = TheGame();
  const TOptionValues& o = options_;
  // A volume row: the label at level 0, else the dots up to the level.
  auto rowLit = [control](int32_t first, int32_t level) {
    // For a music level of 4 with first = 37, controls 38 to 41 are lit; at level 0 only 37 is.
    return level == 0 ? control == first : control > first && control <= first + level;
  };
  if (control == 6) return !o.AutoText;
  if (control >= 7 && control <= 11) return !o.AutoText && control - 6 <= o.TextSpeed;
  if (control == 12) return o.AutoText;
  if (control >= 13 && control <= 17) return o.AutoText && control - 12 <= o.TextSpeed;
  if (control == 18 || control == 19) {
    return game != nullptr && game->SkipCondition == control - 18;
  }
  if (control == 20 || control == 21) return o.SkipMessage == (control == 21);
  if (control == 22 || control == 23) {
    return game != nullptr && game->IsWindowed() == (control == 23);
  }
  // The order is reversed against the pairs above: the first of the two controls means on.
  // ApplyControl follows the same order.
  if (control == 24 || control == 25) return game != nullptr && game->MsgBox == (control == 24);
  if (control >= 26 && control <= 36) return rowLit(26, o.MasterLevel);
  if (control >= 37 && control <= 47) return rowLit(37, o.MusicLevel);
  if (control >= 48 && control <= 58) return rowLit(48, o.EffectLevel);
  if (control >= 59 && control <= kLastControl) {
    const int32_t speaker = (control - 59) / 11;
    // Eleven controls to a speaker: control 75 gives 16 / 11 = 1, the row that starts at 70.
    return rowLit(59 + 11 * speaker, o.VoiceLevels[static_cast<size_t>(speaker)]);
  }
  return false;
}

// The file button of the open group stays lit without hover. A slot frame loses its light while a
// save or load question is up, although hover_ still holds it.
bool TSystemMenu::IsItemLit(int32_t item) const {
  if (item < 0) return false;
  const bool confirming = saveConfirm_ || loadConfirm_;
  if (item < kMenuButtons) return item == hover_;
  if (GetPage() == kPageOptions) return item == hover_ || IsOptionControlLit(item);
  if (item < kFirstSlotFrame) return item == hover_ || item - kFirstFileButton == group_;
  return item == hover_ && !confirming;
}

// ---- slots ----------------------------------------------------------------------------------

bool TSystemMenu::IsSaveSlot(int32_t slot) const {
  TGame* game = TheGame();
  if (game == nullptr || slot < 0) return false;
  const TSettings* settings = game->GetEngine()->GetSettings();
  // Slots past the settings' number of records have no header: they are not used and cannot
  // be saved.
  return settings != nullptr && slot < settings->RecordMax;
}

TSaveRecord TSystemMenu::RecordOf(int32_t slot) const {
  TGame* game = TheGame();
  // IsSaveSlot is false without a game, so it has to be tested before game is used. An empty
  // record, which counts as an unused slot, is returned for a slot out of range or when there is
  // no core.
  if (!IsSaveSlot(slot) || game->GetEngine()->GetCore() == nullptr) return TSaveRecord();
  return game->GetEngine()->GetCore()->GetSaveHeader(slot);
}

bool TSystemMenu::IsSlotUsed(int32_t position) const {
  if (position < 0 || position >= kSlotsPerGroup) return false;
  return !RecordOf(SlotOf(position)).FileName.empty();
}

const TArgbImage* TSystemMenu::GetThumbnail(int32_t position) const {
  if (position < 0 || position >= kSlotsPerGroup) return nullptr;
  return thumbnails_[static_cast<size_t>(position)].get();
}

void TSystemMenu::LoadStoryPicture(TNamedSprite& sprite, const TSaveRecord& record, int32_t x,
                                   int32_t y) {
  const std::string name = FormatEntryName(
      kStoryPictureFormat, {RecordNumber(record.RecordInfo1), RecordNumber(record.RecordInfo2)});
  EnsureImages();
  // Starts from an empty sprite, so nothing of the slot's earlier picture is carried over.
  sprite = TNamedSprite();
  sprite.LoadCachedPos(name, TTransparency(), x, y, cache_);
}

// Fills the per-position caches for one group. The headers are read again first, because the slot
// tests and picture names below come from them, and each position is cleared before it is tested,
// so an unused slot does not keep a picture from the group shown before.
void TSystemMenu::RefreshSlots(int32_t group) {
  group_ = std::clamp(group, 0, kGroups - 1);
  TGame* game = TheGame();
  gCore* core = game != nullptr ? game->GetEngine()->GetCore() : nullptr;
  if (core != nullptr) core->ReadSaveHeaders();
  for (int32_t p = 0; p < kSlotsPerGroup; ++p) {
    const size_t i = static_cast<size_t>(p);
    thumbnails_[i].reset();
    storyPictures_[i] = TNamedSprite();
    const int32_t slot = SlotOf(p);
    if (core == nullptr || !IsSlotUsed(p)) continue;
    thumbnails_[i] = core->LoadThumbnail(slot);
    const TRect thumb = ThumbnailRect(p);
    LoadStoryPicture(storyPictures_[i], RecordOf(slot), thumb.left + 104, thumb.top + 43);
  }
}

// Writes the game to a slot and renews what the page shows for it, without reloading the other
// slots. Group 9, position 9 is the preview slot: it goes through the same saving, but its
// pictures go into the preview members instead of the page's arrays.
void TSystemMenu::SaveToSlot(int32_t group, int32_t position) {
  const int32_t slot = kSlotsPerGroup * group + position;
  TGame* game = TheGame();
  gCore* core = game != nullptr ? game->GetEngine()->GetCore() : nullptr;
  if (core == nullptr || !IsSaveSlot(slot)) return;
  const bool preview = slot == kPreviewSlot;
  // The position indexes the arrays below, so it is checked even though the slot number was
  // accepted: group 1 with position -1 would also make a valid slot number.
  if (!preview && (position < 0 || position >= kSlotsPerGroup)) return;
  core->SaveSlot(slot);
  const TSaveRecord record = core->GetSaveHeader(slot);
  if (!record.FileName.empty()) {
    if (preview) {
      LoadStoryPicture(previewPicture_, record, kQuestionPictureX, kQuestionPictureY);
    } else {
      const TRect thumb = ThumbnailRect(position);
      LoadStoryPicture(storyPictures_[static_cast<size_t>(position)], record, thumb.left + 104,
                       thumb.top + 43);
    }
  }
  auto image = std::make_unique<TArgbImage>();
  if (!image->CreateFilled(kThumbnailWidth, kThumbnailHeight, 0xFF000000)) return;
  // The image starts out opaque black, is filled from the core, written for the slot, and then
  // handed over to the member that draws it; the pointer is not usable here after the move.
  core->CaptureThumbnail(image.get());
  core->WriteThumbnail(slot, image.get());
  if (preview) {
    previewThumbnail_ = std::move(image);
  } else {
    thumbnails_[static_cast<size_t>(position)] = std::move(image);
  }
}

// ---- options --------------------------------------------------------------------------------

void TSystemMenu::ReadOptions() {
  TGame* game = TheGame();
  if (game == nullptr) return;
  gEngine* engine = game->GetEngine();
  const TSettingsStatus& s = engine->GetSettings()->Status;
  // Only values held by the settings and the actors are copied. The skip condition, window mode
  // and MsgBox stay in the game and are read there when drawn. A speaker without an actor shows
  // level 0.
  options_.AutoText = s.AutoText;
  options_.SkipMessage = s.SkipMessage;
  options_.TextSpeed = TextSpeedOf(s.TextInterval);
  options_.MasterLevel = LevelOfVolume(s.Volume);
  options_.MusicLevel = LevelOfVolume(s.BgmVolume);
  options_.EffectLevel = LevelOfVolume(s.SeVolume);
  if (gCore* core = engine->GetCore()) {
    for (int32_t i = 0; i < kSpeakers; ++i) {
      Actor* actor = core->GetActor(i);
      options_.VoiceLevels[static_cast<size_t>(i)] =
          actor != nullptr ? LevelOfVolume(actor->VoiceVolume) : 0;
    }
  }
}

// Writes every option, whichever control was chosen, so volumes end up on the ten-level scale: one
// of 80 reads as level 4 and is written back as 102.
void TSystemMenu::WriteOptions() {
  TGame* game = TheGame();
  if (game == nullptr) return;
  gEngine* engine = game->GetEngine();
  TSettingsStatus& s = engine->GetSettings()->Status;
  s.AutoText = options_.AutoText;
  s.SkipMessage = options_.SkipMessage;
  s.TextInterval = TextIntervalOf(options_.TextSpeed);
  const int32_t levels[3][2] = {{SndMaster, options_.MasterLevel},
                                {SndBgm, options_.MusicLevel},
                                {SndSe, options_.EffectLevel}};
  for (const auto& level : levels) {
    const int32_t volume = VolumeOfLevel(level[1]);
    // Volumes go through the sound object when there is one, and straight into the settings when
    // there is not, so the options also work without sound.
    if (gMusic* music = engine->GetSound()) {
      music->SetVolume(level[0], volume);
    } else {
      s.SetVolume(level[0], volume);
    }
  }
  if (gCore* core = engine->GetCore()) {
    for (int32_t i = 0; i < kSpeakers; ++i) {
      if (Actor* actor = core->GetActor(i)) {
        actor->VoiceVolume = VolumeOfLevel(options_.VoiceLevels[static_cast<size_t>(i)]);
      }
    }
  }
}

// Changes options_ only, except for the game's own values, which take effect here at once.
// WriteOptions must follow to store the rest, before step 10 reads options_ afresh and overwrites
// it.
void TSystemMenu::ApplyControl(int32_t c) {
  TGame* game = TheGame();
  TOptionValues& o = options_;
  if (c == 6 || c == 12) {
    o.AutoText = c == 12;
  } else if (c >= 7 && c <= 11) {
    // A speed dot also selects the mode it belongs to, so choosing dot 9 turns AutoText off and
    // sets speed 3. Both modes share the one speed value.
    o.AutoText = false;
    o.TextSpeed = c - 6;
  } else if (c >= 13 && c <= 17) {
    o.AutoText = true;
    o.TextSpeed = c - 12;
  } else if (c == 18 || c == 19) {
    if (game != nullptr) game->SkipCondition = c - 18;
  } else if (c == 20 || c == 21) {
    o.SkipMessage = c == 21;
  } else if (c == 22 || c == 23) {
    const bool windowed = c == 23;
    // Choosing the mode already in use does not switch the display again.
    if (game != nullptr && game->IsWindowed() != windowed) game->SwitchDisplayMode(windowed);
  } else if (c == 24 || c == 25) {
    if (game != nullptr) game->MsgBox = c == 24;
  } else if (c >= 26 && c <= 36) {
    o.MasterLevel = c - 26;
  } else if (c >= 37 && c <= 47) {
    o.MusicLevel = c - 37;
  } else if (c >= 48 && c <= 58) {
    o.EffectLevel = c - 48;
  } else if (c >= 59 && c <= kLastControl) {
    // For control 75 the offset is 16: speaker 16 / 11 = 1, level 16 % 11 = 5. The label itself
    // gives remainder 0, which is level 0.
    o.VoiceLevels[static_cast<size_t>((c - 59) / 11)] = (c - 59) % 11;
  }
}

// ---- the options page -----------------------------------------------------------------------

void TSystemMenu::UpdateOptionsPage() {
  TGame* game = TheGame();
  if (game == nullptr) return;
  switch (GetStep()) {
    case 0:
      hover_ = -1;
      SetStep(10, 0);
      [[fallthrough]];
    case 10:
      ReadOptions();
      game->GetScreen().Invalidate();
      // The steps rely on -1 meaning the step after the current one, here 11.
      SetStep(-1, 0);
      break;
    case 11:
      FollowPointerIfNothingHovered(kLastControl + 1);
      game->GetScreen().Invalidate();
      SetStep(20, 0);
      break;
    case 20: {
      if (PointerActive()) {
        SetHover(HoverFromPointer(kLastControl + 1));
        pointerMoved_ = false;
      }
      const uint32_t released = Released();
      int32_t item = hover_;
      bool decided = Decided();
      // A function key stands in for its menu button and takes precedence over the hovered item
      // and over cancel.
      if (released & BtnF1) {
        item = 1, decided = true;
      } else if (released & BtnF2) {
        item = 2, decided = true;
      } else if (released & BtnF11) {
        item = 4, decided = true;
      } else if (released & BtnF12) {
        item = 5, decided = true;
      }
      // Item 0 leads to this very page, so it is ignored.
      if (decided && item >= 1 && item <= kLastControl) {
        // With the title screen as opener the save page cannot be entered from here, by button or
        // by key.
        if (item == 1 && opener_ == kFromTitle) break;
        hover_ = item;
        SetStep(-1, 0);
      } else if (Cancelled()) {
        // Cancel is passed to step 21 as an item of its own, and closes the menu just as item 3
        // does.
        hover_ = kCancelItem;
        SetStep(-1, 0);
      }
      break;
    }
    case 21: {
      const int32_t item = hover_;
      if (item == 0) {
        SetStep(20, 0);
      } else if (item == 1) {
        SetPage(kPageSave, 0);
      } else if (item == 2) {
        SetPage(kPageLoad, 0);
      } else if (item == 3 || item == kCancelItem) {
        SetStep(kStepClose, 0);
      } else if (item == 4) {
        // From the title screen there is nothing to go back to, so the menu closes without a
        // question.
        if (opener_ == kFromStory) {
          OpenByType(kOpenAskTitle, 10);
        } else {
          SetStep(kStepClose, 0);
        }
      } else if (item == 5) {
        // The return step 10 makes a refused question read the options again and redraw the page.
        OpenByType(kOpenAskQuit, 10);
      } else if (item >= kFirstControl && item <= kLastControl) {
        // The order matters: the choice goes into options_, then into the settings, and step 10
        // reads it back, so the page shows what was really stored.
        ApplyControl(item);
        WriteOptions();
        SetStep(10, 0);
      } else {
        SetStep(20, 0);
      }
      break;
    }
    default: break;
  }
}

// ---- the save and load pages ----------------------------------------------------------------

void TSystemMenu::UpdateSavePage() { UpdateSlotPage(true); }

void TSystemMenu::UpdateLoadPage() { UpdateSlotPage(false); }

// Both slot pages share these steps; save decides which items are refused and which of the two
// routines runs steps 30 to 33.
void TSystemMenu::UpdateSlotPage(bool save) {
  TGame* game = TheGame();
  if (game == nullptr) return;
  switch (GetStep()) {
    case 0:
      hover_ = -1;
      SetStep(10, 0);
      [[fallthrough]];
    case 10:
      RefreshSlots(group_);
      game->GetScreen().Invalidate();
      SetStep(-1, 0);
      break;
    case 11:
      FollowPointerIfNothingHovered(kSlotItems);
      game->GetScreen().Invalidate();
      SetStep(20, 0);
      [[fallthrough]];
    case 20: {
      const uint32_t released = Released();
      const uint32_t arrows[4][2] = {{BtnLeft, 0}, {BtnRight, 1}, {BtnUp, 2}, {BtnDown, 3}};
      for (const auto& arrow : arrows) {
        if ((released & arrow[0]) == 0) continue;
        // With nothing hovered, the first arrow picks item 0 instead of moving, as there is no
        // index for the tables.
        if (hover_ < 0 || hover_ >= kSlotItems) {
          SetHover(0);
          continue;
        }
        const size_t i = static_cast<size_t>(hover_);
        const int8_t* table[4] = {kNavLeft, kNavRight, kNavUp, kNavDown};
        SetHover(table[arrow[1]][i]);
      }
      // Comes after the arrows, so an active pointer wins over a key released in the same frame,
      // and clears the hover when it is over no item.
      if (PointerActive()) {
        SetHover(HoverFromPointer(kSlotItems));
        pointerMoved_ = false;
      }
      int32_t item = hover_;
      bool decided = Decided();
      if (save && (released & BtnF2)) {
        item = 2, decided = true;
      } else if (!save && (released & BtnF1)) {
        item = 1, decided = true;
      } else if (released & BtnF11) {
        item = 4, decided = true;
      } else if (released & BtnF12) {
        item = 5, decided = true;
      }
      if (decided && item >= 0 && item < kSlotItems) {
        bool refused = false;
        if (save) {
          // A refused item leaves the page at step 20. Saving refuses its own button and slots
          // past the number of records.
          refused = item == 1 ||
                    (item >= kFirstSlotFrame && !IsSaveSlot(SlotOf(item - kFirstSlotFrame)));
        } else {
          // Loading goes by the thumbnail, so a slot whose header is in use but which has no
          // thumbnail image is refused too.
          refused = item == 2 || (item == 1 && opener_ == kFromTitle) ||
                    (item >= kFirstSlotFrame && GetThumbnail(item - kFirstSlotFrame) == nullptr);
        }
        if (!refused) {
          hover_ = item;
          SetStep(21, 0);
        }
      } else if (Cancelled()) {
        hover_ = kCancelItem;
        SetStep(21, 0);
      }
      break;
    }
    case 21: {
      const int32_t item = hover_;
      if (item == 0) {
        SetPage(kPageOptions, 0);
      } else if (item == 1) {
        if (save) {
          SetStep(20, 0);
        } else {
          SetPage(kPageSave, 0);
        }
      } else if (item == 2) {
        if (save) {
          SetPage(kPageLoad, 0);
        } else {
          SetStep(20, 0);
        }
      } else if (item == 3 || item == kCancelItem) {
        SetStep(kStepClose, 0);
      } else if (item == 4) {
        // The save page asks whoever opened the menu; the load page closes without asking when it
        // was opened from the title.
        if (save || opener_ == kFromStory) {
          OpenByType(kOpenAskTitle, 10);
        } else {
          SetStep(kStepClose, 0);
        }
      } else if (item == 5) {
        OpenByType(kOpenAskQuit, 10);
      } else if (item >= kFirstFileButton && item < kFirstSlotFrame) {
        // Step 10 then loads the ten slots of the new group.
        group_ = item - kFirstFileButton;
        SetStep(10, 0);
      } else if (item >= kFirstSlotFrame && item < kSlotItems) {
        position_ = item - kFirstSlotFrame;
        // The condition reads as (save or used): saving may go into an empty slot, while loading
        // one just refreshes the page.
        SetStep(save || IsSlotUsed(position_) ? 30 : 10, 0);
      } else {
        SetStep(20, 0);
      }
      break;
    }
    default:
      if (GetStep() >= 30 && GetStep() <= 33) {
        if (save) {
          UpdateSaveSteps();
        } else {
          UpdateLoadSteps();
        }
      }
      break;
  }
}

void TSystemMenu::ShowQuestionFromPage(bool* shown) {
  *shown = true;
  dialogHover_ = -1;
  // Lets a pointer already resting on a button light it as soon as the question appears.
  PointerCountsAsMoved();
  if (TGame* game = TheGame()) game->GetScreen().Invalidate();
  SetStep(-1, 0);
}

// Returns the chosen button (0 or 1), -1 for cancel and -2 while there is no answer. Deciding with
// no button lit counts as no answer, so a click beside the buttons leaves the question open.
int32_t TSystemMenu::AnswerQuestion(const TQuestionImages& question, bool withArrows) {
  TGame* game = TheGame();
  if (game == nullptr) return -2;
  const uint32_t released = Released();
  const int32_t before = dialogHover_;
  if (withArrows && (released & (BtnLeft | BtnRight)) != 0) {
    // Left and right do the same: they swap the two buttons, and with none lit they start at
    // button 0.
    dialogHover_ = dialogHover_ == 0 ? 1 : 0;
  }
  if (PointerActive()) {
    const TPoint p = game->GetInput().CursorPos;
    int32_t found = -1;
    for (int32_t b = 0; b < 2; ++b) {
      const TItemImages& button = question.Buttons[static_cast<size_t>(b)];
      const TNamedSprite& shown = dialogHover_ == b ? button.Lit : button.Normal;
      if (HasPicture(shown) && PtInRect(shown.GetBounds(), p)) found = b;
    }
    dialogHover_ = found;
    pointerMoved_ = false;
  }
  if (dialogHover_ != before) game->GetScreen().Invalidate();
  if (Decided() && dialogHover_ >= 0) return dialogHover_;
  if (Cancelled()) return -1;
  return -2;
}

void TSystemMenu::AnswerConfirmation(const TQuestionImages& question, bool* shown) {
  const int32_t answer = AnswerQuestion(question, true);
  if (answer == -2) return;
  *shown = false;
  if (TGame* game = TheGame()) game->GetScreen().Invalidate();
  // Button 0 goes on to the save or load at 32; the other button and cancel both go back to 10,
  // which reloads the page.
  SetStep(answer == 0 ? 32 : 10, 0);
}

void TSystemMenu::UpdateSaveSteps() {
  TGame* game = TheGame();
  // game is used unchecked below because UpdateSlotPage has already returned without one.
  switch (GetStep()) {
    case 30:
      if (IsSlotUsed(position_) && game->MsgBox) {
        // Before overwriting a used slot, the current game is saved to the preview slot, so that
        // the question can show the record about to be written. The chosen slot stays untouched
        // until step 32.
        SaveToSlot(9, 9);
        ShowQuestionFromPage(&saveConfirm_);
      } else {
        SetStep(32, 0);
        // Without a question the save happens in this same update. The step was changed first, so
        // the call goes to case 32 and does not recurse further.
        UpdateSaveSteps();
      }
      break;
    case 31: AnswerConfirmation(saveQuestion_, &saveConfirm_); break;
    case 32:
      SaveToSlot(group_, position_);
      SetStep(10, 0);
      break;
    default: break;
  }
}

void TSystemMenu::UpdateLoadSteps() {
  TGame* game = TheGame();
  switch (GetStep()) {
    case 30:
      if (!game->MsgBox) {
        SetStep(32, 0);
        UpdateLoadSteps();
      } else {
        ShowQuestionFromPage(&loadConfirm_);
      }
      break;
    case 31: AnswerConfirmation(loadQuestion_, &loadConfirm_); break;
    case 32:
      game->GetFader().FadeOut(300, 0xFF000000u, kFaderLayer);
      SetStep(-1, 0);
      break;
    case 33: {
      // Waits, frame by frame, for the fade to black to end, so that the change of scene is
      // hidden.
      if (game->GetFader().GetState() != FaderIdle) break;
      const int32_t slot = SlotOf(position_);
      if (opener_ == kFromStory) {
        // A running story loads into the core it already has and is faded in again from here; from
        // the title a new story task is made for the slot instead.
        if (gCore* core = game->GetEngine()->GetCore()) core->LoadSlot(slot);
        game->AfterInit();
        game->GetFader().FadeIn(200, kFaderLayer);
      } else {
        // release gives up the pointer, so the task is from here on in the hands of the game.
        game->AddTask(TaskStory, TStoryScene::CreateForSave(slot).release(), 0);
        // The title screen gives way to the story.
        if (game->FindTask(TaskTitle) != nullptr) game->KillTask(TaskTitle);
      }
      SetStep(kStepClose, 0);
      break;
    }
    default: break;
  }
}

// ---- the questions --------------------------------------------------------------------------

void TSystemMenu::UpdateDialogs() {
  TGame* game = TheGame();
  if (game == nullptr) return;
  switch (GetStep()) {
    case kStepClose:
      // Calls the base class directly: the menu's own SetPage would record the page as previous
      // and run Update again. Step 0 on the closed page makes the menu idle.
      TTask::SetPage(kPageClosed, 0);
      hover_ = -1;
      game->GetScreen().Invalidate();
      break;
    case kStepAskTitle:
    case kStepAskQuit: {
      const bool title = GetStep() == kStepAskTitle;
      if (!game->MsgBox) {
        // With questions switched off, the step jumps over the asking to the action two steps on,
        // and the call runs it at once.
        SetStep(GetStep() + 2, 0);
        UpdateDialogs();
        break;
      }
      (title ? titleDialog_ : quitDialog_) = true;
      dialogHover_ = -1;
      game->GetScreen().Invalidate();
      SetStep(-1, 0);
      break;
    }
    case kStepAskTitle + 1:
    case kStepAskQuit + 1: {
      const bool title = GetStep() == kStepAskTitle + 1;
      // These two questions take no arrow keys; a button is lit by the pointer.
      const int32_t answer = AnswerQuestion(title ? titleQuestion_ : quitQuestion_, false);
      if (answer == -2) break;
      (title ? titleDialog_ : quitDialog_) = false;
      game->GetScreen().Invalidate();
      if (answer == 0) {
        SetStep(-1, 0);
      } else {
        // A question over a page returns to the step given when it was opened, and one without a
        // page to 0, which is idle. The page value was not touched meanwhile.
        SetStep(returnStep_ >= 0 ? returnStep_ : 0, 0);
      }
      break;
    }
    case kStepAskTitle + 2: ReturnToTitle(); break;
    case kStepAskQuit + 2: game->KillAllTasks(); break;
    default: break;
  }
}

void TSystemMenu::ReturnToTitle() {
  TGame* game = TheGame();
  if (game == nullptr) return;
  // The title is added before the other tasks are ended, and an existing one is kept instead of
  // making a second.
  if (game->FindTask(TaskTitle) == nullptr) {
    TTask* title = NewTitleScreen();
    if (title == nullptr) {
      // No title screen to go back to: the game ends.
      game->KillAllTasks();
      return;
    }
    game->AddTask(TaskTitle, title, 1);
  }
  // The ids are collected first because KillTask may change the table being walked. The menu
  // leaves itself out, since this method is still running in it, and closes below.
  std::vector<int> others;
  for (const auto& [id, task] : game->GetTaskTable()) {
    if (id != TaskSystemMenu && id != TaskTitle && task != nullptr) others.push_back(id);
  }
  // The story scene's end resets the engine.
  for (int id : others) game->KillTask(id);
  TTask::SetPage(kPageClosed, 0);
  hover_ = -1;
  game->GetScreen().Invalidate();
}

// ---- drawing --------------------------------------------------------------------------------

void TSystemMenu::AddItem(int32_t item, int32_t layer) {
  const TItemImages* images = ItemImages(item);
  TGame* game = TheGame();
  if (images == nullptr || game == nullptr) return;
  const TNamedSprite& shown = IsItemLit(item) ? images->Lit : images->Normal;
  if (!HasPicture(shown)) return;
  // The screen gets a pointer to the menu's own sprite, not a copy. The cast is needed because the
  // item lookup is const.
  game->GetScreen().AddChildAt(layer, const_cast<TNamedSprite*>(&shown));
}

void TSystemMenu::DrawOptionsPage() {
  TGame* game = TheGame();
  if (game == nullptr) return;
  if (HasPicture(backgrounds_[0])) game->GetScreen().AddChildAt(kPageLayer, &backgrounds_[0]);
  for (int32_t item = 0; item <= kLastControl; ++item) AddItem(item, kPageLayer);
}

// Draws one save record at a given place, shared by the slot list and the questions. The date is
// drawn even when the thumbnail or story picture is missing.
void TSystemMenu::DrawRecord(const TSaveRecord& record, const TArgbImage* thumbnail,
                             TNamedSprite& picture, TStringSprite& date, int32_t thumbX,
                             int32_t thumbY, int32_t dateX, int32_t dateY, int32_t pictureX,
                             int32_t pictureY, int32_t layer) {
  TGame* game = TheGame();
  if (thumbnail != nullptr) {
    if (TSurfaceSprite* sprite =
            game->NextSurfaceSpriteFor(const_cast<TArgbImage*>(thumbnail))) {
      sprite->SetPos(thumbX, thumbY);
      game->GetScreen().AddChildAt(layer, sprite);
    }
  }
  date.SetFont(&digits_);
  date.SetText(TTime(static_cast<int32_t>(record.Time)).Format(kDateFormat));
  date.SetPos(dateX, dateY);
  game->GetScreen().AddChildAt(layer, &date);
  if (HasPicture(picture)) {
    // Moves the caller's sprite itself, so a sprite also shown elsewhere must not be passed with a
    // different place.
    picture.SetPos(pictureX, pictureY);
    game->GetScreen().AddChildAt(layer, &picture);
  }
}

void TSystemMenu::DrawSlotPage(bool save) {
  TGame* game = TheGame();
  if (game == nullptr) return;
  TNamedSprite& background = backgrounds_[save ? 1 : 2];
  if (HasPicture(background)) game->GetScreen().AddChildAt(kPageLayer, &background);
  for (int32_t item = 0; item < kSlotItems; ++item) AddItem(item, kPageLayer);
  for (int32_t p = 0; p < kSlotsPerGroup; ++p) {
    if (!IsSlotUsed(p)) continue;
    const size_t i = static_cast<size_t>(p);
    const TRect thumb = ThumbnailRect(p);
    // Each position has its own date and picture sprite, because the screen is given pointers and
    // one shared sprite would have a single text and place.
    DrawRecord(RecordOf(SlotOf(p)), thumbnails_[i].get(), storyPictures_[i], dates_[i],
               thumb.left, thumb.top, thumb.left + 104, thumb.top + 16, thumb.left + 104,
               thumb.top + 43, kPageLayer);
  }
  if (saveConfirm_) {
    DrawQuestion(saveQuestion_);
    // The preview is missing when the settings have too few records to include its slot; the
    // question is then drawn alone.
    if (IsSaveSlot(kPreviewSlot) && !RecordOf(kPreviewSlot).FileName.empty()) {
      DrawRecord(RecordOf(kPreviewSlot), previewThumbnail_.get(), previewPicture_, previewDate_,
                 kQuestionThumbX, kQuestionThumbY, kQuestionDateX, kQuestionDateY,
                 kQuestionPictureX, kQuestionPictureY, kDialogLayer);
    }
  } else if (loadConfirm_) {
    DrawQuestion(loadQuestion_);
    const size_t i = static_cast<size_t>(position_);
    // A copy of the chosen slot's picture, so that the page keeps its own place.
    previewPicture_ = storyPictures_[i];
    DrawRecord(RecordOf(SlotOf(position_)), thumbnails_[i].get(), previewPicture_, previewDate_,
               kQuestionThumbX, kQuestionThumbY, kQuestionDateX, kQuestionDateY,
               kQuestionPictureX, kQuestionPictureY, kDialogLayer);
  }
}

void TSystemMenu::DrawSavePage() { DrawSlotPage(true); }

void TSystemMenu::DrawLoadPage() { DrawSlotPage(false); }

void TSystemMenu::DrawQuestion(const TQuestionImages& question) {
  TGame* game = TheGame();
  if (game == nullptr) return;
  TScreen& screen = game->GetScreen();
  if (HasPicture(question.Panel)) {
    screen.AddChildAt(kDialogLayer, const_cast<TNamedSprite*>(&question.Panel));
  }
  for (int32_t b = 0; b < 2; ++b) {
    const TItemImages& button = question.Buttons[static_cast<size_t>(b)];
    // Picks the form by the same test as AnswerQuestion, so the button drawn is the one that is
    // hit-tested.
    const TNamedSprite& shown = dialogHover_ == b ? button.Lit : button.Normal;
    if (HasPicture(shown)) screen.AddChildAt(kDialogLayer, const_cast<TNamedSprite*>(&shown));
  }
}

// Only the title and quit questions are drawn here, as they can appear without a page. The save
// and load questions belong to DrawSlotPage, which also draws their record.
void TSystemMenu::DrawDialogs() {
  if (titleDialog_) DrawQuestion(titleQuestion_);
  if (quitDialog_) DrawQuestion(quitQuestion_);
}
