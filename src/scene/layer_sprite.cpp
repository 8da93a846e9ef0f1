/*
 * Holds the state of scene layers and background parts: the picture, its placement, opacity, blend
 * type and flag, with the drawing, loading, comparing and saving of that state. A state owns its
 * picture through a raw pointer, and ReleaseSprite lets it go by marking its area, giving its
 * image back to the host and deleting it. gDwarfSprite adds a running effect that takes over the
 * drawing, and gBgSprite a Back state that may share the front's picture, so both override the
 * release. Images, warnings and masks go through the installed TGraphicHost, whose defaults serve
 * until another is installed. Saved pictures are written as a code followed by the data of their
 * class.
 */
#include "scene/layer_sprite.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "base/archive.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/thread_host.h"
#include "graphics/sprite.h"
#include "scene/graphic_host.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The default host

TGraphicHost gDefaultGraphicHost;
// Null stands for the default host; Installed makes the choice on each call.
TGraphicHost* gInstalledGraphicHost = nullptr;

TGraphicHost& Host() { return *TGraphicHost::Installed(); }

TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sprite references

std::array<TSpriteRefClass, 4> gSpriteRefClasses{};

// The code an object is saved with.
uint8_t SpriteRefCodeOf(TDisplayObject* object) {
  // SpriteRefNone also covers pictures that cannot be saved this way: an image that is not a
  // SprObjEx, or a kind whose class is not registered.
  if (object == nullptr) return SpriteRefNone;
  if (object->GetKind() == KindImage) {
    return dynamic_cast<SprObjEx*>(object) != nullptr ? SpriteRefImage : SpriteRefNone;
  }
  for (uint8_t code = SpriteRefAnimScript; code <= SpriteRefSpd; ++code) {
    const TSpriteRefClass& cls = gSpriteRefClasses[code];
    if (cls.Create != nullptr && cls.Kind == object->GetKind()) return code;
  }
  return SpriteRefNone;
}

// An existing object is read or written in place. A new one is made only when loading, since a
// null object is stored as SpriteRefNone, and it is handed over only after it was read completely,
// so an exception deletes it and leaves *object unchanged.
void SerializeImageSprite(TArchive* archive, TDisplayObject** object) {
  SprObjEx* sprite = nullptr;
  if (*object != nullptr) {
    sprite = dynamic_cast<SprObjEx*>(*object);
    if (sprite == nullptr) ThrowError(ErrExchangeCode);
    sprite->Serialize(archive);
    return;
  }
  auto created = std::make_unique<SprObjEx>();
  created->Serialize(archive);
  *object = created.release();
}

void SerializeRegisteredSprite(TArchive* archive, uint8_t code, TDisplayObject** object) {
  const TSpriteRefClass& cls = gSpriteRefClasses[code];
  // Reached when the archive holds a picture of a class that nobody registered, which cannot be
  // skipped because the length of its data is not known here.
  if (cls.Create == nullptr || cls.Serialize == nullptr) ThrowError(ErrExchangeCode);
  if (*object != nullptr) {
    // The data that follows belongs to the class of the code, so an object of another kind must
    // not read it.
    if ((*object)->GetKind() != cls.Kind) ThrowError(ErrExchangeCode);
    cls.Serialize(archive, *object);
    return;
  }
  std::unique_ptr<TDisplayObject> created = cls.Create();
  if (created == nullptr) ThrowError(ErrExchangeCode);
  cls.Serialize(archive, created.get());
  *object = created.release();
}

// The full sprite-reference form, installed for every saved object that holds a sprite.
class LayerSpriteRefArchiver final : public TSpriteRefArchiver {
 public:
  LayerSpriteRefArchiver() { gSpriteRefArchiver = this; }
  void SerializeSpriteRef(TArchive* archive, const char* key, TDisplayObject** object) override {
    ::SerializeSpriteRef(archive, key, object);
  }
};

// Its constructor installs the archiver during static initialization, so no explicit set-up call
// is needed.
LayerSpriteRefArchiver gLayerSpriteRefs;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TGraphicHost defaults

