// The scene graphic manager gGraphic: the picture the scripts build out of 256 numbered layers
// (gSprite), the composite background of 256 parts, the scene's fader and movie player, and the
// table of transition styles. Once per shown frame the script core has it put its visible
// content, with the message frames, into its 256 depth lists (BuildDrawList); the hub then draws
// it as a display group. Its whole state is saved under the section "gGraphic".
//
// What joins later plugs in here:
//   - the composite background derives from TSceneBackground (the parts, the offset and the saved
//     form are here; the composition of the parts into one picture overrides RebuildPicture) and
//     is given to the constructor;
//   - the screen fader steps through TSceneFader (SetFader);
//   - transition effects (effect.h) draw layers through TLayerEffect (layer_sprite.h) and are
//     made by the job list from the style table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "engine/scene_interfaces.h"
#include "graphics/display_group.h"
#include "graphics/movie_player.h"
#include "base/changed_set.h"
#include "scene/layer_sprite.h"

class GrDwarfEffect;
class TAlphaChannel;
class TArchive;
class TGraphicDocuments;
class Thread;

// One transition style: the effect type (0..17; any other type makes no effect), its duration in
// ms (-1: the effect's own default) and the mask image of the mask-image wipe, of which the entry
// holds one bank reference.
struct TStyleEntry {
  int32_t Type = 0;
  int32_t Time = 0;
  TAlphaChannel* Mask = nullptr;
  bool operator==(const TStyleEntry&) const = default;
};

// Style id -> style. Stored and iterated in increasing id order. Saves carry ids in 16 bits, so
// the table holds only ids 0..kMaxStyleId.
using GdeStyleMap = std::map<int32_t, TStyleEntry>;
inline constexpr int32_t kMaxStyleId = 0x7FFF;

// The scene's full-screen colour fader, as the scene steps it with the script clock.
class TSceneFader {
 public:
  virtual ~TSceneFader() = default;
  virtual void Step(uint32_t now) = 0;
  // Whether Step would change nothing; false unless the fader knows.
  virtual bool IsIdle() const { return false; }
};

// The composite background: a dwarf sprite whose own object is the picture composed of its 256
// parts (gBgSprite), with a composition offset that scripts set and saves keep. Its number is
// 256, by which saved jobs refer to it. This class keeps the parts and the saved form; composing
// the parts into one picture is RebuildPicture's, which the composing background overrides (here
// the background shows no picture).
class TSceneBackground : public gDwarfSprite {
 public:
  static constexpr int32_t kPartCount = 256;

  // 256 empty parts (No -1, no object).
  TSceneBackground();
  ~TSceneBackground() override;

  // Own number; part i gets number i.
  void SetNo(int32_t no) override;
  // EStyle 0, the state's Reset (the shown picture released), offset (0, 0), every part Reset,
  // then RebuildPicture.
  void Reset() override;
  // The back states of the parts become the front ones; nothing here (the composing background
  // does it).
  virtual void CommitParts() {}
  // Shows one frame of the change from the front parts to the back parts at the progress
  // 0..8192 (the background split job); nothing here (the composing background does it).
  virtual void ShowSplitFrame(int32_t /*progress*/) {}
  using gDwarfSprite::Serialize;
  // Section "gBgsCenter": the "gDwarfSprite" section (the shown picture as its object), "Offset
  // X", "Offset Y" (16 bits each), then for every part that IsAnyModified "ID" (16 bits) and the
  // part's section, ended by "ID" -1. Loading releases the shown picture first and calls
  // RebuildPicture at the end. A part id above 255, or a part whose loaded number is not its id,
  // is damage (TError ErrExchangeCode). The section is read into a background of its own and
  // taken over only once whole, so damage leaves this background as it was.
  void Serialize(TArchive* archive) override;
  // Reads the section as Serialize loads it, into a background of its own that is then
  // dropped; damage throws as the load would.
  void CheckSaved(TArchive* archive) const;
  // Replaces the shown picture by the composition of the parts. Here: releases it.
  virtual void RebuildPicture();
  // The size of the scene the background covers (gGraphic::Init tells it).
  virtual void SetSceneSize(int32_t width, int32_t height) { SceneSize = TSize{width, height}; }

  // The part numbered 0..255, null for any other number.
  gBgSprite* GetPart(int32_t index);
  TPoint GetOffset() const { return TPoint{OffsetX, OffsetY}; }
  void SetOffset(int32_t x, int32_t y) {
    OffsetX = x;
    OffsetY = y;
  }

  std::vector<std::unique_ptr<gBgSprite>> Parts;
  // The parts that may differ from their reset state: GetPart and a load mark them, Reset
  // resets them alone.
  TChangedSet<kPartCount> ChangedParts;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  TSize SceneSize{};

 private:
  // The section itself, stored or read in place.
  void SerializeSection(TArchive* archive);
};

// The engine knows the scene as its TSceneGraphicsBase (256 layers: kLayerCount).
class gGraphic : public TSceneGraphicsBase {
 public:
  // The number of the composite background.
  static constexpr int32_t kBackgroundNo = 256;

  // 256 empty layers (No -1, no object), the background (null: a gBgsCenter), no fader,
  // an empty style table.
  explicit gGraphic(std::unique_ptr<TSceneBackground> background = nullptr);
  // ClearAll.
  ~gGraphic() override;

