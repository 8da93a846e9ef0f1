// The game's engine classes end to end through the headless runner on the game's hub: a message
// line with a voice mark shows a replay button; clicking it plays the voice again (the captured
// sound) without ending the page wait; the next page removes the button. The game core keeps the
// voice job: the job list knows its code, the slot state ends with its section, and a load puts
// its placement back after the core's own state. The voice job's idle step changes no frame,
// sound or save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/archive.h"
#include "base/stream.h"
#include "engine/job_list.h"
#include "game/game_core.h"
#include "game/game_doc_frame.h"
#include "game/game_engine.h"
#include "runner/runner.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/layer_sprite.h"
#include "graphics/sprite.h"
#include "graphics/argb_image.h"
#include "graphics/screen.h"
#include "scene/mode_jobs.h"
#include "scene/text_voice_job.h"
#include "scriptasm/scriptasm.h"
#include "support/archive_bytes.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

using archive_bytes::Bytes;

constexpr uint32_t kVoiceColour = 0x30C060;
// The button (24 x 20) at the default place (747, 485); its middle.
constexpr TPoint kButton{747 + 12, 485 + 10};
constexpr uint32_t kVoiceFrames = 44100;  // 1 s: 62 frames

std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string AsBytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class VoiceReplay : public ::testing::Test {
 protected:
  VoiceReplay() {
    disk_.Write("/game/data/main.q9m", AsBytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/save/game.ini", "[Q9Status]\r\nTextInterval=0\r\n");
    disk_.Write("/game/system/lgvoice.as", "0 s 24 20\r\n0 i v.png 0 0\r\n");
    disk_.Write("/game/system/v.png",
                picture_bytes::PngRgba(24, 20, std::vector<uint32_t>(24 * 20, 0xFF000000u | kVoiceColour)));
    // A stereo voice of one second that is never silent.
    std::string data;
    for (uint32_t i = 0; i < kVoiceFrames; ++i) data += Le16(6000 + i % 100) + Le16(6000 + i % 100);
    const std::string fmt = Le16(1) + Le16(2) + Le32(44100) + Le32(176400) + Le16(4) + Le16(16);
    const std::string body = "WAVEfmt " + Le32(16) + fmt + "data" +
                             Le32(static_cast<uint32_t>(data.size())) + data;
    disk_.Write("/game/voice/v001.wav", "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body);
    background_.CreateFilled(800, 600, 0xFF204060u);
  }

  runner::Result Run(const std::string& script, const std::string& input, int32_t frames,
                     std::function<void(int32_t, TSceneEngine&, TScreen&)> beforeCompose = nullptr,
                     std::function<void(TSceneEngine&)> prepare = nullptr) {
    disk_.Write("/game/data/main.q9", AsBytes(scriptasm::AssembleScriptOrThrow(script)));
    runner::Options options;
    options.gameFolder = "/game";
    std::string error;
    EXPECT_TRUE(runner::ParseInput(input, "input", &options.input, &error)) << error;
    runner_fixture::WriteEveryFrame(options, frames, disk_.Host("/out"));
    options.wavPath = disk_.Host("/out.wav");
    options.variables = {"done"};
    options.makeEngine = [] { return std::make_unique<TGameEngine>(); };
    options.configure = [](TSettings& settings) { settings.SystemFolder = "system"; };
    options.prepare = [this, prepare](TSceneEngine& engine) {
      // A background, so that what goes away is drawn over.
      runner_fixture::ShowOnLayer0(engine, &background_);
      if (prepare) prepare(engine);
    };
    options.beforeCompose = std::move(beforeCompose);
    runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << result.error;
    pictures_ = runner_fixture::ReadWritten(result);
    return result;
  }

  uint32_t Pixel(int32_t frame, TPoint p) const {
    return pictures_.at(static_cast<size_t>(frame)).At(p);
  }
  // The captured sound's samples (both channels), after the 44-byte header.
  std::vector<int16_t> Samples() const {
    std::ifstream in(disk_.Host("/out.wav"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2) {
      samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                             static_cast<uint8_t>(bytes[at + 1]) << 8));
    }
    return samples;
  }
  // Whether any sample of the frames [from, to) is not silent (16 ms a frame, stereo).
  bool Sounds(const std::vector<int16_t>& samples, int32_t from, int32_t to) const {
    const size_t perFrame = 44100 * 16 / 1000 * 2;
    for (size_t i = static_cast<size_t>(from) * perFrame;
         i < static_cast<size_t>(to) * perFrame && i < samples.size(); ++i) {
      if (samples[i] != 0) return true;
    }
    return false;
  }

  TempDisk disk_;
  TArgbImage background_;
  std::vector<PngPicture> pictures_;
};

const char* const kScript =
    ".label START\n"
    "    Text \"\\\\v(voice\\\\v001.wav)Hello\"\n"
    "    Cmd 0x1105\n"
    "    Text \"Next\"\n"
    "    VarGInt 0\n    PushInt 1\n    Assign\n    Pop\n"
    "loop:\n    Cmd 0x1206\n    Jump @loop\n";

TEST_F(VoiceReplay, ALineWithAVoiceShowsAButtonThatReplaysItUntilTheNextPage) {
  const runner::Result result =
      Run(kScript, "0 mouse-move 759 495\n20 click left\n30 key-down Enter\n31 key-up Enter\n", 80);
  EXPECT_EQ(Pixel(10, kButton), kVoiceColour) << "the button beside the voiced line";
  const std::vector<int16_t> samples = Samples();
  ASSERT_FALSE(samples.empty());
  // Nothing sounds until the click (pressed in 20, released in 21); then the voice plays.
  EXPECT_FALSE(Sounds(samples, 0, 21));
  EXPECT_TRUE(Sounds(samples, 22, 30));
  // The click was the button's: the page wait goes on until Enter.
  EXPECT_EQ(Pixel(29, kButton), kVoiceColour);
  // Enter (released in 31) ends the wait, which stops the voice long before its end; the next
  // page clears the text and the button goes.
  EXPECT_FALSE(Sounds(samples, 36, 80));
  EXPECT_NE(Pixel(40, kButton), kVoiceColour);
  EXPECT_EQ(result.variables.at(0).text, "1");
}

TEST_F(VoiceReplay, TheGameCoreKeepsTheVoiceJobInItsListAndItsSlotState) {
  // Buttons at the pen: low and high nibble 3.
  const char* const script =
      ".label START\n"
      "    Text \"AB\\\\v(voice\\\\v001.wav)C\"\n"
      "loop:\n    Cmd 0x1206\n    Jump @loop\n";
  bool checked = false;
  Run(script, "", 12, [&](int32_t frame, TSceneEngine& engine, TScreen&) {
    auto* core = dynamic_cast<TGameCore*>(engine.GetCore());
    ASSERT_NE(core, nullptr);
    TextVoiceDwarf* voice = core->GetVoiceJob();
    ASSERT_NE(voice, nullptr);
    if (frame == 0) {
      // The game's frames and job list, the voice job listed once and found by its code.
      EXPECT_NE(dynamic_cast<TGameDocFrame*>(engine.GetDocFrame(0)), nullptr);
      EXPECT_NE(dynamic_cast<TGameJobList*>(core->GetJobList()), nullptr);
      EXPECT_EQ(core->GetJobList()->JobByCode(JobTextVoice), voice);
      EXPECT_TRUE(core->GetJobList()->Contains(voice));
      // A saved list never holds the resident voice job: a list naming it is damage.
      TMemoryStream stream;
      {
        TArchive out(&stream, true);
        int32_t code = JobTextVoice;
        out.SerializeCompactInt("JobCode", &code);
        code = 0;
        out.SerializeCompactInt("JobCode", &code);
      }
      stream.Seek(0, SeekBegin);
      TArchive in(&stream, false);
      archive_bytes::ExpectDamage([&] { core->GetJobList()->ReadJob(&in); });
      return;
    }
    if (frame != 10) return;
    auto* frame0 = dynamic_cast<gDocFrame*>(engine.GetDocFrame(0));
    ASSERT_NE(frame0, nullptr);
    ASSERT_EQ(voice->GetButtons().size(), 1u);
    // The mark came after two characters: the button is at the pen where it was met.
    ASSERT_EQ(frame0->VoiceMarks.size(), 1u);
    const TVoiceMark& mark = frame0->VoiceMarks[0];
    EXPECT_GT(mark.X, 0);
    const TPoint at = voice->GetButtons().begin()->second->GetPos();
    EXPECT_EQ(at.x, frame0->Area.left + mark.X + 2);
    EXPECT_EQ(at.y, frame0->Area.top + mark.Y + 3);

    // The slot state ends with the voice job's section.
    const Bytes slot = archive_bytes::Store([&](TArchive* a) { core->SerializeSlot(a); });
    const Bytes own = archive_bytes::Store([&](TArchive* a) { voice->Serialize(a); });
    ASSERT_GT(slot.size(), own.size());
    EXPECT_TRUE(std::equal(own.begin(), own.end(), slot.end() - static_cast<long>(own.size())));
    // A load puts the placement back.
    voice->SetPlacement(0x11, 0, 0);
    archive_bytes::LoadFixture load(slot);
    core->SerializeSlot(load.archive());
    EXPECT_EQ(voice->GetPlacement().Align, 0x33);
    EXPECT_EQ(voice->GetPlacement().X, 2);
    // The speakers 0..5 have the game's voice volume.
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(core->GetActor(i)->VoiceVolume, 153) << i;
    checked = true;
  }, [](TSceneEngine& engine) {
    dynamic_cast<TGameCore*>(engine.GetCore())->GetVoiceJob()->SetPlacement(0x33, 2, 3);
  });
  EXPECT_TRUE(checked);
}

TEST_F(VoiceReplay, TheIdleStepOfTheVoiceButtonsChangesNoFrameSoundOrSave) {
  // A voiced line, then the window hidden for a few frames in which the script only waits, so
  // that the voice job (its button out) walks idle; four times.
  const char* const script =
      ".label START\n"
      "loop:\n"
      "    Text \"\\\\v(voice\\\\v001.wav)Hello\"\n"
      "    Cmd 0x1101, 60\n"
      "    Cmd 0x1040\n"
      "    Cmd 0x1101, 60\n"
      "    VarGInt 0\n    PushInt 1\n    AddAssign\n    PushInt 4\n    Ne\n"
      "    JumpIfNonZero @loop\n"
      "end:\n    Cmd 0x1206\n    Jump @end\n";
  const char* const input = "0 mouse-move 759 495\n3 click left\n40 mouse-move 10 10\n";
  struct Twin {
    std::vector<std::string> frames;
    std::vector<PngPicture> pictures;
    std::vector<int16_t> samples;
    int32_t shown = 0;
  };
  auto run = [&](bool idleSteps) {
    Twin twin;
    TMessageButtonJob::SetIdleSteps(idleSteps);
    Run(script, input, 60, [&](int32_t, TSceneEngine& engine, TScreen& screen) {
      auto* core = dynamic_cast<TGameCore*>(engine.GetCore());
      ASSERT_NE(core, nullptr);
      std::string frame = "dirty";
      for (const TRect& r : screen.GetDirtyRects()) {
        frame += ' ' + std::to_string(r.left) + ',' + std::to_string(r.top) + ',' +
                 std::to_string(r.right) + ',' + std::to_string(r.bottom);
      }
      frame += "\nbuttons";
      for (const auto& [key, button] : core->GetVoiceJob()->GetButtons()) {
        frame += ' ' + std::to_string(key) + ':' + std::to_string(button->GetVisibleFlag()) +
                 std::to_string(button->IsHover()) + std::to_string(button->IsChecked()) + '@' +
                 std::to_string(button->GetX()) + ',' + std::to_string(button->GetY());
        twin.shown += button->GetVisibleFlag();
      }
      frame += "\nslot";
      for (uint8_t byte : archive_bytes::Store([&](TArchive* a) { core->SerializeSlot(a); })) {
        frame += ' ' + std::to_string(byte);
      }
      twin.frames.push_back(frame);
    });
    TMessageButtonJob::SetIdleSteps(true);
    twin.pictures = pictures_;
    twin.samples = Samples();
    return twin;
  };
  const Twin quick = run(true);
  const Twin full = run(false);
  EXPECT_GT(quick.shown, 0) << "the button should come out beside the line";
  ASSERT_EQ(quick.frames.size(), full.frames.size());
  for (size_t i = 0; i < quick.frames.size(); ++i) {
    ASSERT_EQ(quick.frames[i], full.frames[i]) << "frame " << i;
  }
  ASSERT_EQ(quick.pictures.size(), full.pictures.size());
  for (size_t i = 0; i < quick.pictures.size(); ++i) {
    ASSERT_EQ(quick.pictures[i].rgb, full.pictures[i].rgb) << "picture " << i;
  }
  EXPECT_EQ(quick.samples, full.samples);
}

}  // namespace
