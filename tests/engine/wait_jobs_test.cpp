// The waits of the script core: how each ends (its time, a click, skipping, a sound, the movie,
// the fader), what its end undoes, their arithmetic across a wrap of the clock and for durations
// and counts of 0 or less, the shake's offsets, and the movie wait's saved form.
#include "engine/wait_jobs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/movie_player.h"
#include "graphics/screen_fader.h"
#include "graphics/sprite.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

// Runs the wait jobs against a fake host and compares the frame in which each finishes with one
// worked out by hand. Begin sets a job going, and FramesUntilEnd then steps it and moves the
// host's clock by 16 ms a frame. The host supplies the clock, input, sounds, movie player, fader
// and scene, so tests steer a wait by writing the host's fields and read its effects from the same
// object. Frame 0 is stepped before any time has passed, so a wait of d ms ends in the first frame
// f with 16 x f >= d.
constexpr uint32_t kAdvance = 0x10;

// A test ends the movie by clearing open itself, which leaves closes untouched, so closes counts
// just the job's own calls.
class FakePlayer : public TMoviePlayer {
 public:
  bool IsOpen() const override { return open; }
  void Close() override {
    open = false;
    ++closes;
  }
  bool open = true;
  int32_t closes = 0;
};

class FakeWaitHost : public TWaitJobHost {
 public:
  // The clock is kept unsigned so that adding 16 past 0xFFFFFFFF wraps with defined behaviour;
  // jobs receive it as a signed number.
  int32_t GetClock() override { return static_cast<int32_t>(clock); }
  bool IsSuspended() override { return suspended; }
  bool IsSkipping() override { return skipping; }
  void RequestRedraw() override { ++redraws; }
  uint32_t GetReleasedButtons() override { return released; }
  uint32_t GetAdvanceKeys() override { return kAdvance; }
  // Clearing the released buttons uses up the click, and the counter lets a test see that the job
  // asked for it.
  void ResetInput() override {
    released = 0;
    ++inputResets;
  }
  TDisplayObject* GetScene() override { return &scene; }
  TMoviePlayer* GetMoviePlayer() override { return &player; }
  TScreenFader* GetFader() override { return &fader; }
  bool IsSoundPlaying(int32_t type, int32_t arg) override {
    // One channel at a time can play: both type and arg must match. The default type -1 fits none
    // of the types the tests pass.
    return type == soundType && arg == soundArg && playing;
  }
  bool IsSoundLooping(int32_t type, int32_t arg) override {
    return type == soundType && arg == soundArg && looping;
  }
  void StopSound(int32_t type, int32_t arg) override { stops.push_back({type, arg}); }

  uint32_t clock = 1000;
  bool suspended = false;
  bool skipping = false;
  int32_t redraws = 0;
  uint32_t released = 0;
  int32_t inputResets = 0;
  TFillRect scene;
  FakePlayer player;
  TScreenFader fader;
  int32_t soundType = -1;
  int32_t soundArg = 0;
  bool playing = false;
  bool looping = false;
  std::vector<std::pair<int32_t, int32_t>> stops;
};

uint8_t threadByte = 0;  // threads are only passed around by pointer here
// The pointer may be stored, compared and handed back, but it must not be dereferenced, as no
// Thread lies behind it.
Thread* Owner() { return reinterpret_cast<Thread*>(&threadByte); }

// Steps the job once per 16 ms frame, calling beforeFrame first; the frame in which it finished,
// or -1 after `limit` frames.
template <typename Job, typename Fn>
int32_t FramesUntilEnd(Job& job, FakeWaitHost& host, int32_t limit, Fn beforeFrame) {
  // Frame f sees the starting clock plus 16 x f, because the clock moves after a step that did not
  // finish. The clock is not put back, so a second call carries on from where the first one
  // stopped.
  for (int32_t frame = 0; frame < limit; ++frame) {
    beforeFrame(frame);
    job.Step();
    if (job.IsFinished()) return frame;
    host.clock += 16;
  }
  return -1;
}

