/*
 * Converts rectangles of 32-bit pixels, with blue in the low byte and then green and red, into
 * 16-, 24- and 32-bit layouts without alpha. PixelFormatFromMasks turns a surface's depth and
 * channel masks into a format code, and FindRowConverter turns such a code into the function that
 * writes it. The public converters are thin wrappers that pick a template and its per-pixel
 * function. Widths count pixels while strides and pitches count bytes, and each row is addressed
 * on its own, so padding between rows is left untouched.
 */
#include "graphics/pixel_convert.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Keeps the top five bits of each channel by shifting them into place and masking off the rest.
// 0x00FF8040 gives 0x7C00 for red, 0x0200 for green and 0x0008 for blue, together 0x7E08.
inline uint32_t To555(uint32_t p) {
  return ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
}
// Green keeps six bits here, so red and green shift one place less than in To555: 0x00FF8040
// becomes 0xFC08.
inline uint32_t To565(uint32_t p) {
  return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
}
// Alpha is dropped as well: 0x80112233 becomes 0x00332211.
inline uint32_t SwapRedBlue(uint32_t p) {
  return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

// memcpy allows a destination at any byte address, where a store through a uint16_t pointer would
// need alignment.
inline void Store16(uint8_t* d, uint32_t v) {
  const uint16_t h = static_cast<uint16_t>(v);
  std::memcpy(d, &h, 2);
}
inline void Store32(uint8_t* d, uint32_t v) { std::memcpy(d, &v, 4); }

// The stride is in bytes, hence the cast to a byte pointer. Widening y first keeps the product
// from overflowing 32 bits on large pictures, and a negative stride walks the rows backwards.
inline const uint32_t* Row(const uint32_t* src, int32_t stride, int32_t y) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) +
                                           static_cast<intptr_t>(y) * stride);
}
inline uint8_t* Row(uint8_t* dst, int32_t pitch, int32_t y) {
  return dst + static_cast<intptr_t>(y) * pitch;
}

// 16-bit rows, two pixels per 32-bit write.
template <uint32_t (*Pack)(uint32_t)>
void Convert16(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
               int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* s = Row(src, srcStride, y);
    uint8_t* d = Row(dst, dstPitch, y);
    int32_t x = 0;
    // The first pixel goes into the low half, which a little-endian write puts first in memory. A
    // width of 5 takes two of these writes and one Store16.
    for (; x + 2 <= width; x += 2) Store32(d + x * 2, Pack(s[x]) | (Pack(s[x + 1]) << 16));
    if (x < width) Store16(d + x * 2, Pack(s[x]));
  }
}

// 24-bit rows; `Order` gives the pixel's value with the byte that goes first in bits 0-7. Four
// pixels per step: the plain form in three 32-bit writes, the wide form (the SIMD path's) in one
// 64-bit and one 32-bit write; the tail pixel by pixel.
template <uint32_t (*Order)(uint32_t), bool Wide>
void Convert24(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
               int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* s = Row(src, srcStride, y);
    uint8_t* d = Row(dst, dstPitch, y);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
      // The mask is needed because Same leaves alpha in bits 24-31, where it would be mixed into
      // the first byte of the next pixel.
      const uint32_t a = Order(s[x]) & 0xFFFFFF, b = Order(s[x + 1]) & 0xFFFFFF;
      const uint32_t c = Order(s[x + 2]) & 0xFFFFFF, e = Order(s[x + 3]) & 0xFFFFFF;
      uint8_t* o = d + x * 3;
      if constexpr (Wide) {
        // Holds all of a and b and the low two bytes of c, whose third byte is shifted out at the
        // top. The write at o + 8 supplies that byte, followed by the three of e, making 12 bytes
        // for four pixels.
        const uint64_t first = a | (static_cast<uint64_t>(b) << 24) |
                               (static_cast<uint64_t>(c) << 48);
        std::memcpy(o, &first, 8);
        Store32(o + 8, (c >> 16) | (e << 8));
      } else {
        // The three words split the pixels as a0 a1 a2 b0, then b1 b2 c0 c1, then c2 e0 e1 e2.
        Store32(o, a | (b << 24));
        Store32(o + 4, (b >> 8) | (c << 16));
        Store32(o + 8, (c >> 16) | (e << 8));
      }
    }
    // Written byte by byte, since a 32-bit write for the last pixel would run one byte past the
    // end of its row.
    for (; x < width; ++x) {
      const uint32_t v = Order(s[x]);
      uint8_t* o = d + x * 3;
      o[0] = static_cast<uint8_t>(v);
      o[1] = static_cast<uint8_t>(v >> 8);
      o[2] = static_cast<uint8_t>(v >> 16);
    }
  }
}

