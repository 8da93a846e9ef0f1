/*
 * Keeps the one set of service pointers the program works through and switches it between a real
 * composition and a headless one. The first call of Services fills the empty slots with headless
 * objects, and the two Install functions then overwrite the slots. Each composition is built when
 * first asked for and lives until the program exits, so pointers taken before a switch still point
 * to living objects.
 */
#include <mutex>

#include "platform/cd_audio.h"
#include "platform/clock.h"
#include "platform/headless/audio_headless.h"
#include "platform/sdl/audio_sdl.h"
#include "platform/files.h"
#include "platform/glyphs_freetype.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/message_box.h"
#include "platform/headless/display_headless.h"
#include "platform/headless/input_headless.h"
#include "platform/headless/movie_audio_capture.h"
#include "platform/movie_ffmpeg.h"
#include "platform/sdl/display_sdl.h"
#include "platform/sdl/window_sdl.h"
#include "platform/window.h"
#include "platform/platform.h"

namespace platform {

namespace {
ServiceSet g_services;
std::once_flag g_default_once;

// The order of the members matters: window takes the addresses of display and input, and
// messageBox that of window. They are destroyed in reverse, so the window's destructor can still
// call the display.
struct RealComposition {
  RealClock clock;
  PosixFiles files;
  FreeTypeGlyphs glyphs;
  SdlAudioDevice audio;
  SdlDisplay display;
  SdlInput input;
  // Made after the display and gone before it: the display draws into its window.
  SdlWindow window{&display, &input};
  SdlMessageBox messageBox{&window};
  FfmpegMovies movies;
  NoCdAudio cdAudio;  // no drive here: every open fails
};
struct HeadlessComposition {
  VirtualClock clock;
  TempDirFiles files;
  FakeGlyphs glyphs;
  HeadlessInput input;
  ScriptedMessageBox messageBox;
  NullAudioDevice audio;
  HeadlessDisplay display;
  FfmpegMovies movies;
  CaptureMovieAudio movieAudio;
  NoCdAudio cdAudio;
  HeadlessWindow window;
};

// Built on the first call, so a run that stays headless never constructs the SDL objects.
RealComposition& Real() {
  static RealComposition composition;
  return composition;
}
HeadlessComposition& Headless() {
  static HeadlessComposition composition;
  return composition;
}
}  // namespace

ServiceSet& Services() {
  // Runs a single time: a slot set to null afterwards stays null.
  std::call_once(g_default_once, [] {
    if (g_services.clock == nullptr) g_services.clock = &Headless().clock;
    if (g_services.files == nullptr) g_services.files = &Headless().files;
    if (g_services.glyphs == nullptr) g_services.glyphs = &Headless().glyphs;
    if (g_services.messageBox == nullptr) g_services.messageBox = &Headless().messageBox;
    if (g_services.input == nullptr) g_services.input = &Headless().input;
    if (g_services.audio == nullptr) g_services.audio = &Headless().audio;
    if (g_services.display == nullptr) g_services.display = &Headless().display;
    if (g_services.movies == nullptr) g_services.movies = &Headless().movies;
    if (g_services.movieAudio == nullptr) g_services.movieAudio = &Headless().movieAudio;
    if (g_services.cdAudio == nullptr) g_services.cdAudio = &Headless().cdAudio;
    if (g_services.window == nullptr) g_services.window = &Headless().window;
  });
  return g_services;
}

void InstallReal() {
  // Uses up the one-time filling first. Otherwise the next call of Services would find movieAudio
  // null and put the headless capture there.
  Services();
  g_services.clock = &Real().clock;
  g_services.files = &Real().files;
  g_services.glyphs = &Real().glyphs;
  g_services.messageBox = &Real().messageBox;
  g_services.input = &Real().input;
  g_services.audio = &Real().audio;
  g_services.display = &Real().display;
  g_services.movies = &Real().movies;
  g_services.movieAudio = nullptr;  // the sound mixer connects here
  g_services.cdAudio = &Real().cdAudio;
  g_services.window = &Real().window;
}

void InstallHeadless() {
  // The headless objects are the same ones on each install, so what they recorded or queued
  // earlier is still there.
  Services();
  g_services.clock = &Headless().clock;
  g_services.files = &Headless().files;
  g_services.glyphs = &Headless().glyphs;
  g_services.input = &Headless().input;
  g_services.messageBox = &Headless().messageBox;
  g_services.audio = &Headless().audio;
  g_services.display = &Headless().display;
  g_services.movies = &Headless().movies;
  // Fills the slot that InstallReal leaves empty.
  g_services.movieAudio = &Headless().movieAudio;
  g_services.cdAudio = &Headless().cdAudio;
  g_services.window = &Headless().window;
}

}  // namespace platform
