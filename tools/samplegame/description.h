// The description files of sample/ (pictures.txt, sounds.txt): one item a line,
//   KIND NAME key=value key="a value with blanks" ...
// '#' starts a comment line. A name may hold ranges "{0..25}" (the digits of the first bound
// give the width: "{00..25}" writes 00, 01, ...); a line with ranges stands for every
// combination, the leftmost range varying slowest. In the values "$1", "$2", ... are the range
// values of the combination (as plain numbers) and "$1+5" adds a constant.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace samplegame {

struct Item {
  std::string kind;
  std::string name;  // a path below the game folder, "/" between folders
  std::map<std::string, std::string> values;
  int32_t line = 0;

  std::string Get(const std::string& key, const std::string& fallback = std::string()) const;
  int32_t Int(const std::string& key, int32_t fallback = 0) const;
  // "#RRGGBB" or "#AARRGGBB" (alpha 255 when not given).
  uint32_t Colour(const std::string& key, uint32_t fallback) const;
};

// The items of a description text; false with "file:line: what" for a malformed line.
bool ParseDescription(const std::string& text, const std::string& file, std::vector<Item>* items,
                      std::string* error);

}  // namespace samplegame
