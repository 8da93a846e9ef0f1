// The SIMD path of the pixel kernels: the scalar model rows, the shared index tables and the
// kernels that walk a draw row by row through the rows of the SIMD unit.

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/simd_model.h"

// ---------------------------------------------------------------------------------------------
// Model rows.

namespace {

// The stored value takes nothing from the old d[i]. That is why CopyDraw may repeat a finished row
// with memcpy when this row function is in use.
void ModelCopyOpaque(uint32_t* d, const uint32_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i) d[i] = s[i] | 0xFF000000u;
}

// The key is compared against all 32 bits, alpha included: with key 0xFFFF00FF, a source pixel
// 0x00FF00FF does not match and is copied. Matching pixels leave d[i] as it was, so the result
// depends on the destination. Copied pixels keep their source alpha, unlike ModelCopyOpaque.
void ModelCopyKey(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key) {
  for (int32_t i = 0; i < n; ++i) {
    if (s[i] != key) d[i] = s[i];
  }
}

// w is a weight already converted by SimdWeight, not a 0..255 level; the callers convert once per
// draw.
void ModelLerpRgb(uint32_t* d, const uint32_t* s, int32_t n, uint32_t w) {
  for (int32_t i = 0; i < n; ++i) d[i] = SimdLerpRgb(d[i], s[i], w);
}

void ModelLerpRgbKey(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key, uint32_t w) {
  for (int32_t i = 0; i < n; ++i) {
    if (s[i] != key) d[i] = SimdLerpRgb(d[i], s[i], w);
  }
}

// keepAlpha matters only for source pixels of alpha 255. With s = 0xFF102030 and d = 0x40AABBCC
// the result is 0x40102030 when it is set and 0xFF102030 when it is not. Every other alpha goes
// through the lerp over all channels.
void ModelSrcAlpha(uint32_t* d, const uint32_t* s, int32_t n, bool keepAlpha) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t a = AlphaOf(s[i]);
    if (a == 255) {
      d[i] = keepAlpha ? (s[i] & 0xFFFFFFu) | (d[i] & 0xFF000000u) : s[i];
    } else {
      d[i] = SimdLerpAll(d[i], s[i], SimdWeight(a));
    }
  }
}

// k is a weight, combined per pixel with the weight of the source alpha. There is no separate case
// for alpha 255 here, so the keepAlpha distinction of ModelSrcAlpha does not arise.
void ModelSrcAlphaK(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  for (int32_t i = 0; i < n; ++i) {
    d[i] = SimdLerpRgb(d[i], s[i], SimdCombine(SimdWeight(AlphaOf(s[i])), k));
  }
}

// The coverage byte alone sets the weight; the alpha of s[i] is not consulted for it.
void ModelMasked(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n) {
  for (int32_t i = 0; i < n; ++i) d[i] = SimdLerpAll(d[i], s[i], SimdWeight(cov[i]));
}

void ModelMaskedK(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n, uint32_t k) {
  for (int32_t i = 0; i < n; ++i) d[i] = SimdLerpRgb(d[i], s[i], SimdCombine(SimdWeight(cov[i]), k));
}

void ModelBlendColor(uint32_t* d, int32_t n, uint32_t colour, uint32_t w) {
  for (int32_t i = 0; i < n; ++i) d[i] = SimdLerpRgb(d[i], colour, w);
}

void ModelAddColor(uint32_t* d, int32_t n, uint32_t add) {
  for (int32_t i = 0; i < n; ++i) d[i] = SimdAddBytes(d[i], add);
}

void ModelSubtractColor(uint32_t* d, int32_t n, uint32_t sub) {
  for (int32_t i = 0; i < n; ++i) d[i] = SimdSubtractBytes(d[i], sub);
}

void ModelCrossFade(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n, uint32_t t) {
  for (int32_t i = 0; i < n; ++i) d[i] = SimdLerpRgb(a[i], b[i], t);
}

