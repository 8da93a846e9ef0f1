// Text and typed values on streams: lines, characters, strings and text in the four encodings,
// and the base-class paths that file streams use.
#include "base/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The bytes held by a memory stream.
std::string Contents(TMemoryStream& s) {
  // Built from an explicit length, so the zero bytes of UTF-16 text and of padded data are
  // compared too.
  return std::string(reinterpret_cast<const char*>(s.GetBuffer()), s.GetSize());
}

// A memory stream of the given encoding holding bytes, positioned at 0.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes, TextEncoding enc) {
  auto s = std::make_unique<TMemoryStream>(enc);
  s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // Write leaves the position after the last byte, so without this seek the first read would find
  // the end.
  s->Seek(0, SeekBegin);
  return s;
}

// A minimal stream that uses every base-class operation: reads come from a string, writes go
// to a string of limited length.
class StringStream : public TStream {
 public:
  // The limit bounds the total ever written, not a single call. A small one lets a test make Write
  // come up short.
  explicit StringStream(std::string data, size_t writeLimit = 1u << 20)
      : TStream(EncShiftJis), data_(std::move(data)), limit_(writeLimit) {}
  uint32_t Read(void* dst, uint32_t bytes) override {
    // Needs pos_ at or below data_.size(): the subtraction is unsigned, and Seek stores whatever
    // offset it is given.
    size_t n = std::min<size_t>(bytes, data_.size() - pos_);
    std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
    // Any short read raises the flag, even one that delivered some bytes; reading exactly what is
    // left keeps it clear. The memory stream differs: it leaves the flag alone when at least one
    // byte came.
    eof_ = n < bytes;
    return static_cast<uint32_t>(n);
  }
  uint32_t Write(const void* src, uint32_t bytes) override {
    // Once written has reached the limit, n is 0 and the call returns 0, the result that ends a
    // CopyFrom.
    size_t n = std::min<size_t>(bytes, limit_ - written.size());
    written.append(static_cast<const char*>(src), n);
    return static_cast<uint32_t>(n);
  }
  // The origin is ignored, so every offset counts from the start of data_.
  bool Seek(int32_t offset, SeekOrigin) override {
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  uint32_t Tell() override { return static_cast<uint32_t>(pos_); }
  uint32_t GetSize() override { return static_cast<uint32_t>(data_.size()); }

  // Writes append here and neither use nor move pos_, so reading and writing on one object do not
  // disturb each other.
  std::string written;

 private:
  std::string data_;
  size_t pos_ = 0;
  size_t limit_;
};

// "あい" CR LF "x" in each encoding, and the Shift-JIS lines it holds.
struct EncodedLines {
  TextEncoding enc;
  std::string bytes;
};
// The lengths are spelled out because the UTF-16 entry holds zero bytes, at which a plain literal
// would be cut. In it あ, U+3042, is stored low byte first as 42 30.
const EncodedLines kTwoLines[] = {
    {EncShiftJis, std::string("\x82\xA0\x82\xA2\r\nx", 7)},
    {EncUtf16, std::string("\x42\x30\x44\x30\x0D\x00\x0A\x00x\x00", 10)},
    {EncUtf8, std::string("\xE3\x81\x82\xE3\x81\x84\r\nx", 9)},
    {EncMbcs, std::string("\x82\xA0\x82\xA2\r\nx", 7)},
};
// The Shift-JIS form of あい, which line reads are expected to return whatever encoding the stream
// holds.
const std::string kAi = "\x82\xA0\x82\xA2";

}  // namespace

TEST(StreamEncoding, ConstructorMapsDefaultAndKeepsUnknownValues) {
  EXPECT_EQ(gDefaultEncoding, EncShiftJis);
  EXPECT_EQ(TMemoryStream().GetEncoding(), EncShiftJis);
  EXPECT_EQ(TMemoryStream(EncDefault).GetEncoding(), EncShiftJis);
  EXPECT_EQ(TMemoryStream(EncUtf8).GetEncoding(), EncUtf8);
  // Only EncDefault is replaced by gDefaultEncoding. A value outside the enumeration is stored as
  // it is, which the UnknownEncoding test below depends on.
  EXPECT_EQ(TMemoryStream(static_cast<TextEncoding>(7)).GetEncoding(), 7);
  TMemoryStream s;
  s.SetEncoding(EncUtf16);
  EXPECT_EQ(s.GetEncoding(), EncUtf16);
  EXPECT_TRUE(s.IsInMemory());
  EXPECT_FALSE(s.IsEof());
  EXPECT_FALSE(StringStream("").IsInMemory());
}

