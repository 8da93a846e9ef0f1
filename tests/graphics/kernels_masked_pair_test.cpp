// The pair kernel of the mask wipes against the two masked blits it stands for (the old view
// through mask A, then the new one through mask B over the same channel), pixel for pixel, on
// every row set: the wipes' complementary tables (hard-edged rule steps and the mask image's
// soft band), unrelated tables, channel tiles with seams and one-row rules, and the two
// opacities alike and apart. Outside the hole it reports, its pixels must not depend on the
// destination. Its preconditions are checked too.

#include "graphics/kernels_masked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_test_util.h"
#include "graphics/simd_model.h"

namespace {

using kernels_test::MakeImage;
using kernels_test::MaskFixture;
using kernels_test::PathScope;
using kernels_test::Pixels;
using kernels_test::RandomPixels;
using kernels_test::Read;
using kernels_test::RowLimit;
using kernels_test::RowSets;

// Channel bytes: 0 noise; 1 a ramp across each row with a little noise (a rule image); 2 runs
// of a few values (long spans of one kind, short bands); 3 one value.
std::vector<uint8_t> ChannelBytes(std::mt19937& rng, int32_t w, int32_t h, int32_t pitch,
                                  int shape) {
  std::vector<uint8_t> bytes(static_cast<size_t>(pitch * h));
  const uint8_t few[] = {0, 40, 41, 128, 200, 255};
  uint8_t run = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < pitch; ++x) {
      uint8_t& v = bytes[static_cast<size_t>(y * pitch + x)];
      if (shape == 0) {
        v = static_cast<uint8_t>(rng());
      } else if (shape == 1) {
        v = static_cast<uint8_t>(std::min<uint32_t>(255, x * 255 / std::max(w, 1) + rng() % 16));
      } else if (shape == 2) {
        if (rng() % 24 == 0) run = few[rng() % 6];
        v = run;
      } else {
        v = 77;
      }
    }
  }
  return bytes;
}

// The tables of the two masks. 0: a rule-image wipe (step 256, the position a whole stage);
// 1: the mask-image wipe (step 8, any position); 2: two unrelated tables with many entries 0
// and 255; 3: a wipe's tables under a mask opacity (no longer complements).
void SetTables(std::mt19937& rng, int kind, TAlphaMask& a, TAlphaMask& b) {
  if (kind == 2) {
    for (TAlphaMask* mask : {&a, &b}) {
      for (uint8_t& entry : mask->table) {
        entry = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : (rng() % 2) * 255);
      }
    }
    return;
  }
  const int32_t step = kind == 0 ? 256 : 8;
  const int32_t position = kind == 0 ? static_cast<int32_t>(rng() % 40) * 256
                                     : static_cast<int32_t>(rng() % (9 * 256 + 1));
  a.type = 2;
  b.type = 1;
  for (TAlphaMask* mask : {&a, &b}) {
    mask->step = step;
    mask->opacity = kind == 3 ? static_cast<int32_t>(rng() % 256) : 255;
    mask->BuildTable(position);
  }
}

struct Tile {
  int32_t w, h, pitch;
};

