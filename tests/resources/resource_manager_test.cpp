// The locator's image, keyed image and mask loads, with the separate alpha file.
#include "resources/resource_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/transparency.h"
#include "resources/image_filter.h"
#include "support/picture_bytes.h"
#include "support/temp_disk.h"

namespace {

TEST(ResourceManager, AlphaFileNamesInsertABeforeTheLastDot) {
  struct Case {
    const char* name;
    const char* alpha;
  };
  // Only the last dot of the whole name counts, so the dot in the folder dir.d is passed over.
  // Without a dot the letter goes at the end, and with only a leading dot it becomes the first
  // character.
  for (const Case& c : {Case{"bg01.bmp", "bg01a.bmp"}, Case{"noext", "noexta"},
                        Case{"dir.d\\st01.png", "dir.d\\st01a.png"}, Case{".png", "a.png"}}) {
    EXPECT_EQ(AlphaFileName(c.name), c.alpha) << c.name;
  }
}

TEST(ResourceManager, ImagesTakeTheAlphaFileOnlyWhenAskedAndWithoutAlphaOfTheirOwn) {
  TempDisk disk;
  TResourceManager locator;
  locator.ResetRoot();
  AddPictureFilters(locator);
  disk.Write("/game/st01.png", picture_bytes::PngRgba(2, 1, {0xFFFF0000u, 0xFF00FF00u}));
  // The level comes from the colour here, as both pixels are opaque: white gives 255 and black 0,
  // so the second pixel of st01.png turns transparent when this file is used.
  disk.Write("/game/st01a.png", picture_bytes::PngRgba(2, 1, {0xFFFFFFFFu, 0xFF000000u}));
  disk.Write("/game/own.argb", picture_bytes::Argb(1, 1, {0x80102030u}));
  disk.Write("/game/owna.argb", picture_bytes::Argb(1, 1, {0xFFFFFFFFu}));

  // Loads hand ownership to the caller, so each result goes into a unique_ptr.
  std::unique_ptr<TArgbImage> plain(locator.LoadImage("st01.png", false));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetPixel(1, 0) >> 24, 0xFFu);
  std::unique_ptr<TArgbImage> withAlpha(locator.LoadImage("st01.png", true));
  ASSERT_NE(withAlpha, nullptr);
  EXPECT_EQ(withAlpha->GetPixel(0, 0) >> 24, 0xFFu);
  EXPECT_EQ(withAlpha->GetPixel(1, 0) >> 24, 0u);
  // Its own alpha wins.
  std::unique_ptr<TArgbImage> own(locator.LoadImage("own.argb", true));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetPixel(0, 0) >> 24, 0x80u);

  TTransparency keyed;
  keyed.SetColorKey(0, 255, 0);
  std::unique_ptr<TArgbImage> key(locator.LoadImageKeyed("st01.png", keyed, false));
  ASSERT_NE(key, nullptr);
  // A pixel matching the key loses its colour as well as its alpha, so the whole value is 0.
  EXPECT_EQ(key->GetPixel(1, 0), 0u);
  EXPECT_EQ(key->GetPixel(0, 0), 0xFFFF0000u);

  std::unique_ptr<TAlphaChannelEx> mask(locator.LoadAlphaChannel("st01a.png"));
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->Width, 2);
  EXPECT_EQ(mask->data[0], 255);
  EXPECT_EQ(mask->data[1], 0);

  disk.Write("/game/bad.png", "\x89PNG\r\n\x1A\n broken");
  // Three failures that must each give null: an absent file, one with a PNG signature but no valid
  // content after it, and an empty name.
  for (const char* name : {"none.png", "bad.png", ""}) {
    EXPECT_EQ(locator.LoadImage(name, true), nullptr) << name;
    EXPECT_EQ(locator.LoadImageKeyed(name, keyed, false), nullptr) << name;
    EXPECT_EQ(locator.LoadAlphaChannel(name), nullptr) << name;
  }
  EXPECT_EQ(LoadImageFrom(nullptr, "st01.png", false), nullptr);
}

}  // namespace
