/*
 * Reads a WSD definition into textures, characters and step programs. Parsing goes in that order
 * because chips refer to textures by index and take their image pointers from the texture list
 * while they are read. Counts from the file are bounded before they size a container, and missing
 * operands read as zero. Clearing runs the other way, characters before textures.
 */
#include "resources/spd_data.h"

#include <algorithm>
#include <cstdio>

#include "base/helpers.h"
#include "base/stream.h"
#include "graphics/argb_image.h"
#include "resources/file_locator.h"
#include "resources/image_cache.h"
#include "resources/image_set.h"
#include "resources/ini_reader.h"

namespace {

std::string Numbered(const char* prefix, int32_t i) { return prefix + std::to_string(i); }

// A count of the file taken within 0 .. the cap and the file's lines.
int32_t Bounded(int32_t count, const TIniReader& ini) {
  // A count of 100000 in a file of 40 lines becomes 40, and -5 becomes 0.
  return std::clamp(count, 0, std::min(TSpdData::kMaxCount, ini.GetLineCount()));
}

int32_t Piece(const std::vector<std::string>& pieces, size_t i) {
  return i < pieces.size() ? IniNumber(pieces[i]) : 0;
}

}  // namespace

// Keywords must match exactly, case included. With no pieces the step is left untouched, while an
// unknown keyword leaves it reset to its defaults.
bool ParseSpdStep(const std::vector<std::string>& pieces, TSpdStep* step) {
  if (pieces.empty()) return false;
  const std::string& keyword = pieces[0];
  const int32_t e1 = Piece(pieces, 1);
  const int32_t e2 = Piece(pieces, 2);
  const int32_t e3 = Piece(pieces, 3);
  *step = TSpdStep{};
  if (keyword == "end") {
    step->op = SpdOpEnd;
  } else if (keyword == "pause") {
    step->op = SpdOpPause;
  } else if (keyword == "time") {
    step->op = SpdOpTime;
    step->a = e1;
    step->b = e2;
  } else if (keyword == "mark") {
    step->op = SpdOpMark;
  } else if (keyword == "until") {
    step->op = SpdOpUntil;
  } else if (keyword == "for") {
    step->op = SpdOpFor;
    step->b = e1;
  } else if (keyword == "next") {
    step->op = SpdOpNext;
  } else if (keyword == "hide") {
    step->op = SpdOpHide;
  } else if (keyword == "show") {
    step->op = SpdOpShow;
  } else if (keyword == "flag") {
    // "flag,3,1" turns flag 3 on; "flag,3" turns it off, since the missing operand reads as 0.
    step->op = e2 != 0 ? SpdOpFlagOn : SpdOpFlagOff;
    step->b = e1;
  } else if (keyword == "blend") {
    step->op = SpdOpBlend;
    // The file gives the alpha first and the frames second: "blend,128,30" stores a = 30 and b =
    // 128.
    step->a = e2;
    step->b = e1;
  } else if (keyword == "zoom") {
    step->op = SpdOpZoom;
    step->a = e3;
    // Zooms are written in thousandths: "zoom,1500,500,20" gives c = 1.5, d = 0.5 and a = 20.
    step->c = static_cast<float>(e1 * 0.001);
    step->d = static_cast<float>(e2 * 0.001);
  } else {
    return false;
  }
  return true;
}

TSpdData::TSpdData() = default;

// A virtual release called from here could not reach a derived class's override, so only the
// containers are emptied.
TSpdData::~TSpdData() { ReleaseAll(); }

TArgbImage* TSpdData::LoadTexture(const std::string& folder, const std::string& name) {
  if (TextureLoader == nullptr || name.empty()) return nullptr;
  TextureLoader->SetDirectory(folder);
  return TextureLoader->LoadByText(name);
}

void TSpdData::ReleaseTexture(TArgbImage*) {}

void TSpdData::ReleaseAll() {
  Characters.clear();
  Animations.clear();
  Textures.clear();
  Name.clear();
}

void TSpdData::Clear() {
  // The characters show the textures: they go first.
  Characters.clear();
  // The release runs once for each entry, not once for each distinct image, which an override has
  // to allow for.
  for (TArgbImage* texture : Textures) {
    if (texture != nullptr) ReleaseTexture(texture);
  }
  ReleaseAll();
}

// An image listed in two entries counts twice, and a negative size counts as zero.
int64_t TSpdData::GetTextureBytes() const {
  int64_t bytes = 0;
  for (const TArgbImage* texture : Textures) {
    if (texture != nullptr) bytes += std::max<int64_t>(texture->ByteSize, 0);
  }
  return bytes;
}

