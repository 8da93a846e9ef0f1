#include "graphics/argb_image.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "graphics/dib.h"
#include "graphics/kernels.h"
#include "graphics/transparency.h"

int32_t gArgbImageCount = 0;

namespace {

inline uint32_t Channel(TArgbColor c, int shift) { return (c >> shift) & 0xFF; }


// One row's span of a triangle being filled: smallest and largest x seen on that row.
struct TSpan {
  int32_t min;
  int32_t max;
};

// Shared by all images; grows only and lives until process exit.
std::vector<TSpan>& SpanTable() {
  static std::vector<TSpan> table;
  return table;
}

// Walks the edge (xa, ya)-(xb, yb) with Bresenham's algorithm along its longer axis and widens the
// span of every visited row in [firstRow, lastRow].
void ScanTriangleEdge(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t firstRow,
                      int64_t lastRow, std::vector<TSpan>& spans) {
  auto visit = [&](int64_t x, int64_t row) {
    if (row < firstRow || row > lastRow) return;
    TSpan& s = spans[static_cast<size_t>(row)];
    // x fits in 32 bits: it always lies between the edge's two ends.
    s.min = std::min(s.min, static_cast<int32_t>(x));
    s.max = std::max(s.max, static_cast<int32_t>(x));
  };
  int64_t dx = xb > xa ? xb - xa : xa - xb;
  int64_t dy = yb > ya ? yb - ya : ya - yb;
  if (dy < dx) {
    if (xa > xb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    int64_t step = yb > ya ? 1 : -1;
    if (ya == yb && (ya < firstRow || ya > lastRow)) return;
    int64_t row = ya;
    int64_t e = dx >> 1;
    for (int64_t x = xa; x <= xb; ++x) {
      // The row only moves away once it has left the drawn range in its direction.
      if ((step > 0 && row > lastRow) || (step < 0 && row < firstRow)) return;
      visit(x, row);
      e -= dy;
      if (e < 0) {
        row += step;
        e += dx;
      }
    }
  } else {
    if (ya > yb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    int64_t step = xb > xa ? 1 : -1;
    int64_t x = xa;
    int64_t e = dy >> 1;
    for (int64_t row = ya; row <= yb && row <= lastRow; ++row) {
      visit(x, row);
      e -= dx;
      if (e < 0) {
        x += step;
        e += dy;
      }
    }
  }
}

}  // namespace

TArgbColor BlendOver(TArgbColor dst, TArgbColor src) {
  uint32_t da = dst >> 24;
  uint32_t sa = src >> 24;
  uint32_t out;
  if (da == 255) {
    out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      uint32_t c = Div255(Channel(dst, shift) * (255 - sa) + Channel(src, shift) * sa);
      out |= c << shift;
    }
  } else {
    // Div255 twice is the truncating division by 65025.
    uint32_t t = da * (255 - sa);
    out = Div255(sa * 255 + t) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
      uint32_t c = Div255(Div255(Channel(src, shift) * sa * 255 + Channel(dst, shift) * t));
      out |= c << shift;
    }
  }
  return out;
}

TArgbColor BlendPixelOver(TArgbColor dst, TArgbColor src) {
  uint32_t sa = src >> 24;
  if (sa == 0) return dst;
  if (sa == 255 || (dst >> 24) == 0) return src;
  return BlendOver(dst, src);
}

namespace {

std::atomic<uint64_t> gNextImageSerial{1};

}  // namespace

TArgbImage::TArgbImage() : serial_(gNextImageSerial.fetch_add(1, std::memory_order_relaxed)) {
  if (gArgbImageCount++ == 0) EnableMmx(true);
}

TArgbImage::~TArgbImage() {
  std::free(Pixels);
  Pixels = nullptr;
  --gArgbImageCount;
}

void TArgbImage::ResetClip() {
  Flags &= ~ArgbClipSet;
  if (Pixels) Clip = TRect{0, 0, Width, Height};
}

void TArgbImage::SetClip(const TRect& clip) {
  Flags |= ArgbClipSet;
  Clip = clip;
}

void TArgbImage::SetTag(int32_t tag) { Tag = tag; }

void TArgbImage::SetFlags(uint32_t flags) { Flags = flags; }

