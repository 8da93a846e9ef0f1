// Message frames: the text attribute set gDocAttr and the frame gDocFrame.
//
// A frame is one rectangular text area of the screen with its own transparent surface. It keeps
// the attributes in force, the escape-coded command stream of the page it shows ("Doc"), the
// attributes at the start of that page (PageAttr), and what it needs to draw the page again from
// the stream. Recording operations (the Cmd* operations and NewPage) append a command to Doc in
// the markup language, mirror it into the backlog when recording is on, and interpret whatever is
// pending; the interpreter calls the setters and the character placement.
//
// Where the bodies live:
//   doc_frame.cpp   everything declared here except the four operations below;
//   doc_markup.cpp  gDocFrame::Interpret, the markup interpreter;
//   doc_layout.cpp  gDocFrame::PutChar, gDocFrame::LineFeed and gDocFrame::QueueRuby, the
//                   character placement with Japanese line breaking and ruby.
//
// What a frame needs from the document set, the backlog, the settings and the text output job
// comes through TDocFrameHost; a frame without a host mirrors nothing, always shows its text,
// uses the default settings and has no symbol glyphs.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/stream.h"
#include "engine/scene_interfaces.h"
#include "graphics/argb_image.h"
#include "graphics/glyph.h"
#include "graphics/sprite.h"
#include "scene/doc_layout.h"

class TArchive;
class TAlphaChannel;
class TDisplayGroup;
class gDocAttr;
class gDocFrame;
struct TSettingsStatus;

// What the frames ask of the world around them. The document set implements it for its frames
// and its backlog.
class TDocFrameHost {
 public:
  // The backlog that the frames mirror their recorded commands into, or null while recording is
  // off (the backlog's Mode without bit 0) or there is no backlog.
  virtual gDocFrame* GetRecordingLog() = 0;
  // The document set's text-visible flag: frames draw at opacity 0 while it is clear.
  virtual bool IsTextVisible() const = 0;
  // The document set's HalfWidthSpace flag: a full-width space advances half a cell.
  virtual bool IsHalfWidthSpace() const = 0;
  // True when the code is one of the symbol characters, which are drawn from images and never
  // from the font; *image receives the symbol's glyph image, null when the symbol has none.
  virtual bool FindSymbol(int32_t code, const TAlphaChannel** image) const = 0;
  // The user options (face name and TextBold), or null for the defaults.
  virtual const TSettingsStatus* GetSettingsStatus() const = 0;
  // The text output job's "Interval" and "IntervalEnable".
  virtual void SetTextInterval(int32_t interval) = 0;
  virtual void SetIntervalEnable(bool enable) = 0;
  // The attributes at the start of the current message frame's page (the backlog records them
  // with each page it keeps); null when there is no current frame.
  virtual const gDocAttr* GetCurrentPageAttr() { return nullptr; }

 protected:
  ~TDocFrameHost() = default;
};

// Percent of a size as the text layout computes it: percent * size / 100, the division truncating
// toward zero, the product taken in 64 bits and the result wrapped to 32 bits.
inline int32_t DocPercentOf(int32_t percent, int32_t size) {
  const int64_t product = static_cast<int64_t>(percent) * size / 100;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(product)));
}

// The edge colour that goes with a text colour: (c >> 5) & 0x070707 when c & 0xF0F0F0 is not 0,
// else 0xF0F0F0.
inline uint32_t ShadowColorFor(uint32_t colour) {
  return (colour & 0xF0F0F0u) != 0 ? (colour >> 5) & 0x070707u : 0xF0F0F0u;
}