template <typename Job>
int32_t FramesUntilEnd(Job& job, FakeWaitHost& host, int32_t limit) {
  return FramesUntilEnd(job, host, limit, [](int32_t) {});
}

TEST(WaitSoundDwarf, ATimedWaitEndsAfterItsTimeOrEarlierOnAClickOrSkip) {
  struct Case {
    const char* name;
    uint32_t start;
    int32_t ms;
    int32_t clickAt;  // frame with an advance release (-1 none)
    bool skip;
    int32_t endsAt;
  };
  // In the wrap row the end is 0xFFFFFF00 + 500 = 244 after the wrap, a smaller number than the
  // start. Comparing the two directly would end the wait at once, so the elapsed time has to be
  // used.
  const Case cases[] = {
      {"500 ms", 1000, 500, -1, false, 32},  // 32 x 16 = 512 >= 500
      {"exactly on a frame", 1000, 480, -1, false, 30},
      {"zero", 1000, 0, -1, false, 0},
      {"negative", 1000, -300, -1, false, 0},
      {"across the wrap of the clock", 0xFFFFFF00u, 500, -1, false, 32},
      {"a click", 1000, 5000, 7, false, 7},
      {"skipping", 1000, 5000, -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWaitHost host;
    host.clock = c.start;
    host.skipping = c.skip;
    WaitSoundDwarf job(&host);
    job.Begin(Owner(), WaitSoundTime, c.ms);
    // Even a wait of zero or negative length holds the thread until its first step; Begin does not
    // finish it.
    EXPECT_TRUE(job.HoldsThread());
    const int32_t ended = FramesUntilEnd(job, host, 400, [&](int32_t f) {
      host.released = f == c.clickAt ? kAdvance : 0;
    });
    EXPECT_EQ(ended, c.endsAt);
    EXPECT_FALSE(job.HoldsThread());
    EXPECT_TRUE(host.stops.empty()) << "a timed wait stops no sound";
  }
}

TEST(WaitSoundDwarf, NothingHappensWhileTheCoreIsSuspended) {
  FakeWaitHost host;
  WaitSoundDwarf job(&host);
  job.Begin(Owner(), WaitSoundTime, 100);
  host.suspended = true;
  host.released = kAdvance;
  // The 50 frames add 800 ms, far beyond the 100 ms asked for, with a click pending as well, and
  // neither ends the wait.
  EXPECT_EQ(FramesUntilEnd(job, host, 50), -1);
  host.suspended = false;
  host.released = 0;
  // Suspended time still counts towards the wait: the 100 ms are long over, so the first step
  // after resuming ends it without a click.
  EXPECT_EQ(FramesUntilEnd(job, host, 50), 0);
}

TEST(WaitSoundDwarf, ASoundWaitLastsWhileItsChannelPlaysAndStopsItWhenCut) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t arg;
    bool looping;
    int32_t stopsAt;  // frame in which the sound stops by itself (-1: it plays on)
    int32_t clickAt;
    int32_t endsAt;
  };
  const Case cases[] = {
      {"effect channel", WaitSoundEffect, 7, false, 10, -1, 10},
      {"voice through channel 255", WaitSoundEffect, 255, false, 4, -1, 4},
      {"voice", WaitSoundVoice, 0, false, 6, -1, 6},
      {"music cut by a click", WaitSoundMusic, 0, false, -1, 3, 3},
      {"a looping sound never ends by itself", WaitSoundEffect, 2, true, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWaitHost host;
    host.soundType = c.type;
    host.soundArg = c.arg;
    host.playing = true;
    host.looping = c.looping;
    WaitSoundDwarf job(&host);
    job.Begin(Owner(), c.type, c.arg);
    const int32_t ended = FramesUntilEnd(job, host, 100, [&](int32_t f) {
      // The sound stops before the job's step, so the wait ends in that same frame.
      if (f == c.stopsAt) host.playing = false;
      host.released = f == c.clickAt ? kAdvance : 0;
    });
    EXPECT_EQ(ended, c.endsAt);
    // The stop request goes out once in each case, also when the sound has already ended by
    // itself.
    ASSERT_EQ(host.stops.size(), 1u);
    EXPECT_EQ(host.stops[0], std::make_pair(c.type, c.arg));
    EXPECT_GE(host.inputResets, 1);
  }
  // A type of no kind has nothing to wait for.
  FakeWaitHost host;
  WaitSoundDwarf job(&host);
  // The first step ends this wait, and no stop is sent since there is no channel to stop.
  job.Begin(Owner(), 9, 0);
  EXPECT_EQ(FramesUntilEnd(job, host, 10), 0);
  EXPECT_TRUE(host.stops.empty());
}

