// The CD player on the fake CD-audio device: the play ranges, the completion notice, looping,
// the failure paths and the silent drive-less system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window.h"
#include "platform/cd_audio.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "sound/cd_audio.h"

namespace {

constexpr uint32_t Msf(uint32_t m, uint32_t s, uint32_t f) { return m | s << 8 | f << 16; }

class CdAudioTest : public ::testing::Test {
 protected:
  CdAudioTest() {
    for (int i = 0; i < 10; ++i) fake_.tracks.push_back(Msf(3, 30, 5));
    fake_.tracks[2] = Msf(4, 0, 12);
    fake_.tracks[4] = Msf(0, 0, 40);
  }
  // The calls since the last look.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    calls.swap(fake_.calls);
    return calls;
  }

  platform::FakeCdAudio fake_;
  platform::ScriptedMessageBox box_;
  platform::ScopedService<platform::MessageBox> boxGuard_{&platform::ServiceSet::messageBox,
                                                          &box_};
  // The owner window the device's notices arrive at.
  platform::HeadlessWindow windowService_;
  TWindow window_{"cd", &windowService_};
  TCdAudio cd_{&fake_};
};

TEST_F(CdAudioTest, PlayRangesStopOneSecondBeforeTheEndOrRunToTheEndOfTheDisc) {
  ASSERT_TRUE(cd_.Open(-1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"open -1", "format tmsf"}));
  struct Case {
    int32_t first, last;
    std::string play;
  };
  const Case cases[] = {
      {3, 3, "play 3:0:0:0-3:3:59:12"},   // 4:00:12 borrows from the minutes
      {1, 2, "play 1:0:0:0-2:3:29:5"},
      {10, 10, "play 10:0:0:0-end"},      // the last track plays to the end of the disc
      {5, 5, "play 5:0:0:0-5:0:59:40"},   // 0:00:40 has no minute to borrow
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(cd_.PlayTracks(c.first, c.last));
    EXPECT_TRUE(cd_.IsPlaying());
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.play);
    EXPECT_EQ(calls.front(), "format msf");  // the length is read in minutes/seconds/frames
  }
  EXPECT_EQ(cd_.GetTrackLength(3), static_cast<int32_t>(Msf(4, 0, 12)));
  EXPECT_EQ(cd_.GetTrackCount(), 10);
}

TEST_F(CdAudioTest, CompletionNoticesReplayWhenLoopingAndStopOtherwise) {
  ASSERT_TRUE(cd_.Open(2));
  EXPECT_EQ(Calls().front(), "open 2");
  ASSERT_TRUE(cd_.PlayTracks(3, 3));
  Calls();
  // Another message, another result code or another device: not this player's end.
  EXPECT_EQ(TCdAudio::NotifyHook(nullptr, 0x100, MciNotifySuccessful, 7, &cd_), 0);
  EXPECT_EQ(TCdAudio::NotifyHook(nullptr, MmMciNotify, 4, 7, &cd_), 0);
  EXPECT_EQ(TCdAudio::NotifyHook(nullptr, MmMciNotify, MciNotifySuccessful, 7, nullptr), 0);
  EXPECT_EQ(TCdAudio::NotifyHook(nullptr, MmMciNotify, MciNotifySuccessful, 99, &cd_), 1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(cd_.IsPlaying());

  cd_.SetLoop(true);
  EXPECT_EQ(TCdAudio::NotifyHook(nullptr, MmMciNotify, MciNotifySuccessful, 7, &cd_), 1);
  EXPECT_EQ(Calls().back(), "play 3:0:0:0-3:3:59:12");  // from its beginning again
  EXPECT_TRUE(cd_.IsPlaying());

  cd_.SetLoop(false);
  EXPECT_EQ(TCdAudio::NotifyHook(nullptr, MmMciNotify, MciNotifySuccessful, 7, &cd_), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop"}));
  EXPECT_FALSE(cd_.IsPlaying());
}

// Attached, the player hears the notices among the owner window's messages; detached, no more.
TEST_F(CdAudioTest, AttachedToTheWindowItsNoticesReachThePlayer) {
  cd_.Attach(&window_, false);
  cd_.Attach(&window_, false);  // attached again: still one hook
  ASSERT_TRUE(cd_.Open(-1));
  ASSERT_TRUE(cd_.PlayTracks(3, 3));
  cd_.SetLoop(true);
  Calls();
  window_.HandleMessage(0x100, MciNotifySuccessful, 7);
  EXPECT_TRUE(Calls().empty());
  window_.HandleMessage(MmMciNotify, MciNotifySuccessful, 7);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"format msf", "length 3", "format tmsf", "count",
                                               "play 3:0:0:0-3:3:59:12"}));
  cd_.SetLoop(false);
  window_.HandleMessage(MmMciNotify, MciNotifySuccessful, 7);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop"}));
  EXPECT_FALSE(cd_.IsPlaying());

  ASSERT_TRUE(cd_.PlayTracks(3, 3));
  cd_.SetLoop(true);
  cd_.Detach();  // closes the device and removes the hook
  EXPECT_EQ(cd_.OwnerWindow, nullptr);
  Calls();
  window_.HandleMessage(MmMciNotify, MciNotifySuccessful, 7);
  EXPECT_TRUE(Calls().empty());

  // The failure boxes go through the owner window.
  cd_.Attach(&window_, true);
  fake_.failOpen = 2;
  EXPECT_FALSE(cd_.Open(-1));
  ASSERT_EQ(box_.GetShown().size(), 1u);
  EXPECT_EQ(box_.GetShown()[0].text.substr(0, 22), "CDAudio:Open, MCI_OPEN");
}

