// The push scrolls: the new picture pushes the old one out of the scene, to the right, left,
// down or up, over the effect's time (2000 ms by default). Both pictures are moved from the
// positions they had when the effect began, and stand there again when it ends.
#pragma once

#include <cstdint>

#include "scene/effect.h"
#include "scene/scroll_item.h"

class GdeScroll : public GrDwarfEffect {
 public:
  using GrDwarfEffect::GrDwarfEffect;

  int32_t DefaultTime() const override { return 2000; }
  // The effect's Begin; Progress 0; both pictures' positions are kept.
  bool Begin(gDwarfSprite* layer, TDisplayObject* after) override;
  // The base step; Progress = the time run on the 0..8192 scale (8192 at once for a Time below
  // 1), the end reached sets Abort (the next step finishes); the whole scene is invalidated.
  bool Process() override;
  // Both pictures back at their kept positions, then the effect's Finish.
  void Finish() override;
  // Each picture at the opacity alpha, placed for the progress (dW = W x P / 8192, dH = H x P /
  // 8192), the old one first (two image pictures through one draw item).
  void Draw(TDisplayGroup::TLayer& list, int32_t alpha) override;

  int32_t GetProgress() const { return Progress; }

 protected:
  // The two places for the progress' dW and dH in a scene of W x H.
  virtual TPoint BeforeAt(int32_t dW, int32_t dH, TSize scene) const = 0;
  virtual TPoint AfterAt(int32_t dW, int32_t dH, TSize scene) const = 0;
  // Section "GdeScroll": the effect's section, then "Progress", "Before X", "Before Y", "After
  // X", "After Y" (16 bits each; a Progress outside 0..8192 is damage).
  void SerializeEffect(TArchive* archive) override;

  int32_t Progress = 0;
  int32_t BeforeX = 0;
  int32_t BeforeY = 0;
  int32_t AfterX = 0;
  int32_t AfterY = 0;
  TScrollItem item_;
};

class GdeScrollRight : public GdeScroll {
 public:
  GdeScrollRight() : GdeScroll(JobEffect + 0x0E) {}

 protected:
  TPoint BeforeAt(int32_t dW, int32_t, TSize) const override { return {BeforeX + dW, BeforeY}; }
  TPoint AfterAt(int32_t dW, int32_t, TSize s) const override {
    return {AfterX + dW - s.cx, AfterY};
  }
};

class GdeScrollLeft : public GdeScroll {
 public:
  GdeScrollLeft() : GdeScroll(JobEffect + 0x0F) {}

 protected:
  TPoint BeforeAt(int32_t dW, int32_t, TSize) const override { return {BeforeX - dW, BeforeY}; }
  TPoint AfterAt(int32_t dW, int32_t, TSize s) const override {
    return {AfterX + s.cx - dW, AfterY};
  }
};

class GdeScrollDown : public GdeScroll {
 public:
  GdeScrollDown() : GdeScroll(JobEffect + 0x10) {}

 protected:
  TPoint BeforeAt(int32_t, int32_t dH, TSize) const override { return {BeforeX, BeforeY + dH}; }
  TPoint AfterAt(int32_t, int32_t dH, TSize s) const override {
    return {AfterX, AfterY + dH - s.cy};
  }
};

class GdeScrollUp : public GdeScroll {
 public:
  GdeScrollUp() : GdeScroll(JobEffect + 0x11) {}

 protected:
  TPoint BeforeAt(int32_t, int32_t dH, TSize) const override { return {BeforeX, BeforeY - dH}; }
  TPoint AfterAt(int32_t, int32_t dH, TSize s) const override {
    return {AfterX, AfterY + s.cy - dH};
  }
};
