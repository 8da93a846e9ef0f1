// The runner's input file, key names and frame lists.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/sjis.h"
#include "platform/input.h"
#include "runner/runner.h"

namespace runner {

namespace {

// One spelling and the scan code it stands for; FindKey walks the table in order and compares
// without regard to ASCII case.
struct KeyName {
  const char* name;
  uint8_t code;
};

// Every key of the platform's scan-code list, by the name of its constant.
constexpr KeyName kKeyNames[] = {
    {"Escape", platform::kKeyEscape}, {"1", platform::kKey1}, {"2", platform::kKey2},
    {"3", platform::kKey3}, {"4", platform::kKey4}, {"5", platform::kKey5},
    {"6", platform::kKey6}, {"7", platform::kKey7}, {"8", platform::kKey8},
    {"9", platform::kKey9}, {"0", platform::kKey0}, {"Minus", platform::kKeyMinus},
    {"Equals", platform::kKeyEquals}, {"Backspace", platform::kKeyBackspace},
    {"Tab", platform::kKeyTab}, {"Q", platform::kKeyQ}, {"W", platform::kKeyW},
    {"E", platform::kKeyE}, {"R", platform::kKeyR}, {"T", platform::kKeyT},
    {"Y", platform::kKeyY}, {"U", platform::kKeyU}, {"I", platform::kKeyI},
    {"O", platform::kKeyO}, {"P", platform::kKeyP}, {"LeftBracket", platform::kKeyLeftBracket},
    {"RightBracket", platform::kKeyRightBracket}, {"Enter", platform::kKeyEnter},
    {"LeftControl", platform::kKeyLeftControl}, {"A", platform::kKeyA}, {"S", platform::kKeyS},
    {"D", platform::kKeyD}, {"F", platform::kKeyF}, {"G", platform::kKeyG},
    {"H", platform::kKeyH}, {"J", platform::kKeyJ}, {"K", platform::kKeyK},
    {"L", platform::kKeyL}, {"Semicolon", platform::kKeySemicolon},
    {"Apostrophe", platform::kKeyApostrophe}, {"Grave", platform::kKeyGrave},
    {"LeftShift", platform::kKeyLeftShift}, {"Backslash", platform::kKeyBackslash},
    {"Z", platform::kKeyZ}, {"X", platform::kKeyX}, {"C", platform::kKeyC},
    {"V", platform::kKeyV}, {"B", platform::kKeyB}, {"N", platform::kKeyN},
    {"M", platform::kKeyM}, {"Comma", platform::kKeyComma}, {"Period", platform::kKeyPeriod},
    {"Slash", platform::kKeySlash}, {"RightShift", platform::kKeyRightShift},
    {"NumpadMultiply", platform::kKeyNumpadMultiply}, {"LeftAlt", platform::kKeyLeftAlt},
    {"Space", platform::kKeySpace}, {"CapsLock", platform::kKeyCapsLock},
    {"F1", platform::kKeyF1}, {"F2", platform::kKeyF2}, {"F3", platform::kKeyF3},
    {"F4", platform::kKeyF4}, {"F5", platform::kKeyF5}, {"F6", platform::kKeyF6},
    {"F7", platform::kKeyF7}, {"F8", platform::kKeyF8}, {"F9", platform::kKeyF9},
    {"F10", platform::kKeyF10}, {"NumLock", platform::kKeyNumLock},
    {"ScrollLock", platform::kKeyScrollLock}, {"Numpad7", platform::kKeyNumpad7},
    {"Numpad8", platform::kKeyNumpad8}, {"Numpad9", platform::kKeyNumpad9},
    {"NumpadMinus", platform::kKeyNumpadMinus}, {"Numpad4", platform::kKeyNumpad4},
    {"Numpad5", platform::kKeyNumpad5}, {"Numpad6", platform::kKeyNumpad6},
    {"NumpadPlus", platform::kKeyNumpadPlus}, {"Numpad1", platform::kKeyNumpad1},
    {"Numpad2", platform::kKeyNumpad2}, {"Numpad3", platform::kKeyNumpad3},
    {"Numpad0", platform::kKeyNumpad0}, {"NumpadPeriod", platform::kKeyNumpadPeriod},
    {"NonUsBackslash", platform::kKeyNonUsBackslash}, {"F11", platform::kKeyF11},
    {"F12", platform::kKeyF12}, {"F13", platform::kKeyF13}, {"F14", platform::kKeyF14},
    {"F15", platform::kKeyF15}, {"Kana", platform::kKeyKana}, {"Ro", platform::kKeyRo},
    {"Henkan", platform::kKeyHenkan}, {"Muhenkan", platform::kKeyMuhenkan},
    {"Yen", platform::kKeyYen}, {"NumpadEquals", platform::kKeyNumpadEquals},
    {"NumpadEnter", platform::kKeyNumpadEnter}, {"RightControl", platform::kKeyRightControl},
    {"NumpadDivide", platform::kKeyNumpadDivide}, {"PrintScreen", platform::kKeyPrintScreen},
    {"RightAlt", platform::kKeyRightAlt}, {"Pause", platform::kKeyPause},
    {"Home", platform::kKeyHome}, {"Up", platform::kKeyUp}, {"PageUp", platform::kKeyPageUp},
    {"Left", platform::kKeyLeft}, {"Right", platform::kKeyRight}, {"End", platform::kKeyEnd},
    {"Down", platform::kKeyDown}, {"PageDown", platform::kKeyPageDown},
    {"Insert", platform::kKeyInsert}, {"Delete", platform::kKeyDelete},
    {"LeftWindows", platform::kKeyLeftWindows}, {"RightWindows", platform::kKeyRightWindows},
    {"Menu", platform::kKeyMenu},
};

// A whole decimal (or, with hex, "0x" hexadecimal) number within int32.
bool ParseNumber(std::string_view text, int32_t* value, bool hex = false) {
  // The base stays 10 unless the caller allows hex and something follows the prefix; a bare "0x"
  // is read as decimal and fails at the x.
  int base = 10;
  if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // std::from_chars does not accept a "0x" prefix, even in base 16, so it has to go first.
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value, base);
  // Both tests are needed: ec reports missing digits and values beyond int32, while ptr short of
  // end reports trailing characters, as in "12a". A minus sign is accepted, so callers check the
  // lower bound themselves; a plus sign or a leading blank fails.
  return ec == std::errc() && ptr == end;
}

// Leaves the button untouched when the name is unknown.
bool ParseButton(std::string_view name, platform::MouseButton* button) {
  if (EqualsAsciiNoCase(name, "left")) {
    *button = platform::MouseButton::Left;
  } else if (EqualsAsciiNoCase(name, "right")) {
    *button = platform::MouseButton::Right;
  } else if (EqualsAsciiNoCase(name, "middle")) {
    *button = platform::MouseButton::Middle;
  } else {
    return false;
  }
  return true;
}

// The blank-separated words of a line, up to a "#" comment.
std::vector<std::string_view> Words(std::string_view line) {
  // The cut is made at the first "#" wherever it stands, even inside a word: "4 key-down A#x"
  // still names the key A.
  if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
    line = line.substr(0, hash);
  }
  // The words are views into the caller's text, not copies, so that text must outlive them.
  std::vector<std::string_view> words;
  size_t i = 0;
  // The casts to unsigned char matter because isspace is undefined for negative values, which
  // bytes above 0x7F can have. A carriage return counts as a blank, so files with CRLF line ends
  // parse the same.
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Trailing blanks leave start equal to i at the end of the line, and no empty word may be
    // added for them.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// An action's spelling in the file, the value stored in the event, and the number of words that
// must follow the action.
struct ActionName {
  const char* name;
  InputAction action;
  size_t operands;
};

constexpr ActionName kActions[] = {
    {"key-down", InputAction::KeyDown, 1},     {"key-up", InputAction::KeyUp, 1},
    {"mouse-down", InputAction::MouseDown, 1}, {"mouse-up", InputAction::MouseUp, 1},
    {"click", InputAction::Click, 1},          {"mouse-move", InputAction::MouseMove, 2},
    {"wheel", InputAction::Wheel, 1},
};

// One event line; an empty string on success, else what is wrong.
std::string ParseEvent(const std::vector<std::string_view>& words, InputEvent* event) {
  // There must be at least one word here; ParseInput skips empty lines before calling. "-1" parses
  // as a number, so negative frames are refused separately.
  if (!ParseNumber(words[0], &event->frame) || event->frame < 0) {
    return "'" + std::string(words[0]) + "' is no frame number";
  }
  if (words.size() < 2) return "an action must follow the frame number";
  const ActionName* action = nullptr;
  for (const ActionName& candidate : kActions) {
    if (EqualsAsciiNoCase(words[1], candidate.name)) action = &candidate;
  }
  if (action == nullptr) return "unknown action '" + std::string(words[1]) + "'";
  // This exact count makes the operand accesses below valid: "10 mouse-move 5 7" has 2 + 2 words,
  // so words[3] exists, and the other actions have three words and read no further than words[2].
  if (words.size() != 2 + action->operands) {
    return std::string(action->name) + " takes " + std::to_string(action->operands) +
           (action->operands == 1 ? " operand" : " operands");
  }
  event->action = action->action;
  const std::string_view operand = words[2];
  switch (action->action) {
    case InputAction::KeyDown:
    case InputAction::KeyUp:
      if (!FindKey(operand, &event->key)) return "unknown key '" + std::string(operand) + "'";
      break;
    case InputAction::MouseDown:
    case InputAction::MouseUp:
    case InputAction::Click:
      if (!ParseButton(operand, &event->button)) {
        return "unknown mouse button '" + std::string(operand) + "' (left, right or middle)";
      }
      break;
    case InputAction::MouseMove:
      // Negative coordinates pass; only the int32 range limits them.
      if (!ParseNumber(words[2], &event->x) || !ParseNumber(words[3], &event->y)) {
        return "mouse-move takes two whole numbers";
      }
      break;
    case InputAction::Wheel:
      // The number is parsed as int32 and then held to the signed 16-bit range, so 40000 is
      // refused here instead of being cut down.
      if (!ParseNumber(operand, &event->delta) || event->delta < INT16_MIN ||
          event->delta > INT16_MAX) {
        return "wheel takes a whole number from -32768 to 32767";
      }
      break;
  }
  return std::string();
}

}  // namespace

