// The ini store and the settings record read from it: any file bytes as "game.ini", every kind
// of read, a change written back, and the settings record read and written through it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kIni = "/game\\save\\game.ini";
constexpr const char* kDiskIni = "/game/save/game.ini";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzDisk& disk = fuzz::FuzzDisk::Get();
  disk.Write(kDiskIni, data, size);

  TIniFile ini;
  if (!ini.Open(kIni, "Q9Status")) return 0;
  // Every kind of read, each on two keys (each read parses the whole file again, so reading
  // every key every way would only repeat the parse).
  char buffer[64];
  const char* const keys[] = {"Font", "Volume", "TextInterval", "", "=", "Save"};
  for (int i = 0; i < 6; ++i) {
    const char* key = keys[i];
    switch (i % 3) {
      case 0:
        (void)ini.ReadInt(key, -1);
        (void)ini.ReadString(key, buffer, 1, "");
        break;
      case 1: (void)ini.ReadString(key, buffer, sizeof buffer, "default"); break;
      default: (void)ini.ReadStdString(key, "x"); break;
    }
  }
  uint32_t binarySize = 0;
  (void)ini.ReadBinaryAlloc("Font", &binarySize);

  TSettings settings;
  settings.Save = "save\\slot%02d.sav";
  settings.Read(ini);
  settings.Status.Volume = 7;  // one change, so Write rewrites the file
  settings.Write(ini);
  ini.SetSection("Q9Setting");
  ini.WriteString("Title", "fuzz");
  ini.DeleteKey("Name");
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "[Q9Setting]\r\nTitle=Game\r\nSave=save\\s%02d.sav\r\nRecordMax=20\r\n"
      "ScreenSize=800\r\n\r\n[Q9Status]\r\nVolume=153\r\nFont=\"Mincho\"\r\nTextInterval=0x40\r\n",
      "; comment\n[q9status]\nVolume = 012\nSeVolume=-5\nAutoTextTimeout=-1000\n[Other]\nA=B\n",
      std::string("[Q9Status]\r\nFont=\x82\xa0\x82\x5c\r\nVolume=99999999999\r\n[\r\n=\r\n"),
  };
}
