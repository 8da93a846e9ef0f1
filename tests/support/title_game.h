// A small game folder for the title screen and the extras, written by code: every picture the
// screens load (each a flat colour of its own, so frames tell the screens apart), the main
// script, the extra-scenario and scene-replay scripts, the variable map with the flags the
// screens read, and the picture list of the gallery.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scriptasm/scriptasm.h"
#include "support/picture_bytes.h"
#include "support/temp_disk.h"

namespace title_game {

// The colours of some pictures the tests look for (0xRRGGBB).
inline constexpr uint32_t kLogo0 = 0xC00000;
inline constexpr uint32_t kTitleBack = 0x2040A0;
inline constexpr uint32_t kMenuBack = 0x204060;
inline constexpr uint32_t kClearedBack = 0x60A040;
inline constexpr uint32_t kSelectBack = 0x803080;
inline constexpr uint32_t kGalleryBack = 0x305030;
inline constexpr uint32_t kMusicBack = 0x503030;
inline constexpr uint32_t kReplayBack = 0x303050;
inline constexpr uint32_t kScenarioBack = 0x505030;
inline constexpr uint32_t kPicture1 = 0xE0A000;  // gallery picture 10101
inline constexpr uint32_t kPicture3 = 0x00A0E0;  // gallery picture 10103
inline constexpr uint32_t kThumbNormal = 0x405060;
inline constexpr uint32_t kPlaceholder = 0x101010;

// G INT: $selchar 0, started 1. C INT: @clear 0, @ch_clear 1..3, @hscene 4..30, ran 31.
inline constexpr const char* kMap =
    ".var G INT $selchar\n"
    ".var G INT started\n"
    ".var C INT \"@clear\"\n"
    ".var C INT \"@ch_clear\"[3]\n"
    ".var C INT \"@hscene\"[27]\n"
    ".var C INT ran\n";
// Has to follow kMap: the C INT entries declared before ran take 1 + 3 + 27 = 31 slots, 0 to 30.
// An entry added ahead of it, or a longer array, moves this index.
inline constexpr int32_t kRanIndex = 31;

inline std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A flat picture: 8-bit BMP for ".bmp", straight-alpha ARGB for ".argb".
inline std::string Flat(const std::string& name, int32_t w, int32_t h, uint32_t rgb) {
  // The length test comes first because size() - 5 would wrap around for a shorter name. Whatever
  // does not end in ".argb" becomes a BMP.
  if (name.size() > 5 && name.substr(name.size() - 5) == ".argb") {
    // The alpha byte is forced to 0xFF, so the colour passed in is shown fully opaque.
    return picture_bytes::Argb(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, 0xFF000000u | rgb));
  }
  // BMP rows are padded to a multiple of four bytes: a width of 345 gives 348, and 800 stays 800.
  const int32_t stride = (w + 3) / 4 * 4;
  // The palette has the one colour, and the rows are zero bytes, so each pixel is index 0 and
  // takes that colour.
  return picture_bytes::Bmp(w, h, 8, {rgb}, std::vector<std::string>(static_cast<size_t>(h),
                                                                      std::string(static_cast<size_t>(stride), '\0')));
}

// A script that sets C INT "ran" to the value and ends.
inline std::string EndingScript(int32_t ran) {
  // Unlike main.q9 there is no idle loop, so the script runs off its end after the assignment. The
  // value left in ran tells a test which script was run.
  return ".label START\n"
         "    VarCInt " + std::to_string(kRanIndex) + "\n"
         "    PushInt " + std::to_string(ran) + "\n"
         "    Assign\n"
         "    Pop\n";
}

