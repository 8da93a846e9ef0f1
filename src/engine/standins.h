// Stand-ins: small temporary classes of our own that take the place of the engine's neighbours
// that are not built yet, so that the hub and the script core can run and be tested now. Each
// one offers only the operations the hub and the core call, does the least that keeps those
// callers honest (sizes, flags, counters a test can read), and is replaced by the real class
// when its subsystem arrives:
//
//   StandInGraphic        the scene graphic manager (its layers, draw list and fader)
//   StandInDocFrame       a message frame (visibility mode and opacity only)
//   StandInDoc            the document set with its eight frames and the backlog frame
//
// The scene provides the graphic manager, the document set and the frames now (through a hub
// subclass of its own); their stand-ins implement the same engine-side interfaces
// (scene_interfaces.h) and stay for the engine's own tests and for a hub without a scene.
//   StandInWindow         the main window (title, full-screen state, message boxes)
//   StandInSurfaceBank, StandInSpdBank, StandInAlphaChBank, StandInBankSet
//                         the resource banks around the real script bank
//   StandInGraphicLoader  turning image names into display objects
//   StandInMenu           the choice list a script builds
//
// None of them reads or writes files, draws, or plays anything.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "engine/scene_interfaces.h"
#include "engine/script_bank.h"
#include "graphics/display_group.h"
#include "graphics/movie_player.h"

class TArchive;
class TArgbImage;
class TDisplayObject;
class TImageView;

// ---- scene ----

// Stand-in for the scene graphic manager: a display group of 256 depth lists with nothing in
// them. Update and BuildDrawList only count their calls.
class StandInGraphic : public TSceneGraphicsBase {
 public:
  // The group size and its 256 depth lists; false for a size the group refuses.
  bool Init(int32_t width, int32_t height) override;
  // Empties the depth lists.
  void Reset() override;
  // Nothing to release.
  void ClearAll() override { ++clearAlls; }
  // Steps the scene's animations and fader on the script clock: nothing to step.
  void Update() override { ++updates; }
  // Counts the call; true.
  bool BuildDrawList(bool withText) override;
  // The scene's saved form: nothing.
  void Serialize(TArchive* archive) override;
  TMoviePlayer* GetMoviePlayer() override { return &movie_; }

  int32_t resets = 0;
  int32_t clearAlls = 0;
  int32_t updates = 0;
  int32_t drawLists = 0;
  bool lastWithText = false;

 private:
  TMoviePlayer movie_;
};

// ---- documents ----

// Stand-in for a message frame: the two fields the script core's show and hide requests use; no
// pen and no font (they read 0).
class StandInDocFrame : public TDocFrameBase {
 public:
  static constexpr int32_t kDefaultVisibleMode = 63;

  explicit StandInDocFrame(int32_t index) : index_(index) {}

  // VisibleMode 63, Blend 0.
  virtual void Reset();
  int32_t GetVisibleMode() const override { return VisibleMode; }
  int32_t GetBlend() const override { return Blend; }
  void SetBlend(int32_t blend) override {
    Blend = blend;
    ++blendChanges;
  }
  int32_t GetPenX() const override { return 0; }
  int32_t GetPenY() const override { return 0; }
  int32_t GetFontSize() const override { return 0; }

  int32_t GetIndex() const { return index_; }

  int32_t VisibleMode = kDefaultVisibleMode;  // which show and hide requests apply to it
  int32_t Blend = 0;                          // opacity while the text is visible
  int32_t blendChanges = 0;

 private:
  int32_t index_;
};

// Stand-in for the document set: eight frames made by the hub's frame factory, the backlog frame
// made by its backlog factory, the current frame number and the text-visible switch.
class StandInDoc : public TDocumentSetBase {
 public:
  StandInDoc() = default;

  // Creates each missing frame through the hub's factories, then Reset; false when a factory
  // gave nothing.
  bool CreateFrames() override;
  // Deletes the frames and the backlog.
  void Clear() override;
  // Every stand-in frame reset; frame 0 current; text visible.
  void Reset() override;
  void Serialize(TArchive* archive) override;

  // Frame 0..7, null for any other number or a frame not made.
  TDocFrameBase* GetFrame(int32_t index) override;
  TDocFrameBase* GetLog() const { return log_.get(); }
  int32_t GetFrameNo() const override { return frameNo_; }
  void SetFrameNo(int32_t number) { frameNo_ = number; }
  bool IsTextVisible() const { return textVisible_; }
  void SetTextVisible(bool visible) override { textVisible_ = visible; }

