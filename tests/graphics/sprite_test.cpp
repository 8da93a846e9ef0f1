// Image sprites, their saved record, the rectangle objects and the cross-fade draw item.

#include "graphics/sprite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/display_object.h"
#include "graphics/image_view.h"
#include "graphics/kernels.h"
#include "image_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

using image_fixtures::Filled;
using image_fixtures::PlainPath;
using image_fixtures::Read;

// Records the Blend level and SubBlend of every draw of its view.
class SpySprite : public TSurfaceSprite {
 public:
  using TSurfaceSprite::Draw;
  // The values are noted before the base class draws, so they are the ones in force during the
  // draw and not those restored afterwards. The using declaration keeps the other Draw overloads
  // visible, which this override would otherwise hide.
  bool Draw(TArgbImage& target, int32_t x, int32_t y) override {
    blends.push_back(GetBlend());
    subBlends.push_back(SubBlend);
    return TSurfaceSprite::Draw(target, x, y);
  }
  // The level is noted as passed, before any clamping. The base class then reaches the Draw
  // override above if anything is to be drawn, so one call can leave a record in both places.
  void DrawBlended(TArgbImage& target, int32_t level) override {
    levels.push_back(level);
    TSurfaceSprite::DrawBlended(target, level);
  }
  std::vector<int32_t> blends, subBlends, levels;
};

// ---------------------------------------------------------------------------------------------
// TSurfaceSprite

struct OpacityCase {
  // The first three are the inputs; drawnBlend is the Blend expected during the draw and has no
  // meaning when drawn is false.
  int32_t level, subBlend, blend;
  bool drawn;
  int32_t drawnBlend;
};

// The clamped level and SubBlend are multiplied first, and a product below 255 skips the draw: 127
// x 2 = 254 draws nothing, 255 x 1 = 255 does. The product is then divided by 255 and combined
// with the view's own Blend in the same way. Division rounds down, so 1 x 254 gives 0, yet that
// case is still drawn, with Blend 0, because the skip looks at the product alone.
TEST(SurfaceSprite, DrawBlendedCombinesTheOpacities) {
  auto image = Filled(4, 4, 0xFFFFFFFFu);
  const OpacityCase cases[] = {
      {255, 255, 255, true, 255}, {255, 255, 200, true, 200},  // full opacity: view as it is
      {128, 255, 255, true, 128},                              // div255(div255(32640) x 255)
      {255, 128, 100, true, 50},                               // div255(128 x 100)
      {127, 2, 255, false, 0},                                 // p = 254
      {255, 1, 255, true, 1},                                  // p = 255: div255(1 x 255)
      {255, 1, 254, true, 0},     {300, 255, 255, true, 255},  // levels clamped to 0..255
      {255, 400, 90, true, 90},   {-1, 255, 255, false, 0},
  };
  for (const OpacityCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.level << " x " << c.subBlend << ", " << c.blend);
    // A new sprite for each case, so its records hold the draws of that case alone.
    SpySprite sprite;
    sprite.SetImage(image.get());
    sprite.SetBlend(c.blend);
    sprite.SubBlend = c.subBlend;
    auto target = Filled(8, 8, 0xFF000000u);
    sprite.DrawBlended(*target, c.level);
    ASSERT_EQ(sprite.blends.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      EXPECT_EQ(sprite.blends[0], c.drawnBlend);
    }
    // The combined opacity is written into the view just for the draw. Without the restore a
    // second draw would fade the sprite further.
    EXPECT_EQ(sprite.GetBlend(), c.blend);  // restored
  }

  SpySprite hidden;
  hidden.SetImage(image.get());
  hidden.SetVisible(false);
  auto target = Filled(8, 8, 0xFF000000u);
  hidden.DrawBlended(*target, 255);
  // DrawOffset has to respect the visible flag by itself, as it is a separate way into drawing.
  hidden.DrawOffset(*target, 1, 1);
  EXPECT_TRUE(hidden.blends.empty());
}

