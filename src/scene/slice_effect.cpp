#include "scene/slice_effect.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "base/archive.h"
#include "base/error.h"
#include "graphics/argb_image.h"
#include "graphics/image_view.h"
#include "graphics/sprite.h"
#include "scene/column_planes.h"
#include "scene/column_select.h"
#include "scene/picture_rows.h"

namespace {

TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSliceItem

namespace {

// Every other row of an image, from row `first` on: a header over the image's own pixels. Over
// a const image only to be drawn from; over a writable one its pixels count as written.
class TEveryOtherRow {
 public:
  TEveryOtherRow(const TArgbImage& of, int32_t first) {
    const int32_t height = std::max(0, (of.Height - first + 1) / 2);
    Init(of, first, height > 0 ? const_cast<uint32_t*>(of.PixelAddress(0, first)) : nullptr);
  }
  TEveryOtherRow(TArgbImage& of, int32_t first) {
    const int32_t height = std::max(0, (of.Height - first + 1) / 2);
    Init(of, first, height > 0 ? of.PixelAddress(0, first) : nullptr);
  }
  ~TEveryOtherRow() { rows_.Pixels = nullptr; }
  TEveryOtherRow(const TEveryOtherRow&) = delete;
  TEveryOtherRow& operator=(const TEveryOtherRow&) = delete;
  TArgbImage& Image() { return rows_; }

 private:
  void Init(const TArgbImage& of, int32_t first, uint32_t* pixels) {
    rows_.Width = of.Width;
    rows_.Height = std::max(0, (of.Height - first + 1) / 2);
    rows_.Stride = of.Stride * 2;
    rows_.Pixels = pixels;
    rows_.Flags = of.Flags & ~ArgbClipSet;
    rows_.ResetClip();
  }

