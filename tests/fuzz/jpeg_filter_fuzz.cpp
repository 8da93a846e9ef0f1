// JPEG bytes through the JPEG filter (baseline, progressive, grey; the library's error exit and
// end-of-file recovery), then the decoded picture taken on and converted.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/picture_fuzz_common.h"
#include "support/picture_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TJpegFilter filter;
  picture_fuzz::DecodeAndUse(filter, data, size);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  namespace pb = picture_bytes;
  std::vector<std::string> seeds;
  pb::JpegSpec colour;
  colour.width = 13;
  colour.height = 7;
  for (int i = 0; i < 13 * 7 * 3; ++i) colour.samples.push_back(static_cast<uint8_t>(i * 11));
  seeds.push_back(pb::Jpeg(colour));
  colour.progressive = true;
  seeds.push_back(pb::Jpeg(colour));
  pb::JpegSpec grey;
  grey.width = 9;
  grey.height = 9;
  grey.components = 1;
  grey.samples.assign(81, 0x70);
  seeds.push_back(pb::Jpeg(grey));
  return seeds;
}
