// The WSD sprite: shows one animation, one character (combination) or one whole texture of a
// WSD definition (TSpdData), stepping its animation one tick per frame. SpdObjEx is the form
// scripts create and save slots store; its definition comes from the sprite-definition bank,
// which the sprite does not own (the engine hands it back when the sprite is released).
//
// All WSD sprites are listed in one set while they exist; StepAll ticks every one of them.
//
// A tick runs steps until one ends it ("time", "blend", "zoom", "hide", "show", "flag",
// "pause"). An animation that loops without such a step would never end its tick: after
// kMaxStepsPerTick steps in one tick the sprite stops with a warning naming its definition.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "graphics/display_object.h"
#include "resources/spd_data.h"

class TAlphaMask;
class TArchive;
class TImageSet;

enum SpdStatus : int32_t {
  SpdStopped = 0,
  SpdPlaying = 1,
  SpdPaused = 2,
};

struct TSpdPlayState {
  int32_t Pc = 0;
  int32_t Alpha = 255;
  float StepZoomX = 1.0f;
  float StepZoomY = 1.0f;
  int32_t Mark = 0;
  int32_t ForCount = 0;
  uint8_t UserFlags[8] = {};
  int32_t Wait = 0;
  int32_t RampLeft = 0;
  int32_t RampTotal = 0;
  int32_t RampFromAlpha = 0;
  int32_t RampToAlpha = 0;
  float RampFromZoomX = 1.0f;
  float RampToZoomX = 1.0f;
  float RampFromZoomY = 1.0f;
  float RampToZoomY = 1.0f;

  // Pc, Mark, ForCount, the ramps and Wait to 0, Alpha 255, the step zooms 1; the user flags
  // are kept.
  void Reset();
};

class TSpdSprite : public TSubBlendObject {
 public:
  static constexpr int32_t kMaxStepsPerTick = 4096;

  // Entered in the set of all WSD sprites; stopped on animation 0.
  explicit TSpdSprite(TSpdData* data = nullptr);
  TSpdSprite(const TSpdSprite& other);
  TSpdSprite& operator=(const TSpdSprite&) = delete;
  ~TSpdSprite() override;

  // UpdateBounds, then Bounds at the position to the screen's dirty list.
  void Invalidate() override;
  TSize GetSize() const override;
  TRect GetLocalRect() const override { return Bounds; }
  // The zooms that give the drawn size w x h.
  void SetSize(int32_t w, int32_t h) override;
  void SetZoom(float zx, float zy) override;
  int32_t AlignX(int32_t code, int32_t container) const override;
  int32_t AlignY(int32_t code, int32_t container) const override;
  // Draws the current character (or texture) at the position; nothing without data, while
  // invisible, or with nothing to show.
  void Draw(TArgbImage& target) override;
  DisplayKind GetKind() const override { return KindSpd; }
  int32_t GetBlendCaps() const override { return 7; }
  int32_t GetBlendMode() const override { return Mix; }
  void SetBlendMode(int32_t mode) override { Mix = mode; }
  int32_t GetBlend() const override { return static_cast<int32_t>(Color >> 24); }
  void SetBlend(int32_t level) override;
  void SetMask(TAlphaMask* mask) override { Mask = mask; }

  TSpdData* GetData() const { return Data; }
  int32_t GetSeqNo() const { return SeqNo; }
  int32_t GetCombiNo() const { return CombiNo; }
  int32_t GetTextureNo() const { return TextureNo; }
  const TSpdPlayState& GetPlayState() const { return PlayState; }
  // UserFlags[n]; 0 for n outside 0..7.
  int32_t GetUserFlag(int32_t n) const;
  uint32_t GetColor() const { return Color; }
  int32_t GetStatus() const { return Status; }
  bool IsPlaying() const { return Status == SpdPlaying; }
  void SetData(TSpdData* data);
  // n outside 0..7 is ignored.
  void SetUserFlag(int32_t n, int32_t value);
  // The tint; the level is kept.
  void SetRGB(int32_t r, int32_t g, int32_t b);
  void SetColor(uint32_t colour) { Color = colour; }
  void Select(int32_t n) { SetSeqNo(n); }
  // An animation index; an invalid one selects a character of that index, then a texture.
  void SetSeqNo(int32_t n);
  void SetCombiNo(int32_t n);
  // A texture index (invalid: 0); leaves animation and character mode.
  void SetTextureNo(int32_t n);
  // Starts the selected animation from its first step (one tick at once); see the source.
  void Restart();
  void OnEnd() { Status = SpdStopped; }
  void Replay() {
    OnEnd();
    Restart();
  }
  void Pause() { Status = SpdPaused; }
  void UpdateBounds();
  // One tick of the animation; true when nothing runs.
  bool Step();

  // Step for every WSD sprite.
  static void StepAll();
  // The number of WSD sprites that exist.
  static int32_t Count();
  // Where the warnings of stopped animations go (null: standard error).
  static void SetWarningSink(std::function<void(const std::string&)> sink);

  TSpdData* Data = nullptr;  // not owned
  int32_t SeqNo = 0;
  int32_t CombiNo = 0;
  int32_t TextureNo = 0;
  int32_t Status = SpdStopped;
  TSpdPlayState PlayState;
  bool BoundsDirty = true;
  TRect Bounds{};
  int32_t Mix = 0;
  uint32_t Color = 0xFFFFFFFFu;
  float ZoomX = 1.0f;
  float ZoomY = 1.0f;
  TAlphaMask* Mask = nullptr;  // not owned

 protected:
  bool ValidSeq(int32_t n) const { return Data != nullptr && n >= 0 && n < Data->GetAnimationCount(); }
  bool ValidCombi(int32_t n) const { return Data != nullptr && n >= 0 && n < Data->GetCharacterCount(); }
  bool ValidTexture(int32_t n) const { return Data != nullptr && n >= 0 && n < Data->GetTextureCount(); }
  // The texture of the index, null when there is none.
  TArgbImage* Texture(int32_t n) const;

 private:
  // Runs one ramp tick of "blend" or "zoom"; true when the ramp ended.
  bool RampAlpha(const TSpdStep& step);
  bool RampZoom(const TSpdStep& step);
  void Warn(const std::string& text) const;
};

// Saves and restores a WSD sprite's definition as a reference into the sprite-definition bank.
// The engine installs its bank here; without one, a stored reference is "no definition" (one 0
// byte) and a loaded one is none.
class TSpdRefArchiver {
 public:
  virtual void SerializeSpdRef(TArchive* archive, TSpdData** data) = 0;

 protected:
  ~TSpdRefArchiver() = default;
};

// The one in force; null means the built-in form above.
extern TSpdRefArchiver* gSpdRefArchiver;

class SpdObjEx : public TSpdSprite {
 public:
  using TSpdSprite::TSpdSprite;
  SpdObjEx(const SpdObjEx&) = default;

  // Section "SpdObjEx": "X", "Y" (int16), "Visible" (flag byte), "Depth", "SubBlend", "SeqNo",
  // "CombiNo", "TextureNo", "Status" (int16 each), "Mix" (int32), "Blend" (int16, through
  // SetBlend), "ZoomX", "ZoomY" (floats), then the definition through the bank reference.
  // Loading resets the play state (a playing animation continues from its first step); a
  // Status outside 0..2 or a zoom that is not a finite number is damage (TError
  // ErrExchangeCode), with the sprite left as it was.
  virtual void Serialize(TArchive* archive);
  // A copy of every field, the play state included.
  std::unique_ptr<TDisplayObject> Clone() const override;
};
