/*
 * Runs a timed colour fade by turning elapsed time into a level from 0 to 255. StartAt records the
 * start time, prepares both overlays and inserts the selected one; after that Update, through
 * Step, moves the level and asks for a full redraw when it changes. Step inserts nothing itself,
 * so InsertOverlay has to be called again before a new level reaches the overlay's alpha.
 */
#include "graphics/screen_fader.h"

#include "base/task.h"
#include "graphics/screen.h"
#include "platform/platform.h"

namespace {
uint32_t CurrentTime() {
  return gTaskManager != nullptr ? gTaskManager->GetTime() : platform::NowMs();
}
uint32_t FrameTime() {
  return gTaskManager != nullptr ? gTaskManager->GetFrameTime() : platform::NowMs();
}
}  // namespace

TScreenFader::TScreenFader(TScreen* screen) : screen_(screen) {}

TScreen* TScreenFader::TheScreen() const { return screen_ != nullptr ? screen_ : gScreen; }

void TScreenFader::Start(int32_t mode, int32_t duration, TArgbColor colour, int32_t layer) {
  StartAt(CurrentTime(), mode, duration, colour, layer);
}

void TScreenFader::StartAt(uint32_t start, int32_t mode, int32_t duration, TArgbColor colour,
                           int32_t layer) {
  StartTime = start;
  Duration = duration;
  Colour = colour;
  State = mode;
  Level = mode == FaderFadingIn ? 255 : 0;
  TScreen* screen = TheScreen();
  const TSize size = screen != nullptr ? screen->GetSize() : TSize{0, 0};
  // The 255 is provisional: InsertOverlay sets the alpha to Level.
  BlendOverlay.Setup(size.cx, size.cy, colour, 255);
  AddOverlay.Setup(size.cx, size.cy, colour, 255);
  const int32_t count = screen != nullptr ? screen->GetLayerCount() : 0;
  // With 4 layers, -1 and 7 both give 3; with no screen the result is negative and InsertOverlay
  // does nothing.
  Layer = (layer == -1 || layer >= count) ? count - 1 : layer;
  InsertOverlay();
  if (screen != nullptr) screen->Invalidate();
}

void TScreenFader::FadeOut(int32_t duration, TArgbColor colour, int32_t layer) {
  Start(FaderFadingOut, duration, colour, layer);
}

void TScreenFader::FadeIn(int32_t duration, int32_t layer) {
  // Keeps the colour of the previous fade.
  Start(FaderFadingIn, duration, Colour, layer);
}

void TScreenFader::Finish() {
  TScreen* screen = TheScreen();
  if (State == FaderFadingIn || State == FaderFadingOut) {
    Level = State == FaderFadingIn ? 0 : 255;
    if (screen != nullptr) screen->Invalidate();
  }
  State = FaderIdle;
}

void TScreenFader::Update() { Step(FrameTime()); }

int32_t TScreenFader::Step(uint32_t now) {
  if (State == FaderDone) {
    State = FaderIdle;
    return FaderIdle;
  }
  if (State != FaderFadingIn && State != FaderFadingOut) return State;
  int32_t v = 255;
  if (Duration > 0) {
    // The signed difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32. A frame
    // time before the start gives a negative value, counted as 0.
    const int32_t elapsed = static_cast<int32_t>(now - StartTime);
    const uint64_t passed = elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
    // With Duration 1000 and 500 passed, 500 * 255 / 1000 = 127: fading out has level 127, fading
    // in 128.
    const uint64_t scaled = passed * 255 / static_cast<uint64_t>(Duration);
    v = scaled >= 255 ? 255 : static_cast<int32_t>(scaled);
  }
  const int32_t level = State == FaderFadingIn ? 255 - v : v;
  if (v == 255) State = FaderDone;
  if (level != Level) {
    Level = level;
    if (TScreen* screen = TheScreen()) screen->Invalidate();
  }
  return State;
}

void TScreenFader::Reset() {
  State = FaderIdle;
  Level = 0;
}

void TScreenFader::InsertOverlay() {
  TScreen* screen = TheScreen();
  if (screen == nullptr || Layer < 0 || Layer >= screen->GetLayerCount()) return;
  if (Selection == 0) {
    BlendOverlay.SetAlpha(Level);
    screen->AddChildAt(Layer, &BlendOverlay);
  } else if (Selection == 2) {
    AddOverlay.SetAlpha(Level);
    screen->AddChildAt(Layer, &AddOverlay);
  }
}
