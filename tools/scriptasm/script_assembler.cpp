// Assembles the script language into a compiled script: header text, read-point count, label
// table, integer table of return landings, then the bytecode.
#include <optional>
#include <unordered_map>

#include "scriptasm.h"
#include "syntax.h"

namespace scriptasm {

namespace {

using namespace detail;

// A four-byte slot in the code whose value names a label. It waits until Build because the label
// may be defined further down the source.
struct CodeFixup {
  size_t at;
  IntValue value;
};

// One row of the label table. The position stays unresolved until Build, so it too may name a
// label that is defined later.
struct TableLabel {
  StrValue name;
  IntValue pos;
};

// A block whose '}' has not been read yet. The line is kept so that an unclosed block can be
// reported where it was opened.
struct OpenBlock {
  size_t lengthAt;  // offset of the N field in the code
  int line;
};

struct LocalLabel {
  uint32_t pos;
  int line;
};

// The variable opcodes by area (G, C, T) and type (INT, BOOL, STR).
constexpr uint8_t kVarOpcodes[3][3] = {{0x40, 0x41, 0x42}, {0x44, 0x45, 0x46}, {0x51, 0x52, 0x53}};

// Translates the source in one pass and fills label references in at the end. The line handlers
// append to code_ and record labels, fixups and landings as they go; Build then resolves these and
// joins the parts of the file. The members are not reset between runs, so an object serves for one
// source text.
class ScriptAssembler {
 public:
  std::vector<uint8_t> Run(std::string_view source) {
    ForEachLine(source, [this](int lineNo, const std::vector<Token>& tokens) {
      LineCursor c(tokens, lineNo);
      Line(c);
    });
    // Blocks nest, so the last one on the stack is the innermost, and that is the one reported.
    if (!blocks_.empty())
      throw SourceError(blocks_.back().line, "Block is not closed with '}' before the end of the text");
    return Build();
  }

 private:
  uint32_t Here() const {
    if (code_.size() > 0x7FFFFFFF) throw SourceError(0, "the code is larger than 2 GiB");
    return static_cast<uint32_t>(code_.size());
  }

  // Handles one source line: labels first, then at most one instruction, '}' or directive. "loop:
  // Jump @loop" defines loop at the current position, goes round again and assembles the Jump.
  void Line(LineCursor& c) {
    // Any number of local labels may open a line.
    while (!c.AtEnd() && c.Peek().kind == TokenKind::Ident && c.Peek().text[0] != '.') {
      const Token& name = c.Peek();
      c.Next();
      // The colon alone decides between label and opcode, so "Add:" defines a label named Add even
      // though Add is also a mnemonic.
      if (!c.AcceptPunct(':')) {
        const OpcodeInfo* op = FindOpcode(name.text);
        if (op) {
          Instruction(c, *op);
        } else if (EqualsAsciiNoCase(name.text, "Cmd")) {
          CmdMacro(c);
        } else {
          c.Fail("unknown opcode '" + name.text + "'");
        }
        return;
      }
      DefineLabel(c, name.text);
    }
    if (c.AtEnd()) return;
    if (c.AcceptPunct('}')) {
      if (blocks_.empty()) c.Fail("'}' without an open Block");
      const OpenBlock b = blocks_.back();
      blocks_.pop_back();
      // N counts the bytes after its own four-byte field. For a Block at 0 the field is at 5 and
      // the body starts at 9; with one Pop inside, Here() is 10 and N is 10 - (5 + 4) = 1.
      PatchU32(code_, b.lengthAt, static_cast<uint32_t>(Here() - (b.lengthAt + 4)));
      c.ExpectEnd("'}'");
      return;
    }
    if (c.Peek().kind != TokenKind::Ident) c.Fail("expected an opcode, directive or label, found '" + c.Peek().spelling + "'");
    Directive(c, c.Next().text);
  }

  // Label names are compared exactly, unlike opcodes and directives, so "Loop" and "loop" are two
  // labels. try_emplace keeps the first definition, whose line the message needs.
  void DefineLabel(const LineCursor& c, const std::string& name) {
    auto [it, added] = labels_.try_emplace(name, LocalLabel{Here(), c.line()});
    if (!added)
      c.Fail("label '" + name + "' is already defined at line " + std::to_string(it->second.line));
  }

