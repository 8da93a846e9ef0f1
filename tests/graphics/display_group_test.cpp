/*
 * Checks two sides of the layered group: which depth list a child lands in and when it is drawn,
 * and that leaving out hidden children does not change the picture. The earlier tests let TestBox
 * objects write to a log vector, draw the group, and compare the ids and positions logged. The
 * pixel suite draws each scene twice onto equally prepared targets, once through the group and
 * once child by child, with EnableMmx on and off.
 */
#include "graphics/display_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "display_test_support.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/sprite.h"
#include "image_fixtures.h"

namespace {

using display_test::DrawRecord;
using display_test::TestBox;

std::vector<int> Ids(const std::vector<DrawRecord>& log) {
  std::vector<int> ids;
  for (const DrawRecord& r : log) ids.push_back(r.id);
  return ids;
}

// List 0 holds c; list 3 goes from {a} to {b, a} to {e, b, a} as two children are put at its
// front; list 7 holds d, whose own depth is still 0. Walking the lists upward gives the ids 3, 5,
// 2, 1, 4.
TEST(DisplayGroupTest, ListsAreDrawnByDepthThenInListOrder) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  TDisplayGroup group;
  ASSERT_TRUE(group.SetSizeAndLayers(800, 600, 8));
  TestBox a(1, 1, 1, &log), b(2, 1, 1, &log), c(3, 1, 1, &log), d(4, 1, 1, &log),
      e(5, 1, 1, &log);
  a.SetDepth(3);
  b.SetDepth(3);
  c.SetDepth(0);
  group.AddChild(&a);
  group.AddChildFront(&b);  // same depth, at the front: drawn first, underneath
  group.AddChild(&c);
  group.AddChildAt(7, &d);  // the given depth wins over the object's own
  group.AddChildFrontAt(3, &e);
  group.Draw(target);
  EXPECT_EQ(Ids(log), (std::vector<int>{3, 5, 2, 1, 4}));
  ASSERT_NE(group.GetLayer(3), nullptr);
  EXPECT_EQ(group.GetLayer(3)->size(), 3u);
  EXPECT_EQ(group.GetKind(), KindGroup);
  EXPECT_EQ(group.GetSize(), (TSize{800, 600}));
}

// Valid depths run from 0 to one below the list count, so with four lists -1 and 4 are the nearest
// misses on either side. An add with such a depth has no effect, and GetLayer answers it with
// null.
TEST(DisplayGroupTest, DepthsOutsideTheListsAddNothing) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  TDisplayGroup group;
  TestBox a(1, 1, 1, &log);
  group.AddChild(&a);  // no lists yet
  group.SetSizeAndLayers(10, 10, 4);
  for (int32_t depth : {-1, 4, 1000}) {
    a.SetDepth(depth);
    group.AddChild(&a);
    group.AddChildFront(&a);
    group.AddChildAt(depth, &a);
    group.AddChildFrontAt(depth, &a);
  }
  // Depth 0 is valid here, so it is the null child itself that has to be turned away; the
  // following Draw would otherwise meet it in the list.
  group.AddChildAt(0, nullptr);
  group.Draw(target);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(group.GetLayer(-1), nullptr);
  EXPECT_EQ(group.GetLayer(4), nullptr);
}

TEST(DisplayGroupTest, ClearLayersKeepsTheCountAndResizingGivesEmptyLists) {
  TDisplayGroup group;
  TestBox a(1, 1, 1);
  EXPECT_TRUE(group.SetSizeAndLayers(800, 600, 256));
  EXPECT_EQ(group.GetLayerCount(), 256);
  for (const TDisplayGroup::TLayer& layer : group.GetLayers()) EXPECT_TRUE(layer.empty());
  group.AddChildAt(255, &a);
  group.AddChildAt(0, &a);
  group.ClearLayers();
  EXPECT_EQ(group.GetLayerCount(), 256);
  for (const TDisplayGroup::TLayer& layer : group.GetLayers()) EXPECT_TRUE(layer.empty());
  // A negative count is taken as no lists, where ClearLayers above kept 256 empty ones.
  group.SetSizeAndLayers(1, 1, -3);
  EXPECT_EQ(group.GetLayerCount(), 0);
  group.SetSizeAndLayers(1, 1, 2);
  group.FreeLayers();
  EXPECT_EQ(group.GetLayerCount(), 0);
}

