/*
 * Runs the BMP, ARGB, PNG and JPEG filters over pictures built in memory and compares the
 * resulting DIBs with colours worked out by hand. The filter tests mostly go through DecodeBytes,
 * which turns a filter's two memory blocks into a TDib, and then through PixelsOf or TableOf,
 * which flatten that DIB into plain numbers. Damaged input is checked for its result code and for
 * the largest allocation made on the way. The later tests write files to a TempDisk and load them
 * through a TFileLocator with the picture filters added, which brings in the choice of filter, the
 * 128-byte prefix and members of archives.
 */
#include "resources/image_filter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <iterator>
#include <map>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/dib.h"
#include "resources/file_locator.h"
#include "engine/allocation_probe.h"
#include "support/picture_bytes.h"
#include "support/temp_disk.h"

namespace pb = picture_bytes;

namespace {

// Decodes bytes with the filter through its memory input; null when it fails.
std::unique_ptr<TDib> DecodeBytes(TImageFilter& filter, const std::string& bytes,
                                  int32_t* result = nullptr) {
  // Both handles start as null so that the checks on the failure path can tell a filter that
  // handed out nothing from one that left a block behind.
  HLOCAL info = nullptr;
  HLOCAL bits = nullptr;
  const int32_t r = filter.GetPicture(bytes.data(), static_cast<int32_t>(bytes.size()),
                                      SpiInputMemory, &info, &bits, nullptr, 0);
  // Stored before any early return, so a caller that expects a null DIB can still see which code
  // caused it.
  if (result != nullptr) *result = r;
  if (r != SpiOk) {
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
    return nullptr;
  }
  auto dib = std::make_unique<TDib>();
  // On success the DIB takes over both blocks. If Attach refuses them they still belong to this
  // function, which has to free them before it returns.
  if (!dib->Attach(info, bits)) {
    ADD_FAILURE() << "the filter's blocks do not form a DIB";
    FreePictureBlocks(&info, &bits);
    return nullptr;
  }
  return dib;
}

// Gives the pixels row by row from y = 0, as 0xAARRGGBB. Going through TArgbImage lets DIBs of
// different depths be compared with one list; sources without alpha come out with 0xFF in the top
// byte.
std::vector<uint32_t> PixelsOf(const TDib& dib) {
  TArgbImage image;
  EXPECT_TRUE(image.CreateFromDib(dib));
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < image.Height; ++y) {
    for (int32_t x = 0; x < image.Width; ++x) out.push_back(image.GetPixel(x, y));
  }
  return out;
}

// Packs each colour table entry as 0x00RRGGBB and leaves out its fourth byte, so red is 0xFF0000
// here but 0xFFFF0000 in PixelsOf. A DIB without a table gives an empty list.
std::vector<uint32_t> TableOf(const TDib& dib) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < dib.ColorCount(); ++i) {
    const RGBQUAD& e = dib.ColorTable[i];
    out.push_back(uint32_t{e.rgbRed} << 16 | uint32_t{e.rgbGreen} << 8 | e.rgbBlue);
  }
  return out;
}

}  // namespace

// ---- ARGB -----------------------------------------------------------------------------------

TEST(ArgbFilter, TwoByOneFileDecodesTopDownWithAlphaInEachPixel) {
  // Written by hand so that a writer and a reader sharing a mistake cannot both pass.
  const std::string bytes(
      "\x42\x47\x52\x41\x08\x08\x08\x08\x02\x00\x00\x00\x01\x00\x00\x00"
      "\x10\x20\x30\x80\x01\x02\x03\xFF",
      24);
  // The bytes above are a four-letter mark, four bytes of 8, a little-endian width of 2 and height
  // of 1, then two pixels. The length of 24 is passed explicitly because the text holds zero
  // bytes, at which a plain C string would end.
  TArgbFilter filter;
  auto dib = DecodeBytes(filter, bytes);
  ASSERT_NE(dib, nullptr);
  // A negative height marks a top-down DIB, so FirstRow below is also the top row of the picture.
  EXPECT_EQ(dib->InfoHeader->biHeight, -1);
  EXPECT_EQ(dib->BitCount(), 32);
  EXPECT_EQ(dib->InfoHeader->biCompression, BI_BITFIELDS);
  uint32_t first = 0;
  // The file holds 10 20 30 80, that is blue, green, red, alpha. Read as a little-endian number
  // this is 0x80302010, so the pixel bytes arrive in the DIB unchanged.
  std::memcpy(&first, dib->FirstRow(), 4);
  EXPECT_EQ(first, 0x80302010u);
  EXPECT_EQ(PixelsOf(*dib), (std::vector<uint32_t>{0x80302010u, 0xFF030201u}));
}