TEST(WaitTimeDwarf, WaitsForTheClockTimeWithASignedComparison) {
  struct Case {
    const char* name;
    uint32_t start;
    int32_t end;
    int32_t endsAt;
  };
  // The end is a point on the clock, not a duration. From 0xFFFFFFF0 to 0x50 is 16 + 80 = 96 ms,
  // or 6 frames; from 0x10 to 0xFFFFFFF0 the signed difference is -32, so that time has passed.
  const Case cases[] = {
      {"already past", 5000, 1000, 0},
      {"now", 5000, 5000, 0},
      {"160 ms ahead", 5000, 5160, 10},
      // Unsigned the end would look far behind (or far ahead across the wrap).
      {"ahead across the wrap", 0xFFFFFFF0u, 0x00000050, 6},
      {"behind across the wrap", 0x00000010u, static_cast<int32_t>(0xFFFFFFF0u), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWaitHost host;
    host.clock = c.start;
    WaitTimeDwarf job(&host);
    job.Begin(Owner(), c.end);
    // Clicks and skipping do not shorten it.
    host.skipping = true;
    const int32_t ended =
        FramesUntilEnd(job, host, 100, [&](int32_t) { host.released = kAdvance; });
    EXPECT_EQ(ended, c.endsAt);
  }
}

TEST(QuakeDwarf, TheSceneSwingsAlongTheAngleAndDecaysToRest) {
  FakeWaitHost host;
  QuakeDwarf job(&host);
  // Three swings of 100 ms with amplitude 10 at 90 degrees, which points along y: DX is 0 and DY
  // is 10.
  job.Begin(Owner(), 3, 100, 10, 90, false);
  EXPECT_EQ(job.GetDX(), 0);
  EXPECT_EQ(job.GetDY(), 10);
  // 25 ms: a quarter period, the sine's top, decayed to 110 %: 10 x 256 x 110 / 100 >> 8.
  EXPECT_EQ(job.OffsetAt(25).y, 11);
  EXPECT_EQ(job.OffsetAt(25).x, 0);
  EXPECT_EQ(job.OffsetAt(75).y, -9);  // three quarters: the bottom, at 90 %: 10 x -256 x 90 / 100 >> 8
  host.clock += 25;
  job.Step();
  EXPECT_EQ(host.scene.GetPos().y, 11);
  EXPECT_FALSE(job.IsFinished());
  host.clock += 275;  // 300 ms: three periods
  job.Step();
  EXPECT_TRUE(job.IsFinished());
  EXPECT_FALSE(job.HoldsThread());
  // The end must put the scene back at its origin; otherwise the last offset would remain on
  // screen.
  EXPECT_EQ(host.scene.GetPos(), (TPoint{0, 0}));
}

TEST(QuakeDwarf, EveryAngleCountAndPeriodStaysInsideTheTableAndEnds) {
  struct Case {
    int32_t count, period, amplitude, angle;
    bool noDecay;
    int32_t dx, dy;
    int32_t endsAt;  // frame
  };
  // Angles are first brought into 0 to 359. For 359 the y part is 40 x -6 = -240, and the shift by
  // 8 rounds down to -1, not to 0. The last row needs a product wider than 32 bits, as 2147483647
  // x 256 does not fit; it runs 2 x 100 ms, and 13 x 16 = 208 is the first frame time past that.
  const Case cases[] = {
      {1, 100, 40, 0, true, 40, 0, 7},      // 7 x 16 = 112 >= 100
      {1, 100, 40, -90, true, 0, -40, 7},   // -90 is 270
      {1, 100, 40, 450, true, 0, 40, 7},    // 450 is 90
      {1, 100, 40, -720, true, 40, 0, 7},
      {1, 100, 40, 359, true, 40, -1, 7},   // 359 x 256 / 360 = 255: table[319] 256, table[255] -6
      {0, 0, 10, 90, false, 0, 10, 1},      // count and period become 1: over after 1 ms
      {-5, -5, 10, 90, false, 0, 10, 1},
      {2, 100, 2147483647, 90, false, 0, 2147483647, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.period << " " << c.angle);
    FakeWaitHost host;
    QuakeDwarf job(&host);
    job.Begin(Owner(), c.count, c.period, c.amplitude, c.angle, c.noDecay);
    EXPECT_EQ(job.GetDX(), c.dx);
    EXPECT_EQ(job.GetDY(), c.dy);
    // Counts and periods below 1 are raised to 1, which also keeps a period of 0 from being used
    // as a divisor.
    EXPECT_GE(job.GetCount(), 1);
    EXPECT_GE(job.GetPeriod(), 1);
    EXPECT_EQ(FramesUntilEnd(job, host, 100), c.endsAt);
    EXPECT_EQ(host.scene.GetPos(), (TPoint{0, 0}));
  }
}

// A full circle is 256 steps and 256 stands for 1.0. The table runs on for another quarter circle,
// to index 319, so that a cosine can be read 64 entries further on without wrapping: 255 + 64 =
// 319.
TEST(QuakeDwarf, TheSineTableMatchesItsDefinition) {
  const auto& table = QuakeDwarf::kSineTable;
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[64], 256);
  EXPECT_EQ(table[128], 0);
  EXPECT_EQ(table[192], -256);
  EXPECT_EQ(table[32], 181);  // 256 sin(pi / 4) = 181.02
  EXPECT_EQ(table[319], table[63]);
}