// While the group draws, a child at (5, 5) is moved by the group's (10, 20) and logs (15, 25);
// afterwards its own position is back, so repeated draws do not add up. The hidden child leaves no
// record, hence a single entry.
TEST(DisplayGroupTest, PositionDisplacesChildrenAndRestoresThem) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  TDisplayGroup group;
  group.SetSizeAndLayers(800, 600, 2);
  TestBox child(1, 4, 4, &log), hidden(2, 4, 4, &log);
  child.SetPos(5, 5);
  hidden.SetVisible(false);
  group.AddChildAt(1, &child);
  group.AddChildAt(1, &hidden);
  group.SetPos(10, 20);
  group.Draw(target);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].x, 15);
  EXPECT_EQ(log[0].y, 25);
  EXPECT_EQ(child.GetPos(), (TPoint{5, 5}));

  log.clear();
  group.SetVisible(false);
  group.Draw(target);
  EXPECT_TRUE(log.empty());
}

// A child that adds another child to its group while being drawn.
class GrowingBox : public TestBox {
 public:
  GrowingBox(TDisplayGroup* group, TestBox* extra, std::vector<DrawRecord>* log)
      : TestBox(1, 1, 1, log), Group(group), Extra(extra) {}
  // Logs itself first, then appends Extra 64 times to list 0, the very list the group is walking
  // at that moment. A walk that kept an iterator into the list could lose its place as the list
  // grows.
  void Draw(TArgbImage& target) override {
    TestBox::Draw(target);
    for (int i = 0; i < 64; ++i) Group->AddChildAt(0, Extra);
  }
  TDisplayGroup* Group;
  TestBox* Extra;
};

// Children appended during the walk are drawn in the same pass: one record from the growing box
// and 64 from the extra one make 65. The extra box adds nothing when drawn, so the walk ends.
TEST(DisplayGroupTest, ChildrenAddedDuringTheDrawAreSafe) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  TDisplayGroup group;
  group.SetSizeAndLayers(10, 10, 1);
  TestBox extra(2, 1, 1, &log);
  GrowingBox grower(&group, &extra, &log);
  group.AddChildAt(0, &grower);
  group.Draw(target);
  EXPECT_EQ(log.size(), 65u);
  EXPECT_EQ(log.front().id, 1);
  EXPECT_EQ(log.back().id, 2);
}


// ---------------------------------------------------------------------------------------------
// Objects hidden under later opaque ones are left out, and the lowest object that shows is
// drawn only where the later ones leave the clip open: the pixels stay those of drawing every
// child in order.

