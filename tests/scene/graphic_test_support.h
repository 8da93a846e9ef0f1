// Shared pieces of the scene-layer and graphic-manager tests: an image source with reference
// counts, a host that records what the scene asks of it, a document set over real message
// frames, a transition job double, and helpers for hand-written saved forms.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/archive.h"
#include "base/stream.h"
#include "support/archive_bytes.h"
#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/display_group.h"
#include "graphics/sprite.h"
#include "scene/doc_frame.h"
#include "scene/graphic_host.h"
#include "scene/layer_sprite.h"

namespace graphic_test {

using archive_bytes::Bytes;

// Images by name with a reference count each; counts must be back at 0 when a test ends.
class CountingImageSource : public TImageSource {
 public:
  virtual ~CountingImageSource() = default;
  TArgbImage* Add(const std::string& name, int32_t w, int32_t h) {
    auto image = std::make_unique<TArgbImage>();
    image->CreateFilled(w, h, 0xFF336699u);
    TArgbImage* raw = image.get();
    images_[name] = std::move(image);
    return raw;
  }
  TArgbImage* AcquireImage(const std::string& name) override {
    auto it = images_.find(name);
    if (it == images_.end()) return nullptr;
    ++refs_[it->second.get()];
    return it->second.get();
  }
  void ReleaseImage(TArgbImage* image) override {
    --refs_[image];
    ++releases;
  }
  int32_t Refs(const std::string& name) {
    auto it = images_.find(name);
    return it == images_.end() ? 0 : refs_[it->second.get()];
  }

  int32_t releases = 0;

 private:
  std::map<std::string, std::unique_ptr<TArgbImage>> images_;
  std::map<const TArgbImage*, int32_t> refs_;
};

// A host with an image source, recorded warnings, mask releases and animation steps, and a
// mask bank of named masks. Installed while it lives.
class FakeGraphicHost : public TGraphicHost {
 public:
  FakeGraphicHost() : previous_(TGraphicHost::Install(this)) {}
  ~FakeGraphicHost() override { TGraphicHost::Install(previous_); }

  TImageSource* GetImageSource() override { return &Images; }
  void ScriptWarning(int32_t code, const std::string& name) override {
    Warnings.emplace_back(code, name);
  }
  uint32_t GetClock() override { return Clock; }
  uint32_t UpdateClock() override {
    ++ClockUpdates;
    return Clock;
  }
  void SetIdleRender(bool on) override { IdleRender = on; }
  void ResetInput() override { ++InputResets; }
  bool IsSkipping() override { return Skipping; }
  bool IsScreenEffectOn() override { return ScreenEffect; }
  gGraphic* GetScene() override { return Scene; }
  TJobList* GetJobList() override { return Jobs; }
  TGraphicDocuments* GetDocuments() override { return Docs; }
  void ReleaseMask(TAlphaChannel* mask) override {
    if (mask != nullptr) ReleasedMasks.push_back(mask);
  }
  void SerializeMaskRef(TArchive* archive, TAlphaChannel** mask) override {
    TArchiveSection section(archive, "AlphaChBank");
    uint8_t enable = 0;
    std::string name;
    if (archive->IsStoring()) {
      for (auto& [n, m] : Masks) {
        if (&m == *mask) {
          enable = 1;
          name = n;
        }
      }
    }
    archive->SerializeUInt8("Enable", &enable);
    if (enable == 1) archive->SerializeString("Name", &name);
    if (archive->IsLoading()) {
      auto it = Masks.find(name);
      *mask = enable == 1 && it != Masks.end() ? &it->second : nullptr;
    }
  }
  void StepAnimations(uint32_t clock) override {
    Events.push_back("animations " + std::to_string(clock));
  }

  CountingImageSource Images;
  std::vector<std::pair<int32_t, std::string>> Warnings;
  uint32_t Clock = 0;
  int32_t ClockUpdates = 0;
  bool IdleRender = true;
  int32_t InputResets = 0;
  bool Skipping = false;
  bool ScreenEffect = true;
  gGraphic* Scene = nullptr;
  TJobList* Jobs = nullptr;
  TGraphicDocuments* Docs = nullptr;
  std::vector<TAlphaChannel*> ReleasedMasks;
  std::map<std::string, TAlphaChannel> Masks;
  std::vector<std::string> Events;

 private:
  TGraphicHost* previous_;
};

// The document set over eight real frames and a backlog frame (each without a host, so each
// shows its own Blend).
class FakeDocuments : public TGraphicDocuments {
 public:
  virtual ~FakeDocuments() = default;
  FakeDocuments() : Log(0) {
    for (int32_t i = 0; i < 8; ++i) Frames[static_cast<size_t>(i)] = std::make_unique<gDocFrame>(i);
  }
  bool IsLogShown() const override { return LogShown; }
  bool IsTextVisible() const override { return TextVisible; }
  gDocFrame* GetFrame(int32_t index) override {
    return index >= 0 && index < 8 ? Frames[static_cast<size_t>(index)].get() : nullptr;
  }
  gDocFrame* GetLogFrame() override { return &Log; }
  bool IsAnyFrameDirty() const override {
    if (LogShown) return Log.Dirty != 0;
    for (auto& frame : Frames) {
      if (frame->Dirty != 0) return true;
    }
    return false;
  }
  void AddFramesToDrawList(TDisplayGroup& group) override {
    if (LogShown) {
      Log.AddToDrawList(group);
      return;
    }
    for (auto& frame : Frames) frame->AddToDrawList(group);
  }

  std::array<std::unique_ptr<gDocFrame>, 8> Frames;
  gDocFrame Log;
  bool LogShown = false;
  bool TextVisible = true;
};

// A transition job that draws a layer in its place and, when finished, puts its new picture
// into the layer, releases the layer's old one the way effects do, and forgets the layer.
class FakeEffect : public TLayerEffect {
 public:
  FakeEffect(gDwarfSprite* layer, TDisplayObject* after) : Layer(layer), After(after) {
    Layer->RunningEffect = this;
  }
  virtual ~FakeEffect() = default;
  void DrawLayer(TDisplayGroup::TLayer& list, int32_t alpha) override {
    list.push_back(After);
    DrawAlphas.push_back(alpha);
  }
  void FinishEffect() override {
    ++finishes;
    TDisplayObject* before = Layer->SpriteObject;
    Layer->SetSpriteObject(After);
    if (before != nullptr) {
      TGraphicHost::Installed()->ReleaseImageObject(before);
      delete before;
    }
    if (OnFinish) OnFinish();
    Layer->RunningEffect = nullptr;
    Layer = nullptr;
  }

  gDwarfSprite* Layer;
  TDisplayObject* After;
  std::vector<int32_t> DrawAlphas;
  int32_t finishes = 0;
  std::function<void()> OnFinish;
};

// An image sprite on an image of the source, acquired as the loader would.
inline std::unique_ptr<SprObjEx> MakeSprite(CountingImageSource& images, const std::string& name) {
  auto sprite = std::make_unique<SprObjEx>();
  sprite->SetImage(images.AcquireImage(name));
  return sprite;
}

// Appends little-endian 16-bit values, or a byte list, to a byte string under construction.
inline void Append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
}
inline void Append16(Bytes& out, int32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace graphic_test
