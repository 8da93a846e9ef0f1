// The screen fader: covers the whole screen with a colour whose opacity runs from 0 to 255 (fade
// out) or from 255 to 0 (fade in) over a time, through one of two full-screen overlays (blended
// or added) that it puts into one screen layer every frame.
#pragma once

#include <cstdint>

#include "graphics/argb_image.h"
#include "graphics/sprite.h"

class TScreen;

enum TFaderState : int32_t {
  FaderFadingIn = 0,
  FaderFadingOut = 1,
  FaderDone = 2,  // the level reached its end in this step
  FaderIdle = 3,
};

class TScreenFader {
 public:
  // The fader works on this screen, or on gScreen at each call when none is given.
  explicit TScreenFader(TScreen* screen = nullptr);
  virtual ~TScreenFader() = default;
  TScreenFader(const TScreenFader&) = delete;
  TScreenFader& operator=(const TScreenFader&) = delete;

  // StartAt with the task manager's current time.
  virtual void Start(int32_t mode, int32_t duration, TArgbColor colour, int32_t layer);
  // Mode 0 fades in (level 255), 1 fades out (level 0); both overlays cover the screen in the
  // colour; a layer of -1 or past the screen's layers is the top layer. Inserts the overlay and
  // asks for a full redraw.
  virtual void StartAt(uint32_t start, int32_t mode, int32_t duration, TArgbColor colour,
                       int32_t layer);
  virtual void FadeOut(int32_t duration, TArgbColor colour, int32_t layer);
  virtual void FadeIn(int32_t duration, int32_t layer);
  // Jumps to the end level (with a full redraw when fading); any state becomes FaderIdle.
  virtual void Finish();
  // Step with the frame time of the task manager.
  virtual void Update();
  // Advances the level to `now`. A duration of 0 or less reaches the end level at once. A state
  // of FaderDone becomes FaderIdle (and FaderIdle is returned) at the next step.
  virtual int32_t Step(uint32_t now);
  virtual void Reset();
  // Appends the selected overlay, at the current level, to the fader's screen layer.
  virtual void InsertOverlay();

  int32_t GetState() const { return State; }
  int32_t GetLevel() const { return Level; }
  void SetSelection(int32_t selection) { Selection = selection; }

  int32_t State = FaderIdle;
  TArgbColor Colour = 0;
  int32_t Level = 0;
  uint32_t StartTime = 0;
  int32_t Duration = 0;
  int32_t Selection = 0;  // 0 the blended overlay, 2 the added one, anything else none
  int32_t Layer = -1;
  TFillRect BlendOverlay;
  TAddRect AddOverlay;

 private:
  TScreen* TheScreen() const;
  TScreen* screen_;
};