// The .pak names under root are plain folders here, not archives. Calling this again on the same
// root rewrites the same files.
inline void Write(TempDisk& disk, const std::string& root, const std::string& bgm05 = {}) {
  const auto pic = [&](const std::string& name, int32_t w, int32_t h, uint32_t rgb) {
    disk.Write(root + "/image.pak/" + name, Flat(name, w, h, rgb));
  };
  pic("10_vosa00.bmp", 200, 100, kLogo0);
  pic("10_vosa01.bmp", 200, 100, 0x00C000);
  pic("10_title00.bmp", 800, 600, kTitleBack);
  pic("10_title000.bmp", 800, 600, kMenuBack);
  pic("eva3201.bmp", 800, 600, kClearedBack);
  pic("10_title01.argb", 100, 40, 0xE0E0E0);
  pic("10_title02.argb", 200, 40, 0xD0D0D0);
  pic("10_title03.argb", 200, 40, 0xC0C0C0);
  pic("10_titlemenu000.argb", 420, 480, 0x202020);
  // Each entry gets two pictures whose colours depend on i, so neither two entries nor the two
  // states look alike. For i = 3 they are 10_titlemenu030.argb in 0x404018 and
  // 10_titlemenu031.argb in 0xF0EFE8, the subtraction borrowing from the green byte.
  for (int32_t i = 1; i <= 10; ++i) {
    char base[32];
    std::snprintf(base, sizeof base, "10_titlemenu%02d", i);
    pic(std::string(base) + "0.argb", 190, 50, 0x404000 + static_cast<uint32_t>(i) * 8);
    pic(std::string(base) + "1.argb", 190, 50, 0xF0F000 - static_cast<uint32_t>(i) * 8);
  }
  pic("10_select00.bmp", 800, 600, kSelectBack);
  // The three widths add up to 800, the width of the full-size pictures. They are indexed from 0
  // while the file names count from 1: c = 1, s = 0 is 10_selectch20.bmp, 182 wide.
  const int32_t charW[3] = {345, 182, 273};
  for (int32_t c = 0; c < 3; ++c) {
    for (int32_t s = 0; s < 2; ++s) {
      pic("10_selectch" + std::to_string(c + 1) + std::to_string(s) + ".bmp", charW[c],
          400, s == 0 ? 0x606060 : 0xF0F0F0);
    }
  }
  pic("10_omake00.bmp", 800, 600, kReplayBack);
  pic("10_omake01.bmp", 800, 600, kGalleryBack);
  pic("10_omake02.bmp", 800, 600, kMusicBack);
  pic("10_omake03.bmp", 800, 600, kScenarioBack);
  for (int32_t b = 0; b < 5; ++b) {
    for (int32_t s = 0; s < 2; ++s) {
      pic("12_omakemenu" + std::to_string(b) + std::to_string(s) + ".argb", 90, 36, s ? 0xFFFFFF : 0x808080);
    }
  }
  for (int32_t e = 1; e <= 6; ++e) {
    for (int32_t s = 0; s < 2; ++s) {
      pic("13_ohselect" + std::to_string(e) + std::to_string(s) + ".argb", 110, 300, s ? 0xFFE0E0 : 0x806060);
    }
  }
  // The list holds each pair of the digits 0 to 2 once; its order does not matter, as each name is
  // a file of its own.
  for (const char* tab : {"02", "12", "22", "00", "01", "10", "11", "20", "21"}) {
    for (int32_t s = 0; s < 2; ++s) {
      pic(std::string("12_omakebar") + tab + std::to_string(s) + ".argb", 280, 60, s ? 0xA0A0FF : 0x505080);
    }
  }
  for (int32_t c = 1; c <= 3; ++c) {
    // This is the name the thumbnail pattern below would give for n = 0 and s = 0. The loop starts
    // at 1, so the placeholder is not overwritten.
    pic("12_omkesam" + std::to_string(c) + "000.bmp", 110, 85, kPlaceholder);
    for (int32_t n = 1; n <= 32; ++n) {
      char name[64];
      for (int32_t s = 0; s < 2; ++s) {
        std::snprintf(name, sizeof name, "12_omkeero%d%02d%d.bmp", c, n, s);
        // Only the first nine numbers get this kind of picture, 3 x 9 = 27 in all, as many as
        // @hscene has entries. The other kind exists for all 32. The buffer is reused, so each
        // name must be written to disk before the next is formatted.
        if (n <= 9) pic(name, 110, 85, s ? 0xA0FFA0 : 0x408040);
        std::snprintf(name, sizeof name, "12_omkesam%d%02d%d.bmp", c, n, s);
        pic(name, 110, 85, s ? 0xC0D0E0 : kThumbNormal);
      }
    }
  }
  // Ten digit cells of 10 x 12.
  pic("12_omkekazu.argb", 100, 12, 0xFFFFFF);
  for (int32_t t = 0; t < 26; ++t) {
    char name[64];
    for (int32_t s = 0; s < 2; ++s) {
      std::snprintf(name, sizeof name, "12_omakebgm%02d%d.bmp", t, s);
      pic(name, 180, 45, s ? 0xFFC0C0 : 0x604040);
    }
  }
  // There is no ev02.bmp, although the list below names it for 10102. Entry 10201 points at
  // ev01.bmp again, so it shows the same colour as 10101.
  pic("cg/ev01.bmp", 800, 600, kPicture1);
  pic("cg/ev03.bmp", 800, 600, kPicture3);

  // The gallery's picture list: one name with the image folder, one without; 10102 unseen.
  disk.Write(root + "/script.pak/imgdisp.ini",
             "; id,file\r\n10101,image.pak\\cg\\ev01.bmp\r\n10102,image.pak\\cg\\ev02.bmp\r\n"
             "10103,cg\\ev03.bmp\r\n10201,cg\\ev01.bmp\r\n");
  disk.Write(root + "/script.pak/main.q9m", Bytes(scriptasm::AssembleMapOrThrow(kMap)));
  // Index 1 is started, the second G INT of kMap. It is set before the text line, so it shows that
  // the story script began even while the text is still being typed; the loop then keeps the
  // script from ending.
  disk.Write(root + "/script.pak/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(
                                               ".label START\n"
                                               "    VarGInt 1\n"
                                               "    PushInt 1\n"
                                               "    Assign\n"
                                               "    Pop\n"
                                               "    Text \"Story\"\n"
                                               "loop:\n"
                                               "    Cmd 0x1206\n"
                                               "    Jump @loop\n")));
  const char* scenarios[6] = {"ha0601", "ha0701", "hb0801", "hb0901", "hc0601", "hc0701"};
  // The values 100 to 105 follow the order of the array, so hb0801 leaves 102 in ran.
  for (int32_t e = 0; e < 6; ++e) {
    disk.Write(root + "/script.pak/" + scenarios[e] + ".q9",
               Bytes(scriptasm::AssembleScriptOrThrow(EndingScript(100 + e))));
  }
  for (char letter : {'a', 'b', 'c'}) {
    for (int32_t scene = 1; scene <= 9; ++scene) {
      // The letter picks the tens and the scene the units: khb301.q9 sets 200 + 10 + 3 = 213.
      // Scenes stop at 9, so no two scripts share a value, and all lie above the scenarios' 100 to
      // 105.
      disk.Write(root + "/script.pak/kh" + std::string(1, letter) + std::to_string(scene) + "01.q9",
                 Bytes(scriptasm::AssembleScriptOrThrow(EndingScript(200 + 10 * (letter - 'a') + scene))));
    }
  }
  // With the default empty string no music file is written. It goes beside the .pak folders, not
  // into one.
  if (!bgm05.empty()) disk.Write(root + "/bgm/bgm05.ogg", bgm05);
}

}  // namespace title_game
