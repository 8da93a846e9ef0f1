// Tables of image names and positions from which the game screens build their pages; each table
// ends with a record whose name is null. Positions may be alignment codes.
#pragma once

#include <cstdint>

struct TImageEntry {
  const char* name;
  int32_t x, y;
};

struct TImageRectEntry {
  const char* name;
  int32_t x, y, srcX, srcY, width, height;
};

struct TDepthImageEntry {
  int32_t depth;
  const char* name;
  int32_t x, y;
};

struct TDepthImageRectEntry {
  int32_t depth;
  const char* name;
  int32_t x, y, srcX, srcY, width, height;
};
