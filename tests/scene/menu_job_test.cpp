// The choice menu: the pending list and its checked indexes, the job's layout of text items,
// selection by keys and pointer, decisions and cancels, the sounds, the draw lists by depth, and
// the saved forms of the list and the job (damage leaves both as they were).
#include "scene/menu_job.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/input.h"
#include "base/error.h"
#include "engine/menu.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/platform.h"
#include "sound/sound_buffer.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

// A sound that records each play: "name/voices/attenuation".
class RecordingSound : public TSoundBuffer {
 public:
  // The log belongs to the host and is shared by its sounds, so plays of different sounds appear
  // in the order they happened.
  RecordingSound(std::vector<std::string>* log, std::string name, int32_t voices)
      : log_(log), name_(std::move(name)), voices_(voices) {}
  void SetVolume(int32_t attenuation, int32_t) override { attenuation_ = attenuation; }
  int32_t Play(bool loop, int32_t) override {
    EXPECT_FALSE(loop);
    log_->push_back(name_ + "/" + std::to_string(voices_) + "/" + std::to_string(attenuation_));
    return 0;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  int32_t voices_;
  // Stays 0 until a volume is set, so a play without a preceding SetVolume would show in the log
  // as attenuation 0.
  int32_t attenuation_ = 0;
};

// Stands in for the game around the menu: it answers from plain fields that a test can set, and
// records what the job asks or reports.
class FakeMenuHost : public TMenuHost {
 public:
  FakeMenuHost() {
    // The layout numbers in the tests rest on this size.
    scene.SetSize(800, 600);
    picture.CreateFilled(10, 10, 0xFFFFFFFF);
  }

  bool IsSuspended() override { return false; }
  void SetIdleRender(bool) override {}
  void RequestRedraw() override {}
  gDocFrame* GetCurrentDocFrame() override { return nullptr; }
  // Reads the same record as GetWidgetInput, so keys and pointer cannot disagree within a frame.
  uint32_t GetReleasedButtons() override { return input.Released; }
  void ResetInput() override { ++inputResets; }
  TWidgetInput GetWidgetInput() override { return input; }
  std::string GetDefaultFace() override { return "face"; }
  bool IsTextBold() override { return false; }
  // Two depths have a list and any other gives null. The depth is noted before that choice, so a
  // test can also see requests that found no list.
  std::vector<TDisplayObject*>* GetDrawList(int32_t depth) override {
    requestedDepth = depth;
    return depth == 250 || depth == -2 ? &list : nullptr;
  }
  const TDisplayObject* GetSceneArea() override { return &scene; }
  void SetSelect(int32_t value) override { selects.push_back(value); }
  void SetMenuSkipBlock(bool on) override { skipBlocks.push_back(on); }
  // One name fails on purpose. Other names give a new sprite over the one shared picture, which
  // the host keeps.
  std::unique_ptr<TDisplayObject> LoadGraphic(const std::string& name) override {
    if (name == "missing") return nullptr;
    auto sprite = std::make_unique<SprObjEx>();
    sprite->SetImage(&picture);
    return sprite;
  }
  void ScriptWarning(int32_t code, const std::string& name) override {
    warnings.push_back(std::to_string(code) + ":" + name);
  }
  std::string GetHoverSoundName() override { return "se_on"; }
  std::string GetDecideSoundName() override { return "se_decide"; }
  std::unique_ptr<TSoundBuffer> CreateSound(const std::string& name, int32_t voices) override {
    return std::make_unique<RecordingSound>(&played, name, voices);
  }
  bool IsEffectMuted() override { return muted; }
  // With this volume the job's plays are logged with attenuation -317.
  int32_t GetEffectVolume() override { return 200; }

  // One frame: releases, and optionally the pointer moved to a point.
  void Frame(uint32_t released, TPoint pointer = {-1, -1}) {
    input.Released = released;
    input.Pressed = 0;
    // The default pointer of -1 means no movement, and the cursor then keeps its last place.
    input.Moved = pointer.x >= 0;
    if (input.Moved) input.Cursor = pointer;
  }

  TFillRect scene;
  TArgbImage picture;
  TWidgetInput input;
  std::vector<TDisplayObject*> list;
  int32_t requestedDepth = 0;
  int32_t inputResets = 0;
  std::vector<int32_t> selects;
  std::vector<bool> skipBlocks;
  std::vector<std::string> warnings;
  std::vector<std::string> played;
  bool muted = false;
};

class MenuTest : public ::testing::Test {
 protected:
  // The sounds are loaded once here, before a test can change the host's fields.
  MenuTest() : job_(&host_) { job_.LoadSounds(); }

