/*
 * Paints one picture from one item. Paint checks the size, replaces the caller's canvas with a
 * transparent one, and branches on the item's kind to Scene, Character, Plate or direct drawing;
 * captions go on top at the end. Shapes are laid from back to front, so the order of the drawing
 * calls decides what stays visible. The random details of a scene come from one generator seeded
 * by the item, so adding or moving a draw changes the details after it.
 */
#include "samplegame/painters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace samplegame {

namespace {

constexpr float kPi = 3.14159265f;

void Stars(Canvas& c, Random& rnd, int32_t count, int32_t maxY) {
  for (int32_t i = 0; i < count; ++i) {
    // Centres fall above maxY, and the radii lie between 0.8 and 1.8 pixels.
    const float x = rnd.Unit() * c.width, y = rnd.Unit() * maxY;
    FillEllipse(c, x, y, 0.8f + rnd.Unit(), 0.8f + rnd.Unit(), 0xFFFFFFE0u);
  }
}

// The lighthouse of the story on its cape.
void Lighthouse(Canvas& c, float x, float base, float height, bool lit) {
  // Base is the y of the foot and the tower rises towards smaller y. The widths follow the height:
  // 200 gives 32 at the foot and 20 at the top.
  const float w0 = height * 0.16f, w1 = height * 0.10f;
  FillPolygon(c, {x - w0 / 2, base, x + w0 / 2, base, x + w1 / 2, base - height, x - w1 / 2, base - height},
              0xFFF4F0E8u);
  // Bands 1 and 3 of five equal parts are red, which leaves the foot, the middle and the top pale.
  for (int32_t band = 1; band < 4; band += 2) {
    const float t0 = band / 5.0f, t1 = (band + 1) / 5.0f;
    // Half the tower's width at height fraction t, so the bands follow the taper: for height 200,
    // t = 0.2 gives (32 - 2.4) / 2 = 14.8.
    auto half = [&](float t) { return (w0 + (w1 - w0) * t) / 2; };
    FillPolygon(c, {x - half(t0), base - height * t0, x + half(t0), base - height * t0,
                    x + half(t1), base - height * t1, x - half(t1), base - height * t1},
                0xFFC8403Cu);
  }
  // The platform, lamp room and roof have fixed heights of 6, 20 and 18 pixels, stacked above the
  // tower whatever its size.
  FillRect(c, int32_t(x - w1 / 2 - 4), int32_t(base - height - 6), int32_t(w1 + 8), 6, 0xFF303840u);
  FillRect(c, int32_t(x - w1 / 3), int32_t(base - height - 26), int32_t(w1 * 2 / 3), 20,
           lit ? 0xFFFFF0A0u : 0xFF6A7880u);
  FillPolygon(c, {x - w1 / 2, base - height - 26, x + w1 / 2, base - height - 26, x, base - height - 44},
              0xFF303840u);
  if (lit) {
    // The beam widens from the lamp to the left edge of the canvas. It is translucent and drawn
    // late, so sky and sea show through.
    FillPolygon(c, {x, base - height - 16, 0, base - height - 80, 0, base - height + 30}, 0x50FFF4C0u);
    FillEllipse(c, x, base - height - 16, 26, 26, 0x40FFF8D0u);
  }
}

void Waves(Canvas& c, int32_t horizon, uint32_t colour, Random& rnd) {
  for (int32_t i = 0; i < 60; ++i) {
    const float y = horizon + 8 + rnd.Unit() * (c.height - horizon);
    // Waves lengthen towards the viewer. With height 480 and horizon 278, a wave at y = 478 is 20
    // to 95 pixels long; near the horizon it stays close to 20. The thickness grows in the same
    // way.
    const float x = rnd.Unit() * c.width, len = 20 + rnd.Unit() * 60 * (y - horizon) / c.height * 3;
    Line(c, x, y, x + len, y, 1.5f + (y - horizon) / 120.0f, colour);
  }
}

// A background scene.
void Scene(Canvas& c, const std::string& style, uint32_t seed) {
  Random rnd(seed + 1);
  const int32_t horizon = c.height * 58 / 100;
  if (style == "sea" || style == "dawn" || style == "sunset" || style == "night") {
    // These are the colours of "sea"; the other three styles replace all four.
    uint32_t skyTop = 0xFF5A9BD8u, skyBottom = 0xFFBFE0F4u, seaTop = 0xFF2F6FA8u, seaBottom = 0xFF153A60u;
    if (style == "dawn") skyTop = 0xFF3C4C8Cu, skyBottom = 0xFFF6C69Au, seaTop = 0xFF5A6A98u, seaBottom = 0xFF202848u;
    if (style == "sunset") skyTop = 0xFF6A3C78u, skyBottom = 0xFFF59A50u, seaTop = 0xFF8A4A50u, seaBottom = 0xFF2A1830u;
    if (style == "night") skyTop = 0xFF060A20u, skyBottom = 0xFF1E2A58u, seaTop = 0xFF101C3Cu, seaBottom = 0xFF04060Cu;
    VerticalGradient(c, 0, horizon, skyTop, skyBottom);
    VerticalGradient(c, horizon, c.height, seaTop, seaBottom);
    if (style == "night") {
      Stars(c, rnd, 160, horizon);
      FillEllipse(c, c.width * 0.78f, c.height * 0.16f, 30, 30, 0xFFF8F4D8u);
    } else {
      const float sx = style == "sea" ? c.width * 0.2f : c.width * 0.5f;
      // At dawn and sunset the sun stands 10 pixels above the horizon with a radius of 38. It is
      // painted after the water, so its lower part lies over the sea.
      const float sy = style == "sea" ? c.height * 0.14f : horizon - 10.0f;
      FillEllipse(c, sx, sy, 70, 70, 0x30FFFFFFu);
      FillEllipse(c, sx, sy, 38, 38, style == "sea" ? 0xFFFFFBE8u : 0xFFFFE2A0u);
      for (int32_t i = 0; i < 5; ++i) {
        const float cx = rnd.Unit() * c.width, cy = rnd.Unit() * horizon * 0.6f;
        for (int32_t k = 0; k < 4; ++k) {
          // The four puffs are 34 pixels apart with a horizontal radius of 46, so they overlap,
          // and their half transparency adds up to a denser middle.
          FillEllipse(c, cx + k * 34 - 50, cy + (k % 2) * 6, 46, 18, 0x80FFFFFFu);
        }
      }
    }
    // The waves come before the cape, so the land hides those that would cross it.
    Waves(c, horizon, style == "night" ? 0x40A0B8F0u : 0x60FFFFFFu, rnd);
    // The cape and the lighthouse.
    FillPolygon(c, {c.width * 0.62f, float(horizon) + 2, c.width * 0.74f, horizon - 40.0f,
                    float(c.width), horizon - 60.0f, float(c.width), float(horizon) + 30},
                style == "night" ? 0xFF101818u : 0xFF3E5A3Au);
    // The foot at horizon - 50 meets the slope of the cape, which climbs from 40 to 60 pixels
    // above the horizon and is about 49 high at this x.
    Lighthouse(c, c.width * 0.86f, horizon - 50.0f, c.height * 0.34f, style == "night" || style == "dawn");
  } else if (style == "room") {
    VerticalGradient(c, 0, c.height * 70 / 100, 0xFFEADCC4u, 0xFFD8C4A4u);
    VerticalGradient(c, c.height * 70 / 100, c.height, 0xFF9A7450u, 0xFF6A4C30u);
    // Floor boards: each line ends 60 pixels further left at the bottom than where it starts.
    for (int32_t x = 0; x < c.width; x += 80) Line(c, float(x), c.height * 0.7f, x - 60.0f, float(c.height), 2, 0x40302010u);
    // A window onto the sea.
    const float wx = c.width * 0.18f, wy = c.height * 0.12f, ww = c.width * 0.36f, wh = c.height * 0.38f;
    // The frame is a full rectangle 10 pixels larger on each side; the view then covers its
    // middle.
    FillRect(c, int32_t(wx - 10), int32_t(wy - 10), int32_t(ww + 20), int32_t(wh + 20), 0xFF7A5A3Au);
    // Scene sizes itself by its canvas, so a canvas as large as the window gives a complete small
    // sea instead of a cut-out of a large one.
    Canvas view{int32_t(ww), int32_t(wh)};
    // The recursion ends after one level, as "sea" draws no window. The inner call has its own
    // generator, so the numbers for the books below don't depend on it.
    Scene(view, "sea", seed);
    for (int32_t y = 0; y < view.height; ++y) {
      for (int32_t x = 0; x < view.width; ++x) Blend(c, int32_t(wx) + x, int32_t(wy) + y, view.At(x, y));
    }
    // The crossbars come after the view, or it would cover them.
    Line(c, wx + ww / 2, wy, wx + ww / 2, wy + wh, 6, 0xFF7A5A3Au);
    Line(c, wx, wy + wh / 2, wx + ww, wy + wh / 2, 6, 0xFF7A5A3Au);
    // A shelf and a lamp.
    FillRect(c, int32_t(c.width * 0.66f), int32_t(c.height * 0.2f), int32_t(c.width * 0.22f), int32_t(c.height * 0.5f), 0xFF8A6440u);
    for (int32_t s = 0; s < 4; ++s) {
      const int32_t y = int32_t(c.height * (0.26f + s * 0.11f));
      FillRect(c, int32_t(c.width * 0.67f), y, int32_t(c.width * 0.2f), 4, 0xFF5A3C24u);
      for (int32_t b = 0; b < 7; ++b) {
        FillRect(c, int32_t(c.width * 0.68f) + b * 18, y - 34 + int32_t(rnd.Unit() * 8), 14, 34 - int32_t(rnd.Unit() * 8),
                 Mix(0xFF406080u, 0xFFB04A3Au, rnd.Unit()));
      }
    }
  } else if (style == "town") {
    VerticalGradient(c, 0, c.height, 0xFFF0B070u, 0xFF8A5A7Au);
    // Layers go from far to near, each darker and on average taller, with base heights of 20, 35
    // and 50 percent of the canvas before the random part.
    for (int32_t layer = 0; layer < 3; ++layer) {
      const uint32_t colour = Mix(0xFF9A7A9Au, 0xFF302438u, layer / 2.0f);
      // Starting left of the canvas lets a building be cut by the edge. Steps are 40 to 100 pixels
      // and widths 50 to 120, so houses may overlap or leave gaps.
      for (float x = -20; x < c.width; x += 40 + rnd.Unit() * 60) {
        const float w = 50 + rnd.Unit() * 70, h = c.height * (0.2f + 0.15f * layer + rnd.Unit() * 0.2f);
        FillRect(c, int32_t(x), int32_t(c.height - h), int32_t(w), int32_t(h), colour);
        if (layer == 2) {
          for (float wy = c.height - h + 12; wy < c.height - 20; wy += 22) {
            for (float wx = x + 8; wx < x + w - 12; wx += 18) {
              // A number is drawn for each window place, lit or not; about 40 percent are lit.
              if (rnd.Unit() < 0.4f) FillRect(c, int32_t(wx), int32_t(wy), 8, 10, 0xFFFFD890u);
            }
          }
        }
      }
    }
  } else if (style == "white" || style == "black") {
    Fill(c, style == "white" ? 0xFFFFFFFFu : 0xFF000000u);
  } else {
    // "plain": a soft gradient with circles of light.
    VerticalGradient(c, 0, c.height, 0xFF28344Cu, 0xFF5A6E8Cu);
    // This branch also serves style names not listed above. The circles are faint, so light builds
    // up where they overlap.
    for (int32_t i = 0; i < 24; ++i) {
      FillEllipse(c, rnd.Unit() * c.width, rnd.Unit() * c.height, 10 + rnd.Unit() * 50, 10 + rnd.Unit() * 50,
                  0x18FFFFFFu);
    }
  }
}

// A character sprite: a figure from the waist up, with an expression.
void Character(Canvas& c, uint32_t hair, uint32_t dress, const std::string& expression, bool longHair) {
  // The figure scales with the canvas: the head's radius is a fifth of the width and its centre
  // lies at 28 percent of the height. Eyes, cheeks and mouth mostly keep fixed pixel sizes.
  const float cx = c.width / 2.0f, headY = c.height * 0.28f, headR = c.width * 0.2f;
  const uint32_t skin = 0xFFFBE2CCu, line = 0xFF4A3030u;
  // Long hair goes first, so that the body and face cover its middle.
  if (longHair) FillRoundRect(c, cx - headR * 1.15f, headY - headR, headR * 2.3f, headR * 3.4f, headR, hair);
  // Body and arms.
  FillPolygon(c, {cx - headR * 0.45f, headY + headR * 0.8f, cx + headR * 0.45f, headY + headR * 0.8f,
                  cx + headR * 1.7f, float(c.height), cx - headR * 1.7f, float(c.height)},
              dress);
  FillRoundRect(c, cx - headR * 0.3f, headY + headR * 0.6f, headR * 0.6f, headR * 0.6f, 6, skin);
  FillPolygon(c, {cx - headR * 0.45f, headY + headR * 1.1f, cx, headY + headR * 1.7f, cx + headR * 0.45f, headY + headR * 1.1f},
              0xFFFFFFFFu);
  FillEllipse(c, cx, headY + headR * 1.7f, headR * 0.18f, headR * 0.18f, Lighter(dress, 0.5f));
  // Head.
  FillEllipse(c, cx, headY, headR, headR * 1.08f, skin);
  // The hair on top and the two side locks follow the face, since they must overlap the forehead.
  FillEllipse(c, cx, headY - headR * 0.55f, headR * 1.08f, headR * 0.6f, hair);
  FillPolygon(c, {cx - headR * 1.05f, headY - headR * 0.4f, cx - headR * 0.2f, headY - headR * 0.5f,
                  cx - headR * 0.9f, headY + headR * 0.3f},
              hair);
  FillPolygon(c, {cx + headR * 1.05f, headY - headR * 0.4f, cx + headR * 0.1f, headY - headR * 0.5f,
                  cx + headR * 0.9f, headY + headR * 0.3f},
              hair);
  // Eyes.
  const float ey = headY + headR * 0.1f, ex = headR * 0.38f;
  // side is -1 for the left eye and 1 for the right; multiplying offsets by it mirrors the brows.
  for (int side = -1; side <= 1; side += 2) {
    const float x = cx + side * ex;
    if (expression == "smile") {
      Line(c, x - 9, ey + 2, x, ey - 5, 3, line);
      Line(c, x, ey - 5, x + 9, ey + 2, 3, line);
    } else if (expression == "sad") {
      FillEllipse(c, x, ey + 2, 7, 8, line);
      // The inner end of the brow is 5 pixels higher than the outer one, as y grows downwards.
      Line(c, x - 12 * side, ey - 16, x + 6 * side, ey - 11, 3, line);
    } else if (expression == "angry") {
      FillEllipse(c, x, ey + 2, 7, 9, line);
      Line(c, x - 12 * side, ey - 18, x + 8 * side, ey - 9, 4, line);
    } else if (expression == "surprised") {
      FillEllipse(c, x, ey, 9, 11, 0xFFFFFFFFu);
      FillEllipse(c, x, ey, 5, 6, line);
    } else {
      // Taken for "normal", for an empty expression and for unknown names; the mouth below falls
      // back in the same way.
      FillEllipse(c, x, ey, 7, 10, line);
      FillEllipse(c, x + 2, ey - 4, 2.5f, 3, 0xFFFFFFFFu);
    }
  }
  // Cheeks and mouth.
  FillEllipse(c, cx - ex * 1.2f, ey + headR * 0.3f, 9, 5, 0x50FF8080u);
  FillEllipse(c, cx + ex * 1.2f, ey + headR * 0.3f, 9, 5, 0x50FF8080u);
  const float my = headY + headR * 0.58f;
  if (expression == "smile") {
    FillPolygon(c, {cx - 12, my - 3, cx + 12, my - 3, cx, my + 8}, 0xFFB04040u);
  } else if (expression == "sad") {
    Line(c, cx - 8, my + 3, cx, my - 1, 2.5f, line);
    Line(c, cx, my - 1, cx + 8, my + 3, 2.5f, line);
  } else if (expression == "surprised") {
    FillEllipse(c, cx, my + 2, 6, 8, 0xFFB04040u);
  } else if (expression == "angry") {
    Line(c, cx - 9, my + 2, cx + 9, my + 2, 3, line);
  } else {
    Line(c, cx - 7, my, cx + 7, my, 2.5f, line);
  }
}

// A button, a tab or a card: a rounded plate with its label; lit plates are brighter with a glow.
void Plate(Canvas& c, uint32_t colour, bool lit, const std::string& label, int32_t size, uint32_t ink, float radius) {
  const uint32_t base = lit ? Lighter(colour, 0.35f) : colour;
  // The glow fills the whole canvas, and the plate above it is inset by 2, so a bright rim
  // remains.
  if (lit) FillRoundRect(c, 0, 0, float(c.width), float(c.height), radius + 2, Lighter(colour, 0.8f));
  FillRoundRect(c, 2, 2, c.width - 4.0f, c.height - 4.0f, radius, Darker(base, 0.25f));
  // One pixel shorter than an even inset, so the darker plate shows 1 pixel at the top and sides
  // but 2 at the bottom, which gives the plate some thickness.
  FillRoundRect(c, 3, 3, c.width - 6.0f, c.height - 7.0f, radius - 1, base);
  FillRoundRect(c, 5, 4, c.width - 10.0f, c.height * 0.4f, radius - 2, 0x30FFFFFFu);
  if (!label.empty()) {
    // Without a given size the text takes 55 percent of the height, kept within 10..28: a plate 40
    // high gets 22, one 100 high gets 28.
    if (size <= 0) size = std::max(10, std::min(c.height * 55 / 100, 28));
    // The baseline lies 0.38 of the text size below the middle, which puts the letters roughly at
    // the centre. A lit plate ignores ink and writes in white.
    DrawText(c, label, c.width / 2.0f, c.height / 2.0f + size * 0.38f, size, lit ? 0xFFFFFFFFu : ink, true);
  }
}

}  // namespace

