// The program's two fatal-error types, thrown and caught by value.
//
// TError is the engine's error: a code, an optional argument text (a file or script name) and a
// message built on demand from the installed message table as "error %04x: " followed by the
// table's text for the code. TException is the application shell's error: a code and a text.
// Expected failures (a missing picture, sound or file) are return values, never exceptions.
#pragma once

#include <cstdint>
#include <string>

// Codes of TError.
enum ErrorCode : int32_t {
  // Script and engine faults.
  ErrNotImplemented = 0x1001,
  ErrInvalidCode = 0x1002,
  ErrStringMemoryAccess = 0x1003,
  ErrConstantAccess = 0x1004,
  ErrSystemVariableAccess = 0x1005,
  ErrNumberMemoryAccess = 0x1006,
  ErrUnsupported = 0x1007,
  ErrThreadLoad = 0x1008,
  ErrTooManySelClose = 0x1009,
  ErrMemoryAccess = 0x100a,
  ErrMemoryMapFile = 0x100b,
  ErrExchange = 0x100c,
  ErrExchangeCode = 0x100d,
  ErrImageRelease = 0x100e,
  ErrBankOperation = 0x100f,
  ErrBankSearch = 0x1010,
  ErrIconPlacement = 0x1011,
  ErrVariableAccess = 0x1012,
  // The engine hub's initialisation, one code per subsystem that failed to start.
  ErrInitGraphics = 0x2001,
  ErrInitDocument = 0x2002,
  ErrInitSound = 0x2003,  // has no row in the built-in table
  ErrInitCore = 0x2004,
};

// Codes of TException.
enum ExceptionCode : int32_t {
  ErrOutOfMemory = 0x1000001,   // the application has no main-window object
  ErrWindowCreate = 0x2002001,  // creating the main window failed
  ErrWindowClass = 0x2002002,   // registering the window class failed
  ErrFileOpen = 0x1001001,      // a file cannot be opened; the text is the file name
};

// One row of a message table: a code and its Shift-JIS text, which may hold one "%s" for the
// error's argument (and "%%" for a percent sign). A table ends with a row whose code is 0.
struct TErrorText {
  int32_t code;
  const char* text;
};

// The game's message table, ended by a {0, nullptr} row.
extern const TErrorText kBuiltinErrorTable[];

// The active message table; null until the game installs one (then codes print without text).
extern const TErrorText* gErrorTable;

class TError {
 public:
  explicit TError(int code) : code_(code) {}
  TError(int code, const std::string& argument) : code_(code), argument_(argument) {}
  TError(const TError&) = default;
  TError& operator=(const TError&) = default;

  int32_t GetCode() const { return code_; }
  const std::string& GetArgument() const { return argument_; }

  // Builds the message from gErrorTable, keeps it in the error and returns it; the pointer stays
  // valid while the error object lives (and until the next call).
  const char* GetMessage();

 private:
  int32_t code_;
  std::string argument_;
  std::string message_;
};

[[noreturn]] void ThrowError(int code);
[[noreturn]] void ThrowErrorArg(int code, const std::string& argument);

class TException {
 public:
  TException(int code, const std::string& text) : code_(code), text_(text) {}

  int32_t GetCode() const { return code_; }
  const std::string& GetText() const { return text_; }

 private:
  int32_t code_;
  std::string text_;
};
