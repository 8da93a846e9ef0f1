/*
 * Turns the text of an animation script into the owner's list of timed statements, and joins and
 * splits folder names. Load reads the stream and passes its text to LoadText, which calls
 * ParseStatement until the end token; that in turn pulls tokens through NextToken, whose result
 * stays in token_, tokenText_ and number_ until the next call. A statement with operands of the
 * wrong kind is dropped and parsing goes on, whereas Fail throws and costs the whole program. Jump
 * targets become statement positions only after the last line is parsed, so a jump can point
 * forward.
 */
#include "graphics/as_script.h"

#include <cstring>
#include <limits>
#include <utility>

#include "base/sjis.h"
#include "base/stream.h"

namespace {

// Kept in 64 bits so that comparisons and sums such as kInt32Max + 1 do not overflow.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// '\r' counts as a blank, so it ends a word before the line feed of a CRLF line end is reached.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool StartsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }
// Wider than what ConvertNumber understands: "0x1F" is taken as one number token but converts to
// 0, and "12-5" converts to 12. The unused rest is consumed with the token instead of turning up
// as a word of its own.
bool ContinuesNumber(char c) {
  return c == '-' || (c >= '0' && c <= '9') || c == 'x' || c == 'X' || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}
bool EndsWord(char c) { return IsBlank(c) || c == ';'; }

// strtol with base 10 on the run: an optional sign, then decimal digits up to the first other
// character. Values beyond 32 bits come back as they are (64 bits hold them), for the caller to
// refuse; the digits are capped early so that long runs cannot overflow.
int64_t ConvertNumber(const std::string& run) {
  size_t i = 0;
  bool negative = false;
  if (i < run.size() && (run[i] == '-' || run[i] == '+')) {
    negative = run[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < run.size() && run[i] >= '0' && run[i] <= '9'; ++i) {
    value = value * 10 + (run[i] - '0');
    // 2147483648 must survive uncapped because its negative is the smallest valid int32. Anything
    // larger becomes 2147483649, which is out of range with either sign, and ten times that still
    // fits in 64 bits for the next digit.
    if (value > kInt32Max + 1) value = kInt32Max + 2;  // out of range either way
  }
  return negative ? -value : value;
}

// The whole word must match, so the operator has to stand apart from its neighbours: in "x>=5" it
// is never seen as a token. op is left alone when nothing matches.
bool ParseOperator(const std::string& word, AsOperator* op) {
  static constexpr std::pair<const char*, AsOperator> kOperators[] = {
      {">", AsOpGreater}, {">=", AsOpGreaterEqual}, {"<", AsOpLess},
      {"<=", AsOpLessEqual}, {"==", AsOpEqual},     {"!=", AsOpNotEqual},
  };
  for (const auto& [text, value] : kOperators) {
    if (word == text) {
      *op = value;
      return true;
    }
  }
  return false;
}

bool ParseValueKind(char c, AsValueKind* kind) {
  switch (c) {
    case 'x': *kind = AsValueX; return true;
    case 'y': *kind = AsValueY; return true;
    case 'b': *kind = AsValueBlend; return true;
    case 'r': *kind = AsValueRandom; return true;
    default: return false;
  }
}

// Only the first letter of the command word is passed in, and case matters: "w" and "wait" are the
// same command. The condition is 'f'; a word such as "if" starts with 'i' and selects AsCmdImage.
bool ParseCommand(char c, AsCommand* command) {
  switch (c) {
    case 's': *command = AsCmdSize; return true;
    case 'i': *command = AsCmdImage; return true;
    case 'o': *command = AsCmdOffset; return true;
    case 'm': *command = AsCmdMove; return true;
    case 'b': *command = AsCmdBlend; return true;
    case 'j': *command = AsCmdJump; return true;
    case 'f': *command = AsCmdIf; return true;
    case 'w': *command = AsCmdWait; return true;
    default: return false;
  }
}

bool IsLineEnd(AsToken token) { return token == AsTokenNewline || token == AsTokenEof; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TAnimScript

void TAnimScript::ClearProgram() {
  Statements.clear();
  ImageNames.clear();
  // -1 means that no size is known yet; ParseStatement tests for it to let the first complete size
  // statement set the owner's size.
  Width = -1;
  Height = -1;
}

// Statements are owned one by one, so each is cloned, in the same order because jumps refer to
// them by position. other must be a different object, since Statements is emptied before other's
// list is read.
void TAnimScript::CopyProgram(const TAnimScript& other) {
  Path = other.Path;
  SourceName = other.SourceName;
  Width = other.Width;
  Height = other.Height;
  ImageNames = other.ImageNames;
  Statements.clear();
  Statements.reserve(other.Statements.size());
  for (const auto& statement : other.Statements) Statements.push_back(statement->Clone());
}

// ---------------------------------------------------------------------------------------------
// TAsScript

TAsScript::TAsScript(TAnimScript* owner, std::string fileName)
    : owner_(owner), fileName_(std::move(fileName)) {}

// Does not return. The exception is caught in LoadText, which stores its message in error_ and
// clears the program, so this is for errors that must reject the whole script.
void TAsScript::Fail(const std::string& what) const {
  throw TInvalidError(fileName_ + ":" + std::to_string(line_) + ": " + what);
}

void TAsScript::CheckRange(int64_t value, int64_t low, int64_t high, const char* what) const {
  if (value < low || value > high) {
    Fail(std::string(what) + " " + std::to_string(value) + " is outside " + std::to_string(low) +
         ".." + std::to_string(high));
  }
}

// A ';' comment is skipped up to its line feed but not including it, so a commented line still
// ends with AsTokenNewline. Newline and end tokens leave tokenText_ empty.
AsToken TAsScript::NextToken() {
  tokenText_.clear();
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (IsBlank(c)) {
      ++pos_;
    } else if (c == ';') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else {
      break;
    }
  }
  if (pos_ >= text_.size()) return token_ = AsTokenEof;

  auto take = [&](size_t n) {
    // A line feed inside a token still counts as a line.
    for (size_t k = 0; k < n; ++k) {
      if (text_[pos_ + k] == '\n') ++line_;
    }
    tokenText_.append(text_.substr(pos_, n));
    pos_ += n;
    if (tokenText_.size() >= static_cast<size_t>(kMaxAsTokenBytes)) {
      Fail("a token of " + std::to_string(kMaxAsTokenBytes) + " bytes or more");
    }
  };
  // One character: two bytes for a whole double-byte character, so a trail byte is never read
  // as a quote, a blank or ";".
  auto charLength = [&]() -> size_t {
    // Made unsigned first because lead bytes are 0x80 or above and plain char may be signed.
    const auto b = static_cast<unsigned char>(text_[pos_]);
    if (IsSjisLeadByte(b) && pos_ + 1 < text_.size() &&
        IsSjisTrailByte(static_cast<unsigned char>(text_[pos_ + 1]))) {
      return 2;
    }
    return 1;
  };

  const char c = text_[pos_];
  if (c == '\n') {
    ++pos_;
    ++line_;
    return token_ = AsTokenNewline;
  }
  // Blanks and ';' are ordinary characters between quotes, and there is no escape for the quote
  // itself. Without a closing quote the string runs to the end of the text; "" gives a string
  // token with empty text, so callers test for that before reading tokenText_[0].
  if (c == '"') {
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') take(charLength());
    if (pos_ < text_.size()) ++pos_;  // the closing quote
    return token_ = AsTokenString;
  }
  if (StartsNumber(c)) {
    while (pos_ < text_.size() && ContinuesNumber(text_[pos_])) take(1);
    number_ = ConvertNumber(tokenText_);
    return token_ = AsTokenNumber;
  }
  while (pos_ < text_.size() && !EndsWord(text_[pos_])) take(charLength());
  return token_ = AsTokenWord;
}

// Tests the current token before reading, so it does nothing when an operand read has already met
// the line end. Reading first would swallow the following line.
void TAsScript::SkipLine() {
  while (!IsLineEnd(token_)) NextToken();
}

bool TAsScript::ExpectWord() {
  const AsToken token = NextToken();
  return token == AsTokenWord || token == AsTokenString;
}

// Two kinds of failure: another token returns false and leaves it in token_ for the caller to
// inspect, while a number beyond 32 bits throws. After true, number_ can be narrowed to int32_t
// without loss.
bool TAsScript::ExpectNumber() {
  if (NextToken() != AsTokenNumber) return false;
  CheckRange(number_, kInt32Min, kInt32Max, "the number");
  return true;
}

int32_t TAsScript::InternName(const std::string& name) {
  auto& names = owner_->ImageNames;
  // The index mirrors the owner's list, which is reachable from outside this class; differing
  // sizes show that it is stale, and it is rebuilt.
  if (nameIndex_.size() != names.size()) {
    nameIndex_.clear();
    for (size_t i = 0; i < names.size(); ++i) nameIndex_.emplace(names[i], static_cast<int32_t>(i));
  }
  if (auto it = nameIndex_.find(name); it != nameIndex_.end()) return it->second;
  // Checked after the lookup, so names already present are still found when the list is full.
  if (names.size() >= static_cast<size_t>(kMaxAsImageNames)) return -1;
  names.push_back(name);
  const auto index = static_cast<int32_t>(names.size() - 1);
  nameIndex_.emplace(name, index);
  return index;
}

std::unique_ptr<TAsStatement> TAsScript::ParseStatement() {
  if (NextToken() != AsTokenNumber) return nullptr;  // parsing resumes with the next token
  CheckRange(number_, 0, kInt32Max, "the time");
  const auto time = static_cast<int32_t>(number_);
  // Taken now because reading the line end later moves line_ on to the next line.
  const int32_t line = line_;
  if (!ExpectWord()) return nullptr;
  AsCommand command = AsCmdWait;
  if (tokenText_.empty() || !ParseCommand(tokenText_[0], &command)) {
    SkipLine();
    return nullptr;
  }

  std::unique_ptr<TAsStatement> statement;
  bool keep = true;
  // Reads one number operand. Out: 1 read, 0 the line ended, -1 another token.
  auto number = [&](int32_t* out) -> int {
    if (ExpectNumber()) {
      *out = static_cast<int32_t>(number_);
      return 1;
    }
    return IsLineEnd(token_) ? 0 : -1;
  };
  auto required = [&](int32_t* out) {
    // Once an operand is missing nothing more is read. If the line has already ended, another read
    // would take tokens from the next line.
    if (keep && number(out) != 1) keep = false;
  };

  switch (command) {
    case AsCmdSize: {
      auto s = std::make_unique<TAsSizeStatement>(time);
      int32_t w = 0;
      int32_t h = 0;
      int got = number(&w);
      // got counts the operands read: "s" alone gives 0, "s 640" gives 1, "s 640 480" gives 2, and
      // "s 640 foo" gives -1 and drops the statement. Missing sizes are stored as 0.
      if (got == 1) got = number(&h) == 1 ? 2 : (IsLineEnd(token_) ? 1 : -1);
      if (got < 0) {
        keep = false;
      } else {
        if (got >= 1) CheckRange(w, 0, 32767, "the width");
        if (got >= 2) CheckRange(h, 0, 32767, "the height");
        s->Width = got >= 1 ? w : 0;
        s->Height = got >= 2 ? h : 0;
        if (got == 2 && owner_->Width == -1) {
          owner_->Width = w;
          owner_->Height = h;
        }
      }
      statement = std::move(s);
      break;
    }
    case AsCmdImage: {
      auto s = std::make_unique<TAsImageStatement>(time);
      // All operands are optional: a line end here keeps the statement with the fields as
      // constructed, and one after the name or X keeps the defaults of what follows.
      if (ExpectWord()) {
        if (tokenText_.empty()) Fail("an empty image name");
        if (tokenText_.find('\0') != std::string::npos) Fail("a NUL byte in an image name");
        s->Image = InternName(tokenText_);
        if (s->Image < 0) Fail("more than " + std::to_string(kMaxAsImageNames) + " image names");
        const int x = number(&s->X);
        if (x < 0) {
          keep = false;
        } else if (x == 1 && number(&s->Y) < 0) {
          keep = false;
        }
      } else if (!IsLineEnd(token_)) {
        keep = false;
      }
      statement = std::move(s);
      break;
    }
    case AsCmdOffset:
    case AsCmdMove: {
      int32_t dx = 0;
      int32_t dy = 0;
      required(&dx);
      required(&dy);
      if (command == AsCmdOffset) {
        auto s = std::make_unique<TAsOffsetStatement>(time);
        s->Dx = dx;
        s->Dy = dy;
        statement = std::move(s);
      } else {
        auto s = std::make_unique<TAsMoveStatement>(time);
        s->Dx = dx;
        s->Dy = dy;
        statement = std::move(s);
      }
      break;
    }
    case AsCmdBlend: {
      auto s = std::make_unique<TAsBlendStatement>(time);
      required(&s->Level);
      // Checked only when the operand was read; a dropped statement must not fail the whole script
      // over a value it never had.
      if (keep) CheckRange(s->Level, 0, 255, "the blend level");
      statement = std::move(s);
      break;
    }
    case AsCmdJump: {
      auto s = std::make_unique<TAsJumpStatement>(time);
      required(&s->Target);
      if (keep) CheckRange(s->Target, 0, kInt32Max, "the jump time");
      statement = std::move(s);
      break;
    }
    case AsCmdIf: {
      auto s = std::make_unique<TAsIfStatement>(time);
      // Example: "100 f x >= 320 500" gives Value AsValueX, Operator AsOpGreaterEqual, Number 320
      // and Target 500, at time 100.
      if (!ExpectWord() || tokenText_.empty() || !ParseValueKind(tokenText_[0], &s->Value)) {
        keep = false;
      } else if (!ExpectWord() || !ParseOperator(tokenText_, &s->Operator)) {
        keep = false;
      }
      required(&s->Number);
      required(&s->Target);
      if (keep) CheckRange(s->Target, 0, kInt32Max, "the jump time");
      statement = std::move(s);
      break;
    }
    case AsCmdWait:
      statement = std::make_unique<TAsWaitStatement>(time);
      break;
  }
  // Surplus operands are ignored here, and parsing resumes at the start of a line whether or not
  // the statement is kept.
  SkipLine();
  if (!keep) return nullptr;
  statement->Line = line;
  return statement;
}

int32_t TAsScript::LoadText(std::string_view text) {
  owner_->ClearProgram();
  nameIndex_.clear();
  text_ = text;
  pos_ = 0;
  line_ = 1;
  // Starts the loop below; after an earlier load token_ is still AsTokenEof and nothing would be
  // parsed.
  token_ = AsTokenNewline;
  error_.clear();
  try {
    if (text.find('\0') != std::string_view::npos) {
      // The line of the first NUL byte.
      const size_t at = text.find('\0');
      for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') ++line_;
      }
      Fail("a NUL byte");
    }
    while (token_ != AsTokenEof) {
      std::unique_ptr<TAsStatement> statement = ParseStatement();
      if (statement == nullptr) continue;
      if (owner_->Statements.size() >= static_cast<size_t>(kMaxAsStatements)) {
        // ParseStatement has already read past the line end, so the message needs the statement's
        // own line.
        line_ = statement->Line;
        Fail("more than " + std::to_string(kMaxAsStatements) + " statements");
      }
      owner_->Statements.push_back(std::move(statement));
    }
  } catch (const TInvalidError& error) {
    error_ = error.Message;
    owner_->ClearProgram();
    text_ = {};
    return 0;
  }
  text_ = {};

  // Jump targets: the first statement at or after the target time.
  auto& statements = owner_->Statements;
  // Scans in file order, without requiring ascending times. With times 0, 100, 200 a target of 150
  // gives index 2, and a target of 300, past every statement, gives 0, the first one.
  auto resolve = [&](int32_t target) {
    for (size_t i = 0; i < statements.size(); ++i) {
      if (statements[i]->Time >= target) return static_cast<int32_t>(i);
    }
    return 0;
  };
  for (auto& statement : statements) {
    if (statement->Command == AsCmdJump) {
      auto* jump = static_cast<TAsJumpStatement*>(statement.get());
      jump->Index = resolve(jump->Target);
    } else if (statement->Command == AsCmdIf) {
      auto* test = static_cast<TAsIfStatement*>(statement.get());
      test->Index = resolve(test->Target);
    }
  }
  if (statements.empty()) error_ = fileName_ + ": no statement";
  return static_cast<int32_t>(statements.size());
}

int32_t TAsScript::Load(TStream* stream) {
  owner_->ClearProgram();
  if (stream == nullptr) {
    error_ = fileName_ + ": cannot be read";
    return 0;
  }
  const uint32_t size = stream->GetSize();
  const uint32_t at = stream->Tell();
  // The text is what remains from the stream's current position. The comparison keeps the unsigned
  // subtraction from wrapping when the position lies past the end.
  const uint32_t left = size > at ? size - at : 0;
  if (left > kMaxAsFileBytes) {
    error_ = fileName_ + ": larger than " + std::to_string(kMaxAsFileBytes) + " bytes";
    return 0;
  }
  std::string text(left, '\0');
  const uint32_t got = left > 0 ? stream->Read(text.data(), left) : 0;
  // A short read is accepted: only the bytes received are parsed, without the zero filling, which
  // LoadText would reject as NUL bytes.
  text.resize(got);
  return LoadText(text);
}

// ---------------------------------------------------------------------------------------------
// Engine names

std::string JoinEngineName(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // In Shift-JIS the backslash code can also be the second byte of a character, so the last byte
  // alone proves nothing; the character search does. '/' is below the trail byte range and can be
  // compared directly.
  const int last = FindLastSjisChar(folder.c_str(), '\\');
  const bool endsWithSeparator =
      folder.back() == '/' || (last >= 0 && static_cast<size_t>(last) == folder.size() - 1);
  return endsWithSeparator ? folder + name : folder + "\\" + name;
}

std::string EngineNameFolder(const std::string& name) {
  const int back = FindLastSjisChar(name.c_str(), '\\');
  const int slash = FindLastSjisChar(name.c_str(), '/');
  // The later separator of either kind wins: "a\b/c.bmp" gives "a\b". The separator itself is left
  // off, and JoinEngineName puts a backslash back. A name without one gives an empty folder, which
  // JoinEngineName ignores.
  const int last = back > slash ? back : slash;
  return last < 0 ? std::string() : name.substr(0, static_cast<size_t>(last));
}
