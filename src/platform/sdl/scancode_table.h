// SDL scancodes to the keyboard's scan codes (platform/input.h). SDL numbers its scancodes by
// the USB HID keyboard usage IDs, so the left column holds those numbers; no SDL header is
// needed. Keys without an entry (media keys and the like) have no scan code and are not seen.
#pragma once

#include <array>
#include <cstdint>

#include "platform/input.h"

namespace platform {

struct SdlScancodeMapping {
  int32_t sdlScancode;  // USB HID usage ID on the keyboard page
  uint8_t key;          // kKey* scan code
};

inline constexpr SdlScancodeMapping kSdlScancodeTable[] = {
    {4, kKeyA},
    {5, kKeyB},
    {6, kKeyC},
    {7, kKeyD},
    {8, kKeyE},
    {9, kKeyF},
    {10, kKeyG},
    {11, kKeyH},
    {12, kKeyI},
    {13, kKeyJ},
    {14, kKeyK},
    {15, kKeyL},
    {16, kKeyM},
    {17, kKeyN},
    {18, kKeyO},
    {19, kKeyP},
    {20, kKeyQ},
    {21, kKeyR},
    {22, kKeyS},
    {23, kKeyT},
    {24, kKeyU},
    {25, kKeyV},
    {26, kKeyW},
    {27, kKeyX},
    {28, kKeyY},
    {29, kKeyZ},
    {30, kKey1},
    {31, kKey2},
    {32, kKey3},
    {33, kKey4},
    {34, kKey5},
    {35, kKey6},
    {36, kKey7},
    {37, kKey8},
    {38, kKey9},
    {39, kKey0},
    {40, kKeyEnter},
    {41, kKeyEscape},
    {42, kKeyBackspace},
    {43, kKeyTab},
    {44, kKeySpace},
    {45, kKeyMinus},
    {46, kKeyEquals},
    {47, kKeyLeftBracket},
    {48, kKeyRightBracket},
    {49, kKeyBackslash},
    {51, kKeySemicolon},
    {52, kKeyApostrophe},
    {53, kKeyGrave},
    {54, kKeyComma},
    {55, kKeyPeriod},
    {56, kKeySlash},
    {57, kKeyCapsLock},
    {58, kKeyF1},
    {59, kKeyF2},
    {60, kKeyF3},
    {61, kKeyF4},
    {62, kKeyF5},
    {63, kKeyF6},
    {64, kKeyF7},
    {65, kKeyF8},
    {66, kKeyF9},
    {67, kKeyF10},
    {68, kKeyF11},
    {69, kKeyF12},
    {70, kKeyPrintScreen},
    {71, kKeyScrollLock},
    {72, kKeyPause},
    {73, kKeyInsert},
    {74, kKeyHome},
    {75, kKeyPageUp},
    {76, kKeyDelete},
    {77, kKeyEnd},
    {78, kKeyPageDown},
    {79, kKeyRight},
    {80, kKeyLeft},
    {81, kKeyDown},
    {82, kKeyUp},
    {83, kKeyNumLock},
    {84, kKeyNumpadDivide},
    {85, kKeyNumpadMultiply},
    {86, kKeyNumpadMinus},
    {87, kKeyNumpadPlus},
    {88, kKeyNumpadEnter},
    {89, kKeyNumpad1},
    {90, kKeyNumpad2},
    {91, kKeyNumpad3},
    {92, kKeyNumpad4},
    {93, kKeyNumpad5},
    {94, kKeyNumpad6},
    {95, kKeyNumpad7},
    {96, kKeyNumpad8},
    {97, kKeyNumpad9},
    {98, kKeyNumpad0},
    {99, kKeyNumpadPeriod},
    {100, kKeyNonUsBackslash},
    {101, kKeyMenu},
    {103, kKeyNumpadEquals},
    {104, kKeyF13},
    {105, kKeyF14},
    {106, kKeyF15},
    {135, kKeyRo},
    {136, kKeyKana},
    {137, kKeyYen},
    {138, kKeyHenkan},
    {139, kKeyMuhenkan},
    {224, kKeyLeftControl},
    {225, kKeyLeftShift},
    {226, kKeyLeftAlt},
    {227, kKeyLeftWindows},
    {228, kKeyRightControl},
    {229, kKeyRightShift},
    {230, kKeyRightAlt},
    {231, kKeyRightWindows},
};

// SDL's scancodes lie below this bound.
inline constexpr int32_t kSdlScancodeLimit = 512;

namespace detail {
constexpr std::array<uint8_t, kSdlScancodeLimit> BuildSdlScancodeLookup() {
  std::array<uint8_t, kSdlScancodeLimit> lookup{};
  for (const SdlScancodeMapping& m : kSdlScancodeTable) {
    lookup[static_cast<size_t>(m.sdlScancode)] = m.key;
  }
  return lookup;
}
inline constexpr std::array<uint8_t, kSdlScancodeLimit> kSdlScancodeLookup =
    BuildSdlScancodeLookup();
}  // namespace detail

// The scan code of an SDL scancode, or 0 for a key that has none (or a number out of range).
constexpr uint8_t KeyFromSdlScancode(int32_t sdlScancode) {
  if (sdlScancode < 0 || sdlScancode >= kSdlScancodeLimit) return 0;
  return detail::kSdlScancodeLookup[static_cast<size_t>(sdlScancode)];
}

}  // namespace platform
