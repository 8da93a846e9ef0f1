// The mask transitions: wipes from the old picture of a layer to the new one through an 8-bit
// rule image, whose low values change first. The old picture draws through mask A (type 2, the
// inverted ramp) and the new one through mask B (type 1) over the same rule image, and both
// masks' thresholds move over the effect's time.
//
//   GdeMask   builds its rule image itself (ramps, a triangle, diagonals: one row, tiled over the
//             scene) with step 256: the wipe advances one rule value per stage, hard-edged.
//   GdeAMask  uses the mask image of the transition style (from the mask bank), with step 8: a
//             mask pixel of value v starts to show the new picture at position 8v and shows it
//             fully at 8v + 255.
#pragma once

#include <cstdint>

#include "graphics/alpha_mask.h"
#include "scene/effect.h"
#include "scene/mask_wipe_item.h"

class GdeMask : public GrDwarfEffect {
 public:
  // Masks over the rule image: A type 2, B type 1, both with step 256 and the range.
  GdeMask(int32_t code, int32_t range);
  // An unfinished effect takes its masks off the pictures first.
  ~GdeMask() override;

  int32_t DefaultTime() const override { return 1000; }
  // The effect's Begin; Progress 0, Apply(0, true); the old picture draws through mask A, the new
  // one through mask B.
  bool Begin(gDwarfSprite* layer, TDisplayObject* after) override;
  // The base step; the progress of the time run (8192 with Abort for a Time below 1; reaching
  // 8192 sets Abort), Apply(progress, false). True.
  bool Process() override;
  // Apply(8192, true); both pictures lose their masks; the effect's Finish.
  void Finish() override;
  // Both existing pictures at the opacity, the old one first; two pictures through the draw
  // item (not saved), which draws them in one pass where it can.
  void Draw(TDisplayGroup::TLayer& list, int32_t alpha) override;
  // With c = (step + 1) x range / 256 + 1 stages: unless forced, nothing while the stage
  // progress x c / 8192 is the one of Progress; else both masks' tables are rebuilt at the
  // position stage x 256 and both pictures invalidated.
  virtual void Apply(int32_t progress, bool force);

  int32_t GetProgress() const { return Progress; }
  const TAlphaChannelEx& GetRule() const { return rule_; }
  const TAlphaMask& GetMaskA() const { return maskA_; }
  const TAlphaMask& GetMaskB() const { return maskB_; }
  const TMaskWipeItem& GetDrawItem() const { return item_; }

 protected:
  // Section "GdeMask": the effect's section, then "Progress" (16 bits; outside 0..8192 is
  // damage).
  void SerializeEffect(TArchive* archive) override;
  // The pictures draw through their masks again and the tables are rebuilt at Progress.
  void BindLoaded() override;
  // The rule image's values; the width is its own.
  TAlphaChannelEx rule_;

 private:
  void SetMasks();
  void ClearMasks();

  int32_t Progress = 0;
  TAlphaMask maskA_;
  TAlphaMask maskB_;
  TMaskWipeItem item_;
};

// Columns 0..31 hold 0..31.
class GdeMaskRamp : public GdeMask {
 public:
  GdeMaskRamp();
  int32_t DefaultTime() const override { return 500; }
};

// Columns 0..31 hold 31..0.
class GdeMaskRampReverse : public GdeMask {
 public:
  GdeMaskRampReverse();
  int32_t DefaultTime() const override { return 500; }
};

// Columns 0..31 hold 0, 1, ... 15, 15, 14, ... 0.
class GdeMaskTriangle : public GdeMask {
 public:
  GdeMaskTriangle();
  int32_t DefaultTime() const override { return 500; }
};

// A row of the scene's width W: column 16g + j holds g + j (g = 0 .. W/16 - 1, j = 0..15); the
// columns beyond the last whole group hold 0. Range W/16 + 16.
class GdeMaskDiagonal : public GdeMask {
 public:
  GdeMaskDiagonal();
  int32_t DefaultTime() const override { return 2000; }
};

// The groups of the diagonal in reverse order: column 16 (W/16 - 1 - g) + j holds g + j.
class GdeMaskDiagonalReverse : public GdeMask {
 public:
  GdeMaskDiagonalReverse();
  int32_t DefaultTime() const override { return 2000; }
};

// The wipe through the mask image of its style. The style holds the mask's bank reference; an
// effect loaded from a save holds the reference it read and hands it back when it ends.
class GdeAMask : public GrDwarfEffect {
 public:
  // The end position: (step + 1) x range of the masks.
  static constexpr int32_t kEnd = 9 * 256;

  GdeAMask();
  ~GdeAMask() override;

  int32_t DefaultTime() const override { return 2000; }
  void SetMask(TAlphaChannel* mask) override { mask_ = mask; }
  TAlphaChannel* GetMask() const { return mask_; }
  // The effect's Begin; both masks type 2 / type 1 with step 8 and range 256 at position 0;
  // every picture loses a mask it had and, with a mask image of pixels, draws through its mask
  // (the old picture A, the new one B). Process 0.
  bool Begin(gDwarfSprite* layer, TDisplayObject* after) override;
  // The effect's Start; both pictures invalidated.
  bool Start() override;
  // The base step; the position kEnd x elapsed / Time (kEnd with Abort for a Time below 1;
  // reaching kEnd sets Abort); a changed position rebuilds both tables and invalidates both
  // pictures. True.
  bool Process() override;
  // Both pictures lose their masks and are invalidated; the mask image is forgotten; the
  // effect's Finish.
  void Finish() override;
  // As the rule-image wipes.
  void Draw(TDisplayGroup::TLayer& list, int32_t alpha) override;

  int32_t GetProcess() const { return position_; }
  const TAlphaMask& GetMaskA() const { return maskA_; }
  const TAlphaMask& GetMaskB() const { return maskB_; }
  const TMaskWipeItem& GetDrawItem() const { return item_; }

 protected:
  // Section "GdeAMask": the effect's section, "Process" (compact; outside 0..kEnd is damage),
  // the mask image as a mask-bank reference.
  void SerializeEffect(TArchive* archive) override;
  // The masks as at Begin, with the tables at Process; the pictures invalidated.
  void BindLoaded() override;

 private:
  void SetUpMasks();
  void ClearMasks();
  void DropLoadedMask();

  TAlphaChannel* mask_ = nullptr;  // not owned, unless loaded (ownsMask_)
  bool ownsMask_ = false;
  int32_t position_ = 0;  // the threshold position ("Process" of the saved form)
  TAlphaMask maskA_;
  TAlphaMask maskB_;
  TMaskWipeItem item_;
};