TEST(StreamLines, SjisLineEndsAtLfDropsCrAndEndsAtTheEnd) {
  auto s = StreamOf("ab\r\ncd", EncShiftJis);
  char buf[16];
  EXPECT_STREQ(s->ReadLineSjis(buf, sizeof buf), "ab");
  EXPECT_FALSE(s->IsEof());
  EXPECT_STREQ(s->ReadLineSjis(buf, sizeof buf), "cd");
  // No LF follows "cd", so the reader has to run into the end of the data to finish the line, and
  // that raises the flag.
  EXPECT_TRUE(s->IsEof());
  // A NUL byte ends a line too.
  auto z = StreamOf(std::string("a\0b", 3), EncShiftJis);
  EXPECT_STREQ(z->ReadLineSjis(buf, sizeof buf), "a");
  EXPECT_STREQ(z->ReadLineSjis(buf, sizeof buf), "b");
}

TEST(StreamLines, SjisLineStopsAtBufferSizeAndContinuesNextCall) {
  auto s = StreamOf("abcdef\n", EncShiftJis);
  char buf[4];
  // The size includes the terminator: 4 leaves room for three characters.
  EXPECT_STREQ(s->ReadLineSjis(buf, 4), "abc");
  EXPECT_STREQ(s->ReadLineSjis(buf, 4), "def");
  EXPECT_EQ(s->Tell(), 6u);  // a full buffer ends the call before the LF is read
  // The LF left at position 6 is now read as an empty line. A caller that splits long lines this
  // way sees one extra "" when the text exactly fills the buffer.
  EXPECT_STREQ(s->ReadLineSjis(buf, 4), "");
  EXPECT_EQ(s->Tell(), 7u);
  // Size 1 stores nothing and reads nothing; size 0 leaves the buffer alone.
  auto t = StreamOf("xy", EncShiftJis);
  char one[1] = {'q'};
  EXPECT_STREQ(t->ReadLineSjis(one, 1), "");
  EXPECT_EQ(t->Tell(), 0u);
  one[0] = 'q';
  // With size 0 there is no room even for the terminator, so the buffer need not hold a valid
  // string afterwards.
  t->ReadLineSjis(one, 0);
  EXPECT_EQ(one[0], 'q');
}

TEST(StreamLines, StringFormsHonourTheirLimit) {
  auto s = StreamOf("abcdef\r\ng", EncShiftJis);
  // Here the limit counts characters without a terminator, so 3 gives three, where the buffer form
  // needs size 4. A limit of -1 means none.
  EXPECT_EQ(s->ReadLineSjisString(3), "abc");
  EXPECT_EQ(s->ReadLineSjisString(-1), "def");
  EXPECT_EQ(s->ReadLineSjisString(-1), "g");
  EXPECT_TRUE(s->IsEof());

  auto u = StreamOf(std::string("a\0b\0c\0\n\0d\0", 10), EncUtf16);
  // The limit counts UTF-16 units, not bytes: 2 takes the four bytes of "ab".
  EXPECT_EQ(u->ReadLineUtf16String(2), u"ab");
  EXPECT_EQ(u->ReadLineUtf16String(-1), u"c");
  EXPECT_EQ(u->ReadLineUtf16String(-1), u"d");
}

TEST(StreamLines, EveryEncodingReadsLinesAsShiftJis) {
  for (const EncodedLines& c : kTwoLines) {
    SCOPED_TRACE(c.enc);
    auto s = StreamOf(c.bytes, c.enc);
    char buf[64];
    // The return value is the caller's own buffer, so it can be used directly as a string, as the
    // next read does.
    EXPECT_EQ(s->ReadLine(buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), kAi);
    EXPECT_EQ(std::string(s->ReadLine(buf, sizeof buf)), "x");
    EXPECT_TRUE(s->IsEof());

    auto t = StreamOf(c.bytes, c.enc);
    EXPECT_EQ(t->ReadLineString(-1), kAi);
    EXPECT_EQ(t->ReadLineString(-1), "x");
  }
}

TEST(StreamLines, Utf16LineKeepsWithinItsBuffer) {
  auto s = StreamOf(std::string("a\0b\0c\0d\0\n\0", 10), EncUtf16);
  char16_t buf[8];
  // The marker fills all eight units, so a write beyond the fourth would show up in buf[4].
  std::fill(std::begin(buf), std::end(buf), u'#');
  // The size is in bytes, not units: 8 bytes hold four char16_t, half of this array.
  s->ReadLineUtf16(buf, 8);  // 4 units: 3 stored and the terminator
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(buf[4], u'#');
  EXPECT_EQ(std::u16string(s->ReadLineUtf16(buf, 8)), u"d");
}

