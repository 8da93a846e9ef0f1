/*
 * Keeps loaded surfaces, sprite definitions and masks in memory so that repeated requests share
 * one object. Each bank is a list of counted entries that own their objects: an acquire finds an
 * entry or loads one, a release lowers the count, and at zero the entry stays cached at the end of
 * the list. Adding an entry trims the bank to its Budget, dropping unreferenced entries from the
 * front. Saved references hold a name or fill values, never the pixels, and loading one acquires
 * the object again. TBankSet joins the banks and lets sprite definitions draw on its surface bank.
 */
#include "engine/resource_banks.h"
#include "engine/bank_spd_data.h"

#include <algorithm>
#include <cstdlib>

#include "base/archive.h"
#include "engine/thread_host.h"
#include "resources/file_locator.h"
#include "resources/resource_manager.h"

namespace {

// The transparency is part of a surface's key: one image name asked for with two different
// settings gives two entries.
bool SameTransparency(const TTransparency& a, const TTransparency& b) {
  return a.TransFlag == b.TransFlag && a.TransColor == b.TransColor &&
         a.TransIndex == b.TransIndex;
}

int32_t SizeOf(const TArgbImage& image) { return std::max(image.ByteSize, 0); }

// The sum is made in 64 bits and stops at UINT32_MAX. For example, 0xFFFFFFF0 plus 0x20 gives
// 0xFFFFFFFF; a wrapped total of 0x10 would look almost empty and switch trimming off.
uint32_t AddSize(uint32_t total, int32_t size) {
  const uint64_t sum = uint64_t{total} + static_cast<uint32_t>(std::max(size, 0));
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

// Stops at 0, because a total that was capped in AddSize can be smaller than the sizes still to be
// taken off.
uint32_t SubtractSize(uint32_t total, int32_t size) {
  const auto bytes = static_cast<uint32_t>(std::max(size, 0));
  return bytes > total ? 0 : total - bytes;
}

// Moves the entry to the end of the list (the most recently used place).
template <typename Entry>
void MoveEntryToEnd(std::list<std::unique_ptr<Entry>>& entries, const Entry* entry) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->get() == entry) {
      // splice relinks the node without copying or freeing anything, so pointers to the entry and
      // its object stay valid.
      entries.splice(entries.end(), entries, it);
      return;
    }
  }
}

