/*
 * Plays compiled animation programs on sprites and saves and restores them in mid-run.
 * Constructors enter each sprite in a shared set, and StepAllOfType passes the clock to the
 * sprites of one type that are still in its walk. Step then runs the statements that are due,
 * moves CurLine, NextTime and TimeBase along, and reports one dirty rectangle to the screen.
 * Stopped sprites drop out of the walk, so code that may start a program or change Type or
 * TimeBase must call MarkLive first. Files, images, the save clock and warnings go through the
 * installed host, which is looked up anew at each use.
 */
#include "graphics/anim_script_sprite.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "base/archive.h"
#include "base/stream.h"
#include "graphics/argb_image.h"

TRandom gRandom;

namespace {

TAnimScriptHost gDefaultAnimHost;
// Null stands for the default host, so the sprites work before a host is installed and after one
// is taken out.
TAnimScriptHost* gInstalledAnimHost = nullptr;

TAnimScriptHost& Host() { return *TAnimScriptHost::Installed(); }

int32_t gInstanceCount = 0;

}  // namespace

// Every sprite, in the order of construction, and the walk of StepAllOfType: the sprites whose
// step may do more than record the clock, in the same order. A sprite leaves the walk when a
// step of its type finds its program stopped with its time base set (another step could only
// set LastNow), and comes back through MarkLive. The last step of each type is kept, so that a
// sprite out of the walk still reports the clock of the last step of its type.
struct TAnimSpriteSet {
  // The latest step of one type: its clock and its place in the count of all steps. GetLastNow
  // compares that serial with the sprite's quietSince_.
  struct TStepCall {
    int32_t type;
    uint64_t serial;
    uint32_t now;
  };

  // A local static exists from its first use, so a sprite constructed during static initialisation
  // in another source file finds the set ready, and the set outlives that sprite.
  static TAnimSpriteSet& Get() {
    static TAnimSpriteSet set;
    return set;
  }

  // A new sprite has the highest serial, so appending it keeps `live` sorted, which Insert's
  // binary search needs. The count drops again in Unregister: once the last sprite is gone, the
  // next one seeds the generator again.
  void Register(TAnimScriptSprite* sprite) {
    // The count seeds the generator with the first sprite.
    if (gInstanceCount++ == 0) gRandom.Seed(static_cast<uint32_t>(std::time(nullptr)));
    sprite->registerSerial_ = ++registerSerial;
    sprite->live_ = true;
    all.push_back(sprite);
    live.push_back(sprite);
  }

  void Unregister(TAnimScriptSprite* sprite) {
    --gInstanceCount;
    Erase(all, sprite);
    if (sprite->live_) Erase(live, sprite);
  }

  // Puts a returning sprite back at its construction place instead of at the end, so sprites are
  // stepped, and draw from gRandom, in the same order as if none had left. The sprite must not be
  // in `live` already; MarkLive checks that.
  void Insert(TAnimScriptSprite* sprite) {
    auto at = std::lower_bound(live.begin(), live.end(), sprite->registerSerial_,
                               [](const TAnimScriptSprite* s, uint64_t serial) {
                                 return s->registerSerial_ < serial;
                               });
    live.insert(at, sprite);
  }

  // Null for a type that has not been stepped yet. The pointer goes into `calls` and holds only
  // until RecordCall adds another type.
  const TStepCall* LastCall(int32_t type) const {
    for (const TStepCall& call : calls) {
      if (call.type == type) return &call;
    }
    return nullptr;
  }

  void RecordCall(int32_t type, uint64_t serial, uint32_t now) {
    for (TStepCall& call : calls) {
      if (call.type == type) {
        call.serial = serial;
        call.now = now;
        return;
      }
    }
    calls.push_back(TStepCall{type, serial, now});
  }

  static void Erase(std::vector<TAnimScriptSprite*>& from, TAnimScriptSprite* sprite) {
    auto it = std::find(from.begin(), from.end(), sprite);
    if (it != from.end()) from.erase(it);
  }