TEST(ScreenFadeDwarf, TheFadeRunsOnTheFaderAndEndsAtItsEndLevel) {
  struct Case {
    const char* name;
    int32_t duration;
    int32_t clickAt;
    bool skip;
    int32_t endsAt;  // frame
  };
  const Case cases[] = {
      // The fader reaches its end at 160 ms (frame 10) and is idle at its next step.
      {"by itself", 160, -1, false, 11},
      {"a click", 1600, 4, false, 4},
      {"skipping", 1600, -1, true, 0},
      {"zero", 0, -1, false, 0},
      {"negative", -50, -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWaitHost host;
    host.skipping = c.skip;
    ScreenFadeDwarf job(&host);
    job.Begin(Owner(), 1, c.duration, 0xFF000000u);
    EXPECT_EQ(host.fader.GetState(), FaderFadingOut);
    const int32_t ended = FramesUntilEnd(job, host, 100, [&](int32_t f) {
      host.released = f == c.clickAt ? kAdvance : 0;
      // The fader moves before the job looks at it in each frame, and the expected frame numbers
      // depend on that order.
      host.fader.Step(host.clock);  // the scene steps the fader with the same clock
    });
    EXPECT_EQ(ended, c.endsAt);
    // A cut fade must jump to its end level. After 4 frames, 64 of 1600 ms, the fader would
    // otherwise have covered just 4 % of the way.
    EXPECT_EQ(host.fader.GetLevel(), 255);
    EXPECT_EQ(host.fader.GetState(), FaderIdle);
  }
}

TEST(MediaDwarf, TheWaitEndsWithTheMovieAndClosesThePlayer) {
  struct Case {
    const char* name;
    int32_t flag;
    int32_t movieEndsAt;
    int32_t clickAt;
    bool holds;
    int32_t endsAt;
  };
  // Bit 0 of the flag lets the script run on during the movie, and bit 1 lets a click end it.
  const Case cases[] = {
      {"the movie ends", 0, 5, -1, true, 5},
      {"a click does not end it without bit 1", 0, 5, 2, true, 5},
      {"a click with bit 1", 2, 50, 2, true, 2},
      {"bit 0: the script runs on", 1, 5, -1, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWaitHost host;
    MediaDwarf job(&host);
    job.Begin(Owner(), c.flag);
    EXPECT_EQ(job.HoldsThread(), c.holds);
    const int32_t ended = FramesUntilEnd(job, host, 100, [&](int32_t f) {
      if (f == c.movieEndsAt) host.player.open = false;
      host.released = f == c.clickAt ? kAdvance : 0;
    });
    EXPECT_EQ(ended, c.endsAt);
    // The player is closed once however the wait ends, even if the movie is no longer open or the
    // thread was not held.
    EXPECT_EQ(host.player.closes, 1);
    EXPECT_FALSE(host.player.open);
  }
}

TEST(MediaDwarf, ItsFlagIsSavedAndAForeignFlagIsDamage) {
  FakeWaitHost host;
  MediaDwarf saved(&host);
  saved.Begin(nullptr, 3);
  const Bytes bytes = Store([&](TArchive* a) { saved.Serialize(a); });
  MediaDwarf loaded(&host);
  LoadFixture load(bytes);
  // No Begin is called on this job, so the flag 3 has to come from the bytes.
  loaded.Serialize(load.archive());
  EXPECT_EQ(loaded.GetFlag(), 3);
  EXPECT_FALSE(loaded.IsFinished());

  MediaDwarf other(&host);
  other.Begin(nullptr, 6);  // bit 2 has no meaning
  const Bytes foreign = Store([&](TArchive* a) { other.Serialize(a); });
  MediaDwarf target(&host);
  // Starting from flag 1 makes a partial load visible, since 1 differs both from the damaged 6 and
  // from the 0 that Reset leaves. The check must therefore come before the assignment.
  target.Begin(nullptr, 1);
  LoadFixture bad(foreign);
  ExpectDamage([&] { target.Serialize(bad.archive()); });
  EXPECT_EQ(target.GetFlag(), 1) << "damage leaves the flag as it was";
  // Cut short anywhere: damage too.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    MediaDwarf job(&host);
    LoadFixture shortLoad(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    ExpectDamage([&] { job.Serialize(shortLoad.archive()); });
  }
}

TEST(WaitJobs, ResetMakesThemIdleAndPutsTheSceneBack) {
  FakeWaitHost host;
  QuakeDwarf quake(&host);
  quake.Begin(Owner(), 3, 100, 10, 90, false);
  host.clock += 25;
  quake.Step();
  // Without this check the test of Reset below would also pass for a scene that had not moved.
  ASSERT_NE(host.scene.GetPos(), (TPoint{0, 0}));
  quake.Reset();
  EXPECT_EQ(host.scene.GetPos(), (TPoint{0, 0}));
  WaitSoundDwarf sound(&host);
  WaitTimeDwarf time(&host);
  MediaDwarf media(&host);
  ScreenFadeDwarf fade(&host);
  sound.Begin(Owner(), 0, 100);
  time.Begin(Owner(), 100);
  media.Begin(Owner(), 2);
  fade.Begin(Owner(), 0, 100, 0);
  // The list type is spelled out because pointers to different job classes give a braced list no
  // common type to deduce. None of the jobs has finished by itself here, so the idle state comes
  // from Reset.
  for (TWaitJob* job : std::initializer_list<TWaitJob*>{&quake, &sound, &time, &media, &fade}) {
    job->Reset();
    EXPECT_TRUE(job->IsFinished());
    EXPECT_FALSE(job->HoldsThread());
    EXPECT_FALSE(job->IsAutoDelete());
    EXPECT_EQ(job->GetThread(), nullptr);
  }
  EXPECT_EQ(media.GetFlag(), 0);
}

}  // namespace
