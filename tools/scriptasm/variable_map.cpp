// The variable-map side: assembling declarations, storage counts and initial-value runs into a
// map file, and disassembling a map file back into that text.
#include <array>
#include <map>
#include <optional>

#include "scriptasm.h"
#include "syntax.h"

namespace scriptasm {

namespace {

using namespace detail;

// These codes index kTypeNames and pick the table within an area: table number is 3 * area + type,
// so number % 3 gives the type back and number / 3 the area.
constexpr int kInt = 0, kBool = 1, kStr = 2;

// Initialisers on .var lines are expanded element by element; beyond this, runs must be written.
constexpr int64_t kMaxInitElements = int64_t{1} << 24;

// One element value or run value: a number (INT value, BOOL element or BOOL word) or a string.
struct MapValue {
  // Kept in one normal form per type so that the defaulted equality works: INT values are signed
  // 32-bit, BOOL words are 0 to 4294967295. An INT written as 4294967295 or as -1 is held as -1
  // either way.
  int64_t number = 0;
  StrValue str;
  bool operator==(const MapValue&) const = default;
};

// A repeat run holds exactly one value and its count. A literal run leaves count at 0, and its
// length is the size of the value list.
struct ValueRun {
  bool repeat;
  int64_t count;  // for a repeat run
  std::vector<MapValue> values;
};

// Index and size are kept as the signed numbers the file stores. A size of 0 or below counts as
// one element, and a negative index adds nothing to the storage count.
struct Decl {
  StrValue name;
  int32_t index;
  int32_t size;
};

// Elements a declaration covers when indices are handed out in order: its array size, or one
// for a scalar.
int64_t SpanOf(int32_t size) { return size > 0 ? size : 1; }

// The storage count implied by the declarations: the end of the highest one.
int64_t AutoCount(const std::vector<Decl>& decls) {
  // The highest end wins whatever the order: an array of 10 at index 0 and a scalar at index 20
  // give 21. The sum is taken in 64 bits because index plus size can exceed a signed 32-bit
  // number.
  int64_t count = 0;
  for (const Decl& d : decls)
    if (d.index >= 0) count = std::max(count, int64_t{d.index} + SpanOf(d.size));
  return count;
}

std::string TableName(int area, int type) { return std::string(kAreaNames[area]) + " " + kTypeNames[type]; }

void PutValue(std::vector<uint8_t>& out, int type, const MapValue& v) {
  if (type == kStr) {
    PutStr(out, v.str);
  } else {
    PutU32(out, Bits32(v.number));
  }
}

std::string FormatValue(int type, const MapValue& v) {
  if (type == kStr) return FormatStr(v.str);
  // A BOOL run value is a word of 32 packed elements, so it is shown in hex where the bits can be
  // read off.
  if (type == kBool) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", Bits32(v.number));
    return buf;
  }
  return std::to_string(v.number);
}

// Splits values into runs: two or more equal neighbours make a repeat run, the others gather in
// literal runs.
std::vector<ValueRun> Compress(const std::vector<MapValue>& v) {
  std::vector<ValueRun> runs;
  ValueRun literal{false, 0, {}};
  // Pushes the pending literal run, if it has values, and starts a fresh one. An empty run must
  // not get through: its length of 0 would be written as the mark that ends a run list.
  auto flush = [&] {
    if (!literal.values.empty()) runs.push_back(std::move(literal));
    literal = ValueRun{false, 0, {}};
  };
  for (size_t i = 0; i < v.size();) {
    // The first comparison is of an element with itself, so j ends at least one past i and the
    // loop advances. The values 5, 5, 5, 1, 2 become a repeat of three 5s and the literal run 1,
    // 2.
    size_t j = i;
    while (j < v.size() && v[j] == v[i]) ++j;
    if (j - i >= 2) {
      // Literals gathered so far come before this repeat in element order, so they have to be
      // pushed first.
      flush();
      runs.push_back(ValueRun{true, static_cast<int64_t>(j - i), {v[i]}});
    } else {
      literal.values.push_back(v[i]);
    }
    i = j;
  }
  flush();
  return runs;
}

struct ElementInit {
  MapValue value;
  int line;
};

// Everything the source says about one area and type pair. The count is filled by .count or,
// failing that, by Build from the declarations. Initial values come either from inits or from
// runs, and Build refuses a table that has both.
struct Table {
  std::vector<Decl> decls;
  // Held in 64 bits because a declaration at index 2147483647 moves it one past the largest index
  // that can be stored.
  int64_t nextIndex = 0;
  OnceDirective countOnce;
  uint32_t count = 0;
  std::map<int64_t, ElementInit> inits;  // element -> value from .var initialisers
  std::vector<ValueRun> runs;                 // from .repeat and .literal
  // 0 means no run line was seen, since source lines are numbered from 1.
  int firstRunLine = 0;
};

// Collects the whole source into nine tables, then checks and writes them in Build. State builds
// up in the members, so each source needs a new object, which RunAssembler provides.
class MapAssembler {
 public:
  std::vector<uint8_t> Run(std::string_view source) {
    ForEachLine(source, [this](int lineNo, const std::vector<Token>& tokens) {
      LineCursor c(tokens, lineNo);
      Line(c);
    });
    // Checks between lines wait until here because .count, .var and the run lines of a table may
    // come in any order.
    return Build();
  }

