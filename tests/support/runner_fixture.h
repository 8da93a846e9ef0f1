// Pieces the runner's end-to-end tests share: script snippets, the layer-0 background a test
// puts under the scene before the layer commands run, every frame written as PNG and read back,
// and a run made once for a whole suite.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/sprite.h"
#include "runner/runner.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "support/png_picture.h"

namespace runner_fixture {

inline std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The script idles to the end of the run.
inline constexpr const char* kIdle = "loop:\n    Cmd 0x1206\n    Jump @loop\n";

// The global INT 0 ("done" in the tests' maps) set to n.
inline std::string SetDone(int n) {
  return "    VarGInt 0\n    PushInt " + std::to_string(n) + "\n    Assign\n    Pop\n";
}

// Layer 0 of the scene shows the image (the layer commands are not what the test is about).
inline void ShowOnLayer0(TSceneEngine& engine, TArgbImage* image) {
  gSprite* layer = engine.GetSceneGraphic()->GetSprite(0);
  auto* sprite = new SprObjEx();
  sprite->SetImage(image);
  layer->SetSpriteObject(sprite);
  layer->InvalidateSprite();
}

// Frames 0 .. frames - 1 run, each written into the folder.
inline void WriteEveryFrame(runner::RunOptions& options, int32_t frames, const std::string& folder) {
  options.frames = frames;
  for (int32_t f = 0; f < frames; ++f) options.pngFrames.insert(f);
  options.pngFolder = folder;
}

// The pictures the run wrote, in frame order.
template <class Picture = PngPicture>
std::vector<Picture> ReadWritten(const runner::RunResult& result) {
  std::vector<Picture> pictures;
  for (const std::string& path : result.written) {
    Picture picture;
    EXPECT_TRUE(ReadPng(path, &picture)) << path;
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// A suite whose cases look at one run, made before the first case (TRun::Run()) and deleted
// after the last.
template <class TRun>
class SharedRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new TRun();
    run_->Run();
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static inline TRun* run_ = nullptr;
};

}  // namespace runner_fixture