// Both sources are laid over the same old d[i] before the two results are mixed, so d[i] must be
// written only once, at the end. Storing overA into d[i] first would make b blend over a instead
// of over the background.
void ModelCrossFadeSrcAlpha(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n,
                            uint32_t t) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t overA = SimdLerpRgb(d[i], a[i], SimdWeight(AlphaOf(a[i])));
    const uint32_t overB = SimdLerpRgb(d[i], b[i], SimdWeight(AlphaOf(b[i])));
    d[i] = SimdLerpRgb(overA, overB, t);
  }
}

}  // namespace

// The initialisers are positional and must follow the field order of TSimdRows. Several rows share
// a signature (CopyKey, LerpRgb and SrcAlphaK; AddColor and SubtractColor), so swapping two of
// those would still compile and draw wrongly.
const TSimdRows gSimdModelRows = {
    ModelCopyOpaque, ModelCopyKey,    ModelLerpRgb,    ModelLerpRgbKey,   ModelSrcAlpha,
    ModelSrcAlphaK,  ModelMasked,     ModelMaskedK,    ModelBlendColor,   ModelAddColor,
    ModelSubtractColor, ModelCrossFade, ModelCrossFadeSrcAlpha,
};

namespace {

// This is an upper bound, not the selected set. The default lets ActiveSimdRowSet pick the fastest
// set that is present.
TSimdRowSet gSimdRowLimit = TSimdRowSet::Avx2;

}  // namespace

// Tries the sets from fastest to slowest and skips one that is above the limit or whose table
// pointer is null. With the limit at Avx2 and no AVX2 table, the answer is Sse2, or Model if that
// is null too. The >= tests rely on the enumerators being ordered Model, Sse2, Avx2.
TSimdRowSet ActiveSimdRowSet() {
  if (gSimdRowLimit >= TSimdRowSet::Avx2 && SimdAvx2Rows() != nullptr) return TSimdRowSet::Avx2;
  if (gSimdRowLimit >= TSimdRowSet::Sse2 && gSimdSse2Rows != nullptr) return TSimdRowSet::Sse2;
  return TSimdRowSet::Model;
}

// The choice is made again on each call, and each kernel calls this once before its loop, so a
// changed limit applies from the next draw. The dereferences rely on ActiveSimdRowSet having
// checked the same pointers for null.
const TSimdRows& SimdRows() {
  switch (ActiveSimdRowSet()) {
    case TSimdRowSet::Avx2:
      return *SimdAvx2Rows();
    case TSimdRowSet::Sse2:
      return *gSimdSse2Rows;
    case TSimdRowSet::Model:
      break;
  }
  return gSimdModelRows;
}

const char* SimdRowSetName(TSimdRowSet set) {
  switch (set) {
    case TSimdRowSet::Avx2:
      return "avx2";
    case TSimdRowSet::Sse2:
      return "sse2";
    case TSimdRowSet::Model:
      break;
  }
  return "model";
}

void LimitSimdRows(TSimdRowSet fastest) { gSimdRowLimit = fastest; }

// Passing false raises the limit to Avx2 whatever it was before, so it also drops an earlier limit
// of Sse2.
void UseSimdModel(bool on) { LimitSimdRows(on ? TSimdRowSet::Model : TSimdRowSet::Avx2); }

// ---------------------------------------------------------------------------------------------
// Index tables.

namespace {

// Created with 1024 entries each on first use, released at exit.
struct IndexTables {
  // Columns and rows have separate tables because a scaled draw needs one of each at the same
  // time.
  std::vector<int32_t> column = std::vector<int32_t>(1024);
  std::vector<int32_t> row = std::vector<int32_t>(1024);
};

IndexTables& Tables() {
  static IndexTables tables;
  return tables;
}

// The table with room for count entries: reallocated to count when count is not smaller than its
// capacity.
int32_t* Reserve(std::vector<int32_t>& table, int32_t count) {
  // A negative count is treated as zero, which keeps the cast to size_t from producing a huge
  // size.
  const size_t n = static_cast<size_t>(std::max(count, 0));
  // Growth goes to n + 1 entries: a count of 1023 fits the initial 1024, a count of 1024 resizes
  // to 1025. Resizing can move the storage, so a pointer obtained earlier from the same table must
  // not be used afterwards.
  if (n >= table.size()) table.resize(n + 1);
  return table.data();
}

}  // namespace

