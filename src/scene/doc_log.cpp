// The backlog frame: recording, the entry index, scrolling and drawing, and its saved form.
#include "scene/doc_log.h"

#include <algorithm>
#include <utility>

#include "base/archive.h"
#include "base/helpers.h"
#include "scene/doc_markup.h"

// ResetLayout gives LineAttrs its first element before anything is recorded. Entry 0 has
// attributes but no element in LineStarts, because it begins at offset 0 of the stream.
gDocLog::gDocLog(TDocFrameHost* host) : gDocFrame(0, host) { ResetLayout(); }

TPenState gDocLog::LayoutPen() {
  return TPenState{LayoutX,           LayoutY,           LayoutIndent, LayoutWrapPending,
                   LayoutHangNoStart, LayoutHangClose, LayoutHangX,  LayoutHangY};
}

gDocAttr gDocLog::CurrentPageAttr() {
  gDocAttr attr;
  const gDocAttr* page = Host != nullptr ? Host->GetCurrentPageAttr() : nullptr;
  attr.Assign(page != nullptr ? *page : static_cast<const gDocAttr&>(*this));
  return attr;
}

// ---------------------------------------------------------------------------------------------
// State

void gDocLog::Reset() {
  gDocFrame::Reset();
  VisibleMode = 0;
  Blend = 255;
  RecLog = false;
  Mode = kDefaultMode;
  Capacity = kDefaultCapacity;
  ScrollPos = 0;
  Shown = false;
  SetArea(MakeRect(16, 16, WrapAdd32(SceneSize.cx, -32), WrapAdd32(SceneSize.cy, -32)));
  Rebuild(0);
}

void gDocLog::ReleaseSurface() {
  gDocFrame::ReleaseSurface();
  Rebuild(0);
}

void gDocLog::ResetLayout() {
  LineStarts.clear();
  LayoutX = Indent1st;
  LayoutIndent = Indent1st;
  LayoutY = FirstLineOffset();
  LineCount = 0;
  LayoutHangX = 0;
  LayoutHangY = 0;
  LayoutWrapPending = 0;
  LayoutHangNoStart = 0;
  LayoutHangClose = 0;
  NewLine = false;
  HasText = false;
  LineAttrs.assign(1, CurrentPageAttr());
}

void gDocLog::Rebuild(int32_t /*keep*/) {
  // Doc, LastPos and the index go back together: LastPos and the LineStarts values are offsets
  // into Doc and mean nothing once its bytes are gone.
  Doc.Clear();
  LastPos = 0;
  DocNum = 0;
  ResetLayout();
}