// Lines longer than the caller's buffer, in the encodings that convert through a work buffer,
// are cut at whole characters inside the buffer; the heap buffers are exactly the size given,
// so the sanitizer sees any byte written past them.
TEST(StreamLines, ConvertedLinesNeverOverrunTheCallersBuffer) {
  std::string utf16, utf8, sjis;
  for (int i = 0; i < 300; ++i) {
    utf16 += std::string("\x42\x30", 2);
    utf8 += "\xE3\x81\x82";
    sjis += "\x82\xA0";
  }
  utf16 += std::string("\n\0z\0", 4);
  utf8 += "\nz";
  sjis += "\nz";
  // EncShiftJis is left out because its reader does not drop the rest of a long line; the next
  // call continues it, as tested above.
  const EncodedLines cases[] = {{EncUtf16, utf16}, {EncUtf8, utf8}, {EncMbcs, sjis}};
  for (const EncodedLines& c : cases) {
    SCOPED_TRACE(c.enc);
    for (int size : {1, 2, 8, 9}) {
      SCOPED_TRACE(size);
      auto s = StreamOf(c.bytes, c.enc);
      auto buf = std::make_unique<char[]>(static_cast<size_t>(size));
      ASSERT_EQ(s->ReadLine(buf.get(), size), buf.get());
      std::string line(buf.get());
      // Each character takes two bytes and one byte is kept for the terminator. Sizes 1 and 2 give
      // an empty line, 8 gives 6 bytes and 9 gives 8; with size 8 one byte stays unused rather
      // than holding half a character.
      EXPECT_EQ(line.size(), static_cast<size_t>((size - 1) / 2 * 2));
      for (size_t i = 0; i < line.size(); i += 2) EXPECT_EQ(line.substr(i, 2), "\x82\xA0");
      // The rest of the long line is consumed with it.
      EXPECT_EQ(std::string(s->ReadLine(buf.get(), size)), size >= 2 ? "z" : "");
    }
  }
}

