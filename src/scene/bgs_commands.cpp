#include "scene/bgs_commands.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/command_ranges.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/job_list.h"
#include "engine/resource_banks.h"
#include "engine/thread.h"
#include "engine/thread_host.h"
#include "graphics/display_object.h"
#include "graphics/image_view.h"
#include "graphics/kernels.h"
#include "graphics/sprite.h"
#include "scene/bgs_center.h"
#include "scene/effect.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"
#include "scene/layer_jobs.h"

namespace {

// The message frames hidden while the background changes.
constexpr int32_t kMaskBackground = 8;

TGraphicHost& Host() { return *TGraphicHost::Installed(); }

gGraphic* Scene() { return Host().GetScene(); }

gBgsCenter* Background() {
  gGraphic* scene = Scene();
  return scene != nullptr ? dynamic_cast<gBgsCenter*>(scene->GetBgsCenter()) : nullptr;
}

// The part of a script's number for the command; null without a background, and outside
// 0..255 (with the out-of-range warning naming the command and the number).
gBgSprite* Part(int32_t command, int32_t number) {
  if (!ScriptIndexInRange(command, number, 0, TSceneBackground::kPartCount - 1)) return nullptr;
  gBgsCenter* background = Background();
  return background != nullptr ? background->GetPart(number) : nullptr;
}

// Script blend types: 1 add, 2 multiply, anything else normal.
int32_t BlendModeOfType(int32_t type) {
  switch (type) {
    case 1:
      return static_cast<int32_t>(BlendAdd);
    case 2:
      return static_cast<int32_t>(BlendMultiply);
    default:
      return static_cast<int32_t>(BlendNormal);
  }
}

TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

// The back state's blend mode and opacity on a picture.
void ApplyBackBlend(const gBgSprite& part, TDisplayObject* object) {
  if (TSubBlendObject* sub = AsSubBlend(object)) {
    sub->SetBlendMode(part.Back.BlendType);
    sub->SetBlend(part.Back.Blend);
  }
}

TSize SceneSize() {
  gGraphic* scene = Scene();
  return scene != nullptr ? scene->GetSize() : TSize{};
}

// The job running on the background (a transition or the split) ends now.
// A split ends as at its own end (the back parts committed and composed); a transition ends
// with its new picture in place.
void FinishRunning(gBgsCenter& background) {
  TLayerEffect* running = background.RunningEffect;
  if (running == nullptr) return;
  if (auto* split = dynamic_cast<BgsSplitDwarf*>(running)) {
    split->Finish();
  } else {
    running->FinishEffect();
  }
  background.RunningEffect = nullptr;
}

void ClearPart(gBgSprite& part) {
  part.Back.Flag = 0;
  part.SetBackSprite(nullptr);
}

// Loads the picture into the back state at (x, y) resolved against the anchor; a missing picture
// warns and clears the part, an empty name clears it.
void LoadIntoPart(gBgSprite& part, const std::string& name, int32_t x, int32_t y, TPoint anchor) {
  part.Back.X = x;
  part.Back.Y = y;
  part.Back.Flag = 0;
  if (name.empty()) {
    ClearPart(part);
    return;
  }
  std::unique_ptr<TDisplayObject> object = Host().LoadGraphic(name);
  if (object == nullptr) {
    Host().ScriptWarning(WarnSprImage, name);
    ClearPart(part);
    return;
  }
  const TPoint at = object->ResolvePoint(x, y, anchor.x, anchor.y);
  object->SetPos(at.x, at.y);
  ApplyBackBlend(part, object.get());
  part.SetBackSprite(object.release());
}

// A new image sprite of a fill surface in the back state at (x, y).
void FillPart(gBgSprite& part, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h) {
  part.Back.X = x;
  part.Back.Y = y;
  part.Back.Flag = 0;
  SurfaceBank* bank = gEngineHub != nullptr ? gEngineHub->GetSurfaceBank() : nullptr;
  TArgbImage* image = bank != nullptr ? bank->AcquireFill(colour, w, h, -1) : nullptr;
  if (image == nullptr) {
    ClearPart(part);
    return;
  }
  auto sprite = std::make_unique<SprObjEx>();
  sprite->SetImage(image);
  sprite->SetPosAligned(x, y);
  ApplyBackBlend(part, sprite.get());
  part.SetBackSprite(sprite.release());
}

// The back picture moved to (x, y) (alignment codes resolved) and sized w x h; a picture the
// front shows too is copied first, so that the front keeps its placement.
void MovePart(gBgSprite& part, int32_t x, int32_t y, int32_t w, int32_t h) {
  part.Back.X = x;
  part.Back.Y = y;
  part.Back.Flag = 0;
  TDisplayObject* object = part.Back.SpriteObject;
  if (object == nullptr) return;
  if (object == part.SpriteObject) {
    std::unique_ptr<TDisplayObject> copy = object->Clone();
    if (copy == nullptr) return;
    if (copy->GetKind() == KindImage) {
      // The copy holds a bank reference of its own on the image.
      SurfaceBank* bank = gEngineHub != nullptr ? gEngineHub->GetSurfaceBank() : nullptr;
      TImageView* view = copy->GetImageView();
      if (bank != nullptr && view != nullptr && bank->Find(view->GetImage())) {
        bank->AcquireObject(view->GetImage());
      }
    }
    object = copy.release();
  }
  object->SetPosAlignedPoint(TPoint{x, y});
  object->SetSizeForward(w, h);
  ApplyBackBlend(part, object);
  part.SetBackSprite(object);
}

// ---- commands ---------------------------------------------------------------------------------

// part, on
void CmdPartVisible(gCore&, Thread&, TCommandArgs& args) {
  const int32_t on = args.Int(1);
  if (gBgSprite* part = Part(0x1540, args.Int(0))) part->Back.Visible = on != 0;
}

// part, name [, x [, y]]
void CmdLoadPart(gCore&, Thread&, TCommandArgs& args) {
  const bool hasY = args.Has(3);
  const int32_t y = args.Int(3);
  const bool hasX = args.Has(2);
  const int32_t x = args.Int(2);
  const std::string name = args.String(1);
  gBgSprite* part = Part(0x1541, args.Int(0));
  gBgsCenter* background = Background();
  if (part == nullptr || background == nullptr) return;
  LoadIntoPart(*part, name, hasX ? x : part->Back.X, hasY ? y : part->Back.Y,
               background->GetOffset());
}

// part [, count]: parts part .. part + count - 1, those outside 0..255 skipped; a range with
// no part in 0..255 warns with its first number.
void CmdClearParts(gCore&, Thread&, TCommandArgs& args) {
  const int64_t count = args.Int(1, 1);
  const int32_t first = args.Int(0);
  if (count < 1) return;
  const int64_t from = std::max<int64_t>(first, 0);
  const int64_t to = std::min<int64_t>(first + count - 1, TSceneBackground::kPartCount - 1);
  if (from > to) {
    ScriptIndexInRange(0x1542, first, 0, TSceneBackground::kPartCount - 1);
    return;
  }
  gBgsCenter* background = Background();
  if (background == nullptr) return;
  for (int64_t i = from; i <= to; ++i) {
    if (gBgSprite* part = background->GetPart(static_cast<int32_t>(i))) ClearPart(*part);
  }
}

// part, colour
void CmdFillPartScreen(gCore&, Thread&, TCommandArgs& args) {
  const uint32_t colour = static_cast<uint32_t>(args.Int(1)) | 0xFF000000u;
  gBgSprite* part = Part(0x1543, args.Int(0));
  if (part == nullptr) return;
  const TSize size = SceneSize();
  FillPart(*part, colour, 0, 0, size.cx, size.cy);
}

// part, colour [, x [, y [, w [, h]]]]
void CmdFillPart(gCore&, Thread&, TCommandArgs& args) {
  const TSize size = SceneSize();
  const int32_t h = args.Int(5, size.cy);
  const int32_t w = args.Int(4, size.cx);
  const bool hasY = args.Has(3);
  const int32_t y = args.Int(3);
  const bool hasX = args.Has(2);
  const int32_t x = args.Int(2);
  const uint32_t colour = static_cast<uint32_t>(args.Int(1)) | 0xFF000000u;
  gBgSprite* part = Part(0x1544, args.Int(0));
  if (part == nullptr) return;
  FillPart(*part, colour, hasX ? x : part->Back.X, hasY ? y : part->Back.Y, w, h);
}

// part, blend [, ignored]
void CmdPartBlend(gCore&, Thread&, TCommandArgs& args) {
  const int32_t blend = args.Int(1);
  if (gBgSprite* part = Part(0x1545, args.Int(0))) part->Back.SetBlend(blend);
}

// part, type
void CmdPartBlendType(gCore&, Thread&, TCommandArgs& args) {
  const int32_t type = args.Int(1);
  if (gBgSprite* part = Part(0x1546, args.Int(0))) part->Back.SetBlendType(BlendModeOfType(type));
}

// part, name: at (0, 0) with anchor (0, 0).
void CmdLoadPartAtOrigin(gCore&, Thread&, TCommandArgs& args) {
  const std::string name = args.String(1);
  if (gBgSprite* part = Part(0x1547, args.Int(0))) LoadIntoPart(*part, name, 0, 0, TPoint{});
}

// part, x, y: the back picture's current size kept.
void CmdMovePart(gCore&, Thread&, TCommandArgs& args) {
  const int32_t y = args.Int(2);
  const int32_t x = args.Int(1);
  gBgSprite* part = Part(0x1548, args.Int(0));
  if (part == nullptr) return;
  TSize size{};
  if (part->Back.SpriteObject != nullptr) size = part->Back.SpriteObject->GetSize();
  MovePart(*part, x, y, size.cx, size.cy);
}

// part, x, y, w, h
void CmdMoveSizePart(gCore&, Thread&, TCommandArgs& args) {
  const int32_t h = args.Int(4);
  const int32_t w = args.Int(3);
  const int32_t y = args.Int(2);
  const int32_t x = args.Int(1);
  if (gBgSprite* part = Part(0x1549, args.Int(0))) MovePart(*part, x, y, w, h);
}

// x, y
void CmdBackgroundOffset(gCore&, Thread&, TCommandArgs& args) {
  const int32_t y = args.Int(1);
  const int32_t x = args.Int(0);
  if (gBgsCenter* background = Background()) background->SetOffset(x, y);
}

// part, depth
void CmdPartDepth(gCore&, Thread&, TCommandArgs& args) {
  const int32_t depth = args.Int(1);
  if (gBgSprite* part = Part(0x154b, args.Int(0))) part->Back.Depth = depth;
}

// [style [, ignored]]: the back states become the picture through the style's transition.
void CmdCommit(gCore& core, Thread& thread, TCommandArgs& args) {
  gBgsCenter* background = Background();
  gGraphic* scene = Scene();
  if (background == nullptr || scene == nullptr) return;
  const int32_t style = args.Has(0) ? args.Int(0) : background->EStyle;
  FinishRunning(*background);
  background->CommitParts();
  TBgsPicture* picture = background->Compose(nullptr);
  background->EStyle = style;
  GrDwarfEffect* effect = scene->CreateEffect(&thread, style);
  if (effect != nullptr && effect->Begin(background, picture)) {
    core.ShowText(kMaskBackground, false, effect);
    return;
  }
  // A style without a transition: the new picture in place at once.
  delete effect;
  if (picture != nullptr) {
    background->gSpriteState::ReleaseSprite();
    background->SetSpriteObject(picture);
    picture->Invalidate();
  }
}

// time [, ignored]: the animated change from the front parts to the back parts, run by the
// split job over the time; the job ends with the back parts committed and composed.
void CmdSplit(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t time = args.Int(0);
  gBgsCenter* background = Background();
  if (background == nullptr) return;
  FinishRunning(*background);
  TJobList* jobs = core.GetJobList();
  Dwarf* made = jobs != nullptr ? jobs->CreateJob(JobBgsSplit, &thread) : nullptr;
  auto* job = dynamic_cast<BgsSplitDwarf*>(made);
  if (job == nullptr || !job->Begin(background, time)) {
    // No split job to run it (an engine without the scene's jobs): the change is made at once.
    delete made;
    background->CommitParts();
    background->RebuildPicture();
    if (gGraphic* scene = Scene()) scene->Invalidate();
    return;
  }
  core.ShowText(kMaskBackground, false, job);
}

template <int32_t Level>
void CmdBackgroundBlend(gCore&, Thread&, TCommandArgs&) {
  gBgsCenter* background = Background();
  if (background == nullptr) return;
  background->SetBlend(Level);
  if (gGraphic* scene = Scene()) scene->Invalidate();
}

constexpr TCommandEntry kBgsCommands[] = {
    {0x1540, 2, 2, CmdPartVisible},
    {0x1541, 2, 4, CmdLoadPart},
    {0x1542, 1, 2, CmdClearParts},
    {0x1543, 2, 2, CmdFillPartScreen},
    {0x1544, 2, 6, CmdFillPart},
    {0x1545, 2, 3, CmdPartBlend},
    {0x1546, 2, 2, CmdPartBlendType},
    {0x1547, 2, 2, CmdLoadPartAtOrigin},
    {0x1548, 3, 3, CmdMovePart},
    {0x1549, 5, 5, CmdMoveSizePart},
    {0x154a, 2, 2, CmdBackgroundOffset},
    {0x154b, 2, 2, CmdPartDepth},
    {0x1550, 0, 2, CmdCommit},
    {0x1551, 1, 2, CmdSplit},
    {0x1552, 0, kAnyArgCount, CmdBackgroundBlend<255>},
    {0x1553, 0, kAnyArgCount, CmdBackgroundBlend<0>},
};

static_assert(IsAscendingCommandTable(kBgsCommands),
              "the background commands are kept by ascending, distinct numbers");

}  // namespace

std::span<const TCommandEntry> BgsCommandTable() { return kBgsCommands; }

void RegisterBgsCommands() { RegisterCommandFamily(kBgsCommands); }
