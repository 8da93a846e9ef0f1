// The backlog frame gDocLog: a message frame that receives a copy of every recorded command of the
// message frames while recording is on (its Mode has bit 0), keeps the whole history in its command
// stream, keeps an index of where each backlog entry starts, and draws a window of that history
// while the reader has it open.
//
// Two layouts, chosen by Mode bit 2:
//   page mode (bit 2 set, the default): each page of a message frame is one entry, drawn alone
//     with the attributes recorded for it; scrolling moves by whole pages;
//   line mode (bit 2 clear): the history is one continuous text in the backlog's own attributes,
//     broken into lines by the placement rules; style, size and pen commands are ignored, page
//     marks and pen moves become line feeds, and scrolling moves by lines.
//
// Recording only builds the entry index (InterpretLog, a layout walk that draws nothing); drawing
// happens when the backlog is opened or scrolled. The typing-speed escapes ("\m", "\q", "\Q") of
// the history never reach the text output job: replaying a page in the backlog must not change
// the live typing speed.
//
// The history is not bounded: "Capacity" is kept and saved, and bounds nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"

class gDocLog : public gDocFrame, public TDocBacklog {
 public:
  static constexpr int32_t kModeRecord = 1;    // the frames mirror their commands into it
  static constexpr int32_t kModePage = 4;      // page mode (else line mode)
  static constexpr int32_t kDefaultMode = 6;   // page mode, recording off
  static constexpr int32_t kDefaultCapacity = 4096;

  explicit gDocLog(TDocFrameHost* host = nullptr);

  // The frame reset, then VisibleMode 0, Blend 255, RecLog 0, Mode 6, Capacity 4096, closed and
  // scrolled to the newest, the area (16, 16, W - 32, H - 32) of the scene size, Rebuild(0).
  void Reset() override;
  // Section "gDocLog": the frame's section, "Mode" and "Capacity" (compact). After loading the
  // attributes come from the page's and the history is laid out again; recording into itself is
  // off whatever the save says.
  void Serialize(TArchive* archive) override;
  void ReadSaved(TArchive* archive, TSavedDocFrame* saved) override;
  void ApplySaved(const TSavedDocFrame& saved) override;
  // The frame's, then Rebuild(0).
  void ReleaseSurface() override;
  // Records a page mark ("\p") instead of clearing.
  void NewPage() override;
  // Lays out the pending part (InterpretLog) instead of drawing it.
  int32_t RunPending() override;
  // Draws: clears PlacedSinceFeed, then the frame's interpreter.
  int32_t Interpret(const char* bytes, uint32_t length, uint32_t* consumed = nullptr) override;
  // Nothing: the backlog is drawn by Scroll.
  void Replay() override {}
  // Drawing hooks.
  void PutChar(int32_t code) override;
  void OnPageMark() override;
  void LineFeed() override;

  // The setters act only in page mode; in line mode they do nothing, and the pen setters feed a
  // line.
  void SetSpacing(int32_t ls) override;
  void SetLineHeight(int32_t lh) override;
  void SetPenX(int32_t x) override;
  void SetPenY(int32_t y) override;
  void SetIndentHead(const std::string& characters) override;
  void SetIndentTail(const std::string& characters) override;
  void SetBold(bool on) override;
  void SetItalic(bool on) override;
  void SetShadow(bool on) override;
  void SetOutline(bool on) override;
  void SetUnderline(bool on) override;
  void SetAntialias(bool on) override;
  void SetColor(uint32_t bgr) override;
  void SetBkColor(uint32_t bgr) override;
  void SetFontSize(int32_t size) override;
  void SetFont(const std::string& face) override;
  // The typing-speed escapes are no-ops in the backlog.
  void SetTextInterval(int32_t) override {}
  void SetIntervalEnable(bool) override {}

  // Empties the history (the system always passes 0; any other value empties it too).
  virtual void Rebuild(int32_t keep);
  // The layout walk over the bytes: like the interpreter, but characters, line feeds, page marks
  // and pen moves go to the layout hooks and nothing is drawn. `offset` is where the bytes start
  // in the stream. Returns the characters laid out.
  virtual int32_t InterpretLog(const char* bytes, uint32_t length, uint32_t* consumed,
                               uint32_t offset);
  // The full layout again after an attribute change: PageAttr from the attributes, the index and
  // the layout state reset, the text cleared, the whole stream laid out.
  virtual void Relayout();
  // Layout hooks.
  virtual void OnLineStart();
  virtual void PutCharLog(int32_t code);
  virtual void LineFeedLog();

  // TDocBacklog.
  bool IsRecording() const override { return (Mode & kModeRecord) != 0; }
  bool IsShown() const override { return Shown; }
  // Shown, at the newest entry, drawn.
  void Open() override;
  void Close() override;
  // Scrolls by n entries (negative: back), clamped at both ends; false when the view did not
  // change. Draws the entries in view. A line height of 0 or less (LH x FontSize / 100) does not
  // scroll at all.
  bool Scroll(int32_t lines) override;

  bool IsPageMode() const { return (Mode & kModePage) != 0; }
  // Entries begun so far: the index's size + 1.
  int32_t EntryCount() const { return static_cast<int32_t>(LineStarts.size()) + 1; }
  // The entries one view shows: 1 in page mode, else the lines that fit the area; 0 when the
  // line height is 0 or less.
  int32_t EntriesInView() const;
  // The scene size the backlog's area is placed in by Reset.
  void SetSceneSize(const TSize& size) { SceneSize = size; }

  int32_t Mode = kDefaultMode;          // "Mode"
  int32_t Capacity = kDefaultCapacity;  // "Capacity": saved and settable only
  std::vector<int32_t> LineStarts;      // LineStarts[k - 1]: where entry k starts in the stream
  int32_t ScrollPos = 0;                // entries scrolled back from the newest
  bool Shown = false;
  // The line-mode layout's pen and break state.
  int32_t LayoutX = 0;
  int32_t LayoutY = 0;
  int32_t LayoutIndent = 0;
  int32_t LineCount = 0;
  int32_t LayoutHangX = 0;
  int32_t LayoutHangY = 0;
  uint8_t LayoutWrapPending = 0;
  uint8_t LayoutHangNoStart = 0;
  uint8_t LayoutHangClose = 0;
  bool NewLine = false;          // an entry has begun with the current unit
  bool HasText = false;          // a character was laid out since the last entry began
  bool PlacedSinceFeed = false;  // drawing: a character was drawn since the last line feed
  std::vector<gDocAttr> LineAttrs;  // page mode: the attributes entry k is drawn with

 protected:
  // The layout state back to the page start of the current attributes, the index emptied, one
  // entry's attributes (the current message frame's page start).
  void ResetLayout();
  // The attributes a new page entry is drawn with: the current message frame's page start, or
  // the backlog's own without one.
  gDocAttr CurrentPageAttr();
  TPenState LayoutPen();

  TSize SceneSize{800, 600};
};
