// A picture in memory (0xAARRGGBB, straight alpha) and the few drawing operations the sample
// game's painters need: fills, gradients, shapes with soft edges, and text through FreeType.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samplegame {

struct Canvas {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  Canvas() = default;
  Canvas(int32_t w, int32_t h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
  uint32_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * width + x]; }
};

// colour over the pixel at coverage 0..1 ("source over", alpha kept straight).
void Blend(Canvas& c, int32_t x, int32_t y, uint32_t colour, float coverage = 1.0f);
uint32_t Mix(uint32_t a, uint32_t b, float t);  // every channel a + (b - a) * t
uint32_t Lighter(uint32_t colour, float amount);  // towards white
uint32_t Darker(uint32_t colour, float amount);   // towards black

void Fill(Canvas& c, uint32_t colour);
void VerticalGradient(Canvas& c, int32_t y0, int32_t y1, uint32_t top, uint32_t bottom);
void FillRect(Canvas& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
// A rectangle with rounded corners of radius r, anti-aliased.
void FillRoundRect(Canvas& c, float x, float y, float w, float h, float r, uint32_t colour);
void FillEllipse(Canvas& c, float cx, float cy, float rx, float ry, uint32_t colour);
// A thick line with round ends.
void Line(Canvas& c, float x0, float y0, float x1, float y1, float thickness, uint32_t colour);
// A polygon (even-odd), anti-aliased by 4 x 4 samples.
void FillPolygon(Canvas& c, const std::vector<float>& xy, uint32_t colour);

// Text through FreeType in the IPAGothic face (found through fontconfig). x is the left edge, or
// the centre when `centred`; y is the baseline. False when no face can be loaded (the picture
// then stays without its text).
bool DrawText(Canvas& c, const std::string& utf8, float x, float y, int32_t pixelSize,
              uint32_t colour, bool centred = false);
// The advance of the text in pixels.
int32_t TextWidth(const std::string& utf8, int32_t pixelSize);

// A small deterministic random generator for the painters.
struct Random {
  uint32_t state;
  explicit Random(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  float Unit() { return static_cast<float>(Next() % 100000) / 100000.0f; }
};

}  // namespace samplegame
