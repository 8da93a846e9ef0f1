// The cross-fade transitions: the old picture fades out while the new one fades in over the
// effect's time (500 ms by default). Two image pictures are drawn as one cross-fade through a
// BlendObjEx draw item with the class's blend mode (normal, add, multiply); other pictures fade
// each on its own, with a sine lift in the middle of the fade so that two text pictures do not
// dim the scene half way through.
#pragma once

#include <cstdint>

#include "graphics/sprite.h"
#include "scene/effect.h"

class GdeBlend : public GrDwarfEffect {
 public:
  using GrDwarfEffect::GrDwarfEffect;

  int32_t DefaultTime() const override { return 500; }
  // The blend mode of the cross-fade: 0, 2 or 6 (BlendNormal, BlendAdd, BlendMultiply).
  virtual int32_t BlendMode() const = 0;

  // The effect's Begin; BlendMix 0. With two image pictures the draw item cross-fades them at
  // level 0 with the class's blend mode (written into both pictures' views).
  bool Begin(gDwarfSprite* layer, TDisplayObject* after) override;
  // The effect's Start; the draw item (or each picture) is invalidated.
  bool Start() override;
  // The base step; the level is elapsed x 255 / Time (255 at once for a Time below 1), capped
  // at 255, where the effect is to end (Abort). A changed level is drawn (and invalidated).
  bool Process() override;
  // Two image pictures: the draw item at the opacity alpha. Two other pictures: each at its own
  // level with the sine lift (before 255 - mix + d, after mix + d, each at most 255, d =
  // S[mix x 128 / 255] / 3), scaled by alpha. One picture: it alone at its level of the fade.
  void Draw(TDisplayGroup::TLayer& list, int32_t alpha) override;
  // The fade shown at its end (level 255), then the effect's Finish.
  void Finish() override;

  int32_t GetBlendMix() const { return BlendMix; }
  const BlendObjEx& GetDrawItem() const { return item_; }

  // S[i] = 256 x sin(pi x i / 128) to the nearest integer, i = 0..128.
  static int32_t SineLift(int32_t i);

 protected:
  // Section "GdeBlend": the effect's section, then "BlendMix" (16 bits; outside 0..255 is
  // damage).
  void SerializeEffect(TArchive* archive) override;
  // The draw item takes both image pictures again at BlendMix, or both pictures are
  // invalidated.
  void BindLoaded() override;

 private:
  // Both pictures present and both image sprites: the draw item cross-fades them.
  bool BothImages() const;
  void InvalidatePictures();

  BlendObjEx item_;
  int32_t BlendMix = 0;  // the level shown, 0..255
  int32_t target = 255;
};

class GdeBlendMode0 : public GdeBlend {
 public:
  GdeBlendMode0() : GdeBlend(JobEffect + 0x01) {}
  int32_t BlendMode() const override { return 0; }
};

class GdeBlendMode2 : public GdeBlend {
 public:
  GdeBlendMode2() : GdeBlend(JobEffect + 0x02) {}
  int32_t BlendMode() const override { return 2; }
};

class GdeBlendMode6 : public GdeBlend {
 public:
  GdeBlendMode6() : GdeBlend(JobEffect + 0x03) {}
  int32_t BlendMode() const override { return 6; }
};
