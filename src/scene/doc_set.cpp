/*
 * Owns the eight message frames, the backlog frame and the symbol characters, and passes what the
 * frames ask for on to a host that stands for the engine. The host's defaults look the engine's
 * globals up at call time and fall back to plain frames, a fixed size, null or no action when one
 * is missing. While the backlog is shown it takes the frames' place in drawing and in the dirty
 * check. Loading reads and checks into local storage first and changes the set afterwards; a slot
 * without a frame is read too, but its state is dropped, so CreateFrames belongs before a load.
 */
#include "scene/doc_set.h"

#include <algorithm>
#include <utility>

#include "app/settings.h"
#include "base/archive.h"
#include "base/error.h"
#include "base/helpers.h"
#include "base/sjis.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "graphics/display_object.h"
#include "scene/doc_log.h"
#include "scene/text_out.h"

namespace {

// The size frame 0 is placed in when the scene has none.
constexpr TSize kDefaultSceneSize{800, 600};

// The character codes of a symbol table, one per character.
std::vector<int32_t> TableCharacters(const std::string& table) {
  std::vector<int32_t> codes;
  const char* p = table.c_str();
  const char* end = p + table.size();
  // The walk is bounded by the size and not by a terminator, so a zero byte inside the table does
  // not cut it short.
  while (p < end) {
    // A lead byte as the last byte meets the terminator, no trail byte: one byte.
    int length = 1;
    // The bytes 0x41 0x82 0xA0 give the codes 0x41 and 0x82A0, with p moving on by one byte and
    // then by two.
    codes.push_back(ReadSjisChar(p, &length));
    p += length;
  }
  return codes;
}

// The frame that stands in a missing slot while the set is saved or loaded: the form of a frame
// just made.
void SerializeFrameSlot(TArchive* archive, gDocFrame* frame, int32_t index, TDocFrameHost* host) {
  if (frame != nullptr) {
    frame->Serialize(archive);
    return;
  }
  // Writing a frame for an empty slot keeps the layout of the section the same whichever slots are
  // filled, so the reader needs no presence flags.
  gDocFrame stand(index, host);
  stand.Serialize(archive);
}

// Reads a slot's saved form without taking it over; a missing slot reads a frame just made.
void ReadFrameSlot(TArchive* archive, gDocFrame* frame, int32_t index, TDocFrameHost* host,
                   TSavedDocFrame* saved) {
  if (frame != nullptr) {
    frame->ReadSaved(archive, saved);
    return;
  }
  gDocFrame stand(index, host);
  stand.ReadSaved(archive, saved);
}

// The hub's frame as a message frame; anything else is given up.
std::unique_ptr<gDocFrame> AsMessageFrame(std::unique_ptr<TDocFrameBase> frame) {
  // The check runs while the unique_ptr still owns the frame, so a frame of another kind is
  // deleted on this return. A null frame fails the cast as well.
  if (dynamic_cast<gDocFrame*>(frame.get()) == nullptr) return nullptr;
  return std::unique_ptr<gDocFrame>(static_cast<gDocFrame*>(frame.release()));
}

}  // namespace

bool IsSymbolCharacter(int32_t code) {
  if (code <= 0 || code > 0xFFFF) return false;
  // A lone lead byte such as 0x82 is only half a character and is refused, while 0x41 passes.
  if (code <= 0xFF) return !IsSjisLeadByte(static_cast<unsigned char>(code));
  // Two-byte codes need a valid pair: 0x82A0 passes, being lead byte 0x82 and trail byte 0xA0.
  return IsSjisDoubleByteCode(code);
}

// ---------------------------------------------------------------------------------------------
// TDocSetHost: the engine through the hub

std::unique_ptr<gDocFrame> TDocSetHost::CreateDocFrame(int32_t index) {
  if (gEngineHub == nullptr) return std::make_unique<gDocFrame>(index);
  return AsMessageFrame(gEngineHub->CreateDocFrame(index));
}

std::unique_ptr<gDocFrame> TDocSetHost::CreateDocLog() {
  if (gEngineHub == nullptr) return std::make_unique<gDocLog>();
  return AsMessageFrame(gEngineHub->CreateDocLog());
}

TSize TDocSetHost::GetSceneSize() {
  if (gEngineHub != nullptr) {
    const TSize size = gEngineHub->GetSize();
    // Both sides must be positive; a size of 800 x 0 counts as no size and gives the default.
    if (size.cx > 0 && size.cy > 0) return size;
  }
  return kDefaultSceneSize;
}