void TArgbImage::SetColorKeyed(bool on) {
  Flags = on ? (Flags | ArgbColorKeyed) : (Flags & ~ArgbColorKeyed);
}

void TArgbImage::SetAlphaChannel(bool on) {
  Flags = on ? (Flags | ArgbAlphaChannel) : (Flags & ~ArgbAlphaChannel);
}

bool TArgbImage::Create(int32_t width, int32_t height) {
  if (Pixels) return false;
  // Sizes come from picture files: refuse what the 32-bit stride and byte size cannot hold
  // rather than allocate a short buffer.
  if (width < 0 || height < 0) return false;
  int64_t stride = ((int64_t{width} * 32 + 31) >> 3) & ~int64_t{3};
  if (stride > MaxByteSize) return false;
  int64_t byteSize = stride * height;
  if (byteSize > MaxByteSize) return false;
  // An image of no pixels still gets a block of its own, so that it counts as created.
  void* block = std::malloc(byteSize > 0 ? static_cast<size_t>(byteSize) : 1);
  if (!block) return false;
  Pixels = static_cast<uint32_t*>(block);
  ++writes_;
  Width = width;
  Height = height;
  Stride = static_cast<int32_t>(stride);
  ByteSize = static_cast<int32_t>(byteSize);
  Flags = 0;
  ResetClip();
  return true;
}

bool TArgbImage::CreateCopy(const TArgbImage& source) {
  if (!Create(source.Width, source.Height)) return false;
  Copy(0, 0, source);
  return true;
}

bool TArgbImage::CreateFromDibKeyed(const TDib& dib, const TTransparency& options) {
  if (!Create(dib.Width(), dib.Height())) return false;
  if (ImportDib(dib, &options)) return true;
  FreePixels();
  return false;
}

bool TArgbImage::CreateFromDib(const TDib& dib) {
  if (!Create(dib.Width(), dib.Height())) return false;
  if (ImportDib(dib, nullptr)) return true;
  FreePixels();
  return false;
}

namespace {

// The DIB can be imported into an image of width x height: it has rows of that size and a depth
// the import converts.
bool CanImportDib(const TDib& dib, int32_t width, int32_t height) {
  const int32_t depth = dib.BitCount();
  return dib.HasBits() && dib.Width() == width && dib.Height() == height &&
         (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 24 || depth == 32);
}

uint32_t GrayLevel(uint32_t r, uint32_t g, uint32_t b) { return (77 * r + 150 * g + 29 * b) >> 8; }

}  // namespace

bool TArgbImage::ImportDib(const TDib& dib, const TTransparency* options) {
  if (!Pixels || !CanImportDib(dib, Width, Height)) return false;
  if (options != nullptr &&
      (options->TransFlag & (TransByColor | TransByIndex | TransCornerMask)) != 0) {
    SetColorKeyed(true);
  }
  if (dib.BitCount() == 32) SetAlphaChannel(true);
  ++writes_;
  return ConvertDibToArgb(dib, Pixels, Width, Height, Stride, 0, 0, options, true);
}

bool TArgbImage::ImportAlphaFromDib(const TDib& dib) {
  if (!Pixels || !CanImportDib(dib, Width, Height)) return false;
  const int32_t depth = dib.BitCount();
  uint32_t gray[256] = {};
  if (depth <= 8) {
    const uint32_t count = std::min<uint32_t>(dib.ColorCount(), 256);
    for (uint32_t i = 0; i < count; ++i) {
      const RGBQUAD& e = dib.ColorTable[i];
      gray[i] = GrayLevel(e.rgbRed, e.rgbGreen, e.rgbBlue);
    }
  }
  SetAlphaChannel(true);
  const int32_t step = depth / 8;
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* row = dib.RowAddress(y);
    uint32_t* out = PixelAddress(0, y);
    for (int32_t x = 0; x < Width; ++x) {
      const uint8_t* p = row + intptr_t{x} * step;
      uint32_t alpha;
      if (depth <= 8) {
        alpha = gray[DibIndexAt(row, x, depth)];
      } else if (depth == 24) {
        alpha = GrayLevel(p[2], p[1], p[0]);
      } else {
        alpha = p[2];
      }
      out[x] = (out[x] & 0x00FFFFFFu) | alpha << 24;
    }
  }
  return true;
}

