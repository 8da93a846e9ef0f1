// FreeType and fontconfig behind the glyph service (see glyphs_freetype.h for the metrics).
#include "platform/glyphs_freetype.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/sjis.h"

namespace platform {

namespace {

// The family that the game's Japanese Windows faces stand for.
constexpr const char* kJapaneseGothic = "IPAGothic";

// Shear of the slanted (italic) form, tan of about 12 degrees in 16.16.
constexpr FT_Fixed kItalicShear = 0x0366A;

// Face names of Japanese Windows fonts, compared after FoldFaceName.
const char16_t* const kWindowsJapaneseFaces[] = {
    u"msゴシック", u"mspゴシック", u"ms明朝",    u"msp明朝",      u"msuigothic", u"msgothic",
    u"mspgothic",  u"msmincho",    u"mspmincho", u"msuiゴシック", u"メイリオ",   u"meiryo",
    u"meiryoui",   u"游ゴシック",  u"yugothic",  u"游明朝",       u"yumincho",
};

// A face name for comparison: full-width ASCII as ASCII, letters in lower case, spaces removed.
std::u16string FoldFaceName(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<char16_t>(c - 0xFF01 + 0x21);
    if (c == u' ' || c == 0x3000) continue;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    out.push_back(c);
  }
  return out;
}

// An opened face with what the metrics need of it.
struct FaceRecord {
  FT_Face face = nullptr;
  int id = 0;
  std::string family;     // UTF-8
  int32_t em = 0;         // units per em
  int32_t fullWidth = 0;  // advance of a full-width character in font units (0: none found)
  int32_t ascender = 0;   // font units, up
  int32_t descender = 0;  // font units, down is negative
};

// Everything a glyph depends on.
struct GlyphKey {
  // The face's id in its FaceRecord, which is unique within one State.
  int face;
  int32_t size26;  // pixel size, 26.6
  int32_t bold26;  // emboldening, 26.6
  bool italic;
  GlyphFormat format;
  GlyphMatrix matrix;
  int32_t code;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  // Mixes the same fields that the defaulted equality compares. A field added to the key belongs
  // here as well, or keys that differ only in it will all collide.
  size_t operator()(const GlyphKey& k) const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
      h ^= v;
      h *= 1099511628211ull;
    };
    mix(static_cast<uint64_t>(k.face));
    mix(static_cast<uint32_t>(k.size26));
    mix(static_cast<uint32_t>(k.bold26));
    mix(k.italic ? 1 : 0);
    mix(k.format == GlyphFormat::Mono ? 1 : 0);
    mix(static_cast<uint32_t>(k.matrix.eM11));
    mix(static_cast<uint32_t>(k.matrix.eM12));
    mix(static_cast<uint32_t>(k.matrix.eM21));
    mix(static_cast<uint32_t>(k.matrix.eM22));
    mix(static_cast<uint32_t>(k.code));
    return static_cast<size_t>(h);
  }
};

// Gray level 0..16 of a FreeType coverage 0..255.
inline uint8_t GrayLevel(uint8_t v) { return static_cast<uint8_t>((v * 16u + 127u) / 255u); }

}  // namespace

// The fonts, faces and glyph cache shared by the source and the fonts it made. Its methods do not
// lock; the callers hold mutex, which also guards the FreeType faces, since loading a glyph
// changes the face.
struct FreeTypeGlyphs::State {
  std::mutex mutex;
  FT_Library library = nullptr;
  bool fontconfigTried = false;
  FcConfig* fontconfig = nullptr;  // our own configuration, so nothing is left behind
  // Resolved faces by folded request name (null: nothing usable), and opened faces by file.
  std::map<std::u16string, FaceRecord*> byName;
  // Entries are not removed before destruction, so the raw FaceRecord pointers in byName,
  // defaultFace and the fonts stay valid as long as the state lives.
  std::map<std::pair<std::string, int>, std::unique_ptr<FaceRecord>> byFile;
  bool defaultResolved = false;
  FaceRecord* defaultFace = nullptr;
  // Bitmaps are held by pointer, so growing the table does not move one that a caller is using.
  std::unordered_map<GlyphKey, std::unique_ptr<GlyphBitmap>, GlyphKeyHash> cache;
  GlyphCacheStats stats;
  // Stays empty; it is the answer of a font that has no face.
  GlyphBitmap noInk;

