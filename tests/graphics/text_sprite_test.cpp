// Text sprites on the fake glyph source (tmHeight = h; default glyphs are solid blocks one pixel
// inside their cells), and string and number sprites on a bitmap font cut from a made image.

#include "graphics/text_sprite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "graphics/argb_image.h"
#include "graphics/bitmap_font.h"
#include "graphics/screen.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/platform.h"

namespace {

constexpr TArgbColor kWhite = 0xFFFFFFFF;
constexpr TArgbColor kRed = 0xFFFF0000;
constexpr TArgbColor kBlack = 0xFF000000;

class TextSpriteTest : public ::testing::Test {
 protected:
  TextSpriteTest() {
    font_.Style = 0;  // no margins: the measured size is the advances by the cell height
    font_.Height = 16;
    font_.TextColor = kWhite;
    font_.EdgeColor = kBlack;
    // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(font_.CreateFont());
    // With the flag cleared, a Render in the tests does not create the font again; one test sets
    // it back on purpose.
    font_.NeedsCreate = false;
  }

  // The order matters: the guard takes the address of the fake, and the font comes last so that it
  // is destroyed while the fake service is still installed.
  platform::FakeGlyphs glyphs_;
  platform::ScopedService<platform::Glyphs> guard_{&platform::ServiceSet::glyphs, &glyphs_};
  TFont font_;
};

TEST_F(TextSpriteTest, SettersMarkDirtyOnlyOnARealChange) {
  TTextSprite sprite;
  sprite.SetFont(&font_);
  EXPECT_EQ(sprite.GetTextColor(), kWhite);  // the font's colours are taken
  EXPECT_EQ(sprite.GetEdgeColor(), kBlack);
  sprite.SetText("ab");
  sprite.Render();
  ASSERT_FALSE(sprite.IsDirty());

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything and get the font as an
    // argument.
    void (*change)(TTextSprite&, TFont*);
    bool dirty;
  };
  const Case cases[] = {
      {"same font", [](TTextSprite& s, TFont* f) { s.SetFont(f); }, false},
      {"same text", [](TTextSprite& s, TFont*) { s.SetText("ab"); }, false},
      {"same colours", [](TTextSprite& s, TFont*) { s.SetColors(kWhite, kBlack); }, false},
      {"same text colour", [](TTextSprite& s, TFont*) { s.SetTextColor(kWhite); }, false},
      {"other text", [](TTextSprite& s, TFont*) { s.SetText("ba"); }, true},
      {"other edge", [](TTextSprite& s, TFont*) { s.SetEdgeColor(kRed); }, true},
      {"other colours", [](TTextSprite& s, TFont*) { s.SetColors(kRed, kRed); }, true},
      {"no font", [](TTextSprite& s, TFont*) { s.SetFont(nullptr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTextSprite copy;
    copy.SetFont(&font_);
    copy.SetText("ab");
    // Rendering clears the dirty mark, so that whatever IsDirty says afterwards comes from the one
    // change under test.
    copy.Render();
    c.change(copy, &font_);
    EXPECT_EQ(copy.IsDirty(), c.dirty);
  }
}

TEST_F(TextSpriteTest, RenderKeepsTheImageOfAnEqualSizeAndReplacesAnother) {
  TTextSprite sprite;
  EXPECT_EQ(sprite.GetSize(), (TSize{0, 0}));  // nothing rendered yet
  sprite.SetFont(&font_);
  sprite.SetText("ab");
  sprite.Render();
  const TArgbImage* first = sprite.GetImage();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(sprite.GetSize(), (TSize{16, 16}));  // two half-width cells of 8
  EXPECT_NE(first->Flags & ArgbAlphaChannel, 0u);

  sprite.SetText("cd");
  sprite.Render();
  // Both texts measure 16 x 16, so the same image object is drawn over instead of being replaced.
  EXPECT_EQ(sprite.GetImage(), first);

  sprite.SetText("abc");
  sprite.Render();
  EXPECT_EQ(sprite.GetSize(), (TSize{24, 16}));
  ASSERT_NE(sprite.GetImage(), nullptr);
  // Three cells of 8 make 24. The width is checked and not the address, since a new image may be
  // given the address of an old one.
  EXPECT_EQ(sprite.GetImage()->Width, 24);

  // A text that measures nothing leaves no image and draws nothing.
  sprite.SetText("");
  sprite.Render();
  EXPECT_EQ(sprite.GetImage(), nullptr);
  TArgbImage target;
  ASSERT_TRUE(target.CreateFilled(8, 8, kBlack));
  sprite.Draw(target);
  EXPECT_EQ(target.GetPixel(4, 4), kBlack);
}

TEST_F(TextSpriteTest, ARecreatedFontRendersAgainWithoutAChange) {
  TTextSprite sprite;
  sprite.SetFont(&font_);
  sprite.SetText("ab");
  sprite.Render();
  // Forgets the requests of the first Render, so that the list shows what the second one asks for.
  glyphs_.ClearRecords();
  sprite.Render();
  EXPECT_TRUE(glyphs_.GlyphRequests().empty());  // unchanged: one comparison, no glyphs

  font_.NeedsCreate = true;  // e.g. after a height change
  // The text sprite itself is unchanged; it is the font's flag that makes Render create the font,
  // clear the flag and fetch the glyphs again.
  sprite.Render();
  EXPECT_FALSE(font_.NeedsCreate);
  EXPECT_FALSE(glyphs_.GlyphRequests().empty());
}

TEST_F(TextSpriteTest, AlignmentUsesTheSizeOfTheCurrentText) {
  TScreen screen;
  ASSERT_TRUE(screen.SetSizeAndLayers(800, 600, 4));
  TTextSprite sprite;
  sprite.SetFont(&font_);
  sprite.SetText("abcd");  // 32 x 16, not yet rendered
  // The screen is not passed in; creating it above published it as the current one. The text has
  // to be measured here, as there is no rendered image yet: four cells of 8 make 32, half of which
  // is taken off 400.
  sprite.SetPosAligned(AlignCenter, AlignCenter);
  EXPECT_EQ(sprite.GetPos(), (TPoint{400 - 16, 300 - 8}));
}

TEST_F(TextSpriteTest, DrawsItsGlyphsAtItsPlaceAndCopiesRenderTheirOwn) {
  TTextSprite sprite;
  sprite.SetFont(&font_);
  sprite.SetColors(kRed, kBlack);
  sprite.SetText("a");
  sprite.SetPos(10, 20);
  TArgbImage target;
  ASSERT_TRUE(target.CreateFilled(40, 40, kBlack));
  sprite.Draw(target);
  EXPECT_EQ(target.GetPixel(10 + 4, 20 + 8), kRed);  // inside the glyph block
  // The single cell is 8 wide and ends at x = 18, so x = 22 must still show the background.
  EXPECT_EQ(target.GetPixel(10 + 12, 20 + 8), kBlack);

  std::unique_ptr<TDisplayObject> clone = sprite.Clone();
  auto* copy = dynamic_cast<TTextSprite*>(clone.get());
  ASSERT_NE(copy, nullptr);
  // A copy takes the font, colours and text but not the rendered image, so it starts dirty and
  // makes its own; two sprites never share pixels this way.
  EXPECT_TRUE(copy->IsDirty());
  EXPECT_EQ(copy->GetImage(), nullptr);
  EXPECT_TRUE(copy->Equals(sprite));
  copy->Render();
  EXPECT_NE(copy->GetImage(), sprite.GetImage());
  copy->SetTextColor(kWhite);
  EXPECT_FALSE(copy->Equals(sprite));
  TTextSprite other;
  other.SetFont(&font_);
  other.SetColors(kRed, kBlack);
  other.SetText("a");
  // This sprite was never rendered and stands at another position, yet it is equal: neither the
  // image nor the place counts.
  EXPECT_TRUE(other.Equals(sprite));
}

// ---- string sprites ----

class StringSpriteTest : public ::testing::Test {
 protected:
  StringSpriteTest() {
    // 16 columns x 6 rows of 16 x 16 cells for codes 32..127; each cell filled with its code.
    EXPECT_TRUE(sheet_.CreateFilled(256, 96, kBlack));
    for (int32_t code = 32; code < 128; ++code) {
      // For example 'A' is 65, so i = 33, which is column 1 of row 2: the cell {16, 32, 32, 48},
      // filled with 0xFF000041. A drawn pixel therefore tells which character it came from.
      const int32_t i = code - 32;
      sheet_.FillRect(TRect{(i % 16) * 16, (i / 16) * 16, (i % 16) * 16 + 16, (i / 16) * 16 + 16},
                      0xFF000000u | static_cast<uint32_t>(code));
    }
    EXPECT_TRUE(font_.Create(&sheet_, 16, 6, 32, 127));
  }

  // The font is cut from this image by pointer, so the sheet is declared first and outlives it.
  TArgbImage sheet_;
  TBitmapFont font_;
};

TEST_F(StringSpriteTest, SizeFollowsTheCellsAndTheAdvance) {
  TStringSprite sprite;
  sprite.SetText("A1");
  EXPECT_EQ(sprite.GetSize(), (TSize{0, 0}));  // no font
  sprite.SetFont(&font_);
  EXPECT_EQ(sprite.GetSize(), (TSize{32, 16}));
  sprite.SetText("");
  EXPECT_EQ(sprite.GetSize(), (TSize{0, 16}));
  font_.SetAdvance(10, 2);
  sprite.SetText("abc");
  // Each further character moves by the advance, here 10 right and 2 down, and the last cell
  // counts whole: 16 + 2 x 10 = 36 wide and 16 + 2 x 2 = 20 high.
  EXPECT_EQ(sprite.GetSize(), (TSize{36, 20}));
}

TEST_F(StringSpriteTest, BytesOutsideAsciiAdvanceButDrawNothing) {
  TStringSprite sprite;
  sprite.SetFont(&font_);
  // The literal is split because B is a hex digit and would be read as part of the escape before
  // it. The length is given so that it holds exactly these four bytes.
  sprite.SetText(std::string("A\x01\x80" "B", 4));
  sprite.SetPos(0, 0);
  TArgbImage target;
  ASSERT_TRUE(target.CreateFilled(64, 16, 0xFF123456));
  sprite.Draw(target);
  EXPECT_EQ(target.GetPixel(8, 8), 0xFF000000u | 'A');
  // The two bytes without a glyph still take up their 16 pixels, which puts B at 48 and leaves the
  // background showing at 16 and 32.
  EXPECT_EQ(target.GetPixel(16 + 8, 8), 0xFF123456u);
  EXPECT_EQ(target.GetPixel(32 + 8, 8), 0xFF123456u);
  EXPECT_EQ(target.GetPixel(48 + 8, 8), 0xFF000000u | 'B');

  sprite.SetVisible(false);
  TArgbImage hidden;
  ASSERT_TRUE(hidden.CreateFilled(16, 16, 0xFF123456));
  sprite.Draw(hidden);
  EXPECT_EQ(hidden.GetPixel(8, 8), 0xFF123456u);

  // Reset drops the font and returns Blend to 255 but keeps the text.
  sprite.Reset();
  EXPECT_EQ(sprite.GetFont(), nullptr);
  EXPECT_EQ(sprite.GetBlend(), 255);
  EXPECT_EQ(sprite.GetText().size(), 4u);
}

TEST(NumberStringSprite, FormatsWithTheIntegerOnlyFormatter) {
  struct Case {
    std::string format;
    int32_t value;
    std::string text;
  };
  const Case cases[] = {
      {"%d", 42, "42"},
      {"%05d", 42, "00042"},
      {"%-4d|", -7, "-7  |"},
      {"%X", 255, "FF"},
      // Conversions that would read memory or write through a pointer stay text.
      {"%s%n%p", 1, "%s%n%p"},
      {"x%%%d", 3, "x%3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TNumberStringSprite sprite;
    sprite.SetNumber(c.value, c.format);
    EXPECT_EQ(sprite.GetText(), c.text);
    EXPECT_EQ(sprite.GetKind(), KindNumberString);
  }
  TNumberStringSprite sprite;
  // A longer result is cut to 1023 characters.
  sprite.SetNumber(1, std::string(3000, 'x'));
  EXPECT_EQ(sprite.GetText().size(), 1023u);
}

}  // namespace
