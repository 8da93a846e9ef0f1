#include "scene/scroll_item.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/sprite.h"

namespace {

constexpr int32_t kH = 5;
constexpr uint32_t kSentinel = 0xFF5A5A5Au;

struct Case {
  const char* name;
  TPoint first;
  TPoint second;
  int32_t firstSubBlend;
  uint32_t secondFlag;  // added to the second picture's flag
  TRect clip;
  TPoint moved;  // the item drawn moved by this
};

}  // namespace

// The item gives the pixels of the old picture drawn, then the new one, whether it writes the
// rows itself (side by side, overlapping, with a gap, clipped) or hands them to the pictures
// (stacked, translucent, keyed, moved); and every pixel of the rectangle it claims to overwrite
// is written. In a narrow scene and in one wide enough for the widest vector steps of its runs.
TEST(ScrollItem, GivesThePixelsOfBothPicturesDrawnInOrder) {
  for (const int32_t w : {21, 75}) {
    const int32_t half = w / 2;
    TArgbImage oldImage;
    TArgbImage newImage;
    oldImage.Create(w, kH);
    newImage.Create(w, kH);
    for (int32_t i = 0; i < w * kH; ++i) {
      oldImage.Pixels[i] = 0xFF110000u | static_cast<uint32_t>(i);
      newImage.Pixels[i] = 0xFF220000u | static_cast<uint32_t>(i);
    }
    newImage.Pixels[2] = 0;
    const TRect all{0, 0, w, kH};
    const Case cases[] = {
        {"pushed right", {half, 0}, {half - w, 0}, 255, 0, all, {0, 0}},
        {"pushed left", {-7, 0}, {w - 7, 0}, 255, 0, all, {0, 0}},
        {"overlapping", {0, 0}, {3, 0}, 255, 0, all, {0, 0}},
        {"new one inside", {-2, 0}, {0, 0}, 255, 0, all, {0, 0}},
        {"with a gap", {6 - w, 0}, {12, 0}, 255, 0, all, {0, 0}},
        {"new one out of the scene", {0, 0}, {w, 0}, 255, 0, all, {0, 0}},
        {"clipped", {half, 0}, {half - w, 0}, 255, 0, TRect{3, 1, w - 4, 4}, {0, 0}},
        {"clip inside one picture", {half, 0}, {half - w, 0}, 255, 0,
         TRect{half + 2, 0, w - 1, 2}, {0, 0}},
        {"a row short", {half, 1}, {half - w, 0}, 255, 0, all, {0, 0}},
        {"stacked", {0, 2}, {0, -3}, 255, 0, all, {0, 0}},
        {"translucent", {half, 0}, {half - w, 0}, 100, 0, all, {0, 0}},
        {"keyed", {half, 0}, {half - w, 0}, 255, BlitColorKey, all, {0, 0}},
        {"moved", {half, 0}, {half - w, 0}, 255, 0, all, {2, 1}},
    };
    for (const Case& c : cases) {
      for (bool simd : {true, false}) {
        EnableMmx(simd);
        SCOPED_TRACE(::testing::Message() << c.name << (simd ? " simd" : " plain") << " width "
                                          << w);
        SprObjEx first;
        first.SetImage(&oldImage);
        first.SetPos(c.first.x, c.first.y);
        first.SetSubBlend(c.firstSubBlend);
        SprObjEx second;
        second.SetImage(&newImage);
        second.Flag |= c.secondFlag;
        second.SetPos(c.second.x, c.second.y);
        TScrollItem item;
        item.First = &first;
        item.Second = &second;
        item.Scene = TSize{w, kH};
        TArgbImage fast;
        TArgbImage reference;
        for (TArgbImage* target : {&fast, &reference}) {
          target->Create(w, kH);
          for (int32_t i = 0; i < w * kH; ++i) target->Pixels[i] = kSentinel;
          target->SetClip(c.clip);
        }
        item.DrawOffset(fast, c.moved.x, c.moved.y);
        first.DrawOffset(reference, c.moved.x, c.moved.y);
        second.DrawOffset(reference, c.moved.x, c.moved.y);
        EXPECT_EQ(std::vector<uint32_t>(fast.Pixels, fast.Pixels + w * kH),
                  std::vector<uint32_t>(reference.Pixels, reference.Pixels + w * kH));
        EXPECT_EQ(fast.Clip, c.clip);
        TRect claimed;
        if (IntersectRect(&claimed, item.GetDrawCover(fast, c.moved.x, c.moved.y).Opaque,
                          c.clip)) {
          for (int32_t y = claimed.top; y < claimed.bottom; ++y) {
            for (int32_t x = claimed.left; x < claimed.right; ++x) {
              EXPECT_NE(fast.Pixels[y * w + x], kSentinel) << "claimed but not drawn: " << x
                                                            << "," << y;
            }
          }
        }
      }
    }
  }
  EnableMmx(true);
}
