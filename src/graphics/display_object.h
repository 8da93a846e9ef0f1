// The root of everything the screen draws: visibility, a depth (the list an owning group keeps the
// object in) and a position, plus the virtual interface by which every display object is placed,
// sized, invalidated on the screen, drawn into a target image, compared and cloned. Positions may
// be given as alignment codes, resolved against the screen, a rectangle, the object's own size or
// an anchor point; X and Y always hold resolved pixel coordinates.
//
// Display objects never own the images they show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/geometry.h"
#include "base/helpers.h"

class TArgbImage;
class TAlphaMask;
class TImageView;

// The kind code of every display object; the engine hub releases an object into the bank it came
// from by it.
enum DisplayKind : uint16_t {
  KindImage = 1,         // TSurfaceSprite, SprObjEx, TNamedSprite
  KindBlend = 4,         // BlendObjEx (cross-fade of two sprite objects)
  KindText = 5,          // TTextSprite
  KindFillRect = 6,      // TFillRect
  KindAddRect = 7,       // TAddRect (additive rectangle)
  KindAnimScript = 10,   // TAnimScriptSprite, AnisObjEx
  KindString = 11,       // TStringSprite
  KindNumberString = 12, // TNumberStringSprite
  KindImageSet = 13,     // TImageSet
  KindGroup = 14,        // TDisplayGroup and its derivatives (the screen among them)
  KindSpriteGroup = 16,  // TSpriteGroup
  KindWidget = 18,       // TWidget, TButton, TImageButton, TVoiceButton
  KindSpd = 20,          // TSpdSprite, SpdObjEx
  KindSystem = 0x1000,   // the engine hub and engine-internal draw items
};

// Alignment codes. A coordinate v is a code when (v & 0xFFFF0) == 0x80000, otherwise a literal
// pixel coordinate. Only these five have a meaning; the other codes of the range resolve to
// themselves.
inline constexpr int32_t AlignCenter = 0x80000;         // (container - size) / 2
inline constexpr int32_t AlignStart = 0x80001;          // 0
inline constexpr int32_t AlignEnd = 0x80002;            // container - size
inline constexpr int32_t AlignQuarter = 0x80003;        // container / 4 - size / 2
inline constexpr int32_t AlignThreeQuarters = 0x80004;  // container * 3 / 4 - size / 2

inline constexpr bool IsAlignCode(int32_t v) { return (v & 0xFFFF0) == 0x80000; }

// The offset of an object of `size` in a container of `container` for an alignment code; any
// other value (a literal, or an unassigned code) comes back unchanged. Divisions truncate toward
// zero; the arithmetic wraps in 32 bits.
int32_t AlignOffset(int32_t code, int32_t container, int32_t size);

// Box alignment codes for AlignBoxInRect: 0xFFFF is "none"; otherwise the low nibble places x and
// bits 4-7 place y (see AlignBoxInRect).
inline constexpr int32_t BoxAlignNone = 0xFFFF;

// What display objects need of the screen they are shown on: a place to report changed areas and
// the screen's size. The screen implements it and installs itself as gScreenLink while it lives;
// with no screen, invalidation goes nowhere and the screen size is (0, 0).
class TScreenLink {
 public:
  // Adds a rectangle in screen pixels to the areas to redraw.
  virtual void AddDirtyRect(const TRect& rect) = 0;
  virtual TSize GetScreenSize() const = 0;

  virtual ~TScreenLink() = default;
};

extern TScreenLink* gScreenLink;

// Size of the current screen, (0, 0) without one.
TSize CurrentScreenSize();

class TDisplayObject {
 public:
  TDisplayObject() = default;
  TDisplayObject(const TDisplayObject&) = default;
  TDisplayObject& operator=(const TDisplayObject&) = default;
  virtual ~TDisplayObject() = default;

  // Reports the own screen rectangle (X, Y, X + width, Y + height) to the screen; visibility is
  // not tested.
  virtual void Invalidate();
  // Reports a local rectangle, offset by (X, Y), to the screen.
  virtual void InvalidateRect(const TRect& local);

  virtual bool IsVisible() const { return Visible != 0; }
  virtual int32_t GetDepth() const { return Depth; }
  virtual TPoint GetPos() const { return TPoint{X, Y}; }
  virtual int32_t GetX() const { return X; }
  virtual int32_t GetY() const { return Y; }
  virtual TSize GetSize() const = 0;
  virtual int32_t GetWidth() const { return GetSize().cx; }
  virtual int32_t GetHeight() const { return GetSize().cy; }
  virtual TPoint GetOrigin() const { return TPoint{}; }
  // (0, 0, width, height).
  virtual TRect GetLocalRect() const;
  // GetLocalRect offset by GetPos.
  virtual TRect GetBounds() const;

