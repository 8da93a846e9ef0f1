// DIB bytes: an info block and a bits block from the input, taken on as a filter hands them over
// (Attach) and copied (CreateFromBits); then every pixel operation, the converters and the BMP and
// ARGB writers on what was accepted. Input: 16-bit length, info block, then the bits.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/stream.h"
#include "fuzz/fuzz_support.h"
#include "graphics/dib.h"

namespace {

HLOCAL BlockOf(const std::string& bytes) {
  HLOCAL block = LocalAlloc(static_cast<uint32_t>(bytes.size()));
  if (block != nullptr && !bytes.empty()) std::memcpy(LocalLock(block), bytes.data(), bytes.size());
  if (block != nullptr) LocalUnlock(block);
  return block;
}

void Exercise(TDib& dib) {
  const int32_t w = dib.Width() < 16 ? dib.Width() : 16;
  const int32_t h = dib.Height() < 16 ? dib.Height() : 16;
  for (int32_t y = -1; y <= h; ++y) {
    for (int32_t x = -1; x <= w; ++x) {
      const COLORREF c = dib.GetPixelRgb(x, y);
      dib.SetPixelRgb(x, y, c ^ 0x00102030);
      dib.SetPixelIndex(x, y, static_cast<uint8_t>(dib.GetPixelIndex(x, y) + 1));
    }
  }
  static uint32_t argb[32 * 32];
  static uint16_t argb4444[32 * 32];
  TTransparency keys;
  (void)dib.ConvertToArgb(argb, 32, 32, 32 * 4, 0, 0, nullptr);
  (void)dib.ConvertToArgb(argb, 32, 32, 32 * 4, 1, 1, &keys);
  (void)ConvertDibToArgb(dib, argb, 32, 32, 32 * 4, 0, 0, nullptr, true);
  (void)dib.ConvertToArgb4444(argb4444, 32, 32, 32 * 2, 0, 0);
  (void)dib.CreateGdiPalette();
  if (dib.ColorCount() != 0) {
    RGBQUAD entries[4] = {};
    (void)dib.SetColorTable(0, 4, entries);
  }
  // The writers only for pictures of a modest size: their output grows with the picture.
  if (int64_t{dib.Width()} * dib.Height() <= 1 << 16) {
    TMemoryStream bmp;
    (void)dib.SaveBmp(bmp);
    TMemoryStream argbFile;
    (void)dib.SaveArgb(argbFile, nullptr);
    (void)dib.SaveArgb(argbFile, &dib);
  }
  dib.FillBits(0x01020304);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const std::string info = in.Part(4096);
  const std::string bits = in.Rest();

  TDib attached;
  HLOCAL h = BlockOf(info);
  HLOCAL b = BlockOf(bits);
  if (h != nullptr && b != nullptr && attached.Attach(h, b)) {
    Exercise(attached);
  } else {
    if (h != nullptr) LocalFree(h);
    if (b != nullptr) LocalFree(b);
  }

  if (info.size() >= sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, info.data(), sizeof header);
    TDib copy;
    if (copy.CreateFromBits(header, bits.data(), static_cast<uint32_t>(bits.size()))) Exercise(copy);
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // Pictures made by the DIB itself: the info block and the bits of each depth.
  std::vector<std::string> seeds;
  const int32_t depths[] = {1, 2, 4, 8, 16, 24, 32};
  for (int32_t depth : depths) {
    TDib dib;
    if (!dib.Create(5, 3, depth)) continue;
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 5; ++x) dib.SetPixelRgb(x, y, static_cast<COLORREF>(x * 40 + y * 7));
    }
    const std::string info(reinterpret_cast<const char*>(dib.Header),
                           static_cast<size_t>(dib.HeaderSize));
    const std::string rows(reinterpret_cast<const char*>(dib.FirstRow()), dib.RowBytes());
    seeds.push_back(fuzz::InputWriter().Part(info).Raw(rows).Bytes());
  }
  return seeds;
}
