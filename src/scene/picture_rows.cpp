#include "scene/picture_rows.h"

#include <cstring>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/simd_model.h"
#include "graphics/sprite.h"

const TSurfaceSprite* AsImageSprite(const TDisplayObject* object) {
  if (object == nullptr) return nullptr;
  if (object->GetKind() != KindImage && object->GetKind() != KindAnimScript) return nullptr;
  return dynamic_cast<const TSurfaceSprite*>(object);
}

const uint32_t* PicturePixelAt(const TSurfaceSprite& picture, int32_t x, int32_t y) {
  const TRect src = picture.GetSrcRect();
  return picture.GetImageConst()->PixelAddress(src.left + x - picture.X, src.top + y - picture.Y);
}

void CopyPictureRun(uint32_t* d, const uint32_t* s, int32_t n) {
  if (n <= 0) return;
  if (gUseMmx != 0) {
    SimdRows().CopyOpaque(d, s, n);
  } else {
    std::memmove(d, s, static_cast<size_t>(n) * sizeof(uint32_t));
  }
}

uint32_t CopyPictureSetBits() { return gUseMmx != 0 ? 0xFF000000u : 0u; }
