// Shared pieces of the animation-sprite and widget tests: a host with files and counted images
// made in code, and a screen link that records the dirty rectangles.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/argb_image.h"
#include "graphics/display_object.h"

namespace anim_test {

// The two Install calls pair up, so hosts that overlap in lifetime must be destroyed in reverse
// order of construction, or an already destroyed host is installed again.
class FakeAnimHost : public TAnimScriptHost {
 public:
  FakeAnimHost() : previous_(TAnimScriptHost::Install(this)) {}
  ~FakeAnimHost() override { TAnimScriptHost::Install(previous_); }

  // An image of w x h filled with the colour.
  void AddImage(const std::string& name, int32_t w, int32_t h, uint32_t argb = 0xFF336699u) {
    auto image = std::make_unique<TArgbImage>();
    image->CreateFilled(w, h, argb);
    // Adding a name a second time destroys the earlier image, so pointers handed out for it must
    // no longer be used.
    images_[name] = std::move(image);
  }
  void AddFile(const std::string& name, const std::string& text) { files_[name] = text; }
  void RemoveFile(const std::string& name) { files_.erase(name); }

  std::unique_ptr<TStream> OpenFile(const std::string& name) override {
    // Noted before the lookup, so a name that is not found is recorded too; AcquireImage does the
    // same.
    opened.push_back(name);
    auto it = files_.find(name);
    if (it == files_.end()) return nullptr;
    auto stream = std::make_unique<TMemoryStream>();
    stream->Write(it->second.data(), static_cast<uint32_t>(it->second.size()));
    // Writing leaves the position at the end, so without this the reader would start behind the
    // text.
    stream->Seek(0, SeekBegin);
    return stream;
  }
  TArgbImage* AcquireImage(const std::string& name) override {
    acquired.push_back(name);
    auto it = images_.find(name);
    if (it == images_.end()) return nullptr;
    ++refs_[it->second.get()];
    return it->second.get();
  }
  // The count is not held at 0, so one release too many shows as -1.
  void ReleaseImage(TArgbImage* image) override { --refs_[image]; }
  void PreloadImage(const std::string& name) override { preloaded.push_back(name); }
  uint32_t GetClock() override { return clock; }
  void Warning(const std::string& text) override { warnings.push_back(text); }

  // References held on the named image.
  int32_t Refs(const std::string& name) {
    auto it = images_.find(name);
    // An image that was never acquired gets its entry here with the count 0, which is why the
    // method is not const.
    return it == images_.end() ? 0 : refs_[it->second.get()];
  }
  int32_t TotalRefs() const {
    int32_t total = 0;
    // Counts keep their sign, so +1 on one image and -1 on another add up to 0; Refs tells them
    // apart.
    for (const auto& [image, count] : refs_) total += count;
    return total;
  }
  TArgbImage* Image(const std::string& name) { return images_.at(name).get(); }

  // Stands still until a test changes it, which makes timing repeatable.
  uint32_t clock = 0;
  std::vector<std::string> opened;
  std::vector<std::string> acquired;
  std::vector<std::string> preloaded;
  std::vector<std::string> warnings;

 private:
  TAnimScriptHost* previous_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::unique_ptr<TArgbImage>> images_;
  std::map<const TArgbImage*, int32_t> refs_;
};

// Puts itself into gScreenLink for its lifetime and restores the earlier link afterwards, so
// nested recorders must end in reverse order.
class DirtyRecorder : public TScreenLink {
 public:
  DirtyRecorder() : previous_(gScreenLink) { gScreenLink = this; }
  ~DirtyRecorder() { gScreenLink = previous_; }
  void AddDirtyRect(const TRect& rect) override { rects.push_back(rect); }
  TSize GetScreenSize() const override { return TSize{800, 600}; }

  std::vector<TRect> rects;

 private:
  TScreenLink* previous_;
};

}  // namespace anim_test
