// PNG bytes through the PNG filter (every colour type, depth and interlace the library reads),
// then the decoded picture taken on and converted as the program does.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/picture_fuzz_common.h"
#include "support/picture_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPngFilter filter;
  picture_fuzz::DecodeAndUse(filter, data, size);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  namespace pb = picture_bytes;
  std::vector<std::string> seeds;
  pb::PngSpec rgba;
  rgba.width = 3;
  rgba.height = 2;
  rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  rgba.rows.assign(24, 0x80);
  seeds.push_back(pb::Png(rgba));
  rgba.depth = 16;
  rgba.interlaced = true;
  rgba.rows.assign(48, 0x41);
  seeds.push_back(pb::Png(rgba));
  pb::PngSpec palette;
  palette.width = 5;
  palette.height = 3;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.depth = 2;
  palette.rows = {0x1B, 0x00, 0xE4, 0x1B, 0x00, 0xE4};
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}};
  palette.trns = {0, 128};
  seeds.push_back(pb::Png(palette));
  pb::PngSpec grey;
  grey.width = 4;
  grey.height = 4;
  grey.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  grey.depth = 16;
  grey.rows.assign(64, 0x33);
  seeds.push_back(pb::Png(grey));
  return seeds;
}
