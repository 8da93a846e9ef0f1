// The load options carried with an image name: which pixels become transparent while the image
// is loaded (a given colour, a palette index, or the colour of a corner pixel). Parsed from the
// name's options and handed to the file locator, the banks, the image cache and the DIB import.
#pragma once

#include <cstdint>

// Bits of TTransparency::TransFlag. Of the corner bits, 0x10 set means column 0 (clear: the last
// column) and 0x20 set means row 0 (clear: the last row); any of 0xF0 asks for the corner key.
inline constexpr int16_t TransByColor = 0x01;      // pixels equal to TransColor
inline constexpr int16_t TransByIndex = 0x02;      // pixels of palette index TransIndex
inline constexpr int16_t TransTopLeft = 0x30;      // the top-left pixel's colour
inline constexpr int16_t TransTopRight = 0x60;     // the top-right pixel's colour
inline constexpr int16_t TransBottomRight = 0xC0;  // the bottom-right pixel's colour
inline constexpr int16_t TransBottomLeft = 0x90;   // the bottom-left pixel's colour
inline constexpr int16_t TransCornerColumn0 = 0x10;
inline constexpr int16_t TransCornerRow0 = 0x20;
inline constexpr int16_t TransCornerMask = 0xF0;

struct TTransparency {
  int16_t TransFlag = 0;
  uint32_t TransColor = 0;  // COLORREF 0x00BBGGRR: red in the low byte
  int32_t TransIndex = -1;  // palette index, -1 none

  // Sets TransByColor with the key a + (b << 8) + (c << 16) (red, green, blue); returns the flag
  // word.
  int16_t SetColorKey(uint32_t a, uint32_t b, uint32_t c) {
    TransFlag = static_cast<int16_t>(TransFlag | TransByColor);
    TransColor = a + (b << 8) + (c << 16);
    return TransFlag;
  }
};
