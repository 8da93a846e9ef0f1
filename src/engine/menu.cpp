/*
 * Builds, owns, saves and restores script menus and sets of aligned images. A Menu owns its
 * MenuUnits and an ImageDef its sprites; a sprite is handed to gEngineHub before it is deleted,
 * except in a set made by CopyFrom. Loading a Menu or an ImageDef collects the new content in
 * locals and replaces the old once the section has closed, so damaged data leaves the old content
 * standing. Default and Cancel are positions in the item list, which is appended to, emptied or
 * replaced as a whole, so they stay valid as it grows.
 */
#include "engine/menu.h"

#include <utility>

#include "base/archive.h"
#include "base/error.h"
#include "engine/engine.h"

namespace {

// Does not delete the object: the caller still owns it and must destroy it after this call, not
// before.
void ReleaseThroughHub(TDisplayObject* object) {
  if (object != nullptr && gEngineHub != nullptr) gEngineHub->ReleaseImageObject(object);
}

// Without an archiver the pointer keeps its value, so a loading caller must set it to null first.
void SerializeRef(TArchive* archive, const char* key, TDisplayObject** object) {
  if (gSpriteRefArchiver != nullptr) gSpriteRefArchiver->SerializeSpriteRef(archive, key, object);
}

}  // namespace

// ---- ImageDef -------------------------------------------------------------------------------

ImageDef::~ImageDef() { Clear(); }

// The copies flag moves along with the entries, as it decides whether Clear hands them to the hub.
// The source ends up empty and releases nothing when it is destroyed.
ImageDef::ImageDef(ImageDef&& other) noexcept
    : entries_(std::move(other.entries_)), copies_(other.copies_) {
  other.entries_.clear();
  other.copies_ = false;
}

ImageDef& ImageDef::operator=(ImageDef&& other) noexcept {
  // Without this test, Clear would destroy the very entries that are to be moved.
  if (this == &other) return *this;
  Clear();
  entries_ = std::move(other.entries_);
  copies_ = other.copies_;
  other.entries_.clear();
  other.copies_ = false;
  return *this;
}

void ImageDef::Clear() {
  // The flag covers the whole set: in a copied set no sprite goes to the hub, including one added
  // after CopyFrom. Clearing resets it, so the set can then be filled with sprites of its own.
  if (!copies_) {
    for (Entry& entry : entries_) ReleaseThroughHub(entry.Sprite.get());
  }
  entries_.clear();
  copies_ = false;
}

// The sprite is taken over in every case; when the set is full it is released and then destroyed
// with the parameter.
bool ImageDef::Add(int32_t align, int32_t x, int32_t y, std::unique_ptr<TDisplayObject> sprite) {
  if (!sprite) return false;
  if (entries_.size() >= kMaxEntries) {
    ReleaseThroughHub(sprite.get());
    return false;
  }
  entries_.push_back(Entry{align, x, y, std::move(sprite)});
  return true;
}

// other must be a different set, since this one is emptied first. Sprites that give no clone are
// left out, so the copy can be shorter than its source.
void ImageDef::CopyFrom(const ImageDef& other) {
  Clear();
  copies_ = true;
  for (const Entry& entry : other.entries_) {
    std::unique_ptr<TDisplayObject> copy = entry.Sprite ? entry.Sprite->Clone() : nullptr;
    if (copy) entries_.push_back(Entry{entry.Align, entry.OffsetX, entry.OffsetY, std::move(copy)});
  }
}

