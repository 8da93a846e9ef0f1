/*
 * Supplies the create and serialize functions that the sprite references use for SpdObjEx.
 */
#include "scene/spd_sprite_ref.h"

#include <memory>

#include "base/error.h"
#include "resources/spd_sprite.h"
#include "scene/layer_sprite.h"

namespace {

std::unique_ptr<TDisplayObject> CreateSpd() { return std::make_unique<SpdObjEx>(); }

void SerializeSpd(TArchive* archive, TDisplayObject* object) {
  auto* sprite = dynamic_cast<SpdObjEx*>(object);
  // A null object fails the cast too and ends here like one of another class.
  if (sprite == nullptr) ThrowError(ErrExchangeCode);
  sprite->Serialize(archive);
}

}  // namespace

void RegisterSpdSpriteRef() {
  RegisterSpriteRefClass(SpriteRefSpd, TSpriteRefClass{KindSpd, &CreateSpd, &SerializeSpd});
}
