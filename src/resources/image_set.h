// Image sprites that load by name, and the sets of them that the game screens build their pages
// from: TNamedSprite loads an image (with the name's options) through an image reference or the
// image cache and places itself in one call; TSpriteGroup owns a sequence of them that move
// together; TImageSet adds a common zoom, blend level and tint, and loads its members from image
// tables.
//
// The formatted loaders ("...F") build each name from the table's name and integer arguments
// through the integer-only formatter, so a name can never make a printf-style formatter read
// arguments that are not there.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>

#include "graphics/display_group.h"
#include "graphics/sprite.h"
#include "resources/image_tables.h"
#include "resources/image_reference.h"

class TImageCache;

// The integer arguments of a formatted loader.
using TNameArgs = std::initializer_list<long long>;

class TNamedSprite : public TSurfaceSprite {
 public:
  TNamedSprite() = default;
  TNamedSprite(const TNamedSprite&) = default;
  TNamedSprite& operator=(const TNamedSprite&) = default;
  ~TNamedSprite() override = default;

  // Each loader resets the view and loads the image (the name's options applied); false when no
  // image was obtained, else the placement is applied and the result is true.
  virtual bool LoadDepthRectEntry(const TDepthImageRectEntry& entry, TImageReference& ref);
  virtual bool LoadDepthEntry(const TDepthImageEntry& entry, TImageReference& ref);
  virtual bool LoadCachedDepthPosSrc(const std::string& name, const TTransparency& options,
                                     int32_t depth, int32_t x, int32_t y, int32_t srcX,
                                     int32_t srcY, int32_t w, int32_t h, TImageCache& cache);
  virtual bool LoadCachedDepthPos(const std::string& name, const TTransparency& options,
                                  int32_t depth, int32_t x, int32_t y, TImageCache& cache);
  virtual bool LoadDepthPosSrc(const std::string& name, int32_t depth, int32_t x, int32_t y,
                               int32_t srcX, int32_t srcY, int32_t w, int32_t h,
                               TImageReference& ref);
  virtual bool LoadDepthPos(const std::string& name, int32_t depth, int32_t x, int32_t y,
                            TImageReference& ref);
  // SetDepth, the aligned position, then the source rectangle when it is not empty.
  virtual bool SetDepthPosSrc(int32_t depth, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
                              int32_t w, int32_t h);
  virtual bool SetDepthPos(int32_t depth, int32_t x, int32_t y);
  virtual bool LoadRectEntry(const TImageRectEntry& entry, TImageReference& ref);
  virtual bool LoadEntry(const TImageEntry& entry, TImageReference& ref);
  virtual bool LoadCachedPosSrc(const std::string& name, const TTransparency& options, int32_t x,
                                int32_t y, int32_t srcX, int32_t srcY, int32_t w, int32_t h,
                                TImageCache& cache);
  virtual bool LoadCachedPos(const std::string& name, const TTransparency& options, int32_t x,
                             int32_t y, TImageCache& cache);
  virtual bool LoadPosSrc(const std::string& name, int32_t x, int32_t y, int32_t srcX,
                          int32_t srcY, int32_t w, int32_t h, TImageReference& ref);
  virtual bool LoadPos(const std::string& name, int32_t x, int32_t y, TImageReference& ref);
  // The source rectangle when not empty, then the aligned position; true.
  virtual bool SetPosSrc(int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t w, int32_t h);
  // The aligned position; true. (SetPos of the display part keeps its own meaning.)
  virtual bool PlaceAligned(int32_t x, int32_t y);
  virtual bool LoadDepthRectEntryF(const TDepthImageRectEntry& entry, TImageReference& ref,
                                   TNameArgs args);
  virtual bool LoadDepthEntryF(const TDepthImageEntry& entry, TImageReference& ref,
                               TNameArgs args);
  virtual bool LoadRectEntryF(const TImageRectEntry& entry, TImageReference& ref, TNameArgs args);
  virtual bool LoadEntryF(const TImageEntry& entry, TImageReference& ref, TNameArgs args);

  std::unique_ptr<TDisplayObject> Clone() const override;

 private:
  // Reset, then the reference's LoadInto.
  bool LoadThrough(const std::string& name, TImageReference& ref);
  // Reset and show the cache's image; false when there is none.
  bool LoadCached(const std::string& name, const TTransparency& options, TImageCache& cache);
};

