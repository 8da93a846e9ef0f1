// The progress scale of transitions and layer animations.
#include <gtest/gtest.h>

#include <cstdint>

#include "scene/effect.h"

namespace {

struct ProgressCase {
  uint32_t elapsed;
  int32_t time;
  int32_t progress;
};

TEST(GraphicJobProgress, ScalesElapsedTimeToTheFixedPointRange) {
  const ProgressCase cases[] = {
      {0, 500, 0},
      {1, 500, 16},
      {250, 500, 4096},
      {499, 500, 8175},
      {500, 500, 8192},
      {600, 500, 8192},  // past the end: capped
      // Beyond 262 s the shifted time no longer fits 32 bits.
      {300000, 600000, 4096},
      {1000000000, 2000000000, 4096},
      {0xFFFFFFFFu, 0x7FFFFFFF, 8192},
  };
  for (const ProgressCase& c : cases) {
    EXPECT_EQ(GrDwarf::Progress(c.elapsed, c.time), c.progress) << c.elapsed << " of " << c.time;
  }
}

TEST(GraphicJobProgress, ADurationOfZeroOrLessIsOverAtOnce) {
  for (const int32_t time : {0, -1, INT32_MIN}) {
    EXPECT_EQ(GrDwarf::Progress(0, time), GrDwarf::kProgressEnd) << time;
    EXPECT_EQ(GrDwarf::Progress(1000, time), GrDwarf::kProgressEnd) << time;
  }
}

}  // namespace