// Defaults of the attribute set.
inline constexpr int32_t kDocDefaultSpacing = 100;     // LS
inline constexpr int32_t kDocDefaultLineHeight = 140;  // LH
inline constexpr uint32_t kDocDefaultFontAttr = FontShadow | FontAntialias;  // 0x220
inline constexpr int32_t kDocDefaultFontSize = 24;
inline constexpr uint32_t kDocDefaultColor = 0xFFFFFFFF;
inline constexpr uint32_t kDocDefaultBkColor = 0x00070707;  // ShadowColorFor(0xFFFFFFFF)
// Defaults of the frame.
inline constexpr int32_t kDocDefaultDepth = 200;
inline constexpr int32_t kDocDefaultVisibleMode = 63;

// The text attributes: pen, spacing, indents, font and colours.
class gDocAttr {
 public:
  gDocAttr();
  gDocAttr(const gDocAttr&) = default;
  gDocAttr& operator=(const gDocAttr&) = default;
  virtual ~gDocAttr() = default;

  virtual uint32_t GetFontAttr() const { return FontAttr; }
  // FontAttr & bits.
  virtual uint32_t TestFontAttr(uint32_t bits) const { return FontAttr & bits; }
  virtual void SetFontAttrBits(uint32_t bits, bool on);
  virtual void SetFontAttr(uint32_t value);
  // False only for the defaults, with the pen at the start of a page.
  virtual bool IsModified() const;
  // The defaults: X = Indent = Indent1st = 0, Y = the first-line offset.
  virtual void Reset();
  // Copies every field.
  virtual void Assign(const gDocAttr& other);
  // Section "gDocAttr", both directions.
  virtual void Serialize(TArchive* archive);

  // min(LH - 100, 50) * FontSize / 100: the pen y of a page's first line and the ruby height.
  int32_t FirstLineOffset() const;
  // LS * FontSize / 100: the advance of a double-byte character (may be 0 or negative).
  int32_t CellWidth() const { return DocPercentOf(LS, FontSize); }
  // LH * FontSize / 100.
  int32_t LineAdvance() const { return DocPercentOf(LH, FontSize); }
  int32_t RubyHeight() const { return FirstLineOffset(); }

  int32_t X = 0;            // "X": pen x, relative to the area's left edge
  int32_t Y = 0;            // "Y": top of the next character cell, relative to the area's top
  int32_t LS = kDocDefaultSpacing;     // "LS": full-width advance in percent of FontSize
  int32_t LH = kDocDefaultLineHeight;  // "LH": line height in percent of FontSize
  int32_t IndentLeft = 0;   // "IndentLeft": line start when no hanging indent applies
  int32_t IndentRight = 0;  // "IndentRight": stored and saved only
  int32_t Indent1st = 0;    // "Indent1st": x of a page's first line
  std::string Font;         // "Font": face (Shift-JIS); empty = the settings' face
  uint32_t FontAttr = kDocDefaultFontAttr;  // "FontAttr": Font* style bits (never FontBoldExtra)
  int32_t FontSize = kDocDefaultFontSize;   // "FontSize"
  uint32_t Color = kDocDefaultColor;        // "Color": 0xAARRGGBB
  uint32_t BkCol = kDocDefaultBkColor;      // "BkCol": edge colour for shadow and outline
  std::string IndentHead;   // "IndentHead": after these characters the next lines hang at X
  std::string IndentTail;   // "IndentTail": after these characters the hanging indent ends
  int32_t Indent = 0;       // "Indent": start x of continuation lines
};

// A voice recorded by "\v" on the page, with the pen where it was recorded.
struct TVoiceMark {
  std::string Voice;
  int32_t X = 0;
  int32_t Y = 0;
};

// Largest side of a frame's area. A frame's surface is at most this wide and high: a larger area
// from a script is ignored by the commands, gets no surface from SetArea, and is damage in a save.
inline constexpr int32_t kDocMaxAreaSide = 4096;
// Whether an area's width and height are within kDocMaxAreaSide (an empty or inverted area is).
inline bool DocAreaFits(const TRect& area) {
  return int64_t{area.right} - area.left <= kDocMaxAreaSide &&
         int64_t{area.bottom} - area.top <= kDocMaxAreaSide;
}

