#include "scene/picture_rows.h"

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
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

uint32_t CopyPictureSetBits() { return gUseMmx != 0 ? 0xFF000000u : 0u; }
