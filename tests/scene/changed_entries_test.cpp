// The marked walks of the layers, background parts and sound fades against the walks over every
// entry: random programs of layer, part, style, transition and sound commands run on the scene's
// hub, twice,
// once with the marked walks and once with every walk over the whole table. After every frame
// and after every reset the saved game and the drawn scene must be the same bytes in both runs;
// in the marked run, the save must also match the one the full walk makes of the same state
// (which sees any entry changed without a mark). A second program runs after the first one's
// reset, so an entry the reset skipped would show.
#include "base/changed_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/archive.h"
#include "base/stream.h"
#include "engine/core.h"
#include "graphics/argb_image.h"
#include "resources/image_filter.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/constant_wave.h"
#include "support/hub_devices.h"
#include "support/picture_bytes.h"

namespace {

TEST(ChangedSet, WalksTheMarksInOrderAndVisitsEveryIndexWhenAsked) {
  TChangedSet<70> set;  // a last word only partly used
  std::vector<size_t> seen;
  set.ForEach([&](size_t i) { seen.push_back(i); });
  ASSERT_EQ(seen.size(), 70u) << "a new set marks every index";
  EXPECT_EQ(seen.back(), 69u);

  set.Clear();
  for (size_t i : {69u, 0u, 64u, 63u, 5u, 70u, 500u}) set.Mark(i);
  seen.clear();
  set.ForEach([&](size_t i) {
    seen.push_back(i);
    set.Mark(i + 1);  // marks made during the walk are kept, not visited
  });
  EXPECT_EQ(seen, (std::vector<size_t>{0, 5, 63, 64, 69}));
  EXPECT_TRUE(set.IsMarked(6));
  EXPECT_FALSE(set.IsMarked(70));

  TChangedSetMode::VisitEvery() = true;
  size_t count = 0;
  set.ForEach([&](size_t) { ++count; });
  TChangedSetMode::VisitEvery() = false;
  EXPECT_EQ(count, 70u);
}

// The saved game and the drawn scene at one moment.
struct Moment {
  std::string save;
  std::vector<uint32_t> pixels;
  bool operator==(const Moment&) const = default;
};

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// One hub on devices of its own (a fresh clock each, so two runs see the same times).
class Rig : HubDevices {
 public:
  Rig() {
    locator_.ResetRoot();
    AddPictureFilters(locator_);
    Put("data/main.q9m", scriptasm::AssembleMapOrThrow(".var G INT done\n"));
    disk_.Write("/game/a.png", picture_bytes::PngRgba(20, 12, std::vector<uint32_t>(20 * 12,
                                                                                    0xFF204060u)));
    disk_.Write("/game/b.png", picture_bytes::PngRgba(9, 7, std::vector<uint32_t>(9 * 7,
                                                                                 0x80FF0010u)));
    disk_.Write("/game/se.wav", wave_bytes::ConstantWave(2000, 9000));
    screen_.SetSizeAndLayers(kWidth, kHeight, 8);
  }
  ~Rig() { hub_.reset(); }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    disk_.Write("/game/" + name, std::string(bytes.begin(), bytes.end()));
  }

  bool Start() {
    hub_ = std::make_unique<TSceneEngine>();
    hub_->GetSettings()->ScreenSize = TSize{kWidth, kHeight};
    return hub_->Init(&window_, &screen_, &master_, &input_);
  }

  // Runs the program from its start for a number of frames; the moment after each frame.
  void Run(const std::string& program, int frames, std::vector<Moment>& trace) {
    Put("data/p.q9", scriptasm::AssembleScriptOrThrow(".label START\n" + program));
    hub_->RunScript("data\\p.q9", "");
    for (int i = 0; i < frames; ++i) {
      clock_.Advance(16);
      screen_.Invalidate();
      const bool running = hub_->RunFrame();
      screen_.ClearDirty();
      trace.push_back(Now());
      if (!running) break;
    }
  }

  void Reset(std::vector<Moment>& trace) {
    hub_->ResetAll();
    trace.push_back(Now());
  }

  std::string Save() {
    TMemoryStream stream;
    {
      TArchive archive(&stream, true);
      hub_->GetCore()->SerializeSlot(&archive);
    }
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetSize());
  }

  Moment Now() {
    Moment moment{Save(), {}};
    if (!TChangedSetMode::VisitEvery()) {
      // The same state walked in full: an entry changed without its mark would show here.
      TChangedSetMode::VisitEvery() = true;
      const std::string full = Save();
      TChangedSetMode::VisitEvery() = false;
      EXPECT_EQ(full, moment.save) << "an entry differs from its reset state but is not marked";
    }
    gGraphic& scene = *hub_->GetSceneGraphic();
    scene.ClearLayers();
    scene.BuildDrawList(true);
    TArgbImage image;
    if (image.CreateFilled(kWidth, kHeight, 0xFF000000u)) {
      scene.Draw(image);
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) moment.pixels.push_back(image.GetPixel(x, y));
      }
    }
    scene.ClearLayers();
    return moment;
  }

 private:
  std::unique_ptr<TSceneEngine> hub_;
};

