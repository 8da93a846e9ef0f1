/*
 * Turns script command numbers into calls on the documents and the engine's jobs. The table at the
 * end pairs each number with a handler and its accepted argument counts; a handler reads its
 * arguments, looks up its target through the hub or the core, and does nothing when that target is
 * absent. Arguments are read before the lookup and from last to first, so the reading is the same
 * whether or not a frame or backlog exists. Changing the frame's area or depth starts a new page,
 * while the backlog's text and geometry settings end with Relayout. Nothing is remembered here
 * between commands.
 */
#include "scene/message_commands.h"

#include <cstdint>
#include <string>

#include "base/geometry.h"
#include "base/sjis.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/thread.h"
#include "scene/doc_log.h"
#include "scene/doc_set.h"
#include "scene/log_view_job.h"
#include "scene/mode_jobs.h"
#include "scene/text_out.h"

namespace {

// The hub hands out the document set by its base type, so the cast gives null both when there is
// no set and when it is of another class. Callers need to test only this one result, never the hub
// itself.
gDoc* Docs() { return gEngineHub != nullptr ? dynamic_cast<gDoc*>(gEngineHub->GetDoc()) : nullptr; }

// The current message frame, null without one.
gDocFrame* Frame() {
  gDoc* docs = Docs();
  return docs != nullptr ? docs->GetCurrentFrame() : nullptr;
}

// The backlog, null without one.
gDocLog* Log() {
  // The log comes back as a plain frame; the cast is what opens the backlog's own members, such as
  // Mode, Capacity and Relayout.
  gDoc* docs = Docs();
  return docs != nullptr ? dynamic_cast<gDocLog*>(docs->GetLogFrame()) : nullptr;
}

// A dynamic_cast of null is null, so a missing job and a job of another class look the same to the
// callers.
TextOutDwarf* TextOut(gCore& core) { return dynamic_cast<TextOutDwarf*>(core.GetTextOutJob()); }

// Script colours carry no usable alpha, so the top byte is forced to 255: 0x00102030 becomes
// 0xFF102030, and -1 stays 0xFFFFFFFF.
uint32_t Opaque(int32_t colour) { return static_cast<uint32_t>(colour) | 0xFF000000u; }

// colour [, edge]: both opaque; without an edge colour it is derived from the colour.
void ReadColours(TCommandArgs& args, uint32_t* colour, uint32_t* edge) {
  // The count decides, not the value: an edge given as 0 is a real black edge, while a missing one
  // is derived. Argument 1 is read either way, but its value is used only when it was given.
  const bool hasEdge = args.Count() >= 2;
  const int32_t edgeValue = args.Int(1);
  const int32_t colourValue = args.Int(0);
  *colour = Opaque(colourValue);
  *edge = hasEdge ? Opaque(edgeValue)
                  : Opaque(static_cast<int32_t>(ShadowColorFor(static_cast<uint32_t>(colourValue))));
}

// x, y, w, h as the rectangle (x, y, x + w, y + h).
TRect ReadArea(TCommandArgs& args) {
  // For example 10, 20, 300, 100 gives (10, 20, 310, 120). The sums wrap instead of overflowing a
  // signed integer, so huge values can yield a right or bottom edge left of or above the origin.
  // Callers must therefore pass the result through DocAreaFits before using it.
  const int32_t h = args.Int(3);
  const int32_t w = args.Int(2);
  const int32_t y = args.Int(1);
  const int32_t x = args.Int(0);
  return MakeRect(x, y, WrapAdd32(x, w), WrapAdd32(y, h));
}

// ---- the current frame ----------------------------------------------------------------------

void CmdNewLine(gCore&, Thread&, TCommandArgs&) {
  if (gDocFrame* frame = Frame()) frame->CmdNewLine();
}

void CmdNewPage(gCore&, Thread&, TCommandArgs&) {
  // Goes straight to NewPage, the same call that CmdArea and CmdDepth make after their change.
  if (gDocFrame* frame = Frame()) frame->NewPage();
}

// [ruby [, ignored]]
void CmdRuby(gCore&, Thread&, TCommandArgs& args) {
  // The second argument is evaluated and dropped, which keeps the last-to-first reading order for
  // scripts that pass it.
  args.Value(1);
  const std::string ruby = args.String(0);
  if (gDocFrame* frame = Frame()) frame->CmdRuby(ruby);
}

void CmdSpacing(gCore&, Thread&, TCommandArgs& args) {
  const int32_t ls = args.Int(0);
  if (gDocFrame* frame = Frame()) frame->CmdSpacing(ls);
}

void CmdLineHeight(gCore&, Thread&, TCommandArgs& args) {
  const int32_t lh = args.Int(0);
  if (gDocFrame* frame = Frame()) frame->CmdLineHeight(lh);
}

void CmdPen(gCore&, Thread&, TCommandArgs& args) {
  const int32_t y = args.Int(1);
  const int32_t x = args.Int(0);
  if (gDocFrame* frame = Frame()) {
    // Y is applied before X, matching the order in which the arguments are read. Both come from
    // the same frame lookup, so the pair cannot be split over two frames.
    frame->CmdPenY(y);
    frame->CmdPenX(x);
  }
}

void CmdPenX(gCore&, Thread&, TCommandArgs& args) {
  const int32_t x = args.Int(0);
  if (gDocFrame* frame = Frame()) frame->CmdPenX(x);
}

void CmdPenY(gCore&, Thread&, TCommandArgs& args) {
  const int32_t y = args.Int(0);
  if (gDocFrame* frame = Frame()) frame->CmdPenY(y);
}

// head [, tail]: the tail first.
void CmdIndent(gCore&, Thread&, TCommandArgs& args) {
  // Without a tail argument the frame's tail setting is not touched; an empty tail that was passed
  // explicitly is still applied.
  const bool hasTail = args.Count() >= 2;
  const std::string tail = args.String(1);
  const std::string head = args.String(0);
  gDocFrame* frame = Frame();
  if (frame == nullptr) return;
  if (hasTail) frame->CmdIndentTail(tail);
  frame->CmdIndentHead(head);
}

void CmdPrint(gCore& core, Thread& thread, TCommandArgs& args) {
  const std::string text = args.String(0);
  // Text does not go to the frame from here but through the core together with the thread, unlike
  // the attribute commands around it.
  core.OutputText(thread, text);
}

// value [, format]: the number through the integer-only formatter ("%d" without a format), in
// full-width characters.
void CmdPrintNumber(gCore& core, Thread& thread, TCommandArgs& args) {
  // The format is optional, the value is not. With value 42 and no format the formatter yields
  // "42", which is then widened to two full-width digits before it is output. Exactly one value is
  // handed over, as the last argument tells the formatter.
  const std::string format = args.String(1, "%d");
  const int32_t value = args.Int(0);
  core.OutputText(thread, FullWidthText(FormatCommandValues(format, &value, 1)));
}

// character, image: the first character of the text is drawn from the glyph image from now on.
void CmdSymbol(gCore&, Thread&, TCommandArgs& args) {
  const std::string image = args.String(1);
  const std::string character = args.String(0);
  gDoc* docs = Docs();
  // The empty check comes before the decoding, since there would be no character to read. Only the
  // first character counts; its byte length is required by the call but not used afterwards.
  if (docs == nullptr || character.empty()) return;
  int length = 1;
  const int32_t code = ReadSjisChar(character.c_str(), &length);
  docs->AddSymbol(code, image);
}

void CmdFontSize(gCore&, Thread&, TCommandArgs& args) {
  const int32_t size = args.Int(0);
  if (gDocFrame* frame = Frame()) frame->CmdFontSize(size);
}

void CmdColours(gCore&, Thread&, TCommandArgs& args) {
  uint32_t colour = 0;
  uint32_t edge = 0;
  // The locals are filled before the frame lookup, so both colours reach the frame as an opaque
  // pair even when the script gave only one.
  ReadColours(args, &colour, &edge);
  if (gDocFrame* frame = Frame()) {
    frame->CmdColor(colour);
    frame->CmdBkColor(edge);
  }
}

void CmdFontFace(gCore&, Thread&, TCommandArgs& args) {
  const std::string face = args.String(0);
  if (gDocFrame* frame = Frame()) frame->CmdFont(face);
}

// An area larger than any screen is ignored (its surface would be allocated as it stands).
void CmdArea(gCore&, Thread&, TCommandArgs& args) {
  const TRect area = ReadArea(args);
  // Runs before the frame lookup, so a rejected area leaves the frame's area and its current page
  // as they were.
  if (!DocAreaFits(area)) return;
  if (gDocFrame* frame = Frame()) {
    frame->SetArea(area);
    frame->NewPage();
  }
}

// The switch is a template argument, so one body serves two table entries and the command needs no
// script argument. The shadow, outline and antialias handlers work in the same way.
template <bool On>
void CmdBold(gCore&, Thread&, TCommandArgs&) {
  if (gDocFrame* frame = Frame()) frame->CmdBold(On);
}

template <bool On>
void CmdShadow(gCore&, Thread&, TCommandArgs&) {
  if (gDocFrame* frame = Frame()) frame->CmdShadow(On);
}

template <bool On>
void CmdOutline(gCore&, Thread&, TCommandArgs&) {
  if (gDocFrame* frame = Frame()) frame->CmdOutline(On);
}

template <bool On>
void CmdAntialias(gCore&, Thread&, TCommandArgs&) {
  if (gDocFrame* frame = Frame()) frame->CmdAntialias(On);
}

void CmdSkipAllowed(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t allow = args.Int(0);
  // The script says "allowed" while the core stores "blocked", hence the inversion: 0 sets the
  // block and any other value, negative ones included, lifts it. Only the script's own block
  // reason is changed.
  core.SetSkipBlock(SkipBlockScript, allow == 0);
}

void CmdDepth(gCore&, Thread&, TCommandArgs& args) {
  const int32_t depth = args.Int(0);
  if (gDocFrame* frame = Frame()) {
    // The depth is stored first so that the page started next already belongs to the new depth.
    frame->Depth = depth;
    frame->NewPage();
  }
}

void CmdVisibleMode(gCore&, Thread&, TCommandArgs& args) {
  const int32_t bits = args.Int(0);
  if (gDocFrame* frame = Frame()) frame->SetVisibleMode(bits);
}

// which, align [, x [, y]]: 0 the hide button, 1 skip, 2 auto; other counts place the hide
// button at (0, 0, 0).
void CmdWindowButton(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t count = args.Count();
  int32_t which = 0;
  int32_t align = 0;
  int32_t x = 0;
  int32_t y = 0;
  // Arguments are read only for the counts 2 to 4; x and y that were not given are still asked
  // for. With any other count all four values stay 0.
  if (count >= 2 && count <= 4) {
    y = args.Int(3);
    x = args.Int(2);
    align = args.Int(1);
    which = args.Int(0);
  }
  // The hide button is the fallback, so a button number such as 3 also places it. The count is
  // tested again below to make the same choice for an unsupported argument count.
  int32_t code = JobTextOff;
  if (which == 1) code = JobTextSkip;
  if (which == 2) code = JobTextAuto;
  if (count < 2 || count > 4) code = JobTextOff;
  Dwarf* job = core.GetSingletonJob(code);
  // The skip and auto jobs share the base class TModeSwitchJob, the hide button's job does not, so
  // two casts are tried. A null job fails both and the command has no effect.
  if (auto* mode = dynamic_cast<TModeSwitchJob*>(job)) {
    mode->SetPlacement(align, x, y);
  } else if (auto* off = dynamic_cast<TextOffDwarf*>(job)) {
    off->SetPlacement(align, x, y);
  }
}

// A frame number outside 0..7 is ignored.
void CmdSelectFrame(gCore&, Thread&, TCommandArgs& args) {
  const int32_t number = args.Int(0);
  // Later frame commands act on whatever frame is current after this call, because Frame() looks
  // it up anew for each command.
  if (gDoc* docs = Docs()) docs->SetFrameNo(number);
}

// Instantiated for 255 and 0 in the table, the two ends of the blend range.
template <int32_t Blend>
void CmdFrameBlend(gCore&, Thread&, TCommandArgs&) {
  if (gDocFrame* frame = Frame()) frame->SetBlend(Blend);
}

void CmdTextSpeed(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t interval = args.Int(0);
  if (TextOutDwarf* job = TextOut(core)) job->SetInterval(interval);
}

// The table order is the reverse of the font switches: the lower number 0x1026 turns the delay off
// and 0x1027 turns it on.
template <bool On>
void CmdTextDelay(gCore& core, Thread&, TCommandArgs&) {
  if (TextOutDwarf* job = TextOut(core)) job->SetIntervalEnable(On);
}

void CmdHalfWidthSpace(gCore&, Thread&, TCommandArgs& args) {
  const int32_t on = args.Int(0);
  if (gDoc* docs = Docs()) docs->SetHalfWidthSpace(on != 0);
}

template <bool Show>
void CmdShowFrames(gCore& core, Thread&, TCommandArgs&) {
  // Handled by the core rather than by a single frame, so the current frame number plays no part
  // here.
  core.ShowText(32, Show, nullptr);
}

// ---- the backlog ----------------------------------------------------------------------------

void CmdLogMode(gCore&, Thread&, TCommandArgs& args) {
  const int32_t mode = args.Int(0);
  // Mode, like Capacity and Depth below, is only stored; none of these three handlers lays the
  // history out again.
  if (gDocLog* log = Log()) log->Mode = mode;
}

void CmdLogCapacity(gCore&, Thread&, TCommandArgs& args) {
  const int32_t lines = args.Int(0);
  if (gDocLog* log = Log()) log->Capacity = lines;
}

void CmdLogRebuild(gCore&, Thread&, TCommandArgs&) {
  // Rebuild is a separate step from Relayout and is reached only through this command.
  if (gDocLog* log = Log()) log->Rebuild(0);
}

void CmdLogDepth(gCore&, Thread&, TCommandArgs& args) {
  const int32_t depth = args.Int(0);
  if (gDocLog* log = Log()) log->Depth = depth;
}

void CmdLogArea(gCore&, Thread&, TCommandArgs& args) {
  const TRect area = ReadArea(args);
  // Same limit as for a message frame. A rejected area also skips the relayout.
  if (!DocAreaFits(area)) return;
  if (gDocLog* log = Log()) {
    log->SetArea(area);
    log->Relayout();
  }
}

// [head [, tail]]: no argument only lays the history out again.
void CmdLogIndent(gCore&, Thread&, TCommandArgs& args) {
  const int32_t count = args.Count();
  const std::string tail = args.String(1);
  const std::string head = args.String(0);
  gDocLog* log = Log();
  if (log == nullptr) return;
  // A single argument changes the head and keeps the old tail. The count decides, so an empty
  // string that was passed replaces the stored text.
  if (count >= 1) log->IndentHead = head;
  if (count >= 2) log->IndentTail = tail;
  log->Relayout();
}

void CmdLogSpacing(gCore&, Thread&, TCommandArgs& args) {
  const int32_t ls = args.Int(0);
  if (gDocLog* log = Log()) {
    log->LS = ls;
    log->Relayout();
  }
}

void CmdLogLineHeight(gCore&, Thread&, TCommandArgs& args) {
  const int32_t lh = args.Int(0);
  if (gDocLog* log = Log()) {
    log->LH = lh;
    log->Relayout();
  }
}

// button, align [, x [, y]]; fewer than two: (0, 0, 0, 0).
void CmdLogButton(gCore& core, Thread&, TCommandArgs& args) {
  // With fewer than two arguments the button and alignment become 0 without being read, so a lone
  // argument is not taken as a button number.
  const bool placed = args.Count() >= 2;
  const int32_t y = args.Int(3);
  const int32_t x = args.Int(2);
  const int32_t align = placed ? args.Int(1) : 0;
  const int32_t button = placed ? args.Int(0) : 0;
  if (auto* job = dynamic_cast<LogViewDwarf*>(core.GetSingletonJob(JobLogView))) {
    job->SetButtonPlacement(button, align, x, y);
  }
}

void CmdLogFontFace(gCore&, Thread&, TCommandArgs& args) {
  const std::string face = args.String(0);
  // The log's fields are written directly, which by itself rearranges nothing; the Relayout call
  // applies the new value to the lines already recorded.
  if (gDocLog* log = Log()) {
    log->Font = face;
    log->Relayout();
  }
}

void CmdLogFontSize(gCore&, Thread&, TCommandArgs& args) {
  const int32_t size = args.Int(0);
  if (gDocLog* log = Log()) {
    log->FontSize = size;
    log->Relayout();
  }
}

void CmdLogColours(gCore&, Thread&, TCommandArgs& args) {
  uint32_t colour = 0;
  uint32_t edge = 0;
  ReadColours(args, &colour, &edge);
  if (gDocLog* log = Log()) {
    log->Color = colour;
    log->BkCol = edge;
    log->Relayout();
  }
}

// One body covers eight table entries: Bit selects the font attribute and On sets or clears it,
// leaving the other bits to SetFontAttrBits.
template <uint32_t Bit, bool On>
void CmdLogStyle(gCore&, Thread&, TCommandArgs&) {
  if (gDocLog* log = Log()) {
    log->SetFontAttrBits(Bit, On);
    log->Relayout();
  }
}

void CmdLogWrite(gCore&, Thread&, TCommandArgs& args) {
  const std::string text = args.String(0);
  // Writes into the backlog alone, without passing through the current frame or the text output.
  // The pointer is valid only until the handler returns, as it belongs to the local string.
  if (gDocLog* log = Log()) log->CmdString(text.c_str());
}

// ---- the table ------------------------------------------------------------------------------

// Commands that read nothing run with any count; the others take the counts of their forms.
constexpr TCommandEntry kMessageCommands[] = {
    {0x1001, 0, kAnyArgCount, CmdNewLine},
    {0x1002, 0, kAnyArgCount, CmdNewPage},
    {0x1003, 0, 2, CmdRuby},
    {0x1004, 1, 1, CmdSpacing},
    {0x1005, 1, 1, CmdLineHeight},
    {0x1006, 2, 2, CmdPen},
    {0x1007, 1, 1, CmdPenX},
    {0x1008, 1, 1, CmdPenY},
    {0x1009, 1, 2, CmdIndent},
    {0x100a, 1, 1, CmdPrint},
    {0x100b, 1, 2, CmdPrintNumber},
    {0x100d, 2, 2, CmdSymbol},
    {0x100e, 1, 1, CmdFontSize},
    {0x100f, 1, 2, CmdColours},
    {0x1010, 1, 1, CmdFontFace},
    {0x1011, 4, 4, CmdArea},
    {0x1012, 0, kAnyArgCount, CmdBold<true>},
    {0x1013, 0, kAnyArgCount, CmdBold<false>},
    {0x1014, 0, kAnyArgCount, CmdShadow<true>},
    {0x1015, 0, kAnyArgCount, CmdShadow<false>},
    {0x1016, 0, kAnyArgCount, CmdOutline<true>},
    {0x1017, 0, kAnyArgCount, CmdOutline<false>},
    {0x1018, 1, 1, CmdSkipAllowed},
    {0x101d, 1, 1, CmdDepth},
    {0x101e, 1, 1, CmdVisibleMode},
    {0x101f, 0, kAnyArgCount, CmdWindowButton},
    {0x1020, 1, 1, CmdSelectFrame},
    {0x1021, 0, kAnyArgCount, CmdFrameBlend<255>},
    {0x1022, 0, kAnyArgCount, CmdFrameBlend<0>},
    {0x1023, 0, kAnyArgCount, CmdAntialias<true>},
    {0x1024, 0, kAnyArgCount, CmdAntialias<false>},
    {0x1025, 1, 1, CmdTextSpeed},
    {0x1026, 0, kAnyArgCount, CmdTextDelay<false>},
    {0x1027, 0, kAnyArgCount, CmdTextDelay<true>},
    {0x1028, 1, 1, CmdHalfWidthSpace},
    {0x1040, 0, kAnyArgCount, CmdShowFrames<false>},
    {0x1041, 0, kAnyArgCount, CmdShowFrames<true>},
    {0x1080, 1, 1, CmdLogMode},
    {0x1081, 1, 1, CmdLogCapacity},
    {0x1082, 0, kAnyArgCount, CmdLogRebuild},
    {0x1083, 1, 1, CmdLogDepth},
    {0x1084, 4, 4, CmdLogArea},
    {0x1085, 0, 2, CmdLogIndent},
    {0x1086, 1, 1, CmdLogSpacing},
    {0x1087, 1, 1, CmdLogLineHeight},
    {0x1088, 0, 4, CmdLogButton},
    {0x1089, 1, 1, CmdLogFontFace},
    {0x108a, 1, 1, CmdLogFontSize},
    {0x108b, 1, 2, CmdLogColours},
    {0x108c, 0, kAnyArgCount, CmdLogStyle<FontBold, true>},
    {0x108d, 0, kAnyArgCount, CmdLogStyle<FontBold, false>},
    {0x108e, 0, kAnyArgCount, CmdLogStyle<FontShadow, true>},
    {0x108f, 0, kAnyArgCount, CmdLogStyle<FontShadow, false>},
    {0x1090, 0, kAnyArgCount, CmdLogStyle<FontOutline, true>},
    {0x1091, 0, kAnyArgCount, CmdLogStyle<FontOutline, false>},
    {0x1092, 0, kAnyArgCount, CmdLogStyle<FontAntialias, true>},
    {0x1093, 0, kAnyArgCount, CmdLogStyle<FontAntialias, false>},
    {0x1094, 1, 1, CmdLogWrite},
};

// A misplaced or repeated number stops the build. Gaps are allowed: an entry 0x100c would have to
// stand between 0x100b and 0x100d.
static_assert(IsAscendingCommandTable(kMessageCommands),
              "the message commands are kept by ascending, distinct numbers");

}  // namespace

// The span views the constant array above, so it stays valid for the whole run and copies nothing.
std::span<const TCommandEntry> MessageCommandTable() { return kMessageCommands; }

void RegisterMessageCommands() { RegisterCommandFamily(kMessageCommands); }
