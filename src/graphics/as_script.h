// The animation-script language (".as" files): a small frame animation of one image sprite, one
// statement a line: a time in ms, a command word (only its first letter counts) and operands.
//
//   s w h        size of the animation          i name x y   image (by name) at an offset
//   o dx dy      move the image offset          m dx dy      move the sprite
//   b level      blend level                    j time       jump to the first statement at time
//   f v op n t   jump to t when (x | y | b | r) op n holds (op: > >= < <= == !=)
//   w            nothing (a wait: the statement only marks a time)
//
// TAsScript compiles the text once into the statements and the image-name table of a
// TAnimScript; TAnimScriptSprite (anim_script_sprite.h) runs them.
//
// The reader checks what it reads: a token of 1023 bytes or more, a NUL byte, a number that
// does not fit its field (times 0..2^31-1, sizes 0..32767, blend levels 0..255, offsets within
// 32 bits), an empty image name, more statements or image names than a saved sprite can refer
// to (32767), or a file larger than kMaxAsFileBytes is a broken file: the load fails with a
// message naming the file and the line. Lines that are merely malformed (an unknown command, a
// missing operand) give no statement and are skipped, as scripts rely on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TStream;

enum AsToken : int32_t {
  AsTokenEof = 1,
  AsTokenNumber = 2,
  AsTokenString = 3,
  AsTokenWord = 4,
  AsTokenNewline = 5,
};

enum AsCommand : int32_t {
  AsCmdSize = 0,
  AsCmdImage = 1,
  AsCmdOffset = 2,
  AsCmdMove = 3,
  AsCmdBlend = 4,
  AsCmdJump = 5,
  AsCmdIf = 6,
  AsCmdWait = 7,
};

enum AsValueKind : int32_t {
  AsValueX = 0,
  AsValueY = 1,
  AsValueBlend = 2,
  AsValueRandom = 3,
};

enum AsOperator : int32_t {
  AsOpGreater = 0,
  AsOpGreaterEqual = 1,
  AsOpLess = 2,
  AsOpLessEqual = 3,
  AsOpEqual = 4,
  AsOpNotEqual = 5,
};

// The longest file the reader takes, and the most statements and image names a program may have
// (a saved sprite stores its current statement in 16 bits).
inline constexpr uint32_t kMaxAsFileBytes = 4u << 20;
inline constexpr int32_t kMaxAsStatements = 32767;
inline constexpr int32_t kMaxAsImageNames = 32767;
// A token this long or longer breaks the file.
inline constexpr int32_t kMaxAsTokenBytes = 1023;

class TAsStatement {
 public:
  TAsStatement(AsCommand command, int32_t time) : Command(command), Time(time) {}
  virtual ~TAsStatement() = default;
  virtual std::unique_ptr<TAsStatement> Clone() const = 0;

  AsCommand Command;
  int32_t Time;
  int32_t Line = 0;  // the source line (1-based), for messages
};