TEST(SurfaceSprite, DrawsAtItsPositionWithTheCombinedOpacity) {
  PlainPath plain;
  auto image = Filled(2, 2, 0xFFFFFFFFu);
  TSurfaceSprite sprite;
  sprite.SetImage(image.get());
  sprite.SetPos(3, 4);
  sprite.SubBlend = 128;
  auto target = Filled(8, 8, 0xFF000000u);
  sprite.Draw(*target);  // level 255: Blend div255(128 x 255) = 128
  // The 2 x 2 image at (3, 4) covers x 3 to 4 and y 4 to 5, so the last two checks sit one pixel
  // to the right and one to the left of it.
  EXPECT_EQ(*target->PixelAddress(3, 4), LerpOpaque(0xFF000000u, 0xFFFFFFFFu, 128));
  EXPECT_EQ(*target->PixelAddress(4, 5), LerpOpaque(0xFF000000u, 0xFFFFFFFFu, 128));
  EXPECT_EQ(*target->PixelAddress(5, 5), 0xFF000000u);
  EXPECT_EQ(*target->PixelAddress(2, 4), 0xFF000000u);
}

TEST(SurfaceSprite, DisplayPartActsOnTheView) {
  auto image = Filled(10, 6, 0xFF000000u);
  TAlphaMask mask;
  SprObjEx sprite;
  // One object seen from two sides: the calls go through the display base class, and their effect
  // is read back from the image view that the same sprite also is.
  TSubBlendObject& display = sprite;
  sprite.SetImage(image.get());
  EXPECT_EQ(display.GetKind(), KindImage);
  EXPECT_EQ(display.GetBlendCaps(), 7);
  EXPECT_EQ(display.GetSize(), (TSize{10, 6}));
  EXPECT_TRUE(IsImageObject(&display));
  // The two base classes may lie at different addresses inside the sprite, so the expected pointer
  // is converted to the view type before comparing.
  EXPECT_EQ(display.GetImageView(), static_cast<TImageView*>(&sprite));

  // A size other than the image's own 10 x 6 switches scaling on, and a zoom of 1 by 1 switches it
  // off again. Zoom factors apply to the image size: 10 x 0.5 = 5 and 6 x 2 = 12.
  display.SetSize(20, 6);
  EXPECT_TRUE(sprite.IsScaled());
  EXPECT_EQ(display.GetWidth(), 20);
  display.SetZoom(1.0f, 1.0f);
  EXPECT_FALSE(sprite.IsScaled());
  display.SetZoom(0.5f, 2.0f);
  EXPECT_EQ(display.GetSize(), (TSize{5, 12}));

  display.SetBlendMode(BlendMultiply);
  // BlendMode is the mask that picks the mode out of the other view flags.
  EXPECT_EQ(sprite.GetFlags() & BlendMode, BlendMultiply);
  EXPECT_EQ(display.GetBlendMode(), 6);
  display.SetBlend(99);
  // Blend has no field of its own in the view: it is the top byte of the modulate colour.
  EXPECT_EQ(sprite.GetModulateColor() >> 24, 99u);
  EXPECT_EQ(display.GetBlend(), 99);
  display.SetMask(&mask);
  EXPECT_TRUE(sprite.HasMask());
  display.SetMask(nullptr);
  EXPECT_FALSE(sprite.HasMask());
  display.SetSubBlend(999);
  EXPECT_EQ(display.GetSubBlend(), 255);
}

