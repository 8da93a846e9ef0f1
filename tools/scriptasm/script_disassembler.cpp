// Turns a compiled script back into source text that assembles to the same bytes. Bytes that do
// not form an instruction (an undefined opcode, an operand cut off by the end of the code or of a
// block) are written as .byte data.
#include <cstdio>
#include <map>
#include <set>

#include "scriptasm.h"
#include "syntax.h"

namespace scriptasm {

namespace {

using namespace detail;

// One printable element of the code. The decoder yields a flat list in which a block is a begin
// item, its contents and an end item, with depth carrying the nesting.
struct Item {
  enum Kind { Instr, Raw, BlockBegin, BlockEnd } kind = Instr;
  uint32_t pos = 0;
  const OpcodeInfo* op = nullptr;
  int32_t value = 0;  // the int operand, or A of a block
  StrValue str;       // the text operand
  uint8_t byte = 0;   // for Raw
  int depth = 0;

  static Item Make(Kind k, size_t at, int depth, const OpcodeInfo* op = nullptr) {
    Item it;
    it.kind = k;
    it.pos = static_cast<uint32_t>(at);
    it.op = op;
    it.depth = depth;
    return it;
  }
};

// Splits the code into items that cover every byte once, in order. Decode moves the list out, so
// an object is good for one call.
class CodeDecoder {
 public:
  explicit CodeDecoder(std::span<const uint8_t> code) : code_(code) {}

  std::vector<Item> Decode() {
    Walk(0, code_.size(), 0);
    return std::move(items_);
  }

 private:
  // Makes one item per byte rather than one per run, so that a label can stand before any single
  // byte. The printer joins them into lines again.
  void Raw(size_t from, size_t to, int depth) {
    for (size_t p = from; p < to; ++p) {
      Item it = Item::Make(Item::Raw, p, depth);
      it.byte = code_[p];
      items_.push_back(it);
    }
  }

  // Decodes [begin, end). An instruction whose operand does not fit before `end` turns the rest of
  // the range into bytes; a block with a negative length is nine bytes of data.
  void Walk(size_t begin, size_t end, int depth) {
    size_t p = begin;
    while (p < end) {
      const OpcodeInfo* op = FindOpcode(code_[p]);
      // An undefined opcode costs one byte only, and decoding tries again at the next one.
      if (!op) {
        Raw(p, p + 1, depth);
        ++p;
        continue;
      }
      Item it = Item::Make(Item::Instr, p, depth, op);
      // The reader sees only the bytes up to the end of this range, so an operand inside a block
      // cannot take bytes from behind the block.
      ByteReader operand(code_.subspan(p + 1, end - p - 1));
      try {
        switch (op->form) {
          case OperandForm::None:
            break;
          case OperandForm::Int:
            it.value = operand.I32("an operand");
            break;
          case OperandForm::Text:
            it.str = operand.Str("an operand");
            break;
          case OperandForm::Block: {
            it.kind = Item::BlockBegin;
            it.value = operand.I32("an operand");
            const int32_t n = operand.I32("an operand");
            if (n < 0) {
              // Both int32 fields have been read by now, so the opcode and its eight operand bytes
              // are known to lie within the range.
              Raw(p, p + 9, depth);
              p += 9;
              continue;
            }
            // The throw lands in the handler below, which turns the rest of the range into bytes
            // just as for a cut-off operand.
            if (static_cast<size_t>(n) > operand.left()) operand.Fail("block longer than its range");
            // Pushed before the recursion so that the list stays in source order. With p = 0 and n
            // = 1 the body is [9, 10), the end item gets position 10, and decoding goes on there.
            items_.push_back(it);
            const size_t inner = p + 9, innerEnd = inner + static_cast<size_t>(n);
            Walk(inner, innerEnd, depth + 1);
            items_.push_back(Item::Make(Item::BlockEnd, innerEnd, depth));
            p = innerEnd;
            continue;
          }
        }
      } catch (const FileError&) {
        // The item is added only after its operands have been read, so nothing has to be taken
        // back before its bytes are written as data.
        Raw(p, end, depth);
        p = end;
        continue;
      }
      items_.push_back(it);
      // operand.pos() is the number of operand bytes read. A Text of three characters takes 1 + 4
      // + 3 = 8 bytes.
      p += 1 + operand.pos();
    }
  }