// Announces sizes that disagree with the pixels supplied or lie outside the accepted range. In the
// overflow case 0x10000 x 0x10000 is 2^32, which becomes 0 in 32-bit arithmetic and would then
// seem to fit any amount of data.
TEST(ArgbFilter, HeadersThatDoNotMatchTheBytesAreBadFormat) {
  struct Case {
    const char* what;
    int32_t width, height;
    size_t pixelsThere;
  };
  const Case cases[] = {
      {"more pixels announced than held", 2, 2, 3},
      {"width 0", 0, 5, 0},
      {"negative height", 3, -1, 3},
      {"side above the cap", 20000, 1, 1},
      {"area that overflows 32 bits", 0x10000, 0x10000, 1},
  };
  TArgbFilter filter;
  for (const Case& c : cases) {
    // The header takes its size from the case while the pixel list has its own length, so the two
    // can disagree: 2 x 2 announces four pixels, but three follow.
    std::string bytes = pb::Argb(c.width, c.height, std::vector<uint32_t>(c.pixelsThere, 1));
    int32_t result = 0;
    // Nothing is allocated by what the header announces.
    const auto largest = allocation_probe::LargestAllocationDuring(
        [&] { EXPECT_EQ(DecodeBytes(filter, bytes, &result), nullptr) << c.what; });
    EXPECT_EQ(result, SpiBadFormat) << c.what;
    // The probe may have no figure to give, and then only the result code is checked. With a
    // figure, the limit is 64 KiB.
    if (largest) {
      EXPECT_LT(*largest, size_t{1} << 16) << c.what;
    }
  }
  int32_t result = 0;
  // Three bytes do not even fill the four-letter mark, so the filter has to check the length
  // before it compares or reads any field.
  EXPECT_EQ(DecodeBytes(filter, "BGR", &result), nullptr);
  EXPECT_EQ(result, SpiBadFormat);
}

// ---- BMP ------------------------------------------------------------------------------------

TEST(BmpFilter, EveryIndexedAndDirectDepthConvertsToTheSameColours) {
  // Two rows of three pixels: red green blue / white black red.
  const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF,
                 black = 0xFF000000;
  // Listed from the top row down, the order in which PixelsOf returns them and in which the rows
  // of each case are given.
  const std::vector<uint32_t> expected = {red, green, blue, white, black, red};
  const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000};
  struct Case {
    int depth;
    std::vector<uint32_t> table;
    std::vector<std::string> rows;
  };
  // 1 bit cannot hold five colours: its own two-colour case below.
  const std::vector<Case> cases = {
      {2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {std::string("\x18\0\0\0", 4),  // 0 1 2
                                                     std::string("\xC0\0\0\0", 4)}},  // 3 0 0
      {4, palette, {std::string("\x01\x20\0\0", 4), std::string("\x34\x00\0\0", 4)}},
      {8, palette, {std::string("\x00\x01\x02\0", 4), std::string("\x03\x04\x00\0", 4)}},
      {24, {}, {std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\0\0\0", 12),
                std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00\xFF\0\0\0", 12)}},
  };
  // Indices are packed from the high bits down: at 2 bits 0x18 is 00 01 10, giving 0 1 2, and at 4
  // bits 0x01 0x20 gives the same three. Direct pixels are stored blue first, so 00 00 FF is red.
  // Rows are padded to a multiple of four bytes, which takes the nine bytes of three 24-bit pixels
  // to twelve.
  TBmpFilter filter;
  for (const Case& c : cases) {
    auto dib = DecodeBytes(filter, pb::Bmp(3, 2, c.depth, c.table, c.rows));
    ASSERT_NE(dib, nullptr) << c.depth;
    EXPECT_EQ(dib->BitCount(), c.depth);
    std::vector<uint32_t> want = expected;
    // Four table entries leave no room for black, so the second row of this case is 3 0 0: white,
    // red, red.
    if (c.depth == 2) want = {red, green, blue, white, red, red};
    EXPECT_EQ(PixelsOf(*dib), want) << c.depth << "-bit";
  }
  // 0xA0 is 101 in its top three bits. With black as entry 0 and white as entry 1 this reads
  // white, black, white.
  auto mono = DecodeBytes(filter, pb::Bmp(3, 1, 1, {0x000000, 0xFFFFFF},
                                          {std::string("\xA0\0\0\0", 4)}));  // 1 0 1
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(PixelsOf(*mono), (std::vector<uint32_t>{white, black, white}));
}

// Breaks one header field or the length of a valid file at a time. A case passes in either of two
// ways: the filter answers SpiBadFormat, or it hands over blocks that TDib::Attach then refuses.
TEST(BmpFilter, SizesAndOffsetsFromTheFileAreCheckedAgainstTheBytesThere) {
  // Two 24-bit pixels take six bytes, padded to eight. With 14 bytes of file header and 40 of info
  // header the pixels start at 54 and the file is 70 bytes long.
  const std::string good = pb::Bmp(2, 2, 24, {}, {std::string(8, '\x11'), std::string(8, '\x22')});
  TBmpFilter filter;
  ASSERT_NE(DecodeBytes(filter, good), nullptr);

  // Writes a 32-bit value, low byte first, over a copy of the good file. The offsets used are 2
  // for the file size, 10 for the start of the bits, 18 for the width and 22 for the height.
  auto patched = [&](size_t offset, uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"file size beyond the bytes", patched(2, 0x7FFFFFF0)},
      {"file size below the bits offset", patched(2, 20)},
      {"bits offset inside the file header", patched(10, 10)},
      {"bits offset leaving no room for an info header", patched(10, 30)},
      {"bits offset past the file", patched(10, 0xFFFFFFF0)},
      {"width above the cap", patched(18, 100000)},
      {"height above the cap", patched(22, 0x80000000u)},
      {"width 0", patched(18, 0)},
      {"rows longer than the bits", patched(18, 1000)},
      {"cut short", good.substr(0, good.size() - 3)},
      {"no info header", good.substr(0, 20)},
      {"not BM", "XM" + good.substr(2)},
  };
  // Some values are chosen for the arithmetic they provoke. A height of 0x80000000 is the lowest
  // signed 32-bit number and has no positive counterpart, and a width of 1000 needs rows of 3000
  // bytes where 16 bytes of pixels exist.
  for (const Case& c : cases) {
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    // Decode is called directly on a stream instead of through DecodeBytes, because a success code
    // is allowed here and a DIB that refuses the blocks must not count as a failure.
    TMemoryStream stream(const_cast<char*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()),
                         0);
    int32_t result = 0;
    const auto largest = allocation_probe::LargestAllocationDuring(
        [&] { result = filter.Decode(stream, &info, &bits); });
    // A damaged size field must not turn into a large allocation, whichever of the two outcomes
    // follows.
    if (largest) {
      EXPECT_LT(*largest, size_t{1} << 16) << c.what;
    }
    std::unique_ptr<TDib> dib;
    if (result == SpiOk) {
      dib = std::make_unique<TDib>();
      // What the filter hands on unchanged the DIB must refuse.
      EXPECT_FALSE(dib->Attach(info, bits)) << c.what;
      // The refused blocks were not taken over by the DIB, so they are released here.
      FreePictureBlocks(&info, &bits);
    } else {
      EXPECT_EQ(result, SpiBadFormat) << c.what;
    }
  }
}