TEST(SurfaceSprite, EqualsCloneAndAssign) {
  auto image = Filled(10, 6, 0xFF000000u);
  auto other = Filled(10, 6, 0xFF000000u);
  SprObjEx a, b;
  a.SetImage(image.get());
  b.SetImage(image.get());
  a.SetPos(5, 6);
  EXPECT_TRUE(a.Equals(b));  // position does not matter
  b.SetSrcRect(TRect{0, 0, 5, 6});
  EXPECT_FALSE(a.Equals(b));
  b.SetImage(other.get());
  EXPECT_FALSE(a.Equals(b));
  TFillRect rect;
  // Asked in both directions, because each class has its own Equals and has to reject an object of
  // the other kind.
  EXPECT_FALSE(a.Equals(rect));
  EXPECT_FALSE(rect.Equals(a));

  a.SubBlend = 77;
  a.SetDepth(3);
  a.SetBlend(12);
  std::unique_ptr<TDisplayObject> clone = a.Clone();
  // The clone must have the class of its source and not just that of the base pointer, hence the
  // cast; the plain sprite below proves the opposite case.
  auto* copy = dynamic_cast<SprObjEx*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &a);
  EXPECT_TRUE(copy->Equals(a));
  EXPECT_EQ(copy->GetPos(), (TPoint{5, 6}));
  EXPECT_EQ(copy->SubBlend, 77);
  EXPECT_EQ(copy->GetDepth(), 3);
  EXPECT_EQ(copy->GetBlend(), 12);

  TSurfaceSprite plain;
  auto plainClone = plain.Clone();
  EXPECT_EQ(dynamic_cast<SprObjEx*>(plainClone.get()), nullptr);
  EXPECT_NE(dynamic_cast<TSurfaceSprite*>(plainClone.get()), nullptr);

  TSurfaceSprite assigned;
  // Assign works across classes, here from a derived sprite to its base. The image pointer is
  // taken over and the pixels are not copied, so both sprites show the same image.
  assigned.Assign(a);
  EXPECT_EQ(assigned.GetImageConst(), image.get());
  EXPECT_EQ(assigned.GetPos(), (TPoint{5, 6}));
  EXPECT_EQ(assigned.SubBlend, 77);
  EXPECT_EQ(assigned.GetDepth(), 3);
  EXPECT_EQ(assigned.GetBlend(), 12);
}

// ---------------------------------------------------------------------------------------------
// The saved record.

// A double of the surface bank: an image is stored as "Enable" 1 and its name.
class FakeBank final : public TImageRefArchiver {
 public:
  // Puts itself into the global that sprites ask for image references and remembers what was
  // there. The destructor puts that back, so banks have to end in the reverse order of their
  // creation, as local objects do.
  FakeBank() : previous_(gImageRefArchiver) { gImageRefArchiver = this; }
  virtual ~FakeBank() { gImageRefArchiver = previous_; }

  // One function serves both directions, since the archive either writes the variables or fills
  // them. When saving, the image is looked up by address; one that is not in the map is stored as
  // a single 0 with no name after it. When loading, the values worked out at the top are
  // overwritten by those read.
  void SerializeImageRef(TArchive* archive, TArgbImage** image) override {
    std::string name;
    for (const auto& [n, i] : images) {
      if (i == *image) name = n;
    }
    uint8_t enable = name.empty() ? 0 : 1;
    archive->SerializeUInt8("Enable", &enable);
    if (enable == 0) {
      // The pointer is changed only while loading; saving must leave the sprite's image alone.
      if (archive->IsLoading()) *image = nullptr;
      return;
    }
    archive->SerializeString("cName", &name);
    // The name is counted first because the map's index operator would add an empty entry for an
    // unknown name. Such a name loads as null.
    if (archive->IsLoading()) *image = images.count(name) != 0 ? images[name] : nullptr;
  }

  // The map does not own the images; the tests hold them and must keep them alive while a sprite
  // uses them.
  std::map<std::string, TArgbImage*> images;

 private:
  TImageRefArchiver* previous_;
};

// Copies the bytes out, as the stream in Store is a local that ends with the call. The null test
// covers a stream without a buffer.
Bytes Contents(TMemoryStream& stream) {
  const uint8_t* data = stream.GetBuffer();
  return data == nullptr ? Bytes() : Bytes(data, data + stream.GetSize());
}

// Runs Serialize on an archive opened for saving (true) and returns exactly the bytes written, so
// that records can be compared byte by byte.
template <class T>
Bytes Store(T& object) {
  TMemoryStream stream;
  TArchive archive(&stream, true);
  object.Serialize(&archive);
  return Contents(stream);
}

// The counterpart of Store, with the archive opened for loading (false). The bytes are passed by
// value, so the stream works on a private copy that lives until Serialize is done, and the shared
// record constants stay as they are.
template <class T>
void Load(T& object, Bytes bytes) {
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  TArchive archive(&stream, false);
  object.Serialize(&archive);
}

