/*
 * Exercises device-independent bitmaps from creation to drawing: layout, pixel access, attaching
 * foreign memory blocks, saving, conversion to ARGB, and palettes. Input is mostly built byte by
 * byte with the small helpers at the top, then wrapped in memory blocks and handed to a TDib, so
 * the expected values can be worked out by hand. Two byte orders meet throughout: a COLORREF has
 * red in its low byte, while stored pixels and table entries begin with blue. Refusal tests also
 * check what is left behind: an emptied DIB, unlocked blocks, an untouched image or the old file.
 */
#include "graphics/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_stream.h"
#include "base/stream.h"
#include "graphics/argb_image.h"
#include "graphics/transparency.h"
#include "support/temp_disk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first. Bits above the low 16 are dropped by the casts, which Append32 relies on when it
// passes its whole value.
void Append16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Append32(Bytes& b, uint32_t v) {
  Append16(b, v);
  Append16(b, v >> 16);
}

// A 40-byte BITMAPINFOHEADER as it lies in a file.
Bytes InfoHeader(int32_t w, int32_t h, uint16_t depth, uint32_t compression = BI_RGB,
                 uint32_t colorsUsed = 0, uint32_t size = 40) {
  Bytes b;
  // Only the stated size changes with this argument; 40 bytes are appended whatever it says. A
  // caller that states 108 has to lengthen the block itself.
  Append32(b, size);
  Append32(b, static_cast<uint32_t>(w));
  Append32(b, static_cast<uint32_t>(h));
  Append16(b, 1);
  Append16(b, depth);
  Append32(b, compression);
  Append32(b, 0);  // biSizeImage
  Append32(b, 0);
  Append32(b, 0);
  Append32(b, colorsUsed);
  Append32(b, 0);
  return b;
}

// The order is that of an RGBQUAD: blue, green, red, and a reserved byte of 0.
void AppendColor(Bytes& b, uint8_t blue, uint8_t green, uint8_t red) {
  b.insert(b.end(), {blue, green, red, 0});
}

// The block is handed back unlocked, so a lock count seen later comes from the DIB alone. An empty
// vector may have a null data pointer, hence the test before the copy.
HLOCAL Block(const Bytes& bytes) {
  HLOCAL block = LocalAlloc(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(LocalLock(block), bytes.data(), bytes.size());
  LocalUnlock(block);
  return block;
}

// Attaches copies of the two blocks; a refused pair is freed here.
bool AttachBytes(TDib& dib, const Bytes& header, const Bytes& bits) {
  // The DIB takes over these handles when Attach succeeds, so they must not be freed here in that
  // case.
  HLOCAL h = Block(header);
  HLOCAL b = Block(bits);
  if (dib.Attach(h, b)) return true;
  LocalFree(h);
  LocalFree(b);
  return false;
}

// Gives one stored row including its padding, with y counted from the top of the picture. Stride
// is negative for a bottom-up DIB, so its absolute value is the length.
Bytes RowBytes(const TDib& dib, int32_t y) {
  const uint8_t* row = dib.RowAddress(y);
  return Bytes(row, row + (dib.Stride < 0 ? -dib.Stride : dib.Stride));
}

// Reads from the start of the buffer up to the stream's size, so the position left by the last
// write does not matter.
Bytes Contents(TMemoryStream& s) {
  return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetSize());
}

// ---------------------------------------------------------------------------------------------

TEST(DibCreate, LayoutForEveryDepth) {
  struct Case {
    int32_t w, h, depth;
    int32_t headerSize, stride;
    uint32_t colors, compression;
  };
  // Rows are padded to four bytes: 17 pixels of 2 bits are 34 bits, so 5 bytes, so 8. The header
  // is 40 bytes plus four per colour, 40 + 256 * 4 = 1064 at 8 bits; 16 and 32 bits add three
  // masks for 52, and 24 bits adds four bytes for 44.
  const Case cases[] = {
      {96, 72, 24, 44, 288, 0, BI_RGB},  {10, 10, 8, 1064, 12, 256, BI_RGB},
      {5, 3, 1, 48, 4, 2, BI_RGB},       {17, 2, 2, 56, 8, 4, BI_RGB},
      {3, 3, 4, 104, 4, 16, BI_RGB},     {3, 2, 16, 52, 8, 0, BI_BITFIELDS},
      {3, 2, 32, 52, 12, 0, BI_BITFIELDS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    TDib dib;
    ASSERT_TRUE(dib.Create(c.w, c.h, c.depth));
    EXPECT_EQ(dib.HeaderSize, c.headerSize);
    EXPECT_EQ(dib.Stride, c.stride);  // top-down: positive
    EXPECT_EQ(dib.InfoHeader->biSize, 40u);
    EXPECT_EQ(dib.InfoHeader->biHeight, -c.h);
    EXPECT_EQ(dib.InfoHeader->biSizeImage, static_cast<uint32_t>(c.stride * c.h));
    EXPECT_EQ(dib.InfoHeader->biClrUsed, c.colors);
    EXPECT_EQ(dib.InfoHeader->biCompression, c.compression);
    EXPECT_EQ(dib.ColorCount(), c.colors);
    EXPECT_EQ(dib.ColorTable != nullptr, c.colors != 0);
    EXPECT_EQ(dib.Width(), c.w);
    EXPECT_EQ(dib.Height(), c.h);
    EXPECT_EQ(dib.FirstRow(), dib.Bits);
    // New pixels are 0, padding included.
    for (int32_t y = 0; y < c.h; ++y) EXPECT_EQ(RowBytes(dib, y), Bytes(size_t(c.stride), 0));
  }
  TDib dib16;
  ASSERT_TRUE(dib16.Create(1, 1, 16));
  // The three masks follow the 40-byte header, low byte first: 0x7C00 for red, 0x03E0 for green,
  // 0x001F for blue, which is the 5-5-5 layout.
  EXPECT_EQ(Bytes(dib16.Header + 40, dib16.Header + 52),
            (Bytes{0x00, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0}));
  TDib dib32;
  ASSERT_TRUE(dib32.Create(1, 1, 32));
  // Here the masks are 0xFF0000, 0xFF00 and 0xFF, so blue is the first byte of a pixel in memory.
  EXPECT_EQ(Bytes(dib32.Header + 40, dib32.Header + 52),
            (Bytes{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}));
}

TEST(DibCreate, RefusesBadSizesAndDepths) {
  struct Case {
    int32_t w, h, depth;
  };
  // The last two sizes overflow. INT32_MAX pixels of 32 bits do not fit a 32-bit row size, and
  // 2^14 pixels of 4 bytes times 2^16 rows is exactly 2^32 bytes, which would wrap to 0.
  const Case cases[] = {{-1, 1, 24}, {1, -1, 24}, {1, 1, 3},        {1, 1, 0},
                        {1, 1, 64},  {INT32_MAX, 1, 32}, {1 << 14, 1 << 16, 32}};
  for (const Case& c : cases) {
    TDib dib;
    EXPECT_FALSE(dib.Create(c.w, c.h, c.depth)) << c.w << "x" << c.h << "x" << c.depth;
    EXPECT_FALSE(dib.HasBits());
    EXPECT_EQ(dib.Header, nullptr);
  }
  // A failed Create empties a DIB that held a picture.
  TDib dib;
  ASSERT_TRUE(dib.Create(2, 2, 8));
  EXPECT_FALSE(dib.Create(2, 2, 5));
  EXPECT_FALSE(dib.HasBits());
}

// ---------------------------------------------------------------------------------------------

TEST(DibPixels, AccessorsForEveryDepth) {
  struct Write {
    int32_t x;
    uint32_t value;  // an index for the indexed depths, a COLORREF for the others
  };
  struct Case {
    int32_t depth;
    int32_t width;
    std::vector<Write> writes;
    Bytes row;  // the first row's bytes afterwards
    std::vector<COLORREF> rgb;  // GetPixelRgb of the written pixels
  };
  // The indexed DIBs get the colour table entry i = (B 10 + i, G 20 + i, R 30 + i).
  auto entry = [](uint32_t i) { return (30 + i) | (20 + i) << 8 | (10 + i) << 16; };
  // Pixels are packed from the high bits down. At 1 bit, x 9 is the second bit of the second byte,
  // 0x40; at 2 bits, x 1 with value 3 gives 0x30; at 4 bits, x 3 is the low nibble of the second
  // byte. From 24 bits up, 0x332211 is stored as 33 22 11, blue first, and at 32 bits the top byte
  // is kept as the fourth.
  const Case cases[] = {
      {1, 10, {{1, 1}, {9, 1}}, {0x40, 0x40, 0, 0}, {entry(1), entry(1)}},
      {2, 7, {{1, 3}, {4, 2}}, {0x30, 0x80, 0, 0}, {entry(3), entry(2)}},
      {4, 5, {{0, 0xA}, {3, 0x5}}, {0xA0, 0x05, 0, 0}, {entry(10), entry(5)}},
      {8, 3, {{2, 0x7B}}, {0, 0, 0x7B, 0}, {entry(0x7B)}},
      // 5-5-5: 0x00FFFFFF stores 0x7FFF; red 255, blue 128 stores 31 and 15, which read back
      // as 255 and 123.
      {16, 2, {{0, 0x008000FF}, {1, 0x00FFFFFF}}, {0x0F, 0x7C, 0xFF, 0x7F},
       {0x007B00FF, 0x00FFFFFF}},
      {24, 2, {{1, 0x00332211}}, {0, 0, 0, 0x33, 0x22, 0x11, 0, 0}, {0x00332211}},
      {32, 2, {{0, 0x44332211}}, {0x33, 0x22, 0x11, 0x44, 0, 0, 0, 0}, {0x44332211}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    TDib dib;
    ASSERT_TRUE(dib.Create(c.width, 2, c.depth));
    const bool indexed = c.depth <= 8;
    if (indexed) {
      std::vector<RGBQUAD> table(dib.ColorCount());
      for (uint32_t i = 0; i < table.size(); ++i) {
        table[i] = RGBQUAD{uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), 0};
      }
      // The end of 256 is cut to the depth's own colour count. The array has just that many
      // entries, 2 at 1 bit, so it would be read past its end otherwise.
      ASSERT_TRUE(dib.SetColorTable(0, 256, table.data()));
    }
    for (const Write& w : c.writes) {
      if (indexed) {
        dib.SetPixelIndex(w.x, 0, static_cast<uint8_t>(w.value));
      } else {
        dib.SetPixelRgb(w.x, 0, w.value);
      }
    }
    EXPECT_EQ(RowBytes(dib, 0), c.row);
    // The second row must stay 0, which shows that a write does not spill out of its row.
    EXPECT_EQ(RowBytes(dib, 1), Bytes(c.row.size(), 0));
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const int32_t x = c.writes[i].x;
      EXPECT_EQ(dib.GetPixelRgb(x, 0), c.rgb[i]);
      // Depths without a colour table have no index to give, so the answer is 0 there.
      EXPECT_EQ(dib.GetPixelIndex(x, 0), indexed ? c.writes[i].value : 0u);
    }
    // Outside the picture: reads give 0, writes change nothing.
    EXPECT_EQ(dib.GetPixelRgb(-1, 0), 0u);
    // The limit is the width and not the stored row: 10 pixels of 1 bit lie in 32 bits, so x 10
    // still has memory behind it but is outside the picture.
    EXPECT_EQ(dib.GetPixelRgb(c.width, 0), 0u);
    EXPECT_EQ(dib.GetPixelRgb(0, 2), 0u);
    EXPECT_EQ(dib.GetPixelIndex(0, -1), 0u);
    dib.SetPixelRgb(c.width, 1, 0x00FFFFFF);
    dib.SetPixelIndex(0, 2, 1);
    dib.SetPixelIndex(-1, 1, 1);
    EXPECT_EQ(RowBytes(dib, 1), Bytes(c.row.size(), 0));
    if (indexed) {
      // Writing a colour stores the index of its table entry.
      dib.SetPixelRgb(0, 1, entry(1));
      EXPECT_EQ(dib.GetPixelIndex(0, 1), 1u);
    }
  }
  TDib empty;
  EXPECT_EQ(empty.GetPixelRgb(0, 0), 0u);
  empty.SetPixelRgb(0, 0, 1);  // nothing to write to
}