inline uint32_t Same(uint32_t p) { return p; }
inline uint32_t NoAlpha(uint32_t p) { return p & 0x00FFFFFF; }
// No mask is needed, because SwapRedBlue already leaves bits 24-31 zero.
inline uint32_t NoAlphaSwapped(uint32_t p) { return SwapRedBlue(p); }

template <uint32_t (*Map)(uint32_t)>
void Convert32(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
               int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* s = Row(src, srcStride, y);
    uint8_t* d = Row(dst, dstPitch, y);
    for (int32_t x = 0; x < width; ++x) Store32(d + x * 4, Map(s[x]));
  }
}

#if defined(__SSE2__)
// Four pixels per step for the 16- and 32-bit layouts; tails by the plain pixel code.
template <int Kind>  // 0: 555, 1: 565, 2: xrgb32, 3: xbgr32
void ConvertSimd(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                 int32_t width, int32_t height) {
  const __m128i low8 = _mm_set1_epi32(0xFF);
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i green = _mm_set1_epi32(0xFF00);
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* s = Row(src, srcStride, y);
    uint8_t* d = Row(dst, dstPitch, y);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
      // Unaligned loads and stores are used throughout, as a row may start at an address that is
      // not a multiple of 16.
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
      if constexpr (Kind == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), _mm_and_si128(p, rgb));
      } else if constexpr (Kind == 3) {
        // The same exchange as SwapRedBlue on four pixels; masking after the right shift removes
        // alpha, which would otherwise land in the green byte.
        const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 16), low8);
        const __m128i b = _mm_slli_epi32(_mm_and_si128(p, low8), 16);
        const __m128i v = _mm_or_si128(_mm_or_si128(r, b), _mm_and_si128(p, green));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), v);
      } else {
        __m128i v;
        if constexpr (Kind == 0) {
          v = _mm_or_si128(
              _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 9), _mm_set1_epi32(0x7C00)),
                           _mm_and_si128(_mm_srli_epi32(p, 6), _mm_set1_epi32(0x03E0))),
              _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001F)));
        } else {
          v = _mm_or_si128(
              _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xF800)),
                           _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(0x07E0))),
              _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001F)));
        }
        // The values fit 16 bits unsigned; bias them so the signed pack keeps them.
        const __m128i bias = _mm_set1_epi32(0x8000);
        // SSE2 packs 32 to 16 bits only with signed saturation, which would turn 0xFC08 into
        // 0x7FFF. Biased, 64520 becomes 31752 and survives the pack, and the wrapping add below
        // brings back 0xFC08.
        __m128i packed = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_sub_epi32(v, bias));
        packed = _mm_add_epi16(packed, _mm_set1_epi16(static_cast<int16_t>(-0x8000)));
        // Both halves of packed hold the same four pixels; storing only the low 8 bytes keeps the
        // write within them.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x * 2), packed);
      }
    }
    // Up to three pixels remain, and they must come out exactly as the vector code would have made
    // them.
    for (; x < width; ++x) {
      const uint32_t p = s[x];
      if constexpr (Kind == 0) Store16(d + x * 2, To555(p));
      if constexpr (Kind == 1) Store16(d + x * 2, To565(p));
      if constexpr (Kind == 2) Store32(d + x * 4, p & 0x00FFFFFF);
      if constexpr (Kind == 3) Store32(d + x * 4, SwapRedBlue(p));
    }
  }
}
#endif

}  // namespace

