// The word and CSV tokenizers over memory and file streams.
#include "base/tokenizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/file_stream.h"
#include "base/stream.h"
#include "support/temp_disk.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::unique_ptr<TMemoryStream> MemoryOver(const std::string& text) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(text.data(), static_cast<uint32_t>(text.size()));
  stream->Seek(0, SeekBegin);
  return stream;
}

Rows ReadRows(TStream& stream) {
  TCsvTokenizer csv;
  csv.SetSource(&stream);
  Rows rows;
  for (int guard = 0; !csv.IsEnd() && guard < 1000; ++guard) {
    std::vector<std::string> row;
    csv.ReadRow(row);
    rows.push_back(row);
  }
  return rows;
}

TEST(WordTokenizer, WordsAndSingleDelimiters) {
  auto stream = MemoryOver("abc,de");
  TWordTokenizer words;
  EXPECT_TRUE(words.IsEnd());  // no source yet
  words.SetSource(stream.get());
  EXPECT_EQ(words.NextWord(), "abc");
  EXPECT_FALSE(words.WasDelimiter());
  EXPECT_EQ(words.NextWord(), ",");
  EXPECT_TRUE(words.WasDelimiter());
  EXPECT_EQ(words.NextWord(), "de");
  EXPECT_EQ(words.NextWord(), "");
  EXPECT_TRUE(words.IsEnd());
  // "@" and "_" belong to words; the backslash, also as a trail byte, is a delimiter.
  auto more = MemoryOver("a@b_c d\\e\x95\x5C" "f");
  words.SetSource(more.get());
  std::vector<std::string> got;
  for (std::string t = words.NextWord(); !t.empty(); t = words.NextWord()) got.push_back(t);
  EXPECT_EQ(got, (std::vector<std::string>{"a@b_c", " ", "d", "\\", "e\x95", "\\", "f"}));
  EXPECT_EQ(words.GetDelimiters().size(), 34u);
}

TEST(WordTokenizer, PeekLeavesThePositionAlone) {
  TempDisk disk;
  disk.Write("/game/w.txt", "alpha beta");
  TFileStream file;
  ASSERT_TRUE(file.Open("/game/w.txt", FileRead | FileOpenExisting));
  auto memory = MemoryOver("alpha beta");
  for (TStream* stream : {static_cast<TStream*>(&file), static_cast<TStream*>(memory.get())}) {
    TWordTokenizer words;
    words.SetSource(stream);
    EXPECT_EQ(words.PeekWord(), "alpha");
    EXPECT_EQ(words.PeekWord(), "alpha");
    EXPECT_EQ(stream->Tell(), 0u);
    EXPECT_EQ(words.NextWord(), "alpha");
    EXPECT_EQ(words.NextWord(), " ");
    // Peeking the last word reaches the end of the data; the tokenizer is not at its end after.
    EXPECT_EQ(words.PeekWord(), "beta");
    EXPECT_FALSE(words.IsEnd());
    EXPECT_EQ(words.NextWord(), "beta");
    EXPECT_EQ(words.NextWord(), "");
    EXPECT_TRUE(words.IsEnd());
  }
}

struct CsvCase {
  const char* name;
  std::string text;
  Rows rows;
};

TEST(CsvTokenizer, RowsOverMemoryAndFileStreams) {
  const std::vector<CsvCase> cases = {
      {"quoted", "1,\"a,b\",\"say \"\"hi\"\"\"\r\n2,x", {{"1", "a,b", "say \"hi\""}, {"2", "x"}}},
      // A text ending in CR LF reads one more row, of one empty field (the end of the data is
      // seen only by the read after the LF); one ending in LF alone does not.
      {"empty last field", "1,2,\r\n", {{"1", "2", ""}, {""}}},
      {"LF LF is one row end", "1\n\n2", {{"1"}, {"2"}}},
      {"CR LF CR LF gives an empty row", "1\r\n\r\n2", {{"1"}, {""}, {"2"}}},
      {"ending in LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"text after a closing quote", "\"ab\"cd", {{"abcd"}}},
      {"LF CR", "x\n\ry", {{"x"}, {"y"}}},
      {"unclosed quote", "\"abc", {{"abc"}}},
      {"Shift-JIS", "\x95\x5C,\x83\x7C\n", {{"\x95\x5C", "\x83\x7C"}}},
  };
  TempDisk disk;
  for (const CsvCase& c : cases) {
    auto memory = MemoryOver(c.text);
    EXPECT_EQ(ReadRows(*memory), c.rows) << c.name << " (memory)";
    disk.Write("/game/c.csv", c.text);
    TFileStream file;
    ASSERT_TRUE(file.Open("/game/c.csv", FileRead | FileOpenExisting));
    EXPECT_EQ(ReadRows(file), c.rows) << c.name << " (file)";
  }
}

TEST(CsvTokenizer, FieldsAndRowsAreBounded) {
  std::string wide;
  for (size_t k = 0; k < TCsvTokenizer::kMaxFieldsPerRow + 10; ++k) wide += "x,";
  wide += "last\r\nnext";
  auto stream = MemoryOver(wide + "," + std::string(TCsvTokenizer::kMaxFieldBytes + 100, 'L') + "\n");
  const Rows rows = ReadRows(*stream);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), TCsvTokenizer::kMaxFieldsPerRow);
  ASSERT_EQ(rows[1].size(), 2u);
  EXPECT_EQ(rows[1][0], "next");
  EXPECT_EQ(rows[1][1].size(), TCsvTokenizer::kMaxFieldBytes);
  // Without a source nothing happens.
  TCsvTokenizer none;
  std::vector<std::string> row;
  none.ReadRow(row);
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(none.NextField(), "");
}

}  // namespace
