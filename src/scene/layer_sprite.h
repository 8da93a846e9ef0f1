// Scene layers. A layer is the state of one place in the scene: which sprite object it shows (an
// image, an animation-script or a WSD sprite), where, how large, how blended and at which depth.
// The state is kept beside the sprite object; the object is saved in its own section and made
// again from it.
//
//   gSpriteState  the state and the sprite object it owns;
//   gDwarfSprite  a state that a transition or animation job can take over (it then draws the
//                 layer in the layer's place);
//   gSprite       a script layer of the scene, with its rule for following the message frames;
//   gBgSprite     a part of the composite background, with the picture shown now (front) and
//                 the one prepared for the next change (back), which may be one shared object.
//
// SerializeSpriteRef saves and makes again a sprite-object reference by the object's kind; this
// file installs it as the sprite-reference form every saved object uses (gSpriteRefArchiver).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/display_group.h"
#include "graphics/display_object.h"

class TArchive;

// What a layer needs of the job that currently draws it (a transition effect, or a layer
// animation), as long as the job runs.
class TLayerEffect {
 public:
  // Draws the layer in its place: appends what it shows to the depth list at the opacity
  // (0..255).
  virtual void DrawLayer(TDisplayGroup::TLayer& list, int32_t alpha) = 0;
  // Completes the job at once: the new picture goes into the layer, the old one is released and
  // the job forgets the layer (it clears the layer's RunningEffect).
  virtual void FinishEffect() = 0;

 protected:
  ~TLayerEffect() = default;
};

// The opacity a layer of opacity `blend` is drawn with under an outer opacity `alpha`: blend
// when alpha is 255, else blend x alpha / 255 rounded down (both taken within 0..255).
int32_t LayerDrawOpacity(int32_t blend, int32_t alpha);

class gSpriteState {
 public:
  gSpriteState() = default;
  // A state owns its sprite object, so it is not copied; CopyPlacement shares an object on
  // purpose.
  gSpriteState(const gSpriteState&) = delete;
  gSpriteState& operator=(const gSpriteState&) = delete;
  // Releases the sprite object like ReleaseSprite.
  virtual ~gSpriteState();

  // Stores the pointer (the state owns the object from now on); releases nothing.
  virtual void SetSpriteObject(TDisplayObject* object);
  // True when anything a script changes differs from the defaults of Reset, or an object is
  // held (Name, Color, W and H are not looked at).
  virtual bool IsModified() const;
  virtual void SetNo(int32_t no);
  // ReleaseSprite.
  virtual void Clear();
  // ReleaseSprite, then every field to its default (Depth = No).
  virtual void Reset();
  // Nothing without an object, when not visible, or for a missing list. Otherwise the object
  // gets the opacity LayerDrawOpacity(Blend, alpha) and is appended to the list.
  virtual void Draw(TDisplayGroup::TLayer* list, int32_t alpha);
  // Flag = flag; the object for the name comes from the host. When there is one it is placed by
  // (x, y) (alignment codes resolved against the screen), X and Y take x and y, and it gets the
  // layer's blend mode and opacity; when there is none, the warning WarnSprImage names the
  // image. Either way the old object is released and the new one (when any) is invalidated and
  // held. Name is left as it is.
  virtual void Load(const std::string& name, int32_t x, int32_t y, int32_t flag);
  // With an object: its area is invalidated, its bank resources handed back, the object
  // deleted.
  virtual void ReleaseSprite();
  // Asks the object, when there is one, to redraw its area.
  virtual void InvalidateSprite();
  // Section "gSpriteState": "No", "Visible" (flag byte), "Depth", "Color" (colour form), "W",
  // "H" (16 bits each but the colour), "ZoomX", "ZoomY" (floats), "Flag" (compact), "X", "Y"
  // (16 bits), "BlendType" (32 bits), "Blend" (16 bits); then, with withObject, "SprObj" through
  // SerializeSpriteRef. A loaded Blend is clamped to 0..255; afterwards a held object of a
  // visible layer is invalidated.
  virtual void Serialize(TArchive* archive, bool withObject);

  // Store the field; with an object, set its blend mode / opacity and invalidate it. The opacity
  // is clamped to 0..255.
  void SetBlendType(int32_t type);
  void SetBlend(int32_t blend);

  // The tests the script commands use to skip a command that would show the same thing again:
  // true when the named fields are equal. MatchesFill needs a held object with an empty Name
  // (a fill rectangle); MatchesImage a held object whose Name equals the name without regard to
  // case.
  bool MatchesPlacement(int32_t x, int32_t y, float zoomX, float zoomY, int32_t flag) const;
  bool MatchesBlend(int32_t blend, int32_t flag) const;
  bool MatchesFill(uint32_t color, int32_t x, int32_t y, float zoomX, float zoomY,
                   int32_t flag) const;
  bool MatchesImage(const std::string& name, int32_t x, int32_t y, int32_t flag) const;

  // Takes the other state's object pointer (without releasing the own one: the caller has
  // released or shares it), No, Depth, Visible, Flag, X, Y, BlendType and Blend; Name, Color,
  // size and zoom are kept.
  void CopyPlacement(const gSpriteState& other);

  TDisplayObject* GetSpriteObject() const { return SpriteObject; }

