/*
 * Holds a script thread until the reader clicks, a time limit runs out or skipping is on, showing
 * an animated cursor meanwhile. Begin records the wait and fixes its limits, Start places the
 * cursor, Process tests the end conditions and lists the cursor for drawing, and Finish breaks the
 * line or page and releases the thread. The cursors and their placements lie in pairs, one pair
 * per message frame, line cursor first. The engine is reached through TClickHost, whose default
 * version falls back to neutral or default values when the hub or a part of it is absent.
 */
#include "scene/click_jobs.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/settings.h"
#include "base/archive.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "graphics/display_group.h"
#include "scene/doc_frame.h"
#include "sound/music.h"

namespace {

constexpr int32_t kCursorLayer = 255;
constexpr int32_t kPenCode = 3;

TSettings* HubSettings() { return gEngineHub != nullptr ? gEngineHub->GetSettings() : nullptr; }

// A page-scaled limit: a setting of 0 or more is the time itself; a negative one scales the
// page's time, 300 ms plus 80 ms a character. Kept within 32 bits.
int32_t PageLimit(int32_t setting, int32_t characters) {
  if (setting >= 0) return setting;
  // The product is taken in 64 bits and is positive, as both factors are negative. A setting of -2
  // with 10 characters gives (800 + 300) x 2 = 2200 ms.
  const int64_t limit = -(static_cast<int64_t>(characters) * 80 + 300) * setting;
  return static_cast<int32_t>(
      std::clamp<int64_t>(limit, 0, std::numeric_limits<int32_t>::max()));
}

// Clock differences as GetTickDifference takes them: signed, so a wrap does not stall.
int32_t Since(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TClickHost: the engine through the hub

int32_t TClickHost::GetFrameNo() {
  return gEngineHub != nullptr && gEngineHub->GetDoc() != nullptr
             ? gEngineHub->GetDoc()->GetFrameNo()
             : 0;
}

bool TClickHost::IsAutoText() {
  const TSettings* settings = HubSettings();
  return settings != nullptr && settings->Status.AutoText;
}

int32_t TClickHost::GetAutoTextTimeout() {
  const TSettings* settings = HubSettings();
  return settings != nullptr ? settings->Status.AutoTextTimeout
                             : TSettingsStatus().AutoTextTimeout;
}

int32_t TClickHost::GetAutoTextTimeoutVoice() {
  const TSettings* settings = HubSettings();
  return settings != nullptr ? settings->Status.AutoTextTimeoutVoice
                             : TSettingsStatus().AutoTextTimeoutVoice;
}

std::string TClickHost::GetSystemFolder() {
  const TSettings* settings = HubSettings();
  return settings != nullptr ? settings->SystemFolder : std::string();
}

bool TClickHost::IsVoicePlaying() {
  return gEngineHub != nullptr && gEngineHub->GetSound() != nullptr &&
         gEngineHub->GetSound()->IsVoicePlaying();
}

void TClickHost::StopVoice() {
  gMusic* sound = gEngineHub != nullptr ? gEngineHub->GetSound() : nullptr;
  if (gSe* voice = sound != nullptr ? sound->GetSeChannel(gMusic::kVoiceChannel) : nullptr) {
    voice->Stop();
  }
}

std::vector<TDisplayObject*>* TClickHost::GetCursorLayer() {
  TSceneGraphicsBase* graphic = gEngineHub != nullptr ? gEngineHub->GetGraphic() : nullptr;
  return graphic != nullptr ? graphic->GetLayer(kCursorLayer) : nullptr;
}

const TDisplayObject* TClickHost::GetScreenArea() {
  return gEngineHub != nullptr ? gEngineHub->GetGraphic() : nullptr;
}

// One host shared by the jobs made without a host of their own; it lives until the program ends,
// so no job may delete it.
TClickHost* TClickHost::Default() {
  static TClickHost host;
  return &host;
}

// ---------------------------------------------------------------------------------------------
// ClickDwarf

ClickDwarf::ClickDwarf(TClickHost* host) : host_(host != nullptr ? host : TClickHost::Default()) {
  Reset();
}

ClickDwarf::~ClickDwarf() = default;

AnisObjEx* ClickDwarf::GetCursor(int32_t index) {
  if (index < 0 || index >= kCursorCount) return nullptr;
  return &Cursors[static_cast<size_t>(index)];
}

// Frame 0 uses indices 0 and 1, frame 1 uses 2 and 3; Cursor 1 picks the line cursor and 2 the
// page cursor. A Cursor of 0 or less gives -1, which GetCursor turns into null, so the wait runs
// without a cursor. Frame numbers beyond the last pair use the last pair.
int32_t ClickDwarf::CursorIndex() const {
  if (Cursor <= 0) return -1;
  const int32_t frame = std::clamp(host_->GetFrameNo(), 0, kCursorCount / 2 - 1);
  return 2 * frame + Cursor - 1;
}

AnisObjEx* ClickDwarf::CurrentCursor() { return GetCursor(CursorIndex()); }

// File numbers start at 1 while pairs start at 0, so line1.as goes to index 0 and page1.as to
// index 1. A numbered script that does not load is replaced by the common line.as or page.as. The
// closing Reset also puts timeouts and placements back to their defaults, so those must be set
// after loading.
void ClickDwarf::LoadCursors() {
  const std::string folder = host_->GetSystemFolder();
  for (int32_t k = 1; k <= kCursorCount / 2; ++k) {
    char name[32];
    AnisObjEx& line = Cursors[static_cast<size_t>(2 * (k - 1))];
    std::snprintf(name, sizeof name, "line%d.as", k);
    if (!line.LoadScript(JoinEngineName(folder, name))) line.LoadScript(JoinEngineName(folder, "line.as"));
    AnisObjEx& page = Cursors[static_cast<size_t>(2 * (k - 1) + 1)];
    std::snprintf(name, sizeof name, "page%d.as", k);
    if (!page.LoadScript(JoinEngineName(folder, name))) page.LoadScript(JoinEngineName(folder, "page.as"));
  }
  Reset();
}

void ClickDwarf::RewindCursors() {
  for (AnisObjEx& cursor : Cursors) {
    cursor.Unload();
    cursor.ClearProgram();
  }
}

// Leaves the job idle with the default wait: automatic text may end it, the voice stops at its
// end, and a Timeout of -1 stands for one page time. Kind, Cursor and the start time are not
// touched here, as Begin sets them.
void ClickDwarf::Reset() {
  thread_ = nullptr;
  holdsThread_ = needsStart_ = paused_ = autoDelete_ = false;
  finished_ = true;
  Passes = 0;
  Type = 1;
  Timeout = -1;
  VoiceTimeout = 0;
  StopVoice = true;
  Align.fill(kDefaultAlign);
  OffsetX.fill(0);
  OffsetY.fill(0);
  for (AnisObjEx& cursor : Cursors) cursor.Unload();
}

void ClickDwarf::SetTimeouts(int32_t type, int32_t timeout, int32_t voiceTimeout) {
  Type = type;
  Timeout = timeout;
  VoiceTimeout = voiceTimeout;
}

// Changes the pair of the current message frame, with which 0 for the line cursor and 1 for the
// page cursor; other values are ignored. A wait already started keeps its cursor position, because
// Start is what reads these values.
void ClickDwarf::SetCursorPlacement(int32_t which, int32_t align, int32_t x, int32_t y) {
  if (which != 0 && which != 1) return;
  const int32_t frame = std::clamp(host_->GetFrameNo(), 0, kCursorCount / 2 - 1);
  const auto index = static_cast<size_t>(2 * frame + which);
  Align[index] = align;
  OffsetX[index] = x;
  OffsetY[index] = y;
}

void ClickDwarf::Begin(Thread* thread, int32_t kind, int32_t cursor) {
  thread_ = thread;
  Kind = kind;
  // The cap keeps the index within the frame's pair.
  Cursor = std::min(cursor, 2);
  finished_ = false;
  holdsThread_ = true;
  needsStart_ = true;
  StartTime = static_cast<uint32_t>(host_->GetClock());
  gDocFrame* frame = host_->GetCurrentDocFrame();
  const int32_t characters = frame != nullptr ? frame->DocNum : 0;
  // Both limits are computed here from the current character count, so text or timeouts changed
  // later do not affect them. SetTimeouts must therefore come before Begin for its timeout to
  // count.
  AutoLimit = PageLimit(host_->GetAutoTextTimeout(), characters);
  OwnLimit = PageLimit(Timeout, characters);
  VoiceEnd = 0;
}

bool ClickDwarf::Start() {
  if (AnisObjEx* cursor = CurrentCursor()) {
    const auto index = static_cast<size_t>(CursorIndex());
    const int32_t align = Align[index];
    gDocFrame* frame = host_->GetCurrentDocFrame();
    const TRect area = frame != nullptr ? frame->Area : TRect{};
    const TSize size = cursor->GetSize();
    TPoint at{};
    if (const TDisplayObject* screen = host_->GetScreenArea(); screen != nullptr) {
      AlignBoxInRect(*screen, &at, align, size.cx, size.cy, area);
    } else {
      TFillRect whole;
      const TSize s = CurrentScreenSize();
      whole.SetSize(s.cx, s.cy);
      AlignBoxInRect(whole, &at, align, size.cx, size.cy, area);
    }
    if (frame != nullptr && align != BoxAlignNone) {
      const bool hang = frame->HangNoStart != 0;
      // Code 3 in the low four bits puts the cursor at the text pen horizontally, and in the next
      // four bits vertically; 0x33 does both. This replaces the coordinate AlignBoxInRect gave,
      // and the stored offsets are added afterwards.
      if ((align & 0x0F) == kPenCode) at.x = area.left + (hang ? frame->HangX : frame->X);
      if ((align & 0xF0) == kPenCode << 4) at.y = area.top + (hang ? frame->HangY : frame->Y);
    }
    cursor->SetPos(at.x + OffsetX[index], at.y + OffsetY[index]);
    if (align == BoxAlignNone) {
      cursor->SetVisible(false);
    } else if (cursor->IsVisible()) {
      cursor->Restart();
    } else {
      cursor->SetVisible(true);
    }
  }
  host_->SetIdleRender(false);
  Passes = 0;
  return true;
}

bool ClickDwarf::Process() {
  if (host_->IsSuspended()) return true;
  const auto now = static_cast<uint32_t>(host_->GetClock());
  // VoiceEnd is the time of the first pass that found no voice playing, and 0 means not yet. A
  // clock reading of 0 is stored as 1 so that it is not taken for that mark.
  if (VoiceEnd == 0 && !host_->IsVoicePlaying()) VoiceEnd = now != 0 ? now : 1;
  ++Passes;
  // The first pass cannot end the wait, so the cursor is listed for drawing at least once, even
  // while skipping.
  if (Passes > 1) {
    const bool voiceDone = VoiceEnd != 0;
    // Type 0 ends by button or skipping alone, type 1 also by the user's automatic text, type 2 by
    // its own limit as well. Both timed ends need the limit and the pause after the voice: with a
    // limit of 1100 ms, a voice ending at 900 ms and a pause of 500 ms, the wait ends at 1400 ms.
    const bool autoEnds = Type != 0 && host_->IsAutoText() && Since(now, StartTime) >= AutoLimit &&
                          voiceDone && Since(now, VoiceEnd) >= host_->GetAutoTextTimeoutVoice();
    const bool ownEnds = Type == 2 && Since(now, StartTime) >= OwnLimit && voiceDone &&
                         Since(now, VoiceEnd) >= VoiceTimeout;
    if (autoEnds || ownEnds || (host_->GetReleasedButtons() & host_->GetAdvanceKeys()) != 0 ||
        host_->IsSkipping()) {
      Finish();
      return true;
    }
  }
  if (AnisObjEx* cursor = CurrentCursor()) {
    if (auto* layer = host_->GetCursorLayer()) layer->push_back(cursor);
  }
  host_->RequestRedraw();
  return true;
}

void ClickDwarf::Finish() {
  holdsThread_ = false;
  finished_ = true;
  if (gDocFrame* frame = host_->GetCurrentDocFrame()) {
    // Kind 1 starts a new line and 2 a new page; other kinds leave the text as it is.
    if (Kind == 1) {
      frame->CmdNewLine();
    } else if (Kind == 2) {
      frame->NewPage();
    }
  }
  if (StopVoice) host_->StopVoice();
  if (AnisObjEx* cursor = CurrentCursor()) {
    // Its last picture leaves the screen with it.
    if (cursor->IsVisible()) cursor->Invalidate();
    cursor->StopProgram();
  }
  if (host_->IsSkipping()) {
    host_->SetIdleRender(true);
  } else {
    host_->ResetInput();
  }
  host_->RequestRedraw();
}

void ClickDwarf::Serialize(TArchive* archive) {
  Dwarf::Serialize(archive);
  TArchiveSection section(archive, "ClickDwarf");
  archive->SerializeCompactInt("Type", &Type);
  archive->SerializeCompactInt("Timeout", &Timeout);
  // One integer carries two values: the low 31 bits hold the voice timeout, and the top bit is set
  // when the voice is not to be stopped. A timeout of 500 with StopVoice false is stored as
  // 0x800001F4, which is negative, so loading reads StopVoice from the sign.
  int32_t stored = static_cast<int32_t>((static_cast<uint32_t>(VoiceTimeout) & 0x7FFFFFFFu) |
                                        (StopVoice ? 0u : 0x80000000u));
  archive->SerializeCompactInt("VoiceTimeout", &stored);
  if (archive->IsLoading()) {
    VoiceTimeout = stored & 0x7FFFFFFF;
    StopVoice = stored >= 0;
  }
  for (size_t i = 0; i < static_cast<size_t>(kCursorCount); ++i) {
    archive->SerializeCompactInt("Align", &Align[i]);
    // Offsets are stored in 16 bits, so they must lie within -32768..32767 to come back unchanged.
    archive->SerializeIntAsInt16("Offset X", &OffsetX[i]);
    archive->SerializeIntAsInt16("Offset Y", &OffsetY[i]);
  }
}