  State() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  // Faces go before the library, because FT_Done_FreeType destroys the faces still open and their
  // pointers would then dangle.
  ~State() {
    for (auto& entry : byFile) FT_Done_Face(entry.second->face);
    if (library != nullptr) FT_Done_FreeType(library);
    if (fontconfig != nullptr) FcConfigDestroy(fontconfig);
  }

  // Loading the configuration is tried once, and a failure is remembered, so later calls do not
  // repeat the costly scan.
  bool EnsureFontconfig() {
    if (!fontconfigTried) {
      fontconfigTried = true;
      fontconfig = FcInitLoadConfigAndFonts();
    }
    return fontconfig != nullptr;
  }

  // Returns the record of a file and face index, opening it on first use, so several names that
  // lead to the same file share one face. Failures give null and are not recorded here.
  FaceRecord* Open(const std::string& file, int index, const std::string& family) {
    auto key = std::make_pair(file, index);
    auto found = byFile.find(key);
    if (found != byFile.end()) return found->second.get();
    if (library == nullptr) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0) return nullptr;
    // The size calculation divides by and scales with the em, so bitmap-only faces and a zero em
    // are refused.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
      FT_Done_Face(face);
      return nullptr;
    }
    auto record = std::make_unique<FaceRecord>();
    record->face = face;
    // Numbers start at 1 and do not repeat, because byFile only grows.
    record->id = static_cast<int>(byFile.size()) + 1;
    record->family = family;
    record->em = face->units_per_EM;
    record->ascender = face->ascender;
    record->descender = face->descender;
    // The advance of a full-width character, unscaled.
    for (FT_ULong probe : {0x3042ul, 0x3000ul, 0x4E00ul}) {
      // Glyph 0 means that the face lacks the character, and the next probe is tried.
      // FT_LOAD_NO_SCALE gives the advance in font units, the same unit as em.
      FT_UInt glyph = FT_Get_Char_Index(face, probe);
      if (glyph != 0 && FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0) {
        record->fullWidth = static_cast<int32_t>(face->glyph->advance.x);
        break;
      }
    }
    FaceRecord* result = record.get();
    byFile.emplace(key, std::move(record));
    return result;
  }

  // fontconfig's best face with Japanese coverage for the family (null: the language alone).
  // With a family, the match counts only when fontconfig found that very family.
  FaceRecord* Match(const char* family) {
    if (!EnsureFontconfig()) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    if (family != nullptr) {
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    }
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // fontconfig expects both substitutions, the configuration's rules and then the defaults,
    // before FcFontMatch.
    FcConfigSubstitute(fontconfig, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(fontconfig, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return nullptr;

    FaceRecord* record = nullptr;
    FcChar8* file = nullptr;
    FcChar8* firstFamily = nullptr;
    int index = 0;
    FcLangSet* langs = nullptr;
    // Any answer except "different language" passes, so a font listing Japanese with another
    // territory is accepted too.
    bool japanese =
        FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
    bool familyMatches = family == nullptr;
    // A font may list several family names, for instance in different languages, so each is
    // compared until one fits or the list ends. The check is needed because fontconfig offers a
    // substitute for an unknown family.
    for (int i = 0; !familyMatches; ++i) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, i, &name) != FcResultMatch) break;
      familyMatches = EqualsAsciiNoCase(reinterpret_cast<const char*>(name), family);
    }
    FcPatternGetString(match, FC_FAMILY, 0, &firstFamily);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // The strings belong to match, so Open() must copy them before the pattern is destroyed below.
    if (japanese && familyMatches &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      record = Open(reinterpret_cast<const char*>(file), index,
                    firstFamily != nullptr ? reinterpret_cast<const char*>(firstFamily) : "");
    }
    FcPatternDestroy(match);
    return record;
  }

  FaceRecord* DefaultFace() {
    if (!defaultResolved) {
      defaultResolved = true;
      defaultFace = Match(nullptr);
    }
    return defaultFace;
  }

  // Turns a requested face name into a face: a known Windows name becomes kJapaneseGothic, another
  // name is looked up as it stands, and an empty or unmatched one gets the default face. The
  // outcome is remembered under the folded name, even when it is null, so each name is searched
  // once.
  FaceRecord* Resolve(const std::string& sjisFace) {
    std::u16string folded = FoldFaceName(SjisToUtf16String(sjisFace));
    auto found = byName.find(folded);
    if (found != byName.end()) return found->second;
    FaceRecord* record = nullptr;
    if (!folded.empty()) {
      bool windowsJapanese = false;
      for (const char16_t* known : kWindowsJapaneseFaces) windowsJapanese |= folded == known;
      std::string family =
          windowsJapanese ? std::string(kJapaneseGothic) : SjisToUtf8String(sjisFace);
      record = Match(family.c_str());
    }
    if (record == nullptr) record = DefaultFace();
    byName.emplace(folded, record);
    return record;
  }

  // Puts a bitmap into the cache and returns its address through out. The key must not be cached
  // yet, since its size is added to the total without subtracting an older entry.
  void Store(const GlyphKey& key, std::unique_ptr<GlyphBitmap> bitmap, const GlyphBitmap** out) {
    size_t size = bitmap->bits.size() + sizeof(GlyphBitmap);
    // There is no eviction of single glyphs: going over the budget empties the whole cache, which
    // ends the validity of pointers returned earlier. A bitmap larger than the budget is still
    // stored afterwards, alone.
    if (stats.bytes + size > kCacheBudgetBytes) Clear();
    stats.bytes += size;
    *out = bitmap.get();
    cache[key] = std::move(bitmap);
    stats.glyphs = cache.size();
  }

  // Only the byte and glyph counts restart; hits and rasterised go on counting.
  void Clear() {
    cache.clear();
    stats.bytes = 0;
    stats.glyphs = 0;
  }
};

