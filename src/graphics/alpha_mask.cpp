/*
 * Holds 8-bit coverage planes and blends one colour through them onto an ARGB image. A plane is
 * filled from a DIB, either from the grey of its colours or from its alpha bytes, or by copying or
 * filling, and its rows are padded to a multiple of four bytes. Drawing first turns the level, and
 * for a mask also its type, step and position, into a 256-entry table. DrawThroughChannel then
 * clips the rectangle and looks up each channel byte in that table to get the strength of the
 * blend. The clipped variants only cut the whole channel to the target's clip before taking the
 * same path.
 */
#include "graphics/alpha_mask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/argb_image.h"
#include "graphics/dib.h"
#include "graphics/kernels.h"

// ---- TAlphaChannel --------------------------------------------------------------------------

TAlphaChannel::TAlphaChannel(const TAlphaChannel& other) { *this = other; }

// Copying a channel that owns its pixels allocates and duplicates them. Copying one that does not
// own them shares the pointer, and since Free has cleared owned_, this object will not release
// that memory, which must outlive it. If the allocation fails, the target is left empty.
TAlphaChannel& TAlphaChannel::operator=(const TAlphaChannel& other) {
  if (this == &other) return *this;
  Free();
  if (other.owned_ && other.data != nullptr) {
    if (Create(other.Width, other.Height)) std::memcpy(data, other.data, static_cast<size_t>(size));
    return *this;
  }
  data = other.data;
  size = other.size;
  Width = other.Width;
  Height = other.Height;
  pitch = other.pitch;
  return *this;
}

TAlphaChannel::~TAlphaChannel() { Free(); }

// Works only on an empty channel, so an existing one needs Free first. The new pixels are not
// initialised; the caller has to fill them.
bool TAlphaChannel::Create(int32_t width, int32_t height) {
  if (data != nullptr || width < 0 || height < 0) return false;
  // Rounds each row up to a multiple of four: width 5 gives a pitch of 8, so 3 rows take 24 bytes.
  // The 64-bit arithmetic lets the INT32_MAX check below see the true size.
  const int64_t rowBytes = (int64_t{width} + 3) & ~int64_t{3};
  const int64_t bytes = rowBytes * height;
  if (bytes > INT32_MAX) return false;
  // At least one byte is requested, so that a channel of zero width or height still gets a
  // non-null pointer.
  auto* pixels = static_cast<uint8_t*>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
  if (pixels == nullptr) return false;
  data = pixels;
  owned_ = true;
  Width = width;
  Height = height;
  pitch = static_cast<int32_t>(rowBytes);
  size = static_cast<int32_t>(bytes);
  return true;
}

// Copies row by row, so the source may have another pitch, and the result owns its pixels even
// when the source does not.
bool TAlphaChannel::CreateCopy(const TAlphaChannel& source) {
  if (!Create(source.Width, source.Height)) return false;
  Copy(0, 0, source);
  return true;
}

bool TAlphaChannel::CreateFromDib(const TDib& dib) {
  if (!Create(dib.Width(), dib.Height())) return false;
  ConvertDibToGray(dib);
  return true;
}

bool TAlphaChannel::CreateFilled(int32_t width, int32_t height, uint8_t value) {
  if (!Create(width, height)) return false;
  Fill(value);
  return true;
}

// Shared pixels are merely let go. Resetting every field lets Create be used again and makes a
// second Free harmless.
void TAlphaChannel::Free() {
  if (owned_) std::free(data);
  owned_ = false;
  data = nullptr;
  size = 0;
  Width = Height = pitch = 0;
}

void TAlphaChannel::CopyRect(int32_t x, int32_t y, const TAlphaChannel& source,
                             const TRect& rect) {
  if (data == nullptr || source.data == nullptr) return;
  int64_t left = std::max<int64_t>(rect.left, 0);
  int64_t top = std::max<int64_t>(rect.top, 0);
  int64_t dx = x;
  int64_t dy = y;
  // A negative target position skips that many source columns: x = -3 with rect.left = 0 starts
  // reading at column 3 and writing at column 0. Rows are treated the same way below.
  if (dx < 0) {
    left -= dx;
    dx = 0;
  }
  if (dy < 0) {
    top -= dy;
    dy = 0;
  }
  const int64_t right = std::min<int64_t>(rect.right, source.Width);
  const int64_t bottom = std::min<int64_t>(rect.bottom, source.Height);
  const int64_t w = std::min<int64_t>(right - left, Width - dx);
  const int64_t h = std::min<int64_t>(bottom - top, Height - dy);
  if (w <= 0 || h <= 0) return;
  for (int64_t row = 0; row < h; ++row) {
    std::memmove(data + (dy + row) * pitch + dx, source.data + (top + row) * source.pitch + left,
                 static_cast<size_t>(w));
  }
}

