// Tokenizers over a stream. TWordTokenizer splits the bytes of a TStream into words and single
// delimiter characters; TCsvTokenizer reads comma-separated rows with double-quoted fields (the
// picture list is written that way). Both read byte by byte, push one byte back by seeking when a
// word ends at a delimiter, and learn of the end of the data from the stream's end flag. Neither
// owns its stream.
#pragma once

#include <string>
#include <vector>

class TStream;

class TWordTokenizer {
 public:
  TWordTokenizer();
  TWordTokenizer(const TWordTokenizer&) = delete;
  TWordTokenizer& operator=(const TWordTokenizer&) = delete;
  virtual ~TWordTokenizer() = default;

  virtual bool SetSource(TStream* source);
  // True without a source, or when the source's end flag is set.
  virtual bool IsEnd() const;
  // True when the last NextToken returned a delimiter or nothing.
  virtual bool WasDelimiter() const { return lastWasDelimiter_; }
  // A single delimiter character, or the bytes up to the next delimiter (which stays unread), or
  // the empty token at the end of the data. Bytes are compared with the set one at a time, so a
  // trail byte equal to a delimiter counts as one.
  virtual std::string NextToken(const std::string& delimiters);
  virtual std::string NextWord();
  // The token NextToken would return; the source is back where it was afterwards.
  virtual std::string PeekToken(const std::string& delimiters);
  virtual std::string PeekWord();

  const std::string& GetDelimiters() const { return delimiters_; }

 protected:
  // One byte back (after a read that did not end the data).
  void PushBack();

  TStream* source_ = nullptr;
  bool lastWasDelimiter_ = false;
  std::string token_;
  std::string delimiters_;
  std::string unused_;
};

class TCsvTokenizer : public TWordTokenizer {
 public:
  TCsvTokenizer();

  // Appends the fields of one row. At most kMaxFieldsPerRow fields are kept; the rest of a
  // longer row is read and dropped.
  virtual void ReadRow(std::vector<std::string>& row);
  // The next field: quoted parts unquoted (a doubled quote gives one), up to a comma or a line
  // end (CR LF, LF CR, LF LF and CR CR count as one). A field longer than kMaxFieldBytes is cut
  // there (the rest is read and dropped).
  virtual std::string NextField();

  bool IsEndOfRow() const { return endOfRow_; }

  static constexpr size_t kMaxFieldsPerRow = 4096;
  static constexpr size_t kMaxFieldBytes = 65536;

 private:
  void Append(std::string& field, const std::string& text) const;

  bool endOfRow_ = false;
};