void ImageDef::Serialize(TArchive* archive) {
  if (archive->IsStoring()) {
    TArchiveSection section(archive, "ImageDef");
    // Add keeps the list within one byte's count.
    uint8_t size = static_cast<uint8_t>(entries_.size());
    archive->SerializeUInt8("Size", &size);
    for (Entry& entry : entries_) {
      archive->SerializeIntAsInt16("Align", &entry.Align);
      archive->SerializeIntAsInt16("Offset X", &entry.OffsetX);
      archive->SerializeIntAsInt16("Offset Y", &entry.OffsetY);
      TDisplayObject* sprite = entry.Sprite.get();
      SerializeRef(archive, "Sprite", &sprite);
    }
    return;
  }
  ImageDef loaded;
  try {
    // The section ends (its closing tag checked) before anything is replaced.
    TArchiveSection section(archive, "ImageDef");
    uint8_t size = 0;
    archive->SerializeUInt8("Size", &size);
    for (uint32_t i = 0; i < size; ++i) {
      Entry entry;
      archive->SerializeIntAsInt16("Align", &entry.Align);
      archive->SerializeIntAsInt16("Offset X", &entry.OffsetX);
      archive->SerializeIntAsInt16("Offset Y", &entry.OffsetY);
      TDisplayObject* sprite = nullptr;
      try {
        SerializeRef(archive, "Sprite", &sprite);
      } catch (...) {
        // A reference may be made and then found damaged at its section's end.
        delete sprite;
        throw;
      }
      entry.Sprite.reset(sprite);
      // An entry without an image shows nothing: it is not kept.
      if (entry.Sprite) loaded.entries_.push_back(std::move(entry));
    }
  } catch (...) {
    loaded.Clear();
    throw;
  }
  // Also resets the copies flag, so the loaded sprites will be released through the hub later.
  Clear();
  entries_ = std::move(loaded.entries_);
  // Nothing may stay in loaded, whose destructor would hand its sprites to the hub.
  loaded.entries_.clear();
}

// Sprites are used without a null test because Add, CopyFrom and Serialize keep no empty entry. An
// aligned x of 100 with offset 5 and origin 16 gives position 121.
void ImageDef::Place(const TDisplayObject& area, const TRect& rect) {
  for (Entry& entry : entries_) {
    TDisplayObject* sprite = entry.Sprite.get();
    const TSize size = sprite->GetSize();
    TPoint at{};
    AlignBoxInRect(area, &at, entry.Align, size.cx, size.cy, rect);
    const TPoint origin = sprite->GetOrigin();
    sprite->SetPos(WrapAdd32(WrapAdd32(at.x, entry.OffsetX), origin.x),
                   WrapAdd32(WrapAdd32(at.y, entry.OffsetY), origin.y));
  }
}

// The list gets borrowed pointers in entry order; they must not be used after the set is cleared
// or reloaded.
void ImageDef::AddToDrawList(std::vector<TDisplayObject*>& list) const {
  for (const Entry& entry : entries_) list.push_back(entry.Sprite.get());
}

void ImageDef::Invalidate() const {
  for (const Entry& entry : entries_) entry.Sprite->Invalidate();
}

// ---- MenuUnit -------------------------------------------------------------------------------

MenuUnit::MenuUnit() : Widget(std::make_unique<TWidget>()) { Widget->SetVisible(false); }

MenuUnit::~MenuUnit() { Release(); }

// Can run more than once, as the destructor calls it too: deleted sprites are set to null. The
// same object must not stand in two slots, or it would be deleted twice. The widget is hidden but
// kept.
void MenuUnit::Release() {
  if (Widget) Widget->SetVisible(false);
  TextItem.reset();
  for (TDisplayObject*& sprite : Sprite) {
    if (sprite == nullptr) continue;
    ReleaseThroughHub(sprite);
    delete sprite;
    sprite = nullptr;
  }
}

// Loading overwrites the sprite pointers without releasing them, so it needs a fresh unit, as
// Menu::Serialize makes for each item.
void MenuUnit::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "MenuUnit");
  archive->SerializeCompactInt("Type", &Type);
  archive->SerializeCompactInt("Value", &Value);
  archive->SerializeString("Text", &Text);
  for (TDisplayObject*& sprite : Sprite) SerializeRef(archive, "Sprite", &sprite);
}

// ---- Menu -----------------------------------------------------------------------------------

Menu::~Menu() { Clear(); }

