/*
 * Checks the archive's stored format byte by byte, and what loading does with damaged data. The
 * same serialize call stores or loads depending on the archive's direction, so most tests store a
 * value, compare the bytes with a list worked out by hand, and load them back. Sections frame data
 * with a two-byte tag at both ends. A wrong tag or a length beyond the remaining data throws once
 * and marks the archive failed; from then on sections check nothing and damaged lengths load as
 * empty, until Reset clears the mark. The last tests cover who deletes the stream.
 */
#include "base/archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ContentsOf;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

// Expects a field to store value as bytes, and the bytes to load back as loaded (into a field
// that held something else before) with the whole form consumed.
template <typename T, typename Field>
void ExpectStoredForm(Field field, T value, const Bytes& bytes, T loaded, T before) {
  // The field call takes a pointer it could also write through, so it gets a copy of the expected
  // value.
  T stored = value;
  EXPECT_EQ(Store([&](TArchive& a) { field(a, &stored); }), bytes);
  LoadFixture load(bytes);
  T target = before;
  field(*load.archive(), &target);
  // Compared with loaded rather than value, because some forms lose information: 200 stored in a
  // signed byte comes back as -56.
  EXPECT_EQ(target, loaded);
  EXPECT_EQ(load.stream().Tell(), bytes.size());
}

// ---- compact integers ----

TEST(ArchiveCompactInt, StoredFormAtTheBoundaries) {
  // Values from -126 to 127 take one byte. Others take the marker 0x80 followed by four
  // little-endian bytes, so 128 becomes 80 80 00 00 00. The marker is itself the byte for -128,
  // which is why that value needs the long form; -127 is written long too.
  struct Case {
    int32_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {-1, {0xFF}},
      {-126, {0x82}},
      {128, {0x80, 0x80, 0x00, 0x00, 0x00}},
      {255, {0x80, 0xFF, 0x00, 0x00, 0x00}},
      {-127, {0x80, 0x81, 0xFF, 0xFF, 0xFF}},
      {-128, {0x80, 0x80, 0xFF, 0xFF, 0xFF}},
      {-129, {0x80, 0x7F, 0xFF, 0xFF, 0xFF}},
      {0x12345678, {0x80, 0x78, 0x56, 0x34, 0x12}},
      {std::numeric_limits<int32_t>::max(), {0x80, 0xFF, 0xFF, 0xFF, 0x7F}},
      {std::numeric_limits<int32_t>::min(), {0x80, 0x00, 0x00, 0x00, 0x80}},
  };
  auto field = [](TArchive& a, int32_t* v) { a.SerializeCompactInt("Value", v); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExpectStoredForm(field, c.value, c.bytes, c.value, 12345);
  }
}

// Some values have two readable spellings, so loading and storing again need not reproduce the
// input bytes: a long-form 5 would be written back as the single byte 05.
TEST(ArchiveCompactInt, ReaderAcceptsFormsTheWriterDoesNotMake) {
  struct Case {
    Bytes bytes;
    int32_t value;
  };
  const Case cases[] = {
      {{0x81}, -127},  // one byte other than 0x80 is the value, sign-extended
      {{0x80, 0x05, 0x00, 0x00, 0x00}, 5},
      {{0x80, 0x01, 0x02}, 0},  // cut short: the 4-byte read gives 0
  };
  for (const Case& c : cases) {
    LoadFixture load(c.bytes);
    EXPECT_EQ(load.archive()->ReadCompactInt(), c.value);
  }
}

// ---- fixed-size integers, colours, floats, flags, bytes ----

