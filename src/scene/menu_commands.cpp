/*
 * Turns the script's menu numbers into calls on the engine. The table at the end pairs each
 * command number and its argument limits with a handler, and the handler reads its arguments into
 * locals and passes them on. What concerns the list of choices or a run goes to the core; what
 * concerns the look goes to the core's menu job and has no effect without one. No state is kept
 * here, so the order in which a script adds items and sets the look matters only to the core and
 * the job.
 */
#include "scene/menu_commands.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/command_ranges.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/thread.h"
#include "engine/thread_host.h"
#include "graphics/display_object.h"
#include "scene/menu_job.h"

namespace {

// The cast gives null both when the core has no menu job and when the job is of another class, so
// each caller tests the result before using it.
MenuDwarf* Job(gCore& core) { return dynamic_cast<MenuDwarf*>(core.GetMenuJob()); }

// Overwrites the top byte whatever the script put there: 0x00FF8000 becomes 0xFFFF8000, and so
// does 0x80FF8000.
uint32_t Opaque(int32_t colour) { return static_cast<uint32_t>(colour) | 0xFF000000u; }

// value, x, y, image0 [, image1 [, image2 [, image3]]]: an image item of the type.
template <int32_t Type>
void CmdImageItem(gCore& core, Thread&, TCommandArgs& args) {
  std::array<std::string, 4> names;
  // Reads arguments 6, 5, 4 and 3 in that order, and y, x and value follow. Separate locals fix
  // this order; reads written inside one call's argument list would be ordered as the compiler
  // likes.
  for (int32_t i = 3; i >= 0; --i) names[static_cast<size_t>(i)] = args.String(3 + i);
  const int32_t y = args.Int(2);
  const int32_t x = args.Int(1);
  const int32_t value = args.Int(0);
  std::array<TDisplayObject*, 4> sprites{};
  for (size_t i = 0; i < 4; ++i) {
    // An unused name leaves its slot null and the later ones keep their places: with the second
    // name empty, the third picture still goes into sprites[2].
    if (names[i].empty() || gEngineHub == nullptr) continue;
    std::unique_ptr<TDisplayObject> object = gEngineHub->LoadGraphic(names[i]);
    if (!object) {
      // A picture that fails to load costs only its own slot. The item is added all the same, so
      // the numbering of the choices does not shift.
      gEngineHub->ScriptWarning(WarnMenuImage, names[i]);
      continue;
    }
    object->SetPosAligned(x, y);
    // From here on the unique_ptr no longer frees the picture; the bare pointer travels in the
    // array to AddMenuSpriteItem.
    sprites[i] = object.release();
  }
  core.AddMenuSpriteItem(Type, value, sprites);
}

void CmdClearMenu(gCore& core, Thread&, TCommandArgs&) { core.ClearMenu(); }

template <int32_t Type>
void CmdTextItem(gCore& core, Thread&, TCommandArgs& args) {
  const std::string text = args.String(1);
  const int32_t value = args.Int(0);
  core.AddMenuTextItem(Type, value, text);
}

void CmdRunMenu(gCore& core, Thread& thread, TCommandArgs& args) {
  // Without an argument the flags are 0, which in MenuDwarf::Begin means input on and the thread
  // held.
  const int32_t flags = args.Int(0, 0);
  // The return landing follows; the thread stands on it while the menu runs.
  const int32_t landing = thread.PeekLanding();
  core.RunMenu(&thread, landing, flags);
}

void CmdMenuPlacement(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t y = args.Int(2);
  const int32_t x = args.Int(1);
  const int32_t align = args.Int(0);
  if (MenuDwarf* job = Job(core)) job->SetMenuPlacement(align, x, y);
}

void CmdItemSize(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t h = args.Int(1);
  const int32_t w = args.Int(0);
  if (MenuDwarf* job = Job(core)) job->SetItemSize(w, h);
}

void CmdCancelMenu(gCore& core, Thread&, TCommandArgs&) { core.CancelMenu(); }

void CmdGap(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t gap = args.Int(0);
  if (MenuDwarf* job = Job(core)) job->SetGap(gap);
}

void CmdCancelItem(gCore& core, Thread&, TCommandArgs& args) {
  core.AddMenuCancelItem(args.Int(0));
}

void CmdTextPlacement(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t y = args.Int(2);
  const int32_t x = args.Int(1);
  const int32_t align = args.Int(0);
  if (MenuDwarf* job = Job(core)) job->SetTextPlacement(align, x, y);
}

void CmdTextColours(gCore& core, Thread&, TCommandArgs& args) {
  // An omitted edge colour is opaque black, the same value that an explicit 0 gives.
  const uint32_t edge = args.Has(2) ? Opaque(args.Int(2)) : 0xFF000000u;
  const int32_t colour = args.Int(1);
  const int32_t look = args.Int(0);
  // Texts have three looks, 0 to 2, while panels and state images below accept 0 to 3, the fourth
  // being drawn together with whichever look is current.
  if (!ScriptIndexInRange(0x1197, look, 0, 2)) return;
  if (MenuDwarf* job = Job(core)) job->SetTextColors(look, Opaque(colour), edge);
}

void CmdPanel(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t blend = args.Int(2, 255);
  const int32_t colour = args.Int(1);
  const int32_t panel = args.Int(0);
  if (!ScriptIndexInRange(0x1198, panel, 0, 3)) return;
  if (MenuDwarf* job = Job(core)) job->SetPanel(panel, Opaque(colour), blend);
}

void CmdStateImage(gCore& core, Thread&, TCommandArgs& args) {
  // The table's minimum for this command is 0, so a short call reaches this line and ends without
  // a warning. Look, file and align are required; x, y and blend may be left out.
  if (args.Count() < 3) return;  // an empty file adds nothing
  const int32_t blend = args.Int(5, 255);
  const int32_t y = args.Int(4);
  const int32_t x = args.Int(3);
  const int32_t align = args.Int(2);
  const std::string file = args.String(1);
  const int32_t look = args.Int(0);
  if (!ScriptIndexInRange(0x1199, look, 0, 3)) return;
  if (MenuDwarf* job = Job(core)) job->AddStateImage(look, file, align, x, y, blend);
}

void CmdClearPanels(gCore& core, Thread&, TCommandArgs&) {
  // Takes the state images away together with the panel colours; the back images have their own
  // command.
  if (MenuDwarf* job = Job(core)) job->ClearPanels();
}

void CmdBackImage(gCore& core, Thread&, TCommandArgs& args) {
  if (args.Count() < 2) return;  // an empty file adds nothing
  const int32_t blend = args.Int(4, 255);
  const int32_t y = args.Int(3);
  const int32_t x = args.Int(2);
  const int32_t align = args.Int(1);
  const std::string file = args.String(0);
  if (MenuDwarf* job = Job(core)) job->AddBackImage(file, align, x, y, blend);
}

void CmdClearBackImages(gCore& core, Thread&, TCommandArgs&) {
  if (MenuDwarf* job = Job(core)) job->ClearBackImages();
}

void CmdDefaultToLast(gCore& core, Thread&, TCommandArgs&) { core.SetMenuDefaultToLast(); }

void CmdFontFace(gCore& core, Thread&, TCommandArgs& args) {
  const std::string face = args.String(0);
  if (MenuDwarf* job = Job(core)) job->SetTextFont(face);
}

void CmdTextSize(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t size = args.Int(0);
  if (MenuDwarf* job = Job(core)) job->SetTextSize(size);
}

// The setter and its value are template arguments, so each on or off command in the table is a
// function of its own and needs no script argument.
template <void (MenuDwarf::*Set)(bool), bool On>
void CmdStyle(gCore& core, Thread&, TCommandArgs&) {
  if (MenuDwarf* job = Job(core)) (job->*Set)(On);
}

// Each entry holds the number, the least and the greatest argument count, and the handler. For
// 0x1180 the limits 4 and 7 stand for value, x, y and one to four image names. Numbers may have
// gaps, but a new entry must go in at its sorted place or the assertion below stops the build.
constexpr TCommandEntry kMenuCommands[] = {
    {0x1180, 4, 7, CmdImageItem<MenuSpriteSelect>},
    {0x1181, 4, 7, CmdImageItem<MenuSpriteJump>},
    {0x1182, 4, 7, CmdImageItem<MenuSpriteCall>},
    {0x1186, 0, kAnyArgCount, CmdClearMenu},
    {0x1187, 2, 2, CmdTextItem<MenuTextSelect>},
    {0x1188, 0, 1, CmdRunMenu},
    {0x118c, 1, 3, CmdMenuPlacement},
    {0x118e, 2, 2, CmdItemSize},
    {0x118f, 2, 2, CmdTextItem<MenuTextJump>},
    {0x1190, 2, 2, CmdTextItem<MenuTextCall>},
    {0x1191, 0, kAnyArgCount, CmdCancelMenu},
    {0x1194, 1, 1, CmdGap},
    {0x1195, 1, 1, CmdCancelItem},
    {0x1196, 1, 3, CmdTextPlacement},
    {0x1197, 2, 3, CmdTextColours},
    {0x1198, 2, 3, CmdPanel},
    {0x1199, 0, 6, CmdStateImage},
    {0x119a, 0, kAnyArgCount, CmdClearPanels},
    {0x119b, 0, 5, CmdBackImage},
    {0x119c, 0, kAnyArgCount, CmdClearBackImages},
    {0x119d, 0, kAnyArgCount, CmdDefaultToLast},
    {0x11a0, 1, 1, CmdFontFace},
    {0x11a1, 1, 1, CmdTextSize},
    {0x11a2, 0, kAnyArgCount, CmdStyle<&MenuDwarf::SetTextBold, true>},
    {0x11a3, 0, kAnyArgCount, CmdStyle<&MenuDwarf::SetTextBold, false>},
    {0x11a4, 0, kAnyArgCount, CmdStyle<&MenuDwarf::SetTextShadow, true>},
    {0x11a5, 0, kAnyArgCount, CmdStyle<&MenuDwarf::SetTextShadow, false>},
    {0x11a6, 0, kAnyArgCount, CmdStyle<&MenuDwarf::SetTextOutline, true>},
    {0x11a7, 0, kAnyArgCount, CmdStyle<&MenuDwarf::SetTextOutline, false>},
    {0x11a8, 0, kAnyArgCount, CmdStyle<&MenuDwarf::SetTextAntialias, true>},
    {0x11a9, 0, kAnyArgCount, CmdStyle<&MenuDwarf::SetTextAntialias, false>},
};

static_assert(IsAscendingCommandTable(kMenuCommands),
              "the menu commands are kept by ascending, distinct numbers");

}  // namespace

// The span refers to the constant array itself, which lasts as long as the program, so callers may
// keep it.
std::span<const TCommandEntry> MenuCommandTable() { return kMenuCommands; }

void RegisterMenuCommands() { RegisterCommandFamily(kMenuCommands); }