 private:
  void Line(LineCursor& c) {
    const std::string name = c.ExpectIdent("map source");
    if (c.PeekPunct(':')) c.Fail("labels belong in a script source, not in a variable map");
    if (EqualsAsciiNoCase(name, ".header")) {
      header_.Claim(c, ".header");
      // ExpectString would accept the empty(N) form, but only the bytes are kept here and the
      // explicit length would be lost.
      if (c.PeekIdent("empty")) c.Fail(".header takes a quoted string");
      headerText_ = c.ExpectString(".header").bytes;
      c.ExpectEnd(".header");
      if (headerText_.find('\x1B') != std::string::npos)
        c.Fail("the header text must not contain the byte 0x1B, which ends it in the file");
    } else if (EqualsAsciiNoCase(name, ".trailer")) {
      trailer_.Claim(c, ".trailer");
      if (c.PeekIdent("empty")) c.Fail(".trailer takes a quoted string");
      trailerText_ = c.ExpectString(".trailer").bytes;
      c.ExpectEnd(".trailer");
    } else if (EqualsAsciiNoCase(name, ".count")) {
      Table& t = TableAt(c, ".count");
      t.countOnce.Claim(c, ".count for this table");
      t.count = Bits32(c.ExpectNumber(".count", kInt32Min, kUInt32Max));
      c.ExpectEnd(".count");
    } else if (EqualsAsciiNoCase(name, ".var")) {
      Var(c);
    } else if (EqualsAsciiNoCase(name, ".repeat") || EqualsAsciiNoCase(name, ".literal")) {
      RunLine(c, name);
    } else if (FindOpcode(name) || EqualsAsciiNoCase(name, "Cmd") || EqualsAsciiNoCase(name, ".label") ||
               EqualsAsciiNoCase(name, ".byte")) {
      c.Fail("'" + name + "' belongs in a script source, not in a variable map");
    } else {
      c.Fail("unknown directive '" + name + "'");
    }
  }

  Table& TableAt(LineCursor& c, std::string_view context) {
    area_ = ExpectArea(c, context);
    type_ = ExpectType(c, context);
    // Also leaves area_ and type_ set for the caller: Var and RunLine read them to choose how
    // values are parsed and to name the table in messages.
    return tables_[static_cast<size_t>(3 * area_ + type_)];
  }

  MapValue ElementValue(LineCursor& c, int type) {
    MapValue v;
    if (type == kStr) {
      v.str = c.ExpectString(".var");
    } else if (type == kBool) {
      if (c.PeekIdent("true") || c.PeekIdent("false")) {
        v.number = EqualsAsciiNoCase(c.Next().text, "true") ? 1 : 0;
      } else {
        v.number = c.ExpectNumber(".var BOOL value", 0, 1);
      }
    } else {
      v.number = AsInt32(Bits32(c.ExpectNumber(".var INT value", kInt32Min, kUInt32Max)));
    }
    return v;
  }

  MapValue RunValue(LineCursor& c, int type, std::string_view context) {
    MapValue v;
    if (type == kStr) {
      v.str = c.ExpectString(context);
    } else {
      // For BOOL this is a whole word covering 32 elements, so the full 32-bit range is allowed,
      // unlike the single 0 or 1 that ElementValue takes.
      v.number = Bits32(c.ExpectNumber(context, kInt32Min, kUInt32Max));
      if (type == kInt) v.number = AsInt32(static_cast<uint32_t>(v.number));
    }
    return v;
  }