TEST(MaskedPair, EveryRowSetDrawsWhatTheTwoMaskedBlitsDraw) {
  std::mt19937 rng(22);
  std::mt19937 elsewhereRng(23);
  // A one-row rule wider and one narrower than the draw, small tiles with seams, a channel
  // larger than the draw, a screen-wide rule image.
  const Tile tiles[] = {{96, 1, 96}, {32, 1, 32}, {3, 5, 4}, {17, 2, 20}, {90, 40, 92},
                        {80, 30, 80}};
  struct Levels {
    uint32_t a, b;
  };
  const Levels levels[] = {{255, 255}, {254, 254}, {128, 200}, {255, 1}, {1, 255}, {255, 37}};
  // The draw's source rectangles (the old and new pictures' own areas, of one size) and place.
  struct Draw {
    TRect a, b;
    int32_t x, y;
  };
  const Draw draws[] = {{{0, 0, 64, 30}, {0, 0, 64, 30}, 0, 0},
                        {{5, 3, 52, 20}, {9, 0, 56, 17}, 3, 2},
                        {{1, 1, 2, 2}, {7, 9, 8, 10}, 11, 4},
                        {{0, 0, 35, 7}, {2, 1, 37, 8}, 40, 30}};
  for (const Tile& tile : tiles) {
    for (int shape = 0; shape < 4; ++shape) {
      for (int tables = 0; tables < 4; ++tables) {
        for (const Levels& level : levels) {
          const Draw& draw = draws[rng() % 4];
          const Pixels target = RandomPixels(rng, 80 * 40);
          const Pixels otherTarget = RandomPixels(elsewhereRng, 80 * 40);
          const Pixels oldPixels = RandomPixels(rng, 64 * 30);
          const Pixels newPixels = RandomPixels(rng, 64 * 30);
          MaskFixture maskA(tile.w, tile.h, tile.pitch,
                            ChannelBytes(rng, tile.w, tile.h, tile.pitch, shape));
          TAlphaMask maskB;
          maskB.channel = &maskA.channel;
          SetTables(rng, tables, maskA.mask, maskB);
          for (TSimdRowSet set : RowSets()) {
            PathScope path(true);
            RowLimit limit(set);
            auto old = MakeImage(64, 30, oldPixels, true);
            auto fresh = MakeImage(64, 30, newPixels, true);
            TBlitParams a;
            a.Image = old.get();
            a.Flag = BlitMask;
            a.ModulateColor = (level.a << 24) | 0xFFFFFFu;
            a.Mask = &maskA.mask;
            TBlitParams b = a;
            b.Image = fresh.get();
            b.ModulateColor = (level.b << 24) | 0xFFFFFFu;
            b.Mask = &maskB;
            auto twoPass = MakeImage(80, 40, target);
            gBlitTableOpaque[BlitMask](twoPass.get(), draw.x, draw.y, a, draw.a);
            gBlitTableOpaque[BlitMask](twoPass.get(), draw.x, draw.y, b, draw.b);
            auto fused = MakeImage(80, 40, target);
            ASSERT_TRUE(MaskedPairFits(*fused, a, draw.a, b, draw.b));
            BlitMaskedPairSimd(fused.get(), draw.x, draw.y, a, draw.a, b, draw.b);
            ASSERT_EQ(Read(*fused), Read(*twoPass))
                << "tile " << tile.w << "x" << tile.h << " shape " << shape << " tables "
                << tables << " opacities " << level.a << "/" << level.b << " rows "
                << SimdRowSetName(set);
            // Outside the hole the pixels do not depend on the destination: drawn onto
            // another one, they come out the same.
            const TRect hole = MaskedPairHole(draw.x, draw.y, a, draw.a, b, draw.b);
            auto elsewhere = MakeImage(80, 40, otherTarget);
            BlitMaskedPairSimd(elsewhere.get(), draw.x, draw.y, a, draw.a, b, draw.b);
            for (int32_t y = draw.y; y < draw.y + draw.a.Height(); ++y) {
              for (int32_t x = draw.x; x < draw.x + draw.a.Width(); ++x) {
                if (PtInRect(hole, TPoint{x, y})) continue;
                ASSERT_EQ(*fused->PixelAddress(x, y), *elsewhere->PixelAddress(x, y))
                    << "at " << x << "," << y << " tile " << tile.w << "x" << tile.h
                    << " shape " << shape << " tables " << tables << " opacities " << level.a
                    << "/" << level.b << " rows " << SimdRowSetName(set);
              }
            }
            // Hard-edged wipe tables at full opacity leave nothing to the destination.
            if (tables == 0 && level.a == 255 && level.b == 255) {
              EXPECT_TRUE(IsRectEmpty(hole)) << "tile " << tile.w << "x" << tile.h;
            }
          }
        }
      }
    }
  }
}

