/*
 * Expands a description text into a flat list of items. ParseDescription splits a line into words,
 * takes the ranges out of the name, then emits one item per combination with the range values
 * substituted into its values. Values stay strings in the item; Get, Int and Colour convert them
 * when asked. New items gather in a local list and reach the caller only when the whole text has
 * parsed.
 */
#include "samplegame/description.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace samplegame {

std::string Item::Get(const std::string& key, const std::string& fallback) const {
  // A key that is present with an empty value returns the empty string, not the fallback; Int
  // treats that case as missing.
  auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

int32_t Item::Int(const std::string& key, int32_t fallback) const {
  auto it = values.find(key);
  // Base 0 accepts prefixes: "0x10" is 16 and "010" is octal 8. Text that is no number gives 0,
  // not the fallback.
  return it == values.end() || it->second.empty() ? fallback
                                                  : static_cast<int32_t>(std::strtol(it->second.c_str(), nullptr, 0));
}

uint32_t Item::Colour(const std::string& key, uint32_t fallback) const {
  const std::string v = Get(key);
  if (v.size() != 7 && v.size() != 9) return fallback;
  if (v[0] != '#') return fallback;
  const uint32_t value = static_cast<uint32_t>(std::strtoul(v.c_str() + 1, nullptr, 16));
  // "#3A5A8A" becomes 0xFF3A5A8A; with nine characters the first two digits are the alpha.
  return v.size() == 7 ? 0xFF000000u | value : value;
}

namespace {

// Both bounds are inclusive; width is the least number of digits written.
struct Range {
  int32_t from = 0, to = 0, width = 1;
};

// Splits the line into words; quoted parts keep their blanks.
bool Words(const std::string& line, std::vector<std::string>* words) {
  std::string word;
  // any records that a word has begun, which a quote alone does too, so "" yields an empty word.
  bool quoted = false, any = false;
  for (char ch : line) {
    if (ch == '"') {
      // Quotes may open inside a word and are dropped: label="a b" becomes the single word label=a
      // b.
      quoted = !quoted;
      any = true;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(ch))) {
      if (any) words->push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(ch);
      any = true;
    }
  }
  if (any) words->push_back(word);
  return !quoted;
}

std::string Substitute(const std::string& text, const std::vector<int32_t>& values) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only one digit is read, so "$12" is the first range value followed by a 2.
    if (text[i] == '$' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      size_t j = i + 1;
      const int32_t index = text[j] - '1';
      ++j;
      // A number without a matching range, "$0" included, counts as 0.
      int32_t value = index >= 0 && size_t(index) < values.size() ? values[size_t(index)] : 0;
      // With a range value of 7, "$1+5" writes 12. A plus sign with no digit after it stays as
      // text.
      if (j + 1 < text.size() && text[j] == '+' && std::isdigit(static_cast<unsigned char>(text[j + 1]))) {
        char* end = nullptr;
        value += static_cast<int32_t>(std::strtol(text.c_str() + j + 1, &end, 10));
        j = static_cast<size_t>(end - text.c_str());
      }
      out += std::to_string(value);
      // The loop's own step then lands on the first character after the reference.
      i = j - 1;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

bool ParseDescription(const std::string& text, const std::string& file, std::vector<Item>* items,
                      std::string* error) {
  std::istringstream in(text);
  std::string line;
  int32_t number = 0;
  std::vector<Item> out;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> words;
    auto fail = [&](const std::string& what) {
      *error = file + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    if (!Words(line, &words)) return fail("a quote is not closed");
    if (words.size() < 2) return fail("a kind and a name are needed");
    // The name's ranges.
    const std::string& pattern = words[1];
    // There is one piece more than there are ranges: "bg{0..2}.png" gives "bg" and ".png", so
    // piece k + 1 follows range k.
    std::vector<std::string> pieces{std::string()};
    std::vector<Range> ranges;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == '{') {
        const size_t close = pattern.find('}', i);
        const size_t dots = pattern.find("..", i);
        if (close == std::string::npos || dots == std::string::npos || dots > close) {
          return fail("a range is written {FROM..TO}");
        }
        const std::string a = pattern.substr(i + 1, dots - i - 1), b = pattern.substr(dots + 2, close - dots - 2);
        if (a.empty() || b.empty() || a.find_first_not_of("0123456789") != std::string::npos ||
            b.find_first_not_of("0123456789") != std::string::npos) {
          return fail("a range is written {FROM..TO} with numbers");
        }
        Range r{std::atoi(a.c_str()), std::atoi(b.c_str()), static_cast<int32_t>(a.size())};
        // The limit holds for one range, not for the product of several.
        if (r.to < r.from || r.to - r.from > 1000) return fail("the range is empty or too large");
        ranges.push_back(r);
        pieces.emplace_back();
        i = close;
      } else {
        pieces.back().push_back(pattern[i]);
      }
    }
    std::vector<int32_t> values;
    for (const Range& r : ranges) values.push_back(r.from);
    for (;;) {
      Item item;
      item.kind = words[0];
      item.line = number;
      item.name = pieces[0];
      for (size_t k = 0; k < ranges.size(); ++k) {
        std::string digits = std::to_string(values[k]);
        // Digits are padded but not cut: {8..10} writes 8, 9, 10.
        if (int32_t(digits.size()) < ranges[k].width) digits.insert(0, size_t(ranges[k].width) - digits.size(), '0');
        item.name += digits + pieces[k + 1];
      }
      for (size_t w = 2; w < words.size(); ++w) {
        // The split is at the first equals sign, so later ones belong to the value. A repeated key
        // keeps its last value.
        const size_t eq = words[w].find('=');
        if (eq == std::string::npos || eq == 0) return fail("'" + words[w] + "' is not key=value");
        item.values[words[w].substr(0, eq)] = Substitute(words[w].substr(eq + 1), values);
      }
      out.push_back(std::move(item));
      // The next combination, the rightmost range fastest.
      size_t k = ranges.size();
      while (k > 0) {
        --k;
        if (values[k] < ranges[k].to) {
          ++values[k];
          break;
        }
        values[k] = ranges[k].from;
        // The leftmost range has overflowed, so all combinations are done. The marker is needed
        // because k is also 0 after an ordinary step of that range.
        if (k == 0) { k = SIZE_MAX; break; }
      }
      if (ranges.empty() || k == SIZE_MAX) break;
    }
  }
  // Reached only without errors; a malformed line leaves the caller's list as it was.
  items->insert(items->end(), out.begin(), out.end());
  return true;
}

}  // namespace samplegame
