/*
 * Checks a growable bit table, a named version of it and a list of the named ones, through their
 * contents and their exact stored bytes. The storage tests serialize an object with Store, compare
 * the bytes, then feed them to Load and compare both the result and the position reached. Damaged
 * input goes through ExpectDamage, which also bounds what is allocated along the way. Load targets
 * often hold something beforehand, so that leftovers or losses show up in the comparison.
 */
#include "engine/read_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocation_probe.h"
#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

// An empty table can hand out a null pointer, as it does after Clear, so null becomes empty Bytes
// and compares like other contents.
Bytes TableBytes(const CheckTbl& table) {
  const uint8_t* data = table.GetData();
  return data == nullptr ? Bytes() : Bytes(data, data + table.GetSize());
}

// Loads from a copy of bytes; returns the position reached.
template <typename Fn>
uint32_t Load(Bytes bytes, Fn&& fn) {
  // The fixture owns the archive, so it has to outlive fn, and the position is asked for only
  // after fn has finished reading.
  LoadFixture fixture(std::move(bytes));
  fn(fixture.archive());
  return fixture.position();
}

// Expects fn to throw TError ErrExchangeCode without a large allocation first.
template <typename Fn>
void ExpectDamage(Fn&& fn) {
  // The qualified name calls the support helper that checks the error; unqualified, this function
  // would call itself. If the probe returns no value, the 1 MiB limit is skipped and only the
  // error is checked.
  const std::optional<size_t> largest =
      allocation_probe::LargestAllocationDuring([&] { archive_bytes::ExpectDamage(fn); });
  if (largest) {
    EXPECT_LT(*largest, size_t{1} << 20);
  }
}

// A table holding exactly the given bytes.
void Fill(CheckTbl& table, const Bytes& bytes) {
  // Create counts bits, hence the factor 8. A failing ASSERT here returns from Fill alone; the
  // calling test goes on.
  ASSERT_TRUE(table.Create(static_cast<int64_t>(bytes.size()) * 8));
  for (size_t i = 0; i < bytes.size() * 8; ++i) {
    // Bit i lives in byte i / 8 under the mask 1 << (i % 8), lowest bit first, so 0x05 sets bits 0
    // and 2.
    if ((bytes[i / 8] >> (i % 8)) & 1) table.Set(static_cast<int64_t>(i));
  }
  ASSERT_EQ(TableBytes(table), bytes);
}

TEST(CheckTblTest, CreateSizesTheTableInWholeBytes) {
  struct Case {
    int64_t bits;
    int32_t bytes;
  };
  // Sizes round up to whole bytes: 8 bits fit in 1, 9 need 2 and 17 need 3. A zero or negative
  // count succeeds and gives an empty table.
  for (const Case& c : {Case{0, 0}, Case{-5, 0}, Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{16, 2},
                        Case{17, 3}}) {
    CheckTbl table;
    EXPECT_TRUE(table.Create(c.bits)) << c.bits;
    EXPECT_EQ(table.GetSize(), c.bytes) << c.bits;
    EXPECT_EQ(TableBytes(table), Bytes(static_cast<size_t>(c.bytes), 0)) << c.bits;
  }
}

TEST(CheckTblTest, CreateReplacesTheOldBitsAndRefusesTablesBeyondTwoGiB) {
  CheckTbl table;
  table.Create(16);
  table.Set(3);
  ASSERT_TRUE(table.Create(24));
  EXPECT_EQ(TableBytes(table), Bytes(3, 0));

  // 2^40 bits would be 2^37 bytes, or 128 GiB. A refused Create drops the 3 bytes held before,
  // whereas a refused Resize keeps them.
  EXPECT_FALSE(table.Create(int64_t{1} << 40));
  EXPECT_EQ(table.GetSize(), 0);
  EXPECT_FALSE(table.Test(0));
}