TEST(DibPixels, BottomUpRowsAreCountedFromTheTop) {
  // 2 x 3, 8 bits, bottom-up: the block's first row is the picture's bottom row.
  Bytes header = InfoHeader(2, 3, 8, BI_RGB, 2);
  AppendColor(header, 1, 2, 3);
  AppendColor(header, 4, 5, 6);
  // Each row has two pixels and two padding bytes. The padding is 9, so a read that strayed into
  // it would stand out.
  const Bytes bits = {0, 1, 9, 9, 1, 1, 9, 9, 1, 0, 9, 9};  // rows bottom, middle, top
  TDib dib;
  ASSERT_TRUE(AttachBytes(dib, header, bits));
  EXPECT_EQ(dib.Stride, -4);
  // The top row lies last in the block, (3 - 1) * 4 = 8 bytes in, and the stride of -4 steps back
  // from there to the bottom row at offset 0.
  EXPECT_EQ(dib.FirstRow(), dib.Bits + 8);
  EXPECT_EQ(dib.PixelAddress(1, 2), dib.Bits + 1);
  EXPECT_EQ(dib.GetPixelIndex(0, 0), 1u);  // top-left
  EXPECT_EQ(dib.GetPixelIndex(1, 0), 0u);
  EXPECT_EQ(dib.GetPixelIndex(0, 2), 0u);  // bottom-left
  // Index 1 is the entry with blue 4, green 5, red 6; as a COLORREF blue moves to the third byte.
  EXPECT_EQ(dib.GetPixelRgb(0, 0), 0x00040506u);
  EXPECT_EQ(dib.GetPixelRgb(1, 0), 0x00010203u);
}

TEST(DibPixels, NearestEntryWeightsGreenRedBlueAndTakesTheFirstTie) {
  TDib dib;
  ASSERT_TRUE(dib.Create(1, 1, 8));
  // White everywhere else keeps the other entries far from black, so entries 1 to 3 alone compete.
  // The distance is a weighted sum of absolute differences: 5 for green, 2 for red, 1 for blue.
  std::vector<RGBQUAD> table(256, RGBQUAD{255, 255, 255, 0});
  table[1] = RGBQUAD{0, 3, 0, 0};   // 5 * 3 = 15 from black
  table[2] = RGBQUAD{14, 0, 0, 0};  // 14
  table[3] = RGBQUAD{0, 0, 7, 0};   // 2 * 7 = 14, a tie with entry 2
  ASSERT_TRUE(dib.SetColorTable(0, 256, table.data()));
  dib.SetPixelRgb(0, 0, 0x00000000);
  EXPECT_EQ(dib.GetPixelIndex(0, 0), 2u);
  dib.SetPixelRgb(0, 0, 0x00000007);  // exactly entry 3
  EXPECT_EQ(dib.GetPixelIndex(0, 0), 3u);
  dib.SetPixelRgb(0, 0, 0x00FFFFFF);  // entry 0 and entries 4.. are equal: the first wins
  EXPECT_EQ(dib.GetPixelIndex(0, 0), 0u);
}

// ---------------------------------------------------------------------------------------------

