// Stand-ins: small temporary classes of our own that take the place of the engine's neighbours
// that are not built yet, so that the hub and the script core can run and be tested now. Each
// one offers only the operations the hub and the core call, does the least that keeps those
// callers honest (sizes, flags, counters a test can read), and is replaced by the real class
// when its subsystem arrives:
//
//   StandInGraphic        the scene graphic manager (its layers, draw list and fader)
//
// The scene provides the graphic manager now (through a hub subclass of its own); its stand-in
// implements the same engine-side interface (scene_interfaces.h) and stays for the engine's own
// tests and for a hub without a scene.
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

