/*
 * Serves glyphs built from plain arrays of levels and logs what was asked for. CreateFont and
 * DefaultFont make FakeFont objects that share one State with the source, so a shape set later
 * reaches fonts that already exist. Glyph logs the request, then looks for a set shape and
 * otherwise takes a solid or blank default from a small cache; ToBitmap turns either into the gray
 * or 1-bit form.
 */
#include "platform/headless/glyphs_fake.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace platform {

// Records kept at most, so that a long headless run does not grow without bound.
constexpr size_t kMaxRecords = 100000;

// Held by shared_ptr in the source and in its fonts, so a font can outlive the source with its
// shapes and cache intact.
struct FakeGlyphs::State {
  std::map<int32_t, FakeGlyphShape> shapes;
  std::vector<FontRequest> fonts;
  std::vector<FakeGlyphRequest> glyphs;
  GlyphBitmap last;  // the bitmap handed out by the latest request
  // The look of every code without a shape of its own, by height, blank, double-byte and format:
  // made once for the source, not once per font (a large font's blocks are megabytes, and a
  // frame makes its font again after each reset).
  std::map<std::tuple<int32_t, bool, bool, GlyphFormat>, GlyphBitmap> defaults;
};

namespace {

bool IsDoubleByte(int32_t code) { return code > 0xFF; }

// For height 24 and ascent 18, a double-byte code gets 22 x 22 pixels at origin (1, 17) and a
// single-byte one 10 x 22; the floor of 1 keeps tiny fonts inked.
FakeGlyphShape DefaultShape(int32_t code, int32_t height, int32_t ascent) {
  FakeGlyphShape shape;
  if (code == 0 || code == 0x20 || code == 0x8140) return shape;
  const int32_t cell = IsDoubleByte(code) ? height : height / 2;
  shape.width = std::max(cell - 2, 1);
  shape.height = std::max(height - 2, 1);
  shape.originX = 1;
  shape.originY = ascent - 1;
  shape.levels.assign(static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height), 16);
  return shape;
}

void ToBitmap(const FakeGlyphShape& shape, GlyphFormat format, int32_t cellInc, GlyphBitmap* out) {
  *out = GlyphBitmap{};
  // Set before the ink test, so a blank glyph still has its advance.
  out->cellIncX = cellInc;
  // Too few levels for the stated size count as no ink, which keeps the loop below from reading
  // past the array.
  const bool inked =
      shape.width > 0 && shape.height > 0 &&
      shape.levels.size() >= static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height);
  if (!inked) return;
  out->blackBoxX = shape.width;
  out->blackBoxY = shape.height;
  out->originX = shape.originX;
  out->originY = shape.originY;
  const bool mono = format == GlyphFormat::Mono;
  out->pitch = mono ? GlyphMonoPitch(shape.width) : GlyphGrayPitch(shape.width);
  out->bits.assign(static_cast<size_t>(out->pitch) * static_cast<size_t>(shape.height), 0);
  for (int32_t y = 0; y < shape.height; ++y) {
    uint8_t* row = out->bits.data() + static_cast<size_t>(y) * static_cast<size_t>(out->pitch);
    for (int32_t x = 0; x < shape.width; ++x) {
      uint8_t level =
          std::min<uint8_t>(shape.levels[static_cast<size_t>(y) * static_cast<size_t>(shape.width) +
                                         static_cast<size_t>(x)],
                            16);
      if (!mono) {
        row[x] = level;
      } else if (level >= 8) {
        // The leftmost pixel is the top bit of its byte: x = 10 sets 0x20 in byte 1.
        row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80u >> (x & 7)));
      }
    }
  }
}

class FakeFont final : public GlyphFont {
public:
  FakeFont(std::shared_ptr<FakeGlyphs::State> state, std::string face, int32_t height)
      : state_(std::move(state)), face_(std::move(face)) {
    metrics_.height = height;
    metrics_.ascent = height - height / 4;
  }

  FontMetrics Metrics() const override { return metrics_; }

  // The returned bitmap belongs to the State. One for a set shape lasts until the next such
  // request from any font of the source; a default one stays until the cache is cleared.
  const GlyphBitmap* Glyph(int32_t code, GlyphFormat format, const GlyphMatrix& matrix) override {
    if (state_->glyphs.size() < kMaxRecords) {
      state_->glyphs.push_back(FakeGlyphRequest{code, metrics_.height, format, matrix});
    }
    const int32_t cellInc = IsDoubleByte(code) ? metrics_.height : metrics_.height / 2;
    // Set shapes are looked up first, so the default cache needs no reset when SetShape is called.
    auto found = state_->shapes.find(code);
    if (found != state_->shapes.end()) {
      ToBitmap(found->second, format, cellInc, &state_->last);
      return &state_->last;
    }
    // Every code without a shape of its own looks the same for its height, width and format.
    const bool blank = code == 0 || code == 0x20 || code == 0x8140;
    const auto key = std::make_tuple(metrics_.height, blank, IsDoubleByte(code), format);
    auto& defaults = state_->defaults;
    auto cached = defaults.find(key);
    if (cached == defaults.end()) {
      // Clearing frees default bitmaps handed out earlier, so callers must not keep those pointers
      // across requests.
      if (defaults.size() >= kMaxDefaults) defaults.clear();
      GlyphBitmap bitmap;
      ToBitmap(DefaultShape(code, metrics_.height, metrics_.ascent), format, cellInc, &bitmap);
      cached = defaults.emplace(key, std::move(bitmap)).first;
    }
    return &cached->second;
  }

  std::string FamilyName() const override { return face_; }

private:
  static constexpr size_t kMaxDefaults = 64;

  std::shared_ptr<FakeGlyphs::State> state_;
  std::string face_;
  FontMetrics metrics_;
};

}  // namespace

FakeGlyphs::FakeGlyphs() : state_(std::make_shared<State>()) {}

FakeGlyphs::~FakeGlyphs() = default;

std::unique_ptr<GlyphFont> FakeGlyphs::CreateFont(const FontRequest& request) {
  // Logged before the height is checked, so refused requests appear in the record too.
  if (state_->fonts.size() < kMaxRecords) state_->fonts.push_back(request);
  const int32_t height = GlyphFontPixelHeight(request.height);
  if (height == 0) return nullptr;
  return std::make_unique<FakeFont>(state_, request.face, height);
}

GlyphFont& FakeGlyphs::DefaultFont() {
  if (default_ == nullptr) {
    default_ = std::make_unique<FakeFont>(state_, "default", kDefaultGlyphFontHeight);
  }
  return *default_;
}

void FakeGlyphs::SetShape(int32_t code, const FakeGlyphShape& shape) {
  state_->shapes[code] = shape;
}

const std::vector<FontRequest>& FakeGlyphs::FontRequests() const { return state_->fonts; }

const std::vector<FakeGlyphRequest>& FakeGlyphs::GlyphRequests() const { return state_->glyphs; }

void FakeGlyphs::ClearRecords() {
  state_->fonts.clear();
  state_->glyphs.clear();
}

}  // namespace platform