void TDocSetHost::Suspend(int32_t reason) {
  if (gEngineHub != nullptr && gEngineHub->GetCore() != nullptr) {
    gEngineHub->GetCore()->Suspend(reason);
  }
}

void TDocSetHost::Resume(int32_t reason) {
  if (gEngineHub != nullptr && gEngineHub->GetCore() != nullptr) {
    gEngineHub->GetCore()->Resume(reason);
  }
}

void TDocSetHost::InvalidateScreen() {
  if (gScreenLink == nullptr) return;
  const TSize size = gScreenLink->GetScreenSize();
  gScreenLink->AddDirtyRect(MakeRect(0, 0, size.cx, size.cy));
}

const TSettingsStatus* TDocSetHost::GetSettingsStatus() {
  if (gEngineHub == nullptr || gEngineHub->GetSettings() == nullptr) return nullptr;
  return &gEngineHub->GetSettings()->Status;
}

TextOutDwarf* TDocSetHost::GetTextOutJob() {
  gCore* core = gEngineHub != nullptr ? gEngineHub->GetCore() : nullptr;
  // A text output job of another class comes out as null here, which is why the callers test the
  // result before using it.
  return core != nullptr ? dynamic_cast<TextOutDwarf*>(core->GetTextOutJob()) : nullptr;
}

// A null image is a valid result: AddSymbol still lists the character, and it is drawn as nothing.
TAlphaChannel* TDocSetHost::AcquireSymbolImage(const std::string& /*name*/) { return nullptr; }

void TDocSetHost::ReleaseSymbolImage(TAlphaChannel* image) {
  // Testing for null first means that symbols without an image can be released with no scene host
  // installed.
  if (image != nullptr) TGraphicHost::Installed()->ReleaseMask(image);
}

void TDocSetHost::SerializeSymbolImageRef(TArchive* archive, TAlphaChannel** image) {
  TGraphicHost::Installed()->SerializeMaskRef(archive, image);
}

TDocSetHost* TDocSetHost::Default() {
  // Built on first use and shared by the sets made without a host. It has no fields of its own, so
  // sharing it mixes no state.
  static TDocSetHost host;
  return &host;
}

// ---------------------------------------------------------------------------------------------
// gDoc

gDoc::gDoc(TDocSetHost* host) : host_(host != nullptr ? host : TDocSetHost::Default()) {}

// Clear hands symbol images back through host_, which the set does not own, so a host passed in
// must outlive the set.
gDoc::~gDoc() { gDoc::Clear(); }

void gDoc::SetLog(std::unique_ptr<gDocFrame> log) {
  Log = std::move(log);
  // backlog_ is a second view of the object Log owns. The assignment above has just deleted the
  // previous frame, so this pointer has to be renewed with it; a frame without backlog operations
  // gives null.
  backlog_ = Log != nullptr ? dynamic_cast<TDocBacklog*>(Log.get()) : nullptr;
  if (Log != nullptr) Log->SetHost(this);
}

bool gDoc::IsLogShown() const { return backlog_ != nullptr && backlog_->IsShown(); }

void gDoc::ShowLog() {
  // Returning early when the backlog is already shown keeps Suspend and Resume in pairs: a second
  // ShowLog adds no second suspension.
  if (backlog_ == nullptr || backlog_->IsShown()) return;
  host_->Suspend(kSuspendBacklog);
  backlog_->Open();
  host_->InvalidateScreen();
}

void gDoc::HideLog() {
  if (backlog_ == nullptr || !backlog_->IsShown()) return;
  host_->Resume(kSuspendBacklog);
  backlog_->Close();
  host_->InvalidateScreen();
}

// The test comes first because it also covers a null backlog_.
bool gDoc::ScrollLog(int32_t lines) { return IsLogShown() && backlog_->Scroll(lines); }

bool gDoc::CreateFrames() {
  for (int32_t i = 0; i < kFrameCount; ++i) {
    auto& frame = Frames[static_cast<size_t>(i)];
    if (frame != nullptr) continue;
    frame = host_->CreateDocFrame(i);
    // Frames made before the failure stay in their slots, and a later call skips them and carries
    // on with the missing ones.
    if (frame == nullptr) return false;
    frame->SetHost(this);
  }
  if (Log == nullptr) {
    SetLog(host_->CreateDocLog());
    if (Log == nullptr) return false;
  }
  Reset();
  return true;
}

void gDoc::Clear() {
  for (auto& frame : Frames) frame.reset();
  // Going through SetLog clears backlog_ along with the frame, so IsLogShown answers false
  // afterwards.
  SetLog(nullptr);
  ClearSymbols();
}

