/*
 * Copies a fixed key table into a pad's bindings, with one or two keys for each button listed.
 */
#include "game/key_bindings.h"

#include <cstdint>

#include "app/input.h"
#include "platform/input.h"

namespace {

// Pad 0's bindings: button bit number, alternative, scan code.
struct KeyBindingRow {
  int32_t button;
  int32_t alternative;
  uint8_t key;
};
// Button 10 has no row, so its bindings are left as they were. A key may serve two buttons: F5 is
// listed for 9 and 14.
constexpr KeyBindingRow kKeyBindings[] = {
    {0, 0, platform::kKeyUp},        {0, 1, platform::kKeyNumpad8},
    {1, 0, platform::kKeyDown},      {1, 1, platform::kKeyNumpad2},
    {2, 0, platform::kKeyLeft},      {2, 1, platform::kKeyNumpad4},
    {3, 0, platform::kKeyRight},     {3, 1, platform::kKeyNumpad6},
    {4, 0, platform::kKeyEnter},     {4, 1, platform::kKeyNumpadEnter},
    {5, 0, platform::kKeyEscape},    {5, 1, platform::kKeyBackspace},
    {6, 0, platform::kKeyPageUp},    {7, 0, platform::kKeyPageDown},
    {8, 0, platform::kKeyLeftControl}, {8, 1, platform::kKeyRightControl},
    {9, 0, platform::kKeySpace},     {9, 1, platform::kKeyF5},
    {11, 0, platform::kKeyF1},       {12, 0, platform::kKeyF2},
    {13, 0, platform::kKeyF4},       {14, 0, platform::kKeyF5},
    {15, 0, platform::kKeyF8},       {16, 0, platform::kKeyF11},
    {17, 0, platform::kKeyF12},
};

}  // namespace

void BindPlayerKeys(TPadDevice& pad) {
  // Each button owns four consecutive slots: {4, 1} goes to 4 * 4 + 1 = 17. An alternative of 4
  // would land on the next button.
  for (const KeyBindingRow& row : kKeyBindings) pad.SetBinding(row.button * 4 + row.alternative, row.key);
}
