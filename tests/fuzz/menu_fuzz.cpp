// The saved choice menu: the input's first byte picks the pending list ("Menu") or the menu
// job's look ("MenuDwarf"), the rest is loaded as that section. A load either completes or is
// refused: TError ErrExchangeCode for damage, or ErrExchange for an item sprite that names an
// image (no image bank is installed here, so none can be read back); a loaded list's default and
// cancel indexes name an item or none.
#include <cstdint>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "engine/menu.h"
#include "scene/menu_job.h"

namespace {

std::string StoredBytes(TMemoryStream& stream) {
  const uint8_t* data = stream.GetBuffer();
  return data == nullptr ? std::string() : std::string(data, data + stream.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Menu menu;
  static MenuDwarf job;
  if (size == 0) return 0;
  TMemoryStream stream;
  if (size > 1) stream.Write(data + 1, static_cast<uint32_t>(size - 1));
  stream.Seek(0, SeekBegin);
  TArchive archive(&stream, false);
  try {
    if ((data[0] & 1) == 0) {
      menu.Serialize(&archive);
    } else {
      job.Serialize(&archive);
    }
  } catch (const TError& error) {
    if (error.GetCode() != ErrExchangeCode && error.GetCode() != ErrExchange) __builtin_trap();
  }
  const int32_t count = menu.GetCount();
  if (menu.GetDefault() >= count || menu.GetCancel() >= count) __builtin_trap();
  for (int32_t i = 0; i < count; ++i) {
    if (menu.GetItem(i)->Type < 0 || menu.GetItem(i)->Type > MenuCancelItem) __builtin_trap();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  {
    Menu source;
    source.AddTextItem(0, 10, "one");
    source.AddTextItem(2, 200, "two");
    source.AddCancelItem(-1);
    source.SetDefaultToLast();
    TMemoryStream stream;
    TArchive archive(&stream, true);
    source.Serialize(&archive);
    seeds.push_back(std::string(1, '\0') + StoredBytes(stream));
  }
  {
    MenuDwarf source;
    source.SetMenuPlacement(0x11, 4, 5);
    source.SetTextSize(30);
    TMemoryStream stream;
    TArchive archive(&stream, true);
    source.Serialize(&archive);
    seeds.push_back(std::string(1, '\1') + StoredBytes(stream));
  }
  seeds.push_back(std::string("\0Me\x05\x09\x00\x02\x00", 9));
  // Found by fuzzing: an item sprite that names an image, refused without a bank (ErrExchange).
  seeds.push_back(std::string(
      "\x00\x4d\x65\x02\x02\x00\x03\x00\x4d\x65\x00\x0a\x03\x00\x00\x00"
      "\x69\x72\x6a\x53\x70\x01\x53\x70\x53\x53\xdf\x70\x00\x70\x00\x00"
      "\x4d\x65\x02\x53\x70\x53\x02\x00\x03\x00\x4d\x65\x00\x0a\x03\x00"
      "\x00\x00\x72\x70\x00\x53\x70\x53\xdf\x70\x00\x53\x70\x72\x6a\x53"
      "\x70\x00\x4d\x65\x4d\x65\x02\x6d\x4d\x65\x00\xff\x00",
      77));
  return seeds;
}
