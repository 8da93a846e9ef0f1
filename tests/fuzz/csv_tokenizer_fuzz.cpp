// Fuzz harness: the CSV tokenizer reading rows, and the word tokenizer with peeks, over a memory
// stream of the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"
#include "base/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  TMemoryStream stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
  TCsvTokenizer csv;
  csv.SetSource(&stream);
  // Every row consumes at least one byte, so the rows are bounded by the size.
  for (size_t rows = 0; !csv.IsEnd() && rows <= size + 1; ++rows) {
    std::vector<std::string> row;
    csv.ReadRow(row);
  }
  stream.Seek(0, SeekBegin);
  TWordTokenizer words;
  words.SetSource(&stream);
  for (size_t k = 0; !words.IsEnd() && k <= size + 1; ++k) {
    words.PeekWord();
    words.NextWord();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {"1,bg\\a.png\r\n2,\"b,c\"\r\n; comment,x\r\n",
          "1,\"say \"\"hi\"\"\"\n2,x\n",
          "\x95\x5C,\x83\x7C\r\n\r\n\"open",
          "a,b,c,d,e,f\n\n\r\r\n"};
}