template <typename Derived, AsCommand C>
class TAsStatementOf : public TAsStatement {
 public:
  explicit TAsStatementOf(int32_t time) : TAsStatement(C, time) {}
  std::unique_ptr<TAsStatement> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

class TAsSizeStatement : public TAsStatementOf<TAsSizeStatement, AsCmdSize> {
 public:
  using TAsStatementOf::TAsStatementOf;
  int32_t Width = 0;
  int32_t Height = 0;
};

class TAsImageStatement : public TAsStatementOf<TAsImageStatement, AsCmdImage> {
 public:
  using TAsStatementOf::TAsStatementOf;
  int32_t Image = -1;  // index into the image names; -1 = no image
  int32_t X = 0;
  int32_t Y = 0;
};

class TAsOffsetStatement : public TAsStatementOf<TAsOffsetStatement, AsCmdOffset> {
 public:
  using TAsStatementOf::TAsStatementOf;
  int32_t Dx = 0;
  int32_t Dy = 0;
};

class TAsMoveStatement : public TAsStatementOf<TAsMoveStatement, AsCmdMove> {
 public:
  using TAsStatementOf::TAsStatementOf;
  int32_t Dx = 0;
  int32_t Dy = 0;
};

class TAsBlendStatement : public TAsStatementOf<TAsBlendStatement, AsCmdBlend> {
 public:
  using TAsStatementOf::TAsStatementOf;
  int32_t Level = 0;
};

class TAsJumpStatement : public TAsStatementOf<TAsJumpStatement, AsCmdJump> {
 public:
  using TAsStatementOf::TAsStatementOf;
  int32_t Target = 0;
  int32_t Index = 0;  // the first statement at or after Target (0 when none)
};

class TAsIfStatement : public TAsStatementOf<TAsIfStatement, AsCmdIf> {
 public:
  using TAsStatementOf::TAsStatementOf;
  AsValueKind Value = AsValueX;
  AsOperator Operator = AsOpGreater;
  int32_t Number = 0;
  int32_t Target = 0;
  int32_t Index = 0;
};

class TAsWaitStatement : public TAsStatementOf<TAsWaitStatement, AsCmdWait> {
 public:
  using TAsStatementOf::TAsStatementOf;
};

// A compiled program: its statements in file order, the image names in order of first use, the
// size from the first complete "s" statement (-1 until then) and the folder the image names are
// relative to.
class TAnimScript {
 public:
  TAnimScript() = default;
  TAnimScript(const TAnimScript& other) { CopyProgram(other); }
  TAnimScript& operator=(const TAnimScript& other) {
    if (this != &other) CopyProgram(other);
    return *this;
  }
  virtual ~TAnimScript() = default;

  virtual const std::string& GetName() const { return Name; }
  virtual void SetName(const std::string& name) { Name = name; }
  virtual bool HasProgram() const { return !Statements.empty(); }
  // Every statement, the image names and the size go: an empty program.
  virtual void ClearProgram();
  // Path, Width, Height, image names, clones of the statements and the source name.
  void CopyProgram(const TAnimScript& other);

  std::string Path;
  std::string Name;
  std::string SourceName;  // the file the program was read from, for messages
  int32_t Width = -1;
  int32_t Height = -1;
  std::vector<std::string> ImageNames;
  std::vector<std::unique_ptr<TAsStatement>> Statements;
};

// The compiler, used once per load.
class TAsScript {
 public:
  // `owner` receives the program; `fileName` names the file in messages.
  TAsScript(TAnimScript* owner, std::string fileName);
  virtual ~TAsScript() = default;

  // Compiles the whole stream into the owner (whose program is emptied first, image names and
  // size included). The number of statements; 0 on failure (no valid statement, or a broken
  // file: then the owner's program is empty and GetError says why).
  virtual int32_t Load(TStream* stream);
  // The same over text in memory.
  int32_t LoadText(std::string_view text);

  // Index of the name in the owner's image names (byte-exact); a new name is appended. -1 when
  // the table is full (a broken file).
  virtual int32_t InternName(const std::string& name);

  // "file:line: what" of the failure; empty after a load that did not break.
  const std::string& GetError() const { return error_; }

  class TInvalidError {
   public:
    explicit TInvalidError(std::string message) : Message(std::move(message)) {}
    std::string Message;
  };

 protected:
  virtual std::unique_ptr<TAsStatement> ParseStatement();
  // Next token; true when it is a word or a string (its text is kept).
  virtual bool ExpectWord();
  // Next token; true when it is a number (its value is kept). A number out of 32 bits breaks
  // the file.
  virtual bool ExpectNumber();

 private:
  AsToken NextToken();
  // Skips up to and including the next line feed or the end.
  void SkipLine();
  [[noreturn]] void Fail(const std::string& what) const;
  void CheckRange(int64_t value, int64_t low, int64_t high, const char* what) const;

  TAnimScript* owner_;
  std::string fileName_;
  std::string_view text_;
  size_t pos_ = 0;
  int32_t line_ = 1;
  AsToken token_ = AsTokenEof;
  std::string tokenText_;
  int64_t number_ = 0;
  std::string error_;
  std::unordered_map<std::string, int32_t> nameIndex_;  // the owner's names, for InternName
};

// "folder\name", or the name alone for a file at the top of the game folder (an empty folder), so
// that no engine name starts with a separator.
std::string JoinEngineName(const std::string& folder, const std::string& name);
// The folder part of an engine name (up to its last separator, whole Shift-JIS characters); empty
// for a name without one.
std::string EngineNameFolder(const std::string& name);