// Constructs the function-local static now, so the first draw does not pay for the initial
// allocation.
void InitStretchTables() { Tables(); }

// Entry i is the tile column under pixel x + i. The pointer refers to the shared column table, so
// its contents last only until the next column table is built, tile or step. tileWidth must be
// positive.
const int32_t* BuildColumnTileTable(int32_t x, int32_t tileWidth, int32_t count) {
  int32_t* t = Reserve(Tables().column, count);
  int32_t c = x % tileWidth;
  // In C++ the remainder takes the sign of the dividend, so a negative x needs this shift. For x =
  // -3 and tileWidth = 8, c goes from -3 to 5 and the entries run 5, 6, 7, 0, 1.
  if (c < 0) c += tileWidth;
  for (int32_t i = 0; i < count; ++i) {
    t[i] = c;
    if (++c == tileWidth) c = 0;
  }
  return t;
}

const int32_t* BuildRowTileTable(int32_t y, int32_t tileHeight, int32_t pitch, int32_t count) {
  int32_t* t = Reserve(Tables().row, count);
  int32_t r = y % tileHeight;
  if (r < 0) r += tileHeight;
  for (int32_t i = 0; i < count; ++i) {
    // Entries are row offsets in the unit of pitch, not row numbers. For y = 5, tileHeight = 4 and
    // pitch = 256 they run 256, 512, 768, 0.
    t[i] = pitch * r;
    if (++r == tileHeight) r = 0;
  }
  return t;
}

namespace {

// Entry i = scale * floor(i * step / count), by an integer accumulator.
void FillStepTable(int32_t* t, int32_t count, int32_t step, int32_t scale) {
  // For count = 5 and step = 3 the entries before scaling are 0, 0, 1, 1, 2. With positive
  // arguments the index stored stays below step, so a source extent passed as step is never
  // overrun.
  int32_t index = 0;
  int64_t acc = 0;
  for (int32_t i = 0; i < count; ++i) {
    t[i] = index * scale;
    acc += step;
    // A loop rather than an if, because shrinking can advance several source positions per entry.
    // For count = 2 and step = 5, acc goes 5, 3, 1 and the second entry is 2.
    while (acc >= count) {
      acc -= count;
      ++index;
    }
  }
}

}  // namespace

// Overwrites the same table that BuildColumnTileTable fills, so only one of the two results can be
// in use at a time.
const int32_t* BuildColumnStepTable(int32_t count, int32_t step) {
  int32_t* t = Reserve(Tables().column, count);
  FillStepTable(t, count, step, 1);
  return t;
}

// With a stride in bytes the entries are byte offsets from the first source row, the form
// AtByteOffset takes.
const int32_t* BuildRowStepTable(int32_t count, int32_t step, int32_t stride) {
  int32_t* t = Reserve(Tables().row, count);
  FillStepTable(t, count, step, stride);
  return t;
}

// ---------------------------------------------------------------------------------------------
// Kernels.

namespace {

// The addition is done on a byte pointer because the offsets come from a byte stride; adding them
// to a uint32_t pointer would move four times too far.
inline const uint32_t* AtByteOffset(const uint32_t* base, int32_t offset) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(base) + offset);
}

// Calls row(d, s, n) for each row of an unscaled draw.
template <class F>
void EachRow(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view, const TRect& src,
             F&& row) {
  const TArgbImage& source = *view.GetImageConst();
  const int32_t w = src.Width();
  for (int32_t j = 0; j < src.Height(); ++j) {
    row(target->PixelAddress(x, y + j), source.PixelAddress(src.left, src.top + j), w);
  }
}

