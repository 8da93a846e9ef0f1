/*
 * Sprites load a picture by name, either through an image reference or through the image cache,
 * and only a successful load goes on to set depth, position and source rectangle. Groups keep such
 * sprites in one sequence and shift them by the group's position just while drawing, so member
 * coordinates stay relative to the group. The image set multiplies a zoom and a colour into its
 * members in the same temporary way, and fills its sequence from tables ended by a null name.
 * Coordinate sums use the wrapping helpers, so extreme table values wrap around instead of
 * overflowing a signed integer.
 */
#include "resources/image_set.h"

#include <algorithm>
#include <vector>

#include "base/helpers.h"
#include "base/sjis.h"
#include "graphics/kernels.h"
#include "resources/image_cache.h"

// ---- TNamedSprite ---------------------------------------------------------------------------

std::string FormatEntryName(const char* name, TNameArgs args) {
  // A null name gives an empty string here, because the formatter below is handed the pointer as
  // it is.
  if (name == nullptr) return std::string();
  const std::vector<long long> values(args);
  return FormatIntegers(name, values.data(), static_cast<int>(values.size()));
}

// Reset comes first, so after a failed load the sprite no longer has its former picture.
// LoadCached behaves differently in this respect.
bool TNamedSprite::LoadThrough(const std::string& name, TImageReference& ref) {
  Reset();
  return ref.LoadInto(this, name);
}

// The cache is asked before Reset, so when it has no image the sprite keeps the picture and
// settings it had.
bool TNamedSprite::LoadCached(const std::string& name, const TTransparency& options,
                              TImageCache& cache) {
  TArgbImage* image = cache.Load(name, options);
  if (image == nullptr) return false;
  Reset();
  SetImage(image);
  return true;
}

// The position is aligned before the source rectangle changes, the reverse of SetPosSrc, so the
// alignment step still sees the rectangle that loading left. A width or height of 0 or less keeps
// that rectangle, which may come from the name's own options. With srcX 10 and w 20 the rectangle
// runs from 10 to 30.
bool TNamedSprite::SetDepthPosSrc(int32_t depth, int32_t x, int32_t y, int32_t srcX,
                                  int32_t srcY, int32_t w, int32_t h) {
  SetDepth(depth);
  SetPosAligned(x, y);
  if (w > 0 && h > 0) SetSrcRect(TRect{srcX, srcY, WrapAdd32(srcX, w), WrapAdd32(srcY, h)});
  return true;
}

bool TNamedSprite::SetDepthPos(int32_t depth, int32_t x, int32_t y) {
  SetDepth(depth);
  SetPosAligned(x, y);
  return true;
}

// Here the source rectangle is in place before the position is aligned; swapping the two calls
// would make the alignment step run against the old rectangle.
bool TNamedSprite::SetPosSrc(int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t w,
                             int32_t h) {
  if (w > 0 && h > 0) SetSrcRect(TRect{srcX, srcY, WrapAdd32(srcX, w), WrapAdd32(srcY, h)});
  SetPosAligned(x, y);
  return true;
}

// The constant true lets the loaders chain this after a load with "&&" and return the load's
// result.
bool TNamedSprite::PlaceAligned(int32_t x, int32_t y) {
  SetPosAligned(x, y);
  return true;
}

// The "&&" in this and the following loaders skips the placement when no image was obtained, so
// depth and position are then left as the load step left them.
bool TNamedSprite::LoadCachedDepthPosSrc(const std::string& name, const TTransparency& options,
                                         int32_t depth, int32_t x, int32_t y, int32_t srcX,
                                         int32_t srcY, int32_t w, int32_t h, TImageCache& cache) {
  return LoadCached(name, options, cache) && SetDepthPosSrc(depth, x, y, srcX, srcY, w, h);
}

bool TNamedSprite::LoadCachedDepthPos(const std::string& name, const TTransparency& options,
                                      int32_t depth, int32_t x, int32_t y, TImageCache& cache) {
  return LoadCached(name, options, cache) && SetDepthPos(depth, x, y);
}