  std::vector<TAnimScriptSprite*> all;
  std::vector<TAnimScriptSprite*> live;
  std::vector<TStepCall> calls;
  uint64_t registerSerial = 0;
  uint64_t stepSerial = 0;
};

namespace {

// An empty rectangle adds nothing, and an empty `into` is replaced instead of joined, so the zero
// rectangle Step starts with does not stretch the dirty area to the screen's origin.
void Unite(TRect* into, const TRect& r) {
  if (IsRectEmpty(r)) return;
  if (IsRectEmpty(*into)) {
    *into = r;
    return;
  }
  TRect u;
  UnionRect(&u, *into, r);
  *into = u;
}

// The clock has reached the due time (a signed difference: the 32-bit clock wraps).
bool IsDue(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TAnimScriptHost defaults

std::unique_ptr<TStream> TAnimScriptHost::OpenFile(const std::string&) { return nullptr; }
TArgbImage* TAnimScriptHost::AcquireImage(const std::string&) { return nullptr; }
void TAnimScriptHost::ReleaseImage(TArgbImage*) {}
void TAnimScriptHost::PreloadImage(const std::string&) {}
uint32_t TAnimScriptHost::GetClock() { return 0; }
void TAnimScriptHost::Warning(const std::string&) {}

TAnimScriptHost* TAnimScriptHost::Installed() {
  return gInstalledAnimHost != nullptr ? gInstalledAnimHost : &gDefaultAnimHost;
}

// The host is not owned and must stay alive while installed. Passing the returned value back in
// restores the earlier state, null included. A sprite gives its image to the host installed at the
// time of release, whichever host supplied it.
TAnimScriptHost* TAnimScriptHost::Install(TAnimScriptHost* host) {
  TAnimScriptHost* previous = gInstalledAnimHost;
  gInstalledAnimHost = host;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// TAnimScriptSprite

TAnimScriptSprite::TAnimScriptSprite() { TAnimSpriteSet::Get().Register(this); }

// Only the base classes are copied. Type, script position, offset and run state keep their
// defaults, so the copy is stopped and has type 0; CopyStateFrom carries those over.
TAnimScriptSprite::TAnimScriptSprite(const TAnimScriptSprite& other)
    : TAnimScript(other), TSurfaceSprite(other) {
  TAnimSpriteSet::Get().Register(this);
}

TAnimScriptSprite::~TAnimScriptSprite() { TAnimSpriteSet::Get().Unregister(this); }

void TAnimScriptSprite::MarkLive() {
  if (live_) return;
  // Must come before live_ is set: GetLastNow looks at the recorded steps only while the sprite is
  // out of the walk, and would otherwise return the old LastNow.
  LastNow = GetLastNow();
  live_ = true;
  TAnimSpriteSet::Get().Insert(this);
}

uint32_t TAnimScriptSprite::GetLastNow() const {
  if (live_) return LastNow;
  const TAnimSpriteSet::TStepCall* call = TAnimSpriteSet::Get().LastCall(Type);
  // A sprite that left at step 7 with clock 500 reports 532 once step 9 of its type ran at 532,
  // since 9 > 7. With no later step of the type, its own LastNow is still right.
  return call != nullptr && call->serial > quietSince_ ? call->now : LastNow;
}

void TAnimScriptSprite::CopyProgramFrom(const TAnimScriptSprite& other) {
  CopyProgram(other);
  Stop = true;
}

bool TAnimScriptSprite::LoadFromStream(TStream* stream, const std::string& folder,
                                       const std::string& name) {
  TAsScript compiler(this, name.empty() ? std::string("(stream)") : name);
  // The compiler writes into this sprite's program. When it yields no statement, the host gets the
  // message and Path keeps its former value, while SourceName already names the new source.
  const int32_t count = compiler.Load(stream);
  Stop = true;
  SourceName = name;
  if (count < 1) {
    Host().Warning(compiler.GetError());
    return false;
  }
  Path = folder;
  return true;
}

bool TAnimScriptSprite::LoadFile(const std::string& name) {
  std::unique_ptr<TStream> stream = Host().OpenFile(name);
  if (stream == nullptr) {
    // A missing file is for the caller to report (or to try another name).
    ClearProgram();
    Stop = true;
    SourceName = name;
    return false;
  }
  return LoadFromStream(stream.get(), EngineNameFolder(name), name);
}

void TAnimScriptSprite::Restart() {
  if (Statements.empty()) return;
  // Before LastNow is cleared below, because MarkLive may itself write LastNow.
  MarkLive();
  Stop = false;
  CurLine = 0;
  // Zero means "not set": the next Step takes its own clock as the base, so the program's time
  // starts with that step and not with this call.
  TimeBase = 0;
  LastNow = 0;
  NextTime = Statements.front()->Time;
  OffsetX = OffsetY = 0;
  ReleaseImage();
  FollowPosition();
  if (IsVisible()) Invalidate();
}

void TAnimScriptSprite::StopProgram() {
  Stop = true;
  ReleaseImage();
}

// Grows with the program, so a run straight through cannot reach it: 10 statements give 4136. Only
// jumps can use it up.
int32_t TAnimScriptSprite::StepLimit() const {
  return static_cast<int32_t>(Statements.size()) * 4 + 4096;
}

// A hidden or stopped sprite still records the clock and gets its time base, but runs nothing.
// Otherwise statements run until one lies in the future, the program ends, the limit is reached,
// or a new image is due to be seen.
void TAnimScriptSprite::Step(uint32_t now) {
  MarkLive();
  LastNow = now;
  if (TimeBase == 0) TimeBase = now;
  if (!IsVisible() || Stop) return;

  TRect dirty{};
  bool imageSet = false;
  const int32_t limit = StepLimit();
  int32_t ran = 0;
  const auto count = static_cast<int32_t>(Statements.size());
  // The sum may wrap along with the clock: base 0xFFFFFF00 plus time 512 is due at 0x100, and at
  // clock 0x120 the signed difference is 32, so the statement runs.
  while (IsDue(now, TimeBase + static_cast<uint32_t>(NextTime))) {
    if (CurLine < 0 || CurLine >= count) {
      Stop = true;
      break;
    }
    const TAsStatement& statement = *Statements[static_cast<size_t>(CurLine)];
    // Advanced before the statement runs, so that a jump can overwrite it.
    ++CurLine;
    auto jumpTo = [&](int32_t index, int32_t target) {
      CurLine = index;
      // Shifts the base so that the target's time falls on the moment of the jump. With base 1000,
      // a jump at time 500 to time 100 makes the base 1400, and 1400 + 100 is again 1500. Lateness
      // is kept, so loops do not drift.
      TimeBase += static_cast<uint32_t>(NextTime) - static_cast<uint32_t>(target);
    };
    switch (statement.Command) {
      case AsCmdSize: {
        const auto& s = static_cast<const TAsSizeStatement&>(statement);
        Width = s.Width;
        Height = s.Height;
        break;
      }
      case AsCmdImage: {
        const auto& s = static_cast<const TAsImageStatement&>(statement);
        // The area before the change and, after FollowPosition, the area after it both go into the
        // dirty rectangle, so the old picture is erased as well. Offset and move statements do the
        // same.
        Unite(&dirty, ScreenRect());
        if (s.Image < 0 || static_cast<size_t>(s.Image) >= ImageNames.size()) {
          ReleaseImage();
          TImageView::Reset();
        } else {
          SetImageByName(ImageNames[static_cast<size_t>(s.Image)]);
        }
        OffsetX = s.X;
        OffsetY = s.Y;
        FollowPosition();
        Unite(&dirty, ScreenRect());
        imageSet = true;
        break;
      }
      case AsCmdOffset: {
        const auto& s = static_cast<const TAsOffsetStatement&>(statement);
        Unite(&dirty, ScreenRect());
        OffsetX = static_cast<int32_t>(static_cast<uint32_t>(OffsetX) + static_cast<uint32_t>(s.Dx));
        OffsetY = static_cast<int32_t>(static_cast<uint32_t>(OffsetY) + static_cast<uint32_t>(s.Dy));
        FollowPosition();
        Unite(&dirty, ScreenRect());
        break;
      }
      case AsCmdMove: {
        const auto& s = static_cast<const TAsMoveStatement&>(statement);
        Unite(&dirty, ScreenRect());
        ScriptX = static_cast<int32_t>(static_cast<uint32_t>(ScriptX) + static_cast<uint32_t>(s.Dx));
        ScriptY = static_cast<int32_t>(static_cast<uint32_t>(ScriptY) + static_cast<uint32_t>(s.Dy));
        FollowPosition();
        Unite(&dirty, ScreenRect());
        break;
      }
      case AsCmdBlend:
        TImageView::SetBlend(static_cast<const TAsBlendStatement&>(statement).Level);
        // One rectangle is enough here, since the opacity changes but the area does not.
        Unite(&dirty, ScreenRect());
        break;
      case AsCmdJump: {
        const auto& s = static_cast<const TAsJumpStatement&>(statement);
        jumpTo(s.Index, s.Target);
        break;
      }
      case AsCmdIf: {
        const auto& s = static_cast<const TAsIfStatement&>(statement);
        int64_t v = 0;
        switch (s.Value) {
          case AsValueX: v = ScriptX; break;
          case AsValueY: v = ScriptY; break;
          case AsValueBlend: v = TImageView::GetBlend(); break;
          case AsValueRandom: {
            const auto r = static_cast<int64_t>(static_cast<int32_t>(gRandom.Next()));
            // Gives 0 to 99; -250 becomes 50. The value is widened to 64 bits first because the
            // smallest 32-bit number has no positive counterpart in 32 bits.
            v = (r < 0 ? -r : r) % 100;
            break;
          }
        }
        bool holds = false;
        switch (s.Operator) {
          case AsOpGreater: holds = v > s.Number; break;
          case AsOpGreaterEqual: holds = v >= s.Number; break;
          case AsOpLess: holds = v < s.Number; break;
          case AsOpLessEqual: holds = v <= s.Number; break;
          case AsOpEqual: holds = v == s.Number; break;
          case AsOpNotEqual: holds = v != s.Number; break;
        }
        if (holds) jumpTo(s.Index, s.Target);
        break;
      }
      // Has no effect of its own, but its time counts: as the last statement it keeps the program
      // from ending before that time.
      case AsCmdWait:
        break;
    }
    // Reaching the end stops the program at once, and the image stays shown. The check also
    // protects the lookup of the next statement's time below.
    if (CurLine >= count) {
      Stop = true;
      break;
    }
    if (++ran >= limit) {
      // A loop that never reaches a later time: the program stops here.
      Stop = true;
      Host().Warning((SourceName.empty() ? std::string("(animation)") : SourceName) + ":" +
                     std::to_string(statement.Line) + ": the animation loops without time " +
                     "passing; stopped after " + std::to_string(limit) + " statements");
      break;
    }
    const int32_t time = Statements[static_cast<size_t>(CurLine)]->Time;
    if (time != NextTime) {
      NextTime = time;
      // Once an image has been set, statements of another time wait for the next step, so a late
      // frame does not skip over images. Statements of the same time still run together.
      if (imageSet) break;
    }
  }
  if (!Stop && IsDue(now, TimeBase + static_cast<uint32_t>(NextTime))) {
    // Drops the lateness left by that early exit. At clock 2000 with base 1000 and next time 400,
    // the base becomes 1600: the statement is due now, and one at time 500 is due at 2100 instead
    // of at once.
    TimeBase = now - static_cast<uint32_t>(NextTime);
  }
  if (!IsRectEmpty(dirty) && gScreenLink != nullptr) gScreenLink->AddDirtyRect(dirty);
}

void TAnimScriptSprite::SetImageByName(const std::string&) {}

void TAnimScriptSprite::ReleaseImage() {}

// The source may be out of the walk with an outdated LastNow, hence GetLastNow. This sprite enters
// the walk even if the copied state is stopped; a later step of its type takes it out again.
void TAnimScriptSprite::CopyStateFrom(const TAnimScriptSprite& other) {
  MarkLive();
  CopyProgram(other);
  TSurfaceSprite::Assign(other);
  Type = other.Type;
  ScriptX = other.ScriptX;
  ScriptY = other.ScriptY;
  OffsetX = other.OffsetX;
  OffsetY = other.OffsetY;
  Stop = other.Stop;
  TimeBase = other.TimeBase;
  LastNow = other.GetLastNow();
  NextTime = other.NextTime;
  CurLine = other.CurLine;
}

void TAnimScriptSprite::SetVisible(bool visible) {
  const bool was = IsVisible();
  if (visible && !was) {
    // Set ahead of Restart, which invalidates only a visible sprite. Showing a sprite that is
    // already visible does not restart its program.
    Visible = 1;
    Restart();
  } else if (!visible && was) {
    StopProgram();
  }
  TSurfaceSprite::SetVisible(visible);
}

void TAnimScriptSprite::SetX(int32_t x) {
  ScriptX = x;
  FollowPosition();
}

void TAnimScriptSprite::SetY(int32_t y) {
  ScriptY = y;
  FollowPosition();
}

void TAnimScriptSprite::SetPos(int32_t x, int32_t y) {
  ScriptX = x;
  ScriptY = y;
  FollowPosition();
}

void TAnimScriptSprite::MoveBy(int32_t dx, int32_t dy) {
  ScriptX = static_cast<int32_t>(static_cast<uint32_t>(ScriptX) + static_cast<uint32_t>(dx));
  ScriptY = static_cast<int32_t>(static_cast<uint32_t>(ScriptY) + static_cast<uint32_t>(dy));
  FollowPosition();
}

TSize TAnimScriptSprite::GetSize() const {
  // A width of -1 means that no size is set. The size is then the drawn size plus the offset: 100
  // pixels drawn at offset 20 count as 120.
  if (Width != -1) return TSize{Width, Height};
  return TSize{GetDstWidth() + OffsetX, GetDstHeight() + OffsetY};
}

void TAnimScriptSprite::StepAllOfType(int32_t type, uint32_t now) {
  TAnimSpriteSet& set = TAnimSpriteSet::Get();
  const uint64_t serial = ++set.stepSerial;
  set.RecordCall(type, serial, now);
  // Stepping neither makes nor deletes sprites; the index guards against it all the same.
  auto& sprites = set.live;
  for (size_t i = 0; i < sprites.size(); ++i) {
    if (sprites[i]->Type == type) sprites[i]->Step(now);
  }
  // The sprites of the type that this step left stopped with their time base set leave the
  // walk: their next steps could only record the clock.
  std::erase_if(sprites, [&](TAnimScriptSprite* sprite) {
    // A time base of 0 keeps a stopped sprite in the walk, because its next step would still set
    // the base and not just record the clock.
    if (sprite->Type != type || !sprite->Stop || sprite->TimeBase == 0) return false;
    sprite->live_ = false;
    sprite->quietSince_ = serial;
    return true;
  });
}

bool TAnimScriptSprite::StepOfTypeIdleAt(int32_t type, uint32_t now) {
  const TAnimSpriteSet& set = TAnimSpriteSet::Get();
  for (const TAnimScriptSprite* sprite : set.live) {
    if (sprite->Type == type) return false;
  }
  const TAnimSpriteSet::TStepCall* call = set.LastCall(type);
  // False for a type that has not been stepped yet, since the first step would add its record.
  return call != nullptr && call->now == now;
}

void TAnimScriptSprite::FollowPosition() {
  // Calls the base class by name: the sprite's own SetPos stores a script position and calls this
  // method, so it would recurse without end. The sums are unsigned so that an overflow wraps
  // instead of being undefined.
  TDisplayObject::SetPos(
      static_cast<int32_t>(static_cast<uint32_t>(ScriptX) + static_cast<uint32_t>(OffsetX)),
      static_cast<int32_t>(static_cast<uint32_t>(ScriptY) + static_cast<uint32_t>(OffsetY)));
}

TRect TAnimScriptSprite::ScreenRect() const {
  return MakeRectXywh(X, Y, GetDstWidth(), GetDstHeight());
}

bool TAnimScriptSprite::RunStateFits() const {
  if (CurLine < 0 || static_cast<size_t>(CurLine) >= Statements.size()) return false;
  return Statements[static_cast<size_t>(CurLine)]->Time == NextTime;
}

// ---------------------------------------------------------------------------------------------
// AnisObjEx

AnisObjEx::~AnisObjEx() { AnisObjEx::ReleaseImage(); }

bool AnisObjEx::LoadScript(const std::string& name) {
  // Stored before loading, so the name survives a failed load and is still written to a save.
  Script = name;
  if (!LoadFile(name)) return false;
  for (const std::string& image : ImageNames) Host().PreloadImage(JoinEngineName(Path, image));
  return true;
}

// The old reference is given back first, so the sprite holds at most one. If the host has no such
// image, the sprite is left without one and the program runs on.
void AnisObjEx::SetImageByName(const std::string& name) {
  ReleaseImage();
  TArgbImage* image = Host().AcquireImage(JoinEngineName(Path, name));
  if (image != nullptr) {
    SetImage(image);
  } else {
    Host().Warning(JoinEngineName(Path, name) + ": no such image (" +
                   (SourceName.empty() ? std::string("animation") : SourceName) + ")");
  }
}

void AnisObjEx::ReleaseImage() {
  if (Image == nullptr) return;
  TArgbImage* image = Image;
  // Cleared before the host is called, so the sprite does not point at an image the host may free,
  // and a second call does nothing.
  Image = nullptr;
  Host().ReleaseImage(image);
}

void AnisObjEx::CopyFrom(const AnisObjEx& other) {
  Script = other.Script;
  CopyProgramFrom(other);
}

void AnisObjEx::Unload() {
  if (IsVisible()) {
    Invalidate();
    TSurfaceSprite::SetVisible(false);
  }
  // Outside the condition, so a hidden sprite gives up its image too. The program itself stays
  // loaded.
  StopProgram();
}

// CurLine, NextTime and TimeBase are not copied and stay 0. The clone of a running sprite
// therefore begins at the first statement with its first step instead of continuing where the
// original is.
std::unique_ptr<TDisplayObject> AnisObjEx::Clone() const {
  auto copy = std::make_unique<AnisObjEx>();
  copy->CopyProgram(*this);
  copy->TSurfaceSprite::Assign(*this);
  // The copy holds no image reference of its own: it shows its image again when it runs.
  copy->Image = nullptr;
  copy->TImageView::SetImage(nullptr);
  copy->Visible = Visible;
  copy->Depth = Depth;
  copy->X = X;
  copy->Y = Y;
  copy->SubBlend = SubBlend;
  copy->Type = Type;
  copy->ScriptX = ScriptX;
  copy->ScriptY = ScriptY;
  copy->OffsetX = OffsetX;
  copy->OffsetY = OffsetY;
  copy->Stop = Stop;
  return copy;
}

// The order of the calls is the stored format. The script must be loaded before the run state is
// read, because loading sets Stop, which the stored value then replaces.
void AnisObjEx::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "AnisObjEx");
  const bool loading = archive->IsLoading();
  if (loading) MarkLive();
  archive->SerializeString("Script", &Script);
  if (loading) {
    ReleaseImage();
    ClearProgram();
    if (!Script.empty()) LoadScript(Script);
  }
  archive->SerializeCompactInt("Type", &Type);
  archive->SerializeIntAsInt16("X", &ScriptX);
  archive->SerializeIntAsInt16("Y", &ScriptY);
  archive->SerializeIntAsInt16("Offset X", &OffsetX);
  archive->SerializeIntAsInt16("Offset Y", &OffsetY);
  archive->SerializeIntAsInt16("Width", &Width);
  archive->SerializeIntAsInt16("Height", &Height);
  archive->SerializeFlags("Stop", &Stop);
  archive->SerializeInt32("NextTime", &NextTime);
  archive->SerializeIntAsInt16("CurLine", &CurLine);
  const uint32_t clock = Host().GetClock();
  int32_t nowTime = 0;
  if (!loading) {
    uint32_t elapsed = clock - TimeBase;
    if (clock < TimeBase) elapsed -= 1;
    // Elapsed time is stored instead of the clock, which may differ after a load. Saved at clock
    // 5000 with base 4200, it is 800; loaded at clock 90000, the base becomes 89200 and the
    // program continues from the same point.
    nowTime = static_cast<int32_t>(elapsed);
  }
  archive->SerializeCompactInt("NowTime", &nowTime);
  if (loading) TimeBase = clock - static_cast<uint32_t>(nowTime);
  archive->SerializeIntAsInt16("X", &X);
  archive->SerializeIntAsInt16("Y", &Y);
  bool visible = Visible != 0;
  archive->SerializeFlags("Visible", &visible);
  archive->SerializeIntAsInt16("Depth", &Depth);
  SerializeViewRecord(archive);
  // The image is shown again from the program after a load, so the reference is stored empty:
  // the animation's images are the host's, not the bank's.
  TArgbImage* none = nullptr;
  if (gImageRefArchiver != nullptr) gImageRefArchiver->SerializeImageRef(archive, &none);
  if (!loading) return;

  // Written directly, because SetVisible would restart or stop the program whose state has just
  // been read.
  Visible = visible ? 1 : 0;
  SubBlend = ClampLevel(SubBlend);
  const auto count = static_cast<int32_t>(Statements.size());
  // A stopped program may stand one past its last statement: with 12 statements, CurLine 12 fits
  // when stopped, while a running one needs 0 to 11 and the matching time.
  const bool fits = HasProgram() && (Stop ? CurLine >= 0 && CurLine <= count : RunStateFits());
  if (!fits) {
    // The file is missing or no longer the one saved: the animation ends where it is.
    if (!Script.empty()) {
      Host().Warning(Script + ": the saved animation does not fit its file; stopped");
    }
    Stop = true;
    return;
  }
  // The image of the last image statement that ran.
  for (int32_t i = CurLine - 1; i >= 0; --i) {
    // The search goes backwards in program order from the statement before CurLine and does not
    // follow jumps. The check above keeps the index within the program.
    const TAsStatement& s = *Statements[static_cast<size_t>(i)];
    if (s.Command != AsCmdImage) continue;
    const auto& image = static_cast<const TAsImageStatement&>(s);
    if (image.Image >= 0 && static_cast<size_t>(image.Image) < ImageNames.size()) {
      // The view values just loaded are put back after the image is set, so they win over whatever
      // setting an image does to them.
      const TRect src = SrcRect;
      const int32_t w = DstWidth;
      const int32_t h = DstHeight;
      const uint32_t flag = Flag;
      SetImageByName(ImageNames[static_cast<size_t>(image.Image)]);
      if (Image != nullptr) {
        SrcRect = src;
        DstWidth = w;
        DstHeight = h;
        Flag = flag;
      }
    }
    // The nearest image statement decides, even when it names no image; earlier ones are not
    // tried.
    break;
  }
}