  // .var AREA TYPE NAME [SIZE] [at INDEX] [= value, ...]
  void Var(LineCursor& c) {
    Table& t = TableAt(c, ".var");
    Decl d;
    d.name = c.ExpectName(".var");
    d.size = 0;
    if (c.AcceptPunct('[')) {
      d.size = AsInt32(Bits32(c.ExpectNumber(".var array size", kInt32Min, kUInt32Max)));
      c.ExpectPunct(']', ".var array size");
    }
    if (c.PeekIdent("at")) {
      c.Next();
      d.index = AsInt32(Bits32(c.ExpectNumber(".var index", kInt32Min, kUInt32Max)));
    } else {
      // Only automatic numbering can run out; a declaration with 'at' never reaches this check.
      if (t.nextIndex > 0x7FFFFFFF) c.Fail(".var: no index left in " + TableName(area_, type_) + "; give one with 'at'");
      d.index = static_cast<int32_t>(t.nextIndex);
    }
    // Taking the maximum keeps an 'at' that goes back from rewinding the numbering: after a scalar
    // at 20, one placed at 5 still leaves 21 as the next index. Disassemble follows the same rule
    // to decide when 'at' can be left out.
    t.nextIndex = std::max(t.nextIndex, int64_t{d.index} + SpanOf(d.size));
    if (c.AcceptPunct('=')) {
      if (d.index < 0) c.Fail(".var: a declaration with a negative index cannot have initial values");
      // Position within this declaration. An array of 3 at index 10 with two values sets elements
      // 10 and 11; element 12 gets no entry and keeps the default.
      int64_t e = 0;
      do {
        if (e >= SpanOf(d.size))
          c.Fail(".var: more initial values than the " + std::to_string(SpanOf(d.size)) + " element(s) declared");
        const MapValue v = ElementValue(c, type_);
        // try_emplace leaves an existing entry alone, so on a clash the iterator still gives the
        // line of the earlier value. Declarations may overlap; only a second value for the same
        // element is refused.
        auto [it, added] = t.inits.try_emplace(int64_t{d.index} + e, ElementInit{v, c.line()});
        if (!added)
          c.Fail(".var: element " + std::to_string(int64_t{d.index} + e) + " of " + TableName(area_, type_) +
                 " already has an initial value from line " + std::to_string(it->second.line));
        ++e;
      } while (c.AcceptPunct(','));
    }
    c.ExpectEnd(".var");
    t.decls.push_back(std::move(d));
  }

  // .repeat AREA TYPE COUNT, VALUE   or   .literal AREA TYPE VALUE, ...
  void RunLine(LineCursor& c, const std::string& name) {
    Table& t = TableAt(c, name);
    if (t.firstRunLine == 0) t.firstRunLine = c.line();
    const bool repeat = EqualsAsciiNoCase(name, ".repeat");
    ValueRun r{repeat, 0, {}};
    if (repeat) {
      // The sign of the stored count tells the run kinds apart and 0 ends the list, so a repeat
      // count must be a positive signed 32-bit number.
      r.count = c.ExpectNumber(".repeat count", 1, 0x7FFFFFFF);
      c.ExpectPunct(',', ".repeat");
      r.values.push_back(RunValue(c, type_, ".repeat value"));
    } else {
      do {
        r.values.push_back(RunValue(c, type_, ".literal value"));
      } while (c.AcceptPunct(','));
    }
    c.ExpectEnd(name);
    t.runs.push_back(std::move(r));
  }

  // The runs that set a table's initialised elements; the rest keeps 0, false or "".
  static std::vector<ValueRun> RunsFromInits(const Table& t, int type) {
    if (t.inits.empty()) return {};
    // The map is ordered, so its last key sets how many values are needed. Build has already
    // checked that key against kMaxInitElements, which bounds the allocation below.
    const int64_t last = t.inits.rbegin()->first;
    std::vector<MapValue> values;
    if (type == kBool) {
      values.resize(static_cast<size_t>(last / 32 + 1));
      // Packs 32 elements to a word, lowest bit first: element 37 sets bit 5 of word 1. False
      // elements need no action because the words start at 0.
      for (const auto& [e, init] : t.inits)
        if (init.value.number) values[static_cast<size_t>(e / 32)].number |= int64_t{1} << (e % 32);
    } else {
      values.resize(static_cast<size_t>(last + 1));
      for (const auto& [e, init] : t.inits) values[static_cast<size_t>(e)] = init.value;
    }
    return Compress(values);
  }

