// The system menu: the options page, the save page and the load page, each with a column of six
// menu buttons, and the four drawn questions (return to the title, quit, overwrite a save, load a
// save). Everything is drawn from the pictures of "image.pak" into the screen's layers: the
// pages into layer 10, the questions into layer 100.
//
// It is task 1 of the game for the whole run; while closed it is idle (page 0, step 0) and draws
// nothing. The story scene opens it with the function keys and the cancel button, the title
// screen for loading, the options and the quit question (OpenFrom with opener 0).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/task.h"
#include "game/title_screen.h"
#include "graphics/bitmap_font.h"
#include "graphics/text_sprite.h"
#include "resources/image_cache.h"
#include "resources/image_set.h"

class TArgbImage;
class TGame;
struct TSaveRecord;

class TSystemMenu : public TTask, public TSystemMenuLink {
 public:
  // Pages.
  static constexpr int32_t kPageClosed = 0;
  static constexpr int32_t kPageOptions = 1;
  static constexpr int32_t kPageLoad = 3;
  static constexpr int32_t kPageSave = 4;
  // Steps of the questions (whatever the page).
  static constexpr int32_t kStepClose = 1000;
  static constexpr int32_t kStepAskTitle = 1100;
  static constexpr int32_t kStepAskQuit = 1200;
  // Menu types of OpenByType.
  static constexpr int32_t kOpenOptions = 0;
  static constexpr int32_t kOpenLoad = 2;
  static constexpr int32_t kOpenSave = 3;
  static constexpr int32_t kOpenAskTitle = 4;
  static constexpr int32_t kOpenAskQuit = 5;
  // Openers.
  static constexpr int32_t kFromTitle = 0;
  static constexpr int32_t kFromStory = 1;
  // Slots: nine groups of ten, and the preview slot of the overwrite question.
  static constexpr int32_t kGroups = 9;
  static constexpr int32_t kSlotsPerGroup = 10;
  static constexpr int32_t kPreviewSlot = 99;
  static constexpr int32_t kThumbnailWidth = 96;
  static constexpr int32_t kThumbnailHeight = 72;
  // Screen layers.
  static constexpr int32_t kPageLayer = 10;
  static constexpr int32_t kDialogLayer = 100;
  static constexpr int32_t kFaderLayer = 255;
  // Items: 0..5 the menu buttons; the options page's controls 6..124; the slot pages' file
  // buttons 6..14 and slot frames 15..24; 1000 the cancel.
  static constexpr int32_t kMenuButtons = 6;
  static constexpr int32_t kFirstControl = 6;
  static constexpr int32_t kLastControl = 124;
  static constexpr int32_t kFirstFileButton = 6;
  static constexpr int32_t kFirstSlotFrame = 15;
  static constexpr int32_t kSlotItems = 25;
  static constexpr int32_t kCancelItem = 1000;
  static constexpr int32_t kSpeakers = 6;

  // The options page's working copy of the settings.
  struct TOptionValues {
    bool AutoText = false;
    int32_t TextSpeed = 2;  // 1..5
    bool SkipMessage = false;
    int32_t MasterLevel = 7;  // 0..10
    int32_t MusicLevel = 7;
    int32_t EffectLevel = 7;
    std::array<int32_t, kSpeakers> VoiceLevels{7, 7, 7, 7, 7, 7};
  };

  // The pictures are loaded (LoadImages) the first time the menu is open.
  TSystemMenu();
  ~TSystemMenu() override;

  void SetPage(int page, int step) override;
  int SetStep(int step, int substep) override;
  bool OnStart() override;
  void OnEnd() override;
  void Update() override;
  void Draw() override;

  virtual void LoadImages();
  bool IsIdle() const override;
  // 0 the options page, 2 the load page, 3 the save page, 4 the return-to-title question, 5 the
  // quit question (the questions go back to returnStep when not confirmed); false for others.
  virtual bool OpenByType(int32_t type, int32_t returnStep);
  bool OpenFrom(int32_t opener, int32_t type) override;

  // The settings' values as the options page shows them, and back.
  // Text speed 1..5 of a TextInterval: clamp(4 - interval * 6 / 10000, 0, 4) + 1, in 64 bits.
  static int32_t TextSpeedOf(int64_t textInterval);
  // (5 - speed) * 10000 / 6, plus 1 when not 0; speeds outside 1..5 are taken as the nearest.
  static int32_t TextIntervalOf(int32_t speed);
  // The smallest level 0..10 whose volume level * 255 / 10 is at least the volume (clamped to
  // 0..255 first).
  static int32_t LevelOfVolume(int64_t volume);
  static int32_t VolumeOfLevel(int32_t level);

  // ---- for the screens and the tests ----
  int32_t GetOpener() const { return opener_; }
  int32_t GetGroup() const { return group_; }
  int32_t GetPosition() const { return position_; }
  int32_t GetReturnStep() const { return returnStep_; }
  int32_t GetHover() const { return hover_; }
  int32_t GetDialogHover() const { return dialogHover_; }
  const TOptionValues& GetOptions() const { return options_; }
  bool IsTitleDialogShown() const { return titleDialog_; }
  bool IsQuitDialogShown() const { return quitDialog_; }
  bool IsSaveConfirmShown() const { return saveConfirm_; }
  bool IsLoadConfirmShown() const { return loadConfirm_; }
  // The thumbnail of a position of the current group (null: none), and of the preview.
  const TArgbImage* GetThumbnail(int32_t position) const;
  const TArgbImage* GetPreviewThumbnail() const { return previewThumbnail_.get(); }
  // True when the slot of the current group's position has a record (and is within the save
  // slots of the settings).
  bool IsSlotUsed(int32_t position) const;
  // The screen rectangle of a slot position's thumbnail on the save and load pages.
  static TRect ThumbnailRect(int32_t position);
  // The rectangle of an item as drawn now (empty when it has no picture).
  TRect ItemRect(int32_t item) const;