int32_t Menu::Clear() {
  items_.clear();
  Default = Cancel = -1;
  return -1;
}

// Returns the new item's position, 3 when three items were there before. On -1 the unit is
// destroyed with the parameter.
int32_t Menu::Append(std::unique_ptr<MenuUnit> unit) {
  if (items_.size() >= kMaxItems) return -1;
  items_.push_back(std::move(unit));
  return static_cast<int32_t>(items_.size()) - 1;
}

int32_t Menu::AddTextItem(int32_t type, int32_t value, const std::string& text) {
  auto unit = std::make_unique<MenuUnit>();
  unit->Type = type;
  unit->Value = value;
  unit->Text = text;
  return Append(std::move(unit));
}

// Ownership of the sprites passes to the menu even when -1 is returned. Null slots are allowed;
// Release skips them.
int32_t Menu::AddSpriteItem(int32_t type, int32_t value,
                            const std::array<TDisplayObject*, 4>& sprites) {
  auto unit = std::make_unique<MenuUnit>();
  unit->Type = type;
  unit->Value = value;
  unit->Sprite = sprites;
  return Append(std::move(unit));  // a refused unit releases its sprites as it goes
}

int32_t Menu::AddCancelItem(int32_t value) {
  auto unit = std::make_unique<MenuUnit>();
  unit->Type = MenuCancelItem;
  unit->Value = value;
  const int32_t index = Append(std::move(unit));
  // A later cancel item takes over this role while the earlier one stays in the list; a refused
  // one changes nothing.
  if (index >= 0) Cancel = index;
  return index;
}

int32_t Menu::SetDefaultToLast() {
  // An empty menu gives 0 - 1 = -1, which means no default.
  Default = GetCount() - 1;
  return Default;
}

// The pointer survives later appends, because the list holds pointers to units; Clear or loading
// ends its life.
MenuUnit* Menu::GetItem(int32_t index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

const MenuUnit* Menu::GetItem(int32_t index) const {
  return const_cast<Menu*>(this)->GetItem(index);
}

// The range is tested on reading because Serialize accepts any saved index: a default of 7 in a
// menu of three items counts as -1.
int32_t Menu::GetDefault() const { return Default >= 0 && Default < GetCount() ? Default : -1; }

int32_t Menu::GetCancel() const { return Cancel >= 0 && Cancel < GetCount() ? Cancel : -1; }

void Menu::Serialize(TArchive* archive) {
  if (archive->IsStoring()) {
    TArchiveSection section(archive, "Menu");
    auto size = static_cast<uint16_t>(items_.size());
    // Cancel and Default are stored in different formats, so the loading branch must repeat
    // exactly these calls in this order.
    archive->SerializeCompactInt("Cancel", &Cancel);
    archive->SerializeIntAsInt16("Default", &Default);
    archive->SerializeInt16("Size", &size);
    for (auto& unit : items_) unit->Serialize(archive);
    return;
  }
  int32_t cancel = -1;
  int32_t defaultItem = -1;
  std::vector<std::unique_ptr<MenuUnit>> loaded;
  {
    // The section ends (its closing tag checked) before anything is replaced.
    TArchiveSection section(archive, "Menu");
    uint16_t size = 0;
    archive->SerializeCompactInt("Cancel", &cancel);
    archive->SerializeIntAsInt16("Default", &defaultItem);
    archive->SerializeInt16("Size", &size);
    // Each item is read before the next is made, so a count larger than the bytes there ends at
    // the first item the stream cannot hold.
    for (uint32_t i = 0; i < size; ++i) {
      auto unit = std::make_unique<MenuUnit>();
      unit->Serialize(archive);
      // The exception destroys the units read so far, which release their sprites, and the menu
      // keeps its old items.
      if (unit->Type < 0 || unit->Type > MenuCancelItem) ThrowError(ErrExchangeCode);
      loaded.push_back(std::move(unit));
    }
  }
  items_ = std::move(loaded);
  Default = defaultItem;
  Cancel = cancel;
}
