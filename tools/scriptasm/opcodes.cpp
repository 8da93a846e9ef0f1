/*
 * Holds the fixed instruction set of the script language and looks rows up by opcode byte or by
 * mnemonic. The assembler goes from name to byte and the disassembler from byte to name, and the
 * operand form in the row tells both what follows the opcode. The table is constant and the
 * lookups keep no state, so the pointers they return stay valid for the whole run.
 */
#include <array>

#include "scriptasm.h"
#include "syntax.h"

namespace scriptasm {

namespace {

using F = OperandForm;

// The array size must change together with the rows: a shorter list still compiles and leaves rows
// with a null name, which the lookup by mnemonic would then read.
constexpr std::array<OpcodeInfo, 71> kOpcodes = {{
    {0x01, "Text", F::Text},
    {0x02, "PushStr", F::Text},
    {0x03, "PushInt", F::Int},
    {0x04, "Pop", F::None},
    {0x05, "Command", F::Int},
    {0x06, "BeginCommand", F::None},
    {0x07, "Jump", F::Int},
    {0x08, "JumpIfZero", F::Int},
    {0x09, "JumpIfNonZero", F::Int},
    {0x0a, "Call", F::Int},
    {0x0b, "Nop", F::Int},
    {0x0c, "Block", F::Block},
    {0x0d, "CaseEq", F::None},
    {0x0e, "Return", F::None},
    {0x0f, "DebugText", F::Text},
    {0x10, "FileGoto", F::None},
    {0x11, "FileCall", F::None},
    {0x13, "PushIntAlt", F::Int},
    {0x14, "Landing", F::Int},
    {0x15, "LabelGoto", F::None},
    {0x16, "LabelCall", F::None},
    {0x20, "ReadPoint", F::Int},
    {0x21, "ReadPointSnap0", F::Int},
    {0x22, "ReadPointSnap1", F::Int},
    {0x40, "VarGInt", F::Int},
    {0x41, "VarGBool", F::Int},
    {0x42, "VarGStr", F::Int},
    {0x44, "VarCInt", F::Int},
    {0x45, "VarCBool", F::Int},
    {0x46, "VarCStr", F::Int},
    {0x51, "VarTInt", F::Int},
    {0x52, "VarTBool", F::Int},
    {0x53, "VarTStr", F::Int},
    {0x80, "Reserved80", F::None},
    {0x81, "Reserved81", F::None},
    {0x82, "Neg", F::None},
    {0x83, "Add", F::None},
    {0x84, "Sub", F::None},
    {0x85, "Mul", F::None},
    {0x86, "Div", F::None},
    {0x87, "Mod", F::None},
    {0x88, "BitOr", F::None},
    {0x89, "BitAnd", F::None},
    {0x8a, "BitNot", F::None},
    {0x8b, "BitXor", F::None},
    {0x8c, "Not", F::None},
    {0x8d, "Gt", F::None},
    {0x8e, "Lt", F::None},
    {0x8f, "Shr", F::None},
    {0x90, "Shl", F::None},
    {0x91, "Or", F::None},
    {0x92, "And", F::None},
    {0x93, "Eq", F::None},
    {0x94, "Ne", F::None},
    {0x95, "Ge", F::None},
    {0x96, "Le", F::None},
    {0x97, "Inc", F::None},
    {0x98, "Dec", F::None},
    {0x9a, "Assign", F::None},
    {0x9b, "MulAssign", F::None},
    {0x9c, "DivAssign", F::None},
    {0x9d, "ModAssign", F::None},
    {0x9e, "AddAssign", F::None},
    {0x9f, "SubAssign", F::None},
    {0xa0, "ShlAssign", F::None},
    {0xa1, "ShrAssign", F::None},
    {0xa2, "AndAssign", F::None},
    {0xa3, "OrAssign", F::None},
    {0xa4, "XorAssign", F::None},
    {0xf0, "Index", F::None},
    {0xff, "ReservedFF", F::None},
}};

}  // namespace

std::span<const OpcodeInfo> Opcodes() { return kOpcodes; }

// Gaps in the numbering, such as 0x12, give nullptr, which the disassembler takes as a byte of
// data.
const OpcodeInfo* FindOpcode(uint8_t code) {
  for (const OpcodeInfo& op : kOpcodes)
    if (op.code == code) return &op;
  return nullptr;
}

// On nullptr the assembler still tries the word as the Cmd macro before it reports an unknown
// opcode.
const OpcodeInfo* FindOpcode(std::string_view mnemonic) {
  for (const OpcodeInfo& op : kOpcodes)
    if (EqualsAsciiNoCase(op.name, mnemonic)) return &op;
  return nullptr;
}

// "Hi" has n = 2 and becomes 02 00 00 00 4A 6C: 0x48 + 0 + 2, then 0x69 + 1 + 2.
void AppendScrambled(std::vector<uint8_t>& out, std::string_view text) {
  detail::StrValue s;
  s.bytes = std::string(text);
  detail::PutStr(out, s);
}

std::string AssembleResult::Error() const {
  if (ok()) return {};
  if (line <= 0) return message;
  return "line " + std::to_string(line) + ": " + message;
}

}  // namespace scriptasm