// The values are picked to show what the record loses: 40000 does not fit a signed 16-bit X, the
// fill colour has an alpha other than 0xFF, and visibility and depth are set although the record
// has no place for them.
SprObjEx RecordedSprite(TArgbImage* image) {
  SprObjEx sprite;
  sprite.SetImage(image);
  sprite.SetPos(40000, -3);
  sprite.SubBlend = 200;
  sprite.SrcRect = TRect{1, 2, 33, 44};
  sprite.DstWidth = 64;
  sprite.DstHeight = 88;
  sprite.SetFlags(BlitColorKey | BlendAdd | BlitSourceAlpha | ViewScaled | ViewSubRect);
  sprite.SetColorKey(0xFF112233u);
  sprite.SetColorFill(0x80405060u);
  sprite.SetBlend(0x7F);
  sprite.SetVisible(false);
  sprite.SetDepth(9);
  return sprite;
}

// Numbers are stored low byte first, 37 bytes in all. Later tests patch this record by offset:
// SubBlend is at 6, Blend at 32 and the image's enable byte at 34. A change of layout has to be
// followed there too.
const Bytes kRecordWithoutImage = {
    0x53, 0x70,              // section tag "Sp"
    0x40, 0x9C,              // X 40000 as int16
    0xFD, 0xFF,              // Y -3
    0xC8, 0x00,              // SubBlend 200
    0x01, 0x00, 0x02, 0x00,  // SrcLeft, SrcTop
    0x21, 0x00, 0x2C, 0x00,  // SrcRight 33, SrcBottom 44
    0x40, 0x00, 0x58, 0x00,  // DstWidth 64, DstHeight 88
    0x2B, 0x01, 0x00, 0x00,  // Flag 0x12B
    0x11, 0x22, 0x33, 0x00,  // ColorKey 0xFF112233: R, G, B, no alpha
    0x40, 0x50, 0x60, 0x00,  // ColorFill 0x80405060
    0x7F, 0x00,              // Blend
    0x00,                    // no image
    0x53, 0x70,              // closing tag
};

TEST(SprObjExRecord, StoredByteForByte) {
  SprObjEx sprite = RecordedSprite(nullptr);
  EXPECT_EQ(Store(sprite), kRecordWithoutImage);

  FakeBank bank;
  auto image = Filled(50, 50, 0xFF000000u);
  bank.images["bg\\a.png"] = image.get();
  SprObjEx withImage = RecordedSprite(image.get());
  // Cuts off the enable byte and the closing tag, 1 + 2 bytes, so that the image reference can be
  // put in their place.
  Bytes expected(kRecordWithoutImage.begin(), kRecordWithoutImage.end() - 3);
  const Bytes tail = {0x01, 0x08, 0x00, 0x00, 0x00};  // Enable, scrambled name of 8 bytes
  expected.insert(expected.end(), tail.begin(), tail.end());
  const std::string name = "bg\\a.png";
  for (size_t i = 0; i < name.size(); ++i) {
    // Each character is stored as its code plus its index plus the name's length, cut to a byte.
    // With length 8 the first, 'b' = 0x62, becomes 0x6A, and the second, 'g' = 0x67, becomes 0x67
    // + 1 + 8 = 0x70.
    expected.push_back(static_cast<uint8_t>(static_cast<uint8_t>(name[i]) + i + name.size()));
  }
  expected.push_back(0x53);
  expected.push_back(0x70);
  EXPECT_EQ(Store(withImage), expected);
}

TEST(SprObjExRecord, RoundTrip) {
  FakeBank bank;
  auto image = Filled(50, 50, 0xFF000000u);
  bank.images["bg\\a.png"] = image.get();
  SprObjEx original = RecordedSprite(image.get());
  SprObjEx loaded;
  Load(loaded, Store(original));
  EXPECT_EQ(loaded.GetImageConst(), image.get());
  // 40000 is 0x9C40; read back as a signed 16-bit number it is 40000 - 65536 = -25536.
  EXPECT_EQ(loaded.GetPos(), (TPoint{-25536, -3}));  // int16, sign-extended
  EXPECT_EQ(loaded.SubBlend, 200);
  EXPECT_EQ(loaded.GetSrcRect(), (TRect{1, 2, 33, 44}));
  EXPECT_EQ(loaded.GetDstSize(), (TSize{64, 88}));
  EXPECT_EQ(loaded.GetFlags(), 0x12Bu);
  EXPECT_EQ(loaded.GetColorKey(), 0xFF112233u);
  EXPECT_EQ(loaded.GetColorFill(), 0xFF405060u);  // the colour form reads alpha 0xFF
  // The stored Blend 0x7F returns to the top byte of the modulate colour.
  EXPECT_EQ(loaded.GetModulateColor(), 0x7FFFFFFFu);
  // Visible and Depth are the owner's.
  EXPECT_TRUE(loaded.IsVisible());
  EXPECT_EQ(loaded.GetDepth(), 0);
  // Although X and the fill's alpha changed on the way, the bytes agree: what was lost was not in
  // the record in the first place, so saving again loses nothing more.
  EXPECT_EQ(Store(loaded), Store(original));
}