TEST(DibAttach, ChecksEveryHeaderFieldAgainstTheBlocks) {
  // Writes a 32-bit field, low byte first, at a byte offset. The vector is taken by value, so the
  // shared header it starts from is not changed.
  auto with = [](Bytes b, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[offset + size_t(i)] = uint8_t(value >> (8 * i));
    return b;
  };
  auto withTable = [](Bytes b, int entries) {
    for (int i = 0; i < entries; ++i) AppendColor(b, 1, 2, 3);
    return b;
  };
  // Red, green and blue masks in the order in which they follow a 40-byte header.
  auto withMasks = [](Bytes b) {
    Append32(b, 0xFF0000);
    Append32(b, 0xFF00);
    Append32(b, 0xFF);
    return b;
  };
  struct Case {
    const char* what;
    Bytes header;
    size_t bitsSize;
  };
  const Bytes rgb4x4 = InfoHeader(4, 4, 24);  // rows of 12 bytes, 48 in all
  // The overflow cases are sized so that 32-bit arithmetic would let them pass. A colour count of
  // 0xFFFFFFFF times 4 plus 40 wraps to 36, which fits the 44-byte block, and 2^14 * 4 * 2^16
  // wraps to 0 bytes of pixels. INT32_MIN has no positive counterpart in 32 bits. A colour count
  // of 0 stands for the full table, so a 4-bit header needs 16 entries and 15 are too few. Four
  // pixels of 24 bits need 12 bytes a row, so 47 bytes miss four rows by one.
  const Case refused[] = {
      {"info block shorter than a header", Bytes(rgb4x4.begin(), rgb4x4.begin() + 39), 48},
      {"core header size", with(rgb4x4, 0, 12), 48},
      {"header size beyond the block", with(rgb4x4, 0, 44), 48},
      {"bits shorter than the rows", rgb4x4, 47},
      {"run-length compression", withTable(InfoHeader(4, 4, 8, 1), 256), 64},
      {"uncompressed 32 bits", InfoHeader(4, 4, 32), 64},
      {"uncompressed 16 bits", InfoHeader(4, 4, 16), 32},
      {"bit fields at 24 bits", withMasks(InfoHeader(4, 4, 24, BI_BITFIELDS)), 48},
      {"bit fields without room for the masks", InfoHeader(4, 4, 32, BI_BITFIELDS), 64},
      {"depth 3", InfoHeader(4, 4, 3), 64},
      {"depth 0", InfoHeader(4, 4, 0), 64},
      {"more colours than 8 bits index", withTable(InfoHeader(4, 4, 8, BI_RGB, 300), 300), 64},
      {"more colours than 1 bit indexes", withTable(InfoHeader(4, 4, 1, BI_RGB, 3), 3), 64},
      {"table beyond the block", withTable(InfoHeader(4, 4, 8, BI_RGB, 16), 8), 64},
      {"default table beyond the block", withTable(InfoHeader(4, 4, 4), 15), 64},
      {"colour count that overflows", withTable(InfoHeader(4, 4, 24, BI_RGB, 0xFFFFFFFF), 1), 48},
      {"negative width", InfoHeader(-4, 4, 24), 48},
      {"height without an absolute value", InfoHeader(4, INT32_MIN, 24), 48},
      {"row size beyond 32 bits", withMasks(InfoHeader(INT32_MAX, 1, 32, BI_BITFIELDS)), 64},
      {"picture size beyond 32 bits",
       withMasks(InfoHeader(1 << 14, 1 << 16, 32, BI_BITFIELDS)), 64},
      // Found by fuzzing: a width of 0 passed with any height (loops then walked up to 2^31
      // empty rows), and no pixels meant a null bits pointer handed to memcpy.
      {"width 0 with a huge height", InfoHeader(0, INT32_MAX, 24), 0},
      {"width 0", InfoHeader(0, 4, 24), 48},
      {"height 0", InfoHeader(4, 0, 24), 48},
      {"no pixels at all", InfoHeader(0, 0, 24), 0},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    TDib dib;
    HLOCAL h = Block(c.header);
    HLOCAL b = Block(Bytes(c.bitsSize, 0));
    // Attach is called directly and not through AttachBytes, which would free the blocks before
    // their lock counts could be looked at.
    EXPECT_FALSE(dib.Attach(h, b));
    EXPECT_FALSE(dib.HasBits());
    EXPECT_EQ(dib.HeaderHandle, nullptr);
    EXPECT_EQ(dib.Header, nullptr);
    // The blocks stay the caller's, unlocked.
    EXPECT_EQ(h->locks, 0u);
    EXPECT_EQ(b->locks, 0u);
    LocalFree(h);
    LocalFree(b);
  }

  TDib dib;
  HLOCAL b = Block(Bytes(48, 0));
  // Either handle being null is enough for a refusal. The block stays with the caller both times,
  // so it is freed once, after the second call.
  EXPECT_FALSE(dib.Attach(nullptr, b));
  EXPECT_FALSE(dib.Attach(b, nullptr));
  LocalFree(b);

  // These mark the limits from the other side. Spare bytes after the rows are allowed, a table may
  // have fewer entries than the depth can index, and a 108-byte header already has room for the
  // masks, so no 12 bytes are needed after it.
  const Case accepted[] = {
      {"24 bits, top-down", InfoHeader(4, -4, 24), 48},
      {"bits larger than the rows", rgb4x4, 100},
      {"larger header with the masks inside", InfoHeader(4, 4, 32, BI_BITFIELDS, 0, 108), 64},
      {"short colour table", withTable(InfoHeader(4, 4, 8, BI_RGB, 2), 2), 16},
      {"2 bits with the default table", withTable(InfoHeader(4, 4, 2), 4), 16},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.what);
    Bytes header = c.header;
    // The first byte is the low byte of the stated header size, which is enough since the sizes
    // used are 40 and 108. The 108-byte case is filled up with zeros, so its masks are 0 and it is
    // still accepted.
    if (header.size() < header[0]) header.resize(header[0], 0);
    TDib ok;
    ASSERT_TRUE(AttachBytes(ok, header, Bytes(c.bitsSize, 0)));
    EXPECT_TRUE(ok.HasBits());
    EXPECT_NE(ok.HeaderHandle, nullptr);
    // The header block stays locked once while the DIB holds it, as the DIB keeps a direct pointer
    // into it.
    EXPECT_EQ(ok.HeaderHandle->locks, 1u);
  }
}

// A pixel may hold an index that the table has no entry for. Reading its colour gives 0, while
// reading the index gives the stored value unchanged.
TEST(DibAttach, ColoursBeyondAShortTableReadAsZero) {
  Bytes header = InfoHeader(4, 1, 8, BI_RGB, 2);
  AppendColor(header, 1, 2, 3);
  AppendColor(header, 4, 5, 6);
  TDib dib;
  ASSERT_TRUE(AttachBytes(dib, header, {1, 5, 255, 0}));
  EXPECT_EQ(dib.ColorCount(), 2u);
  EXPECT_EQ(dib.GetPixelRgb(0, 0), 0x00040506u);
  EXPECT_EQ(dib.GetPixelRgb(1, 0), 0u);
  EXPECT_EQ(dib.GetPixelRgb(2, 0), 0u);
  EXPECT_EQ(dib.GetPixelIndex(2, 0), 255u);
  // The nearest colour is searched among the entries that exist only.
  dib.SetPixelRgb(3, 0, 0x00FFFFFF);
  // Of the two entries, (4, 5, 6) is nearer to white than (1, 2, 3). The pixel held 0 before, so
  // the 1 comes from the search.
  EXPECT_EQ(dib.GetPixelIndex(3, 0), 1u);
}

TEST(DibLoadResource, SplitsTheResourceIntoInfoAndBits) {
  // 3 x 2, 4 bits, bottom-up, no colour count: 16 table entries, then two rows of 4 bytes.
  static Bytes resource = [] {
    Bytes b = InfoHeader(3, 2, 4);
    for (int i = 0; i < 16; ++i) AppendColor(b, uint8_t(i), uint8_t(2 * i), uint8_t(3 * i));
    // Two pixels to a byte, high nibble first: the bottom row is 1, 2, 3 and the top row 4, 5, 6.
    // Each row is padded to four bytes.
    b.insert(b.end(), {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0});
    return b;
  }();
  // Header and table need 40 + 64 = 104 bytes, so a cut at 100 ends inside the last table entry.
  static const Bytes truncated(resource.begin(), resource.begin() + 100);  // table cut
  RegisterResource("DIBTEST", TDib::kBitmapResourceType, resource.data(),
                   static_cast<uint32_t>(resource.size()));
  RegisterResource("DIBCUT", TDib::kBitmapResourceType, truncated.data(),
                   static_cast<uint32_t>(truncated.size()));
  TDib dib;
  // A resource is one run of bytes, so loading has to work out where the table ends before it can
  // copy the two parts into blocks of their own.
  ASSERT_TRUE(dib.LoadResource(nullptr, "DIBTEST"));
  EXPECT_EQ(dib.HeaderSize, 40 + 64);
  EXPECT_EQ(LocalSize(dib.BitsHandle), 8u);
  EXPECT_EQ(dib.GetPixelIndex(0, 0), 4u);  // the top row is the second in the data
  EXPECT_EQ(dib.GetPixelIndex(2, 0), 6u);
  EXPECT_EQ(dib.GetPixelIndex(1, 1), 2u);
  // Entry 4 has blue 4, green 8 and red 12; red goes into the low byte of the COLORREF.
  EXPECT_EQ(dib.GetPixelRgb(0, 0), 12u | 8u << 8 | 4u << 16);
  EXPECT_FALSE(dib.LoadResource(nullptr, "DIBCUT"));
  // The failed load also drops the picture that the first load had put here.
  EXPECT_FALSE(dib.HasBits());
  EXPECT_FALSE(dib.LoadResource(nullptr, "NO SUCH BITMAP"));
}

