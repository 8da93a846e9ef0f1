// What the game object presents: the game's own pointer picture drawn over the screen at the
// pointer (the screen itself untouched, the system pointer hidden), and the scene's movie drawn
// in place of the screen when it fills it, or over it when it is smaller. Pictures are read
// through the picture filters the game registers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/scene_interfaces.h"
#include "game/game.h"
#include "graphics/movie_player.h"
#include "platform/movie.h"
#include "support/picture_bytes.h"
#include "game_fixture.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;
// Written as 0xRRGGBB to match Shown and OnScreen, which mask off the top byte. It differs from
// kRed, so a pointer drawn over the movie can be told from the movie itself.
constexpr uint32_t kMovieColour = 0x2080E0;

// A movie of one colour that never ends.
class FlatMovie : public platform::Movie {
 public:
  int32_t Width() const override { return 64; }
  int32_t Height() const override { return 48; }
  bool HasAudio() const override { return false; }
  void Run() override { running_ = true; }
  void Stop() override { running_ = false; }
  bool IsRunning() const override { return running_; }
  int64_t GetTime() const override { return 0; }
  bool Seek(int64_t) override { return true; }
  // Reports a new frame on every call while GetTime stays at 0, so the pictures these tests read
  // don't depend on the clock.
  platform::MovieUpdate Update() override { return platform::MovieUpdate::Frame; }
  bool IsEnded() const override { return false; }
  // Nothing is scaled from the 64 x 48 source: the buffer is refilled at the size asked for, so
  // 200 x 100 gives 20000 opaque pixels of one colour.
  void SetOutputSize(int32_t width, int32_t height) override {
    w_ = width;
    h_ = height;
    pixels_.assign(static_cast<size_t>(w_) * h_, 0xFF000000u | kMovieColour);
  }
  // Null until SetOutputSize has given a non-empty size. A later resize may move the buffer, so
  // the pointer holds only until then.
  const uint32_t* Frame() const override { return pixels_.empty() ? nullptr : pixels_.data(); }
  int32_t OutputWidth() const override { return w_; }
  int32_t OutputHeight() const override { return h_; }

 private:
  bool running_ = false;
  int32_t w_ = 0, h_ = 0;
  std::vector<uint32_t> pixels_;
};

// Both ways of opening ignore their source and the audio sink, so the name a test passes needs no
// file on the disk.
class FlatMovies : public platform::Movies {
 public:
  std::unique_ptr<platform::Movie> Open(const std::string&, platform::MovieAudioSink*) override {
    return std::make_unique<FlatMovie>();
  }
  std::unique_ptr<platform::Movie> OpenBytes(std::vector<uint8_t>,
                                             platform::MovieAudioSink*) override {
    return std::make_unique<FlatMovie>();
  }
};

class RenderTest : public GameServicesTest {
 protected:
  // Called by each test rather than from SetUp, so that a test can first put the pointer picture
  // on the disk or install its movie service.
  void Start() {
    WriteGame(".label START\nloop:\n    Cmd 0x1206\n    Jump @loop\n");
    game_ = std::make_unique<TGame>();
    window_obj_ = std::make_unique<TPlayerWindow>(game_.get());
    ASSERT_EQ(window_obj_->Create(), 0u);
    ASSERT_TRUE(game_->Init(window_obj_.get()));
  }
  void TearDown() override {
    // Null when a test ended before Start made the game. The explicit resets destroy the game
    // before the window it was given in Init; the members' own order would destroy the window
    // first.
    if (!game_) return;
    game_->DeleteAllTasks();
    game_.reset();
    window_obj_.reset();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(game_->RunFrame());
  }
  // The presented pixel (32-bit XRGB back buffer).
  uint32_t Shown(int32_t x, int32_t y) const {
    const std::vector<uint8_t>& shown = display_.Shown();
    uint32_t value = 0;
    // The pitch counts bytes, not pixels: with a pitch of 3200, pixel (10, 10) starts at byte
    // 32040. Copying avoids reading a uint32_t through a byte pointer.
    std::memcpy(&value, shown.data() + static_cast<size_t>(y) * display_.Pitch() + x * 4, 4);
    return value & 0xFFFFFF;
  }
  uint32_t OnScreen(int32_t x, int32_t y) {
    const TArgbImage& screen = game_->GetScreen();
    return *screen.PixelAddress(x, y) & 0xFFFFFF;
  }
  // An 8 x 8 pointer: its top row in the colour of the corner pixel (transparent with ";t"),
  // the rest red.
  void WritePointer() {
    std::vector<std::string> rows;
    // Each character is a palette index, not a colour: 0 picks 0xFF00FF for the top row, 1 picks
    // kRed for the other seven.
    for (int y = 0; y < 8; ++y) rows.push_back(std::string(8, static_cast<char>(y == 0 ? 0 : 1)));
    disk_.Write("/game/image.pak/10_cursor.bmp",
                picture_bytes::Bmp(8, 8, 8, {0xFF00FF, kRed}, rows));
  }