  virtual void SetVisible(bool visible) { Visible = visible ? 1 : 0; }
  virtual void SetDepth(int32_t depth) { Depth = depth; }
  virtual void SetX(int32_t x) { X = x; }
  virtual void SetY(int32_t y) { Y = y; }
  virtual void SetPosPoint(TPoint p) { SetPos(p.x, p.y); }
  virtual void SetPos(int32_t x, int32_t y);
  virtual void MoveByPoint(TPoint p) { MoveBy(p.x, p.y); }
  virtual void MoveBySize(TSize s) { MoveBy(s.cx, s.cy); }
  // X += dx, Y += dy (wrapping in 32 bits).
  virtual void MoveBy(int32_t dx, int32_t dy);

  // SetX(AlignX(ax, screen width)) / SetY(AlignY(ay, screen height)).
  virtual void SetXAligned(int32_t ax);
  virtual void SetYAligned(int32_t ay);
  virtual void SetPosAnchoredPoint(int32_t ax, int32_t ay, TPoint anchor) {
    SetPosAnchored(ax, ay, anchor.x, anchor.y);
  }
  virtual void SetPosInRectRef(int32_t ax, int32_t ay, const TRect& rect) {
    SetPosInRect(ax, ay, rect);
  }
  virtual void SetPosAlignedPoint(TPoint p) { SetPosAligned(p.x, p.y); }
  // A code ax becomes AlignX(ax, 0) + px (AlignCenter centres the object on px, AlignStart puts
  // its left edge and AlignEnd its right edge there); ay likewise; literals are used unchanged.
  virtual void SetPosAnchored(int32_t ax, int32_t ay, int32_t px, int32_t py);
  // A code ax becomes AlignX(ax, rect width) + rect.left, ay likewise; a literal is used
  // unchanged (not offset by the rectangle).
  virtual void SetPosInRect(int32_t ax, int32_t ay, const TRect& rect);
  // SetPos(AlignPoint(ax, ay)).
  virtual void SetPosAligned(int32_t ax, int32_t ay);

  virtual void SetSizeForward(int32_t w, int32_t h) { SetSize(w, h); }
  virtual void SetSize(int32_t w, int32_t h) = 0;
  // SetSizeForward(trunc(width * zx), trunc(height * zy)).
  virtual void SetZoom(float zx, float zy);

  // True when the other object is of the same kind; the image and text classes compare more.
  virtual bool Equals(const TDisplayObject& other) const;

  // AlignOffset(code, container, own width / height). Every alignment goes through these two.
  virtual int32_t AlignX(int32_t code, int32_t container) const;
  virtual int32_t AlignY(int32_t code, int32_t container) const;
  virtual TPoint AlignPointForward(int32_t ax, int32_t ay) const { return AlignPoint(ax, ay); }
  // (AlignX(ax, screen width), AlignY(ay, screen height)).
  virtual TPoint AlignPoint(int32_t ax, int32_t ay) const;
  // A code a gives AlignX(a, screen width), the anchor ignored; else a code anchor gives
  // a + AlignX(anchor, own width); else a - anchor.
  virtual int32_t ResolveX(int32_t a, int32_t anchor) const;
  virtual int32_t ResolveY(int32_t a, int32_t anchor) const;
  virtual TPoint ResolvePointForward(int32_t ax, int32_t ay, int32_t anchorX,
                                     int32_t anchorY) const {
    return ResolvePoint(ax, ay, anchorX, anchorY);
  }
  virtual TPoint ResolvePoint(int32_t ax, int32_t ay, int32_t anchorX, int32_t anchorY) const;

  // Nothing when invisible; otherwise moves by (dx, dy), draws, and puts the position back. Groups
  // draw their children relative to themselves with it.
  virtual void DrawOffset(TArgbImage& target, int32_t dx, int32_t dy);
  virtual void Draw(TArgbImage& target) = 0;
  // Fills (x, y, w, h) with copies of the object, clipped to that area within the target's clip;
  // the target's clip is restored afterwards and the object is left at the last tile. An object
  // of width or height 0 (or less) draws nothing.
  virtual void DrawTiled(TArgbImage& target, int32_t x, int32_t y, int32_t w, int32_t h);

