#include "scene/text_out.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "app/input.h"
#include "app/settings.h"
#include "base/archive.h"
#include "base/helpers.h"
#include "base/sjis.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "scene/doc_frame.h"

namespace {

// A message speed at or above this writes at most one unit per pass.
constexpr int32_t kOneUnitPerPassInterval = 100;

gCore* HubCore() { return gEngineHub != nullptr ? gEngineHub->GetCore() : nullptr; }

TSettings* HubSettings() { return gEngineHub != nullptr ? gEngineHub->GetSettings() : nullptr; }

TInputManager* HubInput() { return gEngineHub != nullptr ? gEngineHub->GetInput() : nullptr; }

// a - b * n, saturated to the 64-bit range: the pacing compares it with the time per character
// only, so a saturated value gives the same decisions as the exact one.
int64_t SubtractTimes(int64_t a, int64_t b, int64_t n) {
  int64_t product = 0;
  if (__builtin_mul_overflow(b, n, &product)) {
    product = (b < 0) != (n < 0) ? std::numeric_limits<int64_t>::min()
                                 : std::numeric_limits<int64_t>::max();
  }
  int64_t result = 0;
  if (__builtin_sub_overflow(a, product, &result)) {
    result = product < 0 ? std::numeric_limits<int64_t>::max()
                         : std::numeric_limits<int64_t>::min();
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTextOutHost: the engine through the hub

int32_t TTextOutHost::UpdateClock() {
  gCore* core = HubCore();
  return core != nullptr ? core->UpdateClock() : static_cast<int32_t>(platform::NowMs());
}

int32_t TTextOutHost::GetClock() {
  gCore* core = HubCore();
  return core != nullptr ? core->GetClock() : static_cast<int32_t>(platform::NowMs());
}

bool TTextOutHost::IsSuspended() {
  gCore* core = HubCore();
  return core != nullptr && core->IsSuspended();
}

bool TTextOutHost::IsSkipping() {
  gCore* core = HubCore();
  return core != nullptr && core->IsSkipping();
}

void TTextOutHost::SetIdleRender(bool on) {
  if (gCore* core = HubCore()) core->SetIdleRender(on);
}

void TTextOutHost::RequestRedraw() {
  if (gCore* core = HubCore()) core->RequestRedraw();
}

gDocFrame* TTextOutHost::GetCurrentDocFrame() {
  // Frames that are not message frames take no text.
  return gEngineHub != nullptr ? dynamic_cast<gDocFrame*>(gEngineHub->GetCurrentDocFrame())
                               : nullptr;
}

int32_t TTextOutHost::GetTextInterval() {
  const TSettings* settings = HubSettings();
  return settings != nullptr ? settings->Status.TextInterval : TSettingsStatus().TextInterval;
}

uint32_t TTextOutHost::GetAdvanceKeys() {
  const TSettings* settings = HubSettings();
  return settings != nullptr ? settings->AdvanceKeys : (BtnMouse1 | BtnDecide);
}

uint32_t TTextOutHost::GetReleasedButtons() {
  const TInputManager* input = HubInput();
  return input != nullptr ? input->Released() : 0;
}

void TTextOutHost::ResetInput() {
  if (TInputManager* input = HubInput()) input->Reset();
}

TTextOutHost* TTextOutHost::Default() {
  static TTextOutHost host;
  return &host;
}

// ---------------------------------------------------------------------------------------------
// TextOutDwarf

TextOutDwarf::TextOutDwarf(TTextOutHost* host)
    : host_(host != nullptr ? host : TTextOutHost::Default()) {
  TextOutDwarf::Reset();
}

TextOutDwarf::~TextOutDwarf() = default;

void TextOutDwarf::SetHost(TTextOutHost* host) {
  host_ = host != nullptr ? host : TTextOutHost::Default();
}

int64_t TextOutDwarf::TimePerCharacter() const {
  return static_cast<int64_t>(host_->GetTextInterval()) * Interval / 100;
}

void TextOutDwarf::Reset() {
  thread_ = nullptr;
  holdsThread_ = needsStart_ = paused_ = autoDelete_ = false;
  finished_ = true;
  Due = 0;
  IntervalEnable = true;
  Interval = 1;
  Text.clear();
}

void TextOutDwarf::Begin(Thread* thread, const std::string& text) {
  thread_ = thread;
  Text = text;
  holdsThread_ = true;
  finished_ = false;
  // Measured from one interval ago, so the first unit goes out at the first pass.
  const uint32_t now = static_cast<uint32_t>(host_->UpdateClock());
  Due = now - static_cast<uint32_t>(static_cast<uint64_t>(TimePerCharacter()));
}

int32_t TextOutDwarf::OutputNext() {
  if (Text.empty()) return 0;
  size_t length = 0;
  if (Text[0] == '\\') {
    // An escape: the backslash and its code, or through the ")" of an argument in parentheses
    // (all of the text when it has none).
    length = 2;
    if (Text.size() >= 3 && Text[2] == '(') {
      const size_t close = Text.find(')');
      length = close == std::string::npos ? Text.size() : close + 1;
    }
  } else {
    int bytes = 1;
    ReadSjisChar(Text.c_str(), &bytes);
    length = static_cast<size_t>(bytes);
  }
  length = std::min({length, Text.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())});
  int32_t placed = 0;
  // The frame keeps a unit that completes nothing yet (part of an escape) pending until a later
  // unit completes it.
  if (gDocFrame* frame = host_->GetCurrentDocFrame()) {
    placed = frame->CmdText(Text.data(), static_cast<int32_t>(length));
  }
  Text.erase(0, length);
  return placed;
}

bool TextOutDwarf::Process() {
  TTextOutHost& host = *host_;
  if (host.IsSuspended()) return true;
  if (Text.empty()) {
    Finish();
    return false;
  }
  if (host.GetTextInterval() == 0 || host.IsSkipping()) {
    Finish();
    host.SetIdleRender(true);
    return false;
  }
  if ((host.GetReleasedButtons() & host.GetAdvanceKeys()) != 0) {
    Finish();
    // The release completed the text; it must not also end the click wait that follows.
    host.ResetInput();
    host.SetIdleRender(true);
    return false;
  }
  host.SetIdleRender(false);

  // Pacing off: everything that remains, unit by unit, until the markup turns it on again.
  while (Interval == 0 || !IntervalEnable) {
    OutputNext();
    if (Text.empty()) {
      Finish();
      return false;
    }
  }

  int64_t elapsed =
      GetTickDifference(Due, static_cast<uint32_t>(host.UpdateClock()));
  if (elapsed < TimePerCharacter()) {
    host.RequestRedraw();
    return true;
  }
  // The time left over is not carried into the next pass: the next unit is measured from now.
  Due = static_cast<uint32_t>(host.GetClock());
  int64_t placed = OutputNext();
  if (Text.empty()) {
    Finish();
    return false;
  }
  for (;;) {
    // The time per character is read again each time: a "\m" in the text changes it at once.
    elapsed = SubtractTimes(elapsed, TimePerCharacter(), placed);
    if (host.GetTextInterval() >= kOneUnitPerPassInterval) break;
    if (elapsed < TimePerCharacter()) break;
    placed = OutputNext();
    if (Text.empty()) {
      Finish();
      return false;
    }
  }
  return true;
}

void TextOutDwarf::Finish() {
  if (!Text.empty()) {
    if (gDocFrame* frame = host_->GetCurrentDocFrame()) frame->CmdString(Text.c_str());
    Text.clear();
  }
  holdsThread_ = false;
  finished_ = true;
}

void TextOutDwarf::Serialize(TArchive* archive) {
  bool enable = IntervalEnable;
  int32_t interval = Interval;
  {
    TArchiveSection section(archive, "TextOutDwarf");
    archive->SerializeFlags("IntervalEnable", &enable);
    archive->SerializeCompactInt("Interval", &interval);
  }
  // Taken over only once the whole section, its closing tag included, was read.
  if (archive->IsLoading()) {
    IntervalEnable = enable;
    Interval = interval;
  }
}