// The name of a formatted loader: the table's name with its integer conversions filled from
// args (at most 1023 bytes).
std::string FormatEntryName(const char* name, TNameArgs args);

// Members drawn and moved together; the group owns them (copies), and growing the sequence
// never moves a member.
class TSpriteGroup : public TSubBlendObject {
 public:
  TSpriteGroup() = default;
  TSpriteGroup(const TSpriteGroup&) = default;
  TSpriteGroup& operator=(const TSpriteGroup&) = default;

  void Invalidate() override;
  void InvalidateRect(const TRect& local) override;
  TSize GetSize() const override;
  // (0, 0, 0, 0) grown to hold every member's (x, y, x + width, y + height).
  TRect GetLocalRect() const override;
  void SetSize(int32_t, int32_t) override {}
  int32_t AlignX(int32_t code, int32_t container) const override;
  int32_t AlignY(int32_t code, int32_t container) const override;
  // When visible, every member's Draw, moved by the group's position.
  void Draw(TArgbImage& target) override;
  DisplayKind GetKind() const override { return KindSpriteGroup; }
  // Puts every member into the group's list of depthOffset + the member's depth.
  virtual void AddMembersToGroupFront(TDisplayGroup& group, int32_t depthOffset);
  virtual void AddMembersToGroup(TDisplayGroup& group, int32_t depthOffset);

  std::deque<TNamedSprite> Members;
};

class TImageSet : public TSpriteGroup {
 public:
  TImageSet() = default;

  TSize GetSize() const override;
  // The zooms that give that size (0 for a bounds side of 0).
  void SetSize(int32_t w, int32_t h) override;
  void SetZoom(float zx, float zy) override;
  void Draw(TArgbImage& target) override;
  DisplayKind GetKind() const override { return KindImageSet; }
  // Copies of the members and the display fields; zooms 1, blend mode 0, colour white.
  std::unique_ptr<TDisplayObject> Clone() const override;
  int32_t GetBlendCaps() const override { return 7; }
  int32_t GetBlendMode() const override { return BlendMode; }
  int32_t GetBlend() const override { return static_cast<int32_t>(Color >> 24); }
  void SetBlendMode(int32_t mode) override;
  void SetBlend(int32_t level) override;
  void SetMask(TAlphaMask* mask) override;
  virtual float GetZoomX() const { return ZoomX; }
  virtual float GetZoomY() const { return ZoomY; }
  virtual uint32_t GetColor() const { return Color; }
  // The tint; the level is kept.
  virtual void SetRGB(int32_t r, int32_t g, int32_t b);
  virtual void SetColor(uint32_t colour) { Color = colour; }
  virtual void SetZoomX(float z) { ZoomX = z; }
  virtual void SetZoomY(float z) { ZoomY = z; }

  // Resize the members to the table's records and load each from its record; true. A member
  // whose image does not load stays empty.
  virtual bool LoadDepthRectEntries(const TDepthImageRectEntry* table, TImageReference& ref);
  virtual bool LoadDepthEntries(const TDepthImageEntry* table, TImageReference& ref);
  virtual bool LoadRectEntries(const TImageRectEntry* table, TImageReference& ref);
  virtual bool LoadEntries(const TImageEntry* table, TImageReference& ref);
  // The same with every name formatted with the same arguments; the depth is not applied.
  virtual bool LoadDepthRectEntriesF(TImageReference& ref, const TDepthImageRectEntry* table,
                                     TNameArgs args);
  virtual bool LoadDepthEntriesF(TImageReference& ref, const TDepthImageEntry* table,
                                 TNameArgs args);
  virtual bool LoadRectEntriesF(TImageReference& ref, const TImageRectEntry* table,
                                TNameArgs args);
  virtual bool LoadEntriesF(TImageReference& ref, const TImageEntry* table, TNameArgs args);

  float ZoomX = 1.0f;
  float ZoomY = 1.0f;
  int32_t BlendMode = 0;
  uint32_t Color = 0xFFFFFFFF;

 private:
  template <typename Entry>
  size_t Resize(const Entry* table);
};

// Per-channel product of two ARGB words, each div255(a x b), all four channels.
uint32_t ModulateMultiply(uint32_t a, uint32_t b);
