// The picture list and its seen flags: reading "imgdisp.ini", marking by id and by name, the
// all-seen questions, damaged lists, and the flags kept in the common data.
#include "engine/img_disp_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/data_warning.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "scene/scene_engine.h"
#include "packer/packer.h"
#include "resources/file_locator.h"
#include "resources/image_filter.h"
#include "scriptasm/scriptasm.h"
#include "support/hub_devices.h"
#include "support/temp_disk.h"

namespace {

class ImgDispTableTest : public ::testing::Test {
 protected:
  ImgDispTableTest() { locator_.SetRoot("/game"); }
  // Replaces the list file on the private disk and reads it into the shared table, giving back the
  // table's own result.
  bool Load(const std::string& text) {
    disk_.Write("/game/imgdisp.ini", text);
    return table_.Load("imgdisp.ini");
  }
  TempDisk disk_;
  TFileLocator locator_;
  TImgDispTable table_;
};

// Only ids 1, 2 and 0 come out of these rows. The row with a semicolon after its name, the
// negative id and the row without a name are dropped; the second row for id 1 adds to the first
// entry, with its quotes removed and its third field ignored.
TEST_F(ImgDispTableTest, RowsMakeEntriesWithBitsInFirstAppearance) {
  ASSERT_TRUE(Load("1,A\r\n"
                   "; comment,x\r\n"
                   "3,B;old\r\n"
                   "-1,D\r\n"
                   "7\r\n"
                   "1,\"B\",extra\r\n"
                   "2,C\r\n"
                   "x,E\r\n"));  // a text that is not a number reads as id 0
  EXPECT_EQ(table_.GetEntryCount(), 3u);
  ASSERT_NE(table_.GetEntry(1), nullptr);
  EXPECT_EQ(*table_.GetEntry(1), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(*table_.GetEntry(2), std::vector<std::string>{"C"});
  EXPECT_EQ(*table_.GetEntry(0), std::vector<std::string>{"E"});
  EXPECT_EQ(table_.GetEntry(3), nullptr);
  EXPECT_EQ(table_.GetEntry(-1), nullptr);
  // Bits 0, 1, 2 for ids 1, 2, 0: the table holds them.
  EXPECT_GE(table_.GetBitCount(), 3);
  // The flag belongs to the entry and not to the name: B is listed under id 1, so bit 0 is set and
  // A counts as seen too.
  table_.MarkNameSeen("B");
  EXPECT_TRUE(table_.IsSeen(1));
  EXPECT_TRUE(table_.Test(0));
  EXPECT_FALSE(table_.IsSeen(2));
  EXPECT_TRUE(table_.IsNameSeen("A"));
  EXPECT_FALSE(table_.IsNameSeen("b"));  // names compare exactly
  // Id 2 lists C and is passed over, but id 0 is not seen yet.
  EXPECT_FALSE(table_.AllSeen("C"));
  // Null passes over no entry, so ids 2 and 0 both still count as unseen here.
  EXPECT_FALSE(table_.AllSeen(nullptr));
  table_.MarkSeen(0);
  EXPECT_TRUE(table_.AllSeen("C"));
  // Id 0 was the third id to appear in the list, so its flag is bit 2 whatever its number.
  EXPECT_TRUE(table_.Test(2));
  // Marks every entry except those listing C, so id 2 stays unseen until the call with null leaves
  // nothing out.
  table_.MarkAll("C");
  EXPECT_FALSE(table_.IsSeen(2));
  table_.MarkAll(nullptr);
  EXPECT_TRUE(table_.AllSeen(nullptr));
  EXPECT_FALSE(table_.IsSeen(99));
  table_.MarkSeen(99);  // no such id: nothing
  EXPECT_FALSE(table_.IsSeen(99));
}

TEST_F(ImgDispTableTest, EdgesOfTheSpecSample) {
  ASSERT_TRUE(Load("1,A\r\n1,B\r\n2,C\r\n"));
  table_.MarkNameSeen("B");
  EXPECT_TRUE(table_.IsSeen(1));
  EXPECT_FALSE(table_.IsSeen(2));
  // Passing over id 2 leaves only id 1, which was marked through its name B; with null, id 2
  // counts again and the answer turns false.
  EXPECT_TRUE(table_.AllSeen("C"));
  EXPECT_FALSE(table_.AllSeen(nullptr));
}

TEST_F(ImgDispTableTest, BitsRestoredFromOldDataReadAsUnseenAndMarkingGrows) {
  ASSERT_TRUE(Load("5,a\n6,b\n"));
  // Clearing drops the bits but keeps the entries, so ids 5 and 6 are still known. Id 6 owns bit
  // 1, which must read as unseen while the table is empty and be made room for when it is marked.
  table_.Clear();  // as if the common data held no bits
  EXPECT_FALSE(table_.IsSeen(6));
  table_.MarkSeen(6);
  EXPECT_TRUE(table_.IsSeen(6));
  EXPECT_FALSE(table_.IsSeen(5));
}

TEST_F(ImgDispTableTest, DamagedListsAreEmptyWithAWarning) {
  std::string tooMany;
  // The loops here and below run up to and including the limit, so each list is exactly one over
  // it: first too many different ids, then too many names under a single id.
  for (size_t k = 0; k <= TImgDispTable::kMaxEntries; ++k) tooMany += std::to_string(k) + ",p\n";
  std::string manyNames;
  for (size_t k = 0; k <= TImgDispTable::kMaxNamesPerEntry; ++k) manyNames += "1,p\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"id beyond 32 bits", "1,a\n99999999999,b\n"},
      {"name too long", "1," + std::string(TImgDispTable::kMaxNameBytes + 1, 'n') + "\n"},
      {"too many entries", tooMany},
      {"too many names", manyNames},
  };
  for (const auto& [name, text] : cases) {
    TImgDispTable table;
    disk_.Write("/game/imgdisp.ini", text);
    std::vector<std::string> warnings;
    // The sink refers to this iteration's local vector, so the previous one must be back in place
    // before the iteration ends.
    const TDataWarningSink previous = SetDataWarningSink([&](const std::string& t) { warnings.push_back(t); });
    table.Load("imgdisp.ini");
    SetDataWarningSink(previous);
    // A damaged list is dropped whole: in the first case the good row "1,a" before the bad id is
    // lost as well.
    EXPECT_EQ(table.GetEntryCount(), 0u) << name;
    ASSERT_EQ(warnings.size(), 1u) << name;
    EXPECT_NE(warnings[0].find("imgdisp.ini"), std::string::npos) << warnings[0];
  }
  TImgDispTable missing;
  EXPECT_FALSE(missing.Load("none.ini"));
}

TEST_F(ImgDispTableTest, ReadsTheListFromAnArchive) {
  packer::PackOptions options;
  std::vector<uint8_t> bytes;
  std::string error;
  const std::string list = "10,bg\\a.png\r\n";
  ASSERT_TRUE(packer::BuildArchive({{"imgdisp.ini", std::vector<uint8_t>(list.begin(), list.end()), 0}},
                                   options, &bytes, &error));
  disk_.Write("/game/script.pak", std::string(bytes.begin(), bytes.end()));
  AddPictureFilters(locator_);
  // The archive is addressed like a folder, with the packed file's name after the backslash.
  ASSERT_TRUE(table_.Load("script.pak\\imgdisp.ini"));
  EXPECT_EQ(*table_.GetEntry(10), std::vector<std::string>{"bg\\a.png"});
}

// The seen flags live in the common data: marked in one run, seen in the next.
class ImgDispCommonData : public HubDevicesTest {
 protected:
  // Both files must be on the disk before Start, because Init reads the map and fails if it is
  // damaged.
  ImgDispCommonData() {
    locator_.ResetRoot();
    const auto map = scriptasm::AssembleMapOrThrow(".var G INT g\n");
    disk_.Write("/game/data/main.q9m", std::string(map.begin(), map.end()));
    disk_.Write("/game/data/imgdisp.ini", "1,a.png\r\n2,b.png\r\n3,c.png\r\n");
  }
  // Destroying the engine writes the common data, so it goes while the base fixture's disk and
  // devices still exist.
  ~ImgDispCommonData() override { engine_.reset(); }
  // Stands for one run of the game. The old engine is destroyed first so that its common data is
  // on the disk before the new one reads it; assigning alone would build the new engine while the
  // old one was alive. The list's name must be set before Init. The returned core is valid only
  // until the engine is next reset.
  gCore& Start() {
    engine_.reset();
    engine_ = std::make_unique<TSceneEngine>();
    engine_->GetSettings()->ImgDisp = "data\\imgdisp.ini";
    EXPECT_TRUE(engine_->Init(&window_, &screen_, &master_, &input_));
    return *engine_->GetCore();
  }
  std::unique_ptr<TSceneEngine> engine_;
};

TEST_F(ImgDispCommonData, SeenFlagsSurviveARestart) {
  gCore& first = Start();
  EXPECT_FALSE(first.IsImgDispSeen(2));
  first.MarkImgDispName("b.png");
  first.MarkImgDisp(3);
  // From here on the reference to the first core must not be used.
  engine_.reset();  // writes the common data
  gCore& second = Start();
  EXPECT_FALSE(second.IsImgDispSeen(1));
  EXPECT_TRUE(second.IsImgDispSeen(2));
  EXPECT_TRUE(second.IsImgDispSeen(3));
  // Id 3 was marked by number, yet its name reads as seen, because both lead to the same flag.
  EXPECT_TRUE(second.IsImgDispNameSeen("c.png"));
  // A list that grew since: the new entry reads as unseen and can be marked.
  engine_.reset();
  // The new row goes last, so ids 1, 2 and 3 keep bits 0, 1 and 2, the order in which their flags
  // were saved; id 40 takes the next bit.
  disk_.Write("/game/data/imgdisp.ini", "1,a.png\r\n2,b.png\r\n3,c.png\r\n40,d.png\r\n");
  gCore& third = Start();
  EXPECT_TRUE(third.IsImgDispSeen(2));
  EXPECT_FALSE(third.IsImgDispSeen(40));
  third.MarkImgDisp(40);
  EXPECT_TRUE(third.IsImgDispSeen(40));
}

}  // namespace
