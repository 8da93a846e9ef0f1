/*
 * Splits a stream into tokens and builds CSV fields and rows from them. NextToken returns either
 * one delimiter or a run of other bytes, and puts the delimiter that ended a run back for the next
 * call. NextField joins such tokens into a field, and ReadRow repeats that until the row or the
 * data ends. They share the stream position, so each call goes on where the previous one stopped.
 */
#include "base/tokenizer.h"

#include <cstring>

#include "base/stream.h"

namespace {

// LF, CR, TAB, space, then the ASCII punctuation 0x21-0x2F, 0x3A-0x3F, 0x5B-0x5E, 0x60 and
// 0x7B-0x7E (neither "@" nor "_").
std::string DefaultDelimiters() {
  std::string set = "\n\r\t ";
  for (int c = 0x21; c <= 0x2F; ++c) set += static_cast<char>(c);
  for (int c = 0x3A; c <= 0x3F; ++c) set += static_cast<char>(c);
  for (int c = 0x5B; c <= 0x5E; ++c) set += static_cast<char>(c);
  set += '\x60';
  for (int c = 0x7B; c <= 0x7E; ++c) set += static_cast<char>(c);
  return set;
}

bool IsDelimiter(const std::string& set, char c) { return set.find(c) != std::string::npos; }

}  // namespace

TWordTokenizer::TWordTokenizer() : delimiters_(DefaultDelimiters()) {}

bool TWordTokenizer::SetSource(TStream* source) {
  source_ = source;
  return true;
}

bool TWordTokenizer::IsEnd() const { return source_ == nullptr || source_->IsEof(); }

void TWordTokenizer::PushBack() { source_->Seek(-1, SeekCurrent); }

std::string TWordTokenizer::NextToken(const std::string& delimiters) {
  token_.clear();
  // Stays true for the empty token returned without a source or at the end of the data.
  lastWasDelimiter_ = true;
  if (source_ == nullptr) return token_;
  char c = static_cast<char>(source_->ReadUInt8());
  if (source_->IsEof()) return token_;
  token_ += c;
  if (IsDelimiter(delimiters, c)) return token_;
  lastWasDelimiter_ = false;
  for (;;) {
    c = static_cast<char>(source_->ReadUInt8());
    if (source_->IsEof()) break;
    if (IsDelimiter(delimiters, c)) {
      PushBack();
      break;
    }
    token_ += c;
  }
  return token_;
}

std::string TWordTokenizer::NextWord() { return NextToken(delimiters_); }

std::string TWordTokenizer::PeekToken(const std::string& delimiters) {
  if (source_ == nullptr) return {};
  const uint32_t at = source_->Tell();
  // NextToken overwrites this flag, so it is saved here along with the position.
  const bool wasDelimiter = lastWasDelimiter_;
  std::string token = NextToken(delimiters);
  // Back to the start, which also clears an end flag the peek set.
  source_->Seek(static_cast<int32_t>(at), SeekBegin);
  if (source_->IsEof() && at < source_->GetSize()) {
    // A stream whose seek keeps the end flag: read the byte again and step back over it.
    source_->ReadUInt8();
    source_->Seek(static_cast<int32_t>(at), SeekBegin);
  }
  lastWasDelimiter_ = wasDelimiter;
  return token;
}

std::string TWordTokenizer::PeekWord() { return PeekToken(delimiters_); }

TCsvTokenizer::TCsvTokenizer() { delimiters_ = "\n\r\",";
}

void TCsvTokenizer::Append(std::string& field, const std::string& text) const {
  // Text over the limit is dropped, but its bytes are already consumed, so the next field still
  // starts in the right place.
  if (field.size() >= kMaxFieldBytes) return;
  field.append(text, 0, kMaxFieldBytes - field.size());
}

std::string TCsvTokenizer::NextField() {
  std::string field;
  endOfRow_ = false;
  if (source_ == nullptr) return field;
  while (!IsEnd()) {
    const std::string t = NextWord();
    if (t == ",") break;
    if (t == "\n" || t == "\r") {
      // Two line-end bytes in a row count as one row end, so "\r\n" does not yield an extra empty
      // row.
      const uint8_t next = source_->ReadUInt8();
      if (!source_->IsEof() && next != '\n' && next != '\r') PushBack();
      endOfRow_ = true;
      break;
    }
    if (t == "\"") {
      static const std::string kQuote = "\"";
      while (!IsEnd()) {
        // With the quote as the only delimiter, commas and line breaks inside quotes arrive as
        // plain text.
        const std::string u = NextToken(kQuote);
        if (u == kQuote) {
          // A doubled quote stands for one: "a""b" gives a"b. Another byte after the quote closes
          // the quoted part and is put back.
          const uint8_t next = source_->ReadUInt8();
          if (source_->IsEof()) break;
          if (next == '"') {
            Append(field, kQuote);
          } else {
            PushBack();
            break;
          }
        } else {
          Append(field, u);
        }
      }
      continue;
    }
    Append(field, t);
  }
  return field;
}

void TCsvTokenizer::ReadRow(std::vector<std::string>& row) {
  if (source_ == nullptr) return;
  size_t added = 0;
  for (;;) {
    std::string f = NextField();
    // Surplus fields are still read, so the next call starts at the next row.
    if (added < kMaxFieldsPerRow) {
      row.push_back(std::move(f));
      ++added;
    }
    if (endOfRow_ || IsEnd()) break;
  }
}