std::unique_ptr<TDisplayObject> TGraphicHost::LoadGraphic(const std::string& name) {
  // Without an image source, or for an image it cannot supply, the result is null, which Load
  // reports as a warning. The image acquired here is given back by ReleaseImageObject.
  TImageSource* source = GetImageSource();
  if (source == nullptr) return nullptr;
  TArgbImage* image = source->AcquireImage(name);
  if (image == nullptr) return nullptr;
  auto sprite = std::make_unique<SprObjEx>();
  sprite->SetImage(image);
  return sprite;
}

// The counterpart of AcquireImage in LoadGraphic. It gives back the image only; the object itself
// is deleted by DestroyObject.
void TGraphicHost::ReleaseImageObject(TDisplayObject* object) {
  if (!IsImageObject(object)) return;
  TImageSource* source = GetImageSource();
  TArgbImage* image = object->GetImageView()->GetImage();
  if (source != nullptr && image != nullptr) source->ReleaseImage(image);
}

void TGraphicHost::ScriptWarning(int32_t, const std::string&) {}

void TGraphicHost::SetIdleRender(bool) {}

void TGraphicHost::ResetInput() {}

void TGraphicHost::ReleaseMask(TAlphaChannel*) {}

// The default stores Enable as 0 and no name. On loading, an enabled mask still has its name read,
// which keeps the archive in step, but the mask stays null and the name is reported as an image
// that could not be opened.
void TGraphicHost::SerializeMaskRef(TArchive* archive, TAlphaChannel** mask) {
  TArchiveSection section(archive, "AlphaChBank");
  uint8_t enable = 0;
  archive->SerializeUInt8("Enable", &enable);
  if (archive->IsStoring()) return;
  *mask = nullptr;
  if (enable != 1) return;
  std::string name;
  archive->SerializeString("Name", &name);
  ScriptWarning(WarnImageOpen, name);
}

void TGraphicHost::StepAnimations(uint32_t) {}

bool TGraphicHost::AnimationsIdleAt(uint32_t) { return true; }

TGraphicHost* TGraphicHost::Installed() {
  return gInstalledGraphicHost != nullptr ? gInstalledGraphicHost : &gDefaultGraphicHost;
}