 private:
  std::array<std::unique_ptr<TDocFrameBase>, kFrameCount> frames_;
  std::unique_ptr<TDocFrameBase> log_;
  int32_t frameNo_ = 0;
  bool textVisible_ = true;
};

// ---- main window ----

// Stand-in for the main window: keeps its title and asks message boxes through the platform's
// message box service.
class StandInWindow {
 public:
  virtual ~StandInWindow() = default;
  // Text and caption are Shift-JIS; returns the answer (the platform's answer codes).
  virtual int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type);
  virtual void SetTitle(const std::string& title) { title_ = title; }
  virtual bool IsFullScreen() const { return false; }

  const std::string& GetTitle() const { return title_; }

 private:
  std::string title_;
};

// ---- banks ----

// Stand-in for the image bank: holds nothing; records what is handed back.
class StandInSurfaceBank {
 public:
  virtual ~StandInSurfaceBank() = default;
  virtual void Release(const TArgbImage* surface);
  virtual void Clear() { ++clears; }

  int32_t releases = 0;
  const TArgbImage* lastReleased = nullptr;
  int32_t clears = 0;
};

// Stand-in for the sprite-definition bank: holds nothing; records what is handed back.
class StandInSpdBank {
 public:
  virtual ~StandInSpdBank() = default;
  virtual void ReleaseObject(const void* data);
  virtual void Clear() { ++clears; }

  int32_t releases = 0;
  int32_t clears = 0;
};

// Stand-in for the mask-image bank: holds nothing.
class StandInAlphaChBank {
 public:
  virtual ~StandInAlphaChBank() = default;
  virtual void Clear() { ++clears; }

  int32_t clears = 0;
};

// Stand-in for the bank set: the real script bank and the three stand-in banks.
class StandInBankSet {
 public:
  StandInBankSet() = default;
  virtual ~StandInBankSet() = default;
  StandInBankSet(const StandInBankSet&) = delete;
  StandInBankSet& operator=(const StandInBankSet&) = delete;

  // Clears the script bank, the image bank, the mask bank and the sprite-definition bank, in that
  // order.
  virtual void ClearAll();
  // The image and mask banks down to bytes: nothing is held.
  virtual void Trim(uint32_t /*bytes*/) {}

  ScriptBank* GetScriptBank() { return &script_; }
  StandInSurfaceBank* GetSurfaceBank() { return &surface_; }
  StandInSpdBank* GetSpdBank() { return &spd_; }
  StandInAlphaChBank* GetAlphaChBank() { return &alpha_; }

 private:
  ScriptBank script_;
  StandInSurfaceBank surface_;
  StandInSpdBank spd_;
  StandInAlphaChBank alpha_;
};

// ---- loader ----

// Stand-in for the graphic loader: no image loads.
class StandInGraphicLoader {
 public:
  virtual ~StandInGraphicLoader() = default;
  // Parses an image name with its options and applies the image to the view: false.
  virtual bool ApplyImage(TImageView* view, const std::string& name);
  // The display object for a file name by its extension: null.
  virtual std::unique_ptr<TDisplayObject> CreateGraphic(const std::string& name);
  // Makes an image resident in the image bank: false.
  virtual bool ReloadSurface(const std::string& name);
};

// ---- menu ----

// Stand-in for the choice list: the items a script adds, by type, value and text.
class StandInMenu {
 public:
  struct Item {
    int32_t type = 0;
    int32_t value = 0;
    std::string text;
  };

  virtual ~StandInMenu() = default;
  // Removes every item; the default goes back to -1. Returns -1.
  virtual int32_t Clear();
  // Each returns the new item's index.
  virtual int32_t AddTextItem(int32_t type, int32_t value, const std::string& text);
  virtual int32_t AddSpriteItem(int32_t type, int32_t value);
  virtual int32_t AddCancelItem(int32_t value);
  virtual void Serialize(TArchive* archive);

  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  const Item& GetItem(int32_t index) const { return items_[static_cast<size_t>(index)]; }

  int32_t Default = -1;  // the item chosen when the menu is cancelled

 private:
  int32_t Add(int32_t type, int32_t value, const std::string& text);

  std::vector<Item> items_;
};