TEST(DibCreateFromBits, CopiesRowsTopDown) {
  BITMAPINFOHEADER info{};
  info.biSize = 40;
  info.biWidth = 2;
  info.biHeight = 2;  // bottom-up source
  info.biBitCount = 24;
  // Two rows of 6 colour bytes and 2 padding bytes, 16 bytes in all.
  const Bytes bits = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  TDib dib;
  ASSERT_TRUE(dib.CreateFromBits(info, bits.data(), 16));
  EXPECT_TRUE(dib.IsTopDown());
  // In a bottom-up source the second stored row is the top one. The copy is stored top-down, so it
  // comes first here.
  EXPECT_EQ(RowBytes(dib, 0), (Bytes{7, 8, 9, 10, 11, 12, 0, 0}));
  EXPECT_EQ(RowBytes(dib, 1), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));

  info.biHeight = -2;  // top-down source keeps its order
  ASSERT_TRUE(dib.CreateFromBits(info, bits.data(), 16));
  EXPECT_EQ(RowBytes(dib, 0), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));

  // One byte less than two rows of 8 is refused before anything is kept, and the earlier picture
  // is gone as well.
  EXPECT_FALSE(dib.CreateFromBits(info, bits.data(), 15));  // short of the rows
  EXPECT_FALSE(dib.HasBits());
  EXPECT_FALSE(dib.CreateFromBits(info, nullptr, 16));
  info.biBitCount = 32;  // 32 bits need bit fields
  EXPECT_FALSE(dib.CreateFromBits(info, bits.data(), 16));
  info.biCompression = BI_BITFIELDS;
  info.biWidth = 1;
  // The height is still -2, so 1 x 2 pixels of 4 bytes need 8 bytes. No masks are passed in; the
  // bytes are taken as blue, green, red and a top byte.
  ASSERT_TRUE(dib.CreateFromBits(info, bits.data(), 8));
  // Bytes 1, 2, 3, 4 are blue 1, green 2, red 3 and top byte 4.
  EXPECT_EQ(dib.GetPixelRgb(0, 0), 0x04010203u);
  EXPECT_EQ(dib.GetPixelRgb(0, 1), 0x00050600u);
}

// ---------------------------------------------------------------------------------------------

TEST(DibSaveBmp, ThumbnailIsBottomUpWithPixelsAt58) {
  TDib dib;
  ASSERT_TRUE(dib.Create(96, 72, 24));
  // Two opposite corners are marked, so a picture that was flipped the wrong way, or not at all,
  // shows up in the file.
  dib.SetPixelRgb(0, 71, 0x00030201);  // bottom-left
  dib.SetPixelRgb(95, 0, 0x00060504);  // top-right
  TMemoryStream out;
  ASSERT_TRUE(dib.SaveBmp(out));
  const Bytes file = Contents(out);
  // 14 bytes of file header, 44 of header block and 72 rows of 288 bytes: 58 + 20736 = 20794.
  ASSERT_EQ(file.size(), 20794u);
  const Bytes expectedHeader = {
      'B',  'M',  0x3A, 0x51, 0x00, 0x00,  // file size 20794
      0,    0,    0,    0,                 // reserved
      0x3A, 0x00, 0x00, 0x00,              // pixels at 58
      0x28, 0x00, 0x00, 0x00,              // biSize 40
      0x60, 0x00, 0x00, 0x00,              // width 96
      0x48, 0x00, 0x00, 0x00,              // height +72: bottom-up
      0x01, 0x00, 0x18, 0x00,              // planes 1, 24 bits
      0x00, 0x00, 0x00, 0x00,              // BI_RGB
      0x00, 0x51, 0x00, 0x00,              // biSizeImage 20736
      0,    0,    0,    0,    0, 0, 0, 0,  // resolutions
      0,    0,    0,    0,    0, 0, 0, 0,  // colours used, important
      0,    0,    0,    0,                 // the four bytes after the 40-byte header
  };
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 58), expectedHeader);
  // The last row of the picture comes first.
  EXPECT_EQ(Bytes(file.begin() + 58, file.begin() + 61), (Bytes{0x03, 0x02, 0x01}));
  // 71 rows lie before the top row in the file, and its last pixel, x 95, starts 95 * 3 = 285
  // bytes into it.
  const size_t topRow = 58 + 71 * 288;
  EXPECT_EQ(Bytes(file.begin() + long(topRow) + 285, file.begin() + long(topRow) + 288),
            (Bytes{0x06, 0x05, 0x04}));
  // The DIB itself stays top-down.
  EXPECT_EQ(dib.InfoHeader->biHeight, -72);
}

TEST(DibSaveBmp, IndexedAndBottomUpDibs) {
  TDib indexed;
  ASSERT_TRUE(indexed.Create(10, 10, 8));
  indexed.SetPixelIndex(0, 9, 7);
  TMemoryStream out;
  ASSERT_TRUE(indexed.SaveBmp(out));
  Bytes file = Contents(out);
  // 14 + 40 + 256 * 4 = 1078 bytes precede the pixels, and ten rows of 10 pixels padded to 12 make
  // 120.
  ASSERT_EQ(file.size(), 1078u + 120u);
  EXPECT_EQ(Bytes(file.begin() + 2, file.begin() + 14),
            (Bytes{0xAE, 0x04, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0}));  // 1198, offset 1078
  // Offset 22 is biHeight, 8 bytes into the info header after the 14-byte file header. It is
  // positive although the DIB in memory has -10.
  EXPECT_EQ(Bytes(file.begin() + 22, file.begin() + 26), (Bytes{10, 0, 0, 0}));
  // The marked pixel is in the bottom row, which the file puts first.
  EXPECT_EQ(file[1078], 7);

  // A bottom-up DIB is written as it is, header block and bits.
  Bytes header = InfoHeader(1, 2, 24);
  const Bytes bits = {1, 2, 3, 0, 4, 5, 6, 0};
  TDib bottomUp;
  ASSERT_TRUE(AttachBytes(bottomUp, header, bits));
  TMemoryStream out2;
  ASSERT_TRUE(bottomUp.SaveBmp(out2));
  file = Contents(out2);
  ASSERT_EQ(file.size(), 14u + 40u + 8u);
  // No four extra bytes appear here, because this header block was attached with 40 bytes; the
  // pixel offset follows the block's real size.
  EXPECT_EQ(Bytes(file.begin() + 14, file.begin() + 54), header);
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), bits);
}

TEST(DibSaveBmp, ShortWriteFails) {
  TDib dib;
  ASSERT_TRUE(dib.Create(8, 8, 24));
  uint8_t buffer[100];
  // The file would take 14 + 44 + 8 * 24 = 250 bytes, so the 100-byte buffer runs out among the
  // pixels and the short write has to be reported.
  TMemoryStream small(buffer, sizeof buffer, 0);
  EXPECT_FALSE(dib.SaveBmp(small));
  TDib empty;
  TMemoryStream out;
  EXPECT_FALSE(empty.SaveBmp(out));
}

