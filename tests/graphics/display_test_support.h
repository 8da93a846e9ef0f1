// Small display objects and a test screen link for the display-object, group and screen tests.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "graphics/argb_image.h"
#include "graphics/display_object.h"

namespace display_test {

// One Draw call as a test box saw it.
struct DrawRecord {
  int id = 0;
  int32_t x = 0;
  int32_t y = 0;
  TRect clip{};
  friend bool operator==(const DrawRecord&, const DrawRecord&) = default;
};

// A rectangle of a given size and kind that logs every draw and, with a colour, fills its bounds
// on the target (the fill respects the target's clip like every real draw).
class TestBox : public TDisplayObject {
 public:
  TestBox(int id, int32_t w, int32_t h, std::vector<DrawRecord>* log = nullptr,
          TArgbColor colour = 0, DisplayKind kind = KindFillRect)
      : Id(id), W(w), H(h), Log(log), Colour(colour), Kind(kind) {}

  TSize GetSize() const override { return TSize{W, H}; }
  void SetSize(int32_t w, int32_t h) override {
    W = w;
    H = h;
  }
  void Draw(TArgbImage& target) override {
    if (!IsVisible()) return;
    if (Log != nullptr) Log->push_back(DrawRecord{Id, X, Y, target.Clip});
    if (Colour != 0 && target.HasPixels()) target.FillRect(MakeRectXywh(X, Y, W, H), Colour);
  }
  DisplayKind GetKind() const override { return Kind; }

  int Id;
  int32_t W;
  int32_t H;
  std::vector<DrawRecord>* Log;
  TArgbColor Colour;
  DisplayKind Kind;
};

// A screen link with a chosen size that collects the reported rectangles; installed for the
// lifetime of the object.
class FakeScreenLink : public TScreenLink {
 public:
  explicit FakeScreenLink(TSize size) : Size(size), Saved(gScreenLink) { gScreenLink = this; }
  virtual ~FakeScreenLink() { gScreenLink = Saved; }
  FakeScreenLink(const FakeScreenLink&) = delete;
  FakeScreenLink& operator=(const FakeScreenLink&) = delete;

  void AddDirtyRect(const TRect& rect) override { Rects.push_back(rect); }
  TSize GetScreenSize() const override { return Size; }

  TSize Size;
  std::vector<TRect> Rects;

 private:
  TScreenLink* Saved;
};

}  // namespace display_test
