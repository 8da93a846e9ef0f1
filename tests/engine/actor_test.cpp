#include "engine/actor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

// The section tag shared by "ActorMap" and "Actor".
constexpr uint8_t kA = 0x41, kC = 0x63;

// Speaker 3 with a colour, a name and a frame, created before speaker 0 (which keeps every
// default), so the stored order shows that records go out by ascending number.
void FillTwoSpeakers(ActorMap& map) {
  Actor* three = map.Get(3);
  three->Flag = true;
  three->Color = 0x80112233;  // alpha 0x80 is not saved
  three->Name = "abc";
  three->FrameNo = 2;
  three->Voice = false;
  three->VoiceVolume = 200;
  map.Get(0);
}

// The save-slot form of FillTwoSpeakers.
const Bytes kTwoSpeakers = {
    kA, kC,                                   // "ActorMap"
    0x00, 0x00,                               // ID 0
    kA, kC,                                   // "Actor"
    0x00,                                     // Flag
    0x00, 0x00, 0x00, 0x00,                   // Color 0xFF000000 without its alpha
    0x00, 0x00, 0x00, 0x00,                   // Name ""
    0xFF, 0xFF,                               // FrameNo -1
    kA, kC,                                   //
    0x03, 0x00,                               // ID 3
    kA, kC,                                   //
    0x01,                                     // Flag
    0x11, 0x22, 0x33, 0x00,                   // Color: red, green, blue, 0
    0x03, 0x00, 0x00, 0x00, 0x64, 0x66, 0x68, // Name "abc" scrambled
    0x02, 0x00,                               // FrameNo 2
    kA, kC,                                   //
    0xFF, 0xFF,                               // end
    kA, kC,
};

TEST(ActorMapGet, InsertsDefaultsOnceAndKeepsTheRecord) {
  ActorMap map;
  EXPECT_EQ(map.Find(4), nullptr);
  Actor* actor = map.Get(4);
  EXPECT_FALSE(actor->Flag);
  EXPECT_EQ(actor->Color, 0xFF000000u);
  EXPECT_EQ(actor->FrameNo, -1);
  EXPECT_TRUE(actor->Voice);
  EXPECT_EQ(actor->VoiceVolume, 255);
  EXPECT_EQ(actor->Name, "");
  actor->Name = "kept";
  for (int32_t n = 0; n < 100; ++n) map.Get(n);
  EXPECT_EQ(map.Get(4), actor);
  EXPECT_EQ(map.Find(4), actor);
  EXPECT_EQ(actor->Name, "kept");
  EXPECT_EQ(map.GetCount(), 100u);
}

TEST(ActorMapSlotForm, StoredByteForByteInAscendingNumber) {
  ActorMap map;
  FillTwoSpeakers(map);
  EXPECT_EQ(Store([&](TArchive* a) { map.Serialize(a); }), kTwoSpeakers);
  ActorMap empty;
  EXPECT_EQ(Store([&](TArchive* a) { empty.Serialize(a); }), (Bytes{kA, kC, 0xFF, 0xFF, kA, kC}));
}

TEST(ActorMapSlotForm, LoadOverwritesSavedRecordsOnly) {
  ActorMap map;
  Actor* three = map.Get(3);
  three->Name = "old";
  three->Voice = false;
  three->VoiceVolume = 17;
  map.Get(9)->Name = "not in the save";
  LoadFixture load(kTwoSpeakers);
  map.Serialize(load.archive());
  EXPECT_EQ(load.position(), kTwoSpeakers.size());
  EXPECT_EQ(map.GetCount(), 3u);
  EXPECT_EQ(map.Get(3), three);
  EXPECT_TRUE(three->Flag);
  EXPECT_EQ(three->Color, 0xFF112233u);  // alpha comes back as 0xFF
  EXPECT_EQ(three->Name, "abc");
  EXPECT_EQ(three->FrameNo, 2);
  EXPECT_FALSE(three->Voice);  // the voice settings belong to the common data
  EXPECT_EQ(three->VoiceVolume, 17);
  EXPECT_EQ(map.Find(0)->FrameNo, -1);
  EXPECT_EQ(map.Find(9)->Name, "not in the save");
}

TEST(ActorMapSlotForm, RoundTrip) {
  ActorMap map;
  FillTwoSpeakers(map);
  map.Get(32767)->Name = "last";
  map.Get(100)->Color = 0x00ABCDEF;  // alpha 0: loads opaque
  map.Get(100)->FrameNo = -300;
  const Bytes stored = Store([&](TArchive* a) { map.Serialize(a); });
  ActorMap loaded;
  LoadFixture load(stored);
  loaded.Serialize(load.archive());
  EXPECT_EQ(loaded.GetCount(), 4u);
  EXPECT_EQ(loaded.Find(32767)->Name, "last");
  EXPECT_EQ(loaded.Find(100)->Color, 0xFFABCDEFu);
  EXPECT_EQ(loaded.Find(100)->FrameNo, -300);
  EXPECT_EQ(loaded.Find(3)->Name, "abc");
  EXPECT_EQ(Store([&](TArchive* a) { loaded.Serialize(a); }), stored);
}

