/*
 * Expands a 32-bit seed into the state words and serves tempered outputs a block at a time, with
 * Next making a new block once index_ reaches the end, where Seed leaves it.
 */
#include "base/random.h"

namespace {
constexpr int kMiddle = 397;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kMatrix = 0x9908B0DFu;
}  // namespace

void TRandom::Seed(uint32_t seed) {
  uint32_t s = seed;
  for (uint32_t& word : state_) {
    word = s & 0xFFFF0000u;
    s = 69069u * s + 1u;
    word |= (s & 0xFFFF0000u) >> 16;
    s = 69069u * s + 1u;
  }
  seeded_ = true;
  blockPending_ = true;
  index_ = kStateSize;
}

void TRandom::Generate() {
  if (blockPending_) MakeBlock();
  MakeBlock();
}

void TRandom::MakeBlock() {
  blockPending_ = false;
  for (int i = 0; i < kStateSize; ++i) {
    uint32_t y = (state_[i] & kUpperMask) | (state_[(i + 1) % kStateSize] & kLowerMask);
    // Works in place, so the order matters: from i = 227 on, (i + 397) % 624 starts again at 0 and
    // reads words this pass has already replaced.
    state_[i] = state_[(i + kMiddle) % kStateSize] ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
  }
  for (int i = 0; i < kStateSize; ++i) {
    uint32_t y = state_[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    output_[i] = y;
  }
  index_ = 0;
}

uint32_t TRandom::Next() {
  if (index_ >= kStateSize) {
    if (!seeded_) {
      Seed(4357);
      Generate();
    } else {
      MakeBlock();  // Seed's block, or the next one
    }
  }
  return output_[index_++];
}