bool Paint(const Item& item, Canvas* canvas, std::string* error) {
  const int32_t w = item.Int("w", 0), h = item.Int("h", 0);
  // A refusal here leaves the caller's canvas untouched; the errors further down come after it has
  // been replaced.
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
    *error = item.name + ": the size w, h must lie in 1..4096";
    return false;
  }
  Canvas& c = *canvas;
  // Pixels start fully transparent, so kinds that paint no background keep a see-through ground.
  c = Canvas(w, h);
  const std::string style = item.Get("style", "plain");
  const bool lit = item.Int("lit", 0) != 0;
  const std::string label = item.Get("label");
  const int32_t size = item.Int("size", 0);
  const uint32_t colour = item.Colour("colour", 0xFF3A5A8Au);
  const uint32_t ink = item.Colour("ink", 0xFFF4F4F4u);
  // The default is the line number, so items expanded from one line share their random details
  // unless seed uses a range value such as $1.
  const uint32_t seed = static_cast<uint32_t>(item.Int("seed", item.line));

  if (item.kind == "scene") {
    Scene(c, style, seed);
    if (!label.empty()) {
      const float ly = float(item.Int("labely", h * 45 / 100));
      // The shadow is drawn first, 2 pixels right and down, so the label covers most of it.
      DrawText(c, label, w / 2.0f + 2, ly + 2, size > 0 ? size : 48, 0x80000000u, true);
      DrawText(c, label, w / 2.0f, ly, size > 0 ? size : 48, ink, true);
    }
  } else if (item.kind == "thumb") {
    // A small scene in a frame, for the slots, the gallery and the replay pages.
    Canvas view(w, h);
    Scene(view, style, seed);
    c = view;
    if (!item.Get("char").empty()) {
      // Character measures from its canvas, so the figure gets one of its own, 60 percent as wide
      // as the picture is high.
      Canvas figure(h * 6 / 10, h);
      Character(figure, item.Colour("hair", 0xFF5A3A28u), item.Colour("dress", 0xFF5A7AC8u), item.Get("expr"), true);
      for (int32_t y = 0; y < figure.height; ++y) {
        // The figure is centred and moved down by a sixth of the height; Blend drops the rows that
        // fall below the picture.
        for (int32_t x = 0; x < figure.width; ++x) Blend(c, (w - figure.width) / 2 + x, h / 6 + y, figure.At(x, y));
      }
    }
    if (!label.empty()) {
      FillRect(c, 0, h - (size > 0 ? size : 14) - 8, w, (size > 0 ? size : 14) + 8, 0xA0000000u);
      DrawText(c, label, w / 2.0f, h - 6.0f, size > 0 ? size : 14, 0xFFFFFFFFu, true);
    }
    const uint32_t frame = lit ? 0xFFFFE070u : 0xFFE8E8E8u;
    // Each pass draws a ring one pixel wide, inset by k: four rings when lit, otherwise two.
    for (int32_t k = 0; k < (lit ? 4 : 2); ++k) {
      FillRect(c, k, k, w - 2 * k, 1, frame);
      FillRect(c, k, h - 1 - k, w - 2 * k, 1, frame);
      FillRect(c, k, k, 1, h - 2 * k, frame);
      FillRect(c, w - 1 - k, k, 1, h - 2 * k, frame);
    }
  } else if (item.kind == "char") {
    Character(c, item.Colour("hair", 0xFF5A3A28u), item.Colour("dress", 0xFF5A7AC8u), item.Get("expr", "normal"),
              item.Int("long", 1) != 0);
  } else if (item.kind == "button") {
    // States: 0 normal, 1 lit (hovered), 2 pressed or on, 3 disabled.
    const int32_t state = item.Int("state", lit ? 1 : 0);
    const uint32_t plate = state == 2 ? Darker(colour, 0.3f) : state == 3 ? 0xFF707070u : colour;
    // A BMP has no alpha: its corners get the ground colour of the screen it sits on.
    if (item.name.size() > 4 && item.name.compare(item.name.size() - 4, 4, ".bmp") == 0) {
      Fill(c, item.Colour("ground", 0xFF2C3A52u));
    }
    Plate(c, plate, state == 1, label, size, state == 3 ? 0xFFB0B0B0u : ink,
          float(item.Int("radius", std::min(w, h) / 4)));
  } else if (item.kind == "panel") {
    // A translucent window (message window, dialogs, menu frames), optionally with a title.
    const uint32_t fill = item.Colour("fill", 0xC0102040u);
    // The border is a full plate under the fill, not an outline. The default fill is translucent,
    // so the border colour also tints the inside.
    FillRoundRect(c, 0, 0, float(w), float(h), float(item.Int("radius", 16)), item.Colour("border", 0xE0E0E8FFu));
    FillRoundRect(c, 3, 3, w - 6.0f, h - 6.0f, float(item.Int("radius", 16) - 2), fill);
    if (!label.empty()) DrawText(c, label, w / 2.0f, float(item.Int("texty", 40)), size > 0 ? size : 24, ink, true);
  } else if (item.kind == "dot") {
    // The radius stops 1 pixel short of the edge to leave room for the soft outline.
    FillEllipse(c, w / 2.0f, h / 2.0f, w / 2.0f - 1, h / 2.0f - 1, lit ? 0xFFFFD860u : 0xFF606878u);
    FillEllipse(c, w / 2.0f - 1, h / 2.0f - 1, w / 5.0f, h / 5.0f, 0x80FFFFFFu);
  } else if (item.kind == "digits") {
    // Ten glyphs '0' .. '9' side by side, each w / 10 wide.
    const int32_t cell = w / 10;
    for (int32_t d = 0; d < 10; ++d) {
      DrawText(c, std::string(1, char('0' + d)), d * cell + cell / 2.0f, h * 0.82f, h, ink, true);
    }
  } else if (item.kind == "logo") {
    Fill(c, item.Colour("fill", 0xFF000000u));
    FillEllipse(c, w / 2.0f, h * 0.36f, h * 0.18f, h * 0.18f, colour);
    // A smaller disc in the ground colour turns the first disc into a ring, so it must use the
    // same fill as the background.
    FillEllipse(c, w / 2.0f, h * 0.36f, h * 0.11f, h * 0.11f, item.Colour("fill", 0xFF000000u));
    FillPolygon(c, {w / 2.0f - h * 0.04f, h * 0.36f, w / 2.0f + h * 0.04f, h * 0.36f, w / 2.0f, h * 0.10f}, colour);
    DrawText(c, label, w / 2.0f, h * 0.78f, size > 0 ? size : h / 8, ink, true);
  } else if (item.kind == "title") {
    // The title's lettering on a transparent ground, with a soft shadow.
    const int32_t px = size > 0 ? size : h * 6 / 10;
    DrawText(c, label, w / 2.0f + 3, h * 0.78f + 3, px, 0x90000000u, true);
    DrawText(c, label, w / 2.0f, h * 0.78f, px, ink, true);
  } else if (item.kind == "cursor") {
    // The mouse pointer on the key colour of its top-left pixel (";t" in its name).
    Fill(c, 0xFFFF00FFu);
    // The larger black arrow comes first; the smaller white one on top leaves its rim as an
    // outline.
    FillPolygon(c, {1, 1, 1, h * 0.85f, w * 0.3f, h * 0.65f, w * 0.55f, h - 1.0f, w * 0.7f, h * 0.92f,
                    w * 0.45f, h * 0.6f, w * 0.8f, h * 0.58f},
                0xFF000000u);
    FillPolygon(c, {3, 4, 3, h * 0.75f, w * 0.3f, h * 0.58f, w * 0.55f, h - 4.0f, w * 0.62f, h * 0.9f,
                    w * 0.38f, h * 0.55f, w * 0.68f, h * 0.55f},
                0xFFFFFFFFu);
    for (uint32_t& p : c.pixels) {
      if ((p >> 24) != 0xFF) p = 0xFFFF00FFu;  // no half-covered key colour
    }
  } else if (item.kind == "cell") {
    // A cell of the click cursors: a diamond that grows and fades with the phase 0..3.
    const float phase = float(item.Int("phase", 0));
    // For a width of 100 the half height grows from 28 at phase 0 to 43 at phase 3, while the
    // colour moves from pale yellow to orange at full alpha.
    const float r = w * (0.28f + 0.05f * phase);
    FillPolygon(c, {w / 2.0f, h / 2.0f - r, w / 2.0f + r * 0.7f, h / 2.0f, w / 2.0f, h / 2.0f + r, w / 2.0f - r * 0.7f, h / 2.0f},
                Mix(0xFFFFE890u, 0xFFFF9850u, phase / 3));
  } else if (item.kind == "orb") {
    // A texture strip for the animation: frames of a glowing orb side by side.
    const int32_t frames = std::max(1, item.Int("frames", 4));
    const int32_t cell = w / frames;
    for (int32_t f = 0; f < frames; ++f) {
      // Half a sine wave over the strip. Four frames give radii of 0.25, 0.39, 0.45 and 0.39 of a
      // cell, so the step from the last frame back to the first is as even as the others.
      const float r = cell * (0.25f + 0.2f * std::sin(f * kPi / frames));
      FillEllipse(c, f * cell + cell / 2.0f, h / 2.0f, r * 1.6f, r * 1.6f, 0x40FFF0C0u);
      FillEllipse(c, f * cell + cell / 2.0f, h / 2.0f, r, r, 0xFFFFF4D0u);
    }
  } else if (item.kind == "mask") {
    // A grey mask for the wipe: dark pixels change first.
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        float v = 0;
        if (style == "radial") {
          // Distance from the centre over half the diagonal: 0 in the middle, 1 at the corners.
          v = std::hypot(x - w / 2.0f, y - h / 2.0f) / std::hypot(w / 2.0f, h / 2.0f);
        } else if (style == "blinds") {
          // Bands of 40 rows, each running from dark to light, with up to 0.2 added from left to
          // right. Row 20 of a band at x = 0 gives 0.4, a grey of 102.
          v = float(y % 40) / 40.0f * 0.8f + float(x) / w * 0.2f;
        } else {
          // Any other style gives a diagonal ramp from the top left to the bottom right.
          v = (float(x) / w + float(y) / h) / 2;
        }
        const uint32_t g = static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255);
        c.At(x, y) = 0xFF000000u | g << 16 | g << 8 | g;
      }
    }
  } else {
    *error = item.name + ": unknown picture kind '" + item.kind + "'";
    return false;
  }
  // Captions: "tN=x:y:size:text" (N = 1..30), the text's left edge at x and baseline at y.
  for (int32_t n = 1; n <= 30; ++n) {
    const std::string caption = item.Get("t" + std::to_string(n));
    if (caption.empty()) continue;
    int32_t x = 0, y = 0, px = 0, used = 0;
    // %n is not counted in the result, so success is 3. used stays 0 when the third colon is
    // missing, which the second test catches. "10:20:16:Save" sets used to 9, and the rest is the
    // text, which may hold colons itself.
    if (std::sscanf(caption.c_str(), "%d:%d:%d:%n", &x, &y, &px, &used) != 3 || used <= 0) {
      *error = item.name + ": a caption is written x:y:size:text";
      return false;
    }
    DrawText(c, caption.substr(size_t(used)), float(x), float(y), px, ink);
  }
  return true;
}

}  // namespace samplegame
