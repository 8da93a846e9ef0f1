// The Mersenne Twister MT19937 with the seeding of its first (1998) reference code. An unseeded
// generator seeds itself with 4357 when first used, and then starts one block of 624 outputs
// later than a generator seeded with 4357 explicitly.
#pragma once

#include <array>
#include <cstdint>

class TRandom {
public:
  static constexpr int kStateSize = 624;

  TRandom() = default;

  // Fills the state from the seed with Knuth's 69069 generator and regenerates. The block is
  // made when first needed (by Next or Generate), so a seed that is never used costs little.
  void Seed(uint32_t seed);
  // Advances the state by one block and tempers it into the output block; the next output is
  // the first of that block.
  void Generate();
  // The next tempered output.
  uint32_t Next();

private:
  // Advances the state by one block and tempers it into the output block.
  void MakeBlock();

  bool seeded_ = false;
  bool blockPending_ = false;  // Seed's block is still to be made
  int index_ = kStateSize;
  std::array<uint32_t, kStateSize> output_{};
  std::array<uint32_t, kStateSize> state_{};
};