void TAlphaChannel::Copy(int32_t x, int32_t y, const TAlphaChannel& source) {
  CopyRect(x, y, source, TRect{0, 0, source.Width, source.Height});
}

// Sets the whole buffer in one run, row padding included.
void TAlphaChannel::Fill(uint8_t value) {
  if (data != nullptr && size > 0) std::memset(data, value, static_cast<size_t>(size));
}

namespace {
// The weights add up to 256, so white stays 255 after the shift; pure red gives 77 * 255 >> 8 =
// 76.
uint8_t Gray(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
}
}  // namespace

void TAlphaChannel::ConvertDibToGray(const TDib& dib) {
  if (data == nullptr || !dib.HasBits()) return;
  const int32_t depth = dib.BitCount();
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return;
  const int32_t w = std::min(Width, dib.Width());
  const int32_t h = std::min(Height, dib.Height());
  // Palette depths convert each colour once here and then only look up indices. Entries past the
  // DIB's colour count stay 0.
  uint8_t table[256] = {};
  if (depth <= 8) {
    const uint32_t count = std::min<uint32_t>(dib.ColorCount(), 256);
    for (uint32_t i = 0; i < count; ++i) {
      const RGBQUAD& e = dib.ColorTable[i];
      table[i] = Gray(e.rgbRed, e.rgbGreen, e.rgbBlue);
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = dib.RowAddress(y);
    uint8_t* out = data + int64_t{y} * pitch;
    for (int32_t x = 0; x < w; ++x) {
      if (depth <= 8) {
        out[x] = table[DibIndexAt(row, x, depth)];
      } else {
        // DIB pixels are stored blue, green, red, hence the reversed order in the call.
        const uint8_t* p = row + int64_t{x} * (depth / 8);
        out[x] = Gray(p[2], p[1], p[0]);
      }
    }
  }
}

// ---- TAlphaChannelEx ------------------------------------------------------------------------

bool TAlphaChannelEx::LoadAlphaFromDib32(const TDib& dib) {
  if (data == nullptr || !dib.HasBits() || dib.BitCount() != 32) return true;
  const int32_t w = std::min(Width, dib.Width());
  const int32_t h = std::min(Height, dib.Height());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = dib.RowAddress(y);
    uint8_t* out = data + int64_t{y} * pitch;
    for (int32_t x = 0; x < w; ++x) out[x] = row[int64_t{x} * 4 + 3];
  }
  return true;
}

bool TAlphaChannelEx::LoadFromDib(const TDib& dib, bool useAlpha) {
  if (!useAlpha) return CreateFromDib(dib);
  if (!Create(dib.Width(), dib.Height())) return false;
  return LoadAlphaFromDib32(dib);
}

namespace {

// The coverage table of the identity rule at a level: the value itself at 255.
void LevelTable(uint8_t* table, int32_t level) {
  // Levels above 255 count as 255. Both callers return early for a level of 0 or less, so the cast
  // to unsigned never sees a negative value.
  for (uint32_t i = 0; i < 256; ++i) {
    table[i] = static_cast<uint8_t>(level >= 255 ? i : MulDiv255(i, static_cast<uint32_t>(level)));
  }
}

// The channel rectangle at (x, y) cut to the target's clip: x, y and rect adjusted.
bool ClipWhole(const TArgbImage& target, const TAlphaChannel& channel, int32_t* x, int32_t* y,
               TRect* rect) {
  *rect = TRect{0, 0, channel.Width, channel.Height};
  const TRect clip = target.Clip;
  // With x = -10, a channel 50 wide and a clip from 0 to 800, left is 0 and right is 40, so rect
  // covers columns 10 to 50 and x becomes 0.
  const int64_t left = std::max<int64_t>(*x, clip.left);
  const int64_t top = std::max<int64_t>(*y, clip.top);
  const int64_t right = std::min<int64_t>(int64_t{*x} + channel.Width, clip.right);
  const int64_t bottom = std::min<int64_t>(int64_t{*y} + channel.Height, clip.bottom);
  if (right <= left || bottom <= top) return false;
  *rect = TRect{static_cast<int32_t>(left - *x), static_cast<int32_t>(top - *y),
                static_cast<int32_t>(right - *x), static_cast<int32_t>(bottom - *y)};
  *x = static_cast<int32_t>(left);
  *y = static_cast<int32_t>(top);
  return true;
}

}  // namespace