TEST_F(CdAudioTest, OpenRetriesOnceAndCloseStopsFirst) {
  fake_.failOpen = 1;
  EXPECT_TRUE(cd_.Open(-1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"open -1", "open -1", "format tmsf"}));
  ASSERT_TRUE(cd_.PlayTracks(1, 1));
  Calls();
  // Opening an open device closes it and makes one attempt only.
  fake_.failOpen = 1;
  EXPECT_FALSE(cd_.Open(-1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop", "close", "open -1"}));
  EXPECT_FALSE(cd_.IsPlaying());
  EXPECT_TRUE(cd_.Close());  // nothing open: nothing to do
  EXPECT_TRUE(Calls().empty());
}

TEST_F(CdAudioTest, FailuresAreReturnedAndShownOnlyWhenAsked) {
  cd_.Attach(nullptr, false);
  fake_.failOpen = 2;
  EXPECT_FALSE(cd_.Open(-1));
  EXPECT_TRUE(box_.GetShown().empty());

  cd_.Attach(nullptr, true);
  fake_.failOpen = 2;
  EXPECT_FALSE(cd_.Open(-1));
  ASSERT_EQ(box_.GetShown().size(), 1u);
  // The Shift-JIS text as the box shows it, in UTF-8.
  EXPECT_EQ(box_.GetShown()[0].text,
            "CDAudio:Open, MCI_OPEN\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\n[error 1]");

  // Playing on a closed device opens it and still answers false.
  EXPECT_FALSE(cd_.PlayTracks(1, 1));
  EXPECT_TRUE(cd_.Open(-1));
  fake_.failPlay = true;
  EXPECT_FALSE(cd_.PlayTracks(1, 1));
  EXPECT_FALSE(cd_.IsPlaying());
  EXPECT_EQ(box_.GetShown().back().text.substr(0, 18), "CDAudio:Play, Open");
  EXPECT_EQ(cd_.GetTrackLength(42), -1);
}

TEST(CdAudioNoDriveTest, WithoutADriveEveryRequestIsSilentlyRefused) {
  platform::NoCdAudio none;
  platform::ScriptedMessageBox box;
  platform::ScopedService<platform::MessageBox> boxGuard(&platform::ServiceSet::messageBox, &box);
  TCdAudio cd(&none);
  cd.Attach(nullptr, false);
  EXPECT_FALSE(cd.Open(-1));
  EXPECT_FALSE(cd.PlayTracks(1, 1));
  EXPECT_FALSE(cd.IsPlaying());
  EXPECT_EQ(cd.GetTrackCount(), -1);
  EXPECT_TRUE(cd.Stop());
  EXPECT_TRUE(box.GetShown().empty());
}

}  // namespace