  void Directive(LineCursor& c, const std::string& name) {
    if (EqualsAsciiNoCase(name, ".header")) {
      header_.Claim(c, ".header");
      headerText_ = PlainText(c, ".header", "header text");
    } else if (EqualsAsciiNoCase(name, ".gap")) {
      gap_.Claim(c, ".gap");
      gapText_ = PlainText(c, ".gap", "gap before the code");
    } else if (EqualsAsciiNoCase(name, ".readpoints")) {
      readPointsOnce_.Claim(c, ".readpoints");
      // The range covers signed and unsigned spellings of 32 bits, so 4294967295 and -1 store the
      // same count.
      readPoints_ = static_cast<int32_t>(Bits32(c.ExpectNumber(".readpoints", kInt32Min, kUInt32Max)));
      c.ExpectEnd(".readpoints");
    } else if (EqualsAsciiNoCase(name, ".label") || EqualsAsciiNoCase(name, ".duplabel")) {
      const bool dup = EqualsAsciiNoCase(name, ".duplabel");
      TableLabel t;
      t.name = c.ExpectName(name);
      // Without an explicit position the entry points at the current end of the code, so the place
      // of the directive among the instructions matters.
      if (c.AcceptPunct(',')) {
        t.pos = c.ExpectInt(name, true);
      } else {
        t.pos.value = Here();
        t.pos.line = c.line();
      }
      c.ExpectEnd(name);
      // All empty(N) names share the key of a zero-length name, whatever their N. The disassembler
      // builds its key the same way, so its choice between .label and .duplabel passes this check.
      const std::string key = t.name.rawLength ? std::string() : t.name.bytes;
      // A .duplabel registers its name as well, so a plain .label with that name further down is
      // refused.
      auto [it, added] = tableNames_.try_emplace(key, c.line());
      if (!added && !dup)
        c.Fail("label table name " + FormatStr(t.name) + " is already given at line " + std::to_string(it->second) +
               " (write .duplabel for a deliberate second entry)");
      tableLabels_.push_back(std::move(t));
    } else if (EqualsAsciiNoCase(name, ".entries")) {
      // Even a bare .entries sets the optional, which means "an empty table" and not "build it
      // from the landings". Further .entries lines append to the same list.
      if (!entries_) entries_.emplace();
      if (c.AtEnd()) return;
      do {
        entries_->push_back(c.ExpectInt(".entries", true));
      } while (c.AcceptPunct(','));
      c.ExpectEnd(".entries");
    } else if (EqualsAsciiNoCase(name, ".byte")) {
      // Strings and numbers may be mixed in one list. String bytes go out as they are, with no
      // length and no scrambling, and -1 is stored as 0xFF.
      do {
        if (!c.AtEnd() && c.Peek().kind == TokenKind::String) {
          for (char ch : c.Next().text) code_.push_back(static_cast<uint8_t>(ch));
        } else {
          code_.push_back(static_cast<uint8_t>(c.ExpectNumber(".byte", -128, 255)));
        }
      } while (c.AcceptPunct(','));
      c.ExpectEnd(".byte");
    } else if (EqualsAsciiNoCase(name, ".int32")) {
      do {
        EmitInt(c.ExpectInt(".int32", true));
      } while (c.AcceptPunct(','));
      c.ExpectEnd(".int32");
    } else if (name[0] == '.') {
      if (EqualsAsciiNoCase(name, ".var") || EqualsAsciiNoCase(name, ".count") || EqualsAsciiNoCase(name, ".repeat") ||
          EqualsAsciiNoCase(name, ".literal") || EqualsAsciiNoCase(name, ".trailer"))
        c.Fail("directive '" + name + "' belongs in a variable-map source, not in a script");
      c.Fail("unknown directive '" + name + "'");
    } else {
      c.Fail("unknown opcode '" + name + "'");
    }
  }

  // A quoted string that must not hold 0x1B, which ends the free texts of the file.
  static std::string PlainText(LineCursor& c, std::string_view directive, std::string_view what) {
    // These texts are stored without a length field, so empty(N), which is nothing but a length,
    // has no form here.
    if (c.PeekIdent("empty")) c.Fail(std::string(directive) + " takes a quoted string");
    StrValue s = c.ExpectString(directive);
    c.ExpectEnd(directive);
    if (s.bytes.find('\x1B') != std::string::npos)
      c.Fail("the " + std::string(what) + " must not contain the byte 0x1B, which ends it in the file");
    return s.bytes;
  }

  // Writes four bytes whether or not the value is known yet, so that the positions of everything
  // after it are final at once.
  void EmitInt(const IntValue& v) {
    // The offset has to be taken before PutU32 grows the code, since it must point at the first
    // byte of the slot.
    if (!v.label.empty()) fixups_.push_back({code_.size(), v});
    PutU32(code_, Bits32(v.value));
  }