bool TArgbImage::CreateFilled(int32_t width, int32_t height, TArgbColor colour) {
  if (!Create(width, height)) return false;
  Fill(colour);
  SetAlphaChannel((colour >> 24) < 255);
  return true;
}

bool TArgbImage::CreateFilledAlt(int32_t width, int32_t height, TArgbColor colour) {
  return CreateFilled(width, height, colour);
}

bool TArgbImage::CreateSize(int32_t width, int32_t height) { return Create(width, height); }

bool TArgbImage::CreateSizeAlt(int32_t width, int32_t height) {
  return CreateSize(width, height);
}

void TArgbImage::FreePixels() {
  std::free(Pixels);
  Pixels = nullptr;
  ++writes_;
}

bool TArgbImage::ClipToImage(TRect* rect) const {
  if (!Pixels) return false;
  return ClipRect(TRect{0, 0, Width, Height}, rect) && ClipRect(Clip, rect);
}

void TArgbImage::FillRect(const TRect& rect, TArgbColor colour) {
  TRect r = rect;
  if (!ClipToImage(&r)) return;
  const uint32_t low = colour & 0xFF;
  if (colour == low * 0x01010101u) {
    // Four equal bytes (clearing, above all) are a byte fill: one memset per row, or one for the
    // whole block when the rows are whole.
    auto* first = reinterpret_cast<uint8_t*>(PixelAddress(r.left, r.top));
    const size_t rowBytes = static_cast<size_t>(r.Width()) * 4;
    if (rowBytes == static_cast<size_t>(Stride)) {
      std::memset(first, static_cast<int>(low), rowBytes * static_cast<size_t>(r.Height()));
    } else {
      for (int32_t j = 0; j < r.Height(); ++j) {
        std::memset(first + static_cast<ptrdiff_t>(j) * Stride, static_cast<int>(low), rowBytes);
      }
    }
    return;
  }
  // Any other colour: the first row pixel by pixel, every further row a copy of it.
  TArgbColor* first = PixelAddress(r.left, r.top);
  FillRectRows(first, r.Width(), 1, Stride, colour);
  const size_t rowBytes = static_cast<size_t>(r.Width()) * 4;
  auto* bytes = reinterpret_cast<uint8_t*>(first);
  for (int32_t j = 1; j < r.Height(); ++j) {
    std::memcpy(bytes + static_cast<ptrdiff_t>(j) * Stride, first, rowBytes);
  }
}

void TArgbImage::Fill(TArgbColor colour) { FillRect(TRect{0, 0, Width, Height}, colour); }

std::unique_ptr<TArgbImage> TArgbImage::Clone() const {
  auto image = std::make_unique<TArgbImage>();
  if (!image->CreateCopy(*this)) return nullptr;
  return image;
}

bool TArgbImage::CopyRect(int32_t x, int32_t y, const TArgbImage& source,
                          const TRect& sourceRect) {
  if (!Pixels || !source.Pixels) return true;
  int64_t left = sourceRect.left;
  int64_t top = sourceRect.top;
  int64_t right = std::min<int64_t>(sourceRect.right, source.Width);
  int64_t bottom = std::min<int64_t>(sourceRect.bottom, source.Height);
  int64_t dx = x;
  int64_t dy = y;
  // Leave out what lies before the source's or this image's first column and row.
  int64_t cut = std::max({int64_t{0}, -left, -dx});
  left += cut;
  dx += cut;
  cut = std::max({int64_t{0}, -top, -dy});
  top += cut;
  dy += cut;
  int64_t width = std::min(right - left, Width - dx);
  int64_t height = std::min(bottom - top, Height - dy);
  if (width <= 0 || height <= 0) return true;
  const auto w = static_cast<int32_t>(width);
  const auto h = static_cast<int32_t>(height);
  const auto sx = static_cast<int32_t>(left);
  const auto sy = static_cast<int32_t>(top);
  const auto tx = static_cast<int32_t>(dx);
  const auto ty = static_cast<int32_t>(dy);
  if (&source == this && ty > sy) {
    // Moving a block down within one image: copy the rows bottom-up so that no source row is
    // overwritten before it is read.
    for (int32_t row = h - 1; row >= 0; --row) {
      CopyRectRows(PixelAddress(tx, ty + row), source.PixelAddress(sx, sy + row), w, 1, Stride,
                   source.Stride);
    }
    return true;
  }
  CopyRectRows(PixelAddress(tx, ty), source.PixelAddress(sx, sy), w, h, Stride, source.Stride);
  return true;
}