// Removes unreferenced entries from the front until the total is at most bytes.
template <typename Entry>
void TrimEntries(std::list<std::unique_ptr<Entry>>& entries, uint32_t* total, uint32_t bytes) {
  if (*total <= bytes) return;
  // Referenced entries are stepped over, so the total can still be above the limit at the end.
  // With sizes 40 (in use), 30 and 50 (both free) and a limit of 100, the total of 120 falls to 90
  // by dropping the 30, and the 50 stays cached.
  for (auto it = entries.begin(); it != entries.end() && *total > bytes;) {
    if ((*it)->RefCount == 0) {
      *total = SubtractSize(*total, (*it)->Size);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

// One reference less (never below 0); at 0 the entry moves to the end.
template <typename Entry>
void DropReference(std::list<std::unique_ptr<Entry>>& entries, Entry* entry) {
  if (entry->RefCount >= 1) --entry->RefCount;
  // The place in the list records when an entry was last let go, not when it was acquired;
  // acquiring a cached entry does not move it.
  if (entry->RefCount == 0) MoveEntryToEnd(entries, entry);
}

}  // namespace

// ---- SurfaceBank ----------------------------------------------------------------------------

SurfaceBank::SurfaceBank()
    : loader_([](const std::string& name, const TTransparency& transparency) -> TArgbImage* {
        // gFileLocator is read at each load, so a locator set after the bank was built is used.
        // One that is not a TResourceManager goes through the general loading function.
        if (auto* manager = dynamic_cast<TResourceManager*>(gFileLocator)) {
          return manager->LoadImageKeyed(name, transparency, false);
        }
        return LoadImageKeyedFrom(gFileLocator, name, transparency, false);
      }) {}

TSurfaceEntry* SurfaceBank::Find(const TArgbImage* surface) {
  if (surface == nullptr) return nullptr;
  for (auto& entry : entries_) {
    if (entry->Surface.get() == surface) return entry.get();
  }
  return nullptr;
}

TSurfaceEntry* SurfaceBank::Find(const std::string& name, const TTransparency& transparency) {
  for (auto& entry : entries_) {
    // Fill surfaces and adopted objects have no name. Skipping them keeps an empty name from
    // matching one of them.
    if (!entry->Name.empty() && entry->Name == name &&
        SameTransparency(entry->Transparency, transparency)) {
      return entry.get();
    }
  }
  return nullptr;
}

// Takes ownership; the surface must not be null. The size is noted once here, and the same figure
// is subtracted when the entry is trimmed.
TSurfaceEntry* SurfaceBank::Add(std::unique_ptr<TArgbImage> surface, int32_t refs) {
  auto entry = std::make_unique<TSurfaceEntry>();
  entry->Number = nextNumber_++;
  entry->RefCount = refs;
  entry->Size = SizeOf(*surface);
  entry->Surface = std::move(surface);
  totalSize_ = AddSize(totalSize_, entry->Size);
  entries_.push_back(std::move(entry));
  return entries_.back().get();
}

void SurfaceBank::MoveToEnd(TSurfaceEntry* entry) { MoveEntryToEnd(entries_, entry); }

TArgbImage* SurfaceBank::Acquire(const std::string& name, const TTransparency& transparency) {
  if (TSurfaceEntry* hit = Find(name, transparency)) {
    ++hit->RefCount;
    return hit->Surface.get();
  }
  if (name.empty() || !loader_) return nullptr;
  std::unique_ptr<TArgbImage> image(loader_(name, transparency));
  if (!image) return nullptr;
  TSurfaceEntry* entry = Add(std::move(image), 1);
  entry->Name = name;
  entry->Transparency = transparency;
  TArgbImage* surface = entry->Surface.get();
  // The new entry already holds a reference, so this trim can drop only other entries, and the
  // returned surface survives even if it exceeds the budget alone.
  Trim(Budget);
  return surface;
}

TArgbImage* SurfaceBank::AcquireFill(uint32_t colour, int32_t width, int32_t height,
                                     int32_t alpha) {
  for (auto& entry : entries_) {
    // The key is the colour and alpha as requested, not the fill made from them. The width test
    // keeps out unnamed entries that were not made as fills.
    if (entry->Name.empty() && entry->FillColor == colour && entry->FillWidth == width &&
        entry->FillHeight == height && entry->Alpha == alpha && entry->Surface &&
        entry->FillWidth > 0) {
      ++entry->RefCount;
      return entry->Surface.get();
    }
  }
  if (width <= 0 || height <= 0) return nullptr;
  auto image = std::make_unique<TArgbImage>();
  uint32_t fill = colour;
  // An alpha of 0 or more replaces the colour's top byte, capped at 255: colour 0x00FF8040 with
  // alpha 128 fills with 0x80FF8040. A negative alpha leaves the colour as given and the alpha
  // channel flag untouched.
  if (alpha >= 0) fill = (colour & 0x00FFFFFFu) | (static_cast<uint32_t>(std::min(alpha, 255)) << 24);
  if (!image->CreateFilled(width, height, fill)) return nullptr;
  if (alpha >= 0) image->SetFlags(image->Flags | ArgbAlphaChannel);
  TSurfaceEntry* entry = Add(std::move(image), 1);
  entry->FillColor = colour;
  entry->FillWidth = width;
  entry->FillHeight = height;
  entry->Alpha = alpha;
  TArgbImage* surface = entry->Surface.get();
  Trim(Budget);
  return surface;
}

// Hands a surface made elsewhere to the bank, which owns it from here on. Passing the same surface
// again only adds a reference, so it never gets a second owner.
TArgbImage* SurfaceBank::AcquireObject(TArgbImage* surface) {
  if (surface == nullptr) return nullptr;
  if (TSurfaceEntry* hit = Find(surface)) {
    ++hit->RefCount;
    return surface;
  }
  Add(std::unique_ptr<TArgbImage>(surface), 1);
  Trim(Budget);
  return surface;
}

bool SurfaceBank::Preload(const std::string& name, const TTransparency& transparency) {
  if (TSurfaceEntry* hit = Find(name, transparency)) {
    MoveToEnd(hit);
    return true;
  }
  if (name.empty() || !loader_) return false;
  std::unique_ptr<TArgbImage> image(loader_(name, transparency));
  if (!image) return false;
  // Starts without a reference, so trimming may drop it before its first use; as the last entry it
  // goes after the older unreferenced ones.
  TSurfaceEntry* entry = Add(std::move(image), 0);
  entry->Name = name;
  entry->Transparency = transparency;
  Trim(Budget);
  return true;
}

void SurfaceBank::Release(TArgbImage* surface) {
  if (surface == nullptr) return;
  if (TSurfaceEntry* entry = Find(surface)) {
    DropReference(entries_, entry);
    return;
  }
  // A surface the bank does not hold is taken to belong to the caller and is deleted, so the
  // pointer must not be used after this call.
  delete surface;
}

// Reaches named entries only; fills and adopted objects have to be released by pointer.
void SurfaceBank::ReleaseName(const std::string& name, const TTransparency& transparency) {
  if (TSurfaceEntry* entry = Find(name, transparency)) DropReference(entries_, entry);
}

// Reference counts are not looked at: every held surface is destroyed, so no pointer from this
// bank may be used afterwards.
void SurfaceBank::Clear() {
  entries_.clear();
  totalSize_ = 0;
  nextNumber_ = 0;
}

void SurfaceBank::Trim(uint32_t bytes) { TrimEntries(entries_, &totalSize_, bytes); }

void SurfaceBank::Warn(int32_t code, const std::string& name) {
  if (warning_) warning_(code, name);
}

void SurfaceBank::SerializeRef(TArchive* archive, TArgbImage** field) {
  TArchiveSection section(archive, "SurfaceBank");
  if (archive->IsStoring()) {
    TSurfaceEntry* entry = Find(*field);
    // Only a surface held by the bank can be described; a null or foreign one is stored as Enable
    // 0 and loads as null.
    uint8_t enable = entry != nullptr ? 1 : 0;
    archive->SerializeUInt8("Enable", &enable);
    if (entry == nullptr) return;
    std::string name = entry->Name;
    int16_t flag = entry->Transparency.TransFlag;
    uint32_t key = entry->Transparency.TransColor;
    int32_t index = entry->Transparency.TransIndex;
    uint32_t colour = entry->FillColor;
    int32_t width = entry->FillWidth;
    int32_t height = entry->FillHeight;
    int32_t alpha = entry->Alpha;
    archive->SerializeString("cName", &name);
    archive->SerializeInt16("cTransFlag", &flag);
    archive->SerializeInt32("cTransColor", &key);
    archive->SerializeIntAsInt16("cTransIndex", &index);
    archive->SerializeColor("cColor", &colour);
    archive->SerializeCompactInt("cWidth", &width);
    archive->SerializeCompactInt("cHeight", &height);
    archive->SerializeIntAsInt16("cAlpha", &alpha);
    return;
  }
  uint8_t enable = 0;
  // The loading calls must keep the order and widths of the storing branch. The old pointer in the
  // field is overwritten without being released, so any reference it stood for must be given up
  // beforehand.
  archive->SerializeUInt8("Enable", &enable);
  *field = nullptr;
  if (enable == 0) return;
  std::string name;
  TTransparency transparency;
  uint32_t colour = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t alpha = -1;
  int32_t index = -1;
  archive->SerializeString("cName", &name);
  archive->SerializeInt16("cTransFlag", &transparency.TransFlag);
  archive->SerializeInt32("cTransColor", &transparency.TransColor);
  archive->SerializeIntAsInt16("cTransIndex", &index);
  transparency.TransIndex = index;
  archive->SerializeColor("cColor", &colour);
  archive->SerializeCompactInt("cWidth", &width);
  archive->SerializeCompactInt("cHeight", &height);
  archive->SerializeIntAsInt16("cAlpha", &alpha);
  // The name decides the kind: with one, the image is acquired by name and transparency; without
  // one, the fill is found or built again. Either way the field ends up with its own reference.
  if (!name.empty()) {
    *field = Acquire(name, transparency);
    if (*field == nullptr) Warn(WarnImageOpen, name);
  } else {
    *field = AcquireFill(colour, width, height, alpha);
    if (*field == nullptr) Warn(WarnImageOpen, "FillSurface");
  }
}

// ---- SpdBank --------------------------------------------------------------------------------

SpdBank::Entry* SpdBank::FindNumber(int32_t number) {
  for (auto& entry : entries_) {
    if (entry->Number == number) return entry.get();
  }
  return nullptr;
}

SpdBank::Entry* SpdBank::FindObject(const TSpdData* data) {
  if (data == nullptr) return nullptr;
  for (auto& entry : entries_) {
    if (entry->Object.get() == data) return entry.get();
  }
  return nullptr;
}

TSpdData* SpdBank::Load(int32_t number, const std::string& name) {
  if (!loader_) return nullptr;
  std::unique_ptr<TSpdData> data = loader_(name);
  if (!data) return nullptr;
  // The texture size is limited to 0..INT32_MAX because the entry keeps it in 32 bits.
  const int64_t bytes = std::clamp<int64_t>(data->GetTextureBytes(), 0, INT32_MAX);
  auto entry = std::make_unique<Entry>(number, name, std::move(data));
  entry->RefCount = 1;
  entry->Size = static_cast<int32_t>(bytes);
  totalSize_ = AddSize(totalSize_, entry->Size);
  TSpdData* result = entry->Object.get();
  entries_.push_back(std::move(entry));
  Trim(Budget);
  return result;
}

TSpdData* SpdBank::Acquire(const std::string& name) {
  static constexpr char kNumbered[] = "<SPD:";
  // A name such as "<SPD:12>" refers to the entry numbered 12 and never loads anything: an unknown
  // number or a missing ">" gives null.
  if (name.compare(0, 5, kNumbered) == 0) {
    const size_t close = name.find('>', 5);
    if (close == std::string::npos) return nullptr;
    const std::string digits = name.substr(5, close - 5);
    const int32_t number = static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
    Entry* entry = FindNumber(number);
    if (entry == nullptr) return nullptr;
    ++entry->RefCount;
    return entry->Object.get();
  }
  for (auto& entry : entries_) {
    if (entry->Name == name) {
      ++entry->RefCount;
      return entry->Object.get();
    }
  }
  // The number is used up even when the load fails, so numbers can have gaps.
  const int32_t number = nextNumber_++;
  return Load(number, name);
}

TSpdData* SpdBank::Register(int32_t number, const std::string& name) {
  // Keeps later automatic numbers clear of this one: registering 7 while the next number is 3
  // makes the next one 8.
  if (number >= nextNumber_) nextNumber_ = number + 1;
  if (Entry* entry = FindNumber(number)) {
    if (entry->Name == name) {
      ++entry->RefCount;
      return entry->Object.get();
    }
    // The requested number wins. If 2 belongs to another name and the next number is 5, the old
    // entry becomes 5 and the new one is loaded as 2; pointers to the old object stay valid.
    entry->Number = nextNumber_++;
  }
  return Load(number, name);
}

void SpdBank::Release(Entry* entry) {
  if (entry != nullptr) DropReference(entries_, entry);
}

// Unlike SurfaceBank::Release, data the bank does not hold is ignored, not deleted.
void SpdBank::ReleaseObject(const TSpdData* data) { Release(FindObject(data)); }

void SpdBank::ReleaseNumber(int32_t number) { Release(FindNumber(number)); }

void SpdBank::Clear() {
  entries_.clear();
  totalSize_ = 0;
  nextNumber_ = 0;
}

void SpdBank::Trim(uint32_t bytes) { TrimEntries(entries_, &totalSize_, bytes); }

namespace {

// The "Enable" / "Name" reference form of the sprite-definition and mask banks.
template <typename Bank, typename Object>
void SerializeNamedRef(TArchive* archive, const char* section_name, Bank& bank, Object** field,
                       const TBankWarning& warning) {
  TArchiveSection section(archive, section_name);
  if (archive->IsStoring()) {
    // An object is saved by the name it was acquired under; its number is not stored, so it may
    // differ after loading.
    auto* entry = bank.FindObject(*field);
    uint8_t enable = entry != nullptr ? 1 : 0;
    archive->SerializeUInt8("Enable", &enable);
    if (entry == nullptr) return;
    std::string name = entry->Name;
    archive->SerializeString("Name", &name);
    return;
  }
  uint8_t enable = 0;
  archive->SerializeUInt8("Enable", &enable);
  *field = nullptr;
  // Only exactly 1 counts as present here, while SurfaceBank accepts any value but 0.
  if (enable != 1) return;
  std::string name;
  archive->SerializeString("Name", &name);
  *field = bank.Acquire(name);
  if (*field == nullptr && warning) warning(WarnImageOpen, name);
}

}  // namespace

void SpdBank::SerializeRef(TArchive* archive, TSpdData** field) {
  SerializeNamedRef(archive, "SpdBank", *this, field, warning_);
}

// ---- AlphaChBank ----------------------------------------------------------------------------

AlphaChBank::Entry* AlphaChBank::FindObject(const TAlphaChannel* mask) {
  if (mask == nullptr) return nullptr;
  for (auto& entry : entries_) {
    if (entry->Object.get() == mask) return entry.get();
  }
  return nullptr;
}

TAlphaChannel* AlphaChBank::Acquire(const std::string& name) {
  for (auto& entry : entries_) {
    if (entry->Name == name) {
      ++entry->RefCount;
      return entry->Object.get();
    }
  }
  std::unique_ptr<TAlphaChannel> mask;
  // A loader that has been set replaces the file locator completely: when it returns null there is
  // no second try.
  if (loader_) {
    mask.reset(loader_(name));
  } else if (auto* manager = dynamic_cast<TResourceManager*>(gFileLocator)) {
    mask.reset(manager->LoadAlphaChannel(name));
  } else {
    mask.reset(LoadAlphaChannelFrom(gFileLocator, name));
  }
  if (!mask) return nullptr;
  const int32_t size = std::max(mask->size, 0);
  auto entry = std::make_unique<Entry>(nextNumber_++, name, std::move(mask));
  entry->RefCount = 1;
  entry->Size = size;
  totalSize_ = AddSize(totalSize_, size);
  TAlphaChannel* result = entry->Object.get();
  entries_.push_back(std::move(entry));
  Trim(Budget);
  return result;
}

void AlphaChBank::Release(TAlphaChannel* mask) {
  if (mask == nullptr) return;
  if (Entry* entry = FindObject(mask)) {
    DropReference(entries_, entry);
    return;
  }
  // As with surfaces, a mask unknown to the bank is owned by the caller and deleted here.
  delete mask;
}

void AlphaChBank::Clear() {
  entries_.clear();
  totalSize_ = 0;
  nextNumber_ = 0;
}

void AlphaChBank::Trim(uint32_t bytes) { TrimEntries(entries_, &totalSize_, bytes); }

void AlphaChBank::SerializeRef(TArchive* archive, TAlphaChannel** field) {
  SerializeNamedRef(archive, "AlphaChBank", *this, field, warning_);
}

// ---- TBankSet -------------------------------------------------------------------------------

TBankSet::TBankSet() : spdRefs_(std::make_unique<TSpdBankRefs>(&spd_)) {
  // The loader keeps this set's address and its surface bank, so the set must stay in place for as
  // long as the sprite bank can load.
  spd_.SetLoader([this](const std::string& name) { return NewBankSpdData(name, &surface_); });
}

TBankSet::~TBankSet() = default;

void TBankSet::ClearAll() {
  script_.Clear();
  surface_.Clear();
  alpha_.Clear();
  spd_.Clear();
}

// The limit applies to each bank separately, so Trim(1000) can leave 1000 bytes in both. Scripts
// and sprite definitions are not trimmed here.
void TBankSet::Trim(uint32_t bytes) {
  surface_.Trim(bytes);
  alpha_.Trim(bytes);
}

void TBankSet::SetWarning(const TBankWarning& warning) {
  surface_.SetWarning(warning);
  spd_.SetWarning(warning);
  alpha_.SetWarning(warning);
}