TEST(DibSaveArgb, HeaderThenTopDownBgraRows) {
  // 2 x 1, 32 bits, pixel bytes 10, 20, 30, 40 and 50, 60, 70, 80.
  TDib colour;
  ASSERT_TRUE(colour.Create(2, 1, 32));
  const uint8_t pixels[] = {10, 20, 30, 40, 50, 60, 70, 80};
  // Two pixels of 4 bytes fill the row without padding, so the bytes can be copied in one piece.
  std::memcpy(colour.Bits, pixels, sizeof pixels);
  TMemoryStream out;
  ASSERT_TRUE(colour.SaveArgb(out, nullptr));
  // Sixteen header bytes come first: four that read BGRA, four channel sizes of 8, then width 2
  // and height 1, low byte first.
  EXPECT_EQ(Contents(out), (Bytes{0x42, 0x47, 0x52, 0x41, 8, 8, 8, 8, 2, 0, 0, 0, 1, 0, 0, 0,
                                  10, 20, 30, 40, 50, 60, 70, 80}));

  // The alpha DIB's red byte becomes the fourth byte.
  TDib alpha;
  ASSERT_TRUE(alpha.Create(2, 1, 8));
  std::vector<RGBQUAD> grays(256);
  // A gray ramp makes the red of entry i equal to i, so an index written below is also the alpha
  // value expected in the file.
  for (int i = 0; i < 256; ++i) grays[size_t(i)] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  alpha.SetColorTable(0, 256, grays.data());
  alpha.SetPixelIndex(0, 0, 200);
  alpha.SetPixelIndex(1, 0, 100);
  TMemoryStream withAlpha;
  ASSERT_TRUE(colour.SaveArgb(withAlpha, &alpha));
  const Bytes file = Contents(withAlpha);
  // 200 and 100 replace the colour DIB's own fourth bytes, 40 and 80; the other three bytes of
  // each pixel are untouched.
  EXPECT_EQ(Bytes(file.begin() + 16, file.end()), (Bytes{10, 20, 30, 200, 50, 60, 70, 100}));

  // Another size: nothing written.
  TDib other;
  ASSERT_TRUE(other.Create(2, 2, 8));
  TMemoryStream refused;
  EXPECT_FALSE(colour.SaveArgb(refused, &other));
  // The sizes are compared before the header goes out, so a refusal does not leave a partial
  // stream.
  EXPECT_EQ(refused.GetSize(), 0u);

  // Below 32 bits the alpha is 0; rows come from the top of a bottom-up DIB.
  TDib bottomUp;
  ASSERT_TRUE(AttachBytes(bottomUp, InfoHeader(1, 2, 24), {1, 2, 3, 0, 4, 5, 6, 0}));
  TMemoryStream rgb;
  ASSERT_TRUE(bottomUp.SaveArgb(rgb, nullptr));
  const Bytes rgbFile = Contents(rgb);
  // From offset 8 on: width 1, height 2, then the top row 4, 5, 6 before the bottom row 1, 2, 3.
  // The padding byte of each stored row is not copied; the 0 is the alpha.
  EXPECT_EQ(Bytes(rgbFile.begin() + 8, rgbFile.end()),
            (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 4, 5, 6, 0, 1, 2, 3, 0}));

  uint8_t buffer[20];
  TMemoryStream small(buffer, sizeof buffer, 0);
  // 16 bytes of header and 8 of pixels need 24, so the 20-byte buffer ends inside the second
  // pixel.
  EXPECT_FALSE(colour.SaveArgb(small, nullptr));
}

// ---------------------------------------------------------------------------------------------

class DibFileTest : public ::testing::Test {
protected:
  // The name mixes both separators on purpose. The next two constants are where it has to end up
  // on disk, the temporary file being the target's name with .tmp added.
  static constexpr const char* kName = "/game\\save\\thumb.img";
  static constexpr const char* kDiskName = "/game/save/thumb.img";
  static constexpr const char* kDiskTemp = "/game/save/thumb.img.tmp";

  // Each test gets a fresh fixture, so it starts with a small marked picture and an old file at
  // the target. That old file tells a replaced target from an untouched one.
  void SetUp() override {
    ASSERT_TRUE(dib_.Create(3, 2, 24));
    dib_.SetPixelRgb(1, 1, 0x00ABCDEF);
    disk_.Write(kDiskName, "OLD");
  }

  // Gives the bytes that SaveBmp writes to a stream, as the reference for the file. The two-step
  // copy turns unsigned bytes into the string type that the disk helper returns.
  std::string InMemory() {
    TMemoryStream out;
    EXPECT_TRUE(dib_.SaveBmp(out));
    const Bytes b = Contents(out);
    return std::string(b.begin(), b.end());
  }

  TempDisk disk_;
  TDib dib_;
};

TEST_F(DibFileTest, WritesThroughATemporaryFile) {
  ASSERT_TRUE(dib_.SaveBmpFile(kName));
  EXPECT_EQ(disk_.Read(kDiskName), InMemory());
  EXPECT_FALSE(disk_.Exists(kDiskTemp));
  ASSERT_TRUE(dib_.SaveArgbFile(kName, nullptr));
  // 16 header bytes and 3 x 2 pixels of 4 bytes.
  EXPECT_EQ(disk_.Read(kDiskName).size(), 16u + 24u);
  EXPECT_FALSE(disk_.Exists(kDiskTemp));
}

TEST_F(DibFileTest, FailedWriteKeepsTheOldFile) {
  // The temporary file cannot be created.
  disk_.MakeDir(kDiskTemp);
  EXPECT_FALSE(dib_.SaveBmpFile(kName));
  EXPECT_EQ(disk_.Read(kDiskName), "OLD");
  // Cleaning up after the failure must not remove what stood at the temporary name before the
  // call.
  EXPECT_TRUE(disk_.IsDir(kDiskTemp));
}

TEST_F(DibFileTest, RefusedContentsLeaveNoTemporaryFile) {
  TDib other;
  ASSERT_TRUE(other.Create(5, 5, 8));
  // The alpha DIB is 5 x 5 and the picture 3 x 2, so the contents are refused. The target may be
  // replaced only once the contents have been written in full.
  EXPECT_FALSE(dib_.SaveArgbFile(kName, &other));
  EXPECT_EQ(disk_.Read(kDiskName), "OLD");
  EXPECT_FALSE(disk_.Exists(kDiskTemp));
  TDib empty;
  EXPECT_FALSE(empty.SaveBmpFile(kName));
  EXPECT_EQ(disk_.Read(kDiskName), "OLD");
  EXPECT_FALSE(disk_.Exists(kDiskTemp));
}

// ---------------------------------------------------------------------------------------------

// An 8-bit DIB with the table entry i = (B i, G 2i, R 3i) (mod 256) and the given rows.
void MakeIndexed(TDib& dib, int32_t w, const std::vector<std::vector<uint8_t>>& rows) {
  // A failed ASSERT returns from this helper only and needs a void return type, which is why the
  // DIB comes back through the reference.
  ASSERT_TRUE(dib.Create(w, int32_t(rows.size()), 8));
  std::vector<RGBQUAD> table(256);
  for (int i = 0; i < 256; ++i) {
    table[size_t(i)] = RGBQUAD{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0};
  }
  dib.SetColorTable(0, 256, table.data());
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) dib.SetPixelIndex(int32_t(x), int32_t(y), rows[y][x]);
  }
}

// The masks repeat the cut to one byte that the table makes: entry 100 has red 300, stored as 44.
uint32_t Opaque(uint32_t i) {  // the ARGB of MakeIndexed's entry i
  return 0xFF000000u | ((3 * i) & 0xFF) << 16 | ((2 * i) & 0xFF) << 8 | (i & 0xFF);
}

// Reads width times height pixels in one run, as the image stores its rows without gaps.
std::vector<uint32_t> Pixels(const TArgbImage& image) {
  return std::vector<uint32_t>(image.Pixels, image.Pixels + image.Width * image.Height);
}