  // Begins and steps once (Start and a first pass without input).
  void Run(int32_t flags = 0) {
    // Needs the menu filled and its default set beforehand. A job that is still running must be
    // finished before the next Run.
    job_.Begin(nullptr, &menu_, 7, flags);
    // A failed ASSERT here leaves Run but not the test that called it.
    ASSERT_TRUE(job_.Start());
    host_.Frame(0);
    Step();
  }
  void Step() {
    // The job adds to the list, so it is emptied first; afterwards it holds the objects of this
    // one step.
    host_.list.clear();
    job_.Process();
  }
  // Text items: "a" (value 10), "b" (20), "c" (30).
  void ThreeItems() {
    menu_.AddTextItem(0, 10, "a");
    menu_.AddTextItem(0, 20, "b");
    menu_.AddTextItem(0, 30, "c");
  }
  TRect WidgetRect(int32_t index) { return menu_.GetItem(index)->Widget->GetBounds(); }

  platform::FakeGlyphs glyphs_;
  // Installs the fake glyphs before the host, menu and job are made. As members go in reverse
  // order, the fake is still in place when those are destroyed.
  platform::ScopedService<platform::Glyphs> guard_{&platform::ServiceSet::glyphs, &glyphs_};
  FakeMenuHost host_;
  Menu menu_;
  // Declared last, so it is destroyed while the menu and the host still exist.
  MenuDwarf job_;
};

TEST_F(MenuTest, ThreeTextItemsAtTheDefaults) {
  ThreeItems();
  Run();
  // The width of 384 centred in 800 gives the left edge 208 and the right edge 592.
  EXPECT_EQ(job_.GetItemWidth(), 384);
  EXPECT_EQ(job_.GetItemHeight(), 36);
  // Gap 12, block 132 high, centred across and 40 pixels above the middle: top 300 - 66 - 40.
  EXPECT_EQ(WidgetRect(0), (TRect{208, 194, 592, 230}));
  // Each item starts 48 below the one before: 36 of height and a gap of 12.
  EXPECT_EQ(WidgetRect(1), (TRect{208, 242, 592, 278}));
  EXPECT_EQ(WidgetRect(2), (TRect{208, 290, 592, 326}));
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(menu_.GetItem(i)->Widget->IsVisible());
  // The text is centred in its item (one half-width cell of 12 x 24 at the font's margins).
  const MenuTextLook& look = *menu_.GetItem(1)->TextItem;
  // The size is asked of the text itself, so the test does not depend on the font's margins.
  const TSize size = look.Texts[1].GetSize();
  // Vertically the halved text height is taken from the item's middle, which matters for odd
  // sizes: a height of 25 gives 18 - 12 = 6, where (36 - 25) / 2 would give 5.
  EXPECT_EQ(look.Texts[1].GetPos(),
            (TPoint{208 + (384 - size.cx) / 2, 242 + 18 - size.cy / 2}));
  EXPECT_EQ(look.Panels[1].GetBounds(), WidgetRect(1));
  EXPECT_EQ(job_.GetItemFont().FaceName, "face");
  EXPECT_EQ(job_.GetItemFont().Height, 24);
  // Nothing selected without a default: every item in its normal look (panel 3, panel 1, text).
  ASSERT_EQ(host_.list.size(), 9u);
  // Three objects per item in drawing order, so item n starts at index 3 * n.
  EXPECT_EQ(host_.list[0], &menu_.GetItem(0)->TextItem->Panels[3]);
  EXPECT_EQ(host_.list[1], &menu_.GetItem(0)->TextItem->Panels[1]);
  EXPECT_EQ(host_.list[2], &menu_.GetItem(0)->TextItem->Texts[1]);
  EXPECT_EQ(host_.skipBlocks, std::vector<bool>{true});
}

// From item 0, Up wraps to 3, a cancel item, and goes on to 2. With nothing selected, Down starts
// at the front and Up at the back.
TEST_F(MenuTest, KeysMoveTheSelectionWrappingAndSkippingCancelItems) {
  // Items: text 0, cancel 1, text 2, cancel 3.
  menu_.AddTextItem(0, 10, "a");
  menu_.AddCancelItem(-5);
  menu_.AddTextItem(0, 30, "c");
  menu_.AddCancelItem(-6);
  struct Case {
    int32_t start;  // the default
    uint32_t key;
    int32_t selection;
  };
  const Case cases[] = {
      {0, BtnUp, 2}, {0, BtnDown, 2}, {2, BtnDown, 0}, {2, BtnUp, 0},
      {-1, BtnDown, 0}, {-1, BtnUp, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " key " + std::to_string(c.key));
    // Set before Run, because the starting selection is taken from it.
    menu_.Default = c.start;
    Run();
    EXPECT_EQ(job_.GetSelection(), c.start);
    host_.Frame(c.key);
    Step();
    EXPECT_EQ(job_.GetSelection(), c.selection);
    // The job and menu are shared by the cases, so this run must end before the next begins.
    job_.Finish();
  }
}

// No item here can be selected, so the search for the next one has to give up after going round
// once; a search that stopped just at a text item would not end.
TEST_F(MenuTest, AMenuOfCancelItemsOnlyKeepsItsSelection) {
  menu_.AddCancelItem(1);
  menu_.AddCancelItem(2);
  Run();
  for (uint32_t key : {BtnUp, BtnDown}) {
    host_.Frame(key);
    Step();
    EXPECT_EQ(job_.GetSelection(), -1);
  }
  // With no items there is not even an index to wrap to, and the key must still be harmless.
  Menu empty;
  job_.Finish();
  job_.Begin(nullptr, &empty, 0, 0);
  job_.Start();
  host_.Frame(BtnDown);
  Step();
  EXPECT_EQ(job_.GetSelection(), -1);
}

// The fields keep whatever was written and the getters check it against the count: with three
// items, 2 passes and 3 becomes -1.
TEST_F(MenuTest, DefaultAndCancelOutsideTheListMeanNone) {
  ThreeItems();
  struct Case {
    int32_t index;
    int32_t checked;
  };
  const Case cases[] = {{-1, -1}, {0, 0}, {2, 2}, {3, -1}, {1000, -1}, {-7, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    menu_.Default = c.index;
    menu_.Cancel = c.index;
    EXPECT_EQ(menu_.GetDefault(), c.checked);
    EXPECT_EQ(menu_.GetCancel(), c.checked);
  }
  // A cancel index past the end: Cancel and the right button choose nothing.
  menu_.Default = 5;
  menu_.Cancel = 3;
  Run();
  EXPECT_EQ(job_.GetSelection(), -1);
  // All three are released together. Cancel has no valid item and Decide has no selection, so the
  // menu stays open.
  host_.Frame(BtnCancel | BtnMouse2 | BtnDecide);
  Step();
  EXPECT_FALSE(job_.IsFinished());
  EXPECT_TRUE(host_.selects.empty());
}

TEST_F(MenuTest, DecisionsStoreTheValueAndCancelGivesTheCancelItem) {
  struct Case {
    const char* what;
    bool cancelItem;
    int32_t defaultItem;
    uint32_t released;
    bool finished;
    std::vector<int32_t> selects;
  };
  const Case cases[] = {
      {"decide on the default", false, 1, BtnDecide, true, {20}},
      // A left release re-reads the pointer, which is over no item.
      {"left release off every item", false, 2, BtnMouse1, false, {}},
      {"decide without a selection", false, -1, BtnDecide, false, {}},
      {"cancel without a cancel item", false, 0, BtnCancel | BtnMouse2, false, {}},
      {"cancel key", true, 0, BtnCancel, true, {-9}},
      {"right release", true, -1, BtnMouse2, true, {-9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The menu is shared by the cases, so it is rebuilt each time. The default is set after Clear,
    // so clearing cannot undo it.
    menu_.Clear();
    ThreeItems();
    // Added last, at index 3. Adding it also makes it the menu's cancel index, which is why no
    // case sets Cancel itself.
    if (c.cancelItem) menu_.AddCancelItem(-9);
    menu_.Default = c.defaultItem;
    host_.selects.clear();
    host_.played.clear();
    Run();
    host_.Frame(c.released);
    Step();
    EXPECT_EQ(job_.IsFinished(), c.finished);
    EXPECT_EQ(host_.selects, c.selects);
    if (c.finished) {
      // Cancelling plays the decide sound too. Its being the one entry also shows that starting on
      // a default item makes no hover sound.
      EXPECT_EQ(host_.played, std::vector<std::string>{"se_decide/4/-317"});
      // A decision ends the job completely: the thread goes on, the menu is let go and the skip
      // block is lifted.
      EXPECT_FALSE(job_.HoldsThread());
      EXPECT_EQ(job_.GetMenu(), nullptr);
      EXPECT_EQ(host_.skipBlocks.back(), false);
    } else {
      job_.Finish();
    }
  }
}

TEST_F(MenuTest, ThePointerHoversAndAClickChooses) {
  ThreeItems();
  Run();
  // The point (300, 250) lies in item 1, which spans 208 to 592 across and 242 to 278 down.
  host_.Frame(0, TPoint{300, 250});  // over item 1
  Step();
  EXPECT_EQ(job_.GetSelection(), 1);
  EXPECT_EQ(host_.played, std::vector<std::string>{"se_on/4/-317"});
  // The selected look: panel 3, panel 0, text 0 for item 1.
  EXPECT_EQ(host_.list[4], &menu_.GetItem(1)->TextItem->Panels[0]);
  EXPECT_EQ(host_.list[5], &menu_.GetItem(1)->TextItem->Texts[0]);

  host_.Frame(0, TPoint{10, 10});  // off every item
  Step();
  EXPECT_EQ(job_.GetSelection(), -1);
  EXPECT_EQ(host_.played.size(), 1u);  // no sound for leaving

  // A click on item 2: down, then up.
  host_.input.Cursor = TPoint{300, 300};
  host_.input.Moved = true;
  host_.input.Pressed = host_.input.Held = BtnMouse1;
  host_.input.Released = 0;
  Step();
  // The cursor stays at (300, 300), inside item 2, so the release is found over the item that was
  // pressed.
  host_.input.Moved = false;
  host_.input.Pressed = host_.input.Held = 0;
  host_.input.Released = BtnMouse1;
  Step();
  EXPECT_TRUE(job_.IsFinished());
  EXPECT_EQ(host_.selects, std::vector<int32_t>{30});
}

TEST_F(MenuTest, ShowOnlyAndRunningFlags) {
  ThreeItems();
  menu_.Default = 0;
  struct Case {
    int32_t flags;
    bool holds;
    bool input;
  };
  // Flag 1 lets the thread run on while the menu still takes input. Flag 2 turns input off, and
  // then the thread is not held either, with or without flag 1.
  for (const Case& c : {Case{0, true, true}, Case{1, false, true}, Case{2, false, false},
                        Case{3, false, false}}) {
    SCOPED_TRACE(c.flags);
    Run(c.flags);
    EXPECT_EQ(job_.HoldsThread(), c.holds);
    EXPECT_EQ(job_.IsInputOn(), c.input);
    EXPECT_EQ(menu_.GetItem(0)->Widget->IsVisible(), c.input);
    // Item 0 is the default, so Decide would end the menu if input were on; this shows that input
    // is really ignored when it is off.
    host_.Frame(BtnDecide);
    Step();
    EXPECT_EQ(job_.IsFinished(), c.input);
    EXPECT_FALSE(host_.list.empty() && !c.input);  // shown while it runs
    // Also reached after the job has ended by a decision, so a second Finish must do no harm.
    job_.Finish();
  }
}

TEST_F(MenuTest, MutedSoundsStaySilent) {
  ThreeItems();
  // Set after the fixture has loaded the sounds, so muting must not depend on the state at loading
  // time.
  host_.muted = true;
  Run();
  host_.Frame(BtnDown);
  Step();
  host_.Frame(BtnDecide);
  Step();
  EXPECT_TRUE(job_.IsFinished());
  EXPECT_TRUE(host_.played.empty());
}

// A depth the scene or the screen does not have draws nowhere.
class DepthMenuJob : public MenuDwarf {
 public:
  using MenuDwarf::MenuDwarf;
  // Reaches into the protected look so that a test can choose depths directly.
  void SetDepth(int32_t depth) { look_.Depth = depth; }
};

TEST(MenuDepth, DrawsIntoTheListOfItsDepthOrNowhere) {
  platform::FakeGlyphs glyphs;
  platform::ScopedService<platform::Glyphs> guard{&platform::ServiceSet::glyphs, &glyphs};
  FakeMenuHost host;
  DepthMenuJob job(&host);
  Menu menu;
  menu.AddTextItem(0, 1, "a");
  // The first two have a list in the host. INT32_MIN is included because it has no positive
  // counterpart, so negating it would overflow.
  for (int32_t depth : {250, -2, 256, -1000, INT32_MIN, 300}) {
    SCOPED_TRACE(depth);
    job.SetDepth(depth);
    job.Begin(nullptr, &menu, 0, 0);
    job.Start();
    host.list.clear();
    host.Frame(0);
    job.Process();
    // The host must be asked for the very depth that was set, neither clamped nor wrapped.
    EXPECT_EQ(host.requestedDepth, depth);
    EXPECT_EQ(host.list.empty(), depth != 250 && depth != -2);
    job.Finish();
  }
}

TEST_F(MenuTest, ScriptTextIsShownAsItStands) {
  // The percent signs would be taken as conversions if the text were passed through a format call.
  menu_.AddTextItem(0, 1, "%s%n%x");
  Run();
  EXPECT_EQ(menu_.GetItem(0)->TextItem->Texts[1].GetText(), "%s%n%x");
}

TEST_F(MenuTest, StateAndBackImagesLoadOrWarn) {
  job_.AddStateImage(0, "frame", 0x11, 2, 3, 128);
  job_.AddStateImage(4, "frame", 0, 0, 0, 255);  // no such look
  job_.AddStateImage(1, "", 0, 0, 0, 255);       // no name
  job_.AddBackImage("missing", 0, 0, 0, 255);
  EXPECT_EQ(job_.GetStateImages(0).Size(), 1u);
  EXPECT_EQ(job_.GetStateImages(1).Size(), 0u);
  EXPECT_EQ(job_.GetBackImages().Size(), 0u);
  // One warning in all: an index outside the looks and an empty name are dropped silently, and
  // just the graphic that failed to load is reported.
  EXPECT_EQ(host_.warnings, std::vector<std::string>{"4098:missing"});
  // Each text item gets copies, placed by their alignment in the item (top left + offset).
  ThreeItems();
  menu_.Default = 0;
  Run();
  const ImageDef& copies = menu_.GetItem(0)->TextItem->Images[0];
  ASSERT_EQ(copies.Size(), 1u);
  // The sprites must be separate objects, since each copy is moved to its own item's place.
  EXPECT_NE(copies.At(0).Sprite.get(), job_.GetStateImages(0).At(0).Sprite.get());
  EXPECT_EQ(copies.At(0).Sprite->GetPos(), (TPoint{208 + 2, 194 + 3}));
  // Clearing the panels also drops the job's state images and sets all four blend levels to 0.
  job_.ClearPanels();
  EXPECT_EQ(job_.GetStateImages(0).Size(), 0u);
  EXPECT_EQ(job_.GetLook().PanelBlend, (std::array<int32_t, 4>{0, 0, 0, 0}));
}

TEST(ImageDefTest, MoreThan255EntriesAreRefused) {
  ImageDef images;
  for (int32_t i = 0; i < 255; ++i) {
    EXPECT_TRUE(images.Add(0, i, 0, std::make_unique<TFillRect>()));
  }
  // A refused entry leaves the count as it was.
  EXPECT_FALSE(images.Add(0, 0, 0, std::make_unique<TFillRect>()));
  EXPECT_EQ(images.Size(), 255u);
  // The stored count is the real one: a store and load gives all 255 back.
  const Bytes stored = Store([&](TArchive* a) { images.Serialize(a); });
  // The count is a single byte, so 255 is the most it can hold; 256 would be stored as 0.
  EXPECT_EQ(stored[2], 255);
}

// ---- saved forms ----

TEST(MenuSaved, RoundTripAndHandMadeBytes) {
  Menu menu;
  menu.AddTextItem(0, 10, "a");
  menu.AddTextItem(2, 300, "b");
  // The third item, index 2, becomes the cancel item, which is the 2 in the stored header.
  menu.AddCancelItem(-1);
  menu.Default = 1;
  const Bytes stored = Store([&](TArchive* a) { menu.Serialize(a); });
  // "Me" Cancel 2, Default 1, Size 3, then "Me" "Ty" ... per item.
  ASSERT_GE(stored.size(), 9u);
  // Cancel takes one byte; Default and Size take two each, low byte first.
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 7), (Bytes{'M', 'e', 2, 1, 0, 3, 0}));

  Menu back;
  LoadFixture load(stored);
  back.Serialize(load.archive());
  ASSERT_EQ(back.GetCount(), 3);
  EXPECT_EQ(back.GetItem(1)->Type, 2);
  // A value above 255 shows that more than one byte of it is kept.
  EXPECT_EQ(back.GetItem(1)->Value, 300);
  EXPECT_EQ(back.GetItem(1)->Text, "b");
  EXPECT_EQ(back.GetItem(2)->Type, MenuCancelItem);
  EXPECT_EQ(back.GetDefault(), 1);
  EXPECT_EQ(back.GetCancel(), 2);
}

TEST(MenuSaved, DamageLeavesTheMenuAsItWas) {
  Menu source;
  source.AddTextItem(0, 10, "first");
  source.AddTextItem(1, 20, "second");
  const Bytes stored = Store([&](TArchive* a) { source.Serialize(a); });
  // The menu before each load differs from the stored one in count and text, so even a partly
  // applied load would be noticed.
  auto expectUnchanged = [](const Menu& menu) {
    ASSERT_EQ(menu.GetCount(), 1);
    EXPECT_EQ(menu.GetItem(0)->Text, "kept");
    EXPECT_EQ(menu.Default, 0);
  };
  // Runs through every length short of the full one, from no bytes at all to one byte missing.
  for (size_t cut = 0; cut < stored.size(); ++cut) {
    SCOPED_TRACE(cut);
    Menu menu;
    menu.AddTextItem(0, 1, "kept");
    menu.Default = 0;
    LoadFixture load(Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut)));
    ExpectDamage([&] { menu.Serialize(load.archive()); });
    expectUnchanged(menu);
  }
  // An item type outside 0..6, and a count larger than the items there.
  Bytes badType = stored;
  // Seven header bytes and the two-byte tag put the first item's type at index 9.
  const size_t typeAt = 7 + 2;  // after the header and the item's section tag
  badType[typeAt] = 7;
  Bytes bigCount = stored;
  // The count becomes 65535 while just two items follow, so reading must stop with an error when
  // the bytes run out.
  bigCount[5] = 0xFF;
  bigCount[6] = 0xFF;
  for (const Bytes& bytes : {badType, bigCount}) {
    Menu menu;
    menu.AddTextItem(0, 1, "kept");
    menu.Default = 0;
    LoadFixture load(bytes);
    ExpectDamage([&] { menu.Serialize(load.archive()); });
    expectUnchanged(menu);
  }
}