// A frame's saved form as read, before it is taken over (gDocFrame::ReadSaved, ApplySaved).
struct TSavedDocFrame {
  int32_t Blend = 0;
  bool Modify = false;
  bool RecLog = false;
  gDocAttr PageAttr;
  std::string Doc;
  int32_t LastPos = 0;
  int32_t DocNum = 0;
  TRect Area{};
  int32_t Depth = 0;
  int32_t VisibleMode = 0;
  // The backlog's own fields.
  int32_t Mode = 0;
  int32_t Capacity = 0;
};

// One message frame. The engine sees it as its TDocFrameBase.
class gDocFrame : public gDocAttr, public TDocFrameBase {
 public:
  explicit gDocFrame(int32_t index, TDocFrameHost* host = nullptr);
  gDocFrame(const gDocFrame&) = delete;
  gDocFrame& operator=(const gDocFrame&) = delete;
  ~gDocFrame() override;

  // Sets or clears the bits in FontAttr and in the style of both fonts (a font is marked for
  // re-creation only when its style changes).
  void SetFontAttrBits(uint32_t bits, bool on) override;
  // Replaces FontAttr and the style of both fonts.
  void SetFontAttr(uint32_t value) override;
  // The page's starting attributes are modified, or anything was interpreted or placed, or the
  // area, Depth, VisibleMode or RecLog differ from the defaults.
  bool IsModified() const override;
  // Attributes and frame state to the defaults, fonts re-created, page emptied.
  void Reset() override;
  // Section "gDocFrame"; after loading, the area is applied and the page replayed. Damage
  // (LastPos beyond the stream, a stream longer than the bytes left, a wrong tag) throws
  // TError ErrExchangeCode.
  void Serialize(TArchive* archive) override;
  // Loading in two steps, so that a set of frames is taken over only when all of it was sound:
  // ReadSaved reads the frame's saved form and checks it, changing nothing (damage throws TError
  // ErrExchangeCode: LastPos beyond the stream, an area side above kDocMaxAreaSide, a wrong
  // tag, too few bytes); ApplySaved takes it over, applies the area and replays the page.
  virtual void ReadSaved(TArchive* archive, TSavedDocFrame* saved);
  virtual void ApplySaved(const TSavedDocFrame& saved);

  // Pushes the attributes into the fonts (styles, faces, heights, colours).
  virtual void ApplyAttributes();
  // Font styles from FontAttr (plus FontBoldExtra with the settings' TextBold); the ruby font
  // without FontOutline.
  virtual void ApplyFontStyle();
  // Font faces from Font, or the settings' face when Font is empty.
  virtual void ApplyFontFace();
  // Erases the surface, empties the voice marks and the ruby queue, clears the break state.
  virtual void ClearText();
  // Deletes the surface image.
  virtual void ReleaseSurface();
  // Appends the surface sprite to the group's list of depth Depth (clamped to 0..255); nothing
  // without a surface image.
  virtual void AddToDrawList(TDisplayGroup& group);
  // Dirty = 1.
  virtual void Invalidate();

