// Variable maps: any bytes through the engine's reader, and every map the engine accepts must
// also be read by the disassembler (the tool reads every file the engine reads).
#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"
#include "engine/variable_map.h"
#include "scriptasm/scriptasm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  TVariableMap map;
  std::string reason;
  const bool accepted = ReadVariableMap(stream, map, &reason);
  const scriptasm::DisassembleResult text = scriptasm::DisassembleMap(bytes);
  if (accepted && !text.ok()) __builtin_trap();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  const char* const sources[] = {
      ".var G INT gi[8]\n.var G STR gs[4]\n.var C INT ci[4]\n",
      ".var G INT a\n.var G BOOL flags[40]\n.var C STR names[3]\n.var T INT t at 5\n"
      ".repeat G INT 3, 7\n.literal G BOOL 0x80000001, 0x5\n.literal C STR \"x\", \"\"\n"
      ".repeat T INT 2, -1\n",
      ".header \"map\"\n.count G INT 100\n.var G INT x[10] at 20\n.trailer \"end\"\n",
  };
  std::vector<std::string> seeds;
  for (const char* source : sources) {
    const std::vector<uint8_t> bytes = scriptasm::AssembleMapOrThrow(source);
    seeds.emplace_back(bytes.begin(), bytes.end());
  }
  return seeds;
}