namespace {

using State = FreeTypeGlyphs::State;

// Renders one glyph of the face into a bitmap of the glyph service's form.
std::unique_ptr<GlyphBitmap> Rasterise(FaceRecord& record, const GlyphKey& key) {
  // Each failure below returns this bitmap with empty bits, so the caller gets a glyph without ink
  // rather than null.
  auto bitmap = std::make_unique<GlyphBitmap>();
  FT_Face face = record.face;
  // The face is shared by fonts of different heights, so its size is set for each glyph. At 72 dpi
  // one point is one pixel, which makes size26 a pixel size; the width 0 means the same as the
  // height.
  if (FT_Set_Char_Size(face, 0, key.size26, 72, 72) != 0) return bitmap;

  // FT_Matrix lists xx, xy, yx, yy, so eM21, the share of y in x', comes second and eM12 third.
  FT_Matrix matrix{key.matrix.eM11, key.matrix.eM21, key.matrix.eM12, key.matrix.eM22};
  if (key.italic) {
    // A point 10 pixels above the baseline moves about 2.1 pixels to the right, while points on
    // the baseline stay.
    FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
    FT_Matrix_Multiply(&matrix, &shear);  // shear = matrix * shear: slant first, then the matrix
    matrix = shear;
  }
  FT_Set_Transform(face, &matrix, nullptr);

  const bool mono = key.format == GlyphFormat::Mono;
  // A character the face lacks gives index 0, which loads the face's replacement glyph.
  FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(SjisCharToUtf16(key.code)));
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  bool loaded =
      FT_Load_Glyph(face, index, flags) == 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
  // The transform stays with the face until replaced, so it is taken off again, also when loading
  // failed.
  FT_Set_Transform(face, nullptr, nullptr);
  if (!loaded) return bitmap;