  // Recording operations: mirror into the backlog, append to Doc, RunPending. Each returns the
  // characters placed by the pending part it interpreted.
  virtual void NewPage();
  virtual int32_t CmdNewLine();
  // Raw bytes, unchanged; a negative length appends nothing.
  virtual int32_t CmdText(const char* bytes, int32_t length);
  // A zero-terminated text (null = empty).
  virtual int32_t CmdString(const char* text);
  virtual int32_t CmdRuby(const std::string& text);
  // The 16-bit value forms take the low 16 bits of the argument.
  virtual int32_t CmdSpacing(int32_t ls);
  virtual int32_t CmdLineHeight(int32_t lh);
  virtual int32_t CmdPenX(int32_t x);
  virtual int32_t CmdPenY(int32_t y);
  virtual int32_t CmdIndentHead(const std::string& characters);
  virtual int32_t CmdIndentTail(const std::string& characters);
  virtual int32_t CmdBold(bool on);
  virtual int32_t CmdItalic(bool on);
  virtual int32_t CmdShadow(bool on);
  virtual int32_t CmdOutline(bool on);
  virtual int32_t CmdUnderline(bool on);
  // 0xAARRGGBB; recorded as 0x00BBGGRR.
  virtual int32_t CmdColor(uint32_t colour);
  virtual int32_t CmdBkColor(uint32_t colour);
  virtual int32_t CmdFontSize(int32_t size);
  virtual int32_t CmdFont(const std::string& face);
  virtual int32_t CmdAntialias(bool on);
  virtual int32_t CmdVoice(const std::string& voice);
  // Appends "\" and the code byte to Doc.
  virtual void WriteEscape(char code);
  // Interprets Doc from LastPos to its position; LastPos += bytes consumed, DocNum += characters
  // placed; returns the characters placed. An incomplete tail stays pending.
  virtual int32_t RunPending();
  // The markup interpreter (doc_markup.cpp): interprets up to `length` bytes, stopping before an
  // incomplete character or escape; *consumed (when given) receives the bytes interpreted. Returns
  // the characters placed.
  virtual int32_t Interpret(const char* bytes, uint32_t length, uint32_t* consumed = nullptr);
  // Draws the page again: ClearText, PageAttr restored, the whole of Doc interpreted. LastPos and
  // DocNum stay as they are.
  virtual void Replay();
  // Places one character (a byte, or lead * 256 + trail) at the pen (doc_layout.cpp).
  virtual void PutChar(int32_t code);
  // "\p": nothing in a message frame.
  virtual void OnPageMark() {}
  // The explicit line feed (doc_layout.cpp).
  virtual void LineFeed();
  // Appends a ruby piece for the next placed character (doc_layout.cpp).
  virtual void QueueRuby(const std::string& ruby);

  // Setters, called by the interpreter only (the escape in the stream is their record). The
  // int16 setters keep the low 16 bits of the argument, sign-extended.
  virtual void SetSpacing(int32_t ls);
  // Also the ruby font height.
  virtual void SetLineHeight(int32_t lh);
  virtual void SetPenX(int32_t x);
  virtual void SetPenY(int32_t y);
  virtual void SetIndentHead(const std::string& characters);
  virtual void SetIndentTail(const std::string& characters);
  virtual void SetBold(bool on);
  virtual void SetItalic(bool on);
  virtual void SetShadow(bool on);
  virtual void SetOutline(bool on);
  virtual void SetUnderline(bool on);
  virtual void SetAntialias(bool on);
  // A colour 0x??BBGGRR: stored as 0xFFRRGGBB in the attribute and in both fonts.
  virtual void SetColor(uint32_t bgr);
  virtual void SetBkColor(uint32_t bgr);
  // Also the text font height and the ruby font height.
  virtual void SetFontSize(int32_t size);
  virtual void SetFont(const std::string& face);
  // Appends {voice, X, Y} to VoiceMarks.
  virtual void AddVoiceMark(const std::string& voice);
  virtual void SetTextInterval(int32_t interval);
  virtual void SetIntervalEnable(bool enable);

  // Stores the area and makes a transparent surface of its size (none for an empty area, or one
  // whose side is above kDocMaxAreaSide).
  void SetArea(const TRect& area);
  // VisibleMode = bits | (VisibleMode & ~0x1E).
  void SetVisibleMode(int32_t bits);
  // Blend = value; Invalidate.
  void SetBlend(int32_t value) override;
  // Blend while the text is visible, else 0.
  int32_t GetEffectiveBlend() const;

  // TDocFrameBase: VisibleMode, Blend, the pen (X, Y) and FontSize.
  int32_t GetVisibleMode() const override { return VisibleMode; }
  int32_t GetBlend() const override { return Blend; }
  int32_t GetPenX() const override { return X; }
  int32_t GetPenY() const override { return Y; }
  int32_t GetFontSize() const override { return FontSize; }