TEST(SprObjExRecord, KeyedImageKeepsItsOwnKeyAfterLoading) {
  PlainPath plain;
  FakeBank bank;
  auto keyed = Filled(2, 1, 0xFF00FF00u, ArgbColorKeyed);
  *keyed->PixelAddress(0, 0) = 0x00000000u;  // a keyed-out pixel
  bank.images["keyed.bmp"] = keyed.get();
  SprObjEx sprite;
  sprite.SetImage(keyed.get());
  // Setting a keyed image switches the colour key on without any further call.
  ASSERT_TRUE(sprite.IsColorKeyOn());
  SprObjEx loaded;
  Load(loaded, Store(sprite));
  // The record holds the key without alpha, and the colour form would make it 0xFF000000. That
  // would not match the keyed-out pixel 0x00000000, which would then be painted, so the image's
  // own key has to win.
  EXPECT_EQ(loaded.GetColorKey(), 0u);  // not 0xFF000000
  auto target = Filled(2, 1, 0xFF123456u);
  loaded.Draw(*target);
  EXPECT_EQ(*target->PixelAddress(0, 0), 0xFF123456u);  // still transparent
  EXPECT_EQ(*target->PixelAddress(1, 0), 0xFF00FF00u);

  // A key on an image without keyed pixels comes back from the record.
  auto plainImage = Filled(2, 1, 0xFF00FF00u);
  bank.images["plain.bmp"] = plainImage.get();
  SprObjEx picked;
  picked.SetImage(plainImage.get());
  picked.SetColorKey(0xFF00FF00u);
  // Setting the key colour is separate from using it, so the flag is added here, with the other
  // flags kept.
  picked.SetFlags(picked.GetFlags() | BlitColorKey);
  SprObjEx back;
  Load(back, Store(picked));
  EXPECT_EQ(back.GetColorKey(), 0xFF00FF00u);
}

// Both levels are read as signed 16-bit numbers, which can lie outside 0 to 255: 0x012C is 300 and
// becomes 255, 0xFF9C is -100 and becomes 0.
TEST(SprObjExRecord, LevelsFromSavesAreClamped) {
  Bytes bytes = kRecordWithoutImage;
  bytes[6] = 0x2C;  // SubBlend 300
  bytes[7] = 0x01;
  bytes[32] = 0x9C;  // Blend -100
  bytes[33] = 0xFF;
  SprObjEx loaded;
  Load(loaded, bytes);
  EXPECT_EQ(loaded.SubBlend, 255);
  EXPECT_EQ(loaded.GetBlend(), 0);
}

TEST(SprObjExRecord, DamagedRecordsFail) {
  // Twenty bytes end right after DstHeight, so the read of the flags finds nothing left.
  Bytes cut(kRecordWithoutImage.begin(), kRecordWithoutImage.begin() + 20);
  SprObjEx sprite;
  EXPECT_THROW(Load(sprite, cut), TError);

  // A reference to an image cannot be read without the bank.
  Bytes withImage = kRecordWithoutImage;
  // Turns "no image" into "image follows". No FakeBank exists in this test, so there is nothing to
  // resolve the reference.
  withImage[34] = 0x01;
  SprObjEx other;
  try {
    Load(other, withImage);
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_EQ(e.GetCode(), ErrExchange);
  }
}

// ---------------------------------------------------------------------------------------------
// TFillRect and TAddRect