TEST(StreamChars, WriteCharAndReadCharRoundTripInEveryEncoding) {
  struct Case {
    TextEncoding enc;
    int code;
    std::string bytes;
  };
  // The code is a Shift-JIS value in every encoding and is converted on the way: 0x82A0 becomes
  // U+3042, stored as 42 30 in UTF-16 and E3 81 82 in UTF-8.
  const Case cases[] = {
      {EncShiftJis, 0x82A0, "\x82\xA0"},
      {EncUtf16, 0x82A0, std::string("\x42\x30", 2)},
      {EncUtf8, 0x82A0, "\xE3\x81\x82"},
      {EncMbcs, 0x82A0, "\x82\xA0"},
      {EncShiftJis, 'A', "A"},
      {EncUtf16, 'A', std::string("A\0", 2)},
      {EncUtf8, 'A', "A"},
      {EncMbcs, 'A', "A"},
      {EncUtf8, 0xB1, "\xEF\xBD\xB1"},  // a half-width katakana is U+FF71
      {EncUtf16, 0xB1, "\x71\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enc << " " << std::hex << c.code);
    TMemoryStream s(c.enc);
    // The result counts bytes written, so the same character gives 2 or 3 depending on the
    // encoding.
    EXPECT_EQ(s.WriteChar(c.code), c.bytes.size());
    EXPECT_EQ(Contents(s), c.bytes);
    s.Seek(0, SeekBegin);
    EXPECT_EQ(s.ReadChar(), c.code);
  }
}

TEST(StreamChars, SjisCharsTakeTheSecondByteWhateverItIs) {
  // The literal is split because a hex escape takes every hex digit that follows: "\xA0a" would be
  // read as one escape.
  auto s = StreamOf("\x82\x0A" "\xE0\x41" "\xA0" "a", EncShiftJis);
  // The trail byte 0x0A is an LF by itself, but after a lead byte it belongs to the character.
  EXPECT_EQ(s->ReadCharSjis(), 0x820A);
  EXPECT_EQ(s->ReadCharSjis(), 0xE041);
  // 0xA0 is not a lead byte, so it stands alone and the "a" after it is left for the next read.
  EXPECT_EQ(s->ReadCharSjis(), 0xA0);
  // The method chooses the decoding, not the stream: this one was opened as EncShiftJis.
  EXPECT_EQ(s->ReadCharMbcs(), 'a');
  EXPECT_EQ(s->ReadCharSjis(), 0);
  EXPECT_TRUE(s->IsEof());
}

TEST(StreamChars, WriteCharSjisNeedsLeadAndTrailByte) {
  struct Case {
    int code;
    std::string bytes;
  };
  // Two bytes go out only if the high byte is a lead and the low byte a valid trail; otherwise
  // just the low byte is written. 0x8220 has a bad trail and gives 20, 0x4182 has no lead and
  // gives 82, and 0x827F gives 7F because 7F is not a trail byte.
  const Case cases[] = {{0x82A0, "\x82\xA0"}, {0x8220, " "}, {0x4182, "\x82"}, {0x41, "A"},
                        {0xFC40, "\xFC\x40"}, {0x827F, "\x7F"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TMemoryStream s(EncShiftJis);
    EXPECT_EQ(s.WriteCharSjis(c.code), c.bytes.size());
    EXPECT_EQ(Contents(s), c.bytes);
    TMemoryStream m(EncMbcs);
    EXPECT_EQ(m.WriteCharMbcs(c.code), c.bytes.size());
    EXPECT_EQ(Contents(m), c.bytes);
  }
}

TEST(StreamChars, Utf8EncodeAndDecode) {
  struct Case {
    int cp;
    std::string bytes;
  };
  // The values sit on both sides of each length change: 0x7F is the last one-byte code, 0x7FF the
  // last of two bytes, and 0xFFFF the last of three.
  const Case cases[] = {{0x41, "A"},           {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
                        {0x7FF, "\xDF\xBF"},   {0x800, "\xE0\xA0\x80"}, {0x3042, "\xE3\x81\x82"},
                        {0xFFFF, "\xEF\xBF\xBF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    TMemoryStream s;
    EXPECT_EQ(s.WriteCharUtf8(c.cp), c.bytes.size());
    EXPECT_EQ(Contents(s), c.bytes);
    s.Seek(0, SeekBegin);
    EXPECT_EQ(s.ReadCharUtf8(), c.cp);
    EXPECT_EQ(s.Tell(), c.bytes.size());
  }
}

TEST(StreamChars, Utf8DecodeOfBadSequences) {
  struct Case {
    std::string bytes;
    int cp;
    uint32_t consumed;
  };
  // A byte that cannot start a sequence gives 0 and consumes itself alone, so reading resumes at
  // the next byte. Bad continuations are not rejected: C3 29 gives (3 << 6) | 0x29 = 0xE9, and E3
  // C1 02 gives 0x3000 | (1 << 6) | 2 = 0x3042.
  const Case cases[] = {
      {"\x80zz", 0, 1},                // a lone continuation byte
      {"\xBFzz", 0, 1},
      {"\xF0\x9F\x98\x80", 0, 1},      // a four-byte lead
      {"\xC3\x29", 0xE9, 2},           // only the low six bits of a continuation count
      {"\xE3\xC1\x02", 0x3042, 3},
  };
  for (const Case& c : cases) {
    auto s = StreamOf(c.bytes, EncUtf8);
    EXPECT_EQ(s->ReadCharUtf8(), c.cp);
    EXPECT_EQ(s->Tell(), c.consumed);
  }
}

TEST(StreamText, WriteTextAddsCrBeforeLfInEveryEncoding) {
  struct Case {
    TextEncoding enc;
    std::string text;
    std::string bytes;
    uint32_t result;
  };
  // The result is the length of the converted text without the added CRs, in units of the target
  // encoding. For あ and LF that is 3 bytes in Shift-JIS, 2 units in UTF-16 and 4 bytes in UTF-8.
  const Case cases[] = {
      {EncShiftJis, "a\nb", "a\r\nb", 3},
      {EncUtf16, "a\nb", std::string("a\0\r\0\n\0b\0", 8), 3},
      {EncUtf8, "a\nb", "a\r\nb", 3},
      {EncMbcs, "a\nb", "a\r\nb", 3},
      {EncShiftJis, "\x82\xA0\n", "\x82\xA0\r\n", 3},
      {EncUtf16, "\x82\xA0\n", std::string("\x42\x30\r\0\n\0", 6), 2},
      {EncUtf8, "\x82\xA0\n", "\xE3\x81\x82\r\n", 4},
      {EncShiftJis, "\n\n", "\r\n\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enc);
    TMemoryStream s(c.enc);
    EXPECT_EQ(s.WriteText(c.text), c.result);
    EXPECT_EQ(Contents(s), c.bytes);
  }
}

TEST(StreamText, WriteStringHasNoTerminatorAndNoCr) {
  struct Case {
    TextEncoding enc;
    std::string bytes;
  };
  const std::string text = "\x82\xA0\n";
  const Case cases[] = {
      {EncShiftJis, "\x82\xA0\n"},
      {EncUtf16, std::string("\x42\x30\n\0", 4)},
      {EncUtf8, "\xE3\x81\x82\n"},
      {EncMbcs, "\x82\xA0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enc);
    TMemoryStream s(c.enc);
    // Unlike WriteText, the result is the number of bytes written, so the UTF-16 case gives 4 for
    // two units.
    EXPECT_EQ(s.WriteString(text), c.bytes.size());
    EXPECT_EQ(Contents(s), c.bytes);
  }
  TMemoryStream u(EncUtf16);
  EXPECT_EQ(u.WriteStringUtf16(u"\u3042\n"), 4u);
  // One unit of text is counted, though CR and LF put four bytes into the stream.
  EXPECT_EQ(u.WriteTextUtf16(u"\n"), 1u);
  EXPECT_EQ(Contents(u), std::string("\x42\x30\n\0\r\0\n\0", 8));
}

TEST(StreamText, UnknownEncodingDoesNothing) {
  TMemoryStream s(static_cast<TextEncoding>(7));
  EXPECT_EQ(s.WriteText("a\nb"), 0u);
  EXPECT_EQ(s.WriteString("ab"), 0u);
  EXPECT_EQ(s.WriteChar('a'), 0u);
  EXPECT_EQ(s.GetSize(), 0u);
  // This method names its encoding itself, so it works here and gives the readers below data that
  // they must leave alone.
  s.WriteStringSjis("line\n");
  s.Seek(0, SeekBegin);
  char buf[16] = "untouched";
  // The null return sets an unknown encoding apart from an empty line, which returns the buffer.
  EXPECT_EQ(s.ReadLine(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(s.ReadLineString(-1), "");
  EXPECT_EQ(s.ReadChar(), 0);
  // The position shows that the refused reads consumed nothing.
  EXPECT_EQ(s.Tell(), 0u);
}

TEST(StreamBase, TypedValuesAreLittleEndianAndShortReadsGiveZero) {
  // Read in turn: 01 02 03 04 gives 0x04030201, FE FF gives 0xFFFE, which is -2, and 80 gives
  // -128. That leaves 05 06 for the read that must fail.
  StringStream s(std::string("\x01\x02\x03\x04\xFE\xFF\x80\x05\x06", 9));
  EXPECT_EQ(s.ReadUInt32(), 0x04030201u);
  EXPECT_EQ(s.ReadInt16(), -2);
  EXPECT_EQ(s.ReadInt8(), -128);
  EXPECT_FALSE(s.IsEof());
  EXPECT_EQ(s.ReadUInt32(), 0u);  // only two bytes left
  EXPECT_TRUE(s.IsEof());

  StringStream w("");
  EXPECT_EQ(w.WriteInt8(-1), 1u);
  EXPECT_EQ(w.WriteUInt16(0x1234), 2u);
  EXPECT_EQ(w.WriteInt32(-2), 4u);
  EXPECT_EQ(w.written, std::string("\xFF\x34\x12\xFE\xFF\xFF\xFF", 7));
}

TEST(StreamBase, CopyFromStopsOnlyWhenAWriteWritesNothing) {
  StringStream src("abc");
  StringStream dst("", 5);
  // The source's end is not consulted: the missing bytes arrive as zeros.
  EXPECT_EQ(dst.CopyFrom(src, 4), 4u);
  EXPECT_EQ(dst.written, std::string("abc\0", 4));
  // Four of the five bytes allowed are used, so one of the three fits and the next write returns
  // 0, which stops the copy.
  EXPECT_EQ(dst.CopyFrom(src, 3), 1u);  // the destination takes one more byte
  EXPECT_EQ(dst.written.size(), 5u);
}

TEST(StreamBase, LineAndCharReadersWorkOverAnyStream) {
  StringStream s("\x82\xA0z\r\nq");
  EXPECT_EQ(s.ReadChar(), 0x82A0);
  // ReadChar took exactly two bytes, so the line starts at "z"; character and line reads can be
  // mixed on one position.
  EXPECT_EQ(s.ReadLineString(-1), "z");
  char buf[8];
  EXPECT_STREQ(s.ReadLine(buf, sizeof buf), "q");
  EXPECT_TRUE(s.IsEof());
}