 protected:
  // One item of a page: its normal and its lit picture.
  struct TItemImages {
    TNamedSprite Normal;
    TNamedSprite Lit;
  };
  // One question: its panel and its two buttons.
  struct TQuestionImages {
    TNamedSprite Panel;
    std::array<TItemImages, 2> Buttons;
  };

  virtual void UpdateOptionsPage();
  virtual void UpdateSavePage();
  virtual void UpdateLoadPage();
  virtual void UpdateDialogs();
  virtual void DrawOptionsPage();
  virtual void DrawSavePage();
  virtual void DrawLoadPage();
  virtual void DrawDialogs();
  virtual void ReadOptions();
  virtual void WriteOptions();
  virtual void RefreshSlots(int32_t group);
  virtual void SaveToSlot(int32_t group, int32_t position);
  virtual void ReturnToTitle();

 private:
  enum class Question { Title, Quit, Save, Load };

  // The shared step table of the save page (save true) and the load page.
  void UpdateSlotPage(bool save);
  void DrawSlotPage(bool save);
  // Steps 30..33 of the two pages.
  void UpdateSaveSteps();
  void UpdateLoadSteps();
  // The answer to a question this frame: 0 the first button, 1 the second, -1 cancel, -2 none.
  // withArrows: Left and Right move between the buttons.
  int32_t AnswerQuestion(const TQuestionImages& question, bool withArrows);
  void ShowQuestionFromPage(bool* shown);
  // Step 31 of the slot pages: the first button goes on to step 32, the second and a cancel
  // back to step 10; the question is hidden either way.
  void AnswerConfirmation(const TQuestionImages& question, bool* shown);
  void DrawQuestion(const TQuestionImages& question);
  void DrawRecord(const TSaveRecord& record, const TArgbImage* thumbnail, TNamedSprite& picture,
                  TStringSprite& date, int32_t thumbX, int32_t thumbY, int32_t dateX,
                  int32_t dateY, int32_t pictureX, int32_t pictureY, int32_t layer);
  void ApplyControl(int32_t control);
  // The entry rule: with nothing hovered, the pointer counts as moved.
  void FollowPointerIfNothingHovered(int32_t items);
  // The hover from the pointer over items 0..count-1 (later items win), or -1; only when the
  // mouse was active (or the pointer is to count as moved).
  bool PointerActive() const;
  int32_t HoverFromPointer(int32_t count) const;
  void SetHover(int32_t item);
  void PointerCountsAsMoved();
  // Decide / cancel released this frame.
  bool Decided() const;
  bool Cancelled() const;
  uint32_t Released() const;
  // Item pictures by item number on the current page.
  const TItemImages* ItemImages(int32_t item) const;
  bool IsItemLit(int32_t item) const;
  bool IsOptionControlLit(int32_t control) const;
  void AddItem(int32_t item, int32_t layer);
  void LoadStoryPicture(TNamedSprite& sprite, const TSaveRecord& record, int32_t x, int32_t y);
  // The slot of a position of the current group, and whether a slot number can be saved.
  int32_t SlotOf(int32_t position) const { return kSlotsPerGroup * group_ + position; }
  bool IsSaveSlot(int32_t slot) const;
  TSaveRecord RecordOf(int32_t slot) const;
  // The loaded images of a table into items.
  void LoadItem(TItemImages& item, const std::string& normal, const std::string& lit, int32_t x,
                int32_t y);

  // LoadImages once, before the first use of a picture.
  void EnsureImages();
  bool imagesLoaded_ = false;
  TImageCache cache_;
  TNamedSprite backgrounds_[3];  // options, save, load
  std::array<TItemImages, kMenuButtons> menuButtons_;
  std::array<TItemImages, kGroups> fileButtons_;
  std::array<TItemImages, kSlotsPerGroup> slotFrames_;
  std::array<TItemImages, kLastControl - kFirstControl + 1> controls_;
  TQuestionImages titleQuestion_, quitQuestion_, saveQuestion_, loadQuestion_;
  std::array<TNamedSprite, kSlotsPerGroup> storyPictures_;
  TNamedSprite previewPicture_;
  std::array<TStringSprite, kSlotsPerGroup> dates_;
  TStringSprite previewDate_;
  TBitmapFont digits_;

  int32_t opener_ = kFromTitle;
  bool titleDialog_ = false;
  bool quitDialog_ = false;
  bool saveConfirm_ = false;
  bool loadConfirm_ = false;
  int32_t group_ = 0;
  int32_t position_ = 0;
  int32_t previousPage_ = 0;
  int32_t previousStep_ = 0;
  int32_t dialogHover_ = -1;
  int32_t hover_ = -1;  // the options page's or the slot pages' hovered item
  int32_t returnStep_ = -1;
  bool pointerMoved_ = false;
  std::array<std::unique_ptr<TArgbImage>, kSlotsPerGroup> thumbnails_;
  std::unique_ptr<TArgbImage> previewThumbnail_;
  TOptionValues options_;
};