TEST(BmpFilter, HandleFormNeedsSixtyBytesWhereTheBufferFormDoesNot) {
  // 54 bytes of headers plus one padded row of four bytes make 58, just under the 60 that the
  // stream form asks for.
  const std::string small = pb::Bmp(1, 1, 24, {}, {std::string(4, '\0')});
  ASSERT_LT(small.size(), 60u);
  TBmpFilter filter;
  TMemoryStream stream(const_cast<char*>(small.data()), static_cast<uint32_t>(small.size()), 0);
  EXPECT_EQ(filter.IsSupportedStream("a.bmp", stream), 0);
  // The buffer form receives no length, so the caller must supply a full block of kSpiHeaderBytes.
  // The file is copied to its start and the rest stays zero.
  std::vector<uint8_t> buffer(kSpiHeaderBytes, 0);
  std::memcpy(buffer.data(), small.data(), small.size());
  EXPECT_NE(filter.IsSupported("a.bmp", buffer.data()), 0);
}

// ---- PNG ------------------------------------------------------------------------------------

namespace {

// Builds the part that all PNG cases share. The rows are raw packed samples, one row after
// another; palette, transparency and interlacing keep their defaults until a test sets them.
pb::PngSpec Spec(int width, int height, int colorType, int depth, std::vector<uint8_t> rows) {
  pb::PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.colorType = colorType;
  spec.depth = depth;
  spec.rows = std::move(rows);
  return spec;
}

}  // namespace