bool TNamedSprite::LoadDepthPosSrc(const std::string& name, int32_t depth, int32_t x, int32_t y,
                                   int32_t srcX, int32_t srcY, int32_t w, int32_t h,
                                   TImageReference& ref) {
  return LoadThrough(name, ref) && SetDepthPosSrc(depth, x, y, srcX, srcY, w, h);
}

bool TNamedSprite::LoadDepthPos(const std::string& name, int32_t depth, int32_t x, int32_t y,
                                TImageReference& ref) {
  return LoadThrough(name, ref) && SetDepthPos(depth, x, y);
}

bool TNamedSprite::LoadCachedPosSrc(const std::string& name, const TTransparency& options,
                                    int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t w,
                                    int32_t h, TImageCache& cache) {
  return LoadCached(name, options, cache) && SetPosSrc(x, y, srcX, srcY, w, h);
}

bool TNamedSprite::LoadCachedPos(const std::string& name, const TTransparency& options, int32_t x,
                                 int32_t y, TImageCache& cache) {
  return LoadCached(name, options, cache) && PlaceAligned(x, y);
}

bool TNamedSprite::LoadPosSrc(const std::string& name, int32_t x, int32_t y, int32_t srcX,
                              int32_t srcY, int32_t w, int32_t h, TImageReference& ref) {
  return LoadThrough(name, ref) && SetPosSrc(x, y, srcX, srcY, w, h);
}

bool TNamedSprite::LoadPos(const std::string& name, int32_t x, int32_t y, TImageReference& ref) {
  return LoadThrough(name, ref) && PlaceAligned(x, y);
}

// The null test has to come before the call, since building a std::string from a null pointer is
// undefined. A terminating record therefore returns false without touching the sprite.
bool TNamedSprite::LoadDepthRectEntry(const TDepthImageRectEntry& e, TImageReference& ref) {
  if (e.name == nullptr) return false;
  return LoadDepthPosSrc(e.name, e.depth, e.x, e.y, e.srcX, e.srcY, e.width, e.height, ref);
}

bool TNamedSprite::LoadDepthEntry(const TDepthImageEntry& e, TImageReference& ref) {
  if (e.name == nullptr) return false;
  return LoadDepthPos(e.name, e.depth, e.x, e.y, ref);
}

bool TNamedSprite::LoadRectEntry(const TImageRectEntry& e, TImageReference& ref) {
  if (e.name == nullptr) return false;
  return LoadPosSrc(e.name, e.x, e.y, e.srcX, e.srcY, e.width, e.height, ref);
}

bool TNamedSprite::LoadEntry(const TImageEntry& e, TImageReference& ref) {
  if (e.name == nullptr) return false;
  return LoadPos(e.name, e.x, e.y, ref);
}

// The whole table text is formatted before it is parsed, so integer conversions may also stand in
// the options after the semicolon.
bool TNamedSprite::LoadDepthRectEntryF(const TDepthImageRectEntry& e, TImageReference& ref,
                                       TNameArgs args) {
  if (e.name == nullptr) return false;
  return LoadDepthPosSrc(FormatEntryName(e.name, args), e.depth, e.x, e.y, e.srcX, e.srcY,
                         e.width, e.height, ref);
}

bool TNamedSprite::LoadDepthEntryF(const TDepthImageEntry& e, TImageReference& ref,
                                   TNameArgs args) {
  if (e.name == nullptr) return false;
  return LoadDepthPos(FormatEntryName(e.name, args), e.depth, e.x, e.y, ref);
}

bool TNamedSprite::LoadRectEntryF(const TImageRectEntry& e, TImageReference& ref,
                                  TNameArgs args) {
  if (e.name == nullptr) return false;
  return LoadPosSrc(FormatEntryName(e.name, args), e.x, e.y, e.srcX, e.srcY, e.width, e.height,
                    ref);
}

bool TNamedSprite::LoadEntryF(const TImageEntry& e, TImageReference& ref, TNameArgs args) {
  if (e.name == nullptr) return false;
  return LoadPos(FormatEntryName(e.name, args), e.x, e.y, ref);
}

// The copy constructor carries over the sprite's state as a whole, so a field added to the class
// needs no extra line here.
std::unique_ptr<TDisplayObject> TNamedSprite::Clone() const {
  return std::make_unique<TNamedSprite>(*this);
}