// Null brings the default host back. The result may be null as well, and passing it to Install
// later restores the earlier state either way.
TGraphicHost* TGraphicHost::Install(TGraphicHost* host) {
  TGraphicHost* previous = gInstalledGraphicHost;
  gInstalledGraphicHost = host;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// Opacity

int32_t LayerDrawOpacity(int32_t blend, int32_t alpha) {
  const uint64_t b = static_cast<uint64_t>(ClampLevel(blend));
  const uint64_t a = static_cast<uint64_t>(ClampLevel(alpha));
  if (a == 255) return static_cast<int32_t>(b);
  // Gives b x a / 255 rounded down, without a division, since 0x01010101 is 2^32 / 255 rounded
  // down. The added 0x10000 makes up for that rounding: 255 and 128 give exactly 128, where the
  // product alone would fall just short and yield 127. 128 and 128 give 64.
  return static_cast<int32_t>((b * a * 0x01010101u + 0x10000u) >> 32);
}

// ---------------------------------------------------------------------------------------------
// gSpriteState

gSpriteState::~gSpriteState() { gSpriteState::ReleaseSprite(); }

// Overwrites the pointer without releasing the old picture, so the caller releases it first, as
// Load does.
void gSpriteState::SetSpriteObject(TDisplayObject* object) { SpriteObject = object; }

bool gSpriteState::IsModified() const {
  // Saves ask this of every layer and background part, so the fields are tested together: a
  // field that differs from its reset value leaves a bit set. 1.0f has one bit pattern, and a
  // zoom equals 1.0f only when it has that pattern (NaN and every other value differ in bits).
  constexpr uint32_t kOneBits = 0x3F800000u;
  const auto bits = [](int32_t v) { return static_cast<uint32_t>(v); };
  // Each term is 0 at its reset value: Depth 5 on layer 5 gives 0, Blend 254 gives 1. Name, Color,
  // W and H are not among the terms, so a change to them alone does not count as modified.
  const uint32_t differs = static_cast<uint32_t>(!Visible) | bits(Depth ^ No) | bits(X) | bits(Y) |
                           (std::bit_cast<uint32_t>(ZoomX) ^ kOneBits) |
                           (std::bit_cast<uint32_t>(ZoomY) ^ kOneBits) | bits(Flag) |
                           bits(Blend ^ 255) | bits(BlendType);
  return differs != 0 || SpriteObject != nullptr;
}

void gSpriteState::SetNo(int32_t no) { No = no; }

void gSpriteState::Clear() { ReleaseSprite(); }

void gSpriteState::Reset() {
  ReleaseSprite();
  // The number survives a reset and supplies the default depth, so SetNo has to come before Reset
  // for the depth to follow it.
  Depth = No;
  Visible = true;
  Name.clear();
  Color = 0;
  W = 0;
  H = 0;
  ZoomX = 1.0f;
  ZoomY = 1.0f;
  Flag = 0;
  X = 0;
  Y = 0;
  BlendType = 0;
  Blend = 255;
}

void gSpriteState::Draw(TDisplayGroup::TLayer* list, int32_t alpha) {
  if (SpriteObject == nullptr || !Visible || list == nullptr) return;
  if (TSubBlendObject* sub = AsSubBlend(SpriteObject)) {
    // Recomputed from the untouched Blend field at every draw, so repeated draws do not darken the
    // picture further. Blend 128 drawn at alpha 128 gives 64.
    sub->SetBlend(LayerDrawOpacity(Blend, alpha));
  }
  list->push_back(SpriteObject);
}

// The new picture is fetched before the old one is released, and the old one goes even when the
// fetch fails, which leaves the layer empty. In that case Flag is already the new one while X and
// Y keep their old values. Name is not set here.
void gSpriteState::Load(const std::string& name, int32_t x, int32_t y, int32_t flag) {
  Flag = flag;
  std::unique_ptr<TDisplayObject> loaded = Host().LoadGraphic(name);
  if (loaded != nullptr) {
    loaded->SetPosAligned(x, y);
    X = x;
    Y = y;
    if (TSubBlendObject* sub = AsSubBlend(loaded.get())) {
      // A fresh picture knows nothing of the layer, so the blend type and opacity set earlier,
      // possibly while the layer was empty, are passed on to it.
      sub->SetBlendMode(BlendType);
      sub->SetBlend(Blend);
    }
  } else {
    Host().ScriptWarning(WarnSprImage, name);
  }
  ReleaseSprite();
  if (loaded != nullptr) loaded->Invalidate();
  SetSpriteObject(loaded.release());
}

void gSpriteState::DestroyObject(TDisplayObject* object) {
  if (object == nullptr) return;
  // Must come before the delete, because the image is reached through the object.
  Host().ReleaseImageObject(object);
  delete object;
}

void gSpriteState::ReleaseSprite() {
  if (SpriteObject == nullptr) return;
  TDisplayObject* object = SpriteObject;
  // Cleared before the object is destroyed, so that nothing running in between can reach or
  // release it again through this state.
  SpriteObject = nullptr;
  object->Invalidate();
  DestroyObject(object);
}

void gSpriteState::InvalidateSprite() {
  if (SpriteObject != nullptr) SpriteObject->Invalidate();
}

// The order of the calls is the layout of the section and is shared by saving and loading.
// withObject is false for a Back state whose picture is the front's, so that picture is written
// once.
void gSpriteState::Serialize(TArchive* archive, bool withObject) {
  TArchiveSection section(archive, "gSpriteState");
  archive->SerializeIntAsInt16("No", &No);
  archive->SerializeFlags("Visible", &Visible);
  archive->SerializeIntAsInt16("Depth", &Depth);
  archive->SerializeColor("Color", &Color);
  archive->SerializeIntAsInt16("W", &W);
  archive->SerializeIntAsInt16("H", &H);
  archive->SerializeFloat("ZoomX", &ZoomX);
  archive->SerializeFloat("ZoomY", &ZoomY);
  archive->SerializeCompactInt("Flag", &Flag);
  archive->SerializeIntAsInt16("X", &X);
  archive->SerializeIntAsInt16("Y", &Y);
  archive->SerializeInt32("BlendType", &BlendType);
  archive->SerializeIntAsInt16("Blend", &Blend);
  if (withObject) SerializeSpriteRef(archive, "SprObj", &SpriteObject);
  if (archive->IsLoading()) {
    // The stored 16 bits can hold levels outside 0..255, so the range that SetBlend keeps is
    // restored here.
    Blend = ClampLevel(Blend);
    if (Visible) InvalidateSprite();
  }
}

// The type is kept even without a picture; Load applies it to the next one.
void gSpriteState::SetBlendType(int32_t type) {
  BlendType = type;
  if (TSubBlendObject* sub = AsSubBlend(SpriteObject)) {
    sub->SetBlendMode(type);
    sub->Invalidate();
  }
}

void gSpriteState::SetBlend(int32_t blend) {
  // Clamped on entry, so a level of 300 is kept as 255 and -5 as 0.
  Blend = ClampLevel(blend);
  if (TSubBlendObject* sub = AsSubBlend(SpriteObject)) {
    sub->SetBlend(Blend);
    sub->Invalidate();
  }
}

bool gSpriteState::MatchesPlacement(int32_t x, int32_t y, float zoomX, float zoomY,
                                    int32_t flag) const {
  // The zooms are compared exactly: the match is meant for a command repeated with the same
  // values, and a nearly equal zoom counts as different.
  return X == x && Y == y && ZoomX == zoomX && ZoomY == zoomY && Flag == flag;
}

bool gSpriteState::MatchesBlend(int32_t blend, int32_t flag) const {
  return Blend == blend && Flag == flag;
}

bool gSpriteState::MatchesFill(uint32_t color, int32_t x, int32_t y, float zoomX, float zoomY,
                               int32_t flag) const {
  // A fill is told from a loaded image by its empty name, so an image of the same placement does
  // not match.
  return SpriteObject != nullptr && Name.empty() && Color == color &&
         MatchesPlacement(x, y, zoomX, zoomY, flag);
}

bool gSpriteState::MatchesImage(const std::string& name, int32_t x, int32_t y,
                                int32_t flag) const {
  // Names match regardless of case, and an empty layer never matches. The zoom is not compared.
  return SpriteObject != nullptr && CompareStringsNoCase(Name.c_str(), name.c_str()) == 0 &&
         X == x && Y == y && Flag == flag;
}

// Copies the pointer, not the picture, so both states then refer to one object. Name, Color, size
// and zoom keep their values here.
void gSpriteState::CopyPlacement(const gSpriteState& other) {
  SpriteObject = other.SpriteObject;
  No = other.No;
  Depth = other.Depth;
  Visible = other.Visible;
  Flag = other.Flag;
  X = other.X;
  Y = other.Y;
  BlendType = other.BlendType;
  Blend = other.Blend;
}

// ---------------------------------------------------------------------------------------------
// gDwarfSprite

gDwarfSprite::~gDwarfSprite() { gDwarfSprite::ReleaseSprite(); }

bool gDwarfSprite::IsModified() const { return gSpriteState::IsModified() || EStyle != 0; }

void gDwarfSprite::Reset() {
  EStyle = 0;
  gSpriteState::Reset();
}

void gDwarfSprite::Draw(TDisplayGroup::TLayer* list, int32_t alpha) {
  // With an effect running, the layer's own opacity and visibility are not applied here; the
  // effect deals with them, as GrLayerJob::Draw does with Visible.
  if (RunningEffect == nullptr) {
    gSpriteState::Draw(list, alpha);
    return;
  }
  if (list != nullptr) RunningEffect->DrawLayer(*list, ClampLevel(alpha));
}

void gDwarfSprite::ReleaseSprite() {
  if (RunningEffect != nullptr) {
    // The effect ends while the picture still exists, because finishing may write to it, as
    // GrZomeDwarf::Finish does when it sets the final position.
    RunningEffect->FinishEffect();
    RunningEffect = nullptr;
  }
  gSpriteState::ReleaseSprite();
}

// The running effect is not part of the section; a loaded layer job attaches itself again through
// BindLoaded.
void gDwarfSprite::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "gDwarfSprite");
  gSpriteState::Serialize(archive, true);
  archive->SerializeIntAsInt16("EStyle", &EStyle);
}

