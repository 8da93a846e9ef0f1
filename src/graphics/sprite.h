// Image sprites and rectangles: TSurfaceSprite (an image view that is also a display object),
// its saved form SprObjEx (the sprite object scripts place on the scene layers and save slots
// store), the rectangle objects TFillRect and TAddRect, and BlendObjEx, the draw item that
// cross-fades two sprite objects.
//
// Sprites never own their images: the images belong to the surface bank or the image cache.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/display_object.h"
#include "graphics/image_view.h"

class TArchive;
class TArgbImage;

// The view part followed by the display part: two interfaces of one object. The display part's
// operations act on the same object's view (its size is the view's destination size, its blend
// settings are the view's).
class TSurfaceSprite : public TImageView, public TSubBlendObject {
 public:
  TSurfaceSprite() = default;
  TSurfaceSprite(const TSurfaceSprite&) = default;
  TSurfaceSprite& operator=(const TSurfaceSprite&) = default;
  ~TSurfaceSprite() override = default;

  // Copies every view field and the five display fields.
  virtual void Assign(const TSurfaceSprite& sprite);
  // Nothing when invisible. With p = level x SubBlend (both taken within 0..255): p <= 254
  // draws nothing; p = 65025 draws the view as it is at (X, Y); otherwise the view is drawn at
  // (X, Y) with its Blend level b replaced by div255(div255(p) x b) for the draw.
  virtual void DrawBlended(TArgbImage& target, int32_t level);
  // When visible: the view copied straight into the surface at (X, Y), clipped to the screen.
  virtual void PresentTo(TLockableSurface& surface);

  TSize GetSize() const override { return GetDstSize(); }
  int32_t GetWidth() const override { return GetDstWidth(); }
  int32_t GetHeight() const override { return GetDstHeight(); }
  void SetSizeForward(int32_t w, int32_t h) override { SetDstSize(w, h); }
  void SetSize(int32_t w, int32_t h) override { SetDstSize(w, h); }
  void SetZoom(float zx, float zy) override { TImageView::SetZoom(zx, zy); }
  // Same kind, same image and equal source rectangles.
  bool Equals(const TDisplayObject& other) const override;
  using TImageView::Draw;
  void Draw(TArgbImage& target) override { DrawBlended(target, 255); }
  DisplayKind GetKind() const override { return KindImage; }
  // A draw only writes pixels. It overwrites its whole destination rectangle when the view is
  // visible, unscaled, its source inside the image, drawn as it is (SubBlend and Blend 255) with
  // the plain copy (no key, mask, source alpha, blend mode, tint or fill), into a target without
  // an alpha channel.
  TDrawCover GetDrawCover(const TArgbImage& target, int32_t dx, int32_t dy) const override;
  std::unique_ptr<TDisplayObject> Clone() const override;
  TImageView* GetImageView() override { return this; }

  // The view part of the saved sprite records: SubBlend, the source rectangle, the destination
  // size (int16 each), Flag (int32), ColorKey and ColorFill (colour form), the Blend level (int16,
  // applied through SetBlend). The image reference is the record's own.
  void SerializeViewRecord(TArchive* archive);

  int32_t GetBlendCaps() const override { return 7; }
  int32_t GetBlendMode() const override { return TImageView::GetBlendMode(); }
  int32_t GetBlend() const override { return TImageView::GetBlend(); }
  void SetBlendMode(int32_t mode) override { TImageView::SetBlendMode(mode); }
  void SetBlend(int32_t level) override { TImageView::SetBlend(level); }
  void SetMask(TAlphaMask* mask) override { TImageView::SetMask(mask); }
};

// Saves and restores a sprite's image as a reference into the bank it came from (name and load
// options), in the bank's own form. The engine's surface bank installs itself here; without one,
// a stored reference reads "no image" (a single 0 byte), and loading a reference to an image
// fails with TError ErrExchange.
class TImageRefArchiver {
 public:
  virtual void SerializeImageRef(TArchive* archive, TArgbImage** image) = 0;

 protected:
  ~TImageRefArchiver() = default;
};

// The one in force; null means the built-in form above.
extern TImageRefArchiver* gImageRefArchiver;
// The built-in form, in force until an archiver is installed.
TImageRefArchiver* BuiltInImageRefArchiver();

// The sprite object scripts and save slots use: a TSurfaceSprite with its saved form.
class SprObjEx : public TSurfaceSprite {
 public:
  SprObjEx() = default;
  SprObjEx(const SprObjEx&) = default;
  SprObjEx& operator=(const SprObjEx&) = default;

  // Section "SprObjEx": X, Y, SubBlend, the source rectangle (left, top, right, bottom), the
  // destination size (all int16, read back sign-extended), Flag (int32), ColorKey, ColorFill
  // (colour form: alpha not stored, read back as 0xFF), the Blend level (int16, applied through
  // SetBlend), then the image through the bank reference. Visible and Depth belong to the
  // owner's record. After loading, SubBlend is clamped to 0..255, and the colour key of a
  // colour-keyed image is the image's own key 0 (the colour form cannot carry it).
  virtual void Serialize(TArchive* archive);
  std::unique_ptr<TDisplayObject> Clone() const override;
};