namespace hidden {

constexpr int32_t kW = 24;
constexpr int32_t kH = 16;

// Repeatable noise: the same seed gives the same pixels. With alphaMask 0 the last term sets alpha
// to 0xFF for each pixel; with 0xFF that term vanishes and the low byte of v becomes the alpha.
// The caller owns the image.
std::unique_ptr<TArgbImage> Noise(int32_t w, int32_t h, uint32_t seed, uint32_t alphaMask) {
  auto image = std::make_unique<TArgbImage>();
  EXPECT_TRUE(image->Create(w, h));
  uint32_t v = seed;
  for (int32_t i = 0; i < w * h; ++i) {
    v = v * 1664525u + 1013904223u;
    image->Pixels[i] = (v >> 8) | ((v & alphaMask) << 24) | (0xFF000000u & ~(alphaMask << 24));
  }
  return image;
}

// The top picture of a case, changed from an opaque full copy by one setting.
enum class Top {
  Opaque, Keyed, SourceAlpha, SubBlend, Blend, Add, Tinted, WhiteTint, Scaled, Fill, Partial,
  Halves, Inset, SourceOutside, Invisible,
  // A cross-fade of the top picture into a second one.
  Fade, FadeMoved, FadeEnd, FadeAdd, FadeBlend
};

struct Case {
  const char* name;
  Top top;
  bool groupOffset;   // the group drawn at (3, -2)
  bool clip;          // the target clipped to a part
  bool alphaTarget;   // the target carries alpha
};

class HiddenObjects : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

// The group may skip or trim what lies under an opaque picture, yet the result must match a plain
// draw of each child in order. Bottom is opaque, middle has varying alpha and sits at (2, 1), and
// the top picture's setting decides whether it really hides them.
TEST_P(HiddenObjects, PixelsEqualDrawingEveryChildInOrder) {
  const Case& c = std::get<0>(GetParam());
  const bool simd = std::get<1>(GetParam());
  TArgbImage keepAlive;
  EnableMmx(simd);
  auto under = Noise(kW, kH, 1, 0);
  auto translucent = Noise(kW, kH, 2, 0xFF);
  auto top = Noise(kW, kH, 3, 0);
  auto other = Noise(kW, kH, 4, 0);
  SprObjEx bottom, middle, upper, second;
  bottom.SetImage(under.get());
  middle.SetImage(translucent.get());
  middle.SetPos(2, 1);
  upper.SetImage(top.get());
  second.SetImage(other.get());
  switch (c.top) {
    case Top::Opaque: break;
    case Top::Keyed:
      // One zero pixel at column 5 of row 0. Middle begins at row 1, so bottom alone lies beneath
      // that spot and leaving it out would be noticed.
      top->Pixels[5] = 0x00000000u;
      upper.Flag |= BlitColorKey;
      break;
    case Top::SourceAlpha: {
      auto alpha = Noise(kW, kH, 5, 0xFF);
      std::copy(alpha->Pixels, alpha->Pixels + kW * kH, top->Pixels);
      upper.Flag |= BlitSourceAlpha;
      break;
    }
    case Top::SubBlend: upper.SetSubBlend(128); break;
    case Top::Blend: upper.SetBlend(200); break;
    case Top::Add: upper.SetBlendMode(BlendAdd); break;
    case Top::Tinted:
      upper.Flag |= ViewModulate;
      upper.ModulateColor = 0xFF80C040u;
      break;
    case Top::WhiteTint: upper.Flag |= ViewModulate; break;
    case Top::Scaled: upper.SetZoom(1.5f, 1.5f); break;
    case Top::Fill: upper.Flag |= ViewColorFill; break;
    case Top::Partial: upper.SetPos(1, 0); break;
    case Top::Halves:
      // Two pictures side by side covering the target together.
      upper.SetSrcRect(TRect{0, 0, kW / 2, kH});
      second.SetSrcRect(TRect{kW / 2, 0, kW, kH});
      second.SetPos(kW / 2, 0);
      break;
    case Top::Inset:
      // A smaller picture inside the target: what lies under it shows round it.
      upper.SetSrcRect(TRect{0, 0, kW - 9, kH - 6});
      // 15 x 10 pixels at (4, 3) cover columns 4 to 18 and rows 3 to 12. Under the clip (4,
      // 3)-(20, 12) column 19 alone stays open, which leaves a one-column remainder for the
      // objects below.
      upper.SetPos(4, 3);
      break;
    case Top::SourceOutside: upper.SrcRect = TRect{0, 0, kW, kH + 3}; break;
    case Top::Invisible: upper.SetVisible(false); break;
    case Top::Fade: break;
    case Top::FadeMoved: second.SetPos(2, 1); break;
    case Top::FadeEnd: break;
    case Top::FadeAdd: break;
    case Top::FadeBlend: second.SetBlend(200); break;
  }
  // Rests on the order of Top: the cross-fade settings must stay last in the enum.
  const bool fade = c.top >= Top::Fade;
  BlendObjEx crossFade;
  crossFade.SetObjects(&upper, &second,
                       c.top == Top::FadeAdd ? static_cast<int32_t>(BlendAdd) : 0);
  crossFade.SetFadeLevel(c.top == Top::FadeEnd ? 255 : 128);
  TDisplayGroup group;
  group.SetSizeAndLayers(kW, kH, 3);
  group.AddChildAt(0, &bottom);
  group.AddChildAt(1, &middle);
  group.AddChildAt(2, fade ? static_cast<TDisplayObject*>(&crossFade) : &upper);
  if (c.top == Top::Halves) group.AddChildAt(2, &second);
  if (c.groupOffset) group.SetPos(3, -2);
  // A failed ASSERT in here leaves just the lambda, not the test. The fill comes before the clip,
  // so pixels outside the clip start out known in both targets.
  auto prepare = [&](TArgbImage& target) {
    ASSERT_TRUE(target.Create(kW, kH));
    target.Fill(0xFF102030u);
    if (c.alphaTarget) target.SetFlags(ArgbAlphaChannel);
    if (c.clip) target.SetClip(TRect{4, 3, 20, 12});
  };
  TArgbImage drawn, expected;
  prepare(drawn);
  prepare(expected);
  group.Draw(drawn);
  std::vector<TDisplayObject*> children{&bottom, &middle, &upper};
  if (fade) children.back() = &crossFade;
  if (c.top == Top::Halves) children.push_back(&second);
  for (TDisplayObject* child : children) {
    if (c.groupOffset) {
      child->DrawOffset(expected, 3, -2);
    } else {
      child->Draw(expected);
    }
  }
  // Turned back on before the comparison so the plain run does not leave the setting changed for
  // later tests.
  EnableMmx(true);
  EXPECT_EQ(image_fixtures::Read(drawn), image_fixtures::Read(expected)) << c.name;
}

const Case kCases[] = {
    {"opaque", Top::Opaque, false, false, false},
    {"opaque, group moved", Top::Opaque, true, false, false},
    {"opaque, clipped target", Top::Opaque, false, true, false},
    {"opaque, alpha target", Top::Opaque, false, false, true},
    {"keyed", Top::Keyed, false, false, false},
    {"source alpha", Top::SourceAlpha, false, false, false},
    {"sub-blend", Top::SubBlend, false, false, false},
    {"blend level", Top::Blend, false, false, false},
    {"add", Top::Add, false, false, false},
    {"tinted", Top::Tinted, false, false, false},
    {"white tint", Top::WhiteTint, false, false, false},
    {"scaled", Top::Scaled, false, false, false},
    {"fill", Top::Fill, false, false, false},
    {"partial", Top::Partial, false, false, false},
    {"partial, clip inside it", Top::Partial, false, true, false},
    {"two halves", Top::Halves, false, false, false},
    {"two halves, group moved", Top::Halves, true, true, false},
    {"inset", Top::Inset, false, false, false},
    {"inset, clipped target", Top::Inset, false, true, false},
    {"inset, group moved", Top::Inset, true, false, false},
    {"source outside the image", Top::SourceOutside, false, false, false},
    {"invisible", Top::Invisible, false, false, false},
    {"cross-fade", Top::Fade, false, false, false},
    {"cross-fade, group moved", Top::Fade, true, true, false},
    {"cross-fade, alpha target", Top::Fade, false, false, true},
    {"cross-fade of moved pictures", Top::FadeMoved, false, false, false},
    {"cross-fade at its end", Top::FadeEnd, false, false, false},
    {"additive cross-fade", Top::FadeAdd, false, false, false},
    {"cross-fade of unequal levels", Top::FadeBlend, false, false, false},
};

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Case, bool>>& info) {
  std::string name = std::get<0>(info.param).name;
  // Google Test allows only letters, digits and underscores in these names: "opaque, group moved"
  // becomes opaque__group_moved. The cast keeps isalnum away from negative values.
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name + (std::get<1>(info.param) ? "_simd" : "_plain");
}