  std::span<const uint8_t> code_;
  std::vector<Item> items_;
};

// The four opcodes from Jump to Call, whose operand is a code position. Other operands stay
// numbers, even if their value happens to equal a position.
bool IsJump(uint8_t code) { return code >= 0x07 && code <= 0x0a; }

// The table the assembler builds when the source gives no .entries; false when the landings
// cannot form one (the source must then list the table).
bool AutoEntries(const std::vector<Item>& items, std::vector<uint32_t>& table) {
  std::vector<LandingAt> landings;
  for (const Item& it : items)
    if (it.kind == Item::Instr && it.op->code == 0x14) landings.push_back({it.value, it.pos});
  size_t firstUse = 0;
  return BuildAutoEntries(landings, table, firstUse) < 0;
}

// Prints the items as source text. The calls have an order: each position that is referred to must
// be passed to Want before Ref or Code runs, or a reference and its label would not agree.
class ScriptPrinter {
 public:
  ScriptPrinter(std::span<const uint8_t> code, std::vector<Item> items) : code_(code), items_(std::move(items)) {
    for (const Item& it : items_)
      if (it.kind != Item::BlockEnd) placeable_.insert(it.pos);
    // The end of the code can carry a label too, since a jump may lead just behind the last
    // instruction.
    placeable_.insert(static_cast<uint32_t>(code.size()));
  }

  // Marks a position that an operand refers to; it gets a label when one can stand there.
  void Want(uint32_t pos) {
    // A position in the middle of an instruction has no line to stand on, so it gets no name and
    // Ref prints it as a number.
    if (placeable_.count(pos)) names_.emplace(pos, LabelName(pos));
  }

  // The number is printed as signed: 0xFFFFFFFF becomes -1, which assembles to the same four
  // bytes.
  std::string Ref(uint32_t pos) const {
    auto it = names_.find(pos);
    if (it != names_.end()) return "@" + it->second;
    return std::to_string(AsInt32(pos));
  }

  void WantJumps() {
    for (const Item& it : items_)
      if (it.kind == Item::Instr && IsJump(it.op->code)) Want(static_cast<uint32_t>(it.value));
  }

  std::string Code() const {
    std::string out;
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& it = items_[i];
      // A block end has the same position as whatever follows the block. Printing a label for both
      // would define it twice, so only the item that follows, or the end of the code, gets it.
      if (it.kind != Item::BlockEnd) PutLabel(out, it.pos);
      const std::string indent(4 * static_cast<size_t>(it.depth + 1), ' ');
      switch (it.kind) {
        case Item::BlockEnd:
          out += indent + "}\n";
          break;
        case Item::BlockBegin:
          out += indent + it.op->name + " " + std::to_string(it.value) + " {\n";
          break;
        case Item::Instr:
          out += indent + it.op->name + Operand(it) + "\n";
          break;
        case Item::Raw: {
          out += indent + ".byte ";
          // Joins up to 16 data bytes into one line. The run stops at another kind of item, at a
          // change of depth, or before a byte that needs its own label.
          size_t j = i;
          for (; j < items_.size() && j - i < 16; ++j) {
            const Item& r = items_[j];
            if (r.kind != Item::Raw || r.depth != it.depth) break;
            if (j > i && names_.count(r.pos)) break;
            char buf[8];
            std::snprintf(buf, sizeof buf, "%s0x%02X", j > i ? ", " : "", r.byte);
            out += buf;
          }
          out += "\n";
          // Leaves i on the last byte printed, as the outer loop adds one. The first byte always
          // passes the checks, so j is at least i + 1.
          i = j - 1;
          break;
        }
      }
    }
    PutLabel(out, static_cast<uint32_t>(code_.size()));
    return out;
  }

 private:
  // Position 16 gives L0010. Larger positions simply get more digits, so two positions cannot
  // share a name.
  static std::string LabelName(uint32_t pos) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "L%04X", pos);
    return buf;
  }

  void PutLabel(std::string& out, uint32_t pos) const {
    auto it = names_.find(pos);
    if (it != names_.end()) out += it->second + ":\n";
  }

  // The operand with its leading space; nothing for the form none.
  std::string Operand(const Item& it) const {
    std::string out;
    switch (it.op->form) {
      case OperandForm::None:
      case OperandForm::Block:
        break;
      case OperandForm::Text:
        out.append(" ").append(FormatStr(it.str));
        break;
      case OperandForm::Int:
        if (IsJump(it.op->code)) {
          out.append(" ").append(Ref(static_cast<uint32_t>(it.value)));
        } else if (it.op->code == 0x05) {
          // Printed as unsigned hex; the assembler accepts the full unsigned range, so a negative
          // value also returns to the same bits.
          char buf[16];
          std::snprintf(buf, sizeof buf, " 0x%X", static_cast<uint32_t>(it.value));
          out = buf;
        } else {
          out.append(" ").append(std::to_string(it.value));
        }
        break;
    }
    return out;
  }

  std::span<const uint8_t> code_;
  std::vector<Item> items_;
  // Positions where a source line starts, plus the end of the code: the places where a label can
  // be defined.
  std::set<uint32_t> placeable_;
  // The labels to print, by position. An entry here makes Ref write "@name" and Code write the
  // definition.
  std::map<uint32_t, std::string> names_;
};