  FT_GlyphSlot slot = face->glyph;
  // Emboldening follows the matrix, so the added thickness is in final pixels and is not scaled by
  // it. It does not change the slot's advance, which is therefore widened by hand.
  if (key.bold26 > 0) FT_Outline_EmboldenXY(&slot->outline, key.bold26, key.bold26);
  FT_Pos advanceX = slot->advance.x + (key.bold26 > 0 ? key.bold26 : 0);
  // Rounds 26.6 to whole pixels: 1000 (15.6 pixels) gives 1032 >> 6 = 16.
  bitmap->cellIncX = static_cast<int32_t>((advanceX + 32) >> 6);
  bitmap->cellIncY = static_cast<int32_t>((slot->advance.y + 32) >> 6);
  // A character without contours (a space) has no ink; the monochrome rasteriser would still
  // give it a one-pixel bitmap.
  if (slot->outline.n_points == 0 ||
      FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
    return bitmap;
  }

  // The rendered bitmap belongs to the glyph slot and is overwritten by the next load, so its rows
  // are copied out.
  const FT_Bitmap& source = slot->bitmap;
  const int32_t w = static_cast<int32_t>(source.width);
  const int32_t h = static_cast<int32_t>(source.rows);
  if (w <= 0 || h <= 0 || source.buffer == nullptr) return bitmap;
  bitmap->blackBoxX = w;
  bitmap->blackBoxY = h;
  bitmap->originX = slot->bitmap_left;
  bitmap->originY = slot->bitmap_top;
  bitmap->pitch = mono ? GlyphMonoPitch(w) : GlyphGrayPitch(w);
  // Zero filling also clears the padding of each row: a gray glyph 10 pixels wide has a pitch of
  // 12, and the last 2 bytes stay 0.
  bitmap->bits.assign(static_cast<size_t>(bitmap->pitch) * static_cast<size_t>(h), 0);
  const int32_t sourcePitch = source.pitch;
  for (int32_t row = 0; row < h; ++row) {
    // A negative pitch means the rows are stored bottom-up.
    const int32_t sourceRow = sourcePitch >= 0 ? row : h - 1 - row;
    const int32_t stride = sourcePitch >= 0 ? sourcePitch : -sourcePitch;
    const uint8_t* in = source.buffer + static_cast<ptrdiff_t>(sourceRow) * stride;
    uint8_t* out = bitmap->bits.data() + static_cast<ptrdiff_t>(row) * bitmap->pitch;
    if (mono) {
      // For a width of 10, 2 bytes are copied and the second is masked with 0xC0, which keeps its
      // top 2 bits.
      std::memcpy(out, in, static_cast<size_t>((w + 7) / 8));
      // Bits past the width stay clear.
      if (w % 8 != 0) out[w / 8] &= static_cast<uint8_t>(0xFF00u >> (w % 8));
    } else {
      // GrayLevel rounds to the nearest level: 7 gives 0, 8 gives 1, 128 gives 8 and 255 gives 16.
      for (int32_t x = 0; x < w; ++x) out[x] = GrayLevel(in[x]);
    }
  }
  return bitmap;
}