void TArgbImage::Copy(int32_t x, int32_t y, const TArgbImage& source) {
  CopyRect(x, y, source, TRect{0, 0, source.Width, source.Height});
}

void TArgbImage::BlendPixelUnchecked(int32_t x, int32_t y, TArgbColor colour) {
  uint32_t* p = PixelAddress(x, y);
  *p = BlendPixelOver(*p, colour);
}

void TArgbImage::BlendPixel(int32_t x, int32_t y, TArgbColor colour) {
  if (!Pixels || x < 0 || x >= Width || y < 0 || y >= Height) return;
  BlendPixelUnchecked(x, y, colour);
}

TArgbColor TArgbImage::GetPixel(int32_t x, int32_t y) const {
  if (!Pixels || x < 0 || x >= Width || y < 0 || y >= Height) return 0;
  return *PixelAddress(x, y);
}

namespace {

// Clips a line's ends [a, b] (either order) to [low, high) the way the lines do: the ends are
// ordered, raised to low and lowered to high - 1; false when fewer than two pixels remain.
bool ClipLineEnds(int64_t* a, int64_t* b, int64_t low, int64_t high) {
  if (*a > *b) std::swap(*a, *b);
  if (*a < low) *a = low;
  if (*b < low) *b = low;
  if (*b >= high) *b = high - 1;
  if (*a >= high) *a = high - 1;
  return *b - *a > 0;
}

// Draws count pixels starting at p, step apart (in pixels), with the line colour rule: alpha 0
// draws nothing, alpha 255 stores the colour, otherwise each pixel is composited over.
void DrawLinePixels(uint32_t* p, int32_t count, intptr_t step, TArgbColor colour) {
  uint32_t alpha = colour >> 24;
  if (alpha == 0) return;
  for (int32_t i = 0; i < count; ++i, p += step) {
    *p = alpha == 255 ? colour : BlendPixelOver(*p, colour);
  }
}

}  // namespace

void TArgbImage::DrawHLine(int32_t x1, int32_t x2, int32_t y, TArgbColor colour) {
  if (!Pixels || y < 0 || y >= Height) return;
  int64_t a = x1;
  int64_t b = x2;
  if (!ClipLineEnds(&a, &b, std::max(Clip.left, 0), std::min(Clip.right, Width))) return;
  DrawLinePixels(PixelAddress(static_cast<int32_t>(a), y), static_cast<int32_t>(b - a + 1), 1,
                 colour);
}

void TArgbImage::DrawVLine(int32_t x, int32_t y1, int32_t y2, TArgbColor colour) {
  if (!Pixels || x < 0 || x >= Width) return;
  int64_t a = y1;
  int64_t b = y2;
  if (!ClipLineEnds(&a, &b, std::max(Clip.top, 0), std::min(Clip.bottom, Height))) return;
  DrawLinePixels(PixelAddress(x, static_cast<int32_t>(a)), static_cast<int32_t>(b - a + 1),
                 Stride / 4, colour);
}

void TArgbImage::FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                           TArgbColor colour) {
  DrawVLine(left, top, bottom, colour);
  DrawVLine(right, top, bottom, colour);
  DrawHLine(left, right, top, colour);
  DrawHLine(left, right, bottom, colour);
}

void TArgbImage::BlendRect(const TRect& rect, TArgbColor colour) {
  TRect r = rect;
  if (!ClipToImage(&r)) return;
  BlendRectRows(PixelAddress(r.left, r.top), r.Width(), r.Height(), Stride, colour);
}

void TArgbImage::Blend(TArgbColor colour) { BlendRect(TRect{0, 0, Width, Height}, colour); }

void TArgbImage::AddRect(const TRect& rect, TArgbColor colour) {
  TRect r = rect;
  if (!ClipToImage(&r)) return;
  AddRectRows(PixelAddress(r.left, r.top), r.Width(), r.Height(), Stride, colour);
}