TEST(ArchiveFields, IntegersAreLittleEndianAndNarrowFormsSignExtend) {
  int32_t i32 = 0x12345678;
  uint32_t u32 = 0xFEDCBA98u;
  int16_t i16 = -2;
  uint16_t u16 = 0xBEEF;
  // Only the low 16 bits, 0x8765, are stored; the upper half is lost.
  int32_t asI16 = 0x12348765;
  uint8_t u8 = 0xAB;
  int8_t i8 = -3;
  // Stored as its low byte 0xFF, which loads as -1.
  int32_t asU8 = 0x1FF;
  const Bytes expected = {0x78, 0x56, 0x34, 0x12, 0x98, 0xBA, 0xDC, 0xFE, 0xFE, 0xFF, 0xEF, 0xBE,
                          0x65, 0x87, 0xAB, 0xFD, 0xFF};
  // Captures by reference, so one body first stores these variables and later fills them. The
  // order of the calls is the format.
  auto serialize = [&](TArchive& a) {
    a.SerializeInt32("I32", &i32);
    a.SerializeInt32("U32", &u32);
    a.SerializeInt16("I16", &i16);
    a.SerializeInt16("U16", &u16);
    a.SerializeIntAsInt16("AsI16", &asI16);
    a.SerializeUInt8("U8", &u8);
    a.SerializeUInt8("I8", &i8);
    a.SerializeIntAsUInt8("AsU8", &asU8);
  };
  EXPECT_EQ(Store(serialize), expected);

  // Cleared so that the checks below can pass only on values that came from the bytes.
  i32 = 0, u32 = 0, i16 = 0, u16 = 0, asI16 = 0, u8 = 0, i8 = 0, asU8 = 0;
  LoadFixture load(expected);
  serialize(*load.archive());
  EXPECT_EQ(i32, 0x12345678);
  EXPECT_EQ(u32, 0xFEDCBA98u);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 0xBEEF);
  EXPECT_EQ(asI16, static_cast<int16_t>(0x8765));  // -30875
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(i8, -3);
  EXPECT_EQ(asU8, -1);
  // The bytes are used up exactly, yet end of file is not reported, since no read asked for more
  // than was there.
  EXPECT_FALSE(load.stream().IsEof());
}

TEST(ArchiveFields, IntAsUInt8LoadsSignExtended) {
  struct Case {
    int32_t stored;
    uint8_t byte;
    int32_t loaded;
  };
  // Storing keeps the low byte and loading treats it as signed, so only -128..127 survive a round
  // trip: 200 is 0xC8, and 200 - 256 = -56.
  const Case cases[] = {{0x7F, 0x7F, 127}, {0x80, 0x80, -128}, {200, 0xC8, -56}, {-1, 0xFF, -1}};
  auto field = [](TArchive& a, int32_t* v) { a.SerializeIntAsUInt8("V", v); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ExpectStoredForm(field, c.stored, Bytes{c.byte}, c.loaded, 12345);
  }
}

TEST(ArchiveFields, ColourSwapsRedAndBlueAndLoadsOpaque) {
  // Stored as red, green, blue, zero, whereas the integer's own little-endian order would be 33 22
  // 11 80. The alpha is not kept, so a colour that was half transparent comes back with 0xFF.
  uint32_t colour = 0x80112233u;  // alpha 0x80, red 0x11, green 0x22, blue 0x33
  EXPECT_EQ(Store([&](TArchive& a) { a.SerializeColor("Color", &colour); }),
            (Bytes{0x11, 0x22, 0x33, 0x00}));
  LoadFixture load({0x11, 0x22, 0x33, 0x00, 0xAA, 0xBB, 0xCC, 0x7F});
  load.archive()->SerializeColor("Color", &colour);
  EXPECT_EQ(colour, 0xFF112233u);
  // A stored high byte is dropped.
  EXPECT_EQ(load.archive()->ReadColor(), 0xFFAABBCCu);
}

