// Converters from 32-bit ARGB rows into the pixel layouts of a display surface (the direct
// copies of the software cursor are the image view's). Every converter reads `width` pixels of
// each of `height` rows and writes the surface row by row with the surface's own pitch; the alpha
// byte of the source never reaches the surface.
#pragma once

#include <cstdint>

// Pixel formats of display surfaces, as the display device recognises them.
enum PixelFormatCode : int32_t {
  PixFmt2Bit = 0,
  PixFmt4Bit = 1,
  PixFmt8Bit = 2,
  PixFmtRgb555 = 3,    // 16 bits, 0x7C00, 0x03E0, 0x001F
  PixFmtRgb565 = 4,    // 16 bits, 0xF800, 0x07E0, 0x001F
  PixFmtOther16 = 5,
  PixFmtRgb24 = 6,     // 24 bits, bytes B, G, R
  PixFmtBgr24 = 7,     // 24 bits, bytes R, G, B
  PixFmtOther24 = 8,
  PixFmtXrgb32 = 9,    // 32 bits, 0xFF0000, 0xFF00, 0xFF
  PixFmtXbgr32 = 10,   // 32 bits, 0xFF, 0xFF00, 0xFF0000
  PixFmtOther32 = 11,
  PixFmtUnknown = 255,
};

// The code of a depth and its red, green and blue masks (exact comparison of the masks).
int32_t PixelFormatFromMasks(int32_t depth, uint32_t red, uint32_t green, uint32_t blue);

// Rows of ARGB pixels (srcStride bytes apart) into surface rows (dstPitch bytes apart).
using RowConverter = void (*)(uint8_t* dst, int32_t dstPitch, const uint32_t* src,
                              int32_t srcStride, int32_t width, int32_t height);

// The plain converters: the 16-bit ones store two pixels per 32-bit write, the 24-bit ones four
// pixels per three writes; odd tails pixel by pixel.
void ConvertToRgb555(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                     int32_t width, int32_t height);
void ConvertToRgb565(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                     int32_t width, int32_t height);
void ConvertToRgb24(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                    int32_t width, int32_t height);
void ConvertToBgr24(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                    int32_t width, int32_t height);
void ConvertToXrgb32(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                     int32_t width, int32_t height);
void ConvertToXbgr32(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                     int32_t width, int32_t height);

// The SIMD twins: four pixels per step, the rest of a row one by one; output identical to the
// plain converters.
void ConvertToRgb555Mmx(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                        int32_t width, int32_t height);
void ConvertToRgb565Mmx(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                        int32_t width, int32_t height);
void ConvertToRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                       int32_t width, int32_t height);
void ConvertToBgr24Mmx(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                       int32_t width, int32_t height);
void ConvertToXrgb32Mmx(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                        int32_t width, int32_t height);
void ConvertToXbgr32Mmx(uint8_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcStride,
                        int32_t width, int32_t height);

// The converter of a format code for the plain or the SIMD path; null for codes without one
// (0-2, 5, 8, 11 and unknown).
RowConverter FindRowConverter(int32_t code, bool simd);