// A face at one size, weight and slant. It shares ownership of the state, so the face and the
// cache outlive the source while a font still exists.
class FreeTypeFont final : public GlyphFont {
public:
  FreeTypeFont(std::shared_ptr<State> state, FaceRecord* face, int32_t height, int32_t weight,
               bool italic)
      : state_(std::move(state)), face_(face), italic_(italic) {
    metrics_.height = height;
    // Fallback for a missing face or one with unusable vertical metrics: 21 for a height of 24.
    metrics_.ascent = height * 7 / 8;
    int32_t pixels26 = height * 64;
    if (face_ != nullptr) {
      const int64_t span = static_cast<int64_t>(face_->ascender) - face_->descender;
      if (span > 0 && face_->ascender >= 0) {
        // Splits the cell in the ratio of ascender to descender, rounded to nearest. With height
        // 24, ascender 880 and descender -120 this is (42240 + 1000) / 2000 = 21.
        metrics_.ascent = static_cast<int32_t>(
            (2 * static_cast<int64_t>(height) * face_->ascender + span) / (2 * span));
      }
      // The em that makes the full-width advance the requested height.
      const int32_t fullWidth = face_->fullWidth;
      // An advance outside half to twice the em, including 0 for none found, is ignored and the em
      // itself gets the requested height. Otherwise, with height 24, em 1000 and advance 800, the
      // result is 1920, or 30 pixels, whose full-width advance is 24.
      if (fullWidth >= face_->em / 2 && fullWidth <= face_->em * 2) {
        pixels26 = static_cast<int32_t>(
            (static_cast<int64_t>(height) * 64 * face_->em + fullWidth / 2) / fullWidth);
      }
    }
    // Keeps the size at one pixel or more; a height of 1 with an advance of twice the em would
    // give only half a pixel.
    size26_ = std::max<int32_t>(pixels26, 64);
    if (weight >= 550) {
      // One step is a 24th of the size but at least one pixel: at 48 pixels, weight 700 adds 2
      // pixels and weight 900 adds 4.
      const int32_t step = std::max<int32_t>(64, size26_ / 24);
      bold26_ = weight >= 850 ? 2 * step : step;
    }
  }

  FontMetrics Metrics() const override { return metrics_; }

  const GlyphBitmap* Glyph(int32_t code, GlyphFormat format, const GlyphMatrix& matrix) override {
    // Held through rasterising as well, because fonts of the same source may share the face whose
    // size and transform are being set.
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (face_ == nullptr) return &state_->noInk;
    GlyphKey key{face_->id, size26_, bold26_, italic_, format, matrix, code};
    auto found = state_->cache.find(key);
    if (found != state_->cache.end()) {
      ++state_->stats.hits;
      return found->second.get();
    }
    ++state_->stats.rasterised;
    const GlyphBitmap* result = nullptr;
    state_->Store(key, Rasterise(*face_, key), &result);
    return result;
  }

  std::string FamilyName() const override { return face_ != nullptr ? face_->family : ""; }

private:
  std::shared_ptr<State> state_;
  FaceRecord* face_;  // owned by the state; null when no face could be found
  FontMetrics metrics_;
  int32_t size26_ = 64;
  int32_t bold26_ = 0;
  bool italic_;
};

}  // namespace

FreeTypeGlyphs::FreeTypeGlyphs() : state_(std::make_shared<State>()) {}

FreeTypeGlyphs::~FreeTypeGlyphs() = default;

// Gives null for a height that is out of range or when not even the default face was found. The
// lock covers only Resolve(), since a face record is not changed after it was opened.
std::unique_ptr<GlyphFont> FreeTypeGlyphs::CreateFont(const FontRequest& request) {
  const int32_t height = GlyphFontPixelHeight(request.height);
  if (height == 0) return nullptr;
  FaceRecord* face = nullptr;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    face = state_->Resolve(request.face);
  }
  if (face == nullptr) return nullptr;
  return std::make_unique<FreeTypeFont>(state_, face, height, request.weight, request.italic);
}

// Made on the first call and kept, so later calls return the same font with the same serial
// number.
GlyphFont& FreeTypeGlyphs::DefaultFont() {
  if (default_ == nullptr) {
    default_ = CreateFont(FontRequest{"", kDefaultGlyphFontHeight, 400, false});
    if (default_ == nullptr) {
      // No font at all: a font of the default size that draws nothing.
      default_ =
          std::make_unique<FreeTypeFont>(state_, nullptr, kDefaultGlyphFontHeight, 400, false);
    }
  }
  return *default_;
}

GlyphCacheStats FreeTypeGlyphs::CacheStats() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->stats;
}

// Glyph pointers obtained earlier become invalid; fonts stay usable and rasterise their glyphs
// anew.
void FreeTypeGlyphs::ClearCache() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->Clear();
}

}  // namespace platform
