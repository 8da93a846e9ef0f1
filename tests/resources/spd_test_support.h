// WSD definitions for the tests: a definition whose textures are images made here by name, and
// parsing a definition from text.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "graphics/argb_image.h"
#include "resources/spd_data.h"

namespace spd_test {

// Textures by name: "tex<W>x<H>:<ARGB hex>" makes a W x H image of that colour; any other name
// does not load. Releases are counted.
class TestSpdData : public TSpdData {
 public:
  ~TestSpdData() override { Clear(); }
  TArgbImage* LoadTexture(const std::string& folder, const std::string& name) override {
    Requested.push_back(folder + "|" + name);
    unsigned w = 0, h = 0, colour = 0;
    if (std::sscanf(name.c_str(), "tex%ux%u:%x", &w, &h, &colour) != 3) return nullptr;
    auto image = std::make_unique<TArgbImage>();
    image->CreateFilled(static_cast<int32_t>(w), static_cast<int32_t>(h), colour);
    TArgbImage* raw = image.get();
    owned_.push_back(std::move(image));
    return raw;
  }
  void ReleaseTexture(TArgbImage*) override { ++Releases; }

  std::vector<std::string> Requested;
  int32_t Releases = 0;

 private:
  std::vector<std::unique_ptr<TArgbImage>> owned_;
};

inline bool ParseText(TSpdData& data, const std::string& text, const std::string& folder = "") {
  std::string copy = text;
  TMemoryStream stream(copy.data(), static_cast<uint32_t>(copy.size()), 0);
  return data.Parse(stream, folder);
}

}  // namespace spd_test