  virtual DisplayKind GetKind() const = 0;

  // What a Draw into the target (the object moved by (dx, dy)) does, for a draw list to leave out
  // what later objects hide. Opaque: a target rectangle whose every pixel inside the target's
  // clip the draw sets to a value that does not depend on what was there; empty when there is
  // none. MoreOpaque: further such rectangles (empty ones claim nothing), for a draw that
  // depends on what was there only inside a part of its area. PixelsOnly: the draw changes
  // nothing but pixels of the target inside its clip, so leaving it out changes nothing else.
  // The default claims neither.
  struct TDrawCover {
    TRect Opaque{};
    TRect MoreOpaque[3]{};
    bool PixelsOnly = false;
  };
  virtual TDrawCover GetDrawCover(const TArgbImage& target, int32_t dx, int32_t dy) const;
  // For a draw list that draws `under` just before this object, through the parts `open` (count
  // disjoint rectangles inside the target's clip) and without an offset: draws `under` through
  // those parts and then this object with Draw, in one go where the object can save work that
  // way (by reading under's pixels in place of the target's where it draws over them). The
  // pixels are those of the two draws in turn, except where this object draws outside those
  // parts (the later objects cover those). False, with nothing drawn, where it cannot; the
  // default cannot.
  virtual bool DrawOver(TArgbImage& target, TDisplayObject& under, const TRect* open,
                        size_t count);

  // A new copy owned by the caller, or null for classes that cannot be copied.
  virtual std::unique_ptr<TDisplayObject> Clone() const { return nullptr; }

  // The image view of objects that are also image views (the image sprites and the
  // animation-script sprites), null for every other object.
  virtual TImageView* GetImageView() { return nullptr; }
  const TImageView* GetImageViewConst() const {
    return const_cast<TDisplayObject*>(this)->GetImageView();
  }

  uint8_t Visible = 1;
  int32_t Depth = 0;
  int32_t X = 0;
  int32_t Y = 0;
};

// Clamps an opacity or blend level to 0..255 (levels from scripts and saves may lie outside).
inline int32_t ClampLevel(int32_t level) {
  return level < 0 ? 0 : (level > 255 ? 255 : level);
}

// The intermediate base of every display part with its own opacity and blend settings. SubBlend
// (0..255) is multiplied into every draw of the image classes.
//
// GetBlendMode, GetBlend, SetBlendMode, SetBlend and SetMask have the same signatures as the
// image view's operations of those names, so a class that is both (an image sprite) overrides
// each pair with one function acting on its view.
class TSubBlendObject : public TDisplayObject {
 public:
  TSubBlendObject() = default;
  TSubBlendObject(const TSubBlendObject&) = default;
  TSubBlendObject& operator=(const TSubBlendObject&) = default;

  virtual int32_t GetSubBlend() const { return SubBlend; }
  // Stores the level clamped to 0..255.
  virtual void SetSubBlend(int32_t level) { SubBlend = ClampLevel(level); }
  virtual int32_t GetBlendCaps() const = 0;
  virtual int32_t GetBlendMode() const = 0;
  virtual int32_t GetBlend() const = 0;
  virtual void SetBlendMode(int32_t mode) = 0;
  virtual void SetBlend(int32_t level) = 0;
  virtual void SetMask(TAlphaMask* mask);

  int32_t SubBlend = 255;
};

// Places a w x h box by a box alignment code (low nibble x, bits 4-7 y) in the rectangle r or in
// the area of `area` (its GetSize):
//   x nibble 0: r.left + (r width - w) / 2    y 0x00: r.top + r height / 2 - h / 2
//            1: r.left                          0x10: r.top
//            2: r.right - w                     0x20: r.bottom - h
//            4: (area width - w) / 2            0x40: (area height - h) / 2
//            6: area width - w                  0x60: area height - h
//            7: r.right                         0x70: r.bottom
//            8: area width                      0x80: area height
//   any other nibble gives 0. BoxAlignNone gives (0, 0).
void AlignBoxInRect(const TDisplayObject& area, TPoint* out, int32_t code, int32_t w, int32_t h,
                    const TRect& r);

// True when the object is non-null and of kind KindImage or KindAnimScript, that is an object that
// is also an image view (reach it with GetImageView).
bool IsImageObject(const TDisplayObject* object);