TEST(CheckTblTest, BitAddressing) {
  CheckTbl table;
  table.Create(16);
  table.Set(9);
  // Bit 9 is bit 1 of byte 1, which gives 0x02. Bits 0 and 7 then make byte 0 equal to 0x01 + 0x80
  // = 0x81.
  EXPECT_EQ(TableBytes(table), (Bytes{0x00, 0x02}));
  table.Set(0);
  table.Set(7);
  EXPECT_EQ(TableBytes(table), (Bytes{0x81, 0x02}));
  EXPECT_TRUE(table.Test(0));
  EXPECT_TRUE(table.Test(9));
  EXPECT_FALSE(table.Test(8));
  table.Reset(9);
  table.Reset(8);  // already clear
  EXPECT_EQ(TableBytes(table), (Bytes{0x81, 0x00}));
}

TEST(CheckTblTest, ResizeGrowsKeepingTheBitsAndNeverShrinks) {
  CheckTbl table;
  Fill(table, {0x5A, 0xC3});
  ASSERT_TRUE(table.Resize(20));
  EXPECT_EQ(TableBytes(table), (Bytes{0x5A, 0xC3, 0x00}));
  // 10 bits need 2 bytes and the table has 3, so the call succeeds without changing anything, as
  // does the negative count below.
  ASSERT_TRUE(table.Resize(10));
  EXPECT_EQ(TableBytes(table), (Bytes{0x5A, 0xC3, 0x00}));
  ASSERT_TRUE(table.Resize(-1));
  EXPECT_EQ(table.GetSize(), 3);

  EXPECT_FALSE(table.Resize(int64_t{1} << 40));
  EXPECT_EQ(TableBytes(table), (Bytes{0x5A, 0xC3, 0x00}));

  CheckTbl empty;
  ASSERT_TRUE(empty.Resize(1));
  EXPECT_EQ(TableBytes(empty), Bytes{0x00});
}

TEST(CheckTblTest, BitsOutsideTheTable) {
  CheckTbl table;
  Fill(table, {0xFF, 0xFF});

  // Test: false outside, however far.
  for (int64_t bit : {int64_t{-1}, int64_t{16}, int64_t{17}, int64_t{1} << 40}) {
    EXPECT_FALSE(table.Test(bit)) << bit;
  }
  // Reset: nothing to clear, nothing grows.
  for (int64_t bit : {int64_t{-1}, int64_t{16}, int64_t{1} << 40}) table.Reset(bit);
  EXPECT_EQ(TableBytes(table), (Bytes{0xFF, 0xFF}));
  // Set: a negative bit or one the table cannot grow to is ignored.
  table.Set(-1);
  table.Set(int64_t{1} << 40);
  // A far read point (a damaged script's ReadPoint 0x40000000) does not grow it to 128 MiB.
  table.Set(int64_t{1} << 30);
  // Bit 2^20 would need about 128 KiB. That is already too far for a table of 2 bytes, while bit
  // 20 below is near enough to grow it.
  table.Set(int64_t{1} << 20);
  EXPECT_EQ(TableBytes(table), (Bytes{0xFF, 0xFF}));
  // Set beyond the end grows the table to hold the bit.
  table.Set(20);
  // Bit 20 falls in byte 2 as 1 << 4 = 0x10; the two older bytes keep their values.
  EXPECT_EQ(TableBytes(table), (Bytes{0xFF, 0xFF, 0x10}));
  EXPECT_TRUE(table.Test(20));
  EXPECT_FALSE(table.Test(19));

  CheckTbl empty;
  EXPECT_FALSE(empty.Test(0));
  empty.Set(0);
  EXPECT_EQ(TableBytes(empty), Bytes{0x01});
}

TEST(CheckTblTest, ClearEmptiesTheTable) {
  CheckTbl table;
  Fill(table, {0x01});
  table.ClearEntries();  // nothing for a plain table
  EXPECT_EQ(table.GetSize(), 1);
  table.Clear();
  EXPECT_EQ(table.GetSize(), 0);
  EXPECT_EQ(table.GetData(), nullptr);
  EXPECT_FALSE(table.Test(0));
}