  std::vector<uint8_t> Build() {
    for (int area = 0; area < 3; ++area) {
      for (int type = 0; type < 3; ++type) {
        Table& t = tables_[static_cast<size_t>(3 * area + type)];
        // No .count line was given, so the count comes from the declarations. This must precede
        // the limit check below, which uses it.
        if (t.countOnce.line == 0) {
          const int64_t count = AutoCount(t.decls);
          if (count > kUInt32Max) throw SourceError(0, "the declarations of " + TableName(area, type) + " reach beyond 2^32 elements");
          t.count = static_cast<uint32_t>(count);
        }
        if (t.inits.empty()) continue;
        if (!t.runs.empty())
          throw SourceError(t.firstRunLine, TableName(area, type) + " has initial values on .var lines (line " +
                                                std::to_string(t.inits.begin()->second.line) +
                                                ") and explicit runs; use one or the other");
        // With a count of 10, the highest element that may have an initial value is 9 for INT and
        // STR and 17 for BOOL.
        const int64_t limit = int64_t{t.count} + (type == kBool ? 8 : 0);
        const auto& [last, init] = *t.inits.rbegin();
        if (last >= kMaxInitElements)
          throw SourceError(init.line, "initial value of element " + std::to_string(last) + " of " + TableName(area, type) +
                                           " is too far out for .var initialisers; write .repeat and .literal runs");
        if (last >= limit)
          throw SourceError(init.line, "initial value of element " + std::to_string(last) + " of " + TableName(area, type) +
                                           " lies beyond its storage (" + std::to_string(limit) + " elements)");
        t.runs = RunsFromInits(t, type);
      }
    }
    std::vector<uint8_t> out;
    PutHeader(out, "Q9MM", headerText_);
    for (const Table& t : tables_) {
      PutU32(out, t.count);
      PutU32(out, static_cast<uint32_t>(t.decls.size()));
    }
    for (const Table& t : tables_) {
      for (const Decl& d : t.decls) {
        PutU32(out, static_cast<uint32_t>(d.index));
        PutStr(out, d.name);
        PutU32(out, static_cast<uint32_t>(d.size));
      }
    }
    for (int i = 0; i < 9; ++i) {
      for (const ValueRun& r : tables_[static_cast<size_t>(i)].runs) {
        // A literal run stores its length negated: three values are written as 0xFFFFFFFD, which
        // reads back as -3. Unsigned subtraction wraps, so this is well defined.
        PutU32(out, r.repeat ? static_cast<uint32_t>(r.count) : 0u - static_cast<uint32_t>(r.values.size()));
        for (const MapValue& v : r.values) PutValue(out, i % 3, v);
      }
      // Written for every table, including those without runs, because the reader finds the next
      // list only by this 0.
      PutU32(out, 0);
    }
    // The trailer has no length of its own; whatever follows the ninth run list is read back as
    // the trailer.
    out.insert(out.end(), trailerText_.begin(), trailerText_.end());
    return out;
  }