// ---------------------------------------------------------------------------------------------
// gSprite

bool gSprite::IsModified() const { return gDwarfSprite::IsModified() || Connect != 0; }

// The binding is reset here as well, as IsModified counts a nonzero Connect.
void gSprite::Reset() {
  gDwarfSprite::Reset();
  Connect = 0;
}

void gSprite::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "gSprite");
  gDwarfSprite::Serialize(archive);
  archive->SerializeInt16("Connect", &Connect);
}

// ---------------------------------------------------------------------------------------------
// gBgSprite

gBgSprite::~gBgSprite() { gBgSprite::ReleaseSprite(); }

// Front and back share the one object from here on, until SetBackSprite gives the back its own.
void gBgSprite::SetSpriteObject(TDisplayObject* object) {
  SpriteObject = object;
  Back.SpriteObject = object;
}

void gBgSprite::SetNo(int32_t no) {
  No = no;
  Back.SetNo(no);
}

void gBgSprite::Clear() {
  // Releasing the front first detaches a shared picture from Back, so Back.Clear deletes only a
  // picture of its own.
  ReleaseSprite();
  Back.Clear();
}

void gBgSprite::Reset() {
  gSpriteState::Reset();
  Back.Reset();
}

void gBgSprite::ReleaseSprite() {
  // The front owns a shared picture, so Back just forgets it and it is deleted once. A separate
  // back picture stays where it is.
  if (Back.SpriteObject == SpriteObject) Back.SpriteObject = nullptr;
  gSpriteState::ReleaseSprite();
}