// Checks which DIB depth and colour table each PNG form leads to. Palette and grey pictures of up
// to 8 bits keep their depth and get a table, while RGBA and 16-bit grey become 24-bit without
// one.
TEST(PngFilter, DepthsAndTablesFollowTheColourType) {
  pb::PngSpec palette = Spec(2, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x0F});
  for (int i = 0; i < 16; ++i) {
    // Only red varies, in steps of 16, so the table must begin 0x000102, 0x100102, 0x200102. A
    // swap of red and blue would show at once.
    palette.palette.push_back(png_color{static_cast<png_byte>(i * 16), 1, 2});
  }
  struct Case {
    const char* what;
    pb::PngSpec spec;
    int bitCount;
    std::vector<uint32_t> table;  // first entries expected (all when the size matches)
    size_t tableSize;
  };
  std::vector<uint32_t> ramp8;
  // Equal channels give grey: 7 becomes 0x070707. For 2-bit grey the four levels are spread over
  // the full range in steps of 255 / 3 = 0x55.
  for (uint32_t v = 0; v < 256; ++v) ramp8.push_back(v * 0x010101);
  const std::vector<Case> cases = {
      {"16-colour palette", palette, 4, {0x000102, 0x100102, 0x200102}, 16},
      {"8-bit grey", Spec(1, 1, PNG_COLOR_TYPE_GRAY, 8, {7}), 8, ramp8, 256},
      {"2-bit grey", Spec(1, 1, PNG_COLOR_TYPE_GRAY, 2, {0}), 2,
       {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}, 4},
      {"1-bit grey", Spec(1, 1, PNG_COLOR_TYPE_GRAY, 1, {0}), 1, {0x000000, 0xFFFFFF}, 2},
      {"8-bit grey with alpha", Spec(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 9}), 8, ramp8, 256},
      {"RGBA", Spec(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}), 24, {}, 0},
      {"16-bit grey", Spec(1, 1, PNG_COLOR_TYPE_GRAY, 16, {1, 2}), 24, {}, 0},
  };
  TPngFilter filter;
  for (const Case& c : cases) {
    const std::string bytes = pb::Png(c.spec);
    ASSERT_FALSE(bytes.empty()) << c.what;
    auto dib = DecodeBytes(filter, bytes);
    ASSERT_NE(dib, nullptr) << c.what;
    EXPECT_EQ(dib->BitCount(), c.bitCount) << c.what;
    EXPECT_EQ(dib->ColorCount(), c.tableSize) << c.what;
    EXPECT_EQ(dib->InfoHeader->biHeight, -c.spec.height) << c.what;
    const std::vector<uint32_t> table = TableOf(*dib);
    // Has to stop the test when the table is too short, since the next line forms an iterator
    // c.table.size() entries past its start.
    ASSERT_GE(table.size(), c.table.size()) << c.what;
    EXPECT_EQ(std::vector<uint32_t>(table.begin(), table.begin() + c.table.size()), c.table)
        << c.what;
  }
}

TEST(PngFilter, EverySampleFormGivesTheSamePicture) {
  // A 3 x 2 picture in each form the library can hold it; 16-bit samples keep their high byte,
  // alpha is dropped, and every row is written inside its DIB row.
  const std::vector<uint32_t> want = {0xFF102030, 0xFF405060, 0xFF708090,
                                      0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};
  std::vector<uint8_t> rgb8, rgba8, rgb16, rgba16;
  for (uint32_t p : want) {
    const uint8_t r = static_cast<uint8_t>(p >> 16), g = static_cast<uint8_t>(p >> 8),
                  b = static_cast<uint8_t>(p);
    // The low bytes 0x99, 0x11 and 0xEE tell truncation from rounding. The sample 0x1099 scaled to
    // 8 bits and rounded would be 0x11, whereas keeping the high byte gives the expected 0x10.
    rgb8.insert(rgb8.end(), {r, g, b});
    rgba8.insert(rgba8.end(), {r, g, b, 0x40});
    rgb16.insert(rgb16.end(), {r, 0x99, g, 0x11, b, 0xEE});
    rgba16.insert(rgba16.end(), {r, 0x99, g, 0x11, b, 0xEE, 0x00, 0x10});
  }
  struct Case {
    const char* what;
    pb::PngSpec spec;
  };
  // A DIB row of three 24-bit pixels is 9 bytes padded to 12, but an RGBA 16 source row has 24.
  // Samples must therefore be reduced before they are stored, or they would run into the next row.
  std::vector<Case> cases = {
      {"RGB 8", Spec(3, 2, PNG_COLOR_TYPE_RGB, 8, rgb8)},
      {"RGBA 8", Spec(3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba8)},
      {"RGB 16", Spec(3, 2, PNG_COLOR_TYPE_RGB, 16, rgb16)},
      {"RGBA 16", Spec(3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, rgba16)},
      {"RGB 8 interlaced", Spec(3, 2, PNG_COLOR_TYPE_RGB, 8, rgb8)},
      {"RGBA 16 interlaced", Spec(3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, rgba16)},
  };
  // The last two cases reuse the samples of earlier ones and differ only in interlacing, where a
  // row is complete only after several passes.
  cases[4].spec.interlaced = true;
  cases[5].spec.interlaced = true;
  TPngFilter filter;
  for (const Case& c : cases) {
    auto dib = DecodeBytes(filter, pb::Png(c.spec));
    ASSERT_NE(dib, nullptr) << c.what;
    EXPECT_EQ(dib->BitCount(), 24) << c.what;
    EXPECT_EQ(PixelsOf(*dib), want) << c.what;
  }
}