  TDocFrameHost* GetHost() const { return Host; }
  void SetHost(TDocFrameHost* host) { Host = host; }
  // The surface image, null without one.
  TArgbImage* GetSurfaceImage() const { return SurfaceImage.get(); }
  bool HasSurface() const { return SurfaceImage != nullptr; }
  // Doc's bytes written so far (its position).
  uint32_t DocLength() { return Doc.Tell(); }

  int32_t Index = 0;  // the frame's number 0..7 (0 for the backlog)
  TRect Area{};       // "AreaLeft", "AreaTop", "AreaRight", "AreaBottom": screen pixels
  int32_t Depth = kDocDefaultDepth;              // "Depth": screen layer
  int32_t VisibleMode = kDocDefaultVisibleMode;  // "VisibleMode"
  int32_t Blend = 0;                             // "Blend": opacity while text is visible
  bool RecLog = true;                            // "RecLog": mirror into the backlog
  TMemoryStream Doc;                             // "Doc": the page's command stream
  gDocAttr PageAttr;                             // attributes at the start of the page
  uint32_t LastPos = 0;                          // "LastPos": bytes of Doc interpreted
  int32_t DocNum = 0;                            // "DocNum": characters placed on the page
  TSurfaceSprite Surface;                        // shows SurfaceImage at the area's corner
  std::unique_ptr<TArgbImage> SurfaceImage;      // owned; null without an area
  TFont TextFont;
  TFont RubyFont;
  uint8_t Dirty = 0;  // the surface must be invalidated on the next draw
  std::vector<TVoiceMark> VoiceMarks;
  // Line-break state of the placement.
  uint8_t WrapPending = 0;  // a line was just broken automatically
  uint8_t HangNoStart = 0;  // the next character may hang if it must not start a line
  uint8_t HangClose = 0;    // the next character may hang if it is closing punctuation
  int32_t HangX = 0;        // pen right after the last character before the automatic break
  int32_t HangY = 0;
  std::deque<std::string> RubyQueue;  // ruby pieces waiting for the next characters
  TGlyphRenderer Renderer;

 protected:
  // The backlog to mirror a recording operation into: while this frame records and the backlog
  // is recording; never the frame itself.
  gDocFrame* MirrorTarget();
  // One recording operation: `mirror` (the same operation) on the backlog first, then `write`
  // (the command's markup), then RunPending.
  template <typename Mirror, typename Write>
  int32_t Record(Mirror&& mirror, Write&& write) {
    if (gDocFrame* log = MirrorTarget()) mirror(*log);
    write();
    return RunPending();
  }
  // Appends bytes to Doc.
  void AppendDoc(const void* bytes, uint32_t length);
  // Writes an escape with a text argument: "\", code, "(", text up to its first NUL, ")".
  void WriteTextEscape(char code, const std::string& text);
  // Writes "\", code and the low 16 bits of the value (the raw form).
  void WriteRaw16Escape(char code, int32_t value);
  // Writes "\", code, ":" and the low 16 bits of the value.
  void WriteValue16Escape(char code, int32_t value);
  // Writes "\", code, ":" and the colour 0xAARRGGBB as the 32 bits 0x00BBGGRR.
  void WriteColorEscape(char code, uint32_t argb);
  // A style setter: SetFontAttrBits(bit, on), then ApplyFontStyle.
  void SetStyleBit(uint32_t bit, bool on);
  // Puts the pen at the start of a page: X = Indent = Indent1st, Y = the first-line offset.
  void PenToPageStart();
  // Empties the command stream and the text and starts a page at the pen's page start with the
  // current attributes.
  void StartEmptyPage();

  // The frame's pen and break state, for the placement rules (doc_layout.h).
  TPenState Pen();

  TDocFrameHost* Host = nullptr;
};