// ---- TSpriteGroup ---------------------------------------------------------------------------

void TSpriteGroup::Invalidate() {
  for (TNamedSprite& member : Members) member.Invalidate();
}

void TSpriteGroup::InvalidateRect(const TRect& local) {
  for (TNamedSprite& member : Members) member.InvalidateRect(local);
}

// The bounds start at the group's origin, which is therefore included even when no member touches
// it. A single member at (10, 20) of size 30 x 40 gives (0, 0, 40, 60), while a member at x = -5
// moves the left edge to -5.
TRect TSpriteGroup::GetLocalRect() const {
  TRect bounds{0, 0, 0, 0};
  for (const TNamedSprite& member : Members) {
    bounds.left = std::min(bounds.left, member.X);
    bounds.top = std::min(bounds.top, member.Y);
    bounds.right = std::max(bounds.right, WrapAdd32(member.X, member.GetWidth()));
    bounds.bottom = std::max(bounds.bottom, WrapAdd32(member.Y, member.GetHeight()));
  }
  return bounds;
}

TSize TSpriteGroup::GetSize() const {
  const TRect r = GetLocalRect();
  return TSize{WrapSub32(r.right, r.left), WrapSub32(r.bottom, r.top)};
}

// A value that is no alignment code is a plain coordinate and is returned unchanged. Otherwise the
// left bound is subtracted so that the edge of the bounds, not the group's origin, lands on the
// aligned offset. With bounds from -10 to 30 and an offset of 100 the result is 110, and the
// member at -10 is drawn at 100.
int32_t TSpriteGroup::AlignX(int32_t code, int32_t container) const {
  if (!IsAlignCode(code)) return code;
  const TRect r = GetLocalRect();
  return WrapSub32(AlignOffset(code, container, WrapSub32(r.right, r.left)), r.left);
}

int32_t TSpriteGroup::AlignY(int32_t code, int32_t container) const {
  if (!IsAlignCode(code)) return code;
  const TRect r = GetLocalRect();
  return WrapSub32(AlignOffset(code, container, WrapSub32(r.bottom, r.top)), r.top);
}

namespace {

// Draws the member moved by (dx, dy), its position restored afterwards.
void DrawMoved(TNamedSprite& member, TArgbImage& target, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) {
    member.Draw(target);
    return;
  }
  // The fields are written directly and put back after the draw, so the shift does not add up from
  // one frame to the next.
  const int32_t x = member.X;
  const int32_t y = member.Y;
  member.X = WrapAdd32(x, dx);
  member.Y = WrapAdd32(y, dy);
  member.Draw(target);
  member.X = x;
  member.Y = y;
}

}  // namespace

// Members are drawn in sequence order, later ones after earlier ones; their depths play no part
// here.
void TSpriteGroup::Draw(TArgbImage& target) {
  if (!IsVisible()) return;
  for (TNamedSprite& member : Members) DrawMoved(member, target, X, Y);
}

// The display group is handed the addresses of the members themselves, not copies, so shrinking or
// replacing Members invalidates those pointers. The sum only picks the list: offset 100 and member
// depth 3 give 103, and the member's own depth stays 3.
void TSpriteGroup::AddMembersToGroupFront(TDisplayGroup& group, int32_t depthOffset) {
  for (TNamedSprite& member : Members) {
    group.AddChildFrontAt(WrapAdd32(depthOffset, member.GetDepth()), &member);
  }
}

void TSpriteGroup::AddMembersToGroup(TDisplayGroup& group, int32_t depthOffset) {
  for (TNamedSprite& member : Members) {
    group.AddChildAt(WrapAdd32(depthOffset, member.GetDepth()), &member);
  }
}

// ---- TImageSet ------------------------------------------------------------------------------

uint32_t ModulateMultiply(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    out |= MulDiv255((a >> shift) & 0xFF, (b >> shift) & 0xFF) << shift;
  }
  return out;
}

// The base class is called by name to get the unzoomed bounds; the zoomed sides are truncated, so
// 101 at zoom 0.5 becomes 50.
TSize TImageSet::GetSize() const {
  const TSize bounds = TSpriteGroup::GetSize();
  return TSize{TruncateToInt32(static_cast<double>(bounds.cx) * ZoomX),
               TruncateToInt32(static_cast<double>(bounds.cy) * ZoomY)};
}

