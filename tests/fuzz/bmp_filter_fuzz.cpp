// BMP bytes through the BMP filter (file header sizes and offsets checked against the bytes),
// then the DIB taken on and converted as the program does (1, 2, 4, 8, 24 and 32 bits).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/picture_fuzz_common.h"
#include "support/picture_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TBmpFilter filter;
  picture_fuzz::DecodeAndUse(filter, data, size);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  namespace pb = picture_bytes;
  return {
      pb::Bmp(3, 1, 1, {0x000000, 0xFFFFFF}, {std::string("\xA0\0\0\0", 4)}),
      pb::Bmp(3, 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
              {std::string("\x18\0\0\0", 4), std::string("\xC0\0\0\0", 4)}),
      pb::Bmp(3, 2, 8, {0xFF0000, 0x00FF00, 0x0000FF},
              {std::string("\x00\x01\x02\0", 4), std::string("\x02\x01\x00\0", 4)}),
      pb::Bmp(2, 2, 24, {}, {std::string(8, '\x11'), std::string(8, '\x22')}),
  };
}