TEST(PngFilter, GreyAndPaletteFormsConvertThroughTheirTables) {
  TPngFilter filter;
  // 16-bit grey with alpha: high bytes 0x00, 0x80, 0xFF spread to three channels.
  auto grey16 = DecodeBytes(
      filter, pb::Png(Spec(3, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16,
                           {0x00, 0xFF, 0x12, 0x34, 0x80, 0x01, 0, 0, 0xFF, 0x00, 0xFF, 0xFF})));
  // Each pixel is two grey bytes followed by two alpha bytes. The middle one, 80 01 00 00, is
  // fully transparent and must still come out as opaque 0x808080.
  ASSERT_NE(grey16, nullptr);
  EXPECT_EQ(PixelsOf(*grey16), (std::vector<uint32_t>{0xFF000000, 0xFF808080, 0xFFFFFFFF}));

  // A palette with transparency entries: the indices and colours, the transparency dropped.
  pb::PngSpec palette = Spec(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x1B});  // 0 1 2 3
  // The index byte 0x1B is 00 01 10 11, so the four pixels use each palette entry once, in order.
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
  // Covers only the first two entries. Entry 0 is fully transparent here, yet the expected pixel
  // is opaque red.
  palette.trns = {0, 128};
  palette.interlaced = true;
  auto indexed = DecodeBytes(filter, pb::Png(palette));
  ASSERT_NE(indexed, nullptr);
  EXPECT_EQ(indexed->BitCount(), 2);
  EXPECT_EQ(PixelsOf(*indexed),
            (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF090807}));
}

TEST(PngFilter, DamagedAndOversizedPicturesFailCleanly) {
  // The 48 samples are 4 x 4 pixels of three bytes.
  const std::string good = pb::Png(Spec(4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 7)));
  std::string wide = good;
  // The IHDR width (offset 16, big-endian) above the cap; the chunk's CRC no longer matches
  // either, and both must give a clean failure.
  wide[16] = 0x00;
  // With the remaining bytes 00 04 the width becomes 0x00010004, or 65540.
  wide[17] = 0x01;
  // 8000 x 8000 announced by the header of the 4 x 4 file (its CRC made again): more rows than
  // deflate can pack into the bytes there, refused before the 192 MB of rows are allocated.
  std::string huge = good;
  for (size_t offset : {16u, 20u}) {
    // Width and height lie at offsets 16 and 20, high byte first. 8000 is 0x1F40, so the bytes
    // written are 00 00 1F 40.
    huge[offset] = 0;
    huge[offset + 1] = 0;
    huge[offset + 2] = static_cast<char>(8000 >> 8);
    huge[offset + 3] = static_cast<char>(8000 & 0xFF);
  }
  // A chunk's CRC covers its type and its data but not its length: 4 + 13 bytes from offset 12. It
  // is stored at offset 29, high byte first. Without a matching CRC the file could be rejected for
  // the checksum, and the size check would go untested.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"more rows than the data can hold", huge},
      {"cut in the header", good.substr(0, 20)},
      {"cut in the data", good.substr(0, good.size() - 20)},
      {"width above the cap", wide},
      {"signature only", good.substr(0, 8)},
      {"empty", std::string()},
  };
  TPngFilter filter;
  for (const Case& c : cases) {
    int32_t result = 0;
    // The limit is 1 MiB, far below the 8000 x 8000 x 3 bytes that the forged header asks for.
    const auto largest = allocation_probe::LargestAllocationDuring(
        [&] { EXPECT_EQ(DecodeBytes(filter, c.bytes, &result), nullptr) << c.what; });
    EXPECT_EQ(result, SpiBadFormat) << c.what;
    if (largest) {
      EXPECT_LT(*largest, size_t{1} << 20) << c.what;
    }
  }
}

// ---- JPEG -----------------------------------------------------------------------------------

namespace {

// Makes a picture of one colour, which survives lossy coding nearly unchanged. With one component
// only a is used and b and c are ignored.
pb::JpegSpec Flat(int width, int height, int components, uint8_t a, uint8_t b, uint8_t c) {
  pb::JpegSpec spec;
  spec.width = width;
  spec.height = height;
  spec.components = components;
  for (int i = 0; i < width * height; ++i) {
    spec.samples.push_back(a);
    if (components == 3) spec.samples.insert(spec.samples.end(), {b, c});
  }
  return spec;
}

// Compares the three colour channels within the tolerance and the alpha exactly. The channels are
// converted to signed int before subtracting, since an unsigned difference below zero would wrap
// to a huge value.
bool Near(uint32_t pixel, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return (pixel >> 24) == (want >> 24);
}

}  // namespace

