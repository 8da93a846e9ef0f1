// The pictures the system menu loads from "image.pak", made in code: every normal picture
// (name ending in 0) is dark, every lit one (ending in 1) light, the three backgrounds each a
// colour of their own, so a test reads from a screen pixel which picture is shown there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/stream.h"
#include "graphics/dib.h"

namespace menu_pictures {

inline constexpr uint32_t kNormal = 0x404040;   // 0xRRGGBB
inline constexpr uint32_t kLit = 0xE0E0E0;
inline constexpr uint32_t kOptionsBg = 0x000080;
inline constexpr uint32_t kSaveBg = 0x008000;
inline constexpr uint32_t kLoadBg = 0x800000;
inline constexpr uint32_t kPanel = 0x606000;
inline constexpr uint32_t kStoryPicture = 0xC0C000;
inline constexpr uint32_t kDigit = 0xFFFFFF;

using WriteFile = std::function<void(const std::string& name, const std::string& bytes)>;

inline std::string Bytes(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetSize());
}

// A BMP of one colour (0xRRGGBB).
inline std::string Bmp(int32_t w, int32_t h, uint32_t rgb) {
  TDib dib;
  dib.Create(w, h, 24);
  const uint32_t colorRef = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) dib.SetPixelRgb(x, y, colorRef);
  }
  TMemoryStream stream;
  dib.SaveBmp(stream);
  return Bytes(stream);
}

// An opaque ARGB picture of one colour.
inline std::string Argb(int32_t w, int32_t h, uint32_t rgb) {
  TDib dib;
  dib.Create(w, h, 32);
  dib.FillBits(0xFF000000u | rgb);
  TMemoryStream stream;
  dib.SaveArgb(stream, nullptr);
  return Bytes(stream);
}

// Writes every picture into `folder` (a path ending in "/image.pak").
inline void Write(const std::string& folder, const WriteFile& write) {
  auto pair = [&](const std::string& stem, int32_t w, int32_t h, bool argb) {
    const char* ext = argb ? ".argb" : ".bmp";
    write(folder + "/" + stem + "0" + ext, argb ? Argb(w, h, kNormal) : Bmp(w, h, kNormal));
    write(folder + "/" + stem + "1" + ext, argb ? Argb(w, h, kLit) : Bmp(w, h, kLit));
  };
  write(folder + "/11_sysbg00.bmp", Bmp(800, 600, kOptionsBg));
  write(folder + "/11_savebg00.bmp", Bmp(800, 600, kSaveBg));
  write(folder + "/11_loadbg00.bmp", Bmp(800, 600, kLoadBg));
  for (int n = 0; n <= 5; ++n) pair("11_opmenu" + std::to_string(n), 120, 36, false);
  for (int n = 0; n <= 8; ++n) pair("11_salofile" + std::to_string(n), 40, 40, false);
  for (int n = 0; n <= 9; ++n) pair("11_salodata" + std::to_string(n), 280, 90, false);
  pair("11_opti000", 14, 14, false);
  for (const char* stem : {"11_opti010", "11_opti011", "11_opti020", "11_opti021", "11_opti030",
                           "11_opti031", "11_opti040", "11_opti041", "11_opti050", "11_opti051",
                           "11_opti100", "11_opti110", "11_opti120", "11_opti200", "11_opti210",
                           "11_opti220", "11_opti230", "11_opti240", "11_opti250"}) {
    pair(stem, 30, 20, false);
  }
  for (const char* panel : {"11_kakutitle00", "11_kakuend00", "11_kakusave00", "11_kakuload00"}) {
    write(folder + "/" + panel + ".argb", Argb(580, 200, kPanel));
  }
  pair("11_kaku0", 80, 30, true);
  pair("11_kaku1", 80, 30, true);
  write(folder + "/11_salosuji00.argb", Argb(100, 12, kDigit));
  write(folder + "/11_salosto000.argb", Argb(80, 20, kStoryPicture));
}

// A story for the menu: each page waits for a click; G.INT[0] ("page") counts the pages, and a
// snapshot is taken at each.
inline constexpr const char* kPagesScript =
    ".label START\n"
    "    Cmd 0x1281, 1\n"
    "loop:\n"
    "    ReadPointSnap1 0\n"
    "    Text \"Page\"\n"
    "    Cmd 0x1104\n"
    "    VarGInt 0\n"
    "    PushInt 1\n"
    "    AddAssign\n"
    "    Pop\n"
    "    Jump @loop\n";

}  // namespace menu_pictures
