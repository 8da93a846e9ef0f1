// The slice transitions: one picture is drawn through a draw item that cuts it into one-pixel
// lines and pushes every other line one way and the lines between the other way, by an offset
// that closes (In) or opens (Out) over the effect's time (2000 ms by default), over the other
// picture drawn plainly.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/display_object.h"
#include "scene/column_planes.h"
#include "scene/effect.h"

// The draw item of the slices: draws its picture in one-pixel lines, odd lines moved by +offset
// and even lines by -offset along the line, each line clipped to the scene (0, 0, W, H) and to
// the target's clip. Columns (an offset in Y) when Y >= 1, else rows (an offset in X) when
// X >= 1, else the picture drawn plainly. Its size is the scene's.
class TSliceItem : public TDisplayObject {
 public:
  TSize GetSize() const override { return Scene; }
  void SetSize(int32_t w, int32_t h) override { Scene = TSize{w, h}; }
  void Draw(TArgbImage& target) override;
  // Moved (or invisible), the plain picture is drawn on its own first, moved, then the lines as
  // the base class draws them.
  void DrawOffset(TArgbImage& target, int32_t dx, int32_t dy) override;
  DisplayKind GetKind() const override { return KindSystem; }

  // Pixels only when its pictures draw only pixels; the plain picture's opaque rectangle when it
  // draws one (the lines then fall on pixels that depend on nothing drawn before).
  TDrawCover GetDrawCover(const TArgbImage& target, int32_t dx, int32_t dy) const override;

  TDisplayObject* Picture = nullptr;  // not owned
  // The picture under the lines, or null when the draw list draws it. Drawn first, whole, except
  // where the lines overwrite it.
  TDisplayObject* Plain = nullptr;  // not owned
  TSize Scene{};

  // The row slice draws its picture's odd and even rows as two draws through views of every
  // other row; true for an unscaled image picture without a mask.
  static bool CanDrawRowsAtOnce(const TDisplayObject* picture);

  // Frees the copies the column slices keep of their pictures.
  void FreePlanes();
  // The column slices of two opaque image pictures read copies of them split by column parity
  // (one more picture's worth of memory each while the effect runs). Off: they select from the
  // pictures' own rows (the same pixels).
  bool UseColumnPlanes = true;
  // Whether it holds such copies now (of either picture).
  bool HoldsColumnPlanes() const { return planes_[0].IsMade() || planes_[1].IsMade(); }

 private:
  // The rows (offset in X) of an image picture through views of every other row, the plain
  // picture first where the lines leave it showing.
  void DrawRowsAtOnce(TArgbImage& target, const TRect& saved);
  // Every line through a clip of its own (any picture).
  void DrawLines(TArgbImage& target, const TRect& saved);
  // The columns of an unscaled image picture, a row at a time (the same pixels as DrawLines).
  void DrawColumnsByRows(TArgbImage& target, const TRect& saved);

  // Where both pictures are image pictures that overwrite the scene with the plain copy, the
  // target is written straight from their rows, each row once, in order: the columns (each row
  // selected from two source rows) and the rows (each row in up to three runs). False, nothing
  // drawn, when they do not.
  bool DirectArea(const TArgbImage& target, const TRect& saved, TRect* area) const;
  bool DrawColumnsDirect(TArgbImage& target, const TRect& saved);
  bool DrawRowsDirect(TArgbImage& target, const TRect& saved);

  // Whether the column draw reads the planes of picture k (0 sliced, 1 plain): true when they
  // hold the image's pixels as they are (made here when the image is unchanged since the last
  // draw).
  bool UsePlanes(int32_t k, const TArgbImage& image);

  struct TImageState {
    uint64_t serial = 0;
    uint64_t writes = 0;
  };
  TColumnPlanes planes_[2];  // of the sliced picture's image and the plain one's
  TImageState seen_[2];      // each image as the last direct column draw saw it
  std::vector<uint32_t> original_;  // a row as it was
  std::vector<uint32_t> down_;      // the row with the picture moved down
};

class GdeSlice : public GrDwarfEffect {
 public:
  using GrDwarfEffect::GrDwarfEffect;

  int32_t DefaultTime() const override { return 2000; }
  // The effect's Begin; Progress 0.
  bool Begin(gDwarfSprite* layer, TDisplayObject* after) override;
  // The effect's Start and the whole scene invalidated.
  bool Start() override;
  // The base step; Progress = the time run on the 0..8192 scale (8192 at once for a Time below
  // 1), the end reached sets Abort (the next step finishes); the whole scene is invalidated.
  bool Process() override;
  // The item's copies of the pictures freed, then the base's Finish.
  void Finish() override;
  // The picture drawn plainly first (at the opacity alpha), then the sliced one through the
  // draw item (at its own opacity), each when it exists. Row slices of image pictures hand the
  // plain one to the item, which leaves out what the lines cover.
  void Draw(TDisplayGroup::TLayer& list, int32_t alpha) override;

  int32_t GetProgress() const { return Progress; }
  const TSliceItem& GetDrawItem() const { return item_; }

 protected:
  // The picture drawn plainly, the one sliced, and the item's offset for the progress P over
  // the scene size.
  virtual TDisplayObject* Plain() const = 0;
  virtual TDisplayObject* Sliced() const = 0;
  virtual TPoint Offset(int32_t progress, TSize scene) const = 0;
  // Section "GdeSlice": the effect's section, then "Progress" (16 bits; outside 0..8192 is
  // damage).
  void SerializeEffect(TArchive* archive) override;

  int32_t Progress = 0;
  TSliceItem item_;
};

// The new picture's lines close in from the sides: offset X = (8192 - P) x W / 8192.
class GdeSliceInX : public GdeSlice {
 public:
  GdeSliceInX() : GdeSlice(JobEffect + 0x09) {}

 protected:
  TDisplayObject* Plain() const override { return before; }
  TDisplayObject* Sliced() const override { return SprAfter; }
  TPoint Offset(int32_t p, TSize s) const override { return {(8192 - p) * s.cx / 8192, 0}; }
};

// The old picture's lines open out to the sides: offset X = P x W / 8192.
class GdeSliceOutX : public GdeSlice {
 public:
  GdeSliceOutX() : GdeSlice(JobEffect + 0x0A) {}

 protected:
  TDisplayObject* Plain() const override { return SprAfter; }
  TDisplayObject* Sliced() const override { return before; }
  TPoint Offset(int32_t p, TSize s) const override { return {p * s.cx / 8192, 0}; }
};

// The new picture's columns close in from above and below: offset Y = (8192 - P) x H / 8192.
class GdeSliceInY : public GdeSlice {
 public:
  GdeSliceInY() : GdeSlice(JobEffect + 0x0B) {}

 protected:
  TDisplayObject* Plain() const override { return before; }
  TDisplayObject* Sliced() const override { return SprAfter; }
  TPoint Offset(int32_t p, TSize s) const override { return {0, (8192 - p) * s.cy / 8192}; }
};

// The old picture's columns open out upwards and downwards: offset Y = P x H / 8192.
class GdeSliceOutY : public GdeSlice {
 public:
  GdeSliceOutY() : GdeSlice(JobEffect + 0x0C) {}

 protected:
  TDisplayObject* Plain() const override { return SprAfter; }
  TDisplayObject* Sliced() const override { return before; }
  TPoint Offset(int32_t p, TSize s) const override { return {0, p * s.cy / 8192}; }
};