  void Instruction(LineCursor& c, const OpcodeInfo& op) {
    // Taken before the opcode is pushed, because the table of return landings stores the position
    // of the Landing opcode itself.
    const uint32_t at = Here();
    code_.push_back(op.code);
    switch (op.form) {
      case OperandForm::None:
        break;
      case OperandForm::Int:
        // Landing is handled apart because its operand may be left out and its number also feeds
        // the automatic table.
        if (op.code == 0x14) {
          Landing(c, at);
        } else if (op.code >= 0x20 && op.code <= 0x22) {
          const auto n = AsInt32(Bits32(c.ExpectNumber(op.name, kInt32Min, kUInt32Max)));
          // The highest read point gives the default count in Build. Negative numbers do not raise
          // it, as it starts at -1.
          if (n > maxReadPoint_) maxReadPoint_ = n;
          PutU32(code_, static_cast<uint32_t>(n));
        } else {
          EmitInt(c.ExpectInt(op.name, true));
        }
        break;
      case OperandForm::Text:
        PutStr(code_, c.ExpectString(op.name));
        break;
      case OperandForm::Block:
        EmitInt(c.ExpectInt(op.name, true));
        c.ExpectPunct('{', "Block A {");
        // Recorded after the opcode and A are out, so code_.size() is the offset of N. The zero
        // written next is overwritten when the matching '}' is read.
        blocks_.push_back({code_.size(), c.line()});
        PutU32(code_, 0);
        break;
    }
    c.ExpectEnd(op.name);
  }

  // Emits the landing number and records it with its position. Without an operand it takes the
  // next free number: "Landing", "Landing 5", "Landing" give 0, 5 and 6.
  void Landing(LineCursor& c, uint32_t at) {
    int32_t n;
    if (c.AtEnd()) {
      if (nextLanding_ > 0x7FFFFFFF) c.Fail("no landing number left for an automatic Landing");
      n = static_cast<int32_t>(nextLanding_);
    } else {
      n = AsInt32(Bits32(c.ExpectNumber("Landing", kInt32Min, kUInt32Max)));
    }
    // Only a number at or above the counter moves it; an explicit lower number leaves automatic
    // numbering where it was. The sum is done in 64 bits because n may be the largest int32.
    if (n >= nextLanding_) nextLanding_ = int64_t{n} + 1;
    landings_.push_back({n, at});
    landingLines_.push_back(c.line());
    PutU32(code_, static_cast<uint32_t>(n));
  }

  // Cmd NUMBER, args...: BeginCommand, one push per argument, Command NUMBER.
  void CmdMacro(LineCursor& c) {
    // The number is read first but written last, after the pushes. "Cmd 16, 5, G.INT[2]" gives 06,
    // then 03 with 5, then 40 with 2, then 05 with 16. Labels are refused here because the number
    // is written without a fixup.
    const IntValue number = c.ExpectInt("Cmd", false);
    code_.push_back(0x06);
    while (c.AcceptPunct(',')) {
      // This test must come before the one for words, since "empty" is itself a word token and
      // would otherwise be taken for a variable name.
      if (!c.AtEnd() && (c.Peek().kind == TokenKind::String || c.PeekIdent("empty"))) {
        code_.push_back(0x02);
        PutStr(code_, c.ExpectString("Cmd"));
      } else if (!c.AtEnd() && c.Peek().kind == TokenKind::Ident) {
        const std::string var = c.Next().text;
        // The tokenizer lets a dot stand inside a word, so "T.STR" arrives as one token and is
        // split here. It gives area 2 and type 2, hence opcode 0x53.
        const size_t dot = var.find('.');
        int area = -1, type = -1;
        if (dot != std::string::npos) {
          for (int i = 0; i < 3; ++i) {
            if (EqualsAsciiNoCase(var.substr(0, dot), kAreaNames[i])) area = i;
            if (EqualsAsciiNoCase(var.substr(dot + 1), kTypeNames[i])) type = i;
          }
        }
        if (area < 0 || type < 0)
          c.Fail("Cmd: '" + var + "' is not a variable; write AREA.TYPE[index] such as G.INT[5] or T.STR[0]");
        c.ExpectPunct('[', "Cmd variable");
        const int64_t index = c.ExpectNumber("Cmd variable index", kInt32Min, kUInt32Max);
        c.ExpectPunct(']', "Cmd variable");
        code_.push_back(kVarOpcodes[area][type]);
        PutU32(code_, Bits32(index));
      } else {
        code_.push_back(0x03);
        // Also reached at the end of the line, so a trailing comma fails here with a message that
        // a value was expected.
        EmitInt(c.ExpectInt("Cmd argument", true));
      }
    }
    c.ExpectEnd("Cmd");
    code_.push_back(0x05);
    PutU32(code_, Bits32(number.value));
  }