TEST(DibConvert, ToArgbCutsTheRectangleAndWritesExactlyItsWidth) {
  TDib dib4;
  ASSERT_TRUE(dib4.Create(5, 2, 4));
  std::vector<RGBQUAD> table(16);
  // Blue alone carries the index, so a result such as 0xFF000002 can be read back as index 2
  // directly.
  for (int i = 0; i < 16; ++i) table[size_t(i)] = RGBQUAD{uint8_t(i), 0, 0, 0};
  dib4.SetColorTable(0, 16, table.data());
  for (int x = 0; x < 5; ++x) {
    dib4.SetPixelIndex(x, 0, uint8_t(x + 1));
    dib4.SetPixelIndex(x, 1, uint8_t(x + 8));
  }
  // From x 1 (a low nibble), asked for far more than there is: 4 pixels per row, 2 rows.
  std::vector<uint32_t> out(3 * 6, 0xDEADBEEF);
  // The pitch is in bytes, 6 pixels of 4. The output is prefilled with a marker so that a write
  // past the fourth pixel of a row, or into a third row, would be seen.
  ASSERT_TRUE(dib4.ConvertToArgb(out.data(), 100, 100, 6 * 4, 1, 0, nullptr));
  const uint32_t k = 0xDEADBEEF;
  EXPECT_EQ(out, (std::vector<uint32_t>{0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, k, k,
                                        0xFF000009, 0xFF00000A, 0xFF00000B, 0xFF00000C, k, k,
                                        k, k, k, k, k, k}));

  // 8 bits with a palette-index key; 24 and 32 bits.
  TDib dib8;
  MakeIndexed(dib8, 3, {{1, 2, 3}});
  TTransparency byIndex;
  byIndex.TransFlag = TransByIndex;
  byIndex.TransIndex = 2;
  std::vector<uint32_t> row(3);
  ASSERT_TRUE(dib8.ConvertToArgb(row.data(), 3, 1, 12, 0, 0, &byIndex));
  // A keyed pixel becomes 0 as a whole, alpha and colour; the others get alpha 0xFF.
  EXPECT_EQ(row, (std::vector<uint32_t>{Opaque(1), 0, Opaque(3)}));

  TDib dib24;
  ASSERT_TRUE(dib24.Create(2, 1, 24));
  dib24.SetPixelRgb(0, 0, 0x00332211);
  dib24.SetPixelRgb(1, 0, 0x00112233);
  TTransparency byColor;
  // The key's red, green and blue are those of the first pixel, whose COLORREF 0x00332211 has red
  // 0x11 in the low byte.
  byColor.SetColorKey(0x11, 0x22, 0x33);
  ASSERT_TRUE(dib24.ConvertToArgb(row.data(), 2, 1, 12, 0, 0, &byColor));
  EXPECT_EQ(row[0], 0u);
  EXPECT_EQ(row[1], 0xFF332211u);

  TDib dib32;
  ASSERT_TRUE(dib32.Create(2, 1, 32));
  dib32.SetPixelRgb(0, 0, 0x80332211);
  dib32.SetPixelRgb(1, 0, 0x10112233);
  // Two pixels are asked for from x 1 of a 2-pixel row, so one is left to convert.
  ASSERT_TRUE(dib32.ConvertToArgb(row.data(), 2, 1, 12, 1, 0, nullptr));
  EXPECT_EQ(row[0], 0x10332211u);  // copied as it is

  // Depths and arguments it does not take.
  TDib dib1;
  // 1 and 16 bits are refused by this conversion, though the image import further down does take 1
  // bit. A negative start, no destination and a DIB without bits are refused too.
  ASSERT_TRUE(dib1.Create(8, 1, 1));
  EXPECT_FALSE(dib1.ConvertToArgb(row.data(), 1, 1, 4, 0, 0, nullptr));
  TDib dib16;
  ASSERT_TRUE(dib16.Create(2, 1, 16));
  EXPECT_FALSE(dib16.ConvertToArgb(row.data(), 1, 1, 4, 0, 0, nullptr));
  EXPECT_FALSE(dib24.ConvertToArgb(row.data(), 1, 1, 4, -1, 0, nullptr));
  EXPECT_FALSE(dib24.ConvertToArgb(nullptr, 1, 1, 4, 0, 0, nullptr));
  EXPECT_FALSE(TDib().ConvertToArgb(row.data(), 1, 1, 4, 0, 0, nullptr));
}

TEST(DibConvert, ToArgb4444) {
  TDib dib24;
  ASSERT_TRUE(dib24.Create(2, 1, 24));
  dib24.SetPixelRgb(0, 0, 0x00563412);  // R 12, G 34, B 56
  dib24.SetPixelRgb(1, 0, 0x00FFFFFF);
  std::vector<uint16_t> out(4, 0xBEEF);
  ASSERT_TRUE(dib24.ConvertToArgb4444(out.data(), 9, 9, 8, 0, 0));
  // Each channel keeps its high four bits: red 0x12, green 0x34 and blue 0x56 become 1, 3 and 5
  // under a full alpha of F. The marker values behind them stay, as the 9 x 9 request is cut to 2
  // x 1.
  EXPECT_EQ(out, (std::vector<uint16_t>{0xF135, 0xFFFF, 0xBEEF, 0xBEEF}));

  TDib dib32;
  ASSERT_TRUE(dib32.Create(1, 1, 32));
  dib32.SetPixelRgb(0, 0, 0xAB563412);
  ASSERT_TRUE(dib32.ConvertToArgb4444(out.data(), 1, 1, 2, 0, 0));
  // At 32 bits the alpha comes from the pixel: 0xAB is cut to A.
  EXPECT_EQ(out[0], 0xA135);

  TDib dib8;
  MakeIndexed(dib8, 2, {{0x10, 0x20}});  // entries (B 10, G 20, R 30) and (B 20, G 40, R 60)
  ASSERT_TRUE(dib8.ConvertToArgb4444(out.data(), 2, 1, 4, 0, 0));
  // The table is (B i, G 2i, R 3i), so entry 0x10 has red 0x30, green 0x20 and blue 0x10.
  EXPECT_EQ(out[0], 0xF321);
  EXPECT_EQ(out[1], 0xF642);

  TDib dib2;
  ASSERT_TRUE(dib2.Create(4, 1, 2));
  EXPECT_FALSE(dib2.ConvertToArgb4444(out.data(), 1, 1, 2, 0, 0));
}

TEST(DibImport, IndexedDibsThroughTheTable) {
  // 1 and 4 bits, bottom-up, as a filter delivers them.
  Bytes header1 = InfoHeader(10, 2, 1);
  AppendColor(header1, 0, 0, 0);
  AppendColor(header1, 0xFF, 0x80, 0x01);
  TDib dib1;
  ASSERT_TRUE(AttachBytes(dib1, header1, {0x00, 0x40, 0, 0, 0x81, 0xC0, 0, 0}));
  TArgbImage image1;
  ASSERT_TRUE(image1.CreateFromDib(dib1));
  // The second table entry is blue 0xFF, green 0x80, red 0x01. Three different values would reveal
  // swapped channels.
  const uint32_t B = 0xFF000000, W = 0xFF0180FF;
  // 0x81 0xC0 sets bits 0, 7, 8 and 9 counted from the left, so the first two bytes of a row span
  // its 10 pixels and the rest is padding.
  EXPECT_EQ(Pixels(image1),
            (std::vector<uint32_t>{W, B, B, B, B, B, B, W, W, W,    // top row: 81 C0
                                   B, B, B, B, B, B, B, B, B, W}));  // bottom row: 00 40
  EXPECT_EQ(image1.Flags, 0u);

  TDib dib4;
  ASSERT_TRUE(dib4.Create(3, 1, 4));
  std::vector<RGBQUAD> table(16);
  for (int i = 0; i < 16; ++i) table[size_t(i)] = RGBQUAD{uint8_t(i), uint8_t(i), 0, 0};
  dib4.SetColorTable(0, 16, table.data());
  dib4.SetPixelIndex(0, 0, 0xA);
  dib4.SetPixelIndex(1, 0, 0x3);
  dib4.SetPixelIndex(2, 0, 0xF);
  TArgbImage image4;
  ASSERT_TRUE(image4.CreateFromDib(dib4));
  EXPECT_EQ(Pixels(image4), (std::vector<uint32_t>{0xFF000A0A, 0xFF000303, 0xFF000F0F}));

  // Entries beyond a short colour table give 0.
  Bytes header8 = InfoHeader(2, 1, 8, BI_RGB, 1);
  AppendColor(header8, 1, 2, 3);
  TDib dib8;
  ASSERT_TRUE(AttachBytes(dib8, header8, {0, 7, 0, 0}));
  TArgbImage image8;
  ASSERT_TRUE(image8.CreateFromDib(dib8));
  // The missing entry gives 0 including its alpha, so such a pixel is transparent and not opaque
  // black.
  EXPECT_EQ(Pixels(image8), (std::vector<uint32_t>{0xFF030201, 0}));
}