// Masks count only at depths 16, 24 and 32, and all three must match exactly. Any other
// combination gives that depth's Other code, for which FindRowConverter has no case. A depth of 15
// is unknown, as 555 is recognised only under depth 16.
int32_t PixelFormatFromMasks(int32_t depth, uint32_t red, uint32_t green, uint32_t blue) {
  switch (depth) {
    case 2: return PixFmt2Bit;
    case 4: return PixFmt4Bit;
    case 8: return PixFmt8Bit;
    case 16:
      if (red == 0x7C00 && green == 0x03E0 && blue == 0x001F) return PixFmtRgb555;
      if (red == 0xF800 && green == 0x07E0 && blue == 0x001F) return PixFmtRgb565;
      return PixFmtOther16;
    case 24:
      if (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) return PixFmtRgb24;
      if (red == 0xFF && green == 0xFF00 && blue == 0xFF0000) return PixFmtBgr24;
      return PixFmtOther24;
    case 32:
      if (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) return PixFmtXrgb32;
      if (red == 0xFF && green == 0xFF00 && blue == 0xFF0000) return PixFmtXbgr32;
      return PixFmtOther32;
    default: return PixFmtUnknown;
  }
}

void ConvertToRgb555(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w, int32_t h) {
  Convert16<To555>(d, dp, s, ss, w, h);
}
void ConvertToRgb565(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w, int32_t h) {
  Convert16<To565>(d, dp, s, ss, w, h);
}
// Blue is already in bits 0-7, so the bytes go out as blue, green, red.
void ConvertToRgb24(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w, int32_t h) {
  Convert24<Same, false>(d, dp, s, ss, w, h);
}
// The swap puts red in bits 0-7, so the bytes go out as red, green, blue.
void ConvertToBgr24(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w, int32_t h) {
  Convert24<SwapRedBlue, false>(d, dp, s, ss, w, h);
}
void ConvertToXrgb32(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w, int32_t h) {
  Convert32<NoAlpha>(d, dp, s, ss, w, h);
}
void ConvertToXbgr32(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w, int32_t h) {
  Convert32<NoAlphaSwapped>(d, dp, s, ss, w, h);
}

#if defined(__SSE2__)
// The template argument is the Kind that ConvertSimd lists, and it must agree with the layout in
// the function's name.
void ConvertToRgb555Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                        int32_t h) {
  ConvertSimd<0>(d, dp, s, ss, w, h);
}
void ConvertToRgb565Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                        int32_t h) {
  ConvertSimd<1>(d, dp, s, ss, w, h);
}
void ConvertToXrgb32Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                        int32_t h) {
  ConvertSimd<2>(d, dp, s, ss, w, h);
}
void ConvertToXbgr32Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                        int32_t h) {
  ConvertSimd<3>(d, dp, s, ss, w, h);
}
#else
// Without SSE2 the same names forward to the plain converters, so FindRowConverter needs no
// conditional code.
void ConvertToRgb555Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                        int32_t h) {
  ConvertToRgb555(d, dp, s, ss, w, h);
}
void ConvertToRgb565Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                        int32_t h) {
  ConvertToRgb565(d, dp, s, ss, w, h);
}
void ConvertToXrgb32Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                        int32_t h) {
  ConvertToXrgb32(d, dp, s, ss, w, h);
}
void ConvertToXbgr32Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                        int32_t h) {
  ConvertToXbgr32(d, dp, s, ss, w, h);
}
#endif
// Outside the SSE2 condition because the wide form uses only ordinary 64-bit integers.
void ConvertToRgb24Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                       int32_t h) {
  Convert24<Same, true>(d, dp, s, ss, w, h);
}
void ConvertToBgr24Mmx(uint8_t* d, int32_t dp, const uint32_t* s, int32_t ss, int32_t w,
                       int32_t h) {
  Convert24<SwapRedBlue, true>(d, dp, s, ss, w, h);
}

// Returns null for a code without a converter, so the caller has to test the result before calling
// it. The simd flag only chooses between two functions that write the same pixels.
RowConverter FindRowConverter(int32_t code, bool simd) {
  switch (code) {
    case PixFmtRgb555: return simd ? ConvertToRgb555Mmx : ConvertToRgb555;
    case PixFmtRgb565: return simd ? ConvertToRgb565Mmx : ConvertToRgb565;
    case PixFmtRgb24: return simd ? ConvertToRgb24Mmx : ConvertToRgb24;
    case PixFmtBgr24: return simd ? ConvertToBgr24Mmx : ConvertToBgr24;
    case PixFmtXrgb32: return simd ? ConvertToXrgb32Mmx : ConvertToXrgb32;
    case PixFmtXbgr32: return simd ? ConvertToXbgr32Mmx : ConvertToXbgr32;
    default: return nullptr;
  }
}