  int32_t No = -1;           // layer number
  int32_t Depth = -1;        // depth list the layer draws into
  bool Visible = true;
  std::string Name;          // image the layer was loaded from; empty for a fill rectangle
  uint32_t Color = 0;        // ARGB colour of a fill rectangle
  int32_t W = 0;             // size values kept for the scripts
  int32_t H = 0;
  float ZoomX = 1.0f;
  float ZoomY = 1.0f;
  int32_t Flag = 0;          // bits 0-2 steer the jobs that take the layer over
  int32_t X = 0;             // position as the script gave it (literal or alignment code)
  int32_t Y = 0;
  int32_t BlendType = 0;     // blend mode of the sprite object
  int32_t Blend = 255;       // opacity 0..255
  TDisplayObject* SpriteObject = nullptr;  // owned

 protected:
  // Hands an object's bank resources back and deletes it (null: nothing).
  static void DestroyObject(TDisplayObject* object);
};

class gDwarfSprite : public gSpriteState {
 public:
  gDwarfSprite() = default;
  // Finishes a running job and releases the object.
  ~gDwarfSprite() override;

  // The state's, or EStyle != 0.
  bool IsModified() const override;
  // EStyle = 0, then the state's Reset (which finishes a running job).
  void Reset() override;
  // While a job runs, the job draws the layer (a missing list draws nothing); else the state's
  // Draw.
  void Draw(TDisplayGroup::TLayer* list, int32_t alpha) override;
  // A running job is finished at once and forgotten; then the state's ReleaseSprite.
  void ReleaseSprite() override;
  using gSpriteState::Serialize;
  // Section "gDwarfSprite": the state's section with its object, then "EStyle" (16 bits). The
  // running job is not saved here: it saves its layer number and binds itself again.
  virtual void Serialize(TArchive* archive);

  int32_t EStyle = 0;                     // transition style id, 0 = none
  TLayerEffect* RunningEffect = nullptr;  // the job drawing this layer, not owned
};

class gSprite : public gDwarfSprite {
 public:
  // The dwarf sprite's, or Connect != 0.
  bool IsModified() const override;
  // EStyle = 0, the state's Reset, Connect = 0.
  void Reset() override;
  using gDwarfSprite::Serialize;
  // Section "gSprite": the "gDwarfSprite" section, then "Connect" (16 bits).
  void Serialize(TArchive* archive) override;

  // 0: an ordinary layer. Bits 8..15 bind the layer to message frame 0..7 (the lowest set bit
  // wins); otherwise bit 0 / bit 1 show it while the backlog is hidden / shown.
  uint16_t Connect = 0;
};

// A part of the composite background. The object pointers of the front (this state) and the
// back state may be one object, which is then owned once.
class gBgSprite : public gSpriteState {
 public:
  gBgSprite() = default;
  // Releases the shared object once and a separate back object.
  ~gBgSprite() override;

  // Front and back both show the object.
  void SetSpriteObject(TDisplayObject* object) override;
  // Both states get the number.
  void SetNo(int32_t no) override;
  // ReleaseSprite, then the back state's Clear.
  void Clear() override;
  // The front state's Reset, then the back's.
  void Reset() override;
  // When the back shows the front's object, the back forgets it; then the front releases it.
  void ReleaseSprite() override;
  // Front or back modified.
  virtual bool IsAnyModified() const;
  // A back object that is neither the new one nor the front's is handed back to its bank and
  // deleted; then the back shows the object.
  virtual void SetBackSprite(TDisplayObject* object);
  using gSpriteState::Serialize;
  // Section "gBgSprite": "SameSprObj" (flag byte, bit 0 set when the back object is another
  // object than the front's), the front state's section with its object, the back state's
  // section with its object only when that bit is set. Loaded with the bit clear, the back shows
  // the front's object.
  virtual void Serialize(TArchive* archive);

  gSpriteState Back;
};

// The codes of saved sprite-object references.
enum SpriteRefCode : uint8_t {
  SpriteRefNone = 0,
  SpriteRefImage = 1,       // SprObjEx (KindImage)
  SpriteRefAnimScript = 2,  // AnisObjEx (KindAnimScript)
  SpriteRefSpd = 3,         // SpdObjEx (KindSpd)
};

// How the saved sprite classes other than the image sprite are made and saved. The
// animation-script sprite (code 2) and the WSD sprite (code 3) register theirs.
struct TSpriteRefClass {
  DisplayKind Kind = KindImage;                   // objects of this kind are saved with the code
  std::unique_ptr<TDisplayObject> (*Create)() = nullptr;          // a new empty object
  void (*Serialize)(TArchive*, TDisplayObject*) = nullptr;        // its own section
};

// Registers (or, with Create null, removes) the class of code 2 or 3; other codes are ignored.
void RegisterSpriteRefClass(uint8_t code, const TSpriteRefClass& cls);

// Section named by the key: "Code" (one byte) and, for codes 1-3, the object's own section.
// Storing takes the code from the object's kind (1 for an SprObjEx, 2 and 3 for a registered
// class of the object's kind); any other object is written as 0. Loading with code 1-3 makes a
// new object of that class when none is held (the caller owns it) and loads its section into the
// object; other codes leave the pointer as it is. Damage (a held object of another class, a code
// whose class is not registered) throws TError ErrExchangeCode.
void SerializeSpriteRef(TArchive* archive, const char* key, TDisplayObject** object);
