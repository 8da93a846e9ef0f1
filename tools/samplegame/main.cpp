// samplegame SAMPLE_FOLDER GAME_FOLDER: builds the sample game (see samplegame.h).
#include <cstdio>
#include <string>

#include "samplegame/samplegame.h"

// Requires exactly two folder arguments, passes them to BuildSampleGame and prints its counts, or
// its error on stderr. The exit status is 0 for success, 1 for a failed build and 2 for wrong
// usage.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: samplegame SAMPLE_FOLDER GAME_FOLDER\n");
    return 2;
  }
  samplegame::BuildReport report;
  std::string error;
  if (!samplegame::BuildSampleGame(argv[1], argv[2], &report, &error)) {
    std::fprintf(stderr, "samplegame: %s\n", error.c_str());
    return 1;
  }
  std::printf("samplegame: %d pictures, %d sounds, %d scripts, %d files copied into %s\n", report.pictures,
              report.sounds, report.scripts, report.copied, argv[2]);
  return 0;
}
