// Compiled scripts: any bytes through the engine's loader (with a read-check list, as the script
// core loads them), the tables it keeps, a cursor over its code, and the disassembler.
#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"
#include "engine/compiled_script.h"
#include "engine/read_check.h"
#include "scriptasm/scriptasm.h"

// Reads a copy of the input as a compiled script while an emptied read-check list is installed.
// Entries, code and read check are walked only when that read succeeds; the disassembler gets the
// same bytes either way. The list is static, so it is cleared at the start of each run, and the
// one installed before is put back at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ReadCheckList readChecks;
  readChecks.Clear();
  ReadCheckList* previous = SetScriptReadCheckList(&readChecks);
  std::vector<uint8_t> bytes(data, data + size);
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  TCompiledScript script;
  if (script.Read("data\\main.q9", stream)) {
    (void)script.GetLabel("START");
    // Goes one past each end: with 4 entries, i runs from -1 to 4.
    for (int32_t i = -1; i <= static_cast<int32_t>(script.GetEntryCount()); ++i) {
      (void)script.GetEntry(i);
    }
    TScriptCursor cursor;
    cursor.Attach(&script);
    TMemoryStream* code = cursor.GetStream();
    for (uint32_t i = 0; i < code->GetSize(); ++i) (void)code->ReadUInt8();
    // Asks for the last bit, so a count of 16 tests bit 15.
    if (ReadCheck* check = script.GetReadCheck()) (void)check->Test(check->GetBitCount() - 1);
  }
  (void)scriptasm::DisassembleScript(bytes);
  SetScriptReadCheckList(previous);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // Nothing here runs the code, so the first source may jump back to its loop without end.
  const char* const sources[] = {
      ".label START\n    PushInt 1\n    Pop\n    ReadPointSnap0 0\nloop:\n    Cmd 0x2001\n"
      "    Jump @loop\n",
      ".label START\n    Cmd 0x1801, G.STR[1], \"text\"\n    Call @sub\n    Return\n"
      ".label SUB\nsub:\n    VarGInt 0\n    PushInt 42\n    Assign\n    Pop\n    Return\n",
  };
  std::vector<std::string> seeds;
  for (const char* source : sources) {
    const std::vector<uint8_t> bytes = scriptasm::AssembleScriptOrThrow(source);
    seeds.emplace_back(bytes.begin(), bytes.end());
  }
  return seeds;
}