  std::unique_ptr<TGame> game_;
  std::unique_ptr<TWindow> window_obj_;
};

TEST_F(RenderTest, TheGamesPointerIsDrawnOverThePresentedFrameOnly) {
  WritePointer();
  Start();
  EXPECT_TRUE(game_->HasOwnCursor());
  EXPECT_FALSE(window_.CursorVisible()) << "the system pointer is hidden over the game";
  input_.SetCursor(100, 100);
  Frames(2);
  // At (100, 100) the pointer covers 100 to 107 both ways. Row 100 is transparent, so (101, 101)
  // lies in the first red row, (107, 107) is the last red pixel and x = 108 is just outside.
  EXPECT_EQ(Shown(101, 101), kRed);
  EXPECT_EQ(Shown(107, 107), kRed);
  EXPECT_NE(Shown(101, 100), kRed) << "the corner's colour is transparent";
  EXPECT_NE(Shown(108, 101), kRed);
  EXPECT_NE(OnScreen(101, 101), kRed) << "the screen itself holds no pointer";
  // It follows the pointer and leaves nothing behind.
  input_.SetCursor(300, 200);
  Frames(1);
  EXPECT_EQ(Shown(301, 201), kRed);
  EXPECT_NE(Shown(101, 101), kRed);
}

TEST_F(RenderTest, WithoutThePointerPictureTheSystemPointerStays) {
  Start();
  EXPECT_FALSE(game_->HasOwnCursor());
  EXPECT_TRUE(window_.CursorVisible());
  // The same position as in the test above, where (101, 101) turned red.
  input_.SetCursor(100, 100);
  Frames(2);
  EXPECT_NE(Shown(101, 101), kRed);
}

TEST_F(RenderTest, AMovieFillingTheScreenReplacesItAndASmallerOneLiesOverIt) {
  FlatMovies movies;
  // Declared after movies, so it is destroyed first and doesn't outlive the object it points to.
  // Both are gone before TearDown deletes the game.
  platform::ScopedService<platform::Movies> moviesGuard{&platform::ServiceSet::movies, &movies};
  WritePointer();
  Start();
  Frames(1);
  TMoviePlayer* movie = game_->GetEngine()->GetGraphic()->GetMoviePlayer();
  ASSERT_TRUE(movie->Open("movie.mpg"));
  ASSERT_TRUE(movie->Play());
  // This point lies inside the full-screen movie but outside the smaller one, so the same pixel
  // checks the pointer over the movie and then over the plain screen.
  input_.SetCursor(400, 300);

  movie->SetRect(0, 0, 800, 600);
  Frames(1);
  EXPECT_EQ(Shown(10, 10), kMovieColour);
  EXPECT_EQ(Shown(799, 599), kMovieColour);
  EXPECT_EQ(Shown(401, 301), kRed) << "the pointer over the movie";
  EXPECT_NE(OnScreen(10, 10), kMovieColour);

  // The last two arguments are a width and a height: the movie covers x 100 to 299 and y 50 to
  // 149, which makes (299, 149) its last pixel.
  movie->SetRect(100, 50, 200, 100);
  Frames(1);
  EXPECT_EQ(Shown(150, 100), kMovieColour);
  EXPECT_EQ(Shown(299, 149), kMovieColour);
  EXPECT_EQ(Shown(10, 10), OnScreen(10, 10)) << "the screen around it";
  EXPECT_EQ(Shown(401, 301), kRed);

  movie->Close();
  // Shown reads the last presented frame, so the closed movie leaves it only once another frame
  // has run.
  Frames(1);
  EXPECT_NE(Shown(150, 100), kMovieColour);
}

}  // namespace