TEST(ArchiveFields, FloatIsStoredAsDouble) {
  struct Case {
    float value;
    Bytes bytes;
  };
  // Eight little-endian bytes of an IEEE double. Every float fits a double exactly, so narrowing
  // it again on loading gives the same float.
  const Case cases[] = {
      {1.5f, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
      {-2.0f, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0}},
      {0.1f, {0x00, 0x00, 0x00, 0xA0, 0x99, 0x99, 0xB9, 0x3F}},  // 0.1f widened exactly
      {0.0f, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  auto field = [](TArchive& a, float* v) { a.SerializeFloat("F", v); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExpectStoredForm(field, c.value, c.bytes, c.value, 99.0f);
  }
}

TEST(ArchiveFields, StoredDoublesOutsideFloatLoadByConversion) {
  // 0.1 as a double, 1e300 and -1e300 (beyond float), then NaN.
  LoadFixture load({0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F,
                    0x9C, 0x75, 0x88, 0x3C, 0xE4, 0x37, 0x7E, 0x7E,
                    0x9C, 0x75, 0x88, 0x3C, 0xE4, 0x37, 0x7E, 0xFE,
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7F});
  float v = 0;
  load.archive()->SerializeFloat("F", &v);
  // Equality is exact on purpose: the nearest float to the stored double 0.1 is 0.1f itself.
  EXPECT_EQ(v, 0.1f);
  load.archive()->SerializeFloat("F", &v);
  // Too large a magnitude becomes infinity with its sign kept, rather than an error.
  EXPECT_EQ(v, std::numeric_limits<float>::infinity());
  load.archive()->SerializeFloat("F", &v);
  EXPECT_EQ(v, -std::numeric_limits<float>::infinity());
  load.archive()->SerializeFloat("F", &v);
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(v));
}

TEST(ArchiveFields, FlagsPackIntoOneByteAndNullFieldsAreSkipped) {
  bool a = true, b = false, d = true, h = true;
  EXPECT_EQ(Store([&](TArchive& ar) {
              // A null argument still takes up its bit. Here a is bit 0, d is bit 3 and h is bit
              // 7, giving 0x01 + 0x08 + 0x80 = 0x89; leaving out a null would shift the flags
              // after it.
              ar.SerializeFlags("Flag", &a, &b, nullptr, &d, nullptr, nullptr, nullptr, &h);
            }),
            Bytes{0x89});
  bool one = true;
  EXPECT_EQ(Store([&](TArchive& ar) { ar.SerializeFlags("Flag", &one); }), Bytes{0x01});

  // One byte for each of the three loads below.
  LoadFixture load({0xFF, 0x00, 0x05});
  bool f0 = false, f2 = false;
  load.archive()->SerializeFlags("Flag", &f0, nullptr, &f2);
  EXPECT_TRUE(f0);
  EXPECT_TRUE(f2);
  // Starts all true so that the zero byte has to clear each flag.
  bool all[8] = {true, true, true, true, true, true, true, true};
  load.archive()->SerializeFlags("Flag", &all[0], &all[1], &all[2], &all[3], &all[4], &all[5],
                                &all[6], &all[7]);
  for (bool flag : all) EXPECT_FALSE(flag);
  // 0x05 has bits 0 and 2 set; each flag starts as the opposite of what it should load.
  bool g0 = false, g1 = true, g2 = false;
  load.archive()->SerializeFlags("Flag", &g0, &g1, &g2);
  EXPECT_TRUE(g0);
  EXPECT_FALSE(g1);
  EXPECT_TRUE(g2);
}

TEST(ArchiveFields, BytesAreRawAndShortReadsFillWithZero) {
  // No length is stored, so both sides must agree on the size. When the data ends early the rest
  // becomes zero, and the old 3 and 4 do not survive.
  uint8_t block[4] = {1, 2, 3, 4};
  EXPECT_EQ(Store([&](TArchive& a) { a.SerializeBytes("Block", block, 4); }), (Bytes{1, 2, 3, 4}));
  LoadFixture load({9, 8});
  load.archive()->SerializeBytes("Block", block, 4);
  EXPECT_EQ(Bytes(block, block + 4), (Bytes{9, 8, 0, 0}));
}

// ---- scrambled strings ----

TEST(ArchiveString, ScrambledFormWorkedOutByHand) {
  struct Case {
    std::string text;
    Bytes bytes;
    std::string loaded;
  };
  // A four-byte length comes first, then each byte plus its index plus the length, modulo 256. For
  // "abc" that is 0x61+0+3 = 0x64, 0x62+1+3 = 0x66 and 0x63+2+3 = 0x68. Loading subtracts the same
  // amounts.
  const Case cases[] = {
      {"abc", {0x03, 0x00, 0x00, 0x00, 0x64, 0x66, 0x68}, "abc"},
      {"", {0x00, 0x00, 0x00, 0x00}, ""},
      // Byte sums wrap at 256: 0xFE + 0 + 2 = 0x100, 0xFF + 1 + 2 = 0x102.
      {"\xFE\xFF", {0x02, 0x00, 0x00, 0x00, 0x00, 0x02}, "\xFE\xFF"},
      // Shift-JIS あ (0x82 0xA0).
      {"\x82\xA0", {0x02, 0x00, 0x00, 0x00, 0x84, 0xA3}, "\x82\xA0"},
      // Only the text before the first NUL is stored.
      {std::string("ab\0cd", 5), {0x02, 0x00, 0x00, 0x00, 0x63, 0x65}, "ab"},
  };
  auto field = [](TArchive& a, std::string* v) { a.SerializeString("Name", v); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded);
    ExpectStoredForm(field, c.text, c.bytes, c.loaded, std::string("old"));
  }
}