// A rectangle blended over the target with its colour's alpha.
class TFillRect : public TDisplayObject {
 public:
  TSize GetSize() const override { return TSize{Width, Height}; }
  void SetSize(int32_t w, int32_t h) override {
    Width = w;
    Height = h;
  }
  // When visible: (X, Y, X + Width, Y + Height) blended with Color, clipped.
  void Draw(TArgbImage& target) override;
  DisplayKind GetKind() const override { return KindFillRect; }

  virtual uint32_t GetColor() const { return Color; }
  virtual void SetColor(uint32_t colour) { Color = colour; }
  // SetSize(w, h), SetColor(colour), SetAlpha(alpha).
  virtual void Setup(int32_t w, int32_t h, uint32_t colour, int32_t alpha);
  virtual int32_t GetAlpha() const { return static_cast<int32_t>(Color >> 24); }
  // Replaces the top byte of Color with the level clamped to 0..255.
  virtual void SetAlpha(int32_t alpha);
  // Nothing when invisible or at level 0 (or below); level 255 is Draw; otherwise Draw with the
  // alpha a replaced by div255(level x a) for the draw.
  virtual void DrawBlended(TArgbImage& target, int32_t level);

  int32_t Width = 0;
  int32_t Height = 0;
  uint32_t Color = 0;  // ARGB; the top byte is the alpha

 protected:
  TRect Area() const;
};

// A rectangle whose colour, scaled by its alpha, is added to the target per channel
// (saturating).
class TAddRect : public TFillRect {
 public:
  void Draw(TArgbImage& target) override;
  DisplayKind GetKind() const override { return KindAddRect; }
};

// Saves and re-creates a sprite-object reference of any kind (a section named by the key, a code
// byte, the object's own section). The scene layer installs the full form; without it the image
// sprites (code 1, SprObjEx) and "no object" (code 0) are handled.
class TSpriteRefArchiver {
 public:
  // Loading: when no object is held, a new one of the stored class is created (owned by the
  // caller) and the pointer receives its display part.
  virtual void SerializeSpriteRef(TArchive* archive, const char* key, TDisplayObject** object) = 0;

 protected:
  ~TSpriteRefArchiver() = default;
};

// The one in force; null means the built-in form above.
extern TSpriteRefArchiver* gSpriteRefArchiver;

// The draw item that cross-fades two sprite objects: Before fades out while After fades in as
// FadeLevel goes from 0 to 255. Neither object is owned.
class BlendObjEx : public TDisplayObject {
 public:
  // Invalidates both pictures.
  void Invalidate() override;
  // The size of After, or of Before when there is no After.
  TSize GetSize() const override;
  // No effect: the size is the pictures'.
  void SetSize(int32_t, int32_t) override {}
  void Draw(TArgbImage& target) override { DrawBlended(target, 255); }
  DisplayKind GetKind() const override { return KindBlend; }
  // A draw only writes pixels. Between the ends of a normal cross-fade drawn as it is, the part
  // where two views that would each overwrite their rectangle overlap is overwritten by the
  // fade of the two (the views are drawn at their own positions, whatever the offset).
  TDrawCover GetDrawCover(const TArgbImage& target, int32_t dx, int32_t dy) const override;
  // An add or multiply fade whose two pictures DrawPairBlendedOver takes over an image sprite
  // under it: the pass reads that picture's pixels in place of the target's where it covers it.
  bool DrawOver(TArgbImage& target, TDisplayObject& under, const TRect* open,
                size_t count) override;

  virtual TSurfaceSprite* GetBefore() const { return Before; }
  virtual TSurfaceSprite* GetAfter() const { return After; }
  virtual int32_t GetFadeLevel() const { return FadeLevel; }
  virtual int32_t GetSubBlend() const { return SubBlend; }
  virtual int32_t GetBlend() const { return Blend; }
  // Stores both pointers and writes the mode into the BlendMode bits of each present object's
  // view flags (the other bits kept).
  virtual void SetObjects(TSurfaceSprite* before, TSurfaceSprite* after, int32_t mode);
  // Levels are stored clamped to 0..255.
  virtual void SetFadeLevel(int32_t level) { FadeLevel = ClampLevel(level); }
  virtual void SetSubBlend(int32_t level) { SubBlend = ClampLevel(level); }
  virtual void SetBlend(int32_t level) { Blend = ClampLevel(level); }
  // Nothing when invisible. Each present object's SubBlend is set to div255(level x SubBlend)
  // for the draw. Both present: by Before's blend mode, normal draws the cross-fade of the two
  // views at FadeLevel, add and multiply draw Before at 255 - FadeLevel and After at FadeLevel
  // (in one pass where DrawPairBlended covers the draw), subtract draws nothing. Only one:
  // Before at 255 - FadeLevel, or After at FadeLevel.
  virtual void DrawBlended(TArgbImage& target, int32_t level);
  // Section "BlendObjEx": "After" (a sprite-object reference), Blend, X, Y (int16), Visible (a
  // flag byte), Depth, SubBlend (int16). Before and FadeLevel are not stored. Loaded levels are
  // clamped to 0..255.
  virtual void Serialize(TArchive* archive);

  TSurfaceSprite* Before = nullptr;
  TSurfaceSprite* After = nullptr;
  int32_t FadeLevel = 0;
  int32_t Blend = 0;
  int32_t SubBlend = 255;
};