void TSpdData::ReadCharacter(const TIniReader& ini, int32_t* budget, TImageSet& character) const {
  // The budget is shared by all characters: if the first takes 60000 of 65536, a second that asks
  // for 10000 gets 5536.
  const int32_t chips = std::min(Bounded(ini.GetInt("numChip", 0), ini), *budget);
  *budget -= chips;
  character.Members.resize(static_cast<size_t>(chips));
  std::vector<std::string> values;
  for (int32_t j = 0; j < chips; ++j) {
    // The members were sized beforehand, so the chips from a short line onwards stay in the set in
    // their default state.
    if (ini.GetList(Numbered("Chip", j), &values) < 7) break;
    TNamedSprite& chip = character.Members[static_cast<size_t>(j)];
    const int32_t texture = IniNumber(values[0]);
    // A chip with a bad index or a texture that did not load gets no image but keeps its position
    // and source rectangle.
    if (texture >= 0 && texture < static_cast<int32_t>(Textures.size()) &&
        Textures[static_cast<size_t>(texture)] != nullptr) {
      chip.SetImage(Textures[static_cast<size_t>(texture)]);
    }
    chip.SetPos(IniNumber(values[1]), IniNumber(values[2]));
    // The file gives width and height, the rectangle wants right and bottom edges: sx 10 and w 32
    // end at 42. The sum is made in 64 bits so that large values saturate instead of overflowing.
    const int64_t sx = IniNumber(values[3]);
    const int64_t sy = IniNumber(values[4]);
    chip.SetSrcRect(TRect{static_cast<int32_t>(sx), static_cast<int32_t>(sy),
                          SaturateToInt32(sx + IniNumber(values[5])),
                          SaturateToInt32(sy + IniNumber(values[6]))});
  }
}

void TSpdData::ReadAnimation(TIniReader& ini, int32_t, std::vector<TSpdStep>& steps) const {
  ini.GetString("comment", "");
  std::vector<std::string> pieces;
  for (int32_t i = 0; i < kMaxCount; ++i) {
    const std::string key = Numbered("Step", i);
    // A gap ends the program: with Step0, Step1 and Step3 only the first two are read.
    if (!ini.HasKey(key)) break;
    ini.GetList(key, &pieces);
    TSpdStep step;
    // A step with an unknown keyword is dropped, so later steps move down and their index can be
    // lower than their number in the file.
    if (ParseSpdStep(pieces, &step)) steps.push_back(step);
  }
}

// Expects an empty object: textures and characters are appended to those already held, and chip
// indices count from the first texture in the list.
bool TSpdData::Parse(TStream& stream, const std::string& folder) {
  TIniReader ini;
  ini.ReadAll(stream);
  ini.SelectSection("FileInfo");
  if (ini.GetString("kind", "") != "WSD") return false;
  const int32_t textures = Bounded(ini.GetInt("numTexture", 0), ini);
  const int32_t characters = Bounded(ini.GetInt("numCharactor", 0), ini);
  const int32_t animations = Bounded(ini.GetInt("numAnimation", 0), ini);

  ini.SelectSection("Texture");
  Textures.reserve(static_cast<size_t>(textures));
  for (int32_t i = 0; i < textures; ++i) {
    // A failed load is still pushed as null, which keeps the list positions equal to the file's
    // texture numbers.
    Textures.push_back(LoadTexture(folder, ini.GetString(Numbered("File", i), "")));
  }
  Characters.reserve(static_cast<size_t>(characters));
  // The chips of all characters together stay within the cap as well.
  int32_t budget = kMaxCount;
  for (int32_t i = 0; i < characters; ++i) {
    ini.SelectSection(Numbered("Charactor_", i));
    auto character = std::make_unique<TImageSet>();
    ReadCharacter(ini, &budget, *character);
    Characters.push_back(std::move(character));
  }
  Animations.resize(static_cast<size_t>(animations));
  for (int32_t i = 0; i < animations; ++i) {
    ini.SelectSection(Numbered("Animation_", i));
    ReadAnimation(ini, i, Animations[static_cast<size_t>(i)]);
  }
  return true;
}

bool TSpdData::LoadFile(const std::string& name) {
  // The name is stored before anything can fail, so it stays set after an unsuccessful load.
  Name = name;
  if (gFileLocator == nullptr) return false;
  std::unique_ptr<TStream> stream(gFileLocator->OpenStream(name));
  if (!stream) return false;
  return Parse(*stream, "");
}

bool TSpdData::LoadWith(const std::string& name, TImageCache* cache) {
  // The loader has to be in place first, because parsing loads the textures through it; it stays
  // set afterwards.
  TextureLoader = cache;
  return LoadFile(name);
}