TEST(JpegFilter, ColourAndGreyPicturesInEveryCodingMode) {
  struct Case {
    const char* what;
    pb::JpegSpec spec;
    bool progressive;
    int bitCount;
    int32_t stride;
    uint32_t colour;
  };
  // Widths 5 and 17 are no multiple of the 8-pixel JPEG block, so the decoder has to cut blocks at
  // the right edge. Strides are rounded up to four bytes: 5 x 3 = 15 gives 16, 17 x 3 = 51 gives
  // 52, and 6 grey bytes give 8.
  const Case cases[] = {
      {"baseline colour of width 5", Flat(5, 3, 3, 200, 40, 10), false, 24, 16, 0xFFC8280A},
      {"progressive colour", Flat(17, 9, 3, 30, 140, 250), true, 24, 52, 0xFF1E8CFA},
      {"grey", Flat(6, 2, 1, 77, 0, 0), false, 8, 8, 0xFF4D4D4D},
      {"progressive grey", Flat(6, 2, 1, 180, 0, 0), true, 8, 8, 0xFFB4B4B4},
  };
  TJpegFilter filter;
  // Taken by value because the table is const and the coding mode still has to be set in the spec.
  for (Case c : cases) {
    c.spec.progressive = c.progressive;
    auto dib = DecodeBytes(filter, pb::Jpeg(c.spec));
    ASSERT_NE(dib, nullptr) << c.what;
    EXPECT_EQ(dib->BitCount(), c.bitCount) << c.what;
    EXPECT_EQ(dib->Stride, c.stride) << c.what;
    EXPECT_EQ(dib->InfoHeader->biHeight, -c.spec.height) << c.what;
    // Grey pictures stay at 8 bits, and their indices mean the right shade only with a full
    // 256-entry ramp.
    if (c.bitCount == 8) {
      std::vector<uint32_t> ramp;
      for (uint32_t v = 0; v < 256; ++v) ramp.push_back(v * 0x010101);
      EXPECT_EQ(TableOf(*dib), ramp) << c.what;
    }
    for (uint32_t p : PixelsOf(*dib)) {
      EXPECT_TRUE(Near(p, c.colour, 3)) << c.what << ": " << std::hex << p;
    }
  }
}

TEST(JpegFilter, DamagedStreamsNeverCrash) {
  pb::JpegSpec spec = Flat(64, 64, 3, 1, 2, 3);
  // Busy samples replace the flat colour so that the coded scan is long and half of the file ends
  // inside it, as the last check needs.
  for (size_t i = 0; i < spec.samples.size(); ++i) spec.samples[i] = static_cast<uint8_t>(i * 37);
  const std::string good = pb::Jpeg(spec);
  TJpegFilter filter;
  int32_t result = 0;
  EXPECT_EQ(DecodeBytes(filter, std::string(), &result), nullptr);
  EXPECT_EQ(result, SpiBadFormat);
  // Forty bytes end among the header segments, before any picture data, so there is nothing to
  // recover and the result is a plain failure.
  EXPECT_EQ(DecodeBytes(filter, good.substr(0, 40), &result), nullptr);
  EXPECT_EQ(result, SpiBadFormat);
  // Cut inside the scan: the library's end-of-file recovery gives a whole picture.
  auto cut = DecodeBytes(filter, good.substr(0, good.size() / 2), &result);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->Width(), 64);
}

// ---- The interface --------------------------------------------------------------------------

