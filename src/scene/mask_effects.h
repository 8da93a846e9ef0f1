// The mask transitions: wipes through a rule image the effect builds (GdeMask: ramps, a
// triangle, diagonals) or through the mask image of the transition style (GdeAMask).
//
// Shells: the wipes arrive with the mask transitions. Until then each one is a cut: over at its
// first step with the new picture in place, saved and loaded as the effect base.
#pragma once

#include <cstdint>

#include "graphics/alpha_mask.h"
#include "scene/effect.h"

class GdeMask : public GrDwarfEffect {
 public:
  using GrDwarfEffect::GrDwarfEffect;
  int32_t DefaultTime() const override { return 1000; }
  bool Process() override { return ProcessAsCut(); }
  void Draw(TDisplayGroup::TLayer& list, int32_t alpha) override { DrawAfterOnly(list, alpha); }
};

class GdeMaskRamp : public GdeMask {
 public:
  GdeMaskRamp() : GdeMask(JobEffect + 0x04) {}
  int32_t DefaultTime() const override { return 500; }
};

class GdeMaskRampReverse : public GdeMask {
 public:
  GdeMaskRampReverse() : GdeMask(JobEffect + 0x05) {}
  int32_t DefaultTime() const override { return 500; }
};

class GdeMaskTriangle : public GdeMask {
 public:
  GdeMaskTriangle() : GdeMask(JobEffect + 0x06) {}
  int32_t DefaultTime() const override { return 500; }
};

class GdeMaskDiagonal : public GdeMask {
 public:
  GdeMaskDiagonal() : GdeMask(JobEffect + 0x07) {}
  int32_t DefaultTime() const override { return 2000; }
};

class GdeMaskDiagonalReverse : public GdeMask {
 public:
  GdeMaskDiagonalReverse() : GdeMask(JobEffect + 0x08) {}
  int32_t DefaultTime() const override { return 2000; }
};

// The wipe through the mask image of its style (kept, not owned: the style holds the bank
// reference).
class GdeAMask : public GrDwarfEffect {
 public:
  GdeAMask() : GrDwarfEffect(JobEffect + 0x0D) {}
  int32_t DefaultTime() const override { return 2000; }
  void SetMask(TAlphaChannel* mask) override { mask_ = mask; }
  TAlphaChannel* GetMask() const { return mask_; }
  bool Process() override { return ProcessAsCut(); }
  void Draw(TDisplayGroup::TLayer& list, int32_t alpha) override { DrawAfterOnly(list, alpha); }

 private:
  TAlphaChannel* mask_ = nullptr;
};