void gDocLog::Relayout() {
  PageAttr.Assign(*this);
  // The layout pen starts from Indent1st, so the attributes must be final before this call.
  ResetLayout();
  ClearText();
  ApplyAttributes();
  const uint32_t size = DocLength();
  if (size != 0) {
    // The walk starts at offset 0 and covers bytes already recorded, so LastPos and DocNum are
    // left as they are.
    InterpretLog(reinterpret_cast<const char*>(Doc.GetBuffer()), size, nullptr, 0);
  }
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Recording and the layout walk

void gDocLog::NewPage() {
  // The mark has to be in the stream before RunPending walks it, because the new entry's start is
  // the offset just after the mark.
  WriteEscape('p');
  RunPending();
}

int32_t gDocLog::RunPending() {
  const uint32_t end = Doc.Tell();
  // The subtraction below is unsigned, so a LastPos beyond the end would wrap to a huge pending
  // length.
  if (LastPos > end) LastPos = end;
  const uint32_t pending = end - LastPos;
  if (pending == 0) return 0;
  uint32_t consumed = 0;
  const char* start = reinterpret_cast<const char*>(Doc.GetBuffer()) + LastPos;
  const int32_t placed = InterpretLog(start, pending, &consumed, LastPos);
  // An escape or double-byte character cut off at the end is not consumed. It stays pending and is
  // read again from its first byte once more has been written.
  LastPos += std::min(consumed, pending);
  DocNum = static_cast<int32_t>(static_cast<uint32_t>(DocNum) + static_cast<uint32_t>(placed));
  return placed;
}

int32_t gDocLog::InterpretLog(const char* bytes, uint32_t length, uint32_t* consumed,
                              uint32_t offset) {
  int32_t placed = 0;
  const char* p = bytes;
  const char* end = bytes + length;
  NewLine = false;
  for (;;) {
    const MarkupUnit unit = ReadMarkupUnit(p, end);
    if (unit.op == MarkupOp::Incomplete) break;
    p += unit.length;
    switch (unit.op) {
      case MarkupOp::Place:
        PutCharLog(unit.code);
        ++placed;
        break;
      case MarkupOp::LineFeed:
      case MarkupOp::PenX:
      case MarkupOp::PenY:
        LineFeedLog();
        break;
      case MarkupOp::PageMark:
        OnLineStart();
        break;
      default:  // parsed and skipped
        break;
    }
    // The hooks raise NewLine when the unit just read ends an entry, and the next entry starts
    // after that unit. For "AB\pCD" in page mode at offset 0 the mark ends at byte 4, so LineCount
    // becomes 1 and LineStarts[0] becomes 4.
    if (!NewLine) continue;
    NewLine = false;
    HasText = false;
    if (LineCount > 0) {
      // A hanging character makes PutCharLog take the last break back and count it again. With
      // LineCount 3 it drops to 2 and returns to 3, so LineStarts[2] is overwritten with the
      // offset after the hung character.
      LineStarts.resize(static_cast<size_t>(LineCount), 0);
      LineStarts[static_cast<size_t>(LineCount) - 1] =
          static_cast<int32_t>(offset + static_cast<uint32_t>(p - bytes));
    }
    if (IsPageMode() && LineCount >= 0) {
      // LineAttrs is indexed by the entry itself and LineStarts by the entry minus one, hence the
      // extra element.
      LineAttrs.resize(static_cast<size_t>(LineCount) + 1);
      LineAttrs[static_cast<size_t>(LineCount)] = CurrentPageAttr();
    }
  }
  if (consumed != nullptr) *consumed = static_cast<uint32_t>(p - bytes);
  return placed;
}

void gDocLog::OnLineStart() {
  if (!IsPageMode()) {
    LineFeedLog();
    return;
  }
  // A page mark with no character since the last entry began opens no entry, so repeated marks do
  // not produce blank pages.
  if (HasText) {
    NewLine = true;
    ++LineCount;
  }
}

void gDocLog::PutCharLog(int32_t code) {
  // Set before the page mode return, because OnLineStart needs it there to tell a page with text
  // from an empty one.
  HasText = true;
  if (IsPageMode()) return;
  // The placement rules on the layout pen, without drawing and without the half-width space.
  if (PenHang(LayoutPen(), code)) --LineCount;
  const int32_t cell = CellWidth();
  // Codes above 0xFF are double-byte and take a full cell. With a cell of 24 the others advance
  // 12.
  const int32_t advance = code > 0xFF ? cell : cell / 2;
  if (PenAdvance(LayoutPen(), *this, int64_t{Area.right} - Area.left, code, advance)) {
    ++LineCount;
    NewLine = true;
  }
}

void gDocLog::LineFeedLog() {
  // InterpretLog clears HasText at each new entry, so of several feeds in a row the first alone
  // counts. For "A\n\nB" entry 1 starts at byte 3, and the second feed is skipped here and again
  // by LineFeed when drawing.
  if (IsPageMode() || !HasText) return;
  // While a wrap is pending the break is already counted, and PenLineFeed swallows this feed.
  if (LayoutWrapPending == 0) ++LineCount;
  PenLineFeed(LayoutPen(), *this);
  NewLine = true;
}

// ---------------------------------------------------------------------------------------------
// Showing and scrolling

void gDocLog::Open() {
  Shown = true;
  ScrollPos = 0;
  Scroll(0);
  Invalidate();
}

void gDocLog::Close() {
  Shown = false;
  Invalidate();
}

int32_t gDocLog::EntriesInView() const {
  if (IsPageMode()) return 1;
  const int32_t line = LineAdvance();
  if (line <= 0) return 0;
  const int64_t height = int64_t{Area.bottom} - Area.top;
  return static_cast<int32_t>(std::clamp<int64_t>(height / line, 0, INT32_MAX));
}

bool gDocLog::Scroll(int32_t lines) {
  // A line height of 0 or less measures no view: nothing scrolls.
  if (!IsPageMode() && LineAdvance() <= 0) return false;
  const int64_t view = EntriesInView();
  const int64_t count = static_cast<int64_t>(LineStarts.size());
  const int64_t old = ScrollPos;
  // Negative lines go back in the history, so subtracting them raises ScrollPos.
  int64_t pos = old - lines;
  // There are count + 1 entries. With count 20 and a view of 18 the limit is 3, which puts entry 0
  // at the top; a history shorter than the view gives a negative limit, which the next line raises
  // to 0.
  if (lines < 0) pos = std::min(pos, count - view + 1);
  pos = std::max<int64_t>(pos, 0);
  // A call with 0 lines passes this test, which is how Open gets the view drawn without moving it.
  if (lines != 0 && pos == old) return false;
  ScrollPos = static_cast<int32_t>(std::min<int64_t>(pos, INT32_MAX));

  ClearText();
  PenToPageStart();
  // With count 20, view 18 and ScrollPos 0 this is entry 3, so entries 3 to 20 fill the view.
  const int64_t first = std::clamp<int64_t>(count - view - ScrollPos + 1, 0, count);
  const uint32_t size = DocLength();
  auto offsetAt = [&](int64_t entry) {
    const int32_t offset = LineStarts[static_cast<size_t>(entry)];
    return std::clamp<uint32_t>(static_cast<uint32_t>(std::max(offset, 0)), 0, size);
  };
  const uint32_t start = first == 0 ? 0 : offsetAt(first - 1);
  // LineStarts[last] is where entry last + 1 starts. In page mode last equals first, so the range
  // stops where the next page begins; in line mode it takes in one entry past the view.
  const int64_t last = IsPageMode() ? first + view - 1 : first + view;
  const uint32_t end = std::max(start, last < count ? offsetAt(last) : size);
  // The page's own style escapes change the attributes while it is drawn, so each draw starts
  // again from the recorded ones.
  if (IsPageMode() && first < static_cast<int64_t>(LineAttrs.size())) {
    Assign(LineAttrs[static_cast<size_t>(first)]);
    ApplyAttributes();
  }
  if (end > start) Interpret(reinterpret_cast<const char*>(Doc.GetBuffer()) + start, end - start);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing hooks and setters

int32_t gDocLog::Interpret(const char* bytes, uint32_t length, uint32_t* consumed) {
  // A range can begin with feeds that the layout walk skipped. Clearing the flag makes LineFeed
  // skip them too, so the first line stays at the top.
  PlacedSinceFeed = false;
  return gDocFrame::Interpret(bytes, length, consumed);
}

void gDocLog::PutChar(int32_t code) {
  PlacedSinceFeed = true;
  gDocFrame::PutChar(code);
}

void gDocLog::OnPageMark() {
  // In page mode the range ends with the page's own closing mark, which needs no action.
  if (!IsPageMode()) LineFeed();
}

void gDocLog::LineFeed() {
  if (IsPageMode()) {
    gDocFrame::LineFeed();
  } else if (PlacedSinceFeed) {
    PlacedSinceFeed = false;
    gDocFrame::LineFeed();
  }
}

void gDocLog::SetSpacing(int32_t ls) {
  // InterpretLog skips the style, size and spacing commands, so applying them while drawing in
  // line mode would break lines at other places than the index says. The setters below keep the
  // same rule.
  if (IsPageMode()) gDocFrame::SetSpacing(ls);
}
void gDocLog::SetLineHeight(int32_t lh) {
  if (IsPageMode()) gDocFrame::SetLineHeight(lh);
}
void gDocLog::SetPenX(int32_t x) {
  if (IsPageMode()) {
    gDocFrame::SetPenX(x);
  } else {
    // Matches InterpretLog, which treats pen moves as line feeds.
    LineFeed();
  }
}
void gDocLog::SetPenY(int32_t y) {
  if (IsPageMode()) {
    gDocFrame::SetPenY(y);
  } else {
    LineFeed();
  }
}
void gDocLog::SetIndentHead(const std::string& characters) {
  if (IsPageMode()) gDocFrame::SetIndentHead(characters);
}
void gDocLog::SetIndentTail(const std::string& characters) {
  if (IsPageMode()) gDocFrame::SetIndentTail(characters);
}
void gDocLog::SetBold(bool on) {
  if (IsPageMode()) gDocFrame::SetBold(on);
}
void gDocLog::SetItalic(bool on) {
  if (IsPageMode()) gDocFrame::SetItalic(on);
}
void gDocLog::SetShadow(bool on) {
  if (IsPageMode()) gDocFrame::SetShadow(on);
}
void gDocLog::SetOutline(bool on) {
  if (IsPageMode()) gDocFrame::SetOutline(on);
}
void gDocLog::SetUnderline(bool on) {
  if (IsPageMode()) gDocFrame::SetUnderline(on);
}
void gDocLog::SetAntialias(bool on) {
  if (IsPageMode()) gDocFrame::SetAntialias(on);
}
void gDocLog::SetColor(uint32_t bgr) {
  if (IsPageMode()) gDocFrame::SetColor(bgr);
}
void gDocLog::SetBkColor(uint32_t bgr) {
  if (IsPageMode()) gDocFrame::SetBkColor(bgr);
}
void gDocLog::SetFontSize(int32_t size) {
  if (IsPageMode()) gDocFrame::SetFontSize(size);
}
void gDocLog::SetFont(const std::string& face) {
  if (IsPageMode()) gDocFrame::SetFont(face);
}

// ---------------------------------------------------------------------------------------------
// Saved form

void gDocLog::Serialize(TArchive* archive) {
  if (archive->IsStoring()) {
    TArchiveSection section(archive, "gDocLog");
    gDocFrame::Serialize(archive);
    archive->SerializeCompactInt("Mode", &Mode);
    archive->SerializeCompactInt("Capacity", &Capacity);
    return;
  }
  gDocFrame::Serialize(archive);  // loads through ReadSaved and ApplySaved
}

void gDocLog::ReadSaved(TArchive* archive, TSavedDocFrame* saved) {
  TArchiveSection section(archive, "gDocLog");
  gDocFrame::ReadSaved(archive, saved);
  archive->SerializeCompactInt("Mode", &saved->Mode);
  archive->SerializeCompactInt("Capacity", &saved->Capacity);
}

void gDocLog::ApplySaved(const TSavedDocFrame& saved) {
  gDocFrame::ApplySaved(saved);
  // Mode has to be restored before Relayout, since it decides whether pages or lines are indexed.
  Mode = saved.Mode;
  Capacity = saved.Capacity;
  // The backlog never mirrors into itself, whatever a save says.
  RecLog = false;
  // Relayout copies the attributes into PageAttr, so the loaded page attributes must become the
  // current ones first or they would be overwritten.
  Assign(PageAttr);
  Relayout();
}