// A random program of scene commands: layers, parts and sound channels near both ends of their
// tables and out of range, pictures, fills, moves and fades with times, transitions by style,
// the background's commit and split, collapses through the base layer, bindings to the text,
// sound effects played, stopped and faded.
std::string RandomProgram(std::mt19937& random, int commands) {
  auto pick = [&](std::initializer_list<const char*> values) {
    std::uniform_int_distribution<size_t> d(0, values.size() - 1);
    return std::string(values.begin()[d(random)]);
  };
  auto number = [&] { return pick({"0", "1", "2", "3", "7", "64", "128", "254", "255", "256", "-1"}); };
  auto value = [&] { return pick({"0", "1", "2", "5", "30", "100", "255", "-3", "0x80001"}); };
  auto time = [&] { return pick({"0", "40", "200"}); };
  auto name = [&] { return pick({"\"a.png\"", "\"b.png\"", "\"none.png\"", "\"\""}); };
  auto colour = [&] { return pick({"0xFF112233", "0x80FFFFFF", "0"}); };
  std::string out;
  std::uniform_int_distribution<int> which(0, 31);
  for (int i = 0; i < commands; ++i) {
    const std::string n = number();
    switch (which(random)) {
      case 0: out += "Cmd 0x1501, " + n + ", " + name() + ", " + value() + ", " + value() + ", " + pick({"0", "1", "2"}) + ", " + pick({"0", "4"}); break;
      case 1: out += "Cmd 0x1502, " + n + ", " + pick({"0", "1", "3"}); break;
      case 2: out += "Cmd 0x1503, " + n + ", " + colour(); break;
      case 3: out += "Cmd 0x1504, " + n + ", " + colour() + ", " + value() + ", " + value() + ", 10, 8"; break;
      case 4: out += "Cmd 0x1505, " + n + ", " + pick({"0", "1"}); break;
      case 5: out += "Cmd 0x1506, " + n + ", " + value() + ", " + time(); break;
      case 6: out += "Cmd 0x1507, " + n + ", " + pick({"0", "1", "2"}); break;
      case 7: out += "Cmd 0x1509, " + n; break;
      case 8: out += "Cmd 0x150a, " + n + ", " + value() + ", " + value() + ", " + time(); break;
      case 9: out += "Cmd 0x150b, " + n + ", " + value() + ", " + value() + ", 50, 150, " + time(); break;
      case 10: out += "Cmd " + pick({"0x150c", "0x150d"}) + ", " + n + ", " + pick({"0", "1"}); break;
      case 11: out += "Cmd 0x150e, " + n + ", " + pick({"0", "3", "9"}) + ", " + pick({"0", "1"}); break;
      case 12: out += "Cmd 0x1511, " + n + ", " + number(); break;
      case 13: out += "Cmd 0x1581, " + pick({"1", "2", "3"}) + ", " + pick({"0", "1", "2", "3", "4", "9", "17", "40"}) + ", " + time(); break;
      case 14: out += "Cmd 0x1540, " + n + ", " + pick({"0", "1"}); break;
      case 15: out += "Cmd 0x1541, " + n + ", " + name() + ", " + value() + ", " + value(); break;
      case 16: out += "Cmd 0x1542, " + n + ", " + pick({"1", "3", "300"}); break;
      case 17: out += "Cmd 0x1544, " + n + ", " + colour() + ", " + value() + ", " + value() + ", 12, 9"; break;
      case 18: out += "Cmd 0x1545, " + n + ", " + value(); break;
      case 19: out += "Cmd 0x1548, " + n + ", " + value() + ", " + value(); break;
      case 20: out += "Cmd 0x1549, " + n + ", " + value() + ", " + value() + ", 30, 20"; break;
      case 21: out += "Cmd 0x154b, " + n + ", " + number(); break;
      case 22: out += "Cmd 0x1550, " + pick({"0", "1", "2", "3"}); break;
      case 23: out += "Cmd 0x1551, " + time(); break;
      case 24: out += "Cmd 0x1501, " + n + ", " + name() + ", 0, 0, " + pick({"1", "2", "3"}) + ", " + pick({"4", "5"}); break;
      case 25: out += "Cmd 0x1601, " + n + ", " + pick({"\"se.wav\"", "\"none.wav\""}) + ", " + pick({"0", "1", "2"}) + ", " + time(); break;
      case 26: out += "Cmd 0x1602, " + n + ", " + pick({"0", "1"}) + ", " + time(); break;
      case 27: out += "Cmd 0x1603, " + n + ", " + value() + ", " + pick({"0", "1"}) + ", " + time(); break;
      case 28: out += "Cmd 0x1604, " + n + ", " + time(); break;
      case 29: out += "Cmd 0x1605, " + n; break;
      default: out += "Cmd 0x2001"; break;
    }
    out += "\n";
  }
  return out + "end:\n    Cmd 0x2001\n    Jump @end\n";
}

// Both programs, with a reset after each, and the moments along the way.
std::vector<Moment> RunBoth(const std::string& first, const std::string& second, bool every) {
  TChangedSetMode::VisitEvery() = every;
  std::vector<Moment> trace;
  {
    Rig rig;
    EXPECT_TRUE(rig.Start());
    rig.Run(first, 30, trace);
    rig.Reset(trace);
    rig.Run(second, 30, trace);
    rig.Reset(trace);
  }
  TChangedSetMode::VisitEvery() = false;
  return trace;
}

TEST(ChangedLayers, MarkedWalksSaveAndDrawWhatFullWalksDo) {
  size_t lit = 0;  // pixels drawn by the programs, so the comparison is not of empty scenes
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string first = RandomProgram(random, 40);
    const std::string second = RandomProgram(random, 40);
    const std::vector<Moment> marked = RunBoth(first, second, false);
    const std::vector<Moment> full = RunBoth(first, second, true);
    ASSERT_EQ(marked.size(), full.size());
    for (const Moment& moment : marked) {
      for (uint32_t pixel : moment.pixels) lit += pixel != 0xFF000000u ? 1 : 0;
    }
    for (size_t i = 0; i < marked.size(); ++i) {
      ASSERT_TRUE(marked[i] == full[i]) << "moment " << i << " of\n" << first << "---\n" << second;
    }
  }
  EXPECT_GT(lit, 0u);
}

}  // namespace