// The names are tried before numbers, so "1" means the key labelled 1 and not scan code 1. A raw
// code needs the "0x" prefix: "0x1E" gives 30, while "30" is unknown. Codes 0 and above 0xFF are
// refused, and scanCode is written only on success.
bool FindKey(std::string_view name, uint8_t* scanCode) {
  for (const KeyName& key : kKeyNames) {
    if (EqualsAsciiNoCase(name, key.name)) {
      *scanCode = key.code;
      return true;
    }
  }
  int32_t value = 0;
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X') &&
      ParseNumber(name, &value, true) && value > 0 && value <= 0xFF) {
    *scanCode = static_cast<uint8_t>(value);
    return true;
  }
  return false;
}

// All or nothing: events are gathered in a local list and handed over only when every line has
// parsed, so a bad line leaves the caller's list as it was. The name serves only to introduce the
// error message.
bool ParseInput(std::string_view text, const std::string& name, std::vector<InputEvent>* events,
                std::string* error) {
  std::vector<InputEvent> parsed;
  int32_t line = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted too, so the number matches what an editor shows.
    ++line;
    const size_t end = text.find('\n');
    std::string_view row = text.substr(0, end);
    // The last line may lack a newline. Without this case npos + 1 would wrap to 0, and the same
    // text would be read again without end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::vector<std::string_view> words = Words(row);
    if (words.empty()) continue;
    InputEvent event;
    event.line = line;
    if (std::string message = ParseEvent(words, &event); !message.empty()) {
      *error = name + ":" + std::to_string(line) + ": " + message;
      return false;
    }
    parsed.push_back(event);
  }
  // The sort must be stable: events of the same frame keep their order in the file, so a key-down
  // written before a key-up stays before it.
  std::stable_sort(parsed.begin(), parsed.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
  // The new events go after those already in the list; the two groups are not merged by frame.
  events->insert(events->end(), parsed.begin(), parsed.end());
  return true;
}

