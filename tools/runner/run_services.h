// What both modes of the runner set up for the length of a run: the virtual clock, the injected
// input, the glyph source (the fake blocks or FreeType), the recording message box, the save
// folder laid over the file service in force, and the sound output (the capture device or none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/glyphs_freetype.h"
#include "platform/headless/audio_headless.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/headless/input_headless.h"
#include "platform/message_box.h"
#include "platform/movie_audio_mixer.h"
#include "platform/platform.h"
#include "runner/runner.h"
#include "runner/save_overlay.h"

namespace runner {

// The run's save folder: the one asked for, or a fresh temporary one removed at the end.
class RunSaveFolder {
 public:
  explicit RunSaveFolder(const std::string& asked);
  ~RunSaveFolder();
  RunSaveFolder(const RunSaveFolder&) = delete;
  RunSaveFolder& operator=(const RunSaveFolder&) = delete;

  // Empty when no temporary folder could be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool temporary_;
};

class RunServices {
 public:
  // Installs the services (the file service becomes the save overlay over the one in force).
  explicit RunServices(const RunOptions& options);

  // False (with the reason) when the save folder could not be made; nothing else can fail.
  bool Ready(std::string* error) const;
  const std::string& SaveFolder() const { return saves_.Path(); }
  // The text of the first message box shown (a failed start explains itself there), UTF-8.
  std::string ShownMessage() const;

  platform::VirtualClock clock;
  platform::HeadlessInput devices;
  platform::ScriptedMessageBox box;

 private:
  platform::FakeGlyphs fakeGlyphs_;
  std::unique_ptr<platform::FreeTypeGlyphs> realGlyphs_;
  platform::ScopedService<platform::Clock> clockGuard_;
  platform::ScopedService<platform::Input> inputGuard_;
  platform::ScopedService<platform::Glyphs> glyphGuard_;
  platform::ScopedService<platform::MessageBox> boxGuard_;
  RunSaveFolder saves_;
  SaveOverlayFiles overlay_;
  platform::ScopedService<platform::Files> filesGuard_;
};

// The run's sound: with capture, the mixer's output on the capture device (44.1 kHz 16-bit
// stereo, 16 ms a frame, movie sound joined in); without, a device that plays nothing.
class RunSound {
 public:
  static constexpr uint32_t kRate = 44100;

  explicit RunSound(bool capture);
  ~RunSound();

  bool Capturing() const { return capturing_; }
  // The output of frame `frame`: 16 ms, the fractions carried so no sample is lost.
  void RenderFrame(int32_t frame);
  const std::vector<int16_t>& Captured() const { return capture_.Captured(); }
  // Writes what was captured as a WAVE file (a host path).
  bool Write(const std::string& path, std::string* error) const;

 private:
  bool capturing_;
  platform::CaptureAudioDevice capture_;
  platform::NullAudioDevice null_;
  platform::ScopedService<platform::AudioDevice> guard_;
  platform::MixerMovieAudio movieAudio_{&capture_};
  platform::ScopedService<platform::MovieAudioSink> movieGuard_{&platform::ServiceSet::movieAudio,
                                                                &movieAudio_};
};

// The folder for the pictures, made with its parents when missing.
bool MakeFolder(const std::string& path, std::string* error);

}  // namespace runner
