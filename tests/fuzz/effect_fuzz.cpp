// The saved scene with its transition styles, followed by one saved job (a transition effect or
// a layer animation job): the input is loaded
// into a reset scene the way a save slot loads them (the "gGraphic" section, then the job list's
// entry of a per-use job). A refused input must leave no effect bound to a layer; a loaded one
// is stepped through its time and drawn, then the scene is reset for the next input. The scene's
// host is installed for the length of each call.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "engine/job.h"
#include "engine/job_list.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "scene/effect.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"
#include "scene/layer_jobs.h"

namespace {

constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

class FuzzHost final : public TGraphicHost {
 public:
  uint32_t GetClock() override { return Clock; }
  gGraphic* GetScene() override { return Scene; }
  TJobList* GetJobList() override { return Jobs; }
  uint32_t Clock = 0;
  gGraphic* Scene = nullptr;
  TJobList* Jobs = nullptr;
};

struct FuzzScene {
  FuzzHost host;
  gGraphic scene;
  TJobList jobs{nullptr};
  TArgbImage screen;

  FuzzScene() {
    scene.Init(kW, kH);
    scene.Reset();
    host.Scene = &scene;
    host.Jobs = &jobs;
    screen.CreateFilled(kW, kH, 0xFF000000u);
  }

  bool AnyLayerBound() {
    for (int32_t i = 0; i < gGraphic::kLayerCount; ++i) {
      if (scene.GetSprite(i)->RunningEffect != nullptr) return true;
    }
    return scene.GetBgsCenter()->RunningEffect != nullptr;
  }
};

FuzzScene& Scene() {
  static FuzzScene fuzzScene;
  return fuzzScene;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScene& f = Scene();
  TScopedGraphicHost installed(&f.host);
  f.host.Clock = 1000;
  f.scene.Reset();
  TMemoryStream stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
  TArchive archive(&stream, false);
  std::unique_ptr<Dwarf> job;
  try {
    f.scene.Serialize(&archive);
    job.reset(f.jobs.ReadJob(&archive));
  } catch (TError&) {
    job.reset();
    if (f.AnyLayerBound()) __builtin_trap();
    f.scene.Reset();
    return 0;
  }
  for (int32_t step = 0; step < 8 && job != nullptr && !job->IsFinished(); ++step) {
    f.host.Clock += 300;
    job->Step();
    f.scene.ClearLayers();
    f.scene.BuildDrawList(false);
    f.scene.Draw(f.screen);
  }
  job.reset();
  if (f.AnyLayerBound()) __builtin_trap();
  f.scene.Reset();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  FuzzScene& f = Scene();
  TScopedGraphicHost installed(&f.host);
  std::vector<std::string> seeds;
  TArgbImage picture;
  picture.CreateFilled(kW, kH, 0xFF336699u);
  for (int32_t type : {0, 1, 9, 11, 14, 17}) {
    f.scene.Reset();
    f.scene.SetStyle(40 + type, type, 500, nullptr);
    gSprite* layer = f.scene.GetSprite(3);
    auto* before = new SprObjEx();
    before->SetImage(&picture);
    layer->SetSpriteObject(before);
    std::unique_ptr<GrDwarfEffect> effect(f.scene.CreateEffect(nullptr, 40 + type));
    if (effect == nullptr) continue;
    auto* after = new SprObjEx();
    after->SetImage(&picture);
    effect->Begin(layer, after);
    f.host.Clock = 1000;
    effect->Step();
    f.host.Clock = 1250;
    if (!effect->IsFinished()) effect->Step();
    TMemoryStream stream;
    {
      TArchive archive(&stream, true);
      f.scene.Serialize(&archive);
      f.jobs.WriteJob(&archive, effect.get());
    }
    seeds.emplace_back(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetSize());
    effect.reset();
    f.scene.Reset();
  }
  // The layer jobs, a quarter of the way.
  for (int32_t code : {JobGrZome, JobBlend, JobBgsSplit}) {
    f.scene.Reset();
    gSprite* layer = f.scene.GetSprite(3);
    auto* sprite = new SprObjEx();
    sprite->SetImage(&picture);
    layer->SetSpriteObject(sprite);
    std::unique_ptr<Dwarf> job(f.jobs.CreateJob(code, nullptr));
    if (auto* zoom = dynamic_cast<GrZomeDwarf*>(job.get())) {
      zoom->Begin(layer, 20, 10, 2.0f, 0.5f, 1000);
    }
    if (auto* fade = dynamic_cast<BlendDwarf*>(job.get())) fade->Begin(layer, 0, 1000);
    if (auto* split = dynamic_cast<BgsSplitDwarf*>(job.get())) {
      split->Begin(f.scene.GetBgsCenter(), 1000);
    }
    f.host.Clock = 1000;
    job->Step();
    f.host.Clock = 1250;
    job->Step();
    TMemoryStream stream;
    {
      TArchive archive(&stream, true);
      f.scene.Serialize(&archive);
      f.jobs.WriteJob(&archive, job.get());
    }
    seeds.emplace_back(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetSize());
    job.reset();
    f.scene.Reset();
  }
  return seeds;
}