// Takes single frames and inclusive ranges separated by commas: "4,10-12" adds 4, 10, 11 and 12.
// Repeats and overlaps collapse in the set, and the caller's set changes only when the whole list
// is valid. Blanks are not skipped, so "4, 5" fails.
bool ParseFrameList(std::string_view text, std::set<int32_t>* frames, std::string* error) {
  std::set<int32_t> parsed;
  // A range may name at most this many frames, so that a typing slip cannot ask for billions.
  constexpr int64_t kMaxRange = 1000000;
  // The loop ends after the item without a comma, not on empty text, so an empty list or a
  // trailing comma yields an empty item and an error.
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t dash = item.find('-');
    int32_t first = 0;
    int32_t last = 0;
    bool ok = false;
    if (dash == std::string_view::npos) {
      ok = ParseNumber(item, &first);
      last = first;
    } else {
      // A leading dash leaves the first half empty, so "-5" fails here and is not taken as a
      // negative frame.
      ok = ParseNumber(item.substr(0, dash), &first) && ParseNumber(item.substr(dash + 1), &last);
    }
    // A range holds last - first + 1 frames, hence the >=: 0-999999 names exactly a million and
    // passes, 0-1000000 does not.
    if (!ok || first < 0 || last < first || int64_t{last} - first >= kMaxRange) {
      *error = "'" + std::string(item) + "' is no frame number or range (such as 4 or 10-20)";
      return false;
    }
    // The counter is 64 bits wide because last may be INT32_MAX, where incrementing an int32 would
    // overflow before the loop could end.
    for (int64_t f = first; f <= last; ++f) parsed.insert(static_cast<int32_t>(f));
    if (comma == std::string_view::npos) break;
    text = text.substr(comma + 1);
  }
  frames->insert(parsed.begin(), parsed.end());
  return true;
}

}  // namespace runner
