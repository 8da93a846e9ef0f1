// The message markup interpreter: the unit reader over the whole input, and a real frame (with a
// small area) fed the input in two appends split where the first byte says. Appending in pieces
// must place what interpreting the whole places: a unit acts once its last byte has arrived.
#include <cstdint>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "fuzz/fuzz_support.h"
#include "scene/doc_frame.h"
#include "scene/doc_markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    const MarkupUnit unit = ReadMarkupUnit(p, end);
    if (unit.op == MarkupOp::Incomplete || unit.length == 0) break;
    if (unit.length > static_cast<size_t>(end - p)) __builtin_trap();
    if (unit.op == MarkupOp::Ruby) (void)SplitRubyPieces(unit.text);
    p += unit.length;
  }

  static gDocFrame whole(0);
  static gDocFrame pieces(1);
  for (gDocFrame* frame : {&whole, &pieces}) {
    frame->Reset();
    frame->SetArea(MakeRect(0, 0, 96, 48));
  }
  const int32_t placed = whole.CmdText(text.data(), static_cast<int32_t>(text.size()));
  const size_t cut = split < text.size() ? split : text.size();
  const int32_t first = pieces.CmdText(text.data(), static_cast<int32_t>(cut));
  const int32_t second =
      pieces.CmdText(text.data() + cut, static_cast<int32_t>(text.size() - cut));
  if (first + second != placed || pieces.LastPos != whole.LastPos) __builtin_trap();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  const std::string texts[] = {
      "Hello\\nworld\\p",
      "\\b\\i\\u\\c(0000FF)\\k:\x01\x02\x03\x04\\s(32)\\x(10)\\y:\x05\x00\\w\x02\x00\\h\x03\x00",
      "\\m(40)\\q\\Q\\f(Face)\\v(voice01)\\t(\x81\x75)\\T(\x81\x76)\\r(ka-n)\x8a\xbf\x8e\x9a",
      "\\a\\A\\g\\G\\l\\L\\B\\I\\U\\\"\\'\\\\\\z\x82\xa0\x82",
  };
  std::vector<std::string> seeds;
  uint8_t split = 3;
  for (const std::string& text : texts) {
    seeds.push_back(std::string(1, static_cast<char>(split)) + text);
    split = static_cast<uint8_t>(split * 7 + 1);
  }
  return seeds;
}
