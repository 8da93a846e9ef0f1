/*
 * Learns how the display lays out its pixels and converts the image's 32-bit rows into that
 * layout. Attaching a surface fills in the format fields, and the upload then picks its row
 * converter from the resulting PixelFormatCode, so the layout must be analysed before the first
 * upload.
 */
#include "graphics/surface_image.h"

#include <bit>

#include "graphics/kernels.h"
#include "platform/display.h"

namespace {

// Example: mask 0xF800 gives shift 11, field 31, scale 255 / 31 = 8 and deficit 8 - 5 = 3. An
// empty mask gives 0, 0 and 8; it is tested first because shifting a 32-bit value by 32 is
// undefined.
void AnalyseMask(uint32_t mask, int32_t* shift, int32_t* scale, int32_t* deficit) {
  *shift = mask == 0 ? 0 : std::countr_zero(mask);
  const uint32_t field = mask == 0 ? 0 : mask >> *shift;
  *scale = field == 0 ? 0 : static_cast<int32_t>(255 / field);
  *deficit = 8 - std::popcount(mask);
}

}  // namespace

bool TSurfaceImage::CreateBlack(TSize size) { return CreateFilled(size.cx, size.cy, 0xFF000000u); }

bool TSurfaceImage::AnalysePixelFormat(platform::Display* surface) {
  platform::DisplayPixelFormat format;
  if (surface == nullptr || !surface->GetPixelFormat(&format)) return false;
  Depth = format.depth;
  RedMask = format.redMask;
  GreenMask = format.greenMask;
  BlueMask = format.blueMask;
  if (Depth > 8) {
    AnalyseMask(RedMask, &RedShift, &RedScale, &RedDeficit);
    AnalyseMask(GreenMask, &GreenShift, &GreenScale, &GreenDeficit);
    AnalyseMask(BlueMask, &BlueShift, &BlueScale, &BlueDeficit);
  }
  PixelFormatCode = PixelFormatFromMasks(Depth, RedMask, GreenMask, BlueMask);
  return true;
}

bool TSurfaceImage::AttachSurface(platform::Display* surface) {
  // Stored even when the analysis fails, so a non-null Surface does not prove a usable format.
  Surface = surface;
  return AnalysePixelFormat(surface) && Depth > 8;
}

void TSurfaceImage::Upload(platform::Display* surface) {
  if (surface == nullptr || Pixels == nullptr) return;
  platform::LockedBuffer locked;
  platform::DisplayStatus status = surface->Lock(&locked);
  for (int32_t tries = 0; status == platform::DisplayStatus::StillDrawing && tries < kBusyRetries;
       ++tries) {
    status = surface->Lock(&locked);
  }
  if (status != platform::DisplayStatus::Ok) return;
  if (RowConverter convert = FindRowConverter(PixelFormatCode, gUseMmx != 0)) {
    const int32_t width = Width < locked.width ? Width : locked.width;
    const int32_t height = Height < locked.height ? Height : locked.height;
    convert(locked.bits, locked.pitch, Pixels, Stride, width, height);
  }
  // Reached without a converter too, since every successful lock must be released.
  surface->Unlock();
}