void TArgbImage::SubtractRect(const TRect& rect, TArgbColor colour) {
  TRect r = rect;
  if (!ClipToImage(&r)) return;
  SubtractRectRows(PixelAddress(r.left, r.top), r.Width(), r.Height(), Stride, colour);
}

void TArgbImage::AddRectAlt(const TRect& rect, TArgbColor colour) { AddRect(rect, colour); }

void TArgbImage::DrawCircle(int32_t cx, int32_t cy, int32_t r, TArgbColor colour) {
  if (!Pixels || r < 0) return;
  // A circle whose bounding box misses the image has no point to draw.
  if (int64_t{cx} + r < 0 || int64_t{cx} - r >= Width || int64_t{cy} + r < 0 ||
      int64_t{cy} - r >= Height) {
    return;
  }
  auto plot = [&](int64_t px, int64_t py) {
    if (px < 0 || px >= Width || py < 0 || py >= Height) return;
    BlendPixelUnchecked(static_cast<int32_t>(px), static_cast<int32_t>(py), colour);
  };
  int64_t x = r;
  int64_t y = 0;
  int64_t e = r;
  while (x >= y) {
    plot(cx + x, cy + y);
    plot(cx - x, cy + y);
    plot(cx + x, cy - y);
    plot(cx - x, cy - y);
    plot(cx + y, cy + x);
    plot(cx - y, cy + x);
    plot(cx + y, cy - x);
    plot(cx - y, cy - x);
    e = e + 1 - 2 * y;
    ++y;
    if (e < 0) {
      e = e + 2 * x - 2;
      --x;
    }
  }
}

void TArgbImage::FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                              int32_t y3, TArgbColor colour) {
  if (!Pixels) return;
  int64_t ymin = std::min({y1, y2, y3});
  int64_t ymax = std::max({y1, y2, y3});
  // Rows outside the image never receive a span, so only the visible rows are kept.
  int64_t first = std::max<int64_t>(ymin, 0);
  int64_t last = std::min<int64_t>(ymax, int64_t{Height} - 1);
  if (first > last) return;
  std::vector<TSpan>& spans = SpanTable();
  if (static_cast<size_t>(last) >= spans.size()) spans.resize(static_cast<size_t>(2 * last + 2));
  for (int64_t row = first; row <= last; ++row) {
    spans[static_cast<size_t>(row)] = TSpan{0x7FFF, -0x8000};
  }
  ScanTriangleEdge(x1, y1, x2, y2, first, last, spans);
  ScanTriangleEdge(x2, y2, x3, y3, first, last, spans);
  ScanTriangleEdge(x3, y3, x1, y1, first, last, spans);
  for (int64_t row = first; row <= last; ++row) {
    TSpan s = spans[static_cast<size_t>(row)];
    if (s.min < 0) {
      s.min = 0;
    } else if (s.max >= Width) {
      s.max = Width - 1;
    }
    if (s.max >= s.min) DrawHLine(s.min, s.max, static_cast<int32_t>(row), colour);
  }
}

void TArgbImage::ToneRect(const TRect& rect, TArgbColor tint) {
  TRect r = rect;
  if (!ClipToImage(&r)) return;
  uint32_t red[256];
  uint32_t green[256];
  uint32_t blue[256];
  uint32_t tr = Channel(tint, 16) + 1;
  uint32_t tg = Channel(tint, 8) + 1;
  uint32_t tb = Channel(tint, 0) + 1;
  for (uint32_t i = 0; i < 256; ++i) {
    red[i] = ((i * tr) >> 8) << 16;
    green[i] = ((i * tg) >> 8) << 8;
    blue[i] = (i * tb) >> 8;
  }
  for (int32_t row = r.top; row < r.bottom; ++row) {
    uint32_t* p = PixelAddress(r.left, row);
    for (int32_t i = 0; i < r.Width(); ++i) {
      uint32_t c = p[i];
      uint32_t g = (3 * Channel(c, 16) + 4 * Channel(c, 8) + Channel(c, 0)) >> 3;
      p[i] = (c & 0xFF000000u) | red[g] | green[g] | blue[g];
    }
  }
}

void TArgbImage::Tone(TArgbColor tint) { ToneRect(TRect{0, 0, Width, Height}, tint); }