TEST(ImageFilters, InfoTextsAndInputSelection) {
  struct Case {
    std::unique_ptr<TImageFilter> filter;
    const char* module;
    const char* pattern;
  };
  // A plain array works here because its elements are built in place. A std::vector would have to
  // copy them from the list, which the unique_ptr members forbid.
  Case cases[] = {{std::make_unique<TBmpFilter>(), "pvkbmp.spi", "*.BMP;*.DIB"},
                  {std::make_unique<TArgbFilter>(), "pvkargb.spi", "*.ARGB"},
                  {std::make_unique<TPngFilter>(), "pvkpng.spi", "*.PNG"},
                  {std::make_unique<TJpegFilter>(), "pvkjpg.spi", "*.JPG;*.JPE;*.JPEG"}};
  for (Case& c : cases) {
    EXPECT_STREQ(c.filter->ModuleName, c.module);
    EXPECT_EQ(c.filter->GetKind(), SpiKindImage);
    EXPECT_TRUE(c.filter->Load("", ""));
    char buffer[64];
    // The return value does not always tell whether text was written: index 0 fills the buffer and
    // returns 0, index 2 fills it and returns 2.
    EXPECT_EQ(c.filter->GetPluginInfo(0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "00IN");
    EXPECT_EQ(c.filter->GetPluginInfo(2, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, c.pattern);
    // Three bytes hold two characters and the terminator. The text is cut to fit but the return
    // value stays 2, so a caller cannot detect the cut from it.
    EXPECT_EQ(c.filter->GetPluginInfo(2, buffer, 3), 2);
    EXPECT_STREQ(buffer, "*.");
    EXPECT_EQ(c.filter->GetPluginInfo(4, buffer, sizeof buffer), 0);
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    // An input selection of 2 is declined with SpiNotAvailable. The next line expects the same
    // answer from GetPictureInfo for memory input.
    EXPECT_EQ(c.filter->GetPicture("x", 1, 2, &info, &bits, nullptr, 0), SpiNotAvailable);
    EXPECT_EQ(c.filter->GetPictureInfo("x", 1, SpiInputMemory, nullptr), SpiNotAvailable);
  }
}

// ---- Pictures through the locator -----------------------------------------------------------

class PictureLocator : public ::testing::Test {
 protected:
  // After this the locator looks names up under /game, which is why the tests write to
  // /game/pic/a.png and ask for pic\a.png.
  PictureLocator() {
    locator.ResetRoot();
    AddPictureFilters(locator);
  }
  // Declared before the locator, so it is set up first and destroyed last.
  TempDisk disk;
  TFileLocator locator;
};

TEST_F(PictureLocator, EachFormatDecodesByItsBytesNotItsName) {
  const std::vector<uint32_t> two = {0xFF112233, 0xFF445566};
  disk.Write("/game/pic/a.png", pb::PngRgba(2, 1, two));
  disk.Write("/game/pic/b.dat", pb::Argb(2, 1, two));                // no extension
  disk.Write("/game/pic/c.bmp", pb::Jpeg(Flat(2, 1, 3, 0x11, 0x22, 0x33)));  // misnamed
  disk.Write("/game/pic/d.bmp",
             pb::Bmp(2, 1, 24, {}, {std::string("\x33\x22\x11\x66\x55\x44\0\0", 8)}));
  // A foreign 128-byte prefix before the picture, as some archivers add.
  disk.Write("/game/pic/e.png", std::string(128, 'M') + pb::PngRgba(2, 1, two));

  // The names mix both separators and both cases and must all reach their file. E.PNG has its
  // picture 128 bytes in, so it is found only if the locator also looks past such a prefix.
  for (const char* name : {"pic\\a.png", "pic\\b.dat", "pic\\d.bmp", "PIC/E.PNG"}) {
    // LoadDib returns a plain pointer that the caller has to delete.
    std::unique_ptr<TDib> dib(locator.LoadDib(name));
    ASSERT_NE(dib, nullptr) << name;
    EXPECT_EQ(PixelsOf(*dib), two) << name;
  }
  std::unique_ptr<TDib> jpeg(locator.LoadDib("pic\\c.bmp"));
  ASSERT_NE(jpeg, nullptr);
  // JPEG is lossy, so this file cannot share the exact comparison above.
  EXPECT_TRUE(Near(PixelsOf(*jpeg)[0], 0xFF112233, 4));
}

TEST_F(PictureLocator, WhatCannotBeDecodedIsAMissingPicture) {
  // Thirty bytes keep the signature and the header data but end inside the header's checksum, so
  // the file is still recognised as PNG before decoding fails.
  disk.Write("/game/broken.png", pb::PngRgba(2, 1, {1, 2}).substr(0, 30));
  disk.Write("/game/text.png", "not a picture at all");
  disk.MakeDir("/game/folder.png");
  disk.Write("/outside.png", pb::PngRgba(1, 1, {1}));
  for (const char* name :
       {"broken.png", "text.png", "folder.png", "missing.png", "..\\outside.png", ""}) {
    // Any address that is not null would do; it is never followed. It shows that LoadPicture
    // clears both handles itself on failure.
    HLOCAL info = reinterpret_cast<HLOCAL>(&locator);  // overwritten with null
    HLOCAL bits = reinterpret_cast<HLOCAL>(&locator);
    EXPECT_FALSE(locator.LoadPicture(name, &info, &bits)) << name;
    EXPECT_EQ(info, nullptr) << name;
    EXPECT_EQ(bits, nullptr) << name;
    EXPECT_EQ(locator.LoadDib(name), nullptr) << name;
  }
}

TEST_F(PictureLocator, FiltersAreAskedNewestFirst) {
  // Every built-in filter recognises only its own bytes; the walk and the search see PNG first.
  std::vector<std::string> order;
  // NextFilter takes no argument, so the position of the walk is kept in the locator.
  for (TSpiPlugin* f = locator.FirstFilter(); f != nullptr; f = locator.NextFilter()) {
    order.push_back(f->ModuleName);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"pvkpng.spi", "pvkjpg.spi", "pvkvxa.spi",
                                             "pvkargb.spi", "pvkbmp.spi"}));
  const std::string argb = pb::Argb(1, 1, {0});
  TSpiPlugin* found =
      locator.FindFilterForMemory("x", argb.data(), static_cast<int32_t>(argb.size()));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->ModuleName, "pvkargb.spi");
  // The same pointer with a length of 0 finds nothing, so the length decides and not what lies in
  // memory.
  EXPECT_EQ(locator.FindFilterForMemory("x", argb.data(), 0), nullptr);
  disk.Write("/game/short.bin", "BM");
  EXPECT_EQ(locator.FindFilterForFile("short.bin", 128), nullptr);  // shorter than the offset
  ASSERT_NE(locator.FindFilterForFile("short.bin", 0), nullptr);
  // After the failed search at offset 128 and the successful one at 0, this names the filter that
  // was just found.
  EXPECT_STREQ(locator.GetLastFilter()->ModuleName, "pvkbmp.spi");
}

