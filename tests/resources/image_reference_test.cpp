/*
 * Checks how a picture reference such as "chara;t0;c(10,20,30,40)" is split into a name and
 * options, and what loading it does to a view. Parse fills the fields of a TImageReference, and
 * LoadInto passes the name and transparency to OpenImage, then sets image, blend mode and source
 * rectangle on the view. The parse tests read the fields directly, the apply tests replace
 * OpenImage with images of known size, and the last test opens real files through a TFileLocator
 * and collects the warnings.
 */
#include "resources/image_reference.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/image_view.h"
#include "graphics/kernels.h"
#include "resources/file_locator.h"
#include "resources/image_filter.h"
#include "support/picture_bytes.h"
#include "support/temp_disk.h"

namespace {

// One reference text and the fields expected from it. rect and grid are compared only when their
// flags are set, so the other rows leave them empty. An index of -1 means that none was given.
struct ParseCase {
  const char* text;
  const char* name;
  const char* options;
  bool rectSet;
  TRect rect;
  bool gridSet;
  int32_t grid[4];
  int16_t flag;
  uint32_t colour;
  int32_t index;
};

// The options text keeps its leading semicolon. Both c and s take x, y, width and height but store
// corners: (10,20,30,40) becomes {10, 20, 40, 60}. Numbers may be hexadecimal or octal, so 0x10 is
// 16 and 010 is 8, and one without digits counts as 0.
TEST(ImageReferenceParse, OptionsTable) {
  // Transparency flags add up: t0 and tx together give 0x31, of which tx alone sets 0x01. A tx
  // colour is written red first but stored with red in the low byte, so 1A2B3C becomes 0x003C2B1A.
  // A tp number too large for 32 bits stops at INT32_MAX. An unknown letter ends the parsing, so
  // the t0 after q has no effect.
  const ParseCase cases[] = {
      {"bg01", "bg01", "", false, {}, false, {}, 0, 0, -1},
      {"bg01;", "bg01", ";", false, {}, false, {}, 0, 0, -1},
      {"chara;b(4,2,1,1)", "chara", ";b(4,2,1,1)", false, {}, true, {4, 2, 1, 1}, 0, 0, -1},
      {"chara;c(10,20,30,40)", "chara", ";c(10,20,30,40)", true, {10, 20, 40, 60}, false, {}, 0,
       0, -1},
      {"chara;s(10,20,30,40)", "chara", ";s(10,20,30,40)", true, {10, 20, 40, 60}, false, {}, 0,
       0, -1},
      {"chara;c(0x10,0,8,8)", "chara", ";c(0x10,0,8,8)", true, {16, 0, 24, 8}, false, {}, 0, 0,
       -1},
      {"chara;c( -4,010,x,2)", "chara", ";c( -4,010,x,2)", true, {-4, 8, -4, 10}, false, {}, 0,
       0, -1},
      {"chara;t0;tx00FF00", "chara", ";t0;tx00FF00", false, {}, false, {}, 0x31, 0x0000FF00, -1},
      {"chara;tx1A2B3C", "chara", ";tx1A2B3C", false, {}, false, {}, 0x01, 0x003C2B1A, -1},
      {"chara;tx1A", "chara", ";tx1A", false, {}, false, {}, 0x01, 0x1A, -1},
      {"chara;tp255", "chara", ";tp255", false, {}, false, {}, 0x02, 0, 255},
      {"chara;tp", "chara", ";tp", false, {}, false, {}, 0x02, 0, 0},
      {"chara;tp99999999999", "chara", ";tp99999999999", false, {}, false, {}, 0x02, 0,
       INT32_MAX},
      {"chara;t", "chara", ";t", false, {}, false, {}, TransTopLeft, 0, -1},
      {"chara;t1", "chara", ";t1", false, {}, false, {}, TransTopRight, 0, -1},
      {"chara;t2;t0", "chara", ";t2;t0", false, {}, false, {}, 0xF0, 0, -1},
      {"chara;t3", "chara", ";t3", false, {}, false, {}, TransBottomLeft, 0, -1},
      // "t" followed by another character counts as t0 and parsing goes on from that character.
      {"chara;t;t1", "chara", ";t;t1", false, {}, false, {}, 0x70, 0, -1},
      {"chara;q;t0", "chara", ";q;t0", false, {}, false, {}, 0, 0, -1},
      {"chara;c(1,2", "chara", ";c(1,2", true, {1, 0, 1, 0}, false, {}, 0, 0, -1},
      {"chara;b(3,3,1,1);c(1,1,2,2)", "chara", ";b(3,3,1,1);c(1,1,2,2)", true, {1, 1, 3, 3}, true,
       {3, 3, 1, 1}, 0, 0, -1},
      {"a;b(1,1,0,0)x;t0", "a", ";b(1,1,0,0)x;t0", false, {}, true, {1, 1, 0, 0}, 0, 0, -1},
  };
  for (const ParseCase& c : cases) {
    // A new object for each row, so that no field can pass because of the row before it. Reuse has
    // its own test below.
    TImageReference ref;
    EXPECT_TRUE(ref.Parse(c.text));
    EXPECT_EQ(ref.Name, c.name) << c.text;
    EXPECT_EQ(ref.Options, c.options) << c.text;
    EXPECT_EQ(ref.RectSet, c.rectSet) << c.text;
    if (c.rectSet) {
      EXPECT_EQ(ref.SrcRect, c.rect) << c.text;
    }
    EXPECT_EQ(ref.GridSet, c.gridSet) << c.text;
    if (c.gridSet) {
      EXPECT_EQ(ref.GridColumns, c.grid[0]) << c.text;
      EXPECT_EQ(ref.GridRows, c.grid[1]) << c.text;
      EXPECT_EQ(ref.GridColumn, c.grid[2]) << c.text;
      EXPECT_EQ(ref.GridRow, c.grid[3]) << c.text;
    }
    EXPECT_EQ(ref.Transparency.TransFlag, c.flag) << c.text;
    EXPECT_EQ(ref.Transparency.TransColor, c.colour) << c.text;
    EXPECT_EQ(ref.Transparency.TransIndex, c.index) << c.text;
  }
}

TEST(ImageReferenceParse, ANewParseForgetsTheOptionsOfTheLastOne) {
  TImageReference ref;
  ref.Parse("a;t0;c(1,2,3,4);b(2,2,1,1)");
  // The second text has no options at all, so whatever is still set afterwards would be left over
  // from the first.
  ref.Parse("b");
  EXPECT_EQ(ref.Name, "b");
  EXPECT_TRUE(ref.Options.empty());
  EXPECT_FALSE(ref.RectSet);
  EXPECT_FALSE(ref.GridSet);
  EXPECT_EQ(ref.Transparency.TransFlag, 0);
  EXPECT_EQ(ref.Transparency.TransIndex, -1);
}

// Found by fuzzing: a rectangle option after one whose corners lie more than 2^31 apart.
TEST(ImageReferenceParse, ARectangleAfterAHugeOneDoesNotOverflow) {
  TImageReference ref;
  // Left plus width is -2147483649, one less than 32 bits can hold. The second rectangle must
  // replace the first without computing with its corners.
  ref.Parse("a;s(-2147483648,0,-1,1);s(5,6,7,8)");
  EXPECT_TRUE(ref.RectSet);
  EXPECT_EQ(ref.SrcRect.left, 5);
}

// Opens images of fixed sizes by name and records the options it was asked with.
class SizedImages : public TImageReference {
 public:
  // Records the transparency even when the name is unknown, so a failed load can be checked too.
  // The returned pointer is only borrowed: the map keeps the image.
  TArgbImage* OpenImage(const std::string& name, const TTransparency& transparency) override {
    asked.push_back(transparency);
    auto it = images.find(name);
    return it == images.end() ? nullptr : it->second.get();
  }
  void Add(const std::string& name, int32_t w, int32_t h) {
    auto image = std::make_unique<TArgbImage>();
    // ASSERT_TRUE returns from this function only, so a failed Create leaves the name unknown and
    // the test goes on.
    ASSERT_TRUE(image->Create(w, h));
    images[name] = std::move(image);
  }
  std::map<std::string, std::unique_ptr<TArgbImage>> images;
  std::vector<TTransparency> asked;
};

TEST(ImageReferenceApply, GridCellsRectanglesAndMissingImages) {
  SizedImages ref;
  ref.Add("chara", 400, 300);
  struct Case {
    const char* text;
    TRect shown;
  };
  // The image is 400 x 300, so a 4 x 2 grid has cells of 100 x 150, and column 1, row 1 is {100,
  // 150, 200, 300}. Columns and rows count from 0. A grid with no columns or no rows cannot be
  // divided and shows the whole image.
  const Case cases[] = {
      {"chara;b(4,2,1,1)", {100, 150, 200, 300}},
      {"chara;b(4,2,3,0)", {300, 0, 400, 150}},
      {"chara;c(10,20,30,40)", {10, 20, 40, 60}},
      {"chara;b(4,2,1,1);c(10,20,30,40)", {10, 20, 40, 60}},  // the rectangle wins
      {"chara;b(0,2,1,1)", {0, 0, 400, 300}},                  // no columns: the whole image
      {"chara;b(4,0,1,1)", {0, 0, 400, 300}},
      {"chara", {0, 0, 400, 300}},
  };
  for (const Case& c : cases) {
    TImageView view;
    // Set beforehand so that the check for BlendNormal tests what LoadInto leaves behind and not
    // the view's initial state.
    view.SetBlendMode(2);
    ASSERT_TRUE(ref.LoadInto(&view, c.text)) << c.text;
    EXPECT_EQ(view.GetImage(), ref.images["chara"].get());
    EXPECT_EQ(view.GetBlendMode(), static_cast<int32_t>(BlendNormal)) << c.text;
    EXPECT_EQ(view.GetSrcRect(), c.shown) << c.text;
  }
  TImageView view;
  EXPECT_FALSE(ref.LoadInto(&view, "nothing;t0"));
  EXPECT_EQ(view.GetImage(), nullptr);
  // The options had already been parsed when the image turned out to be missing, since OpenImage
  // was asked with the t0 flag.
  EXPECT_EQ(ref.asked.back().TransFlag, TransTopLeft);
}

// ---- Opening through the locator ------------------------------------------------------------

void Collect(const std::string& message, void* user) {
  // The user pointer is the one registered together with this function, here the test's vector of
  // warnings.
  static_cast<std::vector<std::string>*>(user)->push_back(message);
}

TEST(ImageReferenceOpen, PicturesThroughTheLocatorWithTheirKeysAndWarnings) {
  TempDisk disk;
  TFileLocator locator;
  locator.ResetRoot();
  AddPictureFilters(locator);
  // Corners: the top-left is the key colour of t0.
  disk.Write("/game/k.png", picture_bytes::PngRgba(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000,
                                                         0xFF0000FF}));
  std::vector<std::string> warnings;
  // The sink keeps the address of the local vector, so it is removed at the end of the test,
  // before the vector goes away.
  SetImageWarningSink(Collect, &warnings);