void gDoc::ClearSymbols() {
  // Each entry holds one bank reference and is the set's only record of it, so the images are
  // released before the list is emptied.
  for (const TSymbol& symbol : Symbols) host_->ReleaseSymbolImage(symbol.Image);
  Symbols.clear();
  SymbolTable.clear();
}

void gDoc::Reset() {
  for (auto& frame : Frames) {
    if (frame != nullptr) frame->Reset();
  }
  TextVisible = true;
  HalfWidthSpace = false;
  FrameNo = 0;
  if (gDocFrame* first = GetFrame(0)) {
    const TSize size = host_->GetSceneSize();
    // A scene of 800 x 600 gives the area (24, 440, 760, 576). WrapAdd32 keeps extreme sizes from
    // running into signed overflow.
    first->SetArea(MakeRect(24, WrapAdd32(size.cy, -160), WrapAdd32(size.cx, -40), WrapAdd32(size.cy, -24)));
  }
  ClearSymbols();
  if (Log != nullptr) {
    // The backlog gets the scene size before its own reset. A frame in the slot that is no gDocLog
    // is reset without it.
    if (auto* log = dynamic_cast<gDocLog*>(Log.get())) log->SetSceneSize(host_->GetSceneSize());
    Log->Reset();
  }
}

void gDoc::Serialize(TArchive* archive) {
  if (archive->IsStoring()) {
    TArchiveSection section(archive, "gDoc");
    archive->SerializeCompactInt("FrameNo", &FrameNo);
    archive->SerializeFlags("Flag", &TextVisible, &HalfWidthSpace);
    for (int32_t i = 0; i < kFrameCount; ++i) SerializeFrameSlot(archive, GetFrame(i), i, this);
    SerializeFrameSlot(archive, Log.get(), 0, this);
    archive->SerializeString("SymbolTable", &SymbolTable);
    // No count is written: the loader takes the number of entries from the characters in
    // SymbolTable, so both lists must stay the same length and order.
    for (TSymbol& symbol : Symbols) {
      archive->SerializeCompactInt("ch", &symbol.Code);
      host_->SerializeSymbolImageRef(archive, &symbol.Image);
    }
    return;
  }
  LoadSaved(archive, true);
}

// Damage is reported by the exception LoadSaved throws, not by the return value.
bool gDoc::CheckSaved(TArchive* archive) {
  LoadSaved(archive, false);
  return true;
}

void gDoc::LoadSaved(TArchive* archive, bool takeOver) {
  // Loading: everything is read and checked first, the frames' saved forms and the symbols, and
  // taken over only once the whole section, its closing tag included, was read. A damaged save
  // leaves the documents as they were.
  int32_t frameNo = 0;
  bool textVisible = false;
  bool halfWidthSpace = false;
  std::array<TSavedDocFrame, kFrameCount> frames;
  TSavedDocFrame log;
  std::string table;
  std::vector<TSymbol> symbols;
  try {
    TArchiveSection section(archive, "gDoc");
    archive->SerializeCompactInt("FrameNo", &frameNo);
    // Checked before it is kept, since GetCurrentFrame would find no frame for a number outside
    // the range.
    if (frameNo < 0 || frameNo >= kFrameCount) ThrowError(ErrExchangeCode);
    archive->SerializeFlags("Flag", &textVisible, &halfWidthSpace);
    for (int32_t i = 0; i < kFrameCount; ++i) {
      ReadFrameSlot(archive, GetFrame(i), i, this, &frames[static_cast<size_t>(i)]);
    }
    ReadFrameSlot(archive, Log.get(), 0, this, &log);
    archive->SerializeString("SymbolTable", &table);
    // The table and the entries hold the same characters in the same order, each once.
    const std::vector<int32_t> codes = TableCharacters(table);
    for (size_t i = 0; i < codes.size(); ++i) {
      // Only the characters before this one are searched, so a table "ABA" is refused at its third
      // character, where "A" is found again.
      const auto before = codes.begin() + static_cast<std::ptrdiff_t>(i);
      if (!IsSymbolCharacter(codes[i]) || std::find(codes.begin(), before, codes[i]) != before) {
        ThrowError(ErrExchangeCode);
      }
    }
    for (const int32_t code : codes) {
      TSymbol symbol;
      archive->SerializeCompactInt("ch", &symbol.Code);
      // The entry must repeat the table's character at the same position; this catches entries
      // that are out of order.
      if (symbol.Code != code) ThrowError(ErrExchangeCode);
      // Listed before its reference is read, so that a reference taken by a read that then
      // fails is given back with the others.
      symbols.push_back(symbol);
      host_->SerializeSymbolImageRef(archive, &symbols.back().Image);
    }
  } catch (...) {
    // The entry whose read failed is in the list too; its image may still be null, which the
    // default release ignores.
    for (const TSymbol& symbol : symbols) host_->ReleaseSymbolImage(symbol.Image);
    throw;
  }
  if (!takeOver) {
    // A check takes real image references just as a load does, so they are handed back before the
    // result is dropped.
    for (const TSymbol& symbol : symbols) host_->ReleaseSymbolImage(symbol.Image);
    return;
  }
  // The symbols and the set's own fields first: the frames draw their pages with them, and the
  // backlog records the current frame's page start.
  ClearSymbols();
  SymbolTable = std::move(table);
  // The references move over with the list, so there is nothing left here to release.
  Symbols = std::move(symbols);
  FrameNo = frameNo;
  TextVisible = textVisible;
  HalfWidthSpace = halfWidthSpace;
  for (int32_t i = 0; i < kFrameCount; ++i) {
    // A missing frame is passed over; its saved form was read only to get past it.
    if (gDocFrame* frame = GetFrame(i)) frame->ApplySaved(frames[static_cast<size_t>(i)]);
  }
  if (Log != nullptr) Log->ApplySaved(log);
}