bool gBgSprite::IsAnyModified() const { return IsModified() || Back.IsModified(); }

void gBgSprite::SetBackSprite(TDisplayObject* object) {
  TDisplayObject* old = Back.SpriteObject;
  // The old back picture is destroyed only if it belongs to the back alone: not the front's, and
  // not the object being set again.
  if (old != nullptr && old != object && old != SpriteObject) DestroyObject(old);
  Back.SpriteObject = object;
}

void gBgSprite::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "gBgSprite");
  // Despite its key, the stored flag is true when the two pictures differ, and only then does the
  // back's section contain a picture.
  bool separate = Back.SpriteObject != SpriteObject;
  archive->SerializeFlags("SameSprObj", &separate);
  if (archive->IsLoading() && Back.SpriteObject == SpriteObject) {
    // A shared object must not be loaded twice into one object.
    Back.SpriteObject = nullptr;
  }
  gSpriteState::Serialize(archive, true);
  Back.Serialize(archive, separate);
  // Shares the front's loaded picture again and destroys a separate one the back still held from
  // before.
  if (archive->IsLoading() && !separate) SetBackSprite(SpriteObject);
}

// ---------------------------------------------------------------------------------------------
// Sprite references

void RegisterSpriteRefClass(uint8_t code, const TSpriteRefClass& cls) {
  // Images have their own path, so only these two codes can be registered. A class without Create
  // empties its slot, which makes the code unknown again.
  if (code != SpriteRefAnimScript && code != SpriteRefSpd) return;
  gSpriteRefClasses[code] = cls.Create != nullptr ? cls : TSpriteRefClass{};
}

void SerializeSpriteRef(TArchive* archive, const char* key, TDisplayObject** object) {
  TArchiveSection section(archive, key);
  uint8_t code = SpriteRefNone;
  // When loading, the code comes from the archive instead and decides which reader follows. After
  // SpriteRefNone there is no further data, and loading leaves *object as it was.
  if (archive->IsStoring()) code = SpriteRefCodeOf(*object);
  archive->SerializeUInt8("Code", &code);
  if (code == SpriteRefImage) {
    SerializeImageSprite(archive, object);
  } else if (code == SpriteRefAnimScript || code == SpriteRefSpd) {
    SerializeRegisteredSprite(archive, code, object);
  }
}