  // Gives the final 32 bits of a value. It may run only after the whole source has been read, or
  // labels defined further down would be reported as undefined.
  uint32_t Resolve(const IntValue& v) const {
    if (v.label.empty()) return Bits32(v.value);
    auto it = labels_.find(v.label);
    if (it == labels_.end()) throw SourceError(v.line, "undefined label '@" + v.label + "'");
    return it->second.pos;
  }

  std::vector<uint32_t> EntryTable() const {
    std::vector<uint32_t> table;
    // A listed table is taken as written, without comparing it to the landings; otherwise the
    // landings alone determine it.
    if (entries_) {
      for (const IntValue& v : *entries_) table.push_back(Resolve(v));
      return table;
    }
    size_t firstUse = 0;
    const int64_t bad = BuildAutoEntries(landings_, table, firstUse);
    if (bad >= 0) {
      const auto i = static_cast<size_t>(bad);
      const int32_t n = landings_[i].number;
      // BuildAutoEntries returns just the index of the landing it refused, so the cause is worked
      // out again: a number outside the range, or else one that is already taken.
      if (n < 0 || n >= kMaxAutoEntries)
        throw SourceError(landingLines_[i], "landing number " + std::to_string(n) +
                                                " does not fit the automatic table of return landings (0.." +
                                                std::to_string(kMaxAutoEntries - 1) + "); list the table with .entries");
      throw SourceError(landingLines_[i], "landing number " + std::to_string(n) + " is already used at line " +
                                              std::to_string(landingLines_[firstUse]) +
                                              " (give .entries to write such a table)");
    }
    return table;
  }

  // Writes the file in its fixed order: header, read-point count, label table, landing table, gap,
  // 0x1B, code. The label fixups must be patched before the code is copied out.
  std::vector<uint8_t> Build() {
    for (const CodeFixup& f : fixups_) PatchU32(code_, f.at, Resolve(f.value));
    int32_t readPoints = 0;
    // A given .readpoints wins even if it is lower than the read points used. Otherwise the count
    // is the highest number plus one, so use of 0 and 4 gives 5, and code without read points
    // gives 0.
    if (readPointsOnce_.line != 0) {
      readPoints = readPoints_;
    } else if (maxReadPoint_ >= 0) {
      if (maxReadPoint_ == 0x7FFFFFFF) throw SourceError(0, "read point 2147483647 needs a count beyond int32; give .readpoints");
      readPoints = maxReadPoint_ + 1;
    }
    std::vector<uint8_t> out;
    PutHeader(out, "Q9CD", headerText_);
    PutU32(out, static_cast<uint32_t>(readPoints));
    PutU32(out, static_cast<uint32_t>(tableLabels_.size()));
    for (const TableLabel& t : tableLabels_) {
      PutU32(out, Resolve(t.pos));
      PutStr(out, t.name);
    }
    const std::vector<uint32_t> table = EntryTable();
    PutU32(out, static_cast<uint32_t>(table.size()));
    for (uint32_t e : table) PutU32(out, e);
    out.insert(out.end(), gapText_.begin(), gapText_.end());
    // This byte ends the gap even when the gap is empty; the reader takes everything after it as
    // code.
    out.push_back(0x1B);
    out.insert(out.end(), code_.begin(), code_.end());
    return out;
  }

  std::vector<uint8_t> code_;
  std::unordered_map<std::string, LocalLabel> labels_;
  std::vector<CodeFixup> fixups_;
  std::vector<TableLabel> tableLabels_;
  std::unordered_map<std::string, int> tableNames_;
  std::optional<std::vector<IntValue>> entries_;
  std::vector<LandingAt> landings_;
  // Runs parallel to landings_: entry i is the source line of landing i, used in error messages.
  // Both must be appended together.
  std::vector<int> landingLines_;
  // Wider than the landing numbers, so it can go one past the largest int32 and show that none is
  // left.
  int64_t nextLanding_ = 0;
  std::vector<OpenBlock> blocks_;
  OnceDirective header_, gap_, readPointsOnce_;
  std::string headerText_, gapText_;
  int32_t readPoints_ = 0;
  // -1 means that no read point has been used, which keeps it apart from a use of read point 0.
  int32_t maxReadPoint_ = -1;
};

}  // namespace

AssembleResult AssembleScript(std::string_view source) { return RunAssembler<ScriptAssembler, AssembleResult>(source); }

// For callers that treat a faulty source as a programming error. The explicit move is needed
// because r.bytes is a member, which a plain return would copy.
std::vector<uint8_t> AssembleScriptOrThrow(std::string_view source) {
  AssembleResult r = AssembleScript(source);
  if (!r.ok()) throw std::runtime_error("script: " + r.Error());
  return std::move(r.bytes);
}

}  // namespace scriptasm