// Calls row(d, s, n) for each row of a scaled draw, s being the sampled source row gathered
// through the column and row step tables. A destination row that samples the same source row as
// the one before reuses the gathered row; with `copyRows` (a row whose result does not depend on
// the destination) it is a copy of the row before. Neither applies when the source is the target
// (a row drawn could change what the next one samples).
template <class F>
void EachStretchedRow(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                      const TRect& src, int32_t width, int32_t height, bool copyRows, F&& row) {
  const TArgbImage& source = *view.GetImageConst();
  // The buffer outlives the call and only grows, so a later draw of the same or a smaller width
  // needs no new allocation here.
  static std::vector<uint32_t> sampled;
  if (sampled.size() < static_cast<size_t>(width)) sampled.resize(static_cast<size_t>(width));
  const int32_t* rows = BuildRowStepTable(height, src.Height(), source.Stride);
  const int32_t* cols = BuildColumnStepTable(width, src.Width());
  const uint32_t* origin = source.PixelAddress(src.left, src.top);
  // This compares the image objects by address, not the pixel memory behind them.
  const bool reuse = &source != target;
  const uint32_t* previous = nullptr;  // the last destination row drawn by row()
  for (int32_t j = 0; j < height; ++j) {
    uint32_t* d = target->PixelAddress(x, y + j);
    // A non-null previous implies j is at least 1, which makes rows[j - 1] valid. Stretching 2
    // source rows to 4 gives offsets 0, 0, stride, stride, so rows 1 and 3 reuse what rows 0 and 2
    // gathered.
    if (reuse && previous != nullptr && rows[j] == rows[j - 1]) {
      if (copyRows) {
        // previous is left alone on this path: it still points to a row with identical contents,
        // so a whole run of repeats copies from the first one.
        std::memcpy(d, previous, static_cast<size_t>(width) * 4);
        continue;
      }
    } else {
      const uint32_t* s = AtByteOffset(origin, rows[j]);
      uint32_t* out = sampled.data();
      for (int32_t i = 0; i < width; ++i) out[i] = s[cols[i]];
    }
    // Reached for repeated rows too when copyRows is false: only the gathering is saved, since the
    // blend must still run against this row's own destination pixels.
    row(d, sampled.data(), width);
    previous = d;
  }
}

// A draw either unscaled (width 0) or scaled.
template <class F>
void EachDrawRow(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src, bool scaled, int32_t width, int32_t height, bool copyRows,
                 F&& row) {
  if (scaled) {
    EachStretchedRow(target, x, y, view, src, width, height, copyRows, row);
  } else {
    EachRow(target, x, y, view, src, row);
  }
}

void CopyDraw(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
              const TRect& src, bool scaled, int32_t width, int32_t height, bool keyed) {
  const TSimdRows& rows = SimdRows();
  const uint32_t k = view.GetBlend();
  const uint32_t key = view.GetColorKey();
  const uint32_t w = SimdWeight(k);
  // Only a full-level copy without a key ignores the destination. Keyed rows leave gaps and lerped
  // rows mix, so neither may be duplicated from the row above.
  EachDrawRow(target, x, y, view, src, scaled, width, height, k == 255 && !keyed,
              [&](uint32_t* d, const uint32_t* s, int32_t n) {
                if (k == 255) {
                  // Scaling picks whole source pixels and never mixes them, so the exact key
                  // comparison works on gathered rows just as on unscaled ones.
                  keyed ? rows.CopyKey(d, s, n, key) : rows.CopyOpaque(d, s, n);
                } else {
                  keyed ? rows.LerpRgbKey(d, s, n, key, w) : rows.LerpRgb(d, s, n, w);
                }
              });
}

void SrcAlphaDraw(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                  const TRect& src, bool scaled, int32_t width, int32_t height) {
  const TSimdRows& rows = SimdRows();
  const uint32_t k = view.GetBlend();
  const uint32_t w = SimdWeight(k);
  // A source pixel of alpha 255 keeps the destination's alpha unscaled, and is stored unchanged
  // scaled.
  EachDrawRow(target, x, y, view, src, scaled, width, height, false,
              [&](uint32_t* d, const uint32_t* s, int32_t n) {
                if (k == 255) {
                  rows.SrcAlpha(d, s, n, !scaled);
                } else {
                  // Below level 255 scaled and unscaled draws use the same row function, with the
                  // level's weight combined into each pixel's own.
                  rows.SrcAlphaK(d, s, n, w);
                }
              });
}

}  // namespace

void BlitCopySimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                  const TRect& src) {
  // The zero width and height are not read when scaled is false; the extent comes from src.
  CopyDraw(target, x, y, view, src, false, 0, 0, false);
}

void BlitKeySimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src) {
  CopyDraw(target, x, y, view, src, false, 0, 0, true);
}

void BlitSrcAlphaSimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                      const TRect& src) {
  SrcAlphaDraw(target, x, y, view, src, false, 0, 0);
}

void StretchCopySimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                     const TRect& src, int32_t width, int32_t height) {
  // width and height are the destination size, while src gives the source area to sample.
  CopyDraw(target, x, y, view, src, true, width, height, false);
}

void StretchKeySimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src, int32_t width, int32_t height) {
  CopyDraw(target, x, y, view, src, true, width, height, true);
}

void StretchSrcAlphaSimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                         const TRect& src, int32_t width, int32_t height) {
  SrcAlphaDraw(target, x, y, view, src, true, width, height);
}

// BlitMaskedSimd is in kernels_masked.cpp.

// ---------------------------------------------------------------------------------------------
// Rectangle rows.

namespace {

// The row is widened to pointer size before the multiplication, so on a 64-bit platform a product
// such as 40000 rows by 65536 bytes does not overflow 32 bits. A negative stride steps backwards
// through memory.
inline uint32_t* RowAt(uint32_t* base, int32_t row, int32_t stride) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) +
                                     static_cast<intptr_t>(row) * stride);
}

}  // namespace

// The colour's own alpha is the blend strength, converted once because it is the same for each
// pixel.
void BlendRectRowsSimd(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                       TArgbColor colour) {
  const TSimdRows& rows = SimdRows();
  const uint32_t w = SimdWeight(AlphaOf(colour));
  for (int32_t j = 0; j < height; ++j) rows.BlendColor(RowAt(pixels, j, stride), width, colour, w);
}

void AddRectRowsSimd(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                     TArgbColor colour) {
  const TSimdRows& rows = SimdRows();
  // The colour is scaled by its alpha once, before the loop, so the row function only has to add a
  // ready-made value to each pixel.
  const uint32_t add = SimdScaleRgb(colour, SimdWeight(AlphaOf(colour)));
  for (int32_t j = 0; j < height; ++j) rows.AddColor(RowAt(pixels, j, stride), width, add);
}

void SubtractRectRowsSimd(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                          TArgbColor colour) {
  const TSimdRows& rows = SimdRows();
  const uint32_t sub = SimdScaleRgb(colour, SimdWeight(AlphaOf(colour)));
  for (int32_t j = 0; j < height; ++j) rows.SubtractColor(RowAt(pixels, j, stride), width, sub);
}

// level moves the result from a towards b. Without sourceAlpha the old target pixels play no part
// in the result; with it, both images are first blended over them by their own alpha. Both sources
// are read unscaled, row for row with the target.
void CrossFadeRowsSimd(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& a,
                       int32_t ax, int32_t ay, const TArgbImage& b, int32_t bx, int32_t by,
                       int32_t width, int32_t height, uint32_t level, bool sourceAlpha) {
  const TSimdRows& rows = SimdRows();
  const uint32_t t = SimdWeight(level);
  for (int32_t j = 0; j < height; ++j) {
    uint32_t* d = target->PixelAddress(x, y + j);
    const uint32_t* pa = a.PixelAddress(ax, ay + j);
    const uint32_t* pb = b.PixelAddress(bx, by + j);
    if (sourceAlpha) {
      rows.CrossFadeSrcAlpha(d, pa, pb, width, t);
    } else {
      rows.CrossFade(d, pa, pb, width, t);
    }
  }
}
