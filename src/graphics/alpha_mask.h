// 8-bit coverage images and the mask rule that maps their values to a coverage. The masked pixel
// kernels read a mask through these fields: the channel's bytes at (X mod Width, Y mod Height) of
// the destination, looked up in the mask's table.
#pragma once

#include <cstdint>

// An 8-bit single-channel image; rows are `pitch` bytes apart ((Width + 3) & ~3 for channels
// the engine creates). The pixels are not owned here.
class TAlphaChannel {
public:
  uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t pitch = 0;

  bool IsEmpty() const { return data == nullptr || Width <= 0 || Height <= 0; }
};

// A mask rule: a channel (not owned) and the 256-entry table that turns each channel value into a
// coverage 0..255.
class TAlphaMask {
public:
  TAlphaMask() {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  }

  const TAlphaChannel* channel = nullptr;
  int32_t type = 0;
  int32_t opacity = 255;
  int32_t step = 1;
  int32_t range = 256;
  int32_t position = 0;
  uint8_t table[256];

  // The channel the kernels sample, or null when there is none or it has no pixels (a channel
  // of width or height 0 cannot be tiled and draws nothing, like a missing one).
  const TAlphaChannel* UsableChannel() const {
    return channel != nullptr && !channel->IsEmpty() ? channel : nullptr;
  }
};