  // Layer 0..255; null for any other number.
  virtual gSprite* GetSprite(int32_t index);
  virtual TSceneBackground* GetBgsCenter() { return background_.get(); }
  // Background part 0..255; null for any other number.
  virtual gBgSprite* GetBgPart(int32_t index);
  // Null until a fader is set.
  virtual TSceneFader* GetFader() { return fader_.get(); }
  virtual int32_t GetBaseLayer() const { return baseLayer_; }
  // Stores a layer number 0..255; any other value is ignored.
  virtual void SetBaseLayer(int32_t layer);
  // A flag scripts set and saves keep; nothing draws by it.
  virtual void SetToneMode(bool on) { toneMode_ = on; }
  bool GetToneMode() const { return toneMode_; }
  // The scene offset scripts set and saves keep; the drawing does not apply it.
  virtual TPoint GetOffset() const { return TPoint{offsetX_, offsetY_}; }
  virtual void SetOffset(int32_t x, int32_t y);
  TMoviePlayer* GetMoviePlayer() override { return &movie_; }
  // The screen fader of a TSceneScreenFader; null for any other fader.
  TScreenFader* GetScreenFader() override;

  // Fills the depth lists for one frame: the background into list 0 at opacity 255; then every
  // layer by its Connect: 0 draws into the list of its Depth at 255; any other value only with
  // withText: a layer bound to message frame j (Connect >= 256, the lowest set bit among 8..15)
  // draws into list i (its number) at the frame's effective opacity (negative counts as 0),
  // except while the backlog is shown, and is invalidated while the frame is dirty; a layer with
  // Connect 1..255 draws into list i while the bit of the backlog's state is set (bit 0 hidden,
  // bit 1 shown), at 255 while text is visible, else 0, and is invalidated while the shown
  // documents are dirty. With withText the documents add their frames last. True.
  bool BuildDrawList(bool withText) override;
  // For a layer n at or above the base layer b (both 0..255): layer n's object goes to layer b
  // (layer n forgets it without releasing it) and the objects of layers b..n-1 are released
  // first. Nothing for n = b or any other n.
  virtual void CollapseLayers(int32_t layer);

  // Style id -> (type, time, mask): the entry's previous mask goes back to the mask bank, and
  // the entry takes over the caller's reference on the new one. An id outside 0..kMaxStyleId,
  // which no save could carry, is refused: the table stays as it was and the mask reference is
  // handed back. False when refused.
  virtual bool SetStyle(int32_t id, int32_t type, int32_t time, TAlphaChannel* mask);
  // The transition effect of a style, made by the job list with the thread as its owner (a style
  // never set counts as an empty one: a cut with time 0), given the style's time and mask; null
  // for a type outside 0..17 or without a job list. The caller begins it and lists it. The table
  // is not changed.
  virtual GrDwarfEffect* CreateEffect(Thread* thread, int32_t id);
  // The entry of an id; an empty one (type 0, time 0, no mask) when the id has none. A lookup
  // never adds an entry.
  virtual const TStyleEntry& FindStyle(int32_t id) const;

  // Group size width x height with 256 depth lists; layer i gets number i, the background 256.
  bool Init(int32_t width, int32_t height) override;
  // Releases the object of every layer, then the background's picture.
  void ClearAll() override;
  // Offset (0, 0); every layer and the background reset; depth lists emptied; every style's mask
  // handed back and the table emptied, then styles 0..17 installed (type = id, time -1, no
  // mask); base layer 0. ToneMode stays.
  void Reset() override;
  // Steps the animation-script sprites and then the fader with the script clock.
  void Update() override;
  // No animation to step at the host's clock, and the fader idle.
  bool IsUpdateIdle() override;
  // Section "gGraphic": "Offset X", "Offset Y" (16 bits); for every modified layer "SpriteID"
  // (16 bits) and its "gSprite" section, ended by "SpriteID" -1; the background's section; the
  // style table ("GdeStyleMap"); "ToneMode" (flag byte). Loading reads ids until a negative one;
  // an id above 255, or a layer whose loaded number is not its id, is damage (TError
  // ErrExchangeCode). Layers not named keep what they had (a load follows a reset).
  void Serialize(TArchive* archive) override;
  // The section read as Serialize loads it into a reset scene: layers, background and style
  // table of its own, dropped afterwards. True.
  bool CheckSaved(TArchive* archive) override;

  void SetFader(std::unique_ptr<TSceneFader> fader) { fader_ = std::move(fader); }
  const GdeStyleMap& GetStyles() const { return styles_; }

 private:
  // Section "GdeStyleMap": for each style in id order "ID" (16 bits), "Type", "Time" (compact),
  // the mask's bank reference; ended by "ID" -1. Loading reads ids (in any order) until a
  // negative one into a table of its own, which replaces the table only once all of it was read;
  // an id read twice is damage (TError ErrExchangeCode), and a damaged table leaves the table
  // as it was, every mask read handed back.
  void SerializeStyles(TArchive* archive);
  // Hands every style's mask back and empties the table.
  void ClearStyles();
  void DrawConnectedLayer(int32_t index, TGraphicDocuments* docs, bool logShown);

  std::vector<std::unique_ptr<gSprite>> layers_;
  // The layers that may differ from their reset state: GetSprite, CollapseLayers and a load
  // mark them; Reset resets them alone, the draw list and saving walk them alone.
  TChangedSet<kLayerCount> changedLayers_;
  std::unique_ptr<TSceneBackground> background_;
  std::unique_ptr<TSceneFader> fader_;
  int32_t baseLayer_ = 0;
  bool toneMode_ = false;
  int32_t offsetX_ = 0;
  int32_t offsetY_ = 0;
  GdeStyleMap styles_;
  TMoviePlayer movie_;
};