// The zoom is derived from the unzoomed bounds, so repeated calls do not compound: bounds 200 wide
// and w = 100 give 0.5 each time. A side of 0 is caught to avoid dividing by zero, and its zoom
// stays 0 even if members are added later, until a size or zoom is set again.
void TImageSet::SetSize(int32_t w, int32_t h) {
  const TSize bounds = TSpriteGroup::GetSize();
  ZoomX = bounds.cx == 0 ? 0.0f : static_cast<float>(w) / static_cast<float>(bounds.cx);
  ZoomY = bounds.cy == 0 ? 0.0f : static_cast<float>(h) / static_cast<float>(bounds.cy);
}

void TImageSet::SetZoom(float zx, float zy) {
  ZoomX = zx;
  ZoomY = zy;
}

// Draw does not apply the stored mode; it takes effect through the members present at this call.
// Members loaded afterwards do not receive it, so set the mode after loading.
void TImageSet::SetBlendMode(int32_t mode) {
  BlendMode = mode;
  for (TNamedSprite& member : Members) member.SetBlendMode(mode);
}

// The level lives in the top byte of Color, so the tint below it must be masked in: level 128 on
// white gives 0x80FFFFFF.
void TImageSet::SetBlend(int32_t level) {
  Color = (Color & 0x00FFFFFFu) | static_cast<uint32_t>(ClampLevel(level)) << 24;
}

// The qualified call goes straight to the TImageView version, past any override. The set does not
// remember the mask, so members added later do not get it.
void TImageSet::SetMask(TAlphaMask* mask) {
  for (TNamedSprite& member : Members) member.TImageView::SetMask(mask);
}

// Clamping keeps an out-of-range component from spilling into its neighbour's byte; (255, 0, 0) at
// full level gives 0xFFFF0000.
void TImageSet::SetRGB(int32_t r, int32_t g, int32_t b) {
  Color = (Color & 0xFF000000u) | static_cast<uint32_t>(ClampLevel(r)) << 16 |
          static_cast<uint32_t>(ClampLevel(g)) << 8 | static_cast<uint32_t>(ClampLevel(b));
}

void TImageSet::Draw(TArgbImage& target) {
  // The comparison is true exactly when the top byte, the blend level, is 0, whatever the tint.
  if (!IsVisible() || Color <= 0x00FFFFFFu) return;
  const bool zoomed = ZoomX != 1.0f || ZoomY != 1.0f;
  // With no zoom and opaque white there is nothing to multiply in, so shifting the members is
  // enough.
  if (!zoomed && Color == 0xFFFFFFFFu) {
    for (TNamedSprite& member : Members) DrawMoved(member, target, X, Y);
    return;
  }
  for (TNamedSprite& member : Members) {
    // Zoom and colour are written into the member itself for one draw, so each field changed below
    // is saved first. A new change in this loop needs its own save and restore.
    const int32_t px = member.X;
    const int32_t py = member.Y;
    const TSize size = member.GetDstSize();
    const TRect src = member.SrcRect;
    const uint32_t flag = member.Flag;
    const uint32_t modulate = member.ModulateColor;
    // The member's offset is scaled before the set's position is added, so the set's own position
    // is not zoomed. A member at x = 10, 20 wide, with zoom 2 in a set at X = 100 is drawn at 120
    // and 40 wide.
    if (zoomed) {
      member.X = WrapAdd32(TruncateToInt32(static_cast<double>(px) * ZoomX), X);
      member.Y = WrapAdd32(TruncateToInt32(static_cast<double>(py) * ZoomY), Y);
      member.SetDstSize(TruncateToInt32(static_cast<double>(size.cx) * ZoomX),
                        TruncateToInt32(static_cast<double>(size.cy) * ZoomY));
    } else {
      member.X = WrapAdd32(px, X);
      member.Y = WrapAdd32(py, Y);
    }
    // The flag turns modulation on for members that did not use it; the product keeps a member's
    // own colour in effect beneath the set's.
    member.Flag |= ViewModulate;
    member.ModulateColor = ModulateMultiply(modulate, Color);
    member.Draw(target);
    member.X = px;
    member.Y = py;
    // The size is restored through the fields rather than SetDstSize, and the source rectangle is
    // put back as well, so the next frame starts from the unzoomed values.
    member.DstWidth = size.cx;
    member.DstHeight = size.cy;
    member.SrcRect = src;
    member.Flag = flag;
    member.ModulateColor = modulate;
  }
}

