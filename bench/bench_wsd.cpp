// WSD sprites and the resource banks: 50 WSD sprites stepped once (one frame of the game's
// StepAll), the same with each drawn into an 800 x 600 screen, a lookup in an image bank of 200
// entries (acquire of a held name and its release), and a release that evicts (a new image
// acquired over the budget, released, and the oldest unreferenced entry trimmed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "engine/resource_banks.h"
#include "graphics/argb_image.h"
#include "resources/spd_data.h"
#include "resources/spd_sprite.h"

namespace {

class BenchSpdData : public TSpdData {
 public:
  ~BenchSpdData() override { Clear(); }
  TArgbImage* LoadTexture(const std::string&, const std::string&) override {
    texture_.CreateFilled(128, 64, 0xFF8040C0u);
    return &texture_;
  }

 private:
  TArgbImage texture_;
};

// Four characters of three chips, an animation that shows them, fades, zooms and loops.
const char* kDefinition =
    "[FileInfo]\nkind=WSD\nnumTexture=1\nnumCharactor=4\nnumAnimation=1\n"
    "[Texture]\nFile0=tex\n"
    "[Charactor_0]\nnumChip=3\nChip0=0,0,0,0,0,32,32\nChip1=0,32,0,32,0,32,32\nChip2=0,0,32,64,0,32,32\n"
    "[Charactor_1]\nnumChip=3\nChip0=0,0,0,32,0,32,32\nChip1=0,32,0,64,0,32,32\nChip2=0,0,32,96,0,32,32\n"
    "[Charactor_2]\nnumChip=3\nChip0=0,0,0,64,0,32,32\nChip1=0,32,0,96,0,32,32\nChip2=0,0,32,0,32,32,32\n"
    "[Charactor_3]\nnumChip=3\nChip0=0,0,0,96,0,32,32\nChip1=0,32,0,0,32,32,32\nChip2=0,0,32,32,32,32,32\n"
    "[Animation_0]\nStep0=mark\nStep1=time,2,0\nStep2=time,2,1\nStep3=blend,128,3\n"
    "Step4=time,2,2\nStep5=zoom,1500,1500,3\nStep6=time,2,3\nStep7=blend,255,2\n"
    "Step8=zoom,1000,1000,2\nStep9=for,2\nStep10=flag,1,1\nStep11=next\nStep12=until\n";

struct Sprites {
  BenchSpdData data;
  std::vector<std::unique_ptr<SpdObjEx>> sprites;
  Sprites() {
    std::string text = kDefinition;
    TMemoryStream stream(text.data(), static_cast<uint32_t>(text.size()), 0);
    data.Parse(stream, "");
    for (int i = 0; i < 50; ++i) {
      auto sprite = std::make_unique<SpdObjEx>(&data);
      sprite->SetPos((i % 10) * 80, (i / 10) * 100);
      sprite->Restart();
      // Spread over the animation.
      for (int k = 0; k < i; ++k) sprite->Step();
      sprites.push_back(std::move(sprite));
    }
  }
};

void BM_Step50WsdSprites(benchmark::State& state) {
  Sprites s;
  for (auto _ : state) {
    TSpdSprite::StepAll();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 50);
}
BENCHMARK(BM_Step50WsdSprites)->Unit(benchmark::kMicrosecond);

void BM_StepAndDraw50WsdSprites(benchmark::State& state) {
  Sprites s;
  TArgbImage screen;
  screen.CreateFilled(800, 600, 0xFF000000u);
  for (auto _ : state) {
    TSpdSprite::StepAll();
    for (auto& sprite : s.sprites) sprite->Draw(screen);
    benchmark::DoNotOptimize(screen.Pixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 50);
}
BENCHMARK(BM_StepAndDraw50WsdSprites)->Unit(benchmark::kMicrosecond);

TArgbImage* LoadSmall(const std::string&, const TTransparency&) {
  auto* image = new TArgbImage();
  image->CreateFilled(64, 64, 0xFF204060u);
  return image;
}

void BM_BankLookup(benchmark::State& state) {
  SurfaceBank bank;
  bank.SetLoader(&LoadSmall);
  std::vector<TArgbImage*> held;
  for (int i = 0; i < 200; ++i) held.push_back(bank.Acquire("pic" + std::to_string(i), TTransparency{}));
  const std::string name = "pic137";
  for (auto _ : state) {
    TArgbImage* image = bank.Acquire(name, TTransparency{});
    benchmark::DoNotOptimize(image);
    bank.Release(image);
  }
  for (TArgbImage* image : held) bank.Release(image);
}
BENCHMARK(BM_BankLookup);

void BM_ReleaseThatEvicts(benchmark::State& state) {
  SurfaceBank bank;
  bank.SetLoader(&LoadSmall);
  // Room for 16 images: every new one past that evicts the oldest released one.
  bank.Budget = 16 * 64 * 64 * 4;
  int64_t n = 0;
  for (auto _ : state) {
    TArgbImage* image = bank.Acquire("pic" + std::to_string(n++), TTransparency{});
    bank.Release(image);
  }
  state.counters["entries"] = static_cast<double>(bank.GetEntries().size());
}
BENCHMARK(BM_ReleaseThatEvicts);

}  // namespace
