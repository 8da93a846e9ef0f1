// ARGB bytes through the ARGB filter (width and height checked against the bytes and capped),
// then the DIB taken on and converted with its alpha.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/picture_fuzz_common.h"
#include "support/picture_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TArgbFilter filter;
  picture_fuzz::DecodeAndUse(filter, data, size);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  namespace pb = picture_bytes;
  return {
      pb::Argb(2, 1, {0x80302010, 0xFF030201}),
      pb::Argb(3, 3, std::vector<uint32_t>(9, 0x40FF8000)),
      pb::Argb(2, 2, {1, 2, 3}),  // one pixel short
  };
}
