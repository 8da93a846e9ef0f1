// Compiled scripts: one "Q9CD" file held in memory (its bytecode, label table, integer table of
// return landings and the read bits it uses), and the cursors through which script threads read
// it, each with its own position over the shared code bytes.
//
// File layout (integers little-endian int32):
//   "Q9CD" "0460"
//   free header text, ended by the first byte 0x1B
//   read-point count
//   label count L, then L records: code position, name as a scrambled string
//   integer-table count M, then M entries
//   any bytes up to and including the next 0x1B
//   the bytecode, to the end of the file (code positions count from its first byte)
// A scrambled string is an int32 length N (negative: the empty string, no bytes) and N bytes,
// byte i stored as (byte + i + N) mod 256.
//
// A file is refused when the magic or version differs, when it ends before either 0x1B, or when
// a count or length needs more bytes than the file has left (a negative count is refused too),
// or when the read bits of its read-point count would take more bytes than the whole file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"

class ReadCheck;
class ReadCheckList;

class TCompiledScript {
 public:
  TCompiledScript();
  TCompiledScript(const TCompiledScript&) = delete;
  TCompiledScript& operator=(const TCompiledScript&) = delete;
  virtual ~TCompiledScript();

  // Keeps the name, opens it through the file locator and reads it (see Read). False when the
  // file cannot be opened or is refused.
  virtual bool Load(const std::string& name);
  // Deletes the code stream.
  virtual void ReleaseCode();

  // Reads a compiled script from the stream, which is positioned at the magic. On success the
  // labels, the integer table and the code replace the old ones and the script takes its read
  // bits from the read-check list in use (grown to the file's read-point count, or created). A
  // refused file changes nothing, not even the read bits.
  bool Read(const std::string& name, TStream& in);

  // The label's code position; -1 when the script has no such label. Names compare as bytes.
  int32_t GetLabel(const std::string& label) const;
  // Entry index of the integer table; -1 for an index below 0 or not below the table's size.
  int32_t GetEntry(int32_t index) const;

  const std::string& GetName() const { return name_; }
  // The bytecode; null after ReleaseCode.
  TMemoryStream* GetCode() const { return code_.get(); }
  // The script's read bits; null when no read-check list was in use when it loaded.
  ReadCheck* GetReadCheck() const { return readCheck_; }
  size_t GetLabelCount() const { return labels_.size(); }
  size_t GetEntryCount() const { return entries_.size(); }

 private:
  std::string name_;  // as it was passed in, not normalised
  std::unique_ptr<TMemoryStream> code_;
  std::map<std::string, int32_t> labels_;
  std::vector<int32_t> entries_;
  ReadCheck* readCheck_ = nullptr;  // owned by the read-check list
};

// A new script loaded from the file name; null when it does not load.
std::unique_ptr<TCompiledScript> CreateCompiledScript(const std::string& name);

// The read-check list that loading scripts take their read bits from: the script core's. Returns
// the list in use before. With none, loaded scripts have no read bits.
ReadCheckList* SetScriptReadCheckList(ReadCheckList* list);

// A reader over the code of one script. Any number of cursors may read one script, each with
// its own position; the cursor does not own the code. A cursor must not be read after its script
// is deleted.
class TScriptCursor {
 public:
  TScriptCursor();
  TScriptCursor(const TScriptCursor&) = delete;
  TScriptCursor& operator=(const TScriptCursor&) = delete;
  virtual ~TScriptCursor();

  // Remembers the script and sets the stream over its code bytes, at position 0.
  virtual void Attach(TCompiledScript* script);

  TCompiledScript* GetScript() const { return script_; }
  TMemoryStream* GetStream() { return &stream_; }

 private:
  TCompiledScript* script_ = nullptr;
  TMemoryStream stream_{EncDefault};
};

// A new cursor at position 0 of the script's code; the caller owns it.
TScriptCursor* NewScriptCursor(TCompiledScript* script);