INSTANTIATE_TEST_SUITE_P(Cases, HiddenObjects,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         CaseName);

// A box claiming only to set pixels (or not), logging its draws.
class CoverBox : public TestBox {
 public:
  CoverBox(int id, bool pixelsOnly, std::vector<DrawRecord>* log)
      : TestBox(id, 1, 1, log), PixelsOnly(pixelsOnly) {}
  // Sets just the one claim and leaves the rest of TDrawCover at its initial values; whether the
  // box may be left out then hangs on PixelsOnly.
  TDrawCover GetDrawCover(const TArgbImage&, int32_t, int32_t) const override {
    TDrawCover cover;
    cover.PixelsOnly = PixelsOnly;
    return cover;
  }
  bool PixelsOnly;
};

// Box 1 lies under the picture and claims to set pixels only, so it is dropped; box 2 makes no
// such claim and is drawn although hidden; box 3 comes after the picture. With the picture one
// column to the right, column 0 is open and box 1 is drawn again.
TEST(HiddenObjectsTest, OnlyObjectsThatJustSetPixelsAreLeftOut) {
  std::vector<DrawRecord> log;
  auto image = Noise(kW, kH, 7, 0);
  TArgbImage target;
  ASSERT_TRUE(target.Create(kW, kH));
  CoverBox pure(1, true, &log), impure(2, false, &log), above(3, true, &log);
  SprObjEx cover;
  cover.SetImage(image.get());
  TDisplayGroup group;
  group.SetSizeAndLayers(kW, kH, 2);
  group.AddChildAt(0, &pure);
  group.AddChildAt(0, &impure);
  group.AddChildAt(1, &cover);
  group.AddChildAt(1, &above);
  group.Draw(target);
  EXPECT_EQ(Ids(log), (std::vector<int>{2, 3}));
  // Moved off one column, the picture hides nothing.
  log.clear();
  cover.SetPos(1, 0);
  group.Draw(target);
  EXPECT_EQ(Ids(log), (std::vector<int>{1, 2, 3}));
}

}  // namespace hidden

}  // namespace