struct LabelEntry {
  uint32_t pos;
  StrValue name;
};

// Reads the tables, decodes the code, marks all referenced positions and only then prints, because
// the tables come first in the text but refer to labels inside the code.
std::string Disassemble(std::span<const uint8_t> file) {
  ByteReader in(file);
  const std::string header = ReadHeader(in, "Q9CD", "compiled script");
  const int32_t readPoints = in.I32("the read-point count");
  const int32_t labelCount = in.I32("the label count");
  if (labelCount < 0) in.Fail("the label count " + std::to_string(labelCount) + " is negative");
  std::vector<LabelEntry> labels;
  for (int32_t i = 0; i < labelCount; ++i) {
    LabelEntry e;
    e.pos = in.U32("a label position");
    e.name = in.Str("a label name");
    labels.push_back(std::move(e));
  }
  const int32_t entryCount = in.I32("the integer-table count");
  if (entryCount < 0) in.Fail("the integer-table count " + std::to_string(entryCount) + " is negative");
  // Checked against the bytes left before the loop starts. Dividing the rest avoids multiplying a
  // large count.
  if (static_cast<size_t>(entryCount) > in.left() / 4)
    in.Fail("the integer table of " + std::to_string(entryCount) + " entries is longer than the file");
  std::vector<uint32_t> entries;
  for (int32_t i = 0; i < entryCount; ++i) entries.push_back(in.U32("the integer table"));
  const std::string gap = in.UntilEsc("the tables");
  const std::span<const uint8_t> code = in.Rest();
  // Item positions are stored in 32 bits and printed as int32 values, so larger code could not be
  // represented.
  if (code.size() > 0x7FFFFFFF) in.Fail("the code is larger than 2 GiB");

  std::vector<Item> items = CodeDecoder(code).Decode();
  std::vector<uint32_t> autoTable;
  // The table is listed only if the assembler would not rebuild it from the landings. This must be
  // worked out before the items are moved into the printer.
  const bool explicitEntries = !AutoEntries(items, autoTable) || autoTable != entries;
  ScriptPrinter printer(code, std::move(items));
  printer.WantJumps();
  for (const LabelEntry& l : labels) printer.Want(l.pos);
  // When the table is rebuilt automatically nothing in the text refers to its positions, so
  // marking them would only add unused labels.
  if (explicitEntries)
    for (uint32_t e : entries) printer.Want(e);

  std::string out = "; compiled script, " + std::to_string(code.size()) + " bytes of code\n";
  out += ".header " + QuoteString(header) + "\n";
  // Written every time, since the stored count need not be the highest read point plus one.
  out += ".readpoints " + std::to_string(readPoints) + "\n";
  std::set<std::string> names;
  for (const LabelEntry& l : labels) {
    const bool again = !names.insert(l.name.rawLength ? std::string() : l.name.bytes).second;
    out += std::string(again ? ".duplabel " : ".label ") + FormatStr(l.name) + ", " + printer.Ref(l.pos) + "\n";
  }
  if (explicitEntries) {
    // The bare directive is needed when the file has an empty table but the code has landings,
    // from which the assembler would otherwise build one.
    if (entries.empty()) out += ".entries\n";
    // Eight entries go on a line; the assembler appends repeated .entries lines, so the split does
    // not change the table.
    for (size_t i = 0; i < entries.size(); i += 8) {
      out += ".entries ";
      for (size_t j = i; j < entries.size() && j < i + 8; ++j) out += (j > i ? ", " : "") + printer.Ref(entries[j]);
      out += "\n";
    }
  }
  if (!gap.empty()) out += ".gap " + QuoteString(gap) + "\n";
  out += "\n";
  out += printer.Code();
  return out;
}

}  // namespace

DisassembleResult DisassembleScript(std::span<const uint8_t> file) {
  return RunDisassembler<DisassembleResult>([&] { return Disassemble(file); });
}

}  // namespace scriptasm