void gDoc::AddFramesToDrawList(TDisplayGroup& group) {
  if (IsLogShown()) {
    Log->AddToDrawList(group);
    return;
  }
  for (auto& frame : Frames) {
    if (frame != nullptr) frame->AddToDrawList(group);
  }
}

bool gDoc::IsAnyFrameDirty() const {
  if (IsLogShown()) return Log->Dirty != 0;
  return std::any_of(Frames.begin(), Frames.end(),
                     [](const auto& frame) { return frame != nullptr && frame->Dirty != 0; });
}

void gDoc::SetTextVisible(bool visible) {
  TextVisible = visible;
  if (IsLogShown()) {
    Log->Invalidate();
    return;
  }
  for (auto& frame : Frames) {
    if (frame != nullptr) frame->Invalidate();
  }
}

bool gDoc::AddSymbol(int32_t code, const std::string& imageName) {
  // Refusing before the image is acquired means that a repeated character takes no bank reference
  // that would have to be given back.
  if (!IsSymbolCharacter(code) || FindSymbol(code, nullptr)) return false;
  TSymbol symbol;
  symbol.Code = code;
  symbol.Image = host_->AcquireSymbolImage(imageName);
  Symbols.push_back(symbol);
  // The table grows together with Symbols, so position i names the same character in both, as
  // saving and loading require.
  AppendSjisCharToString(SymbolTable, code);
  return true;
}

gDocFrame* gDoc::GetFrame(int32_t index) {
  if (index < 0 || index >= kFrameCount) return nullptr;
  return Frames[static_cast<size_t>(index)].get();
}

bool gDoc::SetFrameNo(int32_t number) {
  if (number < 0 || number >= kFrameCount) return false;
  FrameNo = number;
  return true;
}

gDocFrame* gDoc::GetRecordingLog() {
  // Returns the frame itself, not its backlog interface, because the caller records commands into
  // it as into a frame.
  return backlog_ != nullptr && backlog_->IsRecording() ? Log.get() : nullptr;
}

// True with a null image means a symbol that draws nothing, which differs from false, no symbol.
// On false *image is left as it was, and a null image pointer asks only whether the symbol exists.
bool gDoc::FindSymbol(int32_t code, const TAlphaChannel** image) const {
  for (const TSymbol& symbol : Symbols) {
    if (symbol.Code != code) continue;
    if (image != nullptr) *image = symbol.Image;
    return true;
  }
  return false;
}

const TSettingsStatus* gDoc::GetSettingsStatus() const { return host_->GetSettingsStatus(); }

void gDoc::SetTextInterval(int32_t interval) {
  // Without a text output job the request is dropped and not kept for a job made later.
  if (TextOutDwarf* job = host_->GetTextOutJob()) job->SetInterval(interval);
}

const gDocAttr* gDoc::GetCurrentPageAttr() {
  gDocFrame* frame = GetCurrentFrame();
  return frame != nullptr ? &frame->PageAttr : nullptr;
}

void gDoc::SetIntervalEnable(bool enable) {
  if (TextOutDwarf* job = host_->GetTextOutJob()) job->SetIntervalEnable(enable);
}