// The fields are assigned one by one to a fresh set, so a field added to the class keeps its
// default in the clone unless it is listed here.
std::unique_ptr<TDisplayObject> TImageSet::Clone() const {
  auto copy = std::make_unique<TImageSet>();
  copy->Members = Members;
  copy->Visible = Visible;
  copy->Depth = Depth;
  copy->X = X;
  copy->Y = Y;
  copy->SubBlend = SubBlend;
  return copy;
}

// Counts the records before the null name, so a null table or one holding only the terminator
// empties the set. Existing members at the front survive and are reset by the load that follows;
// surplus ones are destroyed, along with the validity of pointers to them.
template <typename Entry>
size_t TImageSet::Resize(const Entry* table) {
  size_t count = 0;
  while (table != nullptr && table[count].name != nullptr) ++count;
  Members.resize(count, TNamedSprite());
  return count;
}

// The result of each load is ignored, so one missing picture does not stop the rest and member i
// still corresponds to record i.
bool TImageSet::LoadDepthRectEntries(const TDepthImageRectEntry* table, TImageReference& ref) {
  const size_t count = Resize(table);
  for (size_t i = 0; i < count; ++i) Members[i].LoadDepthRectEntry(table[i], ref);
  return true;
}

bool TImageSet::LoadDepthEntries(const TDepthImageEntry* table, TImageReference& ref) {
  const size_t count = Resize(table);
  for (size_t i = 0; i < count; ++i) Members[i].LoadDepthEntry(table[i], ref);
  return true;
}

bool TImageSet::LoadRectEntries(const TImageRectEntry* table, TImageReference& ref) {
  const size_t count = Resize(table);
  for (size_t i = 0; i < count; ++i) Members[i].LoadRectEntry(table[i], ref);
  return true;
}

bool TImageSet::LoadEntries(const TImageEntry* table, TImageReference& ref) {
  const size_t count = Resize(table);
  for (size_t i = 0; i < count; ++i) Members[i].LoadEntry(table[i], ref);
  return true;
}

// The loader without depth is called on purpose of the contract: the depth column is skipped, and
// the source rectangle is set before the position is aligned, unlike in LoadDepthRectEntries.
bool TImageSet::LoadDepthRectEntriesF(TImageReference& ref, const TDepthImageRectEntry* table,
                                      TNameArgs args) {
  const size_t count = Resize(table);
  for (size_t i = 0; i < count; ++i) {
    const TDepthImageRectEntry& e = table[i];
    Members[i].LoadPosSrc(FormatEntryName(e.name, args), e.x, e.y, e.srcX, e.srcY, e.width,
                          e.height, ref);
  }
  return true;
}

bool TImageSet::LoadDepthEntriesF(TImageReference& ref, const TDepthImageEntry* table,
                                  TNameArgs args) {
  const size_t count = Resize(table);
  for (size_t i = 0; i < count; ++i) {
    Members[i].LoadPos(FormatEntryName(table[i].name, args), table[i].x, table[i].y, ref);
  }
  return true;
}

// These records have no depth to leave out, so the formatting is left to the member's own loader.
bool TImageSet::LoadRectEntriesF(TImageReference& ref, const TImageRectEntry* table,
                                 TNameArgs args) {
  const size_t count = Resize(table);
  for (size_t i = 0; i < count; ++i) Members[i].LoadRectEntryF(table[i], ref, args);
  return true;
}

bool TImageSet::LoadEntriesF(TImageReference& ref, const TImageEntry* table, TNameArgs args) {
  const size_t count = Resize(table);
  for (size_t i = 0; i < count; ++i) Members[i].LoadEntryF(table[i], ref, args);
  return true;
}