TEST(ActorMapSlotForm, AnyIdWithBit15EndsTheList) {
  ActorMap map;
  LoadFixture load({kA, kC, 0x01, 0x80, kA, kC});
  map.Serialize(load.archive());
  EXPECT_EQ(map.GetCount(), 0u);
}

TEST(ActorMapSlotForm, ListCutShortIsDamage) {
  const Bytes cases[] = {
      {kA, kC},                    // no end mark
      {kA, kC, 0x03},              // half an id
      {kA, kC, 0x03, 0x00, kA},    // a record cut short
  };
  for (const Bytes& bytes : cases) {
    ActorMap map;
    LoadFixture load(bytes);
    ExpectDamage([&] { map.Serialize(load.archive()); });
  }
}

// Records under numbers a save cannot hold in 15 bits stay out of both forms: stored, they would
// end the list early or land on another speaker.
TEST(ActorMap, NumbersOutsideTheSavedRangeAreNotWritten) {
  ActorMap map;
  map.Get(-2);
  map.Get(5)->VoiceVolume = 7;
  map.Get(32768);
  map.Get(65536);
  EXPECT_EQ(map.GetCount(), 4u);
  const Bytes slot = Store([&](TArchive* a) { map.Serialize(a); });
  const Bytes expectedSlot = {kA,   kC,   0x05, 0x00, kA,   kC,   0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, kA,   kC,   0xFF,
                              0xFF, kA,   kC};
  EXPECT_EQ(slot, expectedSlot);
  EXPECT_EQ(Store([&](TArchive* a) { map.SerializeVoices(a); }),
            (Bytes{kA, kC, 0x05, 0x00, 0x01, 0x07, 0x00, 0xFF, 0xFF, kA, kC}));
}

TEST(ActorMapVoices, StoredByteForByte) {
  ActorMap map;
  FillTwoSpeakers(map);
  map.Get(0x1234)->VoiceVolume = 0;
  const Bytes expected = {
      kA,   kC,                    // "ActorMap"
      0x00, 0x00, 0x01, 0xFF, 0x00,  // speaker 0: voice on, volume 255
      0x03, 0x00, 0x00, 0xC8, 0x00,  // speaker 3: voice off, volume 200
      0x34, 0x12, 0x01, 0x00, 0x00,  // speaker 0x1234: voice on, volume 0
      0xFF, 0xFF,                    // end
      kA,   kC,
  };
  EXPECT_EQ(Store([&](TArchive* a) { map.SerializeVoices(a); }), expected);
}

TEST(ActorMapVoices, LoadingSetsOnlyTheVoiceSettings) {
  // Common data read before any save: the records appear with the per-game defaults.
  ActorMap map;
  map.Get(3)->Name = "named";
  const Bytes bytes = {kA,   kC,   0x03, 0x00, 0x00, 0x10, 0x00, 0x07, 0x00, 0x02, 0xFF,
                       0xFF, 0x08, 0x00, 0x01, 0xFF, 0x00, 0xFF, 0xFF, kA,   kC};
  LoadFixture load(bytes);
  map.SerializeVoices(load.archive());
  EXPECT_EQ(load.position(), bytes.size());
  EXPECT_EQ(map.GetCount(), 3u);
  EXPECT_FALSE(map.Find(3)->Voice);
  EXPECT_EQ(map.Find(3)->VoiceVolume, 16);
  EXPECT_EQ(map.Find(3)->Name, "named");
  const Actor* seven = map.Find(7);
  EXPECT_TRUE(seven->Voice);            // any byte other than 0 is on
  EXPECT_EQ(seven->VoiceVolume, -1);    // 0xFFFF, sign-extended
  EXPECT_FALSE(seven->Flag);
  EXPECT_EQ(seven->Color, 0xFF000000u);
  EXPECT_EQ(seven->FrameNo, -1);
  EXPECT_EQ(seven->Name, "");
  EXPECT_EQ(map.Find(8)->VoiceVolume, 255);
}

TEST(ActorMapVoices, RoundTrip) {
  ActorMap map;
  FillTwoSpeakers(map);
  for (int32_t n = 10; n < 16; ++n) map.Get(n)->VoiceVolume = n * 10;
  const Bytes stored = Store([&](TArchive* a) { map.SerializeVoices(a); });
  ActorMap loaded;
  LoadFixture load(stored);
  loaded.SerializeVoices(load.archive());
  EXPECT_EQ(loaded.GetCount(), map.GetCount());
  EXPECT_FALSE(loaded.Find(3)->Voice);
  EXPECT_EQ(loaded.Find(3)->VoiceVolume, 200);
  EXPECT_EQ(loaded.Find(15)->VoiceVolume, 150);
  EXPECT_EQ(Store([&](TArchive* a) { loaded.SerializeVoices(a); }), stored);
}

TEST(ActorMapVoices, ListCutShortIsDamage) {
  const Bytes cases[] = {
      {kA, kC},                          // no end mark: zeros would read as speaker 0 forever
      {kA, kC, 0x03, 0x00},              // an id without its fields
      {kA, kC, 0x03, 0x00, 0x01, 0x10},  // half a volume
  };
  for (const Bytes& bytes : cases) {
    ActorMap map;
    LoadFixture load(bytes);
    ExpectDamage([&] { map.SerializeVoices(load.archive()); });
  }
}

}  // namespace