  std::array<Table, 9> tables_;
  int area_ = 0, type_ = 0;
  OnceDirective header_, trailer_;
  std::string headerText_, trailerText_;
};

// Reads the file in the order Build writes it: header, nine pairs of counts, declarations, run
// lists, trailer. Faults leave as FileError, which RunDisassembler turns into a message.
std::string Disassemble(std::span<const uint8_t> file) {
  ByteReader in(file);
  const std::string header = ReadHeader(in, "Q9MM", "variable map");
  std::array<uint32_t, 9> counts{};
  std::array<uint32_t, 9> declCounts{};
  for (int i = 0; i < 9; ++i) {
    counts[static_cast<size_t>(i)] = in.U32("the storage counts");
    declCounts[static_cast<size_t>(i)] = in.U32("the declaration counts");
  }
  std::array<std::vector<Decl>, 9> decls;
  for (int i = 0; i < 9; ++i) {
    const uint32_t n = declCounts[static_cast<size_t>(i)];
    // Each declaration takes at least 12 bytes.
    if (n > in.left() / 12)
      in.Fail(std::to_string(n) + " declarations of " + TableName(i / 3, i % 3) + " do not fit in the rest of the file");
    for (uint32_t k = 0; k < n; ++k) {
      Decl d;
      d.index = in.I32("a declaration index");
      d.name = in.Str("a declaration name");
      d.size = in.I32("a declaration array size");
      decls[static_cast<size_t>(i)].push_back(std::move(d));
    }
  }
  std::string out = "; variable map\n.header " + QuoteString(header) + "\n";
  for (int i = 0; i < 9; ++i) {
    const std::vector<Decl>& list = decls[static_cast<size_t>(i)];
    const std::string table = TableName(i / 3, i % 3);
    // AutoCount is also what Build uses when .count is absent, so the directive is printed only
    // where the stored count differs from the one Build would derive.
    const bool autoCount = AutoCount(list) == counts[static_cast<size_t>(i)];
    if (list.empty() && autoCount) continue;
    out += "\n";
    if (!autoCount) out += ".count " + table + " " + std::to_string(counts[static_cast<size_t>(i)]) + "\n";
    // Mirrors nextIndex in the assembler, so that a declaration printed without 'at' gets the same
    // index when assembled again.
    int64_t next = 0;
    for (const Decl& d : list) {
      out += ".var " + table + " " + FormatStr(d.name);
      if (d.size != 0) out += "[" + std::to_string(d.size) + "]";
      if (d.index != next) out += " at " + std::to_string(d.index);
      next = std::max(next, int64_t{d.index} + SpanOf(d.size));
      out += "\n";
    }
  }
  std::string runs;
  bool endedByFile = false;
  for (int i = 0; i < 9; ++i) {
    const int type = i % 3;
    const std::string table = TableName(i / 3, type);
    const std::string what = "the initial values of " + table;
    auto readValue = [&] {
      MapValue v;
      if (type == kStr) {
        v.str = in.Str(what);
      } else {
        v.number = type == kInt ? int64_t{AsInt32(in.U32(what))} : int64_t{in.U32(what)};
      }
      return FormatValue(type, v);
    };
    while (true) {
      // As the engine reads it: where fewer than 4 bytes are left, the count reads as 0 (the
      // end of the file stands for the final 0 count) and those bytes stay for the trailer.
      if (in.left() < 4) {
        // Once fewer than 4 bytes are left nothing more is consumed, so every later table stops
        // here too. The flag keeps the note to the first of them.
        if (!endedByFile) runs += "; the file ends here: the run lists from " + table + " on are empty\n";
        endedByFile = true;
        break;
      }
      const int32_t n = in.I32(what);
      if (n == 0) break;
      if (n > 0) {
        runs += ".repeat " + table + " " + std::to_string(n) + ", " + readValue() + "\n";
        continue;
      }
      // Widened before negating, because the negative of -2147483648 does not fit in 32 bits.
      const int64_t k = -int64_t{n};
      // Every value takes at least 4 bytes.
      if (k > static_cast<int64_t>(in.left() / 4))
        in.Fail("a run of " + std::to_string(k) + " values of " + table + " is longer than the rest of the file");
      runs += ".literal " + table + " ";
      for (int64_t j = 0; j < k; ++j) runs += (j > 0 ? ", " : "") + readValue();
      runs += "\n";
    }
  }
  if (!runs.empty()) out += "\n" + runs;
  const std::span<const uint8_t> rest = in.Rest();
  // Includes the one to three bytes left over when the file ended in place of a run count.
  if (!rest.empty()) out += "\n.trailer " + QuoteString(std::string(rest.begin(), rest.end())) + "\n";
  return out;
}

}  // namespace

AssembleResult AssembleMap(std::string_view source) { return RunAssembler<MapAssembler, AssembleResult>(source); }

std::vector<uint8_t> AssembleMapOrThrow(std::string_view source) {
  // AssembleMap reports source errors in its result; this form turns them into an exception for
  // callers that want only the bytes.
  AssembleResult r = AssembleMap(source);
  if (!r.ok()) throw std::runtime_error("variable map: " + r.Error());
  return std::move(r.bytes);
}

DisassembleResult DisassembleMap(std::span<const uint8_t> file) {
  return RunDisassembler<DisassembleResult>([&] { return Disassemble(file); });
}

}  // namespace scriptasm