  TArgbImage rows_;
};

// The rows of parity `first` inside [top, bottom) as rows of the every-other-row view.
int32_t HalfRow(int32_t row, int32_t first) { return (row - first + 1) / 2; }

// Draws the picture moved by dx along the rows onto the target's rows of parity `parity` inside
// the area (inside the target), as its own draw would set them.
void DrawRowsOfParity(TArgbImage& target, const TSurfaceSprite& picture, int32_t parity,
                      int32_t dx, const TRect& area) {
  if (IsRectEmpty(area)) return;
  const TArgbImage* image = picture.GetImageConst();
  const TRect src = picture.GetSrcRect();
  // Target row r shows image row src.top + r - Y; rows of this parity show image rows of parity
  // `first`.
  const int64_t y = picture.Y;
  const auto first = static_cast<int32_t>(((src.top - y + parity) % 2 + 2) % 2);
  TEveryOtherRow sourceRows(*image, first);
  TEveryOtherRow targetRows(target, parity);
  const TRect clip{area.left, HalfRow(area.top, parity), area.right,
                   HalfRow(area.bottom, parity)};
  if (IsRectEmpty(clip)) return;
  targetRows.Image().SetClip(clip);
  TSurfaceSprite view(picture);
  view.Image = &sourceRows.Image();
  const int32_t top = HalfRow(src.top, first);
  view.SrcRect = TRect{src.left, top, src.right, HalfRow(src.bottom, first)};
  // The view's first row is image row first + 2 top, on target row Y + that - src.top.
  const int64_t row = y + first + 2 * static_cast<int64_t>(top) - src.top;
  const int64_t x = static_cast<int64_t>(picture.X) + dx;
  if (x < INT32_MIN || x > INT32_MAX || row < INT32_MIN + 2 || row > INT32_MAX) return;
  view.SetPos(static_cast<int32_t>(x), static_cast<int32_t>((row - parity) / 2));
  view.Draw(targetRows.Image());
}

}  // namespace

bool TSliceItem::CanDrawRowsAtOnce(const TDisplayObject* picture) {
  const TSurfaceSprite* sprite = AsImageSprite(picture);
  if (sprite == nullptr || sprite->IsScaled() || (sprite->GetFlags() & BlitMask) != 0) {
    return false;
  }
  const TArgbImage* image = sprite->GetImageConst();
  const TRect src = sprite->GetSrcRect();
  return image != nullptr && image->HasPixels() && src.left >= 0 && src.top >= 0 &&
         src.right <= image->Width && src.bottom <= image->Height;
}

TDisplayObject::TDrawCover TSliceItem::GetDrawCover(const TArgbImage& target, int32_t dx,
                                                    int32_t dy) const {
  TDrawCover cover;
  if (Picture == nullptr || !IsVisible()) {
    cover.PixelsOnly = true;
    return cover;
  }
  cover.PixelsOnly = Picture->GetDrawCover(target, dx, dy).PixelsOnly;
  if (Plain != nullptr) {
    const TDrawCover plain = Plain->GetDrawCover(target, dx, dy);
    cover.PixelsOnly = cover.PixelsOnly && plain.PixelsOnly;
    // The lines stay inside the scene, over the plain picture.
    IntersectRect(&cover.Opaque, plain.Opaque, TRect{0, 0, Scene.cx, Scene.cy});
  }
  return cover;
}

void TSliceItem::DrawOffset(TArgbImage& target, int32_t dx, int32_t dy) {
  TDisplayObject* plain = Plain;
  if (plain == nullptr || (IsVisible() && dx == 0 && dy == 0)) {
    TDisplayObject::DrawOffset(target, dx, dy);
    return;
  }
  plain->DrawOffset(target, dx, dy);
  Plain = nullptr;
  TDisplayObject::DrawOffset(target, dx, dy);
  Plain = plain;
}

void TSliceItem::Draw(TArgbImage& target) {
  if (!IsVisible() || Picture == nullptr) {
    if (Plain != nullptr) Plain->Draw(target);
    return;
  }
  const TRect saved = target.Clip;
  const uint32_t savedFlags = target.Flags & ArgbClipSet;
  if (Y < 1 && X >= 1 && Plain != nullptr && target.HasPixels() && CanDrawRowsAtOnce(Picture) &&
      CanDrawRowsAtOnce(Plain) && DrawRowsDirect(target, saved)) {
    return;
  }
  if (Y < 1 && X >= 1 && target.HasPixels() && CanDrawRowsAtOnce(Picture) &&
      (Plain == nullptr || CanDrawRowsAtOnce(Plain))) {
    DrawRowsAtOnce(target, saved);
    target.Clip = saved;
    target.Flags = (target.Flags & ~ArgbClipSet) | savedFlags;
    return;
  }
  if (Y >= 1 && Plain != nullptr && target.HasPixels() && CanDrawRowsAtOnce(Picture) &&
      CanDrawRowsAtOnce(Plain) && DrawColumnsDirect(target, saved)) {
    return;
  }
  if (Plain != nullptr) Plain->Draw(target);
  if (Y < 1 && X < 1) {
    Picture->Draw(target);
    return;
  }
  const TImageView* view = Picture->GetImageViewConst();
  if (Y >= 1 && target.HasPixels() && view != nullptr && !view->IsScaled()) {
    DrawColumnsByRows(target, saved);
  } else {
    DrawLines(target, saved);
  }
  target.Clip = saved;
  target.Flags = (target.Flags & ~ArgbClipSet) | savedFlags;
}

// When both pictures overwrite the whole scene with the plain copy, neither is the target and
// the target's clip lies inside the scene, every pixel the item draws is the copy of one source
// pixel: the target can be written straight from the pictures' rows. The area to write (empty
// when the clip leaves nothing), or false when that does not hold.
bool TSliceItem::DirectArea(const TArgbImage& target, const TRect& saved, TRect* area) const {
  const TRect scene{0, 0, Scene.cx, Scene.cy};
  *area = TRect{};
  if (!IntersectRect(area, saved, TRect{0, 0, target.Width, target.Height})) return true;
  TRect inside;
  if (!IntersectRect(&inside, *area, scene) || inside != *area) return false;
  const auto* sliced = AsImageSprite(Picture);
  const auto* plain = AsImageSprite(Plain);
  if (sliced == nullptr || plain == nullptr || sliced->GetImageConst() == &target ||
      plain->GetImageConst() == &target) {
    return false;
  }
  TRect whole;
  return IntersectRect(&whole, sliced->GetDrawCover(target, 0, 0).Opaque, scene) &&
         whole == scene &&
         IntersectRect(&whole, plain->GetDrawCover(target, 0, 0).Opaque, scene) &&
         whole == scene;
}

// Odd columns show the sliced picture moved down where it reaches, even ones moved up, else the
// plain picture: each target row is selected from two source rows in one pass.
bool TSliceItem::DrawColumnsDirect(TArgbImage& target, const TRect& saved) {
  TRect area;
  if (!DirectArea(target, saved, &area)) return false;
  const TSurfaceSprite& slicedPicture = *AsImageSprite(Picture);
  const TSurfaceSprite& plainPicture = *AsImageSprite(Plain);
  const uint32_t set = CopyPictureSetBits();
  // Both asked each time, so that each image's state is seen at every draw.
  const bool slicedPlanes = UsePlanes(0, *slicedPicture.GetImageConst());
  const bool plainPlanes = UsePlanes(1, *plainPicture.GetImageConst());
  if (slicedPlanes && plainPlanes) {
    const TPictureHalfRows sliced(planes_[0], slicedPicture);
    const TPictureHalfRows plain(planes_[1], plainPicture);
    for (int32_t r = area.top; r < area.bottom; ++r) {
      const uint32_t* odd = r - Y >= 0 ? sliced.Odd(r - Y) : plain.Odd(r);
      const uint32_t* even = r + Y < Scene.cy ? sliced.Even(r + Y) : plain.Even(r);
      InterleaveColumns(target.PixelAddress(0, r), even, odd, area.left, area.right, set);
    }
    return true;
  }
  const TPictureRows sliced(slicedPicture);
  const TPictureRows plain(plainPicture);
  for (int32_t r = area.top; r < area.bottom; ++r) {
    // The pixel of each parity's column c is odd[c] / even[c].
    const uint32_t* odd = r - Y >= 0 ? sliced.At(0, r - Y) : plain.At(0, r);
    const uint32_t* even = r + Y < Scene.cy ? sliced.At(0, r + Y) : plain.At(0, r);
    SelectColumnsByParity(target.PixelAddress(0, r), even, odd, area.left, area.right, set);
  }
  return true;
}

// The planes of a picture's image are made once its pixels stayed as they were from one direct
// draw to the next, and used while they stay so: an image written between every two frames
// costs no second pass a frame, and stale planes are never read.
bool TSliceItem::UsePlanes(int32_t k, const TArgbImage& image) {
  if (planes_[k].IsFor(image)) return true;
  planes_[k].Free();
  const TImageState now{image.Serial(), image.WriteCount()};
  const bool steady = seen_[k].serial == now.serial && seen_[k].writes == now.writes;
  seen_[k] = now;
  return steady && UseColumnPlanes && planes_[k].Make(image);
}

void TSliceItem::FreePlanes() {
  for (TColumnPlanes& planes : planes_) planes.Free();
}

// Odd rows show the sliced picture moved by +X inside (X, W + X), even rows moved by -X inside
// (-X, W - X), the plain picture beside: each target row is copied in order, in at most three
// runs.
bool TSliceItem::DrawRowsDirect(TArgbImage& target, const TRect& saved) {
  TRect area;
  if (!DirectArea(target, saved, &area)) return false;
  const TPictureRows sliced(*AsImageSprite(Picture));
  const TPictureRows plain(*AsImageSprite(Plain));
  const uint32_t set = CopyPictureSetBits();
  for (int32_t r = area.top; r < area.bottom; ++r) {
    const int64_t dx = (r & 1) != 0 ? int64_t{X} : -int64_t{X};
    uint32_t* out = target.PixelAddress(0, r);
    // Target columns [left, right) from the picture's scene columns moved by shift.
    auto copy = [&](const TPictureRows& from, int64_t left, int64_t right, int64_t shift) {
      if (left >= right) return;
      // That row has the same parity, so the same runs.
      static_assert(kPictureRunAhead % 2 == 0);
      if (r + kPictureRunAhead < area.bottom) {
        PrefetchPictureRun(from.At(static_cast<int32_t>(left - shift), r + kPictureRunAhead));
      }
      CopyPictureRun(out + left, from.At(static_cast<int32_t>(left - shift), r),
                     static_cast<int32_t>(right - left), set);
    };
    const int64_t left = std::max<int64_t>(area.left, dx);
    const int64_t right = std::min<int64_t>(area.right, Scene.cx + dx);
    if (left >= right) {
      copy(plain, area.left, area.right, 0);
      continue;
    }
    copy(plain, area.left, left, 0);
    copy(sliced, left, right, dx);
    copy(plain, right, area.right, 0);
  }
  return true;
}

// Odd rows show the picture moved by +X inside (X, W + X), even rows moved by -X inside (-X,
// W - X), both inside the scene and the caller's clip. The plain picture is drawn on the rows of
// each parity except where the picture overwrites them without reading them.
void TSliceItem::DrawRowsAtOnce(TArgbImage& target, const TRect& saved) {
  const TRect bounds{0, 0, target.Width, target.Height};
  TRect all;
  if (!IntersectRect(&all, saved, bounds)) return;
  TRect inScene = all;
  const bool any = ClipRect(TRect{0, 0, Scene.cx, Scene.cy}, &inScene);
  const auto* picture = AsImageSprite(Picture);
  const int64_t w = Scene.cx;
  for (int32_t parity = 0; parity < 2; ++parity) {
    const int32_t dx = parity != 0 ? X : -X;
    TRect lines{};
    if (any) {
      const int64_t left = std::max<int64_t>(inScene.left, parity != 0 ? X : -int64_t{X});
      const int64_t right = std::min<int64_t>(inScene.right, parity != 0 ? w + X : w - X);
      if (left < right) {
        lines = TRect{static_cast<int32_t>(left), inScene.top, static_cast<int32_t>(right),
                      inScene.bottom};
      }
    }
    if (Plain != nullptr) {
      // Where the lines overwrite every pixel, the plain picture cannot show.
      TRect covered{};
      IntersectRect(&covered, lines, Picture->GetDrawCover(target, dx, 0).Opaque);
      const auto* plain = AsImageSprite(Plain);
      TRect pieces[4];
      const int32_t count = RectPartsOutside(all, covered, pieces);
      for (int32_t k = 0; k < count; ++k) DrawRowsOfParity(target, *plain, parity, 0, pieces[k]);
    }
    DrawRowsOfParity(target, *picture, parity, dx, lines);
  }
}

void TSliceItem::DrawLines(TArgbImage& target, const TRect& saved) {
  const int32_t w = Scene.cx;
  const int32_t h = Scene.cy;
  const TRect scene{0, 0, w, h};
  // A line is drawn inside the scene and inside what the caller let the target draw.
  auto drawLine = [&](TRect line, int32_t dx, int32_t dy) {
    if (!ClipRect(scene, &line) || !ClipRect(saved, &line)) return;
    target.SetClip(line);
    Picture->DrawOffset(target, dx, dy);
  };
  if (Y >= 1) {
    for (int32_t c = 0; c < w; ++c) {
      if ((c & 1) != 0) {
        drawLine(TRect{c, Y, c + 1, h + Y}, 0, Y);
      } else {
        drawLine(TRect{c, -Y, c + 1, h - Y}, 0, -Y);
      }
    }
  } else {
    for (int32_t r = 0; r < h; ++r) {
      if ((r & 1) != 0) {
        drawLine(TRect{X, r, w + X, r + 1}, X, 0);
      } else {
        drawLine(TRect{-X, r, w - X, r + 1}, -X, 0);
      }
    }
  }
}

// The columns of an unscaled picture, drawn a row at a time: a pixel of the picture lands on the
// target the same way whatever clip selects it, so each row is drawn moved by +Y and by -Y through
// a one-row clip and its odd columns are taken from the first draw, its even ones from the
// second. Where only one of the two reaches a row, the other columns keep what the row had.
void TSliceItem::DrawColumnsByRows(TArgbImage& target, const TRect& saved) {
  TRect area{0, 0, Scene.cx, Scene.cy};
  const TRect bounds{0, 0, target.Width, target.Height};
  if (!ClipRect(saved, &area) || !ClipRect(bounds, &area)) return;
  const int32_t left = area.left;
  const size_t width = static_cast<size_t>(area.right - area.left);
  original_.resize(width);
  down_.resize(width);
  const int32_t firstOdd = left | 1;
  for (int32_t r = area.top; r < area.bottom; ++r) {
    // Odd columns show the picture moved down (their clip begins at Y), even ones moved up
    // (their clip ends at H - Y).
    const bool odd = r >= Y;
    const bool even = r < Scene.cy - Y;
    if (!odd && !even) continue;
    uint32_t* row = target.PixelAddress(left, r);
    std::copy(row, row + width, original_.begin());
    target.SetClip(TRect{area.left, r, area.right, r + 1});
    if (odd) {
      Picture->DrawOffset(target, 0, Y);
      std::copy(row, row + width, down_.begin());
      std::copy(original_.begin(), original_.end(), row);
    }
    if (even) Picture->DrawOffset(target, 0, -Y);
    uint32_t* out = target.PixelAddress(0, r);
    const std::vector<uint32_t>& oddSource = odd ? down_ : original_;
    for (int32_t c = firstOdd; c < area.right; c += 2) {
      out[c] = oddSource[static_cast<size_t>(c - left)];
    }
  }
}

// ---------------------------------------------------------------------------------------------
// GdeSlice

bool GdeSlice::Begin(gDwarfSprite* layer, TDisplayObject* after) {
  if (!GrDwarfEffect::Begin(layer, after)) return false;
  Progress = 0;
  return true;
}

bool GdeSlice::Start() {
  GrDwarfEffect::Start();
  InvalidateScene();
  return true;
}

bool GdeSlice::Process() { return StepProgress(&Progress); }

void GdeSlice::Finish() {
  item_.FreePlanes();
  GrDwarfEffect::Finish();
}

void GdeSlice::Draw(TDisplayGroup::TLayer& list, int32_t alpha) {
  TDisplayObject* plain = Plain();
  TDisplayObject* sliced = Sliced();
  if (plain != nullptr) {
    if (TSubBlendObject* sub = AsSubBlend(plain)) sub->SetSubBlend(alpha);
  }
  item_.Plain = nullptr;
  if (sliced == nullptr) {
    if (plain != nullptr) list.push_back(plain);
    return;
  }
  const TSize scene = SceneSize();
  const TPoint offset = Offset(Progress, scene);
  item_.Picture = sliced;
  item_.Scene = scene;
  item_.X = offset.x;
  item_.Y = offset.y;
  if (plain != nullptr && (offset.y >= 1 || offset.x >= 1) &&
      TSliceItem::CanDrawRowsAtOnce(plain) && TSliceItem::CanDrawRowsAtOnce(sliced)) {
    item_.Plain = plain;
  } else if (plain != nullptr) {
    list.push_back(plain);
  }
  list.push_back(&item_);
}

void GdeSlice::SerializeEffect(TArchive* archive) {
  TArchiveSection section(archive, "GdeSlice");
  GrDwarfEffect::SerializeEffect(archive);
  int32_t progress = Progress;
  archive->SerializeIntAsInt16("Progress", &progress);
  if (archive->IsLoading()) {
    if (progress < 0 || progress > kProgressEnd) ThrowError(ErrExchangeCode);
    Progress = progress;
  }
}
