// The choice menu's data: the pending choice list of the script core (Menu), its items
// (MenuUnit), and the lists of placed images of the menu's look (ImageDef). A script collects the
// items one by one; the menu job (MenuDwarf, in the scene) builds each item's look, lays the
// items out, and hands the chosen item's action to the script.
//
// Items own their display objects: the four sprites of a sprite item are released through the
// hub (they came from its loader) before they are deleted.
//
// The indexes "Default" and "Cancel" are kept as the script or a save set them, but are read
// only through GetDefault and GetCancel, which give -1 for an index outside the item list: an
// out-of-range index means no default and no cancel item.
//
// Saved forms load into fresh objects and replace the held state only when all of it loaded, so
// a damaged save (TError ErrExchangeCode) leaves the menu as it was.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "graphics/display_object.h"
#include "graphics/sprite.h"
#include "graphics/text_sprite.h"
#include "graphics/widget.h"

class TArchive;

// Item types.
enum MenuItemType : int32_t {
  MenuTextSelect = 0,    // text item: $SELECT = Value
  MenuTextJump = 1,      // text item: the thread jumps to Value
  MenuTextCall = 2,      // text item: the thread calls Value
  MenuSpriteSelect = 3,  // sprite items, the same three actions
  MenuSpriteJump = 4,
  MenuSpriteCall = 5,
  MenuCancelItem = 6,    // no look, not reached by the cursor keys; $SELECT = Value
};

inline bool IsMenuTextType(int32_t type) { return type >= 0 && type <= 2; }
inline bool IsMenuSpriteType(int32_t type) { return type >= 3 && type <= 5; }

// A list of images placed against a rectangle: each entry {box alignment, offset, image}.
class ImageDef {
 public:
  // The saved count is one byte: more entries are refused, never wrapped.
  static constexpr size_t kMaxEntries = 255;

  struct Entry {
    int32_t Align = 0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    std::unique_ptr<TDisplayObject> Sprite;
  };

  ImageDef() = default;
  ImageDef(const ImageDef&) = delete;
  ImageDef& operator=(const ImageDef&) = delete;
  ImageDef(ImageDef&& other) noexcept;
  // The held images are released first.
  ImageDef& operator=(ImageDef&& other) noexcept;
  ~ImageDef();

  // Every entry's image released through the hub, then the list emptied. Copies made by
  // CopyFrom are only deleted (their images belong to the originals).
  void Clear();
  // Appends an entry; false (the image deleted) when the list is full or the image is null.
  bool Add(int32_t align, int32_t x, int32_t y, std::unique_ptr<TDisplayObject> sprite);
  // This list becomes copies of the other's entries (clones of their images).
  void CopyFrom(const ImageDef& other);
  // Section "ImageDef": "Size" (one byte), then per entry "Align", "Offset X", "Offset Y"
  // (16 bits) and "Sprite" (a sprite reference). Loading is all or nothing.
  void Serialize(TArchive* archive);
  // Each image placed by its alignment in the rectangle plus its offset, corrected by the image's
  // own origin; `area` measures the codes that refer to the whole scene.
  void Place(const TDisplayObject& area, const TRect& rect);
  void AddToDrawList(std::vector<TDisplayObject*>& list) const;
  void Invalidate() const;

  size_t Size() const { return entries_.size(); }
  const Entry& At(size_t index) const { return entries_[index]; }

 private:
  std::vector<Entry> entries_;
  bool copies_ = false;  // the images are clones, not the hub's
};

// The built look of a text item: one text sprite per look (selected, normal, pressed), four
// panels and four image lists (the fourth of each always drawn).
struct MenuTextLook {
  std::array<TTextSprite, 3> Texts;
  std::array<TFillRect, 4> Panels;
  std::array<ImageDef, 4> Images;
};

class MenuUnit {
 public:
  MenuUnit();
  MenuUnit(const MenuUnit&) = delete;
  MenuUnit& operator=(const MenuUnit&) = delete;
  ~MenuUnit();

  // The widget hidden, the look deleted, the four sprites released through the hub and deleted.
  void Release();
  // Section "MenuUnit": "Type", "Value" (compact), "Text" (string), four "Sprite" references.
  void Serialize(TArchive* archive);

  int32_t Type = 0;
  int32_t Value = 0;
  std::string Text;
  std::array<TDisplayObject*, 4> Sprite{};  // owned: selected, normal, pressed, base
  std::unique_ptr<TWidget> Widget;
  std::unique_ptr<MenuTextLook> TextItem;
};

class Menu {
 public:
  // The saved count is 16 bits: further items are refused (their index is -1).
  static constexpr size_t kMaxItems = 0xFFFF;

  Menu() = default;
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;
  ~Menu();

  // Every item released; no default, no cancel. Returns -1.
  int32_t Clear();
  // Each returns the new item's index.
  int32_t AddTextItem(int32_t type, int32_t value, const std::string& text);
  // Takes the four sprites (any may be null); a refused item releases them.
  int32_t AddSpriteItem(int32_t type, int32_t value, const std::array<TDisplayObject*, 4>& sprites);
  // The cancel item (type 6); it becomes Cancel.
  int32_t AddCancelItem(int32_t value);
  // Default = the last item, -1 when empty; returns it.
  int32_t SetDefaultToLast();
  // Section "Menu": "Cancel" (compact), "Default" (16 bits), "Size" (16 bits), then each
  // item's "MenuUnit". An item type outside 0..6, or a section cut short, is TError
  // ErrExchangeCode and leaves the menu as it was.
  void Serialize(TArchive* archive);

  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // Null for an index outside the list.
  MenuUnit* GetItem(int32_t index);
  const MenuUnit* GetItem(int32_t index) const;
  // Default and Cancel when they name an item, else -1.
  int32_t GetDefault() const;
  int32_t GetCancel() const;

  int32_t Default = -1;
  int32_t Cancel = -1;

 private:
  int32_t Append(std::unique_ptr<MenuUnit> unit);

  std::vector<std::unique_ptr<MenuUnit>> items_;
};
