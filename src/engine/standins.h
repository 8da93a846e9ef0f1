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
#include "graphics/display_group.h"
#include "graphics/movie_player.h"

class TArchive;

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

