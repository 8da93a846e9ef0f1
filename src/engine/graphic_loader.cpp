/*
 * Parses a graphic's name and options, then tries to make a display object of the kind its
 * extension suggests, falling back to every kind in turn. Parse leaves its results in the loader's
 * own members, and the creation methods read them from there, so a Parse must come before any of
 * them. The image and definition data come from the hub's banks, and names that load are reported
 * to the core when there is one.
 */
#include "engine/graphic_loader.h"
#include "resources/spd_sprite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include "base/sjis.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/resource_banks.h"
#include "engine/thread_host.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/sprite.h"

namespace {

// strtol (base 0) over text[begin, end), clamped to the int32 range; an empty text reads 0.
int32_t NumberIn(const std::string& text, size_t begin, size_t end) {
  // The copy ends the text at the option's end for strtol, which stops at the first character that
  // is no digit: "0x1F" gives 31, "010" gives 8 and "12ab" gives 12.
  const std::string digits = text.substr(begin, end - begin);
  errno = 0;
  const long value = std::strtol(digits.c_str(), nullptr, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

enum class Kind { Image, Anim, Spd };

struct Extension {
  const char* text;
  size_t length;
  Kind kind;
};

// Only the first length characters are compared, ignoring case, so "BMP" and "bmpx" both match the
// first entry. A new entry's length must equal that of its text.
constexpr Extension kExtensions[] = {
    {"bmp", 3, Kind::Image}, {"argb", 4, Kind::Image}, {"jpg", 3, Kind::Image},
    {"as", 2, Kind::Anim},   {"spd", 3, Kind::Spd},    {"wsd", 3, Kind::Spd},
};

}  // namespace

bool TGraphicLoader::Parse(const std::string& text) {
  // The loader is reused and ParseOption writes only the options present, so without this a number
  // from the previous name would carry over.
  TextureNo = -1;
  CharacterNo = -1;
  AnimationNo = -1;
  if (!TImageReference::Parse(text)) {
    hub_.ScriptWarning(WarnImageSpec, text);
    return false;
  }
  return true;
}

size_t TGraphicLoader::ParseOption(size_t position) {
  if (position >= Options.size()) return std::string::npos;
  int32_t* target = nullptr;
  switch (Options[position]) {
    case 'A':
      target = &AnimationNo;
      break;
    case 'C':
      target = &CharacterNo;
      break;
    case 'T':
      target = &TextureNo;
      break;
    default:
      return TImageReference::ParseOption(position);
  }
  // For "A3;C0x10" at position 0 the end is 2 and AnimationNo becomes 3; at position 3 the end is
  // 8 and CharacterNo becomes 16. A bare "A" reads as 0, which counts as given.
  size_t end = Options.find(';', position + 1);
  if (end == std::string::npos) end = Options.size();
  *target = NumberIn(Options, position + 1, end);
  return end;
}

TArgbImage* TGraphicLoader::OpenImage(const std::string& name, const TTransparency& transparency) {
  SurfaceBank* bank = hub_.GetSurfaceBank();
  return bank != nullptr ? bank->Acquire(name, transparency) : nullptr;
}

void TGraphicLoader::MarkShown() {
  if (gCore* core = hub_.GetCore()) core->MarkImgDispName(Name + Options);
}

std::unique_ptr<TDisplayObject> TGraphicLoader::CreateImageSprite() {
  auto sprite = std::make_unique<SprObjEx>();
  if (!ApplyTo(sprite.get())) return nullptr;
  MarkShown();
  return sprite;
}

std::unique_ptr<TDisplayObject> TGraphicLoader::CreateAnimSprite() {
  auto sprite = std::make_unique<AnisObjEx>();
  if (!sprite->LoadScript(Name)) return nullptr;
  MarkShown();
  sprite->Restart();
  return sprite;
}

std::unique_ptr<TDisplayObject> TGraphicLoader::CreateSpdSprite() {
  SpdBank* bank = hub_.GetSpdBank();
  if (bank == nullptr) return nullptr;
  TSpdData* data = bank->Acquire(Name);
  if (data == nullptr) return nullptr;
  if (SpdBank::Entry* entry = bank->FindObject(data)) {
    // Records the name under which the bank holds the definition, not the one asked for.
    if (gCore* core = hub_.GetCore()) core->MarkImgDispName(entry->Name + Options);
  }
  return MakeSpdSprite(data);
}

std::unique_ptr<TDisplayObject> TGraphicLoader::MakeSpdSprite(TSpdData* data) {
  auto sprite = std::make_unique<SpdObjEx>(data);
  // The order of these tests decides, not the order in the text: "C5;A2" selects sequence 2 and
  // ignores the character. A negative number counts as not given.
  if (AnimationNo >= 0) {
    sprite->SetSeqNo(AnimationNo);
  } else if (CharacterNo >= 0) {
    sprite->SetCombiNo(CharacterNo);
  } else if (TextureNo >= 0) {
    sprite->SetTextureNo(TextureNo);
  } else {
    sprite->Select(0);
  }
  sprite->Restart();
  return sprite;
}

std::unique_ptr<TDisplayObject> TGraphicLoader::CreateGraphic(const std::string& text) {
  if (!Parse(text)) return nullptr;
  auto create = [this](Kind kind) {
    switch (kind) {
      case Kind::Image:
        return CreateImageSprite();
      case Kind::Anim:
        return CreateAnimSprite();
      case Kind::Spd:
        return CreateSpdSprite();
    }
    // Spelled out as a type because a lambda's return statements must all deduce the same one; a
    // plain nullptr would not compile.
    return std::unique_ptr<TDisplayObject>();
  };
  const int dot = FindLastSjisChar(Name.c_str(), '.');
  if (dot >= 0) {
    const char* extension = Name.c_str() + dot + 1;
    for (const Extension& known : kExtensions) {
      if (strncasecmp(extension, known.text, known.length) != 0) continue;
      // A known extension is only a first guess: when its kind fails to load, the search goes on
      // below and tries every kind.
      if (auto object = create(known.kind)) return object;
    }
  }
  if (Name.compare(0, 5, "<SPD:") == 0) {
    if (auto object = CreateSpdSprite()) return object;
  }
  for (Kind kind : {Kind::Image, Kind::Anim, Kind::Spd}) {
    if (auto object = create(kind)) return object;
  }
  return nullptr;
}

bool TGraphicLoader::ReloadSurface(const std::string& text) {
  if (!Parse(text)) return false;
  SurfaceBank* bank = hub_.GetSurfaceBank();
  return bank != nullptr && bank->Preload(Name, Transparency);
}