void DrawThroughChannel(TArgbImage& target, int32_t x, int32_t y, uint32_t colour,
                        const TAlphaChannel& channel, const TRect& rect, const uint8_t* coverage) {
  if (channel.IsEmpty() || !target.HasPixels()) return;
  // The rectangle inside the channel, then placed at (x, y) and cut to the target.
  const int64_t left = std::max<int64_t>(rect.left, 0);
  const int64_t top = std::max<int64_t>(rect.top, 0);
  const int64_t right = std::min<int64_t>(rect.right, channel.Width);
  const int64_t bottom = std::min<int64_t>(rect.bottom, channel.Height);
  if (right <= left || bottom <= top) return;
  // Channel column c lies at x + c - rect.left, row r at y + r - rect.top.
  const int64_t ox = int64_t{x} - rect.left;
  const int64_t oy = int64_t{y} - rect.top;
  const TRect bounds{0, 0, target.Width, target.Height};
  TRect clip{};
  // The clip is cut to the image bounds as well, so a clip larger than the image cannot lead to
  // writes outside its pixels.
  if (!IntersectRect(&clip, target.Clip, bounds)) return;
  // For x = 100 and rect.left = 20, ox is 80: column 20 lands on pixel 100, and the loop finds the
  // column again as tx - ox. Clipping on the left therefore never shifts the picture.
  const int64_t x0 = std::max<int64_t>(ox + left, clip.left);
  const int64_t y0 = std::max<int64_t>(oy + top, clip.top);
  const int64_t x1 = std::min<int64_t>(ox + right, clip.right);
  const int64_t y1 = std::min<int64_t>(oy + bottom, clip.bottom);
  for (int64_t ty = y0; ty < y1; ++ty) {
    const uint8_t* source = channel.data + (ty - oy) * channel.pitch;
    uint32_t* pixel = target.PixelAddress(static_cast<int32_t>(x0), static_cast<int32_t>(ty));
    for (int64_t tx = x0; tx < x1; ++tx, ++pixel) {
      *pixel = PixelOverAlpha(*pixel, colour, coverage[source[tx - ox]]);
    }
  }
}

void TAlphaChannelEx::DrawColor(TArgbImage& target, int32_t x, int32_t y, uint32_t colour,
                                const TRect& rect, int32_t level) {
  if (level <= 0) return;
  uint8_t table[256];
  LevelTable(table, level);
  DrawThroughChannel(target, x, y, colour, *this, rect, table);
}

void TAlphaChannelEx::DrawColorClipped(TArgbImage& target, int32_t x, int32_t y, uint32_t colour,
                                       int32_t level) {
  TRect rect{};
  if (IsEmpty() || !ClipWhole(target, *this, &x, &y, &rect)) return;
  DrawColor(target, x, y, colour, rect, level);
}

// ---- TAlphaMask -----------------------------------------------------------------------------

void TAlphaMask::BuildTable(int32_t p) {
  // Type 0 maps each value to itself. Type 1 is a falling ramp, p - i * step clamped to a byte: p
  // = 300 and step = 4 give 255 at entry 0, 220 at entry 20 and 0 from entry 75 on. Type 2 is its
  // complement, 35 at entry 20.
  if (type == 0) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  } else if (type == 1 || type == 2) {
    // 64 bits, because subtracting a large step 256 times could overflow 32.
    int64_t value = p;
    for (int i = 0; i < 256; ++i) {
      const auto clamped = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
      table[i] = type == 1 ? clamped : static_cast<uint8_t>(255 - clamped);
      value -= step;
    }
  }
  // Opacity is applied last, after the complement of type 2, so it weakens the finished ramp.
  if (opacity < 255) {
    const auto level = static_cast<uint32_t>(std::max(opacity, 0));
    for (uint8_t& entry : table) entry = static_cast<uint8_t>(MulDiv255(entry, level));
  }
}

// The table depends on type, so it has to be rebuilt whenever that changes; an unchanged value
// skips the work.
void TAlphaMask::SetType(int32_t value) {
  if (value == type) return;
  type = value;
  BuildTable(position);
}

void TAlphaMask::SetStep(int32_t value) {
  if (value == step) return;
  step = value;
  BuildTable(position);
}

void TAlphaMask::SetRange(int32_t value) {
  if (value == range) return;
  range = value;
  BuildTable(position);
}

void TAlphaMask::Draw(TArgbImage& target, int32_t x, int32_t y, uint32_t colour,
                      const TRect& rect, int32_t level) {
  if (channel == nullptr || level <= 0) return;
  if (type != 0) {
    // The level is remembered in opacity, so repeated draws at one level reuse the table, and
    // later setter calls rebuild it with that same level.
    if (level != opacity) {
      opacity = level;
      BuildTable(position);
    }
    DrawThroughChannel(target, x, y, colour, *channel, rect, table);
    return;
  }
  // Type 0 uses a local table and leaves the stored table and opacity untouched.
  uint8_t levels[256];
  LevelTable(levels, level);
  DrawThroughChannel(target, x, y, colour, *channel, rect, levels);
}

void TAlphaMask::DrawClipped(TArgbImage& target, int32_t x, int32_t y, uint32_t colour,
                             int32_t level) {
  TRect rect{};
  if (channel == nullptr || channel->IsEmpty() || !ClipWhole(target, *channel, &x, &y, &rect)) {
    return;
  }
  Draw(target, x, y, colour, rect, level);
}
