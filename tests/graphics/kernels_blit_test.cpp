// The blit, stretch and fill kernels and their dispatch tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_test_util.h"
#include "graphics/simd_model.h"

namespace {

using kernels_test::FilledImage;
using kernels_test::MakeImage;
using kernels_test::MaskFixture;
using kernels_test::PathScope;
using kernels_test::Pixels;
using kernels_test::RandomPixels;
using kernels_test::Read;

// Opacity travels in the top byte of ModulateColor, above a white RGB that leaves colours
// unchanged, so a view built here fades without tinting. Opacity has to stay within 0 to 255,
// because higher bits are lost in the shift. Tests that need a tint overwrite ModulateColor
// afterwards.
TBlitParams View(TArgbImage* image, uint32_t flag, uint32_t opacity = 255) {
  TBlitParams v;
  v.Image = image;
  v.Flag = flag;
  v.ModulateColor = (opacity << 24) | 0xFFFFFFu;
  return v;
}

using Want = std::function<uint32_t(uint32_t d, uint32_t s, int32_t X, int32_t Y)>;

// Draws src of the view's image at (x, y) and checks every destination pixel against want; the
// pixels outside the destination rectangle must keep their values.
void CheckBlit(TBlitKernel kernel, TArgbImage& target, int32_t x, int32_t y,
               const TBlitParams& view, const TRect& src, const Want& want) {
  // The snapshot is taken before the draw, so want receives the old destination pixel even when
  // one target is drawn on several times in a test. X and Y passed to want are target coordinates,
  // which the mask tests need for tiling.
  const Pixels before = Read(target);
  kernel(&target, x, y, view, src);
  const TArgbImage& source = *view.GetImageConst();
  for (int32_t Y = 0; Y < target.Height; ++Y) {
    for (int32_t X = 0; X < target.Width; ++X) {
      const uint32_t d = before[static_cast<size_t>(Y * target.Width + X)];
      uint32_t expected = d;
      // The destination rectangle is half open and has the size of src, so this check fits the
      // unscaled kernels. Outside it expected stays d, which catches writes beyond the edges.
      if (X >= x && X < x + src.Width() && Y >= y && Y < y + src.Height()) {
        expected = want(d, source.GetPixel(src.left + X - x, src.top + Y - y), X, Y);
      }
      // A fatal assertion returns from this helper only; the calling test goes on with its next
      // draw.
      ASSERT_EQ(target.GetPixel(X, Y), expected) << "at " << X << "," << Y;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Dispatch tables.

TEST(BlitTables, EntriesFollowTheFlagBits) {
  // Kernel for the index ranges 0 | 1 | 8 | 2-7 and 9-15 | 16 | 17-31.
  struct BlitRow {
    const std::array<TBlitKernel, 32>* table;
    TBlitKernel k[6];
  };
  struct StretchRow {
    const std::array<TStretchKernel, 32>* table;
    TStretchKernel k[6];
  };
  // Turns a table index into a column of k. The single values 0, 1 and 8 are tested before the
  // wider ranges that surround them, so 8 gives column 2 while 9 gives column 3, and 24 gives
  // column 5.
  auto range = [](int i) {
    if (i == 0) return 0;
    if (i == 1) return 1;
    if (i == 8) return 2;
    if (i < 16) return 3;
    return i == 16 ? 4 : 5;
  };
  // Kernels stand in the column order that range returns. Where a kernel is repeated, the table
  // has no special version for that range: the fill tables for destinations with alpha treat key
  // and source alpha in the same kernel as the plain fill.
  const BlitRow blit[] = {
      {&gBlitTableOpaque,
       {BlitCopy, BlitKey, BlitSrcAlpha, BlitGeneric, BlitMasked, BlitMaskedGeneric}},
      {&gBlitTableAlpha,
       {BlitCopyOnAlpha, BlitKeyOnAlpha, BlitSrcAlphaOnAlpha, BlitGenericOnAlpha,
        BlitMaskedOnAlpha, BlitMaskedGenericOnAlpha}},
      {&gFillBlitTableOpaque,
       {FillBlit, FillBlitKey, FillBlitSrcAlpha, FillBlit, FillBlitMasked, FillBlitMasked}},
      {&gFillBlitTableAlpha,
       {FillBlitOnAlpha, FillBlitOnAlpha, FillBlitOnAlpha, FillBlitOnAlpha,
        FillBlitMaskedOnAlpha, FillBlitMaskedOnAlpha}},
  };
  // Scaling has no separate kernel for a plain mask, so columns 4 and 5 are equal in each row,
  // unlike in the two non-fill blit tables.
  const StretchRow stretch[] = {
      {&gStretchTableOpaque,
       {StretchCopy, StretchKey, StretchSrcAlpha, StretchGeneric, StretchMaskedGeneric,
        StretchMaskedGeneric}},
      {&gStretchTableAlpha,
       {StretchCopyOnAlpha, StretchKeyOnAlpha, StretchSrcAlphaOnAlpha, StretchGenericOnAlpha,
        StretchMaskedGenericOnAlpha, StretchMaskedGenericOnAlpha}},
      {&gFillStretchTableOpaque,
       {FillStretch, FillStretch, FillStretch, FillStretch, FillStretchMasked,
        FillStretchMasked}},
      {&gFillStretchTableAlpha,
       {FillStretchOnAlpha, FillStretchOnAlpha, FillStretchOnAlpha, FillStretchOnAlpha,
        FillStretchMaskedOnAlpha, FillStretchMaskedOnAlpha}},
  };
  for (int i = 0; i < 32; ++i) {
    for (const BlitRow& row : blit) EXPECT_EQ((*row.table)[i], row.k[range(i)]) << i;
    for (const StretchRow& row : stretch) EXPECT_EQ((*row.table)[i], row.k[range(i)]) << i;
  }
}

// Every entry of every table on both paths: only the destination rectangle changes, opacity 0
// and masks without pixels draw nothing.
TEST(BlitTables, EveryKernelStaysInsideItsRectangle) {
  // The fixed seed makes the random pixels and mask bytes the same on each run, so a failure can
  // be reproduced from the printed case.
  std::mt19937 rng(7);
  std::vector<uint8_t> maskBytes(8 * 3);
  for (uint8_t& b : maskBytes) b = static_cast<uint8_t>(rng());
  // The mask is 5 wide with a pitch of 8, so three bytes per row are padding. Its size divides
  // neither destination size, which makes the tiling wrap partway through the rectangle.
  MaskFixture mask(5, 3, 8, maskBytes);
  MaskFixture emptyMask(0, 3, 8, maskBytes);

  auto source = MakeImage(8, 8, RandomPixels(rng, 64), true);
  // The rectangle leaves a border inside the 8 x 8 source and starts at unequal offsets, so mixing
  // up left and top changes what is read.
  const TRect src{1, 2, 7, 6};  // 6 x 4
  for (bool simd : {false, true}) {
    PathScope path(simd);
    // The table number is three bits: 1 for a destination with alpha, 2 for fill mode, 4 for
    // scaling. Number 6, for example, is fill plus scaling on an opaque destination, which selects
    // gFillStretchTableOpaque.
    for (int table = 0; table < 8; ++table) {
      const bool alpha = (table & 1) != 0;
      const bool fill = (table & 2) != 0;
      const bool scaled = (table & 4) != 0;
      for (uint32_t index = 0; index < 32; ++index) {
        for (uint32_t opacity : {0u, 100u, 255u}) {
          // Variant 0 is the plain view with a real mask, variant 1 adds a tint, and variant 2
          // swaps in the mask of width zero.
          for (int variant = 0; variant < 3; ++variant) {
            // Each case needs a fresh target, since the comparison below is against the pixels
            // from before this one draw.
            auto target = MakeImage(14, 11, RandomPixels(rng, 14 * 11), alpha);
            const Pixels before = Read(*target);
            // The index goes into Flag as well as selecting the table entry, because kernels
            // shared by several entries have to tell from the flags what to apply.
            TBlitParams v = View(source.get(), index | (variant == 1 ? ViewModulate : 0),
                                 opacity);
            // The tint replaces the white RGB but keeps the opacity in the top byte, so opacity 0
            // must still draw nothing under a tint.
            if (variant == 1) v.ModulateColor = (opacity << 24) | 0x80C040;
            // The key is taken from a pixel inside src, so keyed entries really skip something
            // while the other source pixels can still be drawn.
            v.ColorKey = source->GetPixel(2, 3);
            // The fill colour needs an alpha above zero: a fill colour with alpha 0 draws nothing,
            // and the check for changed pixels would then fail.
            v.ColorFill = 0xC0336699;
            v.Mask = variant == 2 ? &emptyMask.mask : &mask.mask;
            const int32_t x = 3;
            const int32_t y = 4;
            // Scaling goes from 6 x 4 to 9 x 5. The rectangle then ends at column 12 and row 9 of
            // the 14 x 11 target, so untouched pixels remain on all four sides.
            const int32_t w = scaled ? 9 : src.Width();
            const int32_t h = scaled ? 5 : src.Height();
            if (scaled) {
              const auto& t = fill ? (alpha ? gFillStretchTableAlpha : gFillStretchTableOpaque)
                                   : (alpha ? gStretchTableAlpha : gStretchTableOpaque);
              t[index](target.get(), x, y, v, src, w, h);
            } else {
              const auto& t = fill ? (alpha ? gFillBlitTableAlpha : gFillBlitTableOpaque)
                                   : (alpha ? gBlitTableAlpha : gBlitTableOpaque);
              t[index](target.get(), x, y, v, src);
            }
            const Pixels after = Read(*target);
            // An empty mask blocks drawing only when the index has the mask bit. Without that bit
            // the mask must be ignored, so variant 2 is then expected to change pixels like the
            // others.
            const bool nothing = opacity == 0 || (variant == 2 && (index & BlitMask));
            bool changed = false;
            for (int32_t Y = 0; Y < 11; ++Y) {
              for (int32_t X = 0; X < 14; ++X) {
                const size_t i = static_cast<size_t>(Y * 14 + X);
                const bool inside = X >= x && X < x + w && Y >= y && Y < y + h;
                if (!inside || nothing) {
                  ASSERT_EQ(after[i], before[i])
                      << "simd " << simd << " table " << table << " entry " << index
                      << " opacity " << opacity << " variant " << variant << " at " << X << ","
                      << Y;
                }
                // One changed pixel in the rectangle is enough. Single pixels may keep their value
                // through the colour key or zero coverage, so requiring a change at each position
                // would be wrong.
                changed |= after[i] != before[i];
              }
            }
            if (!nothing) {
              EXPECT_TRUE(changed) << "simd " << simd << " table " << table << " entry "
                                   << index << " variant " << variant;
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Unscaled kernels onto opaque destinations.

const Pixels kSource = {0xFF102030, 0x80FFFFFF, 0x00FFFFFF, 0x01FF0000,
                        0xFE00FF00, 0xFF0000FF, 0x7F808080, 0xFFFFFFFF};
// The destination alphas are 0, 0x40, 0x80 and 0xFF. The transparent pixel is at column 0 of row
// 1, which is covered whether the source is drawn at row 0 or row 1, so the branch for an empty
// destination is reached in both positions.
const Pixels kTarget = {0xFF000000, 0xFF808080, 0xFFFFFFFF, 0x80404040,
                        0x00204060, 0xFF102030, 0xFFFFFFFF, 0xFF000000,
                        0xFF123456, 0xFF654321, 0x40FFFFFF, 0xFF0000FF};

// The target is one row taller than the source, so a draw at row 0 or row 1 leaves a row that must
// stay as it was. Several draws on one Drawing build on each other's results.
struct Drawing {
  std::unique_ptr<TArgbImage> source = MakeImage(4, 2, kSource);
  std::unique_ptr<TArgbImage> target;
  explicit Drawing(bool alpha = false) : target(MakeImage(4, 3, kTarget, alpha)) {}
};

const TRect kWhole{0, 0, 4, 2};

TEST(BlitOpaque, CopyOnBothPaths) {
  Drawing p;
  {
    PathScope path(false);
    // The source rows copied as they are.
    CheckBlit(BlitCopy, *p.target, 0, 1, View(p.source.get(), 0), kWhole,
              [](uint32_t, uint32_t s, int32_t, int32_t) { return s; });
    CheckBlit(BlitCopy, *p.target, 0, 0, View(p.source.get(), 0, 100), kWhole,
              [](uint32_t d, uint32_t s, int32_t, int32_t) { return LerpOpaque(d, s, 100); });
  }
  {
    PathScope path(true);
    // The SIMD copy forces alpha to 255 where the plain path keeps the source's: 0x80FFFFFF is
    // stored as 0xFFFFFFFF here, but unchanged above.
    CheckBlit(BlitCopy, *p.target, 0, 1, View(p.source.get(), 0), kWhole,
              [](uint32_t, uint32_t s, int32_t, int32_t) { return s | 0xFF000000u; });
    CheckBlit(BlitCopy, *p.target, 0, 0, View(p.source.get(), 0, 100), kWhole,
              [](uint32_t d, uint32_t s, int32_t, int32_t) {
                // Below full opacity the SIMD path converts the opacity to its own weight scale
                // with SimdWeight, so its result is checked against a separate model instead of
                // LerpOpaque.
                return SimdLerpRgb(d, s, SimdWeight(100));
              });
  }
}

TEST(BlitOpaque, TintedCopyAndKey) {
  for (bool simd : {false, true}) {
    PathScope path(simd);
    Drawing p;
    TBlitParams v = View(p.source.get(), ViewModulate);
    v.ModulateColor = 0xFF8040FF;
    // With a real tint both paths give the same result: modulated colour and alpha 255. The want
    // function therefore does not depend on simd.
    CheckBlit(BlitCopy, *p.target, 0, 0, v, kWhole, [](uint32_t, uint32_t s, int32_t, int32_t) {
      return (ModulateArgb(s, 0xFF8040FF) & 0xFFFFFFu) | 0xFF000000u;
    });
    // The top byte of the tint is now 0x80 and acts as the opacity. It appears in the expected
    // value as the lerp weight, which is why the colour itself is modulated with alpha 0xFF there.
    v.ModulateColor = 0x808040FF;
    v.Flag |= BlitColorKey;
    v.ColorKey = kSource[1];
    // The key is compared with the source pixel before tinting. Comparing after modulation would
    // miss the key pixel, whose colour the tint changes.
    CheckBlit(BlitKey, *p.target, 0, 1, v, kWhole, [](uint32_t d, uint32_t s, int32_t, int32_t) {
      return s == kSource[1] ? d : LerpOpaque(d, ModulateArgb(s, 0xFF8040FF), 0x80);
    });
    // A white tint is no tint: the plain copy.
    v = View(p.source.get(), ViewModulate);
    CheckBlit(BlitCopy, *p.target, 0, 0, v, kWhole, [simd](uint32_t, uint32_t s, int32_t, int32_t) {
      return simd ? s | 0xFF000000u : s;
    });
  }
}

TEST(BlitOpaque, KeyedCopyIsTheSameOnBothPaths) {
  for (bool simd : {false, true}) {
    PathScope path(simd);
    Drawing p;
    TBlitParams v = View(p.source.get(), BlitColorKey);
    v.ColorKey = kSource[2];
    // The key test uses all 32 bits. The source holds 0x80FFFFFF, 0x00FFFFFF and 0xFFFFFFFF, which
    // differ only in alpha, and just the middle one is skipped. Pixels that are drawn keep their
    // own alpha on both paths, unlike in the SIMD copy without a key.
    CheckBlit(BlitKey, *p.target, 0, 0, v, kWhole, [](uint32_t d, uint32_t s, int32_t, int32_t) {
      return s == kSource[2] ? d : s;
    });
    // Once the opacity drops below 255 the two paths differ again, each using its own lerp; the
    // key test stays the same.
    v.ModulateColor = 0x40FFFFFF;
    CheckBlit(BlitKey, *p.target, 0, 1, v, kWhole,
              [simd](uint32_t d, uint32_t s, int32_t, int32_t) {
                if (s == kSource[2]) return d;
                return simd ? SimdLerpRgb(d, s, SimdWeight(0x40)) : LerpOpaque(d, s, 0x40);
              });
  }
}

TEST(BlitOpaque, SourceAlpha) {
  Drawing p;
  {
    PathScope path(false);
    CheckBlit(BlitSrcAlpha, *p.target, 0, 0, View(p.source.get(), BlitSourceAlpha), kWhole,
              [](uint32_t d, uint32_t s, int32_t, int32_t) {
                // The two end values are not blended: alpha 0 keeps the destination and alpha 255
                // stores the source pixel whole. Values between them are used directly as the lerp
                // weight.
                uint32_t a = s >> 24;
                return a == 0 ? d : a == 255 ? s : LerpOpaque(d, s, a);
              });
    CheckBlit(BlitSrcAlpha, *p.target, 0, 1, View(p.source.get(), BlitSourceAlpha, 200), kWhole,
              [](uint32_t d, uint32_t s, int32_t, int32_t) {
                // Source alpha and opacity are multiplied into one weight: alpha 128 at opacity
                // 200 gives 25600 / 255, about 100. An opaque pixel gets 200, so at this opacity
                // no pixel is stored whole.
                uint32_t w = Div255((s >> 24) * 200);
                return w == 0 ? d : LerpOpaque(d, s, w);
              });
    TBlitParams v = View(p.source.get(), BlitSourceAlpha | ViewModulate);
    // Under a tint the top byte 0xC0, or 192, is the opacity. An opaque source pixel is thus
    // lerped at weight 192, with the modulated colour in place of the source colour.
    v.ModulateColor = 0xC0FF8000;
    CheckBlit(BlitSrcAlpha, *p.target, 0, 0, v, kWhole,
              [](uint32_t d, uint32_t s, int32_t, int32_t) {
                return LerpOpaque(d, ModulateArgb(s, 0xC0FF8000), Div255(0xC0 * (s >> 24)));
              });
  }
  {
    PathScope path(true);
    // An opaque source pixel keeps the destination's alpha; the rest lerp on all four lanes.
    CheckBlit(BlitSrcAlpha, *p.target, 0, 0, View(p.source.get(), BlitSourceAlpha), kWhole,
              [](uint32_t d, uint32_t s, int32_t, int32_t) {
                uint32_t a = s >> 24;
                if (a == 255) return (s & 0xFFFFFFu) | (d & 0xFF000000u);
                return SimdLerpAll(d, s, SimdWeight(a));
              });
    CheckBlit(BlitSrcAlpha, *p.target, 0, 1, View(p.source.get(), BlitSourceAlpha, 200), kWhole,
              [](uint32_t d, uint32_t s, int32_t, int32_t) {
                // With an opacity below 255 the SIMD path lerps the colour lanes only, in contrast
                // to the four-lane lerp at full opacity. The two weights are combined after
                // conversion, so the result need not match a conversion of their product.
                return SimdLerpRgb(d, s, SimdCombine(SimdWeight(s >> 24), SimdWeight(200)));
              });
  }
}

TEST(BlitOpaque, GenericUsesTheModeOperator) {
  struct Case {
    uint32_t flag;
    TPixelOp op;
  };
  // The source-alpha flag switches to the operator variant that reads the source alpha, while the
  // key flag has no effect on the operator: BlendAdd with and without the key uses PixelAdd.
  const Case cases[] = {
      {BlendAdd, PixelAdd},
      {BlendSubtract | BlitSourceAlpha, PixelSubtractAlpha},
      {BlendMultiply, PixelMultiply},
      {BlendNormal | BlitSourceAlpha | BlitColorKey, PixelBlend},
      {BlendAdd | BlitColorKey, PixelAdd},
  };
  for (bool simd : {false, true}) {
    PathScope path(simd);
    for (const Case& c : cases) {
      for (uint32_t k : {90u, 255u}) {
        Drawing p;
        TBlitParams v = View(p.source.get(), c.flag, k);
        // The key is set for the unkeyed cases too, so they also show that ColorKey is ignored
        // without its flag.
        v.ColorKey = kSource[5];
        const bool keyed = (c.flag & BlitColorKey) != 0;
        // The flags themselves are the table index, so this also checks that mode, key and
        // source-alpha bits lead to a kernel that applies them. The expected value is the same on
        // both paths.
        CheckBlit(gBlitTableOpaque[c.flag], *p.target, 0, 1, v, kWhole,
                  [&](uint32_t d, uint32_t s, int32_t, int32_t) {
                    return keyed && s == kSource[5] ? d : c.op(d, s, k);
                  });
      }
    }
  }
}

// Under a tint the generic kernels pass opacity 255 and carry the opacity in the modulated
// colour's alpha, which the operators without source alpha do not read.
TEST(BlitOpaque, TintedAddAppliesAtFullStrength) {
  Drawing p;
  TBlitParams v = View(p.source.get(), BlendAdd | ViewModulate);
  v.ModulateColor = 0x20FF8080;
  CheckBlit(BlitGeneric, *p.target, 0, 0, v, kWhole, [](uint32_t d, uint32_t s, int32_t, int32_t) {
    return PixelAdd(d, ModulateArgb(s, 0x20FF8080), 255);
  });
  // A worked case: adding 0x80 to black gives 0x80 in each colour channel. Had the tint's alpha
  // 0x20 scaled the addition, the result would be about 16.
  EXPECT_EQ(PixelAdd(0xFF000000, ModulateArgb(0xFF808080, 0x20FFFFFF), 255), 0xFF808080);
}

TEST(BlitMasks, OnePixelMaskBlendsTheWholeArea) {
  MaskFixture m(1, 1, 4, {7, 0, 0, 0});
  // A mask byte is an index into the mask's table, and the table entry is the coverage. The byte 7
  // therefore means coverage 128 here, not 7.
  m.mask.table[7] = 128;
  for (bool simd : {false, true}) {
    PathScope path(simd);
    Drawing p;
    TBlitParams v = View(p.source.get(), BlitMask);
    v.Mask = &m.mask;
    CheckBlit(BlitMasked, *p.target, 0, 0, v, kWhole,
              [simd](uint32_t d, uint32_t s, int32_t, int32_t) {
                // The SIMD weight for coverage 128 is 129, applied to all four lanes, so the
                // destination alpha is blended as well.
                return simd ? SimdLerpAll(d, s, 129) : LerpOpaque(d, s, 128);
              });
  }
}

TEST(BlitMasks, MaskTilesFromTheTargetOrigin) {
  // 3 x 2 mask, pitch 4; drawn at (1, 1) from source column 1: destination pixel (X, Y) reads
  // mask byte (X mod 3, Y mod 2).
  MaskFixture m(3, 2, 4, {0, 255, 60, 9, 200, 128, 0, 9});
  Drawing p;
  // Columns 1 to 3 of the source land on columns 1 to 3 of the target, so the mask starts partway
  // through its tile: the first pixel drawn, at (1, 1), reads the byte 128.
  const TRect src{1, 0, 4, 2};
  for (bool simd : {false, true}) {
    PathScope path(simd);
    for (uint32_t k : {255u, 128u}) {
      TBlitParams v = View(p.source.get(), BlitMask, k);
      v.Mask = &m.mask;
      CheckBlit(BlitMasked, *p.target, 1, 1, v, src,
                [&](uint32_t d, uint32_t s, int32_t X, int32_t Y) {
                  uint32_t c = m.At(X, Y);
                  if (simd) {
                    // At full opacity the SIMD path blends alpha along with the colour. With a
                    // reduced opacity it combines both weights and blends the colour only.
                    return k == 255 ? SimdLerpAll(d, s, SimdWeight(c))
                                    : SimdLerpRgb(d, s, SimdCombine(SimdWeight(c), SimdWeight(k)));
                  }
                  // The plain path folds the opacity into the coverage first: 200 at opacity 128
                  // becomes about 100. Coverage 255 can then no longer occur, so the branch that
                  // stores an opaque pixel belongs to full opacity.
                  if (k < 255) c = Div255(c * k);
                  if (c == 0) return d;
                  return c == 255 ? s | 0xFF000000u : LerpOpaque(d, s, c);
                });
    }
  }
}

TEST(BlitMasks, MaskedGenericPutsCoverageIntoTheSourceAlpha) {
  MaskFixture m(2, 1, 4, {200, 0, 0, 0});
  // The table gives byte 200 the coverage 150 and byte 0 the coverage 255, so even target columns
  // get 150 and odd ones 255. A kernel that used the raw bytes would fail here.
  m.mask.table[200] = 150;
  m.mask.table[0] = 255;
  struct Case {
    uint32_t flag;
    bool destinationAlpha;
  };
  const Case cases[] = {{BlitMask | BlitSourceAlpha, false},
                        {BlitMask | BlendAdd, false},
                        {BlitMask | BlitColorKey | BlendMultiply | BlitSourceAlpha, true},
                        {BlitMask | BlitSourceAlpha, true}};
  for (const Case& c : cases) {
    Drawing p(c.destinationAlpha);
    TBlitParams v = View(p.source.get(), c.flag, 180);
    v.Mask = &m.mask;
    v.ColorKey = kSource[4];
    const bool sa = (c.flag & BlitSourceAlpha) != 0;
    const bool keyed = (c.flag & BlitColorKey) != 0;
    // The operator with source alpha is requested even for cases without that flag, since the
    // coverage reaches the operator through the source's alpha byte.
    const TPixelOp op = SelectPixelOp(c.flag & BlendMode, true, c.destinationAlpha);
    const auto& table = c.destinationAlpha ? gBlitTableAlpha : gBlitTableOpaque;
    // Flag may hold bits beyond the table index, so it is masked down before the lookup.
    CheckBlit(table[c.flag & BlitIndexMask], *p.target, 0, 1, v, kWhole,
              [&](uint32_t d, uint32_t s, int32_t X, int32_t Y) {
                if (keyed && s == kSource[4]) return d;
                uint32_t cov = m.At(X, Y);
                // The division truncates: alpha 127 under coverage 150 gives 19050 / 255 = 74, not
                // 75. Without the source-alpha flag the coverage alone replaces the pixel's alpha.
                // The opacity 180 is not multiplied in but handed to the operator.
                if (sa) cov = (s >> 24) * cov / 255;
                if (cov == 0) return d;
                return op(d, WithAlpha(s, cov), 180);
              });
  }
}

TEST(BlitMasks, MasksWithoutPixelsDrawNothing) {
  Drawing p;
  TAlphaChannel empty;  // no data
  TAlphaChannel zeroHigh;
  std::vector<uint8_t> bytes(4, 255);
  // The channel points into bytes, so the vector has to outlive the draws. The data is valid and
  // the height is 0, which separates this case from the channel without data.
  zeroHigh.data = bytes.data();
  zeroHigh.Width = 4;
  zeroHigh.Height = 0;
  zeroHigh.pitch = 4;
  TAlphaMask noChannel;
  TAlphaMask emptyChannel;
  emptyChannel.channel = &empty;
  TAlphaMask zeroSized;
  zeroSized.channel = &zeroHigh;
  const Pixels before = Read(*p.target);
  for (bool simd : {false, true}) {
    PathScope path(simd);
    const TAlphaMask* const masks[] = {nullptr, &noChannel, &emptyChannel, &zeroSized};
    for (const TAlphaMask* mask : masks) {
      // Indices 16 to 31 are the entries with the mask bit, the ones that have to look at the
      // mask.
      for (uint32_t index = 16; index < 32; ++index) {
        TBlitParams v = View(p.source.get(), index);
        v.Mask = mask;
        gBlitTableOpaque[index](p.target.get(), 0, 0, v, kWhole);
        // Tables for destinations with alpha are used on an opaque target here. That works because
        // the mask must stop the draw before any pixel is touched.
        gStretchTableAlpha[index](p.target.get(), 0, 0, v, kWhole, 3, 3);
        gFillBlitTableOpaque[index](p.target.get(), 0, 0, v, kWhole);
        gFillStretchTableAlpha[index](p.target.get(), 0, 0, v, kWhole, 4, 3);
      }
    }
  }
  EXPECT_EQ(Read(*p.target), before);
}

// ---------------------------------------------------------------------------------------------
// Unscaled kernels onto destinations with alpha.

TEST(BlitOnAlpha, CopyAndKeyBelowFullOpacity) {
  for (bool simd : {false, true}) {
    PathScope path(simd);
    Drawing p(true);
    TBlitParams v = View(p.source.get(), BlitColorKey, 90);
    v.ColorKey = kSource[0];
    CheckBlit(BlitKeyOnAlpha, *p.target, 0, 0, v, kWhole,
              [](uint32_t d, uint32_t s, int32_t, int32_t) {
                if (s == kSource[0]) return d;
                // Blending over an existing pixel is used only when the destination alpha is above
                // 0; onto a transparent pixel the colour is stored with the opacity as its alpha.
                // At (0, 1) the source 0xFE00FF00 thus becomes 0x5A00FF00, since 90 is 0x5A.
                return (d >> 24) > 0 ? BlendOver(d, WithAlpha(s, 90)) : WithAlpha(s, 90);
              });
    CheckBlit(BlitCopyOnAlpha, *p.target, 0, 1, View(p.source.get(), 0), kWhole,
              [simd](uint32_t, uint32_t s, int32_t, int32_t) {
                return simd ? s | 0xFF000000u : s;
              });
  }
}

TEST(BlitOnAlpha, SourceAlphaAndMaskedArePlainOnly) {
  MaskFixture m(2, 2, 4, {0, 255, 0, 0, 100, 30, 0, 0});
  for (bool simd : {false, true}) {
    PathScope path(simd);
    for (uint32_t k : {255u, 77u}) {
      Drawing p(true);
      // Neither expected value in this test depends on simd, so both paths must give identical
      // pixels for these two kernels.
      CheckBlit(BlitSrcAlphaOnAlpha, *p.target, 0, 0, View(p.source.get(), BlitSourceAlpha, k),
                kWhole, [k](uint32_t d, uint32_t s, int32_t, int32_t) {
                  uint32_t w = k == 255 ? s >> 24 : Div255((s >> 24) * k);
                  if (w == 0) return d;
                  // A pixel is stored whole only when it is opaque and the opacity is 255. At
                  // opacity 77 an opaque pixel has weight 77 and is blended or stored with that
                  // alpha.
                  if (k == 255 && w == 255) return s;
                  return (d >> 24) > 0 ? BlendOver(d, WithAlpha(s, w)) : WithAlpha(s, w);
                });
      TBlitParams v = View(p.source.get(), BlitMask, k);
      v.Mask = &m.mask;
      CheckBlit(BlitMaskedOnAlpha, *p.target, 0, 1, v, kWhole,
                [&](uint32_t d, uint32_t s, int32_t X, int32_t Y) {
                  uint32_t c = m.At(X, Y);
                  if (k < 255) c = Div255(c * k);
                  if (c == 0) return d;
                  // Full coverage stores the colour with alpha 255, whatever alpha the source
                  // pixel had. The masked kernel does not read the source alpha; the coverage
                  // takes its place.
                  if (c == 255) return s | 0xFF000000u;
                  return (d >> 24) > 0 ? BlendOver(d, WithAlpha(s, c)) : WithAlpha(s, c);
                });
    }
  }
}

TEST(BlitOnAlpha, GenericUsesTheOperatorsForAlpha) {
  for (uint32_t flag : {BlendAdd, BlendNormal | BlitSourceAlpha | BlitColorKey,
                        BlendMultiply | BlitSourceAlpha}) {
    Drawing p(true);
    TBlitParams v = View(p.source.get(), flag, 140);
    v.ColorKey = kSource[3];
    // The last argument asks for the operators that also maintain a destination alpha, so the same
    // flags may give other operators than in the opaque test.
    const TPixelOp op = SelectPixelOp(flag & BlendMode, (flag & BlitSourceAlpha) != 0, true);
    CheckBlit(BlitGenericOnAlpha, *p.target, 0, 0, v, kWhole,
              [&](uint32_t d, uint32_t s, int32_t, int32_t) {
                return (flag & BlitColorKey) && s == kSource[3] ? d : op(d, s, 140);
              });
  }
}

// ---------------------------------------------------------------------------------------------
// Scaled kernels.

// The source columns and rows that a scaled draw of distinct pixels sampled.
std::vector<int32_t> SampledColumns(TStretchKernel kernel, int32_t w, int32_t W) {
  Pixels px(static_cast<size_t>(w));
  // Each source pixel carries its column number in the blue byte, so w may be at most 256. Alpha
  // 255 and a view at full opacity let the number reach the target unchanged.
  for (int32_t i = 0; i < w; ++i) px[static_cast<size_t>(i)] = 0xFF000000u | static_cast<uint32_t>(i);
  auto source = MakeImage(w, 1, px);
  auto target = FilledImage(W, 1, 0);
  kernel(target.get(), 0, 0, View(source.get(), 0), TRect{0, 0, w, 1}, W, 1);
  std::vector<int32_t> cols;
  for (int32_t j = 0; j < W; ++j) cols.push_back(static_cast<int32_t>(target->GetPixel(j, 0) & 0xFF));
  return cols;
}

TEST(StretchKernels, TwoByTwoToFourByFourOnBothPaths) {
  auto source = MakeImage(2, 2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004});
  for (bool simd : {false, true}) {
    PathScope path(simd);
    auto target = FilledImage(4, 4, 0);
    // Doubling in both directions turns each source pixel into a 2 x 2 block. The source pixels
    // are opaque, so forcing alpha to 255 on the SIMD path makes no difference here.
    StretchCopy(target.get(), 0, 0, View(source.get(), 0), TRect{0, 0, 2, 2}, 4, 4);
    EXPECT_EQ(Read(*target), (Pixels{0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002,
                                     0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002,
                                     0xFF000003, 0xFF000003, 0xFF000004, 0xFF000004,
                                     0xFF000003, 0xFF000003, 0xFF000004, 0xFF000004}));
  }
}

TEST(StretchKernels, SamplingOfThePaths) {
  // Shrinking 7 -> 3 samples floor(j * 7 / 3) on both paths.
  for (bool simd : {false, true}) {
    PathScope path(simd);
    EXPECT_EQ(SampledColumns(StretchCopy, 7, 3), (std::vector<int32_t>{0, 2, 4}));
  }
  // 2 -> 6: the plain path steps a 16.16 accumulator by 131072 / 6 = 21845 and reaches column 1
  // only at j = 4; the SIMD path samples exactly floor(j * 2 / 6).
  {
    PathScope path(false);
    // At j = 3 the accumulator holds 3 * 21845 = 65535, one below the 65536 that would select
    // column 1. The rounding down of the step is what delays the change.
    EXPECT_EQ(SampledColumns(StretchCopy, 2, 6), (std::vector<int32_t>{0, 0, 0, 0, 1, 1}));
  }
  {
    PathScope path(true);
    // Here j = 3 gives 3 * 2 / 6 = 1 exactly, so column 1 starts one pixel earlier than on the
    // plain path.
    EXPECT_EQ(SampledColumns(StretchCopy, 2, 6), (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
  }
}

TEST(StretchKernels, KeyedGenericSkipsExactlyTheKey) {
  const uint32_t key = 0x00FF00FF;
  // The last pixel has the key's colour but alpha 1 instead of 0. It must be drawn, which fails if
  // the comparison ignores the alpha byte.
  auto source = MakeImage(2, 2, {key, 0xFF101010, 0xFF202020, key | 0x01000000});
  auto target = FilledImage(4, 4, 0xFF000000);
  TBlitParams v = View(source.get(), BlitColorKey | BlendAdd);
  v.ColorKey = key;
  StretchGeneric(target.get(), 0, 0, v, TRect{0, 0, 2, 2}, 4, 4);
  const Pixels got = Read(*target);
  for (int32_t Y = 0; Y < 4; ++Y) {
    for (int32_t X = 0; X < 4; ++X) {
      uint32_t s = source->GetPixel(X / 2, Y / 2);
      EXPECT_EQ(got[static_cast<size_t>(Y * 4 + X)], s == key ? 0xFF000000 : PixelAdd(0xFF000000, s, 255));
    }
  }
}

TEST(StretchKernels, TintAndSourceAlphaDifferences) {
  auto source = MakeImage(1, 1, {0x80FFFFFF});
  auto opaqueSource = MakeImage(1, 1, {0xFF336699});
  {
    // A tinted scaled copy is drawn with the modulated colour's own alpha.
    PathScope path(false);
    auto target = FilledImage(2, 2, 0xFF000000);
    TBlitParams v = View(source.get(), ViewModulate);
    v.ModulateColor = 0xFF8080FF;
    StretchCopy(target.get(), 0, 0, v, TRect{0, 0, 1, 1}, 2, 2);
    const uint32_t c = ModulateArgb(0x80FFFFFF, 0xFF8080FF);
    // The weight is the alpha left after modulation, so a translucent source stays translucent
    // under a tint with alpha 0xFF. The unscaled tinted copy replaces the destination fully in the
    // same situation.
    EXPECT_EQ(target->GetPixel(1, 1), LerpOpaque(0xFF000000, c, c >> 24));
  }
  {
    // SIMD: an opaque source pixel is stored unchanged when scaled, with the destination's
    // alpha when not.
    PathScope path(true);
    // The destination alpha 0x40 tells the two kernels apart: the scaled one overwrites it with
    // 0xFF, the unscaled one keeps it and yields 0x40336699.
    auto target = FilledImage(2, 1, 0x40000000);
    StretchSrcAlpha(target.get(), 0, 0, View(opaqueSource.get(), BlitSourceAlpha),
                    TRect{0, 0, 1, 1}, 2, 1);
    EXPECT_EQ(target->GetPixel(0, 0), 0xFF336699u);
    EXPECT_EQ(target->GetPixel(1, 0), 0xFF336699u);
    auto target2 = FilledImage(1, 1, 0x40000000);
    BlitSrcAlpha(target2.get(), 0, 0, View(opaqueSource.get(), BlitSourceAlpha), TRect{0, 0, 1, 1});
    EXPECT_EQ(target2->GetPixel(0, 0), 0x40336699u);
  }
}

TEST(StretchKernels, MaskedStretchMultipliesBySourceAlphaAlways) {
  MaskFixture m(1, 1, 4, {255, 0, 0, 0});
  auto source = MakeImage(1, 1, {0x80FFFFFF});
  // The mask has full coverage, so the source alpha 0x80 is all that can weaken the draw. Both
  // flag values expect the same blend, whereas the unscaled masked kernels use the source alpha
  // only when its flag is set.
  for (uint32_t flag : {BlitMask, BlitMask | BlitSourceAlpha}) {
    auto target = FilledImage(2, 2, 0xFF000000);
    TBlitParams v = View(source.get(), flag);
    v.Mask = &m.mask;
    StretchMaskedGeneric(target.get(), 0, 0, v, TRect{0, 0, 1, 1}, 2, 2);
    EXPECT_EQ(target->GetPixel(1, 0), PixelBlend(0xFF000000, 0x80FFFFFF, 255)) << flag;
  }
}

// ---------------------------------------------------------------------------------------------
// Fill mode.

TEST(FillKernels, OpaqueDestination) {
  const uint32_t f = 0xFF4080C0;
  for (bool simd : {false, true}) {
    PathScope path(simd);
    Drawing p;
    TBlitParams v = View(p.source.get(), BlitColorKey);
    v.ColorFill = f;
    v.ColorKey = kSource[1];
    // In fill mode the source supplies just the key and alpha information; the colour written
    // comes from ColorFill.
    CheckBlit(FillBlitKey, *p.target, 0, 0, v, kWhole, [&](uint32_t d, uint32_t s, int32_t, int32_t) {
      return s == kSource[1] ? d : f;
    });
    v.ModulateColor = 0x60FFFFFF;
    CheckBlit(FillBlitKey, *p.target, 0, 1, v, kWhole, [&](uint32_t d, uint32_t s, int32_t, int32_t) {
      return s == kSource[1] ? d : LerpOpaque(d, f, 0x60);
    });
    for (uint32_t k : {255u, 128u}) {
      TBlitParams sa = View(p.source.get(), BlitSourceAlpha, k);
      sa.ColorFill = 0x80FFFFFF;
      CheckBlit(FillBlitSrcAlpha, *p.target, 0, 0, sa, kWhole,
                [k](uint32_t d, uint32_t s, int32_t, int32_t) {
                  uint32_t a = s >> 24;
                  // Source alpha, fill alpha 0x80 and opacity form one truncated weight. Alpha 128
                  // gives 64 at full opacity and 2097152 / 65025 = 32 at opacity 128, 65025 being
                  // 255 * 255. Alpha 1 gives 0, so that pixel is left alone.
                  uint32_t w = k == 255 ? a * 0x80 / 255 : a * k * 0x80 / 65025;
                  return w == 0 ? d : LerpOpaque(d, 0x80FFFFFF, w);
                });
    }
    // Entry 2: add; a translucent fill colour selects the source-alpha operator.
    TBlitParams add = View(p.source.get(), BlendAdd, 200);
    add.ColorFill = 0x80FF0000;
    CheckBlit(gFillBlitTableOpaque[BlendAdd], *p.target, 0, 0, add, kWhole,
              [](uint32_t d, uint32_t, int32_t, int32_t) {
                return PixelAddAlpha(d, 0x80FF0000, 200);
              });
    // With the source-alpha flag, the fill colour's alpha is scaled by the source alpha before the
    // operator runs. An opaque source pixel keeps 0x80, while the opacity 200 is still passed
    // separately.
    add.Flag = BlendAdd | BlitSourceAlpha | BlitColorKey;
    add.ColorKey = kSource[0];
    CheckBlit(gFillBlitTableOpaque[add.Flag], *p.target, 0, 1, add, kWhole,
              [](uint32_t d, uint32_t s, int32_t, int32_t) {
                if (s == kSource[0]) return d;
                return PixelAddAlpha(d, WithAlpha(0x80FF0000, (s >> 24) * 0x80 / 255), 200);
              });
  }
}

TEST(FillKernels, DestinationWithAlphaAndMasks) {
  MaskFixture m(2, 1, 4, {40, 255, 0, 0});
  Drawing p(true);
  TBlitParams v = View(p.source.get(), BlendNormal, 170);
  v.ColorFill = 0xFF00FF00;
  // An opaque fill colour without the source-alpha flag uses the constant-colour operator, so
  // neither the source's colour nor its alpha plays a part.
  CheckBlit(FillBlitOnAlpha, *p.target, 0, 0, v, kWhole, [](uint32_t d, uint32_t, int32_t, int32_t) {
    return PixelOverConst(d, 0xFF00FF00, 170);
  });
  v.Flag = BlitMask | BlitSourceAlpha;
  v.Mask = &m.mask;
  CheckBlit(FillBlitMaskedOnAlpha, *p.target, 0, 1, v, kWhole,
            [&](uint32_t d, uint32_t s, int32_t X, int32_t Y) {
              uint32_t c = m.At(X, Y);
              if (c == 0) return d;
              // Coverage and source alpha are multiplied and truncated: alpha 127 under coverage
              // 40 gives 5080 / 255 = 19. The second zero test catches transparent source pixels
              // under a mask that does cover them.
              c = (s >> 24) * c / 255;
              if (c == 0) return d;
              // The factor 255 is the alpha of the fill colour, which is opaque here and leaves c
              // unchanged. A translucent fill colour would lower the alpha given to the operator.
              return PixelOverAlpha(d, WithAlpha(0xFF00FF00, c * 255 / 255), 170);
            });
}

TEST(FillKernels, StretchChoosesTheOperatorBySourceAlphaAlone) {
  auto source = MakeImage(1, 1, {0x80000000});
  for (uint32_t flag : {0u, BlitSourceAlpha}) {
    auto target = FilledImage(2, 2, 0xFF000000);
    TBlitParams v = View(source.get(), flag, 255);
    v.ColorFill = 0x80FFFFFF;
    FillStretch(target.get(), 0, 0, v, TRect{0, 0, 1, 1}, 2, 2);
    // Without source alpha the fill colour is lerped at the opacity whatever its alpha.
    const uint32_t want = flag ? PixelBlend(0xFF000000, WithAlpha(0x80FFFFFF, 0x80 * 0x80 / 255), 255)
                               : PixelLerp(0xFF000000, 0x80FFFFFF, 255);
    EXPECT_EQ(target->GetPixel(1, 1), want) << flag;
  }
}

TEST(FillKernels, FillColourWithAlphaZeroDrawsNothing) {
  Drawing p;
  const Pixels before = Read(*p.target);
  for (uint32_t index = 0; index < 32; ++index) {
    TBlitParams v = View(p.source.get(), index);
    // The RGB part is white, so an entry that ignored the fill alpha would leave visible changes.
    // The targets are compared once, after all 32 entries of both tables.
    v.ColorFill = 0x00FFFFFF;
    gFillBlitTableOpaque[index](p.target.get(), 0, 0, v, kWhole);
    gFillStretchTableOpaque[index](p.target.get(), 0, 0, v, kWhole, 3, 3);
  }
  EXPECT_EQ(Read(*p.target), before);
}

// ---------------------------------------------------------------------------------------------
// Glyphs.

TEST(GlyphBlitters, GrayLevelsAndBits) {
  // Levels run from 0 to 16, and the expected alphas equal level * 255 / 16 rounded to nearest: 4
  // gives 0x40, 8 gives 0x80, 9 gives 0x8F and 16 gives 0xFF. The fourth byte of each row is
  // padding.
  const uint8_t glyph[] = {16, 8, 0, 0, 4, 16, 9, 0};  // 3 x 2, pitch 4
  auto target = MakeImage(3, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0x00000000, 0x00000000,
                                 0x80FFFFFF});
  BlitGlyphGray4(target->Pixels, glyph, 3, 2, target->Stride, 4, 0xFFFF0000);
  EXPECT_EQ(target->GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(target->GetPixel(1, 0), BlendOver(0xFF000000, 0x80FF0000));
  EXPECT_EQ(target->GetPixel(2, 0), 0xFF000000u);
  EXPECT_EQ(target->GetPixel(0, 1), 0x40FF0000u);  // level 4 onto a transparent pixel
  EXPECT_EQ(target->GetPixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(target->GetPixel(2, 1), BlendOver(0x80FFFFFF, 0x8FFF0000));

  // A translucent colour scales every level; alpha 0 draws nothing.
  auto t2 = FilledImage(2, 1, 0xFF000000);
  const uint8_t g2[] = {16, 8, 0, 0};
  BlitGlyphGray4(t2->Pixels, g2, 2, 1, t2->Stride, 4, 0x800000FF);
  EXPECT_EQ(t2->GetPixel(0, 0), BlendOver(0xFF000000, 0x800000FF));
  // Level 8 stands for alpha 128, which the colour's alpha 128 reduces to 128 * 128 / 255 = 64.
  // Level 16 above keeps the colour's alpha as it is.
  EXPECT_EQ(t2->GetPixel(1, 0), BlendOver(0xFF000000, WithAlpha(0xFF, 128 * 128 / 255)));
  const Pixels before = Read(*t2);
  BlitGlyphGray4(t2->Pixels, g2, 2, 1, t2->Stride, 4, 0x00FFFFFF);
  EXPECT_EQ(Read(*t2), before);

  // The highest bit is the leftmost pixel. 0xA0 sets columns 0 and 2, the top bit of the second
  // byte sets column 8, and 0x01 in the second row sets column 7. Nine columns need two bytes,
  // hence the pitch of 2.
  const uint8_t bits[] = {0xA0, 0x80, 0x01, 0x00};  // 9 x 2, pitch 2
  auto t3 = FilledImage(9, 2, 0);
  // Set bits store the colour as given, without blending, although its alpha is only 0x12. Clear
  // bits leave the target at 0.
  BlitGlyphMono(t3->Pixels, bits, 9, 2, t3->Stride, 2, 0x12345678);
  Pixels want(18, 0);
  want[0] = want[2] = want[8] = want[9 + 7] = 0x12345678;
  EXPECT_EQ(Read(*t3), want);
}

}  // namespace