// A run of pixels that keep part of the destination, at every place across a wide rule image
// whose other pixels do not: the hole is the run's rectangle. The wipe's tables leave one
// interval of channel values to the destination; the other tables leave two.
TEST(MaskedPair, TheHoleIsTheRectangleOfThePixelsThatKeepTheDestination) {
  constexpr int32_t kWide = 300;
  constexpr int32_t kRows = 4;
  struct Tables {
    const char* what;
    uint8_t set;   // a channel value whose pixels the pair sets whatever was there
    uint8_t kept;  // one whose pixels keep part of it
    void (*build)(TAlphaMask& a, TAlphaMask& b);
  };
  const Tables kinds[] = {
      {"the mask-image wipe's", 0, 120,
       [](TAlphaMask& a, TAlphaMask& b) {
         a.type = 2;
         b.type = 1;
         for (TAlphaMask* mask : {&a, &b}) {
           mask->step = 8;
           mask->BuildTable(1100);
         }
       }},
      {"a full run in the middle", 120, 0,
       [](TAlphaMask& a, TAlphaMask& b) {
         for (int32_t v = 0; v < 256; ++v) {
           a.table[v] = 0;
           b.table[v] = v >= 100 && v <= 150 ? 255 : 0;
         }
       }},
  };
  for (const Tables& kind : kinds) {
    for (const int32_t run : {1, 17, 70}) {
      for (const int32_t row : {0, kRows - 1}) {
        for (int32_t column = 0; column + run <= kWide; ++column) {
          std::vector<uint8_t> bytes(static_cast<size_t>(kWide * kRows), kind.set);
          std::fill_n(bytes.begin() + row * kWide + column, run, kind.kept);
          MaskFixture maskA(kWide, kRows, kWide, bytes);
          TAlphaMask maskB;
          maskB.channel = &maskA.channel;
          kind.build(maskA.mask, maskB);
          auto old = MakeImage(kWide, kRows, Pixels(kWide * kRows, 0xFF000000u));
          TBlitParams a;
          a.Image = old.get();
          a.Flag = BlitMask;
          a.Mask = &maskA.mask;
          TBlitParams b = a;
          b.Mask = &maskB;
          const TRect all{0, 0, kWide, kRows};
          ASSERT_EQ(MaskedPairHole(0, 0, a, all, b, all),
                    (TRect{column, row, column + run, row + 1}))
              << kind.what << " tables, run of " << run << " at " << column << "," << row;
        }
      }
    }
  }
}

TEST(MaskedPair, FitsOnlyTwoMaskedBlitsOfOneChannelAndSize) {
  PathScope path(true);
  auto target = MakeImage(16, 16, Pixels(256, 0xFF000000u));
  auto alphaTarget = MakeImage(16, 16, Pixels(256, 0xFF000000u), true);
  auto old = MakeImage(16, 16, Pixels(256, 0xFF0000FFu));
  auto fresh = MakeImage(16, 16, Pixels(256, 0xFFFF0000u));
  MaskFixture channel(4, 4, 4, std::vector<uint8_t>(16, 100));
  MaskFixture other(4, 4, 4, std::vector<uint8_t>(16, 100));
  MaskFixture empty(0, 0, 0, {});
  const TRect all{0, 0, 16, 16};
  TBlitParams a;
  a.Image = old.get();
  a.Flag = BlitMask;
  a.Mask = &channel.mask;
  TBlitParams b = a;
  b.Image = fresh.get();
  ASSERT_TRUE(MaskedPairFits(*target, a, all, b, all));

  struct Case {
    const char* what;
    void (*change)(TBlitParams& b);
  };
  const Case cases[] = {
      {"keyed", [](TBlitParams& v) { v.Flag |= BlitColorKey; }},
      {"source alpha", [](TBlitParams& v) { v.Flag |= BlitSourceAlpha; }},
      {"added", [](TBlitParams& v) { v.Flag |= BlendAdd; }},
      {"no mask flag", [](TBlitParams& v) { v.Flag = 0; }},
      {"opacity 0", [](TBlitParams& v) { v.ModulateColor = 0x00FFFFFFu; }},
      {"no image", [](TBlitParams& v) { v.Image = nullptr; }},
      {"no mask", [](TBlitParams& v) { v.Mask = nullptr; }},
  };
  for (const Case& c : cases) {
    TBlitParams changed = b;
    c.change(changed);
    EXPECT_FALSE(MaskedPairFits(*target, a, all, changed, all)) << c.what;
    EXPECT_FALSE(MaskedPairFits(*target, changed, all, b, all)) << c.what;
  }
  TBlitParams otherChannel = b;
  otherChannel.Mask = &other.mask;
  EXPECT_FALSE(MaskedPairFits(*target, a, all, otherChannel, all));
  TBlitParams emptyChannel = b;
  emptyChannel.Mask = &empty.mask;
  EXPECT_FALSE(MaskedPairFits(*target, a, all, emptyChannel, all));
  EXPECT_FALSE(MaskedPairFits(*target, a, all, b, TRect{0, 0, 16, 15}));
  EXPECT_FALSE(MaskedPairFits(*target, a, all, b, TRect{0, 0, 15, 16}));
  EXPECT_FALSE(MaskedPairFits(*alphaTarget, a, all, b, all));
  TBlitParams ontoItself = b;
  ontoItself.Image = target.get();
  EXPECT_FALSE(MaskedPairFits(*target, a, all, ontoItself, all));
  {
    PathScope plain(false);
    EXPECT_FALSE(MaskedPairFits(*target, a, all, b, all));
  }
}

}  // namespace
