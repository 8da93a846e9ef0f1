// The message frame's attributes, recording operations, setters, surface and saved form. The
// markup interpreter is in doc_markup.cpp, the character placement in doc_layout.cpp.
#include "scene/doc_frame.h"

#include <algorithm>
#include <limits>

#include "app/settings.h"
#include "base/archive.h"
#include "base/error.h"
#include "graphics/display_group.h"

namespace {

// The low 16 bits of a value, sign-extended.
int32_t Low16(int32_t value) {
  // The cast keeps the low half and takes its top bit as the sign: 40000 becomes -25536, and
  // 0xFFFD becomes -3. Setters that use this undo the 16-bit form in which the escapes store their
  // values.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// 0x??BBGGRR to 0xFFRRGGBB, and back (without alpha).
uint32_t OpaqueFromBgr(uint32_t bgr) {
  // The top byte of the input is dropped, whatever it holds: 0x00996633 gives 0xFF336699.
  return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}
uint32_t BgrFromArgb(uint32_t argb) {
  // Alpha is lost here. A colour that goes through the stream comes back opaque, because
  // OpaqueFromBgr puts 0xFF in its place.
  return ((argb & 0xFFu) << 16) | (argb & 0xFF00u) | ((argb >> 16) & 0xFFu);
}

// The edge colour the fonts draw with. The default edge colour carries no alpha (it is derived
// from the text colour bit by bit), but every edge colour a page sets and every one a saved game
// brings back is opaque; drawing with the colour made opaque keeps a page's look the same before
// and after a save, and keeps the default shadow visible.
uint32_t FontEdgeColor(uint32_t bkCol) { return bkCol | 0xFF000000u; }

void SetFontHeight(TFont& font, int32_t height) {
  // Only a real change raises NeedsCreate, so applying the same attributes again, as Replay does,
  // does not by itself ask for the font to be built anew. The style and face helpers below keep
  // the same rule.
  if (font.Height != height) {
    font.Height = height;
    font.NeedsCreate = true;
  }
}

void SetFontStyle(TFont& font, uint32_t style) {
  if (font.Style != style) {
    font.Style = style;
    font.NeedsCreate = true;
  }
}

void SetFontFace(TFont& font, const std::string& face) {
  if (font.FaceName != face) {
    font.FaceName = face;
    font.NeedsCreate = true;
  }
}

void CreateFontNow(TFont& font) {
  // The flag is cleared after the creation, so that it stands again only once a later setter
  // changes the font.
  font.CreateFont();
  font.NeedsCreate = false;
}

// Damage in a saved frame.
[[noreturn]] void FailDamaged() { ThrowError(ErrExchangeCode); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// gDocAttr

gDocAttr::gDocAttr() { gDocAttr::Reset(); }

void gDocAttr::SetFontAttrBits(uint32_t bits, bool on) {
  FontAttr = on ? (FontAttr | bits) : (FontAttr & ~bits);
}

void gDocAttr::SetFontAttr(uint32_t value) { FontAttr = value; }

int32_t gDocAttr::FirstLineOffset() const {
  // The offset is a percentage of the font size: what the line height has above 100, at most 50.
  // With LH 150 and FontSize 24 it is 50 * 24 / 100 = 12, and LH 200 gives the same 12. A line
  // height under 100 gives a negative offset: LH 80 gives -20 * 24 / 100 = -4, rounded towards
  // zero. The product is taken in 64 bits so that it cannot overflow.
  const int64_t lead = std::min<int64_t>(static_cast<int64_t>(LH) - 100, 50);
  const int64_t offset = lead * FontSize / 100;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(offset)));
}

bool gDocAttr::IsModified() const {
  // The pen counts as well as the style: a pen away from the page start makes the attributes
  // modified. The frame's own test builds on this one and decides whether a save holds the page at
  // all, so an attribute left out here could be lost in a save.
  return !(LS == kDocDefaultSpacing && LH == kDocDefaultLineHeight && IndentLeft == 0 &&
           IndentRight == 0 && Indent1st == 0 && Font.empty() && FontAttr == kDocDefaultFontAttr &&
           FontSize == kDocDefaultFontSize && Color == kDocDefaultColor &&
           BkCol == ShadowColorFor(kDocDefaultColor) && IndentHead.empty() &&
           IndentTail.empty() && X == Indent1st && Y == FirstLineOffset() && Indent == X);
}

void gDocAttr::Reset() {
  LS = kDocDefaultSpacing;
  LH = kDocDefaultLineHeight;
  IndentLeft = 0;
  IndentRight = 0;
  Indent1st = 0;
  Font.clear();
  FontAttr = kDocDefaultFontAttr;
  FontSize = kDocDefaultFontSize;
  Color = kDocDefaultColor;
  BkCol = kDocDefaultBkColor;
  IndentHead.clear();
  IndentTail.clear();
  X = Indent1st;
  Indent = Indent1st;
  // Y comes last because FirstLineOffset reads LH and FontSize, which must already hold their
  // defaults. X and Indent likewise follow Indent1st.
  Y = FirstLineOffset();
}

void gDocAttr::Assign(const gDocAttr& other) {
  // The qualified assignment copies the attribute fields alone, so a frame on either side keeps
  // its document, area and fonts. After assigning to a frame, its fonts still have the old look
  // until ApplyAttributes runs.
  if (&other != this) gDocAttr::operator=(other);
}

void gDocAttr::Serialize(TArchive* archive) {
  // The same calls store and load, the archive deciding the direction, so a new attribute needs
  // one line here. It also belongs in Reset and IsModified.
  TArchiveSection section(archive, "gDocAttr");
  archive->SerializeIntAsInt16("X", &X);
  archive->SerializeIntAsInt16("Y", &Y);
  archive->SerializeIntAsInt16("LS", &LS);
  archive->SerializeIntAsInt16("LH", &LH);
  archive->SerializeIntAsInt16("IndentLeft", &IndentLeft);
  archive->SerializeIntAsInt16("IndentRight", &IndentRight);
  archive->SerializeIntAsInt16("Indent1st", &Indent1st);
  archive->SerializeString("Font", &Font);
  archive->SerializeInt32("FontAttr", &FontAttr);
  archive->SerializeIntAsInt16("FontSize", &FontSize);
  archive->SerializeColor("Color", &Color);
  archive->SerializeColor("BkCol", &BkCol);
  archive->SerializeString("IndentHead", &IndentHead);
  archive->SerializeString("IndentTail", &IndentTail);
  archive->SerializeIntAsInt16("Indent", &Indent);
}

// ---------------------------------------------------------------------------------------------
// gDocFrame: construction, state

gDocFrame::gDocFrame(int32_t index, TDocFrameHost* host)
    : Index(index), Doc(EncShiftJis), Host(host) {
  // The defaults, with the fonts described but not created yet (they are created by Reset, or
  // before the first character is drawn).
  PageAttr.Assign(*this);
  // ApplyAttributes asks Host for the settings, so Host must be set by now; the initializer list
  // does that. No surface exists until SetArea gets a usable area.
  gDocFrame::ApplyAttributes();
}

// Surface only borrows the image that SurfaceImage owns. Letting go of it here means the order in
// which the members are destroyed does not matter.
gDocFrame::~gDocFrame() { Surface.SetImage(nullptr); }

void gDocFrame::SetFontAttrBits(uint32_t bits, bool on) {
  gDocAttr::SetFontAttrBits(bits, on);
  // Both fonts get the bits as given, outline included. SetStyleBit calls ApplyFontStyle
  // afterwards to take the outline off the ruby font again.
  SetFontStyle(TextFont, on ? (TextFont.Style | bits) : (TextFont.Style & ~bits));
  SetFontStyle(RubyFont, on ? (RubyFont.Style | bits) : (RubyFont.Style & ~bits));
}

void gDocFrame::SetFontAttr(uint32_t value) {
  gDocAttr::SetFontAttr(value);
  SetFontStyle(TextFont, value);
  SetFontStyle(RubyFont, value);
}

bool gDocFrame::IsModified() const {
  // This decides whether Serialize writes the page or just the blend and the flags. A non-empty
  // area is enough to count as modified, even with no text. Blend is not tested because it is
  // saved in either case.
  return PageAttr.IsModified() || LastPos != 0 || DocNum != 0 || !IsRectEmpty(Area) ||
         Depth != kDocDefaultDepth || VisibleMode != kDocDefaultVisibleMode || !RecLog;
}

void gDocFrame::Reset() {
  // The order matters: the attributes go back to their defaults first, the old fonts are deleted,
  // ApplyAttributes describes the new ones, and only then are they created. StartEmptyPage comes
  // last because it copies the attributes into PageAttr as the start of the page.
  gDocAttr::Reset();
  SetArea(TRect{});
  Depth = kDocDefaultDepth;
  VisibleMode = kDocDefaultVisibleMode;
  Blend = 0;
  RecLog = true;
  TextFont.DeleteFont();
  RubyFont.DeleteFont();
  ApplyAttributes();
  CreateFontNow(TextFont);
  CreateFontNow(RubyFont);
  StartEmptyPage();
}

void gDocFrame::ApplyAttributes() {
  ApplyFontStyle();
  ApplyFontFace();
  SetFontHeight(TextFont, FontSize);
  TextFont.TextColor = Color;
  TextFont.EdgeColor = FontEdgeColor(BkCol);
  SetFontHeight(RubyFont, RubyHeight());
  RubyFont.TextColor = Color;
  RubyFont.EdgeColor = FontEdgeColor(BkCol);
}

void gDocFrame::ApplyFontStyle() {
  const TSettingsStatus* status = Host != nullptr ? Host->GetSettingsStatus() : nullptr;
  // The bold setting is added to a local copy and never to FontAttr, so it does not get into a
  // saved game, and switching it off takes effect the next time the style is applied. The ruby
  // font never keeps an outline from here.
  uint32_t style = FontAttr;
  if (status != nullptr && status->TextBold) style |= FontBoldExtra;
  SetFontStyle(TextFont, style);
  SetFontStyle(RubyFont, style & ~FontOutline);
}

void gDocFrame::ApplyFontFace() {
  std::string face = Font;
  // An empty Font means "follow the settings". The face found is given to the fonts but not stored
  // in Font, so a later change of the setting is picked up at the next call.
  if (face.empty()) {
    const TSettingsStatus* status = Host != nullptr ? Host->GetSettingsStatus() : nullptr;
    face = status != nullptr ? status->Font : std::string(kDefaultFontFace);
  }
  SetFontFace(TextFont, face);
  SetFontFace(RubyFont, face);
}

void gDocFrame::ClearText() {
  // Only what interpreting the text produced is cleared: pixels, voice marks, waiting ruby and the
  // line-breaking state. Doc, the attributes and the pen stay, so Replay can build the page again
  // and callers must place the pen themselves.
  if (SurfaceImage != nullptr) SurfaceImage->Fill(0x00000000);
  VoiceMarks.clear();
  RubyQueue.clear();
  WrapPending = 0;
  HangNoStart = 0;
  HangClose = 0;
  Invalidate();
}

void gDocFrame::ReleaseSurface() {
  // The sprite lets go of the image before the image is destroyed; the other order would leave it
  // with a dangling pointer.
  Surface.SetImage(nullptr);
  SurfaceImage.reset();
}

void gDocFrame::AddToDrawList(TDisplayGroup& group) {
  // Without a surface nothing is drawn and Dirty stays set, so the change is still reported once
  // there is one.
  if (SurfaceImage == nullptr) return;
  // The blend is worked out at each call, so hiding or showing the text through the host needs no
  // call to SetBlend.
  Surface.SetSubBlend(GetEffectiveBlend());
  // The screen has 256 layer lists; a depth outside them draws on the nearest one.
  group.AddChildAt(std::clamp(Depth, 0, 255), &Surface);
  if (Dirty != 0) {
    Surface.Invalidate();
    Dirty = 0;
  }
}

void gDocFrame::Invalidate() { Dirty = 1; }

void gDocFrame::SetArea(const TRect& area) {
  Area = area;
  // The frame's own release: a new area keeps what a subclass holds (the backlog's history).
  gDocFrame::ReleaseSurface();
  // Area is already stored, so a frame that gets no surface still has its bounds for the layout.
  // The old image is gone by this point in every case.
  if (IsRectEmpty(area) || !DocAreaFits(area)) return;
  // The difference is taken in 64 bits, as two extreme 32-bit edges could overflow: left 40 and
  // right 600 give 560.
  const int64_t width = static_cast<int64_t>(area.right) - area.left;
  const int64_t height = static_cast<int64_t>(area.bottom) - area.top;
  auto image = std::make_unique<TArgbImage>();
  // A size the image cannot hold leaves the frame without a surface: the text is still laid out.
  if (!image->Create(static_cast<int32_t>(width), static_cast<int32_t>(height))) return;
  // The new image starts fully transparent and holds none of the earlier text. To get that back
  // the caller must replay the page, as ApplySaved does.
  image->Fill(0x00000000);
  image->SetAlphaChannel(true);
  SurfaceImage = std::move(image);
  Surface.SetImage(SurfaceImage.get());
  Surface.X = area.left;
  Surface.Y = area.top;
}

void gDocFrame::SetVisibleMode(int32_t bits) {
  // Bits 1 to 4 are replaced and the other bits of VisibleMode are kept. With 0x1F stored, a call
  // with 0x04 leaves 0x05. A bit outside 0x1E can be set through this call but not cleared.
  VisibleMode = static_cast<int32_t>(static_cast<uint32_t>(bits) |
                                     (static_cast<uint32_t>(VisibleMode) & ~0x1Eu));
}

void gDocFrame::SetBlend(int32_t value) {
  Blend = value;
  Invalidate();
}

int32_t gDocFrame::GetEffectiveBlend() const {
  // Blend itself is left alone, so text that was hidden comes back with the blend it had.
  if (Host != nullptr && !Host->IsTextVisible()) return 0;
  return Blend;
}

void gDocFrame::PenToPageStart() {
  X = Indent1st;
  Indent = Indent1st;
  Y = FirstLineOffset();
}

// ---------------------------------------------------------------------------------------------
// The command stream

gDocFrame* gDocFrame::MirrorTarget() {
  // Null means there is nothing to mirror to. The comparison with this frame below is essential:
  // NewPage on the log asks for its own target, and without it the log would call itself without
  // end.
  if (!RecLog || Host == nullptr) return nullptr;
  gDocFrame* log = Host->GetRecordingLog();
  return log == this ? nullptr : log;
}

void gDocFrame::AppendDoc(const void* bytes, uint32_t length) {
  if (length != 0) Doc.Write(bytes, length);
}

void gDocFrame::WriteEscape(char code) {
  const char bytes[2] = {'\\', code};
  AppendDoc(bytes, 2);
}

void gDocFrame::WriteTextEscape(char code, const std::string& text) {
  WriteEscape(code);
  AppendDoc("(", 1);
  // The length is taken up to the first zero byte, so text after an embedded zero is not recorded.
  // Code 'r' with "ab" gives the six bytes \r(ab).
  const char* s = text.c_str();
  AppendDoc(s, static_cast<uint32_t>(std::char_traits<char>::length(s)));
  AppendDoc(")", 1);
}

void gDocFrame::WriteRaw16Escape(char code, int32_t value) {
  WriteEscape(code);
  // This form has no colon: the value follows the code directly, four bytes in all, where
  // WriteValue16Escape writes five. A negative value survives as its low 16 bits: -3 is stored as
  // 0xFFFD, which Low16 turns back into -3.
  Doc.WriteUInt16(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

void gDocFrame::WriteValue16Escape(char code, int32_t value) {
  WriteEscape(code);
  AppendDoc(":", 1);
  Doc.WriteUInt16(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

void gDocFrame::WriteColorEscape(char code, uint32_t argb) {
  WriteEscape(code);
  AppendDoc(":", 1);
  Doc.WriteUInt32(BgrFromArgb(argb));
}

int32_t gDocFrame::RunPending() {
  const uint32_t end = Doc.Tell();
  // Without this clamp a position past the end would make the unsigned subtraction below wrap to a
  // huge length.
  if (LastPos > end) LastPos = end;
  const uint32_t pending = end - LastPos;
  if (pending == 0) return 0;
  uint32_t consumed = 0;
  const char* start = reinterpret_cast<const char*>(Doc.GetBuffer()) + LastPos;
  const int32_t placed = Interpret(start, pending, &consumed);
  // Bytes the interpreter did not consume stay pending and are offered again with the next ones.
  // With LastPos 10, an end of 16 and 4 bytes consumed, LastPos becomes 14 and two bytes wait.
  LastPos += std::min(consumed, pending);
  // The sum is made unsigned so that an overflowing count wraps instead of being undefined.
  DocNum = static_cast<int32_t>(static_cast<uint32_t>(DocNum) + static_cast<uint32_t>(placed));
  return placed;
}

void gDocFrame::Replay() {
  ClearText();
  // PageAttr holds the attributes and the pen as they were when the page began, so interpreting
  // the whole stream from there repeats the layout. ApplyAttributes must follow, since Assign does
  // not reach the fonts. LastPos and DocNum are not changed by a replay.
  Assign(PageAttr);
  ApplyAttributes();
  const uint32_t size = Doc.GetSize();
  if (size != 0) Interpret(reinterpret_cast<const char*>(Doc.GetBuffer()), size, nullptr);
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Recording operations

void gDocFrame::NewPage() {
  if (gDocFrame* log = MirrorTarget()) log->NewPage();
  StartEmptyPage();
}

void gDocFrame::StartEmptyPage() {
  Doc.Clear();
  LastPos = 0;
  DocNum = 0;
  ClearText();
  PenToPageStart();
  // The style in force carries over to the new page. The copy is taken after the pen is placed, so
  // that Replay starts from the same point as the page itself.
  PageAttr.Assign(*this);
}

int32_t gDocFrame::CmdNewLine() {
  // Each command hands Record two actions: the same command for a recording log, and the bytes to
  // append to this frame's stream. The commands set no attribute themselves, so a new one needs
  // both actions and an escape that the interpreter knows.
  return Record([](gDocFrame& log) { log.CmdNewLine(); }, [this] { WriteEscape('n'); });
}

int32_t gDocFrame::CmdText(const char* bytes, int32_t length) {
  return Record([&](gDocFrame& log) { log.CmdText(bytes, length); }, [&] {
    // The bytes go in unchanged, so any escapes in them are markup like the rest. A null pointer
    // or a length of zero or less appends nothing.
    if (bytes != nullptr && length > 0) AppendDoc(bytes, static_cast<uint32_t>(length));
  });
}

int32_t gDocFrame::CmdString(const char* text) {
  return Record([&](gDocFrame& log) { log.CmdString(text); }, [&] {
    if (text != nullptr) AppendDoc(text, static_cast<uint32_t>(std::char_traits<char>::length(text)));
  });
}

int32_t gDocFrame::CmdRuby(const std::string& text) {
  return Record([&](gDocFrame& log) { log.CmdRuby(text); }, [&] { WriteTextEscape('r', text); });
}

int32_t gDocFrame::CmdSpacing(int32_t ls) {
  return Record([&](gDocFrame& log) { log.CmdSpacing(ls); }, [&] { WriteRaw16Escape('w', ls); });
}

int32_t gDocFrame::CmdLineHeight(int32_t lh) {
  return Record([&](gDocFrame& log) { log.CmdLineHeight(lh); }, [&] { WriteRaw16Escape('h', lh); });
}

int32_t gDocFrame::CmdPenX(int32_t x) {
  return Record([&](gDocFrame& log) { log.CmdPenX(x); }, [&] { WriteValue16Escape('x', x); });
}

int32_t gDocFrame::CmdPenY(int32_t y) {
  return Record([&](gDocFrame& log) { log.CmdPenY(y); }, [&] { WriteValue16Escape('y', y); });
}

int32_t gDocFrame::CmdIndentHead(const std::string& characters) {
  return Record([&](gDocFrame& log) { log.CmdIndentHead(characters); },
                [&] { WriteTextEscape('t', characters); });
}

int32_t gDocFrame::CmdIndentTail(const std::string& characters) {
  return Record([&](gDocFrame& log) { log.CmdIndentTail(characters); },
                [&] { WriteTextEscape('T', characters); });
}

int32_t gDocFrame::CmdBold(bool on) {
  // The style commands share one pattern: the lower-case letter switches the style on, the
  // upper-case letter switches it off.
  return Record([&](gDocFrame& log) { log.CmdBold(on); }, [&] { WriteEscape(on ? 'b' : 'B'); });
}

int32_t gDocFrame::CmdItalic(bool on) {
  return Record([&](gDocFrame& log) { log.CmdItalic(on); }, [&] { WriteEscape(on ? 'i' : 'I'); });
}

int32_t gDocFrame::CmdShadow(bool on) {
  return Record([&](gDocFrame& log) { log.CmdShadow(on); }, [&] { WriteEscape(on ? 'a' : 'A'); });
}

int32_t gDocFrame::CmdOutline(bool on) {
  return Record([&](gDocFrame& log) { log.CmdOutline(on); }, [&] { WriteEscape(on ? 'g' : 'G'); });
}

int32_t gDocFrame::CmdUnderline(bool on) {
  return Record([&](gDocFrame& log) { log.CmdUnderline(on); },
                [&] { WriteEscape(on ? 'u' : 'U'); });
}

int32_t gDocFrame::CmdColor(uint32_t colour) {
  return Record([&](gDocFrame& log) { log.CmdColor(colour); },
                [&] { WriteColorEscape('c', colour); });
}

int32_t gDocFrame::CmdBkColor(uint32_t colour) {
  return Record([&](gDocFrame& log) { log.CmdBkColor(colour); },
                [&] { WriteColorEscape('k', colour); });
}

int32_t gDocFrame::CmdFontSize(int32_t size) {
  return Record([&](gDocFrame& log) { log.CmdFontSize(size); },
                [&] { WriteValue16Escape('s', size); });
}

int32_t gDocFrame::CmdFont(const std::string& face) {
  return Record([&](gDocFrame& log) { log.CmdFont(face); }, [&] { WriteTextEscape('f', face); });
}

int32_t gDocFrame::CmdAntialias(bool on) {
  return Record([&](gDocFrame& log) { log.CmdAntialias(on); },
                [&] { WriteEscape(on ? 'l' : 'L'); });
}

int32_t gDocFrame::CmdVoice(const std::string& voice) {
  return Record([&](gDocFrame& log) { log.CmdVoice(voice); }, [&] { WriteTextEscape('v', voice); });
}

// ---------------------------------------------------------------------------------------------
// Setters

void gDocFrame::SetSpacing(int32_t ls) { LS = Low16(ls); }

void gDocFrame::SetLineHeight(int32_t lh) {
  LH = Low16(lh);
  // The ruby height is asked for again once the new value is stored. The pen stays where it is:
  // the first-line offset is applied at the start of a page, not here.
  SetFontHeight(RubyFont, RubyHeight());
}

void gDocFrame::SetPenX(int32_t x) { X = Low16(x); }

void gDocFrame::SetPenY(int32_t y) { Y = Low16(y); }

void gDocFrame::SetIndentHead(const std::string& characters) { IndentHead = characters; }

void gDocFrame::SetIndentTail(const std::string& characters) { IndentTail = characters; }

void gDocFrame::SetStyleBit(uint32_t bit, bool on) {
  // This changes FontAttr and both fonts, and ApplyFontStyle then derives the final styles from
  // FontAttr. The second step is needed because the first one puts an outline on the ruby font
  // too.
  SetFontAttrBits(bit, on);
  ApplyFontStyle();
}

void gDocFrame::SetBold(bool on) { SetStyleBit(FontBold, on); }
void gDocFrame::SetItalic(bool on) { SetStyleBit(FontItalic, on); }
void gDocFrame::SetShadow(bool on) { SetStyleBit(FontShadow, on); }
void gDocFrame::SetOutline(bool on) { SetStyleBit(FontOutline, on); }
void gDocFrame::SetUnderline(bool on) { SetStyleBit(FontUnderline, on); }
void gDocFrame::SetAntialias(bool on) { SetStyleBit(FontAntialias, on); }

void gDocFrame::SetColor(uint32_t bgr) {
  Color = OpaqueFromBgr(bgr);
  // Colours are plain fields of the fonts and do not raise NeedsCreate. The edge colour is not
  // derived again from the new text colour.
  TextFont.TextColor = Color;
  RubyFont.TextColor = Color;
}

void gDocFrame::SetBkColor(uint32_t bgr) {
  BkCol = OpaqueFromBgr(bgr);
  // FontEdgeColor is not needed here, as OpaqueFromBgr has already set the alpha.
  TextFont.EdgeColor = BkCol;
  RubyFont.EdgeColor = BkCol;
}

void gDocFrame::SetFontSize(int32_t size) {
  FontSize = Low16(size);
  SetFontHeight(TextFont, FontSize);
  SetFontHeight(RubyFont, RubyHeight());
}

void gDocFrame::SetFont(const std::string& face) {
  // An empty face is valid and returns the frame to the font of the settings.
  Font = face;
  ApplyFontFace();
}

void gDocFrame::AddVoiceMark(const std::string& voice) {
  // The mark takes the pen position at this moment, so it belongs to the text placed next.
  // ClearText removes the marks.
  VoiceMarks.push_back(TVoiceMark{voice, X, Y});
}

void gDocFrame::SetTextInterval(int32_t interval) {
  if (Host != nullptr) Host->SetTextInterval(interval);
}

void gDocFrame::SetIntervalEnable(bool enable) {
  if (Host != nullptr) Host->SetIntervalEnable(enable);
}

// ---------------------------------------------------------------------------------------------
// Saved form

void gDocFrame::Serialize(TArchive* archive) {
  if (archive->IsStoring()) {
    TArchiveSection section(archive, "gDocFrame");
    archive->SerializeIntAsInt16("Blend", &Blend);
    // Taken once, so that the flag written and the choice to write the page agree. A frame at its
    // defaults stores only its blend and the two flags.
    bool modify = IsModified();
    bool recLog = RecLog;
    archive->SerializeFlags("Modify", &modify, &recLog);
    if (modify) {
      PageAttr.Serialize(archive);
      archive->SerializeStream("Doc", &Doc);
      int32_t lastPos = static_cast<int32_t>(LastPos);
      archive->SerializeCompactInt("LastPos", &lastPos);
      archive->SerializeCompactInt("DocNum", &DocNum);
      archive->SerializeIntAsInt16("AreaLeft", &Area.left);
      archive->SerializeIntAsInt16("AreaTop", &Area.top);
      archive->SerializeIntAsInt16("AreaRight", &Area.right);
      archive->SerializeIntAsInt16("AreaBottom", &Area.bottom);
      archive->SerializeIntAsInt16("Depth", &Depth);
      archive->SerializeCompactInt("VisibleMode", &VisibleMode);
    }
    return;
  }

  // Loading: the whole section, its closing tag included, is read first and taken over only
  // when it was sound, so a damaged save leaves the frame as it was.
  TSavedDocFrame saved;
  ReadSaved(archive, &saved);
  ApplySaved(saved);
}

void gDocFrame::ReadSaved(TArchive* archive, TSavedDocFrame* saved) {
  TSavedDocFrame s;
  // The local copy starts from the frame's present values, so a field that an archive call leaves
  // alone keeps the frame's own value.
  s.PageAttr = PageAttr;
  s.Area = Area;
  s.Depth = Depth;
  s.VisibleMode = VisibleMode;
  {
    // The block closes the section before the result is handed over. An exception inside it leaves
    // both the caller's record and the frame unchanged.
    TArchiveSection section(archive, "gDocFrame");
    archive->SerializeIntAsInt16("Blend", &s.Blend);
    archive->SerializeFlags("Modify", &s.Modify, &s.RecLog);
    if (s.Modify) {
      s.PageAttr.Serialize(archive);
      TMemoryStream doc(EncShiftJis);
      archive->SerializeStream("Doc", &doc);
      const uint32_t size = doc.GetSize();
      if (size != 0) s.Doc.assign(reinterpret_cast<const char*>(doc.GetBuffer()), size);
      archive->SerializeCompactInt("LastPos", &s.LastPos);
      archive->SerializeCompactInt("DocNum", &s.DocNum);
      archive->SerializeIntAsInt16("AreaLeft", &s.Area.left);
      archive->SerializeIntAsInt16("AreaTop", &s.Area.top);
      archive->SerializeIntAsInt16("AreaRight", &s.Area.right);
      archive->SerializeIntAsInt16("AreaBottom", &s.Area.bottom);
      archive->SerializeIntAsInt16("Depth", &s.Depth);
      archive->SerializeCompactInt("VisibleMode", &s.VisibleMode);
      // Bytes interpreted beyond the stream's end: the save is damaged.
      if (s.LastPos < 0 || static_cast<uint32_t>(s.LastPos) > s.Doc.size()) FailDamaged();
      // A surface larger than any screen is damage too (it would be allocated as it stands).
      if (!DocAreaFits(s.Area)) FailDamaged();
    }
  }
  *saved = std::move(s);
}

void gDocFrame::ApplySaved(const TSavedDocFrame& saved) {
  Blend = saved.Blend;
  RecLog = saved.RecLog;
  // Without the Modify flag the frame keeps its present page, area and depth, and only the blend
  // and the recording flag are taken over.
  if (saved.Modify) {
    PageAttr.Assign(saved.PageAttr);
    Doc.Clear();
    if (!saved.Doc.empty()) Doc.Write(saved.Doc.data(), static_cast<uint32_t>(saved.Doc.size()));
    // ReadSaved has checked that this lies between 0 and the size of Doc, so the conversion is
    // exact and RunPending continues after the bytes already interpreted.
    LastPos = static_cast<uint32_t>(saved.LastPos);
    DocNum = saved.DocNum;
    Area = saved.Area;
    Depth = saved.Depth;
    VisibleMode = saved.VisibleMode;
  }
  // This must come before Replay: it releases the old image and makes an empty one of the right
  // size, which Replay then fills from Doc.
  SetArea(Area);
  Replay();
}
