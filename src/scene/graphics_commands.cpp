/*
 * Carries out the script commands that change the scene's numbered layers, along with transition
 * styles, image preloading and a few scene-wide switches. The command table maps each number to a
 * handler, which reads its values, looks up the layer with a range check and fills in omitted
 * values from the layer itself. Loading, clearing, filling and moving go through shared steps that
 * first complete a job still running on the layer, then record the new state in the layer, then
 * start a transition or layer job listed with the core. That order matters, because comparisons
 * and measurements must see the layer's settled picture.
 */
#include "scene/graphics_commands.h"

#include <cstdint>
#include <memory>
#include <string>

#include "engine/command_ranges.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/graphic_loader.h"
#include "engine/job_list.h"
#include "engine/resource_banks.h"
#include "engine/thread.h"
#include "engine/thread_host.h"
#include "graphics/display_object.h"
#include "graphics/kernels.h"
#include "graphics/sprite.h"
#include "scene/effect.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"
#include "scene/layer_jobs.h"

namespace {

// The message frames hidden while a change runs.
constexpr int32_t kMaskLayer = 2;
// Passed by the two commands that cover the whole scene, 0x1503 and 0x1508; the other layer
// changes pass kMaskLayer.
constexpr int32_t kMaskScreen = 4;
// Move-layer: w and h are percentages.
constexpr int32_t kSizeInPercent = 0x100;

// The pointer needs no check, since a default host answers while none is installed.
TGraphicHost& Host() { return *TGraphicHost::Installed(); }

// Null under a host without a scene, as the default host is, so callers check the result unless a
// layer was already found through it.
gGraphic* Scene() { return Host().GetScene(); }

// Layer 0..255 of the scene, for the command; null without a scene, and for any other number
// (with the out-of-range warning naming the command and the number).
gSprite* Layer(int32_t command, int32_t number) {
  // The range is tested before the scene is looked up, so a bad number is reported even when there
  // is no scene.
  if (!ScriptIndexInRange(command, number, 0, gGraphic::kLayerCount - 1)) return nullptr;
  gGraphic* scene = Scene();
  return scene != nullptr ? scene->GetSprite(number) : nullptr;
}

// The layer the commands fall back on when given a count outside their forms.
gSprite* FirstLayer() {
  // Number 0 is a constant within range, so this path needs no range check and gives no warning.
  gGraphic* scene = Scene();
  return scene != nullptr ? scene->GetSprite(0) : nullptr;
}

// Null without a hub as well as when the hub gives no bank, so callers need a single check.
SurfaceBank* Images() { return gEngineHub != nullptr ? gEngineHub->GetSurfaceBank() : nullptr; }

// Replaces the top byte whatever the script put there: 0x00112233 and 0x80112233 both become
// 0xFF112233. A fill's stored Color is therefore never 0, the value that loads and clears store.
uint32_t Opaque(int32_t colour) { return static_cast<uint32_t>(colour) | 0xFF000000u; }

TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

// The layer's blend mode and opacity on a new picture.
void ApplyLayerBlend(const gSpriteState& layer, TDisplayObject* object) {
  // An object of another class has no blend settings here and is left as it is; the layer still
  // keeps its values for the next picture.
  if (TSubBlendObject* sub = AsSubBlend(object)) {
    sub->SetBlendMode(layer.BlendType);
    sub->SetBlend(layer.Blend);
  }
}

// Completes the job that draws the layer, if any.
void FinishRunning(gDwarfSprite& layer) {
  // Handlers call this before they compare, measure or replace anything, so that two jobs do not
  // work on one layer and the layer's fields and picture are final. Calling it again is harmless,
  // because the pointer is cleared at the end.
  TLayerEffect* running = layer.RunningEffect;
  if (running == nullptr) return;
  // The layer knows its job as a TLayerEffect; a job that is also a Dwarf is ended through Finish,
  // and any other effect through its own FinishEffect.
  if (auto* job = dynamic_cast<Dwarf*>(running)) {
    job->Finish();
  } else {
    running->FinishEffect();
  }
  layer.RunningEffect = nullptr;
}

// The style's transition from the layer's picture to `after` (owned from here on, null
// allowed), listed with the core. A style without a transition makes the change at once.
void BeginStyle(gCore& core, Thread& thread, gSprite& layer, int32_t style, TDisplayObject* after,
                int32_t mask) {
  // CreateEffect gives null for a style type outside 0..17 or without a job list, and Begin can
  // refuse as well. Both cases fall through to the immediate change below.
  gGraphic* scene = Scene();
  GrDwarfEffect* effect = scene != nullptr ? scene->CreateEffect(&thread, style) : nullptr;
  if (effect != nullptr && effect->Begin(&layer, after)) {
    // The effect is handed to the core only after Begin has succeeded, so a refused effect is
    // never listed and can be deleted here.
    core.ShowText(mask, false, effect);
    return;
  }
  // Reached with a null effect or with one that refused to begin; deleting null does nothing.
  delete effect;
  // The old object is released before the new one takes its place, as afterwards the layer no
  // longer refers to it. A null `after` leaves the layer without a picture.
  layer.ReleaseSprite();
  layer.SetSpriteObject(after);
  if (after != nullptr) after->Invalidate();
}

// A layer job of the code made by the core's job list for the thread; null when there is none.
template <class Job>
Job* MakeLayerJob(gCore& core, Thread& thread, int32_t code) {
  // The job returned is neither begun nor listed; the caller does both, in that order.
  TJobList* jobs = core.GetJobList();
  if (jobs == nullptr) return nullptr;
  Dwarf* made = jobs->CreateJob(code, &thread);
  // A job of another class than the caller expects is deleted here, so the caller sees either a
  // usable job or null.
  auto* job = dynamic_cast<Job*>(made);
  if (job == nullptr) delete made;
  return job;
}

// ---- the shared steps -----------------------------------------------------------------------

void ClearLayer(gCore& core, Thread& thread, gSprite& layer, int32_t style, int32_t flag,
                int32_t mask) {
  // A layer without an object is left entirely alone: its name, colour, flag and style keep their
  // values and no transition starts.
  if (layer.SpriteObject == nullptr) return;
  FinishRunning(layer);
  // Name and Color describe the picture that is going away, so they are emptied. X, Y, zoom and
  // blend are kept and serve as defaults for a later load.
  layer.Name.clear();
  layer.Color = 0;
  layer.Flag = flag;
  layer.EStyle = style;
  BeginStyle(core, thread, layer, style, nullptr, mask);
}

// Puts a named picture into the layer, or clears the layer when the name is empty or cannot be
// loaded. The layer's fields are changed only once an object exists, apart from what ClearLayer
// does on those two paths.
void LoadIntoLayer(gCore& core, Thread& thread, gSprite& layer, const std::string& name, int32_t x,
                   int32_t y, TPoint anchor, int32_t style, int32_t flag, int32_t mask) {
  FinishRunning(layer);
  // A request the layer already matches is still loaded again, but through style 0, a plain cut
  // unless the script has redefined it. The 0 is also what EStyle stores below, so a later command
  // that omits the style gets 0.
  if (layer.MatchesImage(name, x, y, flag)) style = 0;
  if (name.empty()) {
    ClearLayer(core, thread, layer, style, flag, mask);
    return;
  }
  std::unique_ptr<TDisplayObject> object = Host().LoadGraphic(name);
  // A failed load does not keep the old picture: after the warning it leaves with the requested
  // style, as for an empty name.
  if (object == nullptr) {
    Host().ScriptWarning(WarnSprImage, name);
    ClearLayer(core, thread, layer, style, flag, mask);
    return;
  }
  layer.Name = name;
  layer.Flag = flag;
  // The layer keeps the coordinates as the script gave them, while the object gets the point
  // resolved against the anchor. MatchesImage is later given script coordinates too, so storing
  // the resolved point would mix the two.
  layer.X = x;
  layer.Y = y;
  layer.Color = 0;
  const TPoint at = object->ResolvePoint(x, y, anchor.x, anchor.y);
  object->SetPos(at.x, at.y);
  // Blend mode, opacity and zoom belong to the layer and outlive its pictures, so the new object
  // has to be given them before it is shown.
  ApplyLayerBlend(layer, object.get());
  object->SetZoom(layer.ZoomX, layer.ZoomY);
  layer.EStyle = style;
  BeginStyle(core, thread, layer, style, object.release(), mask);
}

// Gives the layer a plain coloured rectangle. The fields are written only after the image was
// obtained, so when there is no bank or no image the old picture and its description stay
// together.
void FillLayer(gCore& core, Thread& thread, gSprite& layer, uint32_t colour, int32_t x, int32_t y,
               int32_t w, int32_t h, int32_t style, int32_t flag, int32_t mask) {
  FinishRunning(layer);
  // An identical fill ends here: no image is acquired, no transition starts, and EStyle keeps its
  // old value even if the command named another style.
  if (layer.MatchesFill(colour, x, y, static_cast<float>(w), static_cast<float>(h), flag)) return;
  SurfaceBank* bank = Images();
  TArgbImage* image = bank != nullptr ? bank->AcquireFill(colour, w, h, -1) : nullptr;
  if (image == nullptr) return;
  auto sprite = std::make_unique<SprObjEx>();
  sprite->SetImage(image);
  sprite->SetPosAligned(x, y);
  ApplyLayerBlend(layer, sprite.get());
  layer.Name.clear();
  layer.W = w;
  layer.H = h;
  layer.Color = colour;
  layer.Flag = flag;
  layer.X = x;
  layer.Y = y;
  layer.EStyle = style;
  BeginStyle(core, thread, layer, style, sprite.release(), mask);
}

// Turns the wanted size into zoom factors and lets a job take the layer to the new place and zoom
// over the given time. The size counts as percent when kSizeInPercent is set in the flags,
// otherwise as pixels.
void MoveLayer(gCore& core, Thread& thread, gSprite& layer, int32_t x, int32_t y, int32_t w,
               int32_t h, int32_t time, int32_t flags, int32_t mask) {
  FinishRunning(layer);
  float zoomX = 1.0f;
  float zoomY = 1.0f;
  if ((flags & kSizeInPercent) != 0) {
    // As percentages, w = 150 and h = 50 give the factors 1.5 and 0.5, whatever the object
    // measures and even without an object.
    zoomX = static_cast<float>(w * 0.01);
    zoomY = static_cast<float>(h * 0.01);
  } else if (TDisplayObject* object = layer.SpriteObject) {
    // An object without width or height keeps its size in that direction.
    const int32_t width = object->GetWidth();
    const int32_t height = object->GetHeight();
    // In pixels the factor is the wanted size over the object's: w = 300 on an object 200 wide
    // gives 1.5. The zero test avoids a division by zero and leaves 1.0.
    if (width != 0) zoomX = static_cast<float>(static_cast<double>(w) / width);
    if (height != 0) zoomY = static_cast<float>(static_cast<double>(h) / height);
  }
  // Tested after the running job was completed, so a repeat of the same move ends that job and
  // then starts no new one.
  if (layer.MatchesPlacement(x, y, zoomX, zoomY, flags)) return;
  // The zoom now carries the size, so the size that a fill left in W and H is dropped.
  layer.W = 0;
  layer.H = 0;
  layer.ZoomX = zoomX;
  layer.ZoomY = zoomY;
  layer.X = x;
  layer.Y = y;
  layer.Flag = flags;
  auto* job = MakeLayerJob<GrZomeDwarf>(core, thread, JobGrZome);
  if (job == nullptr) return;
  // The layer's fields already hold the target at this point; the job receives the same values as
  // its end state and is begun before the core lists it.
  job->Begin(&layer, x, y, zoomX, zoomY, time);
  core.ShowText(mask, false, job);
}

TSize SceneSize() {
  gGraphic* scene = Scene();
  return scene != nullptr ? scene->GetSize() : TSize{};
}

// ---- the layer commands ---------------------------------------------------------------------

// layer, name [, x [, y [, style [, flag]]]]: missing values keep the layer's; any other count
// clears layer 0.
void CmdLoad(gCore& core, Thread& thread, TCommandArgs& args) {
  // The count is judged before any value is read, so a call outside the forms clears layer 0 with
  // style 0 and flag 0 whichever layer it names.
  const int32_t count = args.Count();
  if (count < 2 || count > 6) {
    if (gSprite* layer = FirstLayer()) ClearLayer(core, thread, *layer, 0, 0, kMaskLayer);
    return;
  }
  const int32_t flag = args.Int(5);
  const int32_t style = args.Int(4);
  const int32_t y = args.Int(3);
  const int32_t x = args.Int(2);
  const std::string name = args.String(1);
  gSprite* layer = Layer(0x1501, args.Int(0));
  if (layer == nullptr) return;
  // No check is needed here, because Layer gives a layer only when there is a scene. The scene's
  // offset serves as the anchor, unlike in the whole-scene load, which passes (0, 0).
  const TPoint anchor = Scene()->GetOffset();
  // The count, not the value, decides what was omitted, so an explicit 0 is honoured. With three
  // values x comes from the script, while y, style and flag come from the layer.
  LoadIntoLayer(core, thread, *layer, name, count > 2 ? x : layer->X, count > 3 ? y : layer->Y,
                anchor, count > 4 ? style : layer->EStyle, count > 5 ? flag : layer->Flag,
                kMaskLayer);
}

// layer [, style [, flag]]
void CmdClear(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t count = args.Count();
  const int32_t flag = args.Int(2);
  const int32_t style = args.Int(1);
  gSprite* layer = Layer(0x1502, args.Int(0));
  if (layer == nullptr) return;
  // With one value the layer's own style and flag are passed back in, so clearing uses the style
  // last stored with the layer.
  ClearLayer(core, thread, *layer, count > 1 ? style : layer->EStyle,
             count > 2 ? flag : layer->Flag, kMaskLayer);
}

// layer, colour [, style [, flag]]: the whole scene.
void CmdFillScreen(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t count = args.Count();
  const int32_t flag = args.Int(3);
  const int32_t style = args.Int(2);
  const int32_t colour = args.Int(1);
  gSprite* layer = Layer(0x1503, args.Int(0));
  if (layer == nullptr) return;
  // A layer was found, so a scene exists and the size is the real one rather than the empty
  // default.
  const TSize size = SceneSize();
  FillLayer(core, thread, *layer, Opaque(colour), 0, 0, size.cx, size.cy,
            count > 2 ? style : layer->EStyle, count > 3 ? flag : layer->Flag, kMaskScreen);
}

// layer, colour [, x [, y [, w [, h [, style [, flag]]]]]]: w and h default to the scene's size.
void CmdFill(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t count = args.Count();
  const TSize size = SceneSize();
  const int32_t flag = args.Int(7);
  const int32_t style = args.Int(6);
  // An omitted height or width takes the scene's size, not the layer's W and H, whereas x, y,
  // style and flag fall back on the layer. On an 800 x 600 scene, five values with w = 100 fill
  // 100 x 600.
  const int32_t h = args.Int(5, size.cy);
  const int32_t w = args.Int(4, size.cx);
  const int32_t y = args.Int(3);
  const int32_t x = args.Int(2);
  const int32_t colour = args.Int(1);
  gSprite* layer = Layer(0x1504, args.Int(0));
  if (layer == nullptr) return;
  FillLayer(core, thread, *layer, Opaque(colour), count > 2 ? x : layer->X,
            count > 3 ? y : layer->Y, w, h, count > 6 ? style : layer->EStyle,
            count > 7 ? flag : layer->Flag, kMaskLayer);
}

// layer, on
void CmdVisible(gCore&, Thread&, TCommandArgs& args) {
  const int32_t on = args.Int(1);
  gSprite* layer = Layer(0x1505, args.Int(0));
  if (layer == nullptr) return;
  // Invalidated on both sides of the switch, so the area is marked for redrawing in the old state
  // as well as in the new one, whether the layer appears or disappears.
  layer->InvalidateSprite();
  layer->Visible = on != 0;
  layer->InvalidateSprite();
}

// layer, blend [, time [, flags]]
void CmdFade(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t flags = args.Int(3);
  const int32_t time = args.Int(2);
  const int32_t blend = args.Int(1);
  gSprite* layer = Layer(0x1506, args.Int(0));
  if (layer == nullptr) return;
  // Unlike in the other layer changes, the match is tested before FinishRunning, so a fade that
  // changes nothing leaves a running job to go on undisturbed.
  if (layer->MatchesBlend(blend, flags)) return;
  FinishRunning(*layer);
  layer->Flag = flags;
  auto* job = MakeLayerJob<BlendDwarf>(core, thread, JobBlend);
  if (job == nullptr) return;
  job->Begin(layer, blend, time);
  core.ShowText(kMaskLayer, false, job);
}

// layer, type
void CmdBlendType(gCore&, Thread&, TCommandArgs& args) {
  const int32_t type = args.Int(1);
  gSprite* layer = Layer(0x1507, args.Int(0));
  if (layer == nullptr) return;
  // Completing the job first means that the blend mode is set on the picture the layer ends up
  // with, not on one about to be replaced.
  FinishRunning(*layer);
  layer->SetBlendType(BlendModeOfScriptType(type));
}

// layer, name [, style [, flag]]: at (0, 0); any other count clears layer 0.
void CmdLoadScreen(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t count = args.Count();
  // One form shorter at each end than 0x1501 allows for placement: x and y are not taken, so four
  // values is the most. A call outside the forms clears layer 0 without reading any value.
  if (count < 2 || count > 4) {
    if (gSprite* layer = FirstLayer()) ClearLayer(core, thread, *layer, 0, 0, kMaskLayer);
    return;
  }
  const int32_t flag = args.Int(3);
  const int32_t style = args.Int(2);
  const std::string name = args.String(1);
  gSprite* layer = Layer(0x1508, args.Int(0));
  if (layer == nullptr) return;
  LoadIntoLayer(core, thread, *layer, name, 0, 0, TPoint{0, 0},
                count > 2 ? style : layer->EStyle, count > 3 ? flag : layer->Flag, kMaskScreen);
}

void CmdBaseLayer(gCore&, Thread&, TCommandArgs& args) {
  const int32_t number = args.Int(0);
  // SetBaseLayer would ignore a bad number silently; this check adds the script warning.
  if (!ScriptIndexInRange(0x1509, number, 0, gGraphic::kLayerCount - 1)) return;
  if (gGraphic* scene = Scene()) scene->SetBaseLayer(number);
}

// layer, x, y [, time [, flags]]: the object's own size.
void CmdMove(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t flags = args.Int(4);
  const int32_t time = args.Int(3);
  const int32_t y = args.Int(2);
  const int32_t x = args.Int(1);
  gSprite* layer = Layer(0x150a, args.Int(0));
  if (layer == nullptr) return;
  // Done here as well as in MoveLayer, because the object is measured before that call and must be
  // the one that stays.
  FinishRunning(*layer);
  const TDisplayObject* object = layer->SpriteObject;
  const int32_t w = object != nullptr ? object->GetWidth() : 0;
  const int32_t h = object != nullptr ? object->GetHeight() : 0;
  // Passing the object's own size makes MoveLayer compute 200 / 200 = 1.0, so this command also
  // takes the layer back to its unzoomed size. The percent bit has to be removed, or a width of
  // 200 would be read as 200 percent and double the picture.
  MoveLayer(core, thread, *layer, x, y, w, h, time, flags & ~kSizeInPercent, kMaskLayer);
}

// layer, x, y, w, h [, time [, flags]]
void CmdMoveSize(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t flags = args.Int(6);
  const int32_t time = args.Int(5);
  const int32_t h = args.Int(4);
  const int32_t w = args.Int(3);
  const int32_t y = args.Int(2);
  const int32_t x = args.Int(1);
  gSprite* layer = Layer(0x150b, args.Int(0));
  if (layer == nullptr) return;
  MoveLayer(core, thread, *layer, x, y, w, h, time, flags, kMaskLayer);
}

// The other bits are preserved: clearing bit 1 in 0x0101 leaves 0x0100. The arithmetic runs in
// int, hence the cast back to 16 bits.
void SetConnectBit(gSprite& layer, uint16_t bit, bool on) {
  layer.Connect = static_cast<uint16_t>(on ? (layer.Connect | bit) : (layer.Connect & ~bit));
}

// layer, on: bit 0 (shown while the backlog is hidden) or bit 1 (shown with the backlog).
template <int32_t Command, uint16_t Bit>
void CmdConnect(gCore&, Thread&, TCommandArgs& args) {
  // Once a bit is set the layer no longer draws by its Depth but in the list of its own number,
  // and only together with the text. Clearing the last bit brings Depth back into effect.
  const int32_t on = args.Int(1);
  if (gSprite* layer = Layer(Command, args.Int(0))) SetConnectBit(*layer, Bit, on != 0);
}

// layer, frame, on: bound to message frame 0..7.
void CmdConnectFrame(gCore&, Thread&, TCommandArgs& args) {
  const int32_t on = args.Int(2);
  const int32_t frame = args.Int(1);
  gSprite* layer = Layer(0x150e, args.Int(0));
  // The layer is tested first, so a call with both numbers wrong warns about the layer alone.
  if (layer == nullptr || !ScriptIndexInRange(0x150e, frame, 0, 7)) return;
  // Frame 0 is 0x0100 and frame 7 is 0x8000, the top bit of the 16, so the range check also keeps
  // the shift within Connect. Several frames can be set at once; the draw list then follows the
  // lowest.
  SetConnectBit(*layer, static_cast<uint16_t>(0x100u << frame), on != 0);
}

void CmdOffset(gCore&, Thread&, TCommandArgs& args) {
  const int32_t y = args.Int(1);
  const int32_t x = args.Int(0);
  // Pictures already shown do not move; the new offset takes effect as the anchor of later 0x1501
  // loads.
  if (gGraphic* scene = Scene()) scene->SetOffset(x, y);
}

// layer, depth
void CmdDepth(gCore&, Thread&, TCommandArgs& args) {
  const int32_t depth = args.Int(1);
  gSprite* layer = Layer(0x1511, args.Int(0));
  if (layer == nullptr) return;
  // Counts for drawing while Connect is 0; a connected layer stores the value but is drawn in the
  // list of its own number.
  layer->Depth = depth;
  layer->InvalidateSprite();
}

// id, type [, time [, mask]]: fewer than two values reset style 0 to a plain cut.
void CmdStyle(gCore&, Thread&, TCommandArgs& args) {
  gGraphic* scene = Scene();
  if (args.Count() < 2) {
    // The time -1 selects the effect's own default duration, as it does when the time is omitted
    // below.
    if (scene != nullptr) scene->SetStyle(0, 0, -1, nullptr);
    return;
  }
  const std::string maskName = args.String(3);
  const int32_t time = args.Int(2, -1);
  const int32_t type = args.Int(1);
  const int32_t id = args.Int(0);
  // Left before the mask is acquired, since without a scene nobody would take over the reference.
  if (scene == nullptr) return;
  TAlphaChannel* mask = nullptr;
  if (!maskName.empty() && gEngineHub != nullptr) {
    if (AlphaChBank* masks = gEngineHub->GetAlphaChBank()) mask = masks->Acquire(maskName);
  }
  // The mask reference passes to the style table, which also hands it back when it refuses the id,
  // so it must not be released here in either case.
  scene->SetStyle(id, type, time, mask);
}

// ---- images, definitions and seen flags -----------------------------------------------------

// The name with its options as the graphic loader reads it; false without a hub.
bool ParseImageName(const std::string& text, std::string* file, TTransparency* transparency) {
  // The two outputs are written only on success; on false they hold what the caller put there.
  if (gEngineHub == nullptr) return false;
  TGraphicLoader loader(*gEngineHub);
  if (!loader.Parse(text)) return false;
  *file = loader.Name;
  *transparency = loader.Transparency;
  return true;
}

// name: one bank reference that stays until 0x15a1.
void CmdPreload(gCore&, Thread&, TCommandArgs& args) {
  const std::string name = args.String(0);
  std::string file;
  TTransparency transparency;
  SurfaceBank* bank = Images();
  if (bank == nullptr || !ParseImageName(name, &file, &transparency)) return;
  // The returned image is deliberately not stored: the reference stays with the bank until
  // ReleaseName gives it up. The warning names the parsed file, without the options of the
  // script's text.
  if (bank->Acquire(file, transparency) == nullptr) Host().ScriptWarning(WarnSprImage, file);
}

void CmdReleasePreload(gCore&, Thread&, TCommandArgs& args) {
  const std::string name = args.String(0);
  std::string file;
  TTransparency transparency;
  SurfaceBank* bank = Images();
  // Parsed exactly as in the preload, so that file and transparency name the same bank image; the
  // same file with other options would be a different request.
  if (bank == nullptr || !ParseImageName(name, &file, &transparency)) return;
  bank->ReleaseName(file, transparency);
}

void CmdToneMode(gCore&, Thread&, TCommandArgs& args) {
  const int32_t on = args.Int(0);
  if (gGraphic* scene = Scene()) scene->SetToneMode(on != 0);
}

void CmdSeenById(gCore& core, Thread&, TCommandArgs& args) { core.MarkImgDisp(args.Int(0)); }

void CmdSeenByName(gCore& core, Thread&, TCommandArgs& args) {
  core.MarkImgDispName(args.String(0));
}

void CmdRegisterSpd(gCore&, Thread&, TCommandArgs& args) {
  const std::string name = args.String(1);
  const int32_t number = args.Int(0);
  if (gEngineHub == nullptr) return;
  // The number chosen here is the handle by which 0x15c1 releases the entry again.
  if (SpdBank* bank = gEngineHub->GetSpdBank()) bank->Register(number, name);
}

void CmdReleaseSpd(gCore&, Thread&, TCommandArgs& args) {
  const int32_t number = args.Int(0);
  if (gEngineHub == nullptr) return;
  if (SpdBank* bank = gEngineHub->GetSpdBank()) bank->ReleaseNumber(number);
}

// ---- the table ------------------------------------------------------------------------------

// The counts of the forms; the two loads take any count (a count outside their forms clears
// layer 0), and so does the style command (fewer than two values reset style 0).
constexpr TCommandEntry kGraphicsCommands[] = {
    {0x1501, 0, kAnyArgCount, CmdLoad},
    {0x1502, 1, 3, CmdClear},
    {0x1503, 2, 4, CmdFillScreen},
    {0x1504, 2, 8, CmdFill},
    {0x1505, 2, 2, CmdVisible},
    {0x1506, 2, 4, CmdFade},
    {0x1507, 2, 2, CmdBlendType},
    {0x1508, 0, kAnyArgCount, CmdLoadScreen},
    {0x1509, 1, 1, CmdBaseLayer},
    {0x150a, 3, 5, CmdMove},
    {0x150b, 5, 7, CmdMoveSize},
    {0x150c, 2, 2, CmdConnect<0x150c, 1>},
    {0x150d, 2, 2, CmdConnect<0x150d, 2>},
    {0x150e, 3, 3, CmdConnectFrame},
    {0x1510, 2, 2, CmdOffset},
    {0x1511, 2, 2, CmdDepth},
    {0x1581, 0, 4, CmdStyle},
    {0x15a0, 1, 1, CmdPreload},
    {0x15a1, 1, 1, CmdReleasePreload},
    {0x15a2, 1, 1, CmdToneMode},
    {0x15b0, 1, 1, CmdSeenById},
    {0x15b1, 1, 1, CmdSeenByName},
    {0x15c0, 2, 2, CmdRegisterSpd},
    {0x15c1, 1, 1, CmdReleaseSpd},
};

// A new command has to be inserted at its place by number; a row out of order or a repeated number
// stops the build.
static_assert(IsAscendingCommandTable(kGraphicsCommands),
              "the graphics commands are kept by ascending, distinct numbers");

}  // namespace

// Script types other than 1 and 2, including 0 and negative ones, give normal blending, so an
// unknown type is accepted without a warning.
int32_t BlendModeOfScriptType(int32_t type) {
  switch (type) {
    case 1: return static_cast<int32_t>(BlendAdd);
    case 2: return static_cast<int32_t>(BlendMultiply);
    default: return static_cast<int32_t>(BlendNormal);
  }
}

// The span refers to the constant table itself, which lives as long as the program, so callers may
// keep it.
std::span<const TCommandEntry> GraphicsCommandTable() { return kGraphicsCommands; }

void RegisterGraphicsCommands() { RegisterCommandFamily(kGraphicsCommands); }