// "Ch", the compact size, the bytes, "Ch".
TEST(CheckTblTest, StoredForm) {
  CheckTbl table;
  Fill(table, {0x05, 0x80});
  const Bytes stored = Store([&](TArchive* a) { table.Serialize(a); });
  EXPECT_EQ(stored, (Bytes{'C', 'h', 0x02, 0x05, 0x80, 'C', 'h'}));

  CheckTbl empty;
  // Both tags are written even when there are no bits, so an empty table takes five bytes.
  EXPECT_EQ(Store([&](TArchive* a) { empty.Serialize(a); }), (Bytes{'C', 'h', 0x00, 'C', 'h'}));

  // Loading replaces what the table held, whatever its size.
  CheckTbl loaded;
  // Four bytes of 0xFF are more than the two about to be loaded, so a load that merged or kept the
  // old size would fail the comparison.
  Fill(loaded, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(Load(stored, [&](TArchive* a) { loaded.Serialize(a); }), stored.size());
  EXPECT_EQ(TableBytes(loaded), (Bytes{0x05, 0x80}));

  Load({'C', 'h', 0x00, 'C', 'h'}, [&](TArchive* a) { loaded.Serialize(a); });
  EXPECT_EQ(loaded.GetSize(), 0);

  // A size in the long form.
  Bytes big = {'C', 'h', 0x80, 0x90, 0x00, 0x00, 0x00};
  // 0x80 announces a four-byte count, low byte first. 144 (0x90) needs it because a single count
  // byte is signed: 0x7F is 127 and 0xFF is -1.
  big.insert(big.end(), 0x90, 0xA5);
  big.insert(big.end(), {'C', 'h'});
  Load(big, [&](TArchive* a) { loaded.Serialize(a); });
  EXPECT_EQ(TableBytes(loaded), Bytes(0x90, 0xA5));
}

TEST(CheckTblTest, DamagedSizesAreRefusedWithoutAllocating) {
  const std::vector<Bytes> damaged = {
      {'C', 'h', 0x03, 0x01, 0x02},                          // 3 bytes announced, 2 there
      {'C', 'h', 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00},  // INT32_MAX bytes (x 8 overflows 32 bits)
      {'C', 'h', 0x80, 0x00, 0x00, 0x00, 0x80},              // INT32_MIN
      {'C', 'h', 0x7F},                                      // 127 bytes, none there
      {'C', 'h', 0xFF, 'C', 'h'},                            // -1
  };
  for (const Bytes& bytes : damaged) {
    CheckTbl table;
    // The byte put in first shows that a failed load leaves the table empty and does not bring
    // back its old contents.
    Fill(table, {0x33});
    ExpectDamage([&] { Load(bytes, [&](TArchive* a) { table.Serialize(a); }); });
    EXPECT_EQ(table.GetSize(), 0);
  }
}

TEST(ReadCheckTest, InitKeepsTheNameOnlyWhenTheTableIsMade) {
  ReadCheck check;
  EXPECT_FALSE(check.Init("big", int64_t{1} << 40));
  EXPECT_EQ(check.GetName(), "");
  EXPECT_TRUE(check.Init("start", 9));
  EXPECT_EQ(check.GetName(), "start");
  EXPECT_EQ(check.GetSize(), 2);
}

// "Re", the scrambled name, the CheckTbl section, "Re".
TEST(ReadCheckTest, StoredFormRoundTrips) {
  ReadCheck check;
  check.Init("ab", 8);
  check.Set(0);
  check.Set(7);
  const Bytes stored = Store([&](TArchive* a) { check.Serialize(a); });
  // The name's length takes four bytes, unlike the table's one-byte count, and its letters are
  // stored changed: 'a' (0x61) appears as 0x63. The table byte 0x81 is bits 0 and 7.
  const Bytes expected = {'R', 'e', 0x02, 0x00, 0x00, 0x00, 0x63, 0x65, 'C', 'h', 0x01, 0x81,
                          'C', 'h', 'R', 'e'};
  EXPECT_EQ(stored, expected);

  ReadCheck loaded;
  EXPECT_EQ(Load(stored, [&](TArchive* a) { loaded.Serialize(a); }), stored.size());
  EXPECT_EQ(loaded.GetName(), "ab");
  EXPECT_EQ(TableBytes(loaded), Bytes{0x81});
}

TEST(ReadCheckListTest, FindOrCreateByExactName) {
  ReadCheckList list;
  ReadCheck* start = list.FindOrCreate("start.q9", 10);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->GetName(), "start.q9");
  EXPECT_EQ(start->GetSize(), 2);
  start->Set(3);

  // The same name again: the same entry, grown but never shrunk, its bits kept.
  EXPECT_EQ(list.FindOrCreate("start.q9", 20), start);
  // 20 bits need 3 bytes. The entry grows in place, so a pointer obtained earlier still refers to
  // it.
  EXPECT_EQ(start->GetSize(), 3);
  EXPECT_EQ(list.FindOrCreate("start.q9", 4), start);
  EXPECT_EQ(start->GetSize(), 3);
  EXPECT_TRUE(start->Test(3));

  // Names differing only in case are different scripts.
  ReadCheck* upper = list.FindOrCreate("START.q9", 10);
  EXPECT_NE(upper, start);
  EXPECT_EQ(list.GetCount(), 2u);

  list.Clear();
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST(ReadCheckListTest, StoredFormRoundTripsAndLoadingAppends) {
  ReadCheckList list;
  list.FindOrCreate("ab", 8)->Set(0);
  list.FindOrCreate("c", 0);
  const Bytes stored = Store([&](TArchive* a) { list.Serialize(a); });
  // The list and its entries use the same tag "Re": the outer one is followed by the entry count,
  // an inner one by a name length. Entry "c" was made with 0 bits and so has an empty table.
  const Bytes expected = {'R', 'e', 0x02,                                              //
                          'R', 'e', 0x02, 0x00, 0x00, 0x00, 0x63, 0x65,                 //
                          'C', 'h', 0x01, 0x01, 'C', 'h', 'R', 'e',                     //
                          'R', 'e', 0x01, 0x00, 0x00, 0x00, 0x64,                       //
                          'C', 'h', 0x00, 'C', 'h', 'R', 'e',                           //
                          'R', 'e'};
  EXPECT_EQ(stored, expected);

  ReadCheckList loaded;
  loaded.FindOrCreate("kept", 1);
  EXPECT_EQ(Load(stored, [&](TArchive* a) { loaded.Serialize(a); }), stored.size());
  // One entry was there and two are loaded behind it, in stored order.
  ASSERT_EQ(loaded.GetCount(), 3u);
  EXPECT_EQ(loaded.GetEntry(0)->GetName(), "kept");
  EXPECT_EQ(loaded.GetEntry(1)->GetName(), "ab");
  EXPECT_EQ(TableBytes(*loaded.GetEntry(1)), Bytes{0x01});
  EXPECT_EQ(loaded.GetEntry(2)->GetName(), "c");
  EXPECT_EQ(loaded.GetEntry(2)->GetSize(), 0);
}

TEST(ReadCheckListTest, DamagedListsAppendNothing) {
  const Bytes oneEntry = {'R', 'e', 0x02, 0x00, 0x00, 0x00, 0x63, 0x65,
                          'C', 'h', 0x01, 0x01, 'C', 'h', 'R', 'e'};
  Bytes secondEntryBroken = {'R', 'e', 0x02};
  secondEntryBroken.insert(secondEntryBroken.end(), oneEntry.begin(), oneEntry.end());
  // The smallest entry, with no name and an empty table, takes 2 + 4 + 5 + 2 = 13 bytes. These 15
  // leave room for one, so it is the wrong tag that has to be noticed, not a lack of data.
  secondEntryBroken.insert(secondEntryBroken.end(), {'X', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::vector<Bytes> damaged = {
      {'R', 'e', 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 'R', 'e'},  // 2^31 - 1 entries
      {'R', 'e', 0x10, 'R', 'e'},                          // 16 entries, no room for them
      {'R', 'e', 0xFF, 'R', 'e'},                          // -1 entries
      secondEntryBroken,
  };
  for (const Bytes& bytes : damaged) {
    ReadCheckList list;
    list.FindOrCreate("kept", 1);
    ExpectDamage([&] { Load(bytes, [&](TArchive* a) { list.Serialize(a); }); });
    // In the last case the first entry reads correctly before the second fails, and even that one
    // must not end up in the list.
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetEntry(0)->GetName(), "kept");
  }
}

}  // namespace
