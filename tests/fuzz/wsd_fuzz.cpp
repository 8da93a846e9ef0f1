// The WSD definition reader and the WSD sprite: any file bytes parsed as a definition (textures
// named "tex<W>x<H>" are made small and white, any other name does not load), then sprites over
// it select animations, characters and textures, play a few ticks and draw into a small target.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "graphics/argb_image.h"
#include "resources/spd_data.h"
#include "resources/spd_sprite.h"

namespace {

// Parses the input as a definition whose textures are made by the override here, then takes a
// fresh sprite for each animation number through playing, direct selection, zoom and cloning,
// drawing into a 32 by 32 target. The definition owns the pictures and is declared before the
// sprites built on it, so it outlives them. A refused parse ends the run before any sprite exists.
class FuzzSpdData : public TSpdData {
 public:
  // Clear runs here while images_ still exists; the pictures are already gone when the base
  // destructor starts.
  ~FuzzSpdData() override { Clear(); }
  TArgbImage* LoadTexture(const std::string&, const std::string& name) override {
    unsigned w = 0, h = 0;
    // Both numbers have to be read: tex16x16 gives 16 and 16, missing.png matches nothing, and
    // tex65x1 is over the limit.
    if (std::sscanf(name.c_str(), "tex%ux%u", &w, &h) != 2 || w > 64 || h > 64) return nullptr;
    auto image = std::make_unique<TArgbImage>();
    if (!image->CreateFilled(static_cast<int32_t>(w), static_cast<int32_t>(h), 0xFFFFFFFFu)) {
      return nullptr;
    }
    // The list owns the picture. The plain pointer returned stays valid as the vector grows,
    // because only the unique_ptr moves.
    images_.push_back(std::move(image));
    return images_.back().get();
  }

 private:
  std::vector<std::unique_ptr<TArgbImage>> images_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  FuzzSpdData definition;
  definition.Name = "fuzz.wsd";
  TSpdSprite::SetWarningSink([](const std::string&) {});
  if (!definition.Parse(stream, "folder")) return 0;
  (void)definition.GetTextureBytes();

  TArgbImage target;
  target.CreateFilled(32, 32, 0xFF000000u);
  const int32_t animations = std::min(definition.GetAnimationCount(), 8);
  // With 2 animations n takes -1, 0, 1 and 2, so both ends are out of range; with 20 the cap stops
  // it at 8.
  for (int32_t n = -1; n <= animations; ++n) {
    SpdObjEx sprite(&definition);
    sprite.SetPos(n * 3 - 4, n - 2);
    sprite.Select(n);
    sprite.Restart();
    // An animation may loop for good, so the ticks are limited; draws fall on 0, 8, 16, 24 and 32.
    for (int tick = 0; tick < 40 && sprite.IsPlaying(); ++tick) {
      sprite.Step();
      if (tick % 8 == 0) sprite.Draw(target);
    }
    sprite.SetCombiNo(n + 1);
    sprite.SetSize(7, 5);
    sprite.Draw(target);
    sprite.SetTextureNo(n);
    sprite.SetZoom(0.5f, 3.0f);
    (void)sprite.AlignX(0x80000, 32);
    sprite.Draw(target);
    std::unique_ptr<TDisplayObject> copy = sprite.Clone();
    copy->Draw(target);
  }
  TSpdSprite::SetWarningSink(nullptr);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // The later seeds carry extreme numbers: a texture count of 0x7fffffff, a character count of -1
  // and chip fields at the 32-bit limits.
  return {
      "[FileInfo]\nkind=WSD\nnumTexture=2\nnumCharactor=2\nnumAnimation=2\n"
      "[Texture]\nFile0=tex16x16\nFile1=missing.png\n"
      "[Charactor_0]\nnumChip=2\nChip0=0,1,2,0,0,8,8\nChip1=0,4,4,8,8,8,8\n"
      "[Charactor_1]\nnumChip=1\nChip0=1,0,0,0,0,4,4\n"
      "[Animation_0]\ncomment=x\nStep0=for,3\nStep1=mark\nStep2=time,1,0\nStep3=time,1,1\n"
      "Step4=next\nStep5=blend,0,4\nStep6=zoom,2000,500,3\nStep7=hide\nStep8=show\n"
      "Step9=flag,3,1\nStep10=end\n"
      "[Animation_1]\nStep0=mark\nStep1=until\n",
      "[FileInfo]\r\nkind=WSD\r\nnumTexture=0x7fffffff\r\nnumCharactor=-1\r\nnumAnimation=1\r\n"
      "[Animation_0]\r\nStep0=time,-5,99\r\nStep1=pause\r\n",
      "[FileInfo]\nkind=WSD\nnumTexture=1\nnumCharactor=1\n[Texture]\nFile0=tex64x64\n"
      "[Charactor_0]\nnumChip=1\nChip0=0,2147483647,-2147483648,2147483647,2147483647,"
      "2147483647,2147483647\n",
  };
}