TEST(DibImport, ColourAndIndexKeysOnIndexedDibs) {
  TDib dib;
  MakeIndexed(dib, 4, {{3, 1, 3, 2}});
  TTransparency byColor;
  byColor.TransFlag = TransByColor;
  byColor.TransColor = 9 | 6 << 8 | 3 << 16;  // entry 3's COLORREF (R 9, G 6, B 3)
  TArgbImage image;
  ASSERT_TRUE(image.CreateFromDibKeyed(dib, byColor));
  // The key names a colour, and at an indexed depth it clears the pixels whose table entry has
  // that colour: both pixels with index 3.
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0, Opaque(1), 0, Opaque(2)}));
  EXPECT_EQ(image.Flags, ArgbColorKeyed);

  TTransparency byIndex;
  byIndex.TransFlag = TransByIndex;
  byIndex.TransIndex = 1;
  TArgbImage image2;
  ASSERT_TRUE(image2.CreateFromDibKeyed(dib, byIndex));
  EXPECT_EQ(Pixels(image2), (std::vector<uint32_t>{Opaque(3), 0, Opaque(3), Opaque(2)}));

  // An indexed corner key is the corner's index, not its colour: entry 5 has entry 3's colour
  // and stays.
  RGBQUAD same = dib.ColorTable[3];
  // The range is entry 5 alone, but the array is indexed like the table, so it needs six elements
  // for element 5 to exist.
  dib.SetColorTable(5, 6, std::vector<RGBQUAD>(6, same).data());
  dib.SetPixelIndex(1, 0, 5);
  TTransparency corner;
  corner.TransFlag = TransTopLeft;
  TArgbImage image3;
  ASSERT_TRUE(image3.CreateFromDibKeyed(dib, corner));
  // The row is now 3, 5, 3, 2. The corner's index 3 is cleared, while index 5 gives the same
  // colour and stays opaque.
  EXPECT_EQ(Pixels(image3), (std::vector<uint32_t>{0, Opaque(3), 0, Opaque(2)}));
  EXPECT_EQ(image3.Flags, ArgbColorKeyed);
}

TEST(DibImport, CornerKeysOnTrueColour) {
  // 3 x 3, 24 bits: four distinct corners, the centre repeats the bottom-right colour.
  TDib dib;
  ASSERT_TRUE(dib.Create(3, 3, 24));
  for (int y = 0; y < 3; ++y) {
    // A background colour that no corner has, so a key taken from the wrong corner clears a
    // different set of pixels.
    for (int x = 0; x < 3; ++x) dib.SetPixelRgb(x, y, 0x00101010);
  }
  dib.SetPixelRgb(0, 0, 0x00000001);  // top-left
  dib.SetPixelRgb(2, 0, 0x00000002);  // top-right
  dib.SetPixelRgb(2, 2, 0x00000003);  // bottom-right
  dib.SetPixelRgb(1, 1, 0x00000003);
  dib.SetPixelRgb(0, 2, 0x00000004);  // bottom-left
  struct Case {
    int16_t flag;
    std::vector<int> keyed;  // pixel indices that become 0
  };
  // Pixel indices run row by row, so the corners are 0, 2, 8 and 6 and the centre is 4. The centre
  // shows that the key is a colour searched for in the whole picture, not just the corner pixel
  // itself.
  const Case cases[] = {
      {TransTopLeft, {0}},
      {TransTopRight, {2}},
      {TransBottomRight, {4, 8}},
      {TransBottomLeft, {6}},
      {static_cast<int16_t>(TransTopLeft | TransBottomRight), {0}},  // 0xF0: top-left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    TTransparency options;
    options.TransFlag = c.flag;
    TArgbImage image;
    ASSERT_TRUE(image.CreateFromDibKeyed(dib, options));
    EXPECT_EQ(image.Flags, ArgbColorKeyed);
    for (int i = 0; i < 9; ++i) {
      const bool keyed = std::find(c.keyed.begin(), c.keyed.end(), i) != c.keyed.end();
      if (keyed) {
        EXPECT_EQ(image.Pixels[i], 0u) << i;
      } else {
        EXPECT_EQ(image.Pixels[i] >> 24, 0xFFu) << i;
      }
    }
  }
}

TEST(DibImport, TrueColourKeysCompareInColorrefOrder) {
  TDib dib;
  ASSERT_TRUE(dib.Create(2, 1, 24));
  dib.SetPixelRgb(0, 0, 0x00332211);  // bytes B 33, G 22, R 11
  dib.SetPixelRgb(1, 0, 0x00112233);
  TTransparency key;
  key.TransFlag = TransByColor;
  key.TransColor = 0x00332211;
  TArgbImage image;
  ASSERT_TRUE(image.CreateFromDibKeyed(dib, key));
  // The two colours mirror each other in red and blue. A comparison in the wrong byte order would
  // clear the second pixel instead of the first.
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0, 0xFF332211}));
  // A key with a top byte never matches a 24-bit pixel.
  key.TransColor = 0xFF332211;
  TArgbImage image2;
  ASSERT_TRUE(image2.CreateFromDibKeyed(dib, key));
  EXPECT_EQ(Pixels(image2), (std::vector<uint32_t>{0xFF112233, 0xFF332211}));
}

TEST(DibImport, ThirtyTwoBitsKeepAlphaAndKeyOnColourOnly) {
  TDib dib;
  ASSERT_TRUE(dib.Create(3, 1, 32));
  dib.SetPixelRgb(0, 0, 0x80332211);
  dib.SetPixelRgb(1, 0, 0x40332211);  // the same colour, another alpha
  dib.SetPixelRgb(2, 0, 0xFF112233);
  TArgbImage plain;
  ASSERT_TRUE(plain.CreateFromDib(dib));
  // Red and blue change places between COLORREF and ARGB while the top byte is kept: 0x80332211
  // becomes 0x80112233.
  EXPECT_EQ(Pixels(plain), (std::vector<uint32_t>{0x80112233, 0x40112233, 0xFF332211}));
  EXPECT_EQ(plain.Flags, ArgbAlphaChannel);

  TTransparency corner;
  corner.TransFlag = TransTopLeft;
  TArgbImage keyed;
  ASSERT_TRUE(keyed.CreateFromDibKeyed(dib, corner));
  // The first two pixels differ in alpha only, so both go when the corner's colour is the key.
  EXPECT_EQ(Pixels(keyed), (std::vector<uint32_t>{0, 0, 0xFF332211}));
  EXPECT_EQ(keyed.Flags, ArgbAlphaChannel | ArgbColorKeyed);

  TTransparency byColor;
  byColor.TransFlag = TransByColor;
  byColor.TransColor = 0xFF112233;  // the top byte is not compared at 32 bits
  TArgbImage keyed2;
  ASSERT_TRUE(keyed2.CreateFromDibKeyed(dib, byColor));
  EXPECT_EQ(Pixels(keyed2), (std::vector<uint32_t>{0x80112233, 0x40112233, 0}));
}

