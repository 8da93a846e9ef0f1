// The submenu job's saved form (the job base, then the three buttons' placements): a load either
// completes or is refused with TError ErrExchangeCode; a loaded offset fits the 16 bits it was
// saved in, and the buttons can be placed and stepped after any load.
#include <cstdint>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "scene/submenu_job.h"

namespace {

std::string Stored(SubmenuDwarf& job) {
  TMemoryStream stream;
  TArchive archive(&stream, true);
  job.Serialize(&archive);
  const uint8_t* data = stream.GetBuffer();
  return data == nullptr ? std::string() : std::string(data, data + stream.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SubmenuDwarf job;
  TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<uint32_t>(size));
  stream.Seek(0, SeekBegin);
  TArchive archive(&stream, false);
  try {
    job.Serialize(&archive);
  } catch (const TError& error) {
    if (error.GetCode() != ErrExchangeCode) __builtin_trap();
  }
  for (int32_t i = 0; i < SubmenuDwarf::kButtonCount; ++i) {
    const TButtonPlacement& placement = job.GetPlacement(i);
    if (placement.X < INT16_MIN || placement.X > INT16_MAX || placement.Y < INT16_MIN ||
        placement.Y > INT16_MAX) {
      __builtin_trap();
    }
  }
  job.PlaceButtons();
  job.Step();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  SubmenuDwarf job;
  seeds.push_back(Stored(job));
  job.SetButtonPlacement(0, 0x11, -5, 7);
  job.SetButtonPlacement(1, 0x22, 300, -300);
  job.SetButtonPlacement(2, 0x7FFFFFFF, 0, 0);
  seeds.push_back(Stored(job));
  return seeds;
}