TEST(FillRect, SetupColourAndAlpha) {
  TFillRect rect;
  EXPECT_EQ(rect.GetKind(), KindFillRect);
  // The alpha argument replaces the top byte of the colour: 128 is 0x80, which gives 0x80FF0000.
  // SetAlpha below clamps to 0..255 and leaves red, green and blue untouched.
  rect.Setup(100, 20, 0x00FF0000u, 128);
  EXPECT_EQ(rect.GetColor(), 0x80FF0000u);
  EXPECT_EQ(rect.GetSize(), (TSize{100, 20}));
  EXPECT_EQ(rect.GetAlpha(), 128);
  rect.SetAlpha(1000);
  EXPECT_EQ(rect.GetColor(), 0xFFFF0000u);
  rect.SetAlpha(-3);
  EXPECT_EQ(rect.GetColor(), 0x00FF0000u);
  TAddRect add;
  EXPECT_EQ(add.GetKind(), KindAddRect);
}

TEST(FillRect, DrawBlendsAndDrawBlendedScalesTheAlpha) {
  PlainPath plain;
  TFillRect rect;
  rect.Setup(3, 2, 0xFFFFFF, 255);
  // At (1, 1) the 3 x 2 rectangle covers x 1 to 3 and y 1 to 2; the two black checks are the first
  // pixels beyond its right and bottom edges.
  rect.SetPos(1, 1);
  auto target = Filled(6, 6, 0xFF000000u);
  rect.Draw(*target);
  EXPECT_EQ(*target->PixelAddress(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(*target->PixelAddress(3, 2), 0xFFFFFFFFu);
  EXPECT_EQ(*target->PixelAddress(4, 1), 0xFF000000u);
  EXPECT_EQ(*target->PixelAddress(1, 3), 0xFF000000u);

  auto half = Filled(6, 6, 0xFF000000u);
  rect.DrawBlended(*half, 102);
  EXPECT_EQ(rect.GetAlpha(), 255);  // restored
  // 255 x 102 / 255 = 102 = 0x66, the alpha of the colour that is blended over black.
  EXPECT_EQ(*half->PixelAddress(1, 1), BlendOver(0xFF000000u, 0x66FFFFFFu));

  // One target serves three calls that must leave it alone: level 0, and both ways of drawing
  // while invisible.
  auto none = Filled(6, 6, 0xFF000000u);
  rect.DrawBlended(*none, 0);
  rect.SetVisible(false);
  rect.DrawBlended(*none, 255);
  rect.Draw(*none);
  EXPECT_EQ(*none->PixelAddress(1, 1), 0xFF000000u);
}

TEST(AddRect, AddsSaturating) {
  TAddRect rect;
  rect.Setup(2, 2, 0x202020, 255);
  auto grey = Filled(2, 2, 0xFF808080u);
  *grey->PixelAddress(1, 1) = 0xFFF0F0F0u;
  rect.Draw(*grey);
  // 0x80 + 0x20 = 0xA0 in each colour channel. At the brighter pixel 0xF0 + 0x20 = 0x110 stops at
  // 0xFF instead of wrapping round to 0x10.
  EXPECT_EQ(*grey->PixelAddress(0, 0), 0xFFA0A0A0u);
  EXPECT_EQ(*grey->PixelAddress(1, 1), 0xFFFFFFFFu);

  // DrawBlended runs the class's own Draw with the scaled alpha: 0x20 x 128 / 255 = 0x10.
  auto again = Filled(2, 2, 0xFF808080u);
  rect.DrawBlended(*again, 128);
  EXPECT_EQ(rect.GetAlpha(), 255);
  EXPECT_EQ(*again->PixelAddress(0, 0), 0xFF909090u);
}

// ---------------------------------------------------------------------------------------------
// BlendObjEx

TEST(BlendObjEx, SetObjectsWritesTheModeIntoBothViews) {
  SprObjEx before, after;
  // Starts from another mode together with two unrelated flags, to show that the old mode bits are
  // replaced, not added to, and that the rest survives.
  before.SetFlags(BlitColorKey | BlendSubtract | ViewSubRect);
  BlendObjEx blend;
  blend.SetObjects(&before, &after, BlendAdd);
  EXPECT_EQ(blend.GetBefore(), &before);
  EXPECT_EQ(blend.GetAfter(), &after);
  EXPECT_EQ(before.GetFlags(), BlitColorKey | BlendAdd | ViewSubRect);
  EXPECT_EQ(after.GetFlags() & BlendMode, BlendAdd);
  blend.SetObjects(nullptr, &after, BlendMultiply);
  EXPECT_EQ(after.GetBlendMode(), 6);
  EXPECT_EQ(blend.GetKind(), KindBlend);
}

// The level lists hold what each sprite's DrawBlended is expected to receive, and are empty if it
// is not called. innerSubBlend is the SubBlend both sprites should carry while they are drawn.
struct FadeCase {
  const char* name;
  bool withBefore, withAfter;
  int32_t mode;
  int32_t fade, level, subBlend;
  std::vector<int32_t> beforeLevels, afterLevels;
  int32_t innerSubBlend;
};

// Before gets 255 minus the fade level and After the fade level itself: 155 and 100 for a fade of
// 100. The item's own level and SubBlend reach the sprites through their SubBlend, 128 x 128 / 255
// = 64 in the last case. A level of 0 is still passed on, as in the multiply case, and it is the
// sprite that then skips the draw.
TEST(BlendObjEx, DrawBlendedByModeAndPresence) {
  auto image = Filled(2, 2, 0xFFFFFFFFu);
  const FadeCase cases[] = {
      {"add", true, true, BlendAdd, 100, 255, 255, {155}, {100}, 255},
      {"multiply", true, true, BlendMultiply, 0, 255, 255, {255}, {0}, 255},
      {"subtract draws nothing", true, true, BlendSubtract, 100, 255, 255, {}, {}, 255},
      {"before alone", true, false, BlendNormal, 55, 255, 255, {200}, {}, 255},
      {"after alone", false, true, BlendNormal, 55, 255, 255, {}, {55}, 255},
      {"outer opacity", true, true, BlendAdd, 10, 128, 128, {245}, {10}, 64},
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpySprite before, after;
    before.SetImage(image.get());
    after.SetImage(image.get());
    // Neither 11 nor 22 is an expected inner value, so the checks tell apart a SubBlend that was
    // replaced for the draw and one that was put back.
    before.SubBlend = 11;
    after.SubBlend = 22;
    BlendObjEx blend;
    blend.SetObjects(c.withBefore ? &before : nullptr, c.withAfter ? &after : nullptr, c.mode);
    blend.SetFadeLevel(c.fade);
    blend.SetSubBlend(c.subBlend);
    auto target = Filled(4, 4, 0xFF000000u);
    blend.DrawBlended(*target, c.level);
    EXPECT_EQ(before.levels, c.beforeLevels);
    EXPECT_EQ(after.levels, c.afterLevels);
    for (int32_t s : before.subBlends) EXPECT_EQ(s, c.innerSubBlend);
    for (int32_t s : after.subBlends) EXPECT_EQ(s, c.innerSubBlend);
    EXPECT_EQ(before.SubBlend, 11);  // restored
    EXPECT_EQ(after.SubBlend, 22);
  }
}

TEST(BlendObjEx, NormalModeCrossFadesAndEdgeLevels) {
  PlainPath plain;
  auto red = Filled(4, 4, 0xFFFF0000u);
  auto blue = Filled(4, 4, 0xFF0000FFu);
  SprObjEx before, after;
  before.SetImage(red.get());
  after.SetImage(blue.get());
  after.SetPos(2, 0);
  BlendObjEx blend;
  blend.SetObjects(&before, &after, BlendNormal);
  blend.SetFadeLevel(128);
  auto drawn = Filled(8, 4, 0xFF000000u);
  blend.Draw(*drawn);
  auto direct = Filled(8, 4, 0xFF000000u);
  // Before covers x 0 to 3 and After x 2 to 5, so the two overlap at 2 and 3. The item has to give
  // the same pixels as the direct call with the same places and level.
  CrossFadeViews(*direct, before, 0, 0, after, 2, 0, 128);
  EXPECT_EQ(Read(*drawn), Read(*direct));
  EXPECT_EQ(*drawn->PixelAddress(3, 1), LerpOpaque(0xFFFF0000u, 0xFF0000FFu, 128));

  // Only an After at fade level 0 draws nothing; an invisible item draws nothing.
  BlendObjEx onlyAfter;
  onlyAfter.SetObjects(nullptr, &after, BlendNormal);
  auto untouched = Filled(8, 4, 0xFF000000u);
  onlyAfter.Draw(*untouched);
  blend.SetVisible(false);
  blend.Draw(*untouched);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(untouched->Pixels[i], 0xFF000000u);
}

// The record is 20 bytes long, and later checks use its offsets: the object code at 4, Blend at 7
// and 8, SubBlend at 16 and 17. Unlike the sprite's record it keeps Visible and Depth; the fade
// level has no place in it.
const Bytes kBlendRecordWithoutAfter = {
    0x42, 0x6C,              // section tag "Bl"
    0x41, 0x66,              // "After" reference section
    0x00,                    // code 0: no object
    0x41, 0x66, 0x80, 0x00,  // Blend 128
    0x0A, 0x00,              // X 10
    0xEC, 0xFF,              // Y -20
    0x01,                    // Visible
    0x05, 0x00,              // Depth 5
    0xC8, 0x00,              // SubBlend 200
    0x42, 0x6C,
};

TEST(BlendObjExRecord, StoredByteForByteAndRoundTrip) {
  BlendObjEx blend;
  blend.SetBlend(128);
  blend.SetPos(10, -20);
  blend.SetDepth(5);
  blend.SetSubBlend(200);
  blend.SetFadeLevel(77);  // not stored
  EXPECT_EQ(Store(blend), kBlendRecordWithoutAfter);

  BlendObjEx loaded;
  Load(loaded, kBlendRecordWithoutAfter);
  EXPECT_EQ(loaded.GetAfter(), nullptr);
  EXPECT_EQ(loaded.GetBlend(), 128);
  EXPECT_EQ(loaded.GetPos(), (TPoint{10, -20}));
  EXPECT_TRUE(loaded.IsVisible());
  EXPECT_EQ(loaded.GetDepth(), 5);
  EXPECT_EQ(loaded.GetSubBlend(), 200);
  EXPECT_EQ(loaded.GetFadeLevel(), 0);

  // With an image sprite as After: code 1 and the sprite's own section; loading creates it.
  SprObjEx after;
  after.SetPos(3, 4);
  after.SetBlend(66);
  blend.SetObjects(nullptr, &after, BlendNormal);
  blend.SetVisible(false);
  const Bytes stored = Store(blend);
  // Stops the test before bytes 4 and 5 are read from a record that is too short.
  ASSERT_GT(stored.size(), 8u);
  EXPECT_EQ(stored[4], 0x01);
  EXPECT_EQ(stored[5], 0x53);  // "SprObjEx" section
  BlendObjEx back;
  Load(back, stored);
  // Loading created this sprite, and the test takes it over here so that it gets deleted. It has
  // to outlive the last check, because storing the item again also stores its After.
  std::unique_ptr<TSurfaceSprite> owned(back.GetAfter());
  ASSERT_NE(owned, nullptr);
  EXPECT_NE(dynamic_cast<SprObjEx*>(owned.get()), nullptr);
  EXPECT_EQ(owned->GetPos(), (TPoint{3, 4}));
  EXPECT_EQ(owned->GetBlend(), 66);
  EXPECT_FALSE(back.IsVisible());
  EXPECT_EQ(Store(back), stored);
}

TEST(BlendObjExRecord, LevelsFromSavesAreClamped) {
  Bytes bytes = kBlendRecordWithoutAfter;
  bytes[7] = 0x00;  // Blend 256
  bytes[8] = 0x01;
  // This is the high byte of SubBlend; the low byte 0xC8 stays from the constant, which makes the
  // number negative, and it is clamped to 0.
  bytes[17] = 0xFF;  // SubBlend 0xFFC8 = -56
  BlendObjEx loaded;
  Load(loaded, bytes);
  EXPECT_EQ(loaded.GetBlend(), 255);
  EXPECT_EQ(loaded.GetSubBlend(), 0);
}

}  // namespace
