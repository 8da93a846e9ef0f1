/*
 * Runs a small step program over the characters and textures of a shared definition and draws the
 * result with the sprite's own position, zoom and colour. StepAll calls Step, which moves Pc
 * through the animation SeqNo and changes the character, visibility, flags, play-state alpha and
 * step zooms; Draw then multiplies these with the sprite's own values. Bounds is a cache that
 * UpdateBounds refills once BoundsDirty is set. A valid CombiNo takes precedence over TextureNo in
 * both sizing and drawing. SpdObjEx stores the selection and appearance but not the place within
 * the animation.
 */
#include "resources/spd_sprite.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "base/archive.h"
#include "base/error.h"
#include "base/helpers.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/sprite.h"
#include "resources/image_set.h"

namespace {

// Built on first use, inside the first sprite's constructor, so a sprite with static lifetime
// finds the set ready and the set is destroyed after it.
std::set<TSpdSprite*>& AllSprites() {
  static std::set<TSpdSprite*> sprites;
  return sprites;
}

std::function<void(const std::string&)>& WarningSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

class NoSpdRefArchiver final : public TSpdRefArchiver {
 public:
  void SerializeSpdRef(TArchive* archive, TSpdData** data) override {
    uint8_t enable = 0;
    // Runs in both directions: the byte is written when storing and consumed when loading, so
    // whatever follows is read from its right place.
    archive->SerializeUInt8("Enable", &enable);
    if (archive->IsLoading()) *data = nullptr;
  }
};
NoSpdRefArchiver gNoSpdRefs;

// A bounds side times a factor, truncated.
int32_t Scaled(int32_t v, double factor) { return TruncateToInt32(static_cast<double>(v) * factor); }

}  // namespace

TSpdRefArchiver* gSpdRefArchiver = &gNoSpdRefs;

// The ramp's from and to values may stay stale, because RampLeft 0 makes the next ramp set them
// first. The step zooms feed the sprite's bounds, which this struct cannot reach; Serialize and
// the playing branch of Restart set BoundsDirty themselves.
void TSpdPlayState::Reset() {
  Pc = 0;
  Mark = 0;
  ForCount = 0;
  RampLeft = 0;
  RampTotal = 0;
  Wait = 0;
  Alpha = 255;
  StepZoomX = 1.0f;
  StepZoomY = 1.0f;
}

// ---------------------------------------------------------------------------------------------
// Life cycle and the set of sprites

TSpdSprite::TSpdSprite(TSpdData* data) : Data(data) { AllSprites().insert(this); }

// Written out because a copy must also enter the set, or StepAll would not tick it. A new field
// has to be added here too, or copies get its default value. Data and Mask are shared with the
// original, not duplicated.
TSpdSprite::TSpdSprite(const TSpdSprite& other) : TSubBlendObject(other) {
  Data = other.Data;
  SeqNo = other.SeqNo;
  CombiNo = other.CombiNo;
  TextureNo = other.TextureNo;
  Status = other.Status;
  PlayState = other.PlayState;
  BoundsDirty = other.BoundsDirty;
  Bounds = other.Bounds;
  Mix = other.Mix;
  Color = other.Color;
  ZoomX = other.ZoomX;
  ZoomY = other.ZoomY;
  Mask = other.Mask;
  AllSprites().insert(this);
}

TSpdSprite::~TSpdSprite() { AllSprites().erase(this); }

void TSpdSprite::StepAll() {
  // A copy: a step never creates or deletes sprites, but the set is not walked while it could.
  const std::vector<TSpdSprite*> sprites(AllSprites().begin(), AllSprites().end());
  // The set is ordered by address, so ticks do not follow creation order. A sprite erased since
  // the copy is skipped by comparing its pointer without following it; one added since then waits
  // for the next call.
  for (TSpdSprite* sprite : sprites) {
    if (AllSprites().count(sprite) != 0) sprite->Step();
  }
}