TEST_F(MenuTest, TheJobsLookSurvivesASaveAndDamageChangesNothing) {
  job_.SetMenuPlacement(0x11, 5, 6);
  job_.SetTextColors(2, 0xFF112233, 0xFF445566);
  job_.SetTextColors(3, 0xFF000001, 0xFF000001);  // ignored
  job_.SetPanel(3, 0xFF010203, 77);
  job_.SetTextSize(30);
  job_.SetTextBold(true);
  const Bytes stored = Store([&](TArchive* a) { job_.Serialize(a); });

  MenuDwarf back(&host_);
  LoadFixture load(stored);
  back.Serialize(load.archive());
  const MenuDwarf::Look& look = back.GetLook();
  EXPECT_EQ(look.MenuAlign, 0x11);
  EXPECT_EQ(look.MenuX, 5);
  EXPECT_EQ(look.MenuY, 6);
  EXPECT_EQ(look.TextCol[2], 0xFF112233u);
  EXPECT_EQ(look.TextBkCol[2], 0xFF445566u);
  EXPECT_EQ(look.PanelColor[3], 0xFF010203u);
  EXPECT_EQ(look.PanelBlend[3], 77);
  EXPECT_EQ(look.TextSize, 30);
  EXPECT_EQ(look.TextAttr, 0x221);
  EXPECT_EQ(back.GetItemFont().Height, 30);  // the font is applied after loading

  // Every cut of the job's own section is damage and leaves its look alone.
  const Bytes base = Store([&](TArchive* a) { job_.Dwarf::Serialize(a); });
  for (size_t cut = base.size(); cut < stored.size(); ++cut) {
    SCOPED_TRACE(cut);
    MenuDwarf other(&host_);
    // A gap of 99 is neither the default 12 nor what was stored, and the size 24 differs from the
    // stored 30, so a load that applied any of either would show.
    other.SetGap(99);
    LoadFixture cutLoad(Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut)));
    ExpectDamage([&] { other.Serialize(cutLoad.archive()); });
    EXPECT_EQ(other.GetLook().Gap, 99);
    EXPECT_EQ(other.GetLook().TextSize, 24);
  }
}

}  // namespace