TEST(ArchiveString, LongTextScramblesWithItsFullLength) {
  // 300 'x' (0x78): byte i = 0x78 + i + 300 mod 256.
  const std::string text(300, 'x');
  Bytes stored = Store([&](TArchive& a) { a.WriteString(text); });
  ASSERT_EQ(stored.size(), 304u);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{0x2C, 0x01, 0x00, 0x00}));
  // 0x78 + 0 + 300 = 420, and 420 - 256 = 164 = 0xA4. The whole length enters the sum, with no cap
  // at 255.
  EXPECT_EQ(stored[4 + 0], 0xA4);
  EXPECT_EQ(stored[4 + 1], 0xA5);
  EXPECT_EQ(stored[4 + 92], 0x00);
  EXPECT_EQ(stored[4 + 255], 0xA3);
  // Equals byte 0 again, because the index wraps at 256 too.
  EXPECT_EQ(stored[4 + 256], 0xA4);
  EXPECT_EQ(stored[4 + 299], 0xCF);
  LoadFixture load(stored);
  EXPECT_EQ(load.archive()->ReadString(), text);
}

TEST(ArchiveString, LengthWithTopBitSetIsEmptyAndReadsNothingMore) {
  // As signed numbers these lengths are negative, which counts as an empty string and not as
  // damage. The trailing 0x41 shows whether anything beyond the four length bytes was read.
  for (Bytes bytes : {Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x41}, Bytes{0x00, 0x00, 0x00, 0x80, 0x41}}) {
    LoadFixture load(bytes);
    std::string text = "old";
    load.archive()->SerializeString("Name", &text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(load.stream().Tell(), 4u);
    EXPECT_FALSE(load.archive()->IsFailed());
  }
}

// ---- memory streams ----