int32_t TSpdSprite::Count() { return static_cast<int32_t>(AllSprites().size()); }

void TSpdSprite::SetWarningSink(std::function<void(const std::string&)> sink) {
  WarningSink() = std::move(sink);
}

void TSpdSprite::Warn(const std::string& text) const {
  if (WarningSink()) {
    WarningSink()(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// Fields

TArgbImage* TSpdSprite::Texture(int32_t n) const {
  return ValidTexture(n) ? Data->Textures[static_cast<size_t>(n)] : nullptr;
}

int32_t TSpdSprite::GetUserFlag(int32_t n) const {
  return n >= 0 && n < 8 ? PlayState.UserFlags[n] : 0;
}

void TSpdSprite::SetUserFlag(int32_t n, int32_t value) {
  if (n < 0 || n >= 8) return;
  // The low byte alone is kept: 256 reads back as 0 and -1 as 255.
  PlayState.UserFlags[n] = static_cast<uint8_t>(value);
}

// The selected indexes stay as they are and are checked against the new definition where they are
// used. Bounds, and so GetSize, keep the old values until the next UpdateBounds.
void TSpdSprite::SetData(TSpdData* data) {
  Data = data;
  BoundsDirty = true;
}

void TSpdSprite::SetBlend(int32_t level) {
  // The level is the top byte of Color: level 128 on 0xFFFFFFFF gives 0x80FFFFFF. The cast comes
  // before the shift so that a level above 127 is not shifted into a sign bit.
  Color = (Color & 0x00FFFFFFu) | static_cast<uint32_t>(ClampLevel(level)) << 24;
}

void TSpdSprite::SetRGB(int32_t r, int32_t g, int32_t b) {
  Color = (Color & 0xFF000000u) | static_cast<uint32_t>(ClampLevel(r)) << 16 |
          static_cast<uint32_t>(ClampLevel(g)) << 8 | static_cast<uint32_t>(ClampLevel(b));
}

// With 3 animations, 4 characters and 6 textures, 2 selects an animation, 3 a character and 5 a
// texture. Choosing an animation neither starts nor rewinds it: Pc, Status and the character shown
// stay. Replay rewinds even while playing.
void TSpdSprite::SetSeqNo(int32_t n) {
  if (!ValidSeq(n)) {
    SetCombiNo(n);
    return;
  }
  if (n == SeqNo) return;
  SeqNo = n;
  BoundsDirty = true;
  UpdateBounds();
}

void TSpdSprite::SetCombiNo(int32_t n) {
  if (!ValidCombi(n)) {
    SetTextureNo(n);
    return;
  }
  // CombiNo alone is not enough to return early: an animation may be showing this very character,
  // and it still has to be left by setting SeqNo to -1, which makes Step do nothing.
  if (SeqNo == -1 && CombiNo == n) return;
  SeqNo = -1;
  CombiNo = n;
  BoundsDirty = true;
  UpdateBounds();
}

void TSpdSprite::SetTextureNo(int32_t n) {
  const int32_t texture = ValidTexture(n) ? n : 0;
  if (SeqNo == -1 && CombiNo == -1 && TextureNo == texture) return;
  TextureNo = texture;
  SeqNo = -1;
  // Needed because a valid CombiNo would still win over the texture in UpdateBounds and Draw.
  CombiNo = -1;
  BoundsDirty = true;
  UpdateBounds();
}

// ---------------------------------------------------------------------------------------------
// Size and placement

void TSpdSprite::UpdateBounds() {
  if (!BoundsDirty) return;
  BoundsDirty = false;
  const double fx = static_cast<double>(ZoomX) * PlayState.StepZoomX;
  const double fy = static_cast<double>(ZoomY) * PlayState.StepZoomY;
  if (ValidCombi(CombiNo)) {
    // Each edge is scaled about the local origin, not just the size, so the sprite's position
    // stays the fixed point: edges -10 and 20 at factor 1.5 become -15 and 30.
    TRect r = Data->Characters[static_cast<size_t>(CombiNo)]->GetLocalRect();
    if (fx != 1.0) {
      r.left = Scaled(r.left, fx);
      r.right = Scaled(r.right, fx);
    }
    if (fy != 1.0) {
      r.top = Scaled(r.top, fy);
      r.bottom = Scaled(r.bottom, fy);
    }
    Bounds = r;
  } else if (TArgbImage* texture = Texture(TextureNo)) {
    Bounds = TRect{0, 0, Scaled(texture->Width, fx), Scaled(texture->Height, fy)};
  } else {
    Bounds = TRect{};
  }
}

void TSpdSprite::Invalidate() {
  UpdateBounds();
  InvalidateRect(Bounds);
}

TSize TSpdSprite::GetSize() const {
  // The subtraction is done in 64 bits because the edges can lie further apart than an int32_t
  // holds: 2000000000 minus -2000000000 is 4000000000, which saturates to 2147483647.
  return TSize{SaturateToInt32(static_cast<int64_t>(Bounds.right) - Bounds.left),
               SaturateToInt32(static_cast<int64_t>(Bounds.bottom) - Bounds.top)};
}

void TSpdSprite::SetSize(int32_t w, int32_t h) {
  if (ValidCombi(CombiNo)) {
    const TSize size = Data->Characters[static_cast<size_t>(CombiNo)]->GetSize();
    const int32_t cw = TruncateToInt32(static_cast<double>(size.cx) * PlayState.StepZoomX);
    const int32_t ch = TruncateToInt32(static_cast<double>(size.cy) * PlayState.StepZoomY);
    if (cw != 0) ZoomX = static_cast<float>(static_cast<double>(w) / cw / PlayState.StepZoomX);
    if (ch != 0) ZoomY = static_cast<float>(static_cast<double>(h) / ch / PlayState.StepZoomY);
  } else if (TArgbImage* texture = Texture(TextureNo)) {
    // A texture 64 wide asked to be 96 wide gets zoom 1.5. A side of 0 keeps its former zoom,
    // since dividing by it would give an infinity or NaN.
    if (texture->Width != 0) ZoomX = static_cast<float>(static_cast<double>(w) / texture->Width);
    if (texture->Height != 0) {
      ZoomY = static_cast<float>(static_cast<double>(h) / texture->Height);
    }
  }
  BoundsDirty = true;
  UpdateBounds();
}

void TSpdSprite::SetZoom(float zx, float zy) {
  ZoomX = zx;
  ZoomY = zy;
  BoundsDirty = true;
  UpdateBounds();
}

// The sprite's own zooms do not enter the alignment. With nothing to show, the size counts as 0.
int32_t TSpdSprite::AlignX(int32_t code, int32_t container) const {
  int32_t size = 0;
  if (ValidCombi(CombiNo)) {
    size = Data->Characters[static_cast<size_t>(CombiNo)]->GetSize().cx;
  } else if (TArgbImage* texture = Texture(TextureNo)) {
    size = texture->Width;
  }
  return AlignOffset(code, container, size);
}

int32_t TSpdSprite::AlignY(int32_t code, int32_t container) const {
  int32_t size = 0;
  if (ValidCombi(CombiNo)) {
    size = Data->Characters[static_cast<size_t>(CombiNo)]->GetSize().cy;
  } else if (TArgbImage* texture = Texture(TextureNo)) {
    size = texture->Height;
  }
  return AlignOffset(code, container, size);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TSpdSprite::Draw(TArgbImage& target) {
  UpdateBounds();
  if (Data == nullptr || !IsVisible()) return;
  // Three levels of 0..255 are multiplied and divided by 255 squared, so 255 is neutral: 128, 255
  // and 128 give 4177920 / 65025 = 64.
  const int64_t level = static_cast<int64_t>(GetBlend()) * ClampLevel(PlayState.Alpha) *
                        ClampLevel(SubBlend) / 65025;
  const uint32_t colour = (Color & 0x00FFFFFFu) | static_cast<uint32_t>(level) << 24;
  const float zx = ZoomX * PlayState.StepZoomX;
  const float zy = ZoomY * PlayState.StepZoomY;
  if (ValidCombi(CombiNo)) {
    // The character belongs to the definition, which other sprites may share, so its position,
    // zooms, mode and colour are borrowed for this one draw and put back. The mask is not saved;
    // it is set to null afterwards.
    TImageSet& set = *Data->Characters[static_cast<size_t>(CombiNo)];
    const TPoint pos = set.GetPos();
    const float oldX = set.ZoomX;
    const float oldY = set.ZoomY;
    const int32_t oldMode = set.BlendMode;
    const uint32_t oldColour = set.Color;
    set.SetPos(X, Y);
    set.ZoomX = zx;
    set.ZoomY = zy;
    set.SetBlendMode(Mix);
    set.Color = colour;
    set.SetMask(Mask);
    set.Draw(target);
    set.SetPos(pos.x, pos.y);
    set.ZoomX = oldX;
    set.ZoomY = oldY;
    set.SetBlendMode(oldMode);
    set.Color = oldColour;
    set.SetMask(nullptr);
    return;
  }
  if (Data->GetTextureCount() == 0) return;
  // Can happen after SetData with a definition that has fewer textures. Bounds were computed for
  // the old index, so they are marked for the next UpdateBounds.
  if (!ValidTexture(TextureNo)) {
    TextureNo = 0;
    BoundsDirty = true;
  }
  TArgbImage* texture = Texture(TextureNo);
  if (texture == nullptr) return;
  TSurfaceSprite sprite;
  sprite.SetImage(texture);
  sprite.SetPos(X, Y);
  if (zx != 1.0f || zy != 1.0f) sprite.SetZoom(zx, zy);
  sprite.SetBlendMode(Mix);
  sprite.SetModulateColor(colour);
  // White leaves the texture's colours unchanged, so modulation is switched on for other tints
  // only. The level already contains every fade, hence the 255 passed to DrawBlended.
  if ((colour & 0x00FFFFFFu) != 0x00FFFFFFu) sprite.Flag |= ViewModulate;
  sprite.SetMask(Mask);
  sprite.DrawBlended(target, 255);
}

// ---------------------------------------------------------------------------------------------
// Playing

void TSpdSprite::Restart() {
  // Without an animation there is nothing to run, so a shown character or texture just gets a
  // fresh play state.
  if (SeqNo < 0) {
    if (CombiNo < 0 && TextureNo < 0) return;
    PlayState.Reset();
    Status = SpdStopped;
    return;
  }
  // Repeated calls do not rewind a running animation. A paused one does not resume here: it starts
  // again from the first step.
  if (Status == SpdPlaying) return;
  PlayState.Reset();
  BoundsDirty = true;
  UpdateBounds();
  // Has to precede Step, which returns at once unless the status is playing.
  Status = SpdPlaying;
  Step();
}

bool TSpdSprite::RampAlpha(const TSpdStep& step) {
  TSpdPlayState& s = PlayState;
  // RampLeft 0 means no ramp is under way, so this tick captures the start value. A duration below
  // 1 counts as 1, which also keeps the divisor from being 0.
  if (s.RampLeft == 0) {
    s.RampLeft = s.RampTotal = step.a > 0 ? step.a : 1;
    s.RampFromAlpha = s.Alpha;
    s.RampToAlpha = step.b;
  }
  --s.RampLeft;
  // Computed from the start value on each tick, so rounding does not add up and the last tick
  // lands exactly on the target: 255 to 0 in 4 ticks gives 192, 128, 64, 0.
  s.Alpha = static_cast<int32_t>(
      s.RampFromAlpha + (static_cast<int64_t>(s.RampToAlpha) - s.RampFromAlpha) *
                            (s.RampTotal - s.RampLeft) / s.RampTotal);
  Invalidate();
  return s.RampLeft == 0;
}

bool TSpdSprite::RampZoom(const TSpdStep& step) {
  TSpdPlayState& s = PlayState;
  // The area it covered before the zoom is drawn again as well as the new one.
  Invalidate();
  // The counters are shared with RampAlpha. That works because Pc rests on one ramp step until it
  // ends, so two ramps do not overlap. From 1 to 2 in 4 ticks the zoom goes 1.25, 1.5, 1.75, 2.
  if (s.RampLeft == 0) {
    s.RampLeft = s.RampTotal = step.a > 0 ? step.a : 1;
    s.RampFromZoomX = s.StepZoomX;
    s.RampToZoomX = step.c;
    s.RampFromZoomY = s.StepZoomY;
    s.RampToZoomY = step.d;
  }
  --s.RampLeft;
  const float t = static_cast<float>(s.RampTotal - s.RampLeft) / static_cast<float>(s.RampTotal);
  s.StepZoomX = s.RampFromZoomX + (s.RampToZoomX - s.RampFromZoomX) * t;
  s.StepZoomY = s.RampFromZoomY + (s.RampToZoomY - s.RampFromZoomY) * t;
  BoundsDirty = true;
  Invalidate();
  return s.RampLeft == 0;
}

bool TSpdSprite::Step() {
  if (!ValidSeq(SeqNo) || Status != SpdPlaying) return true;
  const std::vector<TSpdStep>& steps = Data->Animations[static_cast<size_t>(SeqNo)];
  TSpdPlayState& s = PlayState;
  bool ended = false;
  // A pending Wait skips the loop entirely; such a tick only counts down below.
  for (int32_t run = 0; s.Wait == 0 && !ended; ++run) {
    if (run == kMaxStepsPerTick) {
      OnEnd();
      Warn("WSD \"" + Data->Name + "\": animation " + std::to_string(SeqNo) +
           " loops without a step that ends its frame; stopped");
      return true;
    }
    // Running off the end of the steps stops the animation just as an end step does.
    if (s.Pc < 0 || s.Pc >= static_cast<int32_t>(steps.size())) {
      OnEnd();
      break;
    }
    const TSpdStep& step = steps[static_cast<size_t>(s.Pc)];
    switch (step.op) {
      case SpdOpEnd:
        OnEnd();
        ended = true;
        break;
      case SpdOpTime:
        if (step.b != CombiNo) {
          // The first call marks the old character's area and the second the new one's. Both are
          // needed, or remains of the old picture could stay on screen.
          Invalidate();
          CombiNo = step.b;
          BoundsDirty = true;
          Invalidate();
        }
        // The countdown after the loop already takes 1 off in this tick: with 3, Wait goes 2, 1, 0
        // and the fourth tick runs the next step.
        s.Wait = step.a;
        ++s.Pc;
        ended = true;
        break;
      case SpdOpMark:
        // There is one mark, not a stack, so a later mark replaces it and nested loops do not keep
        // the outer one.
        s.Mark = s.Pc;
        ++s.Pc;
        break;
      case SpdOpFor:
        // This step has to lie before the mark: a jump back that passed over it would refill the
        // count and the loop would not finish.
        s.ForCount = step.b;
        ++s.Pc;
        break;
      case SpdOpNext:
        // Counted down before the test, so a count of 3 runs the body three times, and 0 or 1 runs
        // it once.
        --s.ForCount;
        if (s.ForCount > 0) {
          s.Pc = s.Mark;
        } else {
          ++s.Pc;
        }
        break;
      case SpdOpUntil:
        // Jumps back without a condition; the body must hold a step that ends the tick, or the
        // step limit stops the animation.
        s.Pc = s.Mark;
        break;
      case SpdOpHide:
      case SpdOpShow:
      case SpdOpFlagOn:
      case SpdOpFlagOff:
        if (step.op == SpdOpHide) {
          // Hiding marks the area first and showing marks it last, so in both cases Invalidate is
          // called while the sprite is visible.
          Invalidate();
          SetVisible(false);
        } else if (step.op == SpdOpShow) {
          SetVisible(true);
          Invalidate();
        } else {
          SetUserFlag(step.b, step.op == SpdOpFlagOn ? 1 : 0);
        }
        s.Wait = 0;
        ++s.Pc;
        ended = true;
        break;
      case SpdOpBlend:
        // Pc moves on only when the ramp has ended; until then the same step runs again on each
        // tick.
        if (RampAlpha(step)) ++s.Pc;
        ended = true;
        break;
      case SpdOpZoom:
        if (RampZoom(step)) ++s.Pc;
        ended = true;
        break;
      default:
        // "pause" and any other op: the animation rests on this step.
        ended = true;
        break;
    }
    if (Status != SpdPlaying) break;
  }
  if (s.Wait > 0) --s.Wait;
  return Status != SpdPlaying;
}

// ---------------------------------------------------------------------------------------------
// SpdObjEx

void SpdObjEx::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "SpdObjEx");
  // The fields go through locals because the same calls store and load: a rejected record has then
  // changed nothing in the sprite. The order of the calls is the stored layout.
  int32_t x = X, y = Y, depth = Depth, sub = SubBlend, seq = SeqNo, combi = CombiNo;
  int32_t texture = TextureNo, status = Status, mix = Mix, blend = GetBlend();
  bool visible = Visible != 0;
  float zx = ZoomX, zy = ZoomY;
  archive->SerializeIntAsInt16("X", &x);
  archive->SerializeIntAsInt16("Y", &y);
  archive->SerializeFlags("Visible", &visible);
  archive->SerializeIntAsInt16("Depth", &depth);
  archive->SerializeIntAsInt16("SubBlend", &sub);
  archive->SerializeIntAsInt16("SeqNo", &seq);
  archive->SerializeIntAsInt16("CombiNo", &combi);
  archive->SerializeIntAsInt16("TextureNo", &texture);
  archive->SerializeIntAsInt16("Status", &status);
  archive->SerializeInt32("Mix", &mix);
  archive->SerializeIntAsInt16("Blend", &blend);
  archive->SerializeFloat("ZoomX", &zx);
  archive->SerializeFloat("ZoomY", &zy);
  TSpdData* data = Data;
  if (archive->IsStoring()) {
    gSpdRefArchiver->SerializeSpdRef(archive, &data);
    return;
  }
  if (status < SpdStopped || status > SpdPaused || !std::isfinite(zx) || !std::isfinite(zy)) {
    ThrowError(ErrExchangeCode);
  }
  data = nullptr;
  // Comes before the first assignment, so an exception thrown here also leaves the sprite
  // untouched.
  gSpdRefArchiver->SerializeSpdRef(archive, &data);
  X = x;
  Y = y;
  Visible = visible ? 1 : 0;
  Depth = depth;
  SubBlend = ClampLevel(sub);
  // The three indexes are taken unchecked; ValidSeq, ValidCombi and ValidTexture test them at each
  // use.
  SeqNo = seq;
  CombiNo = combi;
  TextureNo = texture;
  Status = status;
  Mix = mix;
  // Replaces the level only. The tint is not stored, so the sprite keeps the one it had, as it
  // does its mask and user flags.
  SetBlend(blend);
  ZoomX = zx;
  ZoomY = zy;
  Data = data;
  PlayState.Reset();
  BoundsDirty = true;
}

// The copy enters the sprite set through the base copy constructor, so StepAll ticks it from then
// on, independently of the original.
std::unique_ptr<TDisplayObject> SpdObjEx::Clone() const { return std::make_unique<SpdObjEx>(*this); }
