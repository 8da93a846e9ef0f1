// The script assembler: a small text language for compiled scripts ("Q9CD", version "0460") and
// variable maps ("Q9MM", version "046"), with disassemblers that turn either file back into text
// that assembles to the same bytes. The language is described in README.md beside this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scriptasm {

// Outcome of assembling a source text. On failure `bytes` is empty, `line` is the 1-based source
// line at fault (0 when the fault concerns the whole text) and `message` says what is wrong.
struct AssembleResult {
  std::vector<uint8_t> bytes;
  int line = 0;
  std::string message;

  bool ok() const { return message.empty(); }
  // "line 12: unknown opcode 'Pushint'" (or the bare message when no line applies).
  std::string Error() const;
};

// Outcome of disassembling a file. On failure `text` is empty and `message` names the byte
// offset and what is wrong there.
struct DisassembleResult {
  std::string text;
  std::string message;

  bool ok() const { return message.empty(); }
};

AssembleResult AssembleScript(std::string_view source);
AssembleResult AssembleMap(std::string_view source);
DisassembleResult DisassembleScript(std::span<const uint8_t> file);
DisassembleResult DisassembleMap(std::span<const uint8_t> file);

// Shorthands for tests and tools that build fixtures from text they trust: the bytes, or a
// std::runtime_error carrying AssembleResult::Error().
std::vector<uint8_t> AssembleScriptOrThrow(std::string_view source);
std::vector<uint8_t> AssembleMapOrThrow(std::string_view source);

// The instruction set as the assembler knows it.
enum class OperandForm : uint8_t {
  None,   // nothing after the opcode
  Int,    // one little-endian int32
  Text,   // int32 length N, then N bytes in scrambled form (negative N: empty, no bytes)
  Block,  // int32 A, int32 N, then N bytes
};

struct OpcodeInfo {
  uint8_t code;
  const char* name;  // the mnemonic as the disassembler writes it
  OperandForm form;
};

// Every opcode, in opcode order.
std::span<const OpcodeInfo> Opcodes();
const OpcodeInfo* FindOpcode(uint8_t code);
const OpcodeInfo* FindOpcode(std::string_view mnemonic);  // case-insensitive

// The scrambled string form shared by both files: int32 length n, then byte i stored as
// (byte + i + n) mod 256.
void AppendScrambled(std::vector<uint8_t>& out, std::string_view text);

// Whole-file helpers for the command-line tool. The writer goes through a temporary file in the
// same folder and a rename, so a failure never leaves a half-written output behind.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> data,
                         std::string& error);

}  // namespace scriptasm