  TImageReference ref;
  TImageView view;
  ASSERT_TRUE(ref.LoadInto(&view, "k.png;t0"));
  std::unique_ptr<TArgbImage> keyed(view.GetImage());  // the plain reference keeps nothing
  // The top-left pixel is blue, so t0 clears both blue pixels to 0, colour and alpha alike,
  // wherever they lie. The green one is untouched.
  EXPECT_EQ(keyed->GetPixel(0, 0), 0u);
  EXPECT_EQ(keyed->GetPixel(1, 1), 0u);
  EXPECT_EQ(keyed->GetPixel(1, 0), 0xFF00FF00u);
  ASSERT_TRUE(ref.LoadInto(&view, "k.png;tx00FF00"));
  // This load opened the file again and made a second image, which needs an owner of its own. With
  // the key given as green, the blue corner now stays.
  std::unique_ptr<TArgbImage> byColour(view.GetImage());
  EXPECT_EQ(byColour->GetPixel(1, 0), 0u);
  EXPECT_EQ(byColour->GetPixel(0, 0), 0xFF0000FFu);
  EXPECT_TRUE(warnings.empty());

  // The eight signature bytes are right, so the PNG filter accepts the file and fails only in
  // decoding.
  disk.Write("/game/bad.png", "\x89PNG\r\n\x1A\n broken");
  TImageView other;
  EXPECT_FALSE(ref.LoadInto(&other, "bad.png;b(2,2,0,0)"));
  EXPECT_FALSE(ref.LoadInto(&other, "none.png"));
  // One warning for each failed load, in order and with the file name in it, whether the file is
  // damaged or absent.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("bad.png"), std::string::npos);
  EXPECT_NE(warnings[1].find("none.png"), std::string::npos);
  SetImageWarningSink(nullptr, nullptr);
}

}  // namespace