TEST(ArchiveStream, SizeThenDataAndLoadingCopiesIntoTheObject) {
  TMemoryStream source;
  source.Write("hello", 5);
  // Stream contents are stored as they are, without the scrambling used for strings.
  EXPECT_EQ(Store([&](TArchive& a) { a.SerializeStream("Data", &source); }),
            (Bytes{0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'}));
  TMemoryStream empty;
  EXPECT_EQ(Store([&](TArchive& a) { a.SerializeStream("Data", &empty); }), (Bytes{0, 0, 0, 0}));

  // Two streams, the second of size zero, then a marker byte. Reading 0x2A at the end proves that
  // the empty stream took its four size bytes and no more.
  LoadFixture load({0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z', 0x00, 0x00, 0x00, 0x00, 0x2A});
  TMemoryStream target;
  load.archive()->SerializeStream("Data", &target);
  EXPECT_EQ(ContentsOf(target), (Bytes{'x', 'y', 'z'}));
  TMemoryStream target2;
  load.archive()->SerializeStream("Data", &target2);
  EXPECT_EQ(target2.GetSize(), 0u);
  EXPECT_EQ(load.archive()->ReadUInt8(), 0x2A);
}

// ---- sections ----

TEST(ArchiveSection, TagIsTheFirstTwoBytesOfTheName) {
  // The first character is the low byte: 'g' is 0x67 and 'C' is 0x43, giving 0x4367. For a
  // one-letter name the terminating NUL fills the high byte. Names that share their first two
  // characters share a tag and cannot be told apart.
  EXPECT_EQ(TArchive::SectionTag("gCore"), 0x4367);
  EXPECT_EQ(TArchive::SectionTag("X"), 0x0058);
  Bytes stored = Store([](TArchive& a) {
    // A section writes its tag when constructed and again when destroyed. Locals are destroyed in
    // reverse order, so x closes before core, and core's end tag comes last.
    TArchiveSection core(&a, "gCore");
    int32_t five = 5;
    a.SerializeCompactInt("Value", &five);
    {
      TArchiveSection thread(&a, "Thread");
      std::string name = "a";
      a.SerializeString("Name", &name);
    }
    TArchiveSection x(&a, "X");
    TArchiveSection none(&a, "");      // an empty name writes no tag
    TArchiveSection none2(&a, nullptr);
  });
  EXPECT_EQ(stored, (Bytes{0x67, 0x43, 0x05, 0x54, 0x68, 0x01, 0x00, 0x00, 0x00, 0x62, 0x54, 0x68,
                           0x58, 0x00, 0x58, 0x00, 0x67, 0x43}));
}

// A record that touches every field kind, serialised in one body for both directions.
struct Record {
  int32_t compact = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int16_t i16 = 0;
  int32_t asI16 = 0;
  uint8_t u8 = 0;
  int32_t asU8 = 0;
  float f = 0;
  bool flags[3] = {false, false, false};
  uint32_t colour = 0;
  std::string name;
  uint8_t raw[3] = {0, 0, 0};
  TMemoryStream data;
  std::vector<std::string> items;

  // Serves both directions, so storing and loading cannot drift apart in field order. Changing the
  // order or a field's kind here changes the stored form.
  void Serialize(TArchive& a) {
    TArchiveSection section(&a, "Record");
    a.SerializeCompactInt("Compact", &compact);
    a.SerializeInt32("I32", &i32);
    a.SerializeInt32("U32", &u32);
    a.SerializeInt16("I16", &i16);
    a.SerializeIntAsInt16("AsI16", &asI16);
    a.SerializeUInt8("U8", &u8);
    a.SerializeIntAsUInt8("AsU8", &asU8);
    a.SerializeFloat("F", &f);
    a.SerializeFlags("Flag", &flags[0], &flags[1], &flags[2]);
    a.SerializeColor("Color", &colour);
    a.SerializeString("Name", &name);
    a.SerializeBytes("Raw", raw, sizeof raw);
    a.SerializeStream("Data", &data);
    // When storing, this is the number to write; when loading, the value is overwritten by the
    // call below.
    int32_t count = static_cast<int32_t>(items.size());
    a.SerializeCompactInt("Count", &count);
    // Must come before the loop, which visits only existing elements and would otherwise load
    // nothing into an empty vector.
    if (a.IsLoading()) items.resize(static_cast<size_t>(count));
    for (std::string& item : items) {
      TArchiveSection element(&a, "Item");
      a.SerializeString("Text", &item);
    }
  }
};

TEST(ArchiveSection, RoundTripOfEveryKindInsideNestedSections) {
  Record out;
  // -127 exercises the five-byte form. The other values are chosen to survive storing: asI16 and
  // asU8 fit their signed narrow forms, and the colour is opaque already, as any loaded colour
  // will be.
  out.compact = -127;
  out.i32 = -123456789;
  out.u32 = 0xDEADBEEFu;
  out.i16 = -32768;
  out.asI16 = -1234;
  out.u8 = 200;
  out.asU8 = -100;
  out.f = 3.25f;
  out.flags[0] = true;
  out.flags[2] = true;
  out.colour = 0xFF102030u;
  out.name = "\x83\x65\x83\x58\x83\x67 test";  // テスト test
  out.raw[0] = 7, out.raw[1] = 0, out.raw[2] = 9;
  // The explicit length is needed because the data starts with a NUL byte.
  out.data.Write("\x00\x01\x02", 3);
  out.items = {"one", "", "three"};

  TMemoryStream stream;
  {
    TArchive store(&stream, true);
    out.Serialize(store);
  }
  // Storing leaves the position at the end, so loading without this would find no data.
  stream.Seek(0, SeekBegin);
  TArchive load(&stream, false);
  Record in;
  in.Serialize(load);
  EXPECT_FALSE(load.IsFailed());
  // Nothing is left over, so both directions agree on the total size as well as on the values.
  EXPECT_EQ(stream.Tell(), stream.GetSize());
  EXPECT_EQ(in.compact, out.compact);
  EXPECT_EQ(in.i32, out.i32);
  EXPECT_EQ(in.u32, out.u32);
  EXPECT_EQ(in.i16, out.i16);
  EXPECT_EQ(in.asI16, out.asI16);
  EXPECT_EQ(in.u8, out.u8);
  EXPECT_EQ(in.asU8, out.asU8);
  EXPECT_EQ(in.f, out.f);
  EXPECT_TRUE(in.flags[0]);
  EXPECT_FALSE(in.flags[1]);
  EXPECT_TRUE(in.flags[2]);
  EXPECT_EQ(in.colour, out.colour);
  EXPECT_EQ(in.name, out.name);
  EXPECT_EQ(Bytes(in.raw, in.raw + 3), Bytes(out.raw, out.raw + 3));
  EXPECT_EQ(ContentsOf(in.data), ContentsOf(out.data));
  EXPECT_EQ(in.items, out.items);
}

TEST(ArchiveSection, WrongTagThrowsOnceAtTheFirstTag) {
  // A "Dwarf" section where a "Thread" section is expected.
  LoadFixture load({0x44, 0x77, 0x05, 0x44, 0x77});
  ExpectDamage([&] {
    TArchiveSection outer(load.archive(), "Thread");
    ADD_FAILURE() << "the first tag did not throw";
  });
  EXPECT_TRUE(load.archive()->IsFailed());
  // Just the mismatching tag was consumed.
  EXPECT_EQ(load.stream().Tell(), 2u);
  // Afterwards no section checks anything, neither at its start nor at its end.
  {
    // Neither section reads a tag now, which the unchanged position below confirms; \"other\"
    // would not have matched the bytes either.
    TArchiveSection again(load.archive(), "Thread");
    TArchiveSection other(load.archive(), "gCore");
  }
  EXPECT_EQ(load.stream().Tell(), 2u);
}

TEST(ArchiveSection, InnerMismatchPropagatesThroughOuterScopesOnce) {
  // "gCore" opens correctly, "Thread" meets "Dwarf"'s tag.
  LoadFixture load({0x67, 0x43, 0x44, 0x77, 0x00, 0x00, 0x67, 0x43});
  // The outer scope is left by the error: it reads no end tag and throws nothing more (a second
  // throw while the first propagates would end the program).
  ExpectDamage([&] {
    // Fully constructed, so its destructor runs while the inner error propagates. The inner
    // section's constructor throws, so that object has no destructor call.
    TArchiveSection outer(load.archive(), "gCore");
    TArchiveSection inner(load.archive(), "Thread");
    ADD_FAILURE() << "inner tag did not throw";
  });
  EXPECT_TRUE(load.archive()->IsFailed());
  // Two start tags of two bytes each. The outer end tag is present and would match, yet it stays
  // unread.
  EXPECT_EQ(load.stream().Tell(), 4u);
}

TEST(ArchiveSection, WrongEndTagThrowsFromTheEndOfTheScope) {
  // The body was stored with one more field than the loader reads.
  Bytes stored = Store([](TArchive& a) {
    TArchiveSection section(&a, "Actor");
    int32_t v = 1;
    a.SerializeCompactInt("A", &v);
    a.SerializeCompactInt("B", &v);
  });
  LoadFixture load(stored);
  ExpectDamage([&] {
    // The stored bytes are 41 63 01 01 41 63. After reading one field, the closing brace takes 01
    // 41 as the end tag and throws. A destructor that throws like this must be declared
    // noexcept(false), or the program would terminate.
    TArchiveSection section(load.archive(), "Actor");
    int32_t v = 0;
    load.archive()->SerializeCompactInt("A", &v);
  });
  EXPECT_TRUE(load.archive()->IsFailed());
}

TEST(ArchiveSection, DataCutShortFailsAtTheNextTag) {
  Bytes stored = Store([](TArchive& a) {
    TArchiveSection section(&a, "gMemory");
    std::string s = "text";
    a.SerializeString("S", &s);
  });
  stored.resize(stored.size() - 1);  // the end tag loses a byte
  LoadFixture load(stored);
  ExpectDamage([&] {
    TArchiveSection section(load.archive(), "gMemory");
    std::string s;
    load.archive()->SerializeString("S", &s);
    // The string itself is whole, so it loads correctly; the error comes only at the closing
    // brace, where one byte of the tag is left.
    EXPECT_EQ(s, "text");
  });
}

TEST(ArchiveSection, OtherErrorLeavingASectionIsNotReplaced) {
  // An error of the loader's own leaves the section scope without a tag check at its end.
  LoadFixture load({0x44, 0x77, 0x01, 0xFF, 0xFF});
  try {
    // The start tag matches 44 77, but the bytes after it do not, so an end check during unwinding
    // would have been a second failure.
    TArchiveSection section(load.archive(), "Dwarf");
    ThrowError(ErrVariableAccess);
  } catch (const TError& e) {
    EXPECT_EQ(e.GetCode(), ErrVariableAccess);
  }
  // The archive found no mismatch itself, so an error thrown by its user does not mark it as
  // failed.
  EXPECT_FALSE(load.archive()->IsFailed());
}

// ---- damaged lengths ----

TEST(ArchiveDamage, LengthsBeyondTheBytesLeftFailLikeAWrongTag) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool isStream;
  };
  // The same four bytes mean different things by kind: FF FF FF FF is an empty string, but for a
  // stream it is an unsigned size far beyond the data. The largest positive string length is
  // likewise refused.
  const Case cases[] = {
      {"string one byte short", {0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63}, false},
      {"string near 2 GiB", {0xFF, 0xFF, 0xFF, 0x7F, 0x61}, false},
      {"stream one byte short", {0x02, 0x00, 0x00, 0x00, 0x61}, true},
      {"stream of 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 0x61, 0x62}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFixture load(c.bytes);
    std::string text = "old";
    TMemoryStream target;
    ExpectDamage([&] {
      if (c.isStream) {
        load.archive()->SerializeStream("Data", &target);
      } else {
        load.archive()->SerializeString("Name", &text);
      }
    });
    EXPECT_TRUE(load.archive()->IsFailed());
    // The throw comes before the target is touched, so the old text stays.
    EXPECT_EQ(text, "old");
    EXPECT_EQ(target.GetSize(), 0u);
    // Zero capacity shows that the length was checked before any buffer was allocated for it.
    EXPECT_EQ(target.GetCapacity(), 0u);
  }
}

TEST(ArchiveDamage, LengthExactlyTheBytesLeftIsWhole) {
  // The limit is inclusive: a length of 2 with two bytes left is valid. Unscrambling gives
  // 0x63-0-2 = 'a' and 0x65-1-2 = 'b'.
  LoadFixture load({0x02, 0x00, 0x00, 0x00, 0x63, 0x65});
  EXPECT_EQ(load.archive()->ReadString(), "ab");
  EXPECT_FALSE(load.archive()->IsFailed());
}

TEST(ArchiveDamage, AfterFailureDamagedLengthsLoadEmptyWithoutASecondError) {
  // A tag that does not match, then two lengths of 16 with far fewer bytes behind them.
  LoadFixture load({0x44, 0x77, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x61});
  ExpectDamage([&] { load.archive()->CheckTag("Thread"); });
  std::string text = "old";
  load.archive()->SerializeString("Name", &text);
  // Emptied, unlike at the first error, where the throw leaves the target as it was.
  EXPECT_EQ(text, "");
  TMemoryStream target;
  load.archive()->SerializeStream("Data", &target);
  EXPECT_EQ(target.GetSize(), 0u);
}

TEST(ArchiveDamage, RequireBytesGuardsCountsOfOtherLoaders) {
  LoadFixture load({1, 2, 3, 4});
  EXPECT_EQ(load.archive()->BytesLeft(), 4u);
  EXPECT_TRUE(load.archive()->RequireBytes(4));
  // A loader passes count times element size before allocating. The 64-bit operand keeps that
  // product from overflowing.
  ExpectDamage([&] { load.archive()->RequireBytes(uint64_t{0x7FFFFFFF} * 4); });
  // Once the archive has failed, the answer is a plain false instead of another throw, so callers
  // must test the result.
  EXPECT_FALSE(load.archive()->RequireBytes(5));

  TMemoryStream stream;
  TArchive store(&stream, true);
  // The limit concerns loading only; a storing archive over an empty stream accepts any such
  // request.
  EXPECT_TRUE(store.RequireBytes(1000));
}

// ---- ownership and re-targeting ----

class CountedStream : public TMemoryStream {
 public:
  explicit CountedStream(int* deleted) : deleted_(deleted) {}
  ~CountedStream() override { ++*deleted_; }

 private:
  // Not owned; the counter has to outlive the stream, since the destructor writes to it.
  int* deleted_;
};

TEST(ArchiveLifecycle, OwnedStreamIsDeletedByCloseAndDestructorOnly) {
  int deleted = 0;
  {
    // The third argument hands the stream to the archive, which deletes it at the end of this
    // scope.
    TArchive archive(new CountedStream(&deleted), true, true);
    EXPECT_TRUE(archive.IsStoring());
    EXPECT_FALSE(archive.IsLoading());
  }
  EXPECT_EQ(deleted, 1);

  TArchive closing(new CountedStream(&deleted), false, true);
  EXPECT_TRUE(closing.IsLoading());
  // Deletes the owned stream at once and forgets it, so the archive's own destructor later has
  // nothing left to delete.
  closing.Close();
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(closing.GetStream(), nullptr);

  CountedStream* kept = new CountedStream(&deleted);
  {
    TArchive detaching(kept, true, true);
    // Returns ownership to the caller: the archive's destructor leaves the count at 2, and the
    // test must delete the stream itself.
    EXPECT_EQ(detaching.Detach(), kept);
    EXPECT_EQ(detaching.GetStream(), nullptr);
  }
  EXPECT_EQ(deleted, 2);
  delete kept;
  EXPECT_EQ(deleted, 3);

  CountedStream unowned(&deleted);
  { TArchive archive(&unowned, true, false); }
  EXPECT_EQ(deleted, 3);  // the unowned stream is left alone
}

TEST(ArchiveLifecycle, ResetRetargetsAndClearsTheFailure) {
  Bytes bad = {0x00, 0x00};
  TMemoryStream badStream(bad.data(), 2, 0);
  TArchive archive(&badStream, false);
  // The bytes 00 00 are not the tag 67 43, which puts the archive into the failed state that Reset
  // has to clear.
  ExpectDamage([&] { archive.CheckTag("gCore"); });
  EXPECT_TRUE(archive.IsFailed());

  TMemoryStream out;
  // Switches stream and direction together, from loading the bad stream to storing into this one.
  archive.Reset(&out, true);
  EXPECT_FALSE(archive.IsFailed());
  EXPECT_TRUE(archive.IsStoring());
  { TArchiveSection section(&archive, "gCore"); }
  // An empty section is its tag twice, start and end, so tags are written normally again after the
  // failure.
  EXPECT_EQ(ContentsOf(out), (Bytes{0x67, 0x43, 0x67, 0x43}));
}

}  // namespace