TEST(DibImport, RefusesWhatItCannotConvert) {
  // 2-bit DIBs convert like the other indexed depths (the BMP and PNG filter tests show it).
  TDib dib16, dib24;
  ASSERT_TRUE(dib16.Create(2, 2, 16));
  ASSERT_TRUE(dib24.Create(3, 2, 24));
  TDib empty;
  TTransparency key;
  key.TransFlag = TransTopLeft;
  // Each DIB fails for its own reason against the 2 x 2 image: the first has the right size but 16
  // bits, the second is 3 pixels wide, the third has no bits.
  for (const TDib* dib : {&dib16, &dib24, &empty}) {
    TArgbImage image;
    ASSERT_TRUE(image.Create(2, 2));
    // A known fill shows that a refused import has not written part of the picture, and the flags
    // must stay 0 as well.
    image.Fill(0x12345678);
    EXPECT_FALSE(image.ImportDib(*dib, &key));
    EXPECT_FALSE(image.ImportAlphaFromDib(*dib));
    EXPECT_EQ(Pixels(image), std::vector<uint32_t>(4, 0x12345678));
    EXPECT_EQ(image.Flags, 0u);
  }
  TArgbImage fromDib;
  EXPECT_FALSE(fromDib.CreateFromDib(dib16));
  // The creating variants go further than the imports and leave an image without pixels.
  EXPECT_FALSE(fromDib.HasPixels());
  EXPECT_FALSE(fromDib.CreateFromDibKeyed(dib16, key));
  EXPECT_FALSE(fromDib.HasPixels());
  TArgbImage noPixels;
  EXPECT_FALSE(noPixels.ImportDib(empty, nullptr));
}

TEST(DibImport, AlphaFromGrayLevelsOrTheRedByte) {
  TArgbImage image;
  ASSERT_TRUE(image.Create(3, 1));
  // All pixels share one colour and start opaque, so each expected value below differs from the
  // fill in its top byte alone.
  image.Fill(0xFF112233);

  Bytes header = InfoHeader(3, 1, 8, BI_RGB, 2);
  AppendColor(header, 0, 0, 255);    // red: gray (77 * 255) >> 8 = 76
  AppendColor(header, 255, 255, 255);  // white: gray 255
  TDib dib8;
  ASSERT_TRUE(AttachBytes(dib8, header, {0, 1, 2, 0}));  // index 2 is beyond the table
  ASSERT_TRUE(image.ImportAlphaFromDib(dib8));
  // 76 is 0x4C, white gives 255, and the index without a table entry gives alpha 0. The colour
  // bytes of the image are not touched.
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0x4C112233, 0xFF112233, 0x00112233}));
  EXPECT_EQ(image.Flags, ArgbAlphaChannel);

  TDib dib24;
  ASSERT_TRUE(dib24.Create(3, 1, 24));
  dib24.SetPixelRgb(0, 0, 0x000000FF);  // red
  dib24.SetPixelRgb(1, 0, 0x0000FF00);  // green: (150 * 255) >> 8 = 149
  dib24.SetPixelRgb(2, 0, 0x00FF0000);  // blue: 28
  ASSERT_TRUE(image.ImportAlphaFromDib(dib24));
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0x4C112233, 0x95112233, 0x1C112233}));

  TDib dib32;
  ASSERT_TRUE(dib32.Create(3, 1, 32));
  dib32.SetPixelRgb(0, 0, 0x000000C8);  // red byte 200, alpha byte 0
  dib32.SetPixelRgb(1, 0, 0xFF00FF00);
  ASSERT_TRUE(image.ImportAlphaFromDib(dib32));
  // At 32 bits the red byte is used as it is, without the gray weights. The second pixel has alpha
  // 0xFF and full green but red 0, so its result is 0.
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0xC8112233, 0x00112233, 0x00112233}));

  // 1 bit, most significant bit first.
  Bytes header1 = InfoHeader(3, 1, 1);
  AppendColor(header1, 0, 0, 0);
  AppendColor(header1, 255, 255, 255);
  TDib dib1;
  ASSERT_TRUE(AttachBytes(dib1, header1, {0xA0, 0, 0, 0}));
  ASSERT_TRUE(image.ImportAlphaFromDib(dib1));
  // 0xA0 begins with the bits 1, 0, 1, and white and black in the table turn them into alpha 255,
  // 0, 255.
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0xFF112233, 0x00112233, 0xFF112233}));
}

// ---------------------------------------------------------------------------------------------

TEST(DibPalette, TableEntriesAndTheGdiPalette) {
  TDib dib;
  ASSERT_TRUE(dib.Create(1, 1, 4));
  // A palette entry starts with red and a table entry with blue, so the channels have to be
  // swapped on the way. The flags value 0x99 must not reach the reserved byte.
  std::vector<PALETTEENTRY> entries(20, PALETTEENTRY{0x11, 0x22, 0x33, 0x99});
  // The end is cut to the 16 colours; the array is indexed like the table.
  EXPECT_TRUE(dib.SetPaletteEntries(14, 20, entries.data()));
  EXPECT_EQ(dib.ColorTable[13].rgbRed, 0);
  for (int i : {14, 15}) {
    const RGBQUAD& e = dib.ColorTable[i];
    EXPECT_EQ((Bytes{e.rgbBlue, e.rgbGreen, e.rgbRed, e.rgbReserved}),
              (Bytes{0x33, 0x22, 0x11, 0}));
  }
  // Three ranges without anything to set: a start at the colour count, an end equal to the start,
  // and a negative start.
  EXPECT_FALSE(dib.SetPaletteEntries(16, 20, entries.data()));
  EXPECT_FALSE(dib.SetPaletteEntries(3, 3, entries.data()));
  EXPECT_FALSE(dib.SetPaletteEntries(-1, 3, entries.data()));

  // No palette object exists until one is asked for, and GetHandle accepts the null pointer.
  EXPECT_EQ(TGdiPalette::GetHandle(dib.Palette.get()), nullptr);
  ASSERT_TRUE(dib.CreateGdiPalette());
  HPALETTE handle = TGdiPalette::GetHandle(dib.Palette.get());
  ASSERT_NE(handle, nullptr);
  // 0x300 is the version number that GDI expects in a logical palette.
  EXPECT_EQ(handle->palVersion, 0x300);
  ASSERT_EQ(handle->palPalEntry.size(), 16u);
  EXPECT_EQ(handle->palPalEntry[15].peRed, 0x11);
  EXPECT_EQ(handle->palPalEntry[15].peFlags, 0);
  // A palette that exists is made again from the changed table.
  const RGBQUAD blue[1] = {{0xFF, 0, 0, 0}};
  EXPECT_TRUE(dib.SetColorTable(0, 1, blue));
  // The handle is fetched anew, because the one taken above belongs to the palette before the
  // change.
  EXPECT_EQ(TGdiPalette::GetHandle(dib.Palette.get())->palPalEntry[0].peBlue, 0xFF);

  TDib rgb;
  ASSERT_TRUE(rgb.Create(1, 1, 24));
  // A 24-bit DIB has no colour table, so there is nothing to set and nothing to make a palette
  // from.
  EXPECT_FALSE(rgb.SetColorTable(0, 1, blue));
  EXPECT_FALSE(rgb.CreateGdiPalette());
  EXPECT_FALSE(rgb.Palette);
  EXPECT_EQ(TGdiPalette::GetHandle(nullptr), nullptr);
  TGdiPalette palette;
  EXPECT_FALSE(palette.Create(0, blue));
  // The array has one entry, so the count has to be checked against the limit of 256 before any
  // colour is read.
  EXPECT_FALSE(palette.Create(257, blue));
}

TEST(DibMisc, FillBitsAndDrawing) {
  TDib dib;
  ASSERT_TRUE(dib.Create(3, 2, 8));  // 8 bytes of rows
  // The value is laid down four bytes at a time, low byte first, through the padding too: a row is
  // 3 pixels and 1 padding byte, so 4 and the second 4 land in padding.
  dib.FillBits(0x04030201);
  EXPECT_EQ(Bytes(dib.Bits, dib.Bits + 8), (Bytes{1, 2, 3, 4, 1, 2, 3, 4}));
  // Nothing to draw on: 0, but the palette is made as for drawing.
  EXPECT_EQ(dib.Draw(nullptr, 0, 0, 0x00CC0020), 0);
  EXPECT_TRUE(dib.Palette);
  EXPECT_EQ(TDib().StretchDraw(nullptr, TRect{}, TRect{}, 0), 0);
  // Free drops the palette made by the drawing call and the pixel accessor along with the bits, so
  // nothing is left that refers to the released blocks.
  dib.Free();
  EXPECT_FALSE(dib.HasBits());
  EXPECT_FALSE(dib.Palette);
  EXPECT_FALSE(dib.Accessor);
}

}  // namespace