namespace {

// An archive filter over files that start with "PACK": each member is a name line and its
// bytes, as the test lays them down. Names are compared without regard to case.
class FakeArchiveFilter final : public TSpiPlugin {
 public:
  explicit FakeArchiveFilter(std::map<std::string, std::string> members)
      : members_(std::move(members)) {
    // The kind marks the filter as one that holds members, in contrast to the SpiKindImage of the
    // picture filters.
    Kind = SpiKindArchive;
  }
  // Reads four bytes without knowing a length, so the caller must pass a header of at least that
  // size.
  int32_t IsSupported(const char*, const void* header) override {
    return std::memcmp(header, "PACK", 4) == 0 ? 1 : 0;
  }
  int32_t GetFileInfo(const char*, int32_t, const char* memberName, uint32_t flag,
                      TFilterFileRecord* record) override {
    // The caller must ask for a comparison without case, since that is the only kind done below.
    EXPECT_NE(flag & SpiIgnoreCase, 0u);
    uint32_t position = 0;
    for (const auto& [name, bytes] : members_) {
      if (strcasecmp(name.c_str(), memberName) == 0) {
        std::memset(record, 0, sizeof *record);
        std::memcpy(record->method, "PACK", 4);
        // The position is the member's rank in the map, which is sorted by name and not changed
        // after construction. GetFile counts to the same rank, so a number from here stays valid
        // there.
        record->position = position;
        record->size = static_cast<uint32_t>(bytes.size());
        const size_t slash = name.find_last_of('\\');
        const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        // Copying one byte less than the field holds leaves the last zero from the memset in
        // place, so a long name is cut but still terminated.
        std::strncpy(record->path, dir.c_str(), sizeof record->path - 1);
        std::strncpy(record->fileName, name.c_str() + dir.size(), sizeof record->fileName - 1);
        return SpiOk;
      }
      ++position;
    }
    return SpiBadFormat;
  }
  int32_t GetFile(const char*, int32_t position, void* destination, uint32_t flag, TSpiProgress,
                  intptr_t) override {
    EXPECT_EQ(flag & SpiOutputMask, SpiOutputMemory);
    auto it = members_.begin();
    // There is no range check, so the position must be one that GetFileInfo returned.
    std::advance(it, position);
    // The destination is really a pointer to a handle. The block is allocated here, filled while
    // locked, unlocked, and then passed to the caller, who has to free it.
    HLOCAL block = LocalAlloc(static_cast<uint32_t>(it->second.size()));
    std::memcpy(LocalLock(block), it->second.data(), it->second.size());
    LocalUnlock(block);
    *static_cast<HLOCAL*>(destination) = block;
    return SpiOk;
  }

 private:
  std::map<std::string, std::string> members_;
};

}  // namespace

TEST_F(PictureLocator, PicturesInsideArchivesDecodeFromMemory) {
  const std::vector<uint32_t> two = {0xFF0A0B0C, 0xFF0D0E0F};
  // The filter is handed over as a plain pointer and the test does not delete it.
  locator.AddFilter(new FakeArchiveFilter({
      {"bg\\a.png", pb::PngRgba(2, 1, two)},
      {"bg\\b.argb", std::string(128, 'M') + pb::Argb(2, 1, two)},  // a foreign prefix
      {"bg\\c.txt", "text"},
  }));
  // Only the first four bytes matter: they select the fake filter, which serves the members from
  // its own map and never reads the rest.
  disk.Write("/game/image.pak", "PACK and then whatever the format holds");
  // The locator has to split each name into the archive on disk and the member inside it. The
  // second name checks that case is ignored in both parts, the third that the 128-byte prefix is
  // also skipped for data in memory.
  for (const char* name : {"image.pak\\bg\\a.png", "IMAGE.PAK\\BG\\A.PNG", "image.pak\\bg\\b.argb"}) {
    std::unique_ptr<TDib> dib(locator.LoadDib(name));
    ASSERT_NE(dib, nullptr) << name;
    EXPECT_EQ(PixelsOf(*dib), two) << name;
  }
  // Three ways to fail: a member that is no picture, a member that does not exist, and a path that
  // treats a member as a folder.
  for (const char* name : {"image.pak\\bg\\c.txt", "image.pak\\bg\\none.png",
                           "image.pak\\bg\\a.png\\deeper"}) {
    EXPECT_EQ(locator.LoadDib(name), nullptr) << name;
  }
  // An archive that no filter takes holds no members.
  disk.Write("/game/other.pak", "ZZZZ");
  EXPECT_EQ(locator.LoadDib("other.pak\\bg\\a.png"), nullptr);
}
